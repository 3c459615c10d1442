#pragma once
// sintegra::MonthReader: reads what a branch's SINTEGRA month holds, for the writer
// (SintegraWriter.h): the lines of the purchases and of the sales day after day, each day's
// documents in the order of the file with their persons, the cargo notes of the sales and the
// fiscal printer days. DocumentPasses tells which records (MonthPass) each line goes in.
//
// The month's documents and lines come from two statements per movement (DocumentsStatement,
// LinesStatement), each read once in the order of its date index, side by side, a day at a
// time; a day's documents are put in the order of the file (date, series, number, document)
// and each document's lines in order of tax, fiscal code and rate as the day ends. Only the day
// at hand is held (and the month's persons, taxes and CFOPs). The printer days and the cargo
// notes come from statements of their own in the same order. The
// reader runs in the connection's transaction: the writer opens one stable view for them all.

#include "framework/routines/Money.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace db {
class Connection;
class Statement;
}

namespace sintegra {

// Record 53's ST base of a line: its base raised by its margin (IT_TVA), the margin's part
// rounded once to the cent as every tax of a document is; a line without a margin holds the ST
// base itself.
Money SubstitutionBase(Money base, Money margem);

// The passes of the month, in the order of the file: which records a line makes, and of which
// movement. A pass of invoices (50) brings every line of the document's
// fiscal code that records 50 stand for, whatever its tax, since record 50 tells the CFOP's
// whole value; the consumer notes bring every line of their document, whose count decides the
// total. Records 60 come from the printer days' own statement, between passes 53 and 61.
enum class MonthPass {
    Invoices50Entries = 1,
    Invoices50Exits,
    Ipi51Entries,
    Ipi51Exits,
    Substitution53Entries,
    Substitution53Exits,
    ConsumerNotesD1,
    ConsumerNotesCfe,
    Transport70Entries,
    Transport70Exits,
    Cargo71,
};

// The columns of the documents' statement, in its order: the statement is built from this list
// and the reader takes each column by its name here.
enum class DocumentColumn {
    Documento,
    Numero,          // la_nota_fiscal (purchases) or la_nota_fiscal_inicial (sales); 0 when empty
    Especie,
    Serie,           // trimmed; empty when null
    Data,            // la_entrada or la_saida
    ValorContabil,
    Representante,   // the document's person (PersonsStatement)
    NumeroFinal,     // sales only
    NotaCarga,       // sales only
    ChaveNfe,        // the NF-e's access key
    Count
};

// The columns of the lines' statement, in its order.
enum class LineColumn {
    Documento,
    Data,            // the document's date
    IdImposto, Cfop, Base, Aliquota, Imposto, Isentas, Outras,
    Tva,
    Contabil,        // the line's share of its document's value (it_valor_contabil)
    Count
};

// The documents of one movement (sales when `exits`, else purchases) of a branch period, in the
// order of the movement's date index: the days in order, the documents of a day in no order.
// Parameters :e (company), :f (branch), :d1 and :d2 (the period).
QString DocumentsStatement(bool exits);

// The lines of the same documents, each with its document and date, in the same order of days;
// the same parameters. The document's columns come once per document (DocumentsStatement), not
// with each of its lines: through a server every column of every row is coded and decoded on its
// way. The taxes' kinds and flags and the fiscal codes' classes come apart (TaxesStatement,
// CodesStatement), once each.
QString LinesStatement(bool exits);

// Every tax: its id and kind (a line's part of its document's value is the share it carries,
// fiscal/core/datamodule/AccountingValue.h; IPI and ST count for a contributor only).
QString TaxesStatement();

// Every fiscal code (CFOP) with its class.
QString CodesStatement();

// The persons of the period's documents, each once, with their state: the person, CNPJ, CPF,
// state registration, UF and contributor flag; the same parameters.
QString PersonsStatement();

// The cargo notes of the period's sales (record 71), each with its sender or addressee and its
// date, in the order of the sales' date index: the days in order; the same parameters.
QString CargoStatement();

// The fiscal printer days of the period (species ECF, PDV, PV, CF as stored) with their lines,
// day after day; a day without lines comes once, with empty line columns; the same parameters.
QString PrinterDaysStatement();

// Which records a line goes in, by the codes of its document (species, series, cargo note) and
// of its tax and fiscal code. The records are placed by plain comparisons of the codes as
// stored; which of them a record takes is the writer's to decide. So the passes may hold lines
// no record takes, as long as each line a record takes is in that record's pass, and a line
// that two records take is in both:
//  - 50 (every line of the document's fiscal code, whose whole value records 50 and 51 tell),
//    51 (its IPI) and 53 (its ST): fiscal class not "07", a series without "D", not a CF-e,
//    not a fiscal printer's day;
//  - 61: every line of a sale of series D1 of species NF or BPR, or of species CFe;
//  - 70: ICMS of fiscal class "07";
//  - 71: ICMS of a sale with a cargo note.
struct DocumentPasses
{
    bool exits = false;
    bool seriesD = false;    // a series holding "D" in either case
    bool cfe = false;        // a sale of species CFe in either case
    bool printer = false;    // a fiscal printer's species as stored
    bool notes61 = false;    // a consumer note: CF-e, or series D1 of species NF or BPR
    bool cargo = false;      // a sale with a cargo note
    bool invoices = false;   // the document's part of the invoices' condition

