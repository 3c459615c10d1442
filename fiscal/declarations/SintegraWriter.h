#pragma once
// SintegraWriter: writes the SINTEGRA file of one branch and period, without a window: records
// 10 and 11 of the branch, 50/51/53 of the invoices, 60M/60A of the fiscal printer days, 61 of
// the consumer notes (D1) and CF-e, 70/71 of the transport documents and 90 with the totals, in
// the tables of SintegraLayouts.h. TsysDlgSintegra (SintegraDialog.h) is its screen. A note
// gives one record 50 per CFOP and rate and one record 51, 53 and 70 per CFOP (OneRecordPerRate),
// so that the import reads back what is written; an entry the branch issued itself (its NF-e's
// key, goods from abroad) is written as its own issue ("P").
//
//   SintegraWriter w(conn, *sysDataModules_Fiscal);
//   w.Warning = [](const QString &m) { ShowWarning(m); };       // blank branch fields
//   w.KeepGoing = [&] { qApp->processEvents(); return running; }; // cancel between rows
//   if (w.Write(options) == SintegraWriter::Result::Done) ShowInfo("Sintegra gerado com SUCESSO !");
//
// The file is written to a temporary name and renamed at the end: a refusal (a value that does
// not fit its field, named by record, field and document), a failure or a cancel leaves any
// earlier file as it was.
//
// The month's lines come from one statement per movement (MovementStatement), each read once in
// the order of its date index; a day's documents are put in the order of the file (date,
// series, number, document) and each document's lines in order of tax, fiscal code and rate as
// the day ends. Each line goes to the records (MonthPass) it makes: records 50 are written as
// they come, purchases before sales, and the records of the later passes wait in spool files
// of their own until their turn, so that the file keeps its order; the counts of record 90 are
// kept on the way. Only the day at hand is held (and the month's persons, taxes and CFOPs). The
// printer days and the cargo notes come from statements of their own in the same order; all of
// them are read in one stable view.

#include "framework/routines/Money.h"

#include <QDate>
#include <QString>
#include <functional>

class TsysDataModules_Fiscal;

namespace db {
class Connection;
}

namespace sintegra {

// The membership test of species and series, which the database keeps as CHAR(3): the trimmed
// code occurs, ignoring case, within the list text ("PDV_ECF_PV_CMR_BPR"). An empty code is in
// no list.
bool CodeIn(const QString &code, const QString &list);

// The last six digits of a number: the layout's number fields hold six (a 9-digit NF-e
// number 123456789 is written 456789).
qint64 LastSixDigits(qint64 number);

// The CNPJ of the issuer of an NF-e, from its access key (digits 7 to 20 of the 44); empty for a
// key that is not one.
QString IssuerOfAccessKey(const QString &key);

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

// The columns of the movements' statement, in its order: the statement is built from this list
// and the writer reads each column by its name here.
enum class MonthColumn {
    Documento,
    Numero,          // la_nota_fiscal (purchases) or la_nota_fiscal_inicial (sales); 0 when empty
    Especie,
    Serie,           // trimmed; empty when null
    Data,            // la_entrada or la_saida
    ValorContabil,
    Representante,   // the document's person (PersonsStatement)
    NumeroFinal,     // sales only
    NotaCarga,       // sales only
    ChaveNfe,        // the NF-e's access key; the columns up to here are the document's
    IdImposto, Cfop, Base, Aliquota, Imposto, Isentas, Outras,
    Tva,
    Contabil,        // the line's share of its document's value (it_valor_contabil)
    Count
};

// The lines of one movement (sales when `exits`, else purchases) of a branch period, each with
// its document, in the order of the movement's date index: the days in order, the lines of a
// day in no order. Parameters :e (company), :f (branch), :d1 and :d2 (the period). The taxes'
// kinds and flags and the fiscal codes' classes come apart (TaxesStatement, CodesStatement),
// once each, not with every line.
QString MovementStatement(bool exits);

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

} // namespace sintegra

struct SintegraOptions
{
    int empresa = 0;
    int filial = 0;
    QDate inicio;
    QDate fim;
    QString uf;              // the UF filter; empty for none
    bool retificadora = false;
    bool ocultarSerie = false;
    QString fileName;
};

class SintegraWriter
{
public:
    enum class Result { Done, Cancelled };

    SintegraWriter(db::Connection &conn, TsysDataModules_Fiscal &fiscal);

    // Told once per blank branch field: "O campo [ Fax da filial ] está em branco !"; the run goes on.
    std::function<void(const QString &)> Warning;
    // Asked between every row read and every group written; false cancels the run.
    std::function<bool()> KeepGoing;

    // Raises SysError (FixedWidthError, FileWriteError, db::DbError) on a refusal or failure.
    Result Write(const SintegraOptions &options);

    // The lines of each record type written by the last complete run.
    int Count50 = 0, Count51 = 0, Count53 = 0, Count60 = 0, Count61 = 0, Count70 = 0, Count71 = 0;
    int TotalLines() const { return Count50 + Count51 + Count53 + Count60 + Count61 + Count70 + Count71 + 3; }

private:
    struct Impl;
    db::Connection &m_conn;
    TsysDataModules_Fiscal &m_fiscal;
};