    // The columns as read: the species with its trailing blanks removed (null for none), the
    // series trimmed, the cargo note (0 for none).
    DocumentPasses(bool sale, const QString &especie, bool especieNull, const QString &serie, qint64 notaCarga);

    static unsigned bit(MonthPass p) { return 1u << int(p); }

    // The passes of a line of the document (its tax's kind and its code's class as stored): a
    // bit per MonthPass.
    unsigned of(const QString &imTipo, const QString &classe) const;
};

// A document of the month as read, with its person.
struct MonthDocument
{
    qint64 documento = 0;
    qint64 numero = 0;
    qint64 numeroFinal = 0;   // sales
    QString especie, serie;   // trimmed
    QDate data;
    Money valorContabil;
    // The person's CNPJ, CPF and state registration as registered, and the state of its municipality.
    QString cnpj, cpf, ie, uf;
    bool contribuinte = false;
    QString chave;            // the NF-e's access key of a purchase; empty for none
};

// A line of a movement as read: its tax, fiscal code, rate and amounts, and the passes it goes in.
struct MonthLine
{
    unsigned passes = 0;   // bit n for MonthPass n
    int idImposto = 0;
    QString imTipo, classe, cfop;   // the tax's kind and the code's class trimmed
    Money aliquota, base, imposto, isentas, outras;
    Money contabil;   // the line's share of its document's value, as the books add it
    Money baseSt;     // SubstitutionBase of the line
};

// A document of the day with its lines.
struct DayDocument
{
    MonthDocument head;
    DocumentPasses passes = DocumentPasses(false, QString(), true, QString(), 0);
    QByteArray serieOrder;   // the series as the database sorts it
    std::vector<MonthLine> lines;
};

// The cargo note of a sale (record 71) and its sender or addressee.
struct CargoNote
{
    QDate data;
    QString serie, cnpj, cpf, ie, uf;
    qint64 nota = 0;
    Money valor;
    bool temRemetente = false;
};

// A fiscal printer's day (records 60): the day's document and its ICMS lines summed per rate.
struct PrinterDay
{
    qint64 documento = 0, inicial = 0, final_ = 0;
    QString especie, uf;
    QString resumo;   // the first note of its lines holding a grand total ("GT=")
    QDate data;
    Money contabil;
    int ecf = 0;
    bool temEcf = false;
    struct RateSums
    {
        Money base, isentas, outras;
    };
    std::map<Money, RateSums> rates;   // in rate order
};

class MonthReader
{
public:
    // check is called between rows (it throws to cancel).
    MonthReader(db::Connection &conn, int empresa, int filial, QDate inicio, QDate fim, std::function<void()> check);
    ~MonthReader();
    MonthReader(const MonthReader &) = delete;
    MonthReader &operator=(const MonthReader &) = delete;

    // The month's persons, taxes and fiscal codes, read once before the lines.
    void readRegisters();

    // The lines of the purchases (or of the sales, when exits), a day at a time: takeDay gets the
    // day's documents in the file's order, each with its lines in order of tax, fiscal code and
    // rate; lines no record takes are left out.
    void readMovement(bool exits, const std::function<void(std::vector<DayDocument> &)> &takeDay);

    // The cargo note of a sale of the given day, null for none. The days are asked in order:
    // a day's notes are read when it is first asked, those of days not asked passed over.
    const CargoNote *cargoOf(qint64 documento, const QDate &day);

    // Each fiscal printer day of the month, in order of date and document.
    void readPrinterDays(const std::function<void(const PrinterDay &)> &takeDay);

private:
    struct Person
    {
        QString cnpj, cpf, ie, uf;
        bool contribuinte = false;
    };
    // A tax's kind and a code's class as stored and trimmed.
    struct Code
    {
        QString stored, trimmed;
    };

    void bindPeriod(db::Statement &q) const;
    void readPersons();
    void readTaxesAndCodes();
    // The documents of the day from the documents' cursor (those of days before it, without
    // lines, passed over); false once the cursor is at its end.
    void takeDocuments(db::Statement &q, bool &row, bool exits, const QDate &day, std::vector<DayDocument> &documents,
                       QHash<qint64, int> &index) const;
    void startDocument(const db::Statement &q, bool exits, DayDocument &d) const;
    void takeLine(const db::Statement &q, DayDocument &d) const;
    static void putInFileOrder(std::vector<DayDocument> &day);

    db::Connection &m_conn;
    int m_empresa, m_filial;
    QDate m_inicio, m_fim;
    std::function<void()> m_check;

    QHash<qint64, Person> m_persons;
    QHash<int, Code> m_taxes;
    QHash<QString, Code> m_codes;

    std::unique_ptr<db::Statement> m_cargo;
    bool m_cargoRow = false;
    QDate m_cargoDay;
    QHash<qint64, CargoNote> m_dayCargo;
};

} // namespace sintegra
