#pragma once
// TLoadNfe: books one NF-e, read by NfeReader into an NfeDocument, into the current branch: the
// other party registered or refreshed (with its municipality), a purchase or sale with the tax
// lines of the items' ICMS, ICMS under substitution and IPI, and a services document (taken on
// an entry, rendered on an exit) with the lines of its ISSQN items. Every document is marked as
// imported (LA_IMPORTACAO "S", which the bulk deletion relies on) and carries the access key.
//
//   TLoadNfe load(*sysDataModules_Fiscal, empresa, filial, usuario);
//   load.regimeNovos = ...;   load.pessoaPadrao = ...;   // the company's properties
//   TLoadNfe::Outcome out = load.PostNfe(doc, fileName);  // SysError names file and cause
//
// Whose invoice it is decides the direction: the branch's own (it is the issuer) is booked by its
// CFOP, the recipient as the party; a supplier's invoice to the branch (it is the recipient) is a
// purchase, each item's exit CFOP turned to its entry code (nfe::EntryCfopOf), the issuer as
// the supplier, and the ICMS, ST and IPI lines the regime's entry taxes book (what the regime does
// not credit stays in the ICMS line's other amounts).
//
// The books hold what the invoice says: the documents' accounting values add up to vNF. Each
// item's share of it (product less discount, plus freight, insurance, other charges, ST, IPI and
// import tax) is its ICMS line's base, and what no tax line holds goes to that line's exempt or
// other amounts by the item's situation code (exempt for 30, 40, 41 and the Simples Nacional
// 103, 203, 300, 400; the base reduction of 20 and 70 exempt too; anything else other). An item
// without ICMS (40, Simples Nacional) is booked all the same. The ICMSTot totals are checked
// against the items' sums first, and the lines against the value under the branch's difference
// rule (entry::SettleImported): an invoice that does not add up is refused naming both figures.
//
// The posting is one transaction on the main connection (the caller's, when one is open): the
// person, its municipality, the documents and the months sent back to assessment commit
// together, or nothing stays; a later retry of lock conflicts can wrap PostNfe whole. A refusal
// writes nothing.

#include "fiscal/entry/DocumentPoster.h"
#include "fiscal/entry/PersonLookup.h"
#include "fiscal/entry/RegimeTaxes.h"
#include "fiscal/exchange/NfeDocument.h"
#include "framework/db/Value.h"
#include "framework/routines/Money.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class MemoryDataSet;
class MonthReopener;
class TsysDataModules_Fiscal;

namespace db {
class Connection;
class ProcedureCall;
class Statement;
}

// What the bookings of NF-e prepare (the look-up statements, the insert procedures' calls, the
// persons' statements), kept for the imports of one session of a company, branch and user: a
// screen that imports one file per press of "Importar" prepares them at its first file. Besides
// prepared statements the session keeps only the branch's CNPJ by month, which each booking
// reads again in its own transaction (with the invoice's other facts); every other answer of
// the database is read again for each invoice.
class NfeSession
{
public:
    NfeSession(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int usuario);
    ~NfeSession();
    NfeSession(const NfeSession &) = delete;
    NfeSession &operator=(const NfeSession &) = delete;

    bool IsFor(const TsysDataModules_Fiscal &fiscal, int empresa, int filial, int usuario) const;
    // The branch's CNPJ (digits) in the month of the date as the session's last booking of that
    // month read it, read now when none did; empty when the branch has none. Each booking reads
    // it again in its own transaction and keeps what it read.
    QString BranchCnpj(const QDate &emissao);

private:
    friend class TLoadNfe;
    struct Kept;
    std::unique_ptr<Kept> d;
};

class TLoadNfe
{
public:
    enum class Direction { None, Entry, Exit };

    // One tax line of a document: the items of equal tax, CFOP and rate summed (services: equal
    // tax and rate).
    struct Line
    {
        int imposto = 0;
        QString tipo;          // the tax's type ("02", "00", "03", "06")
        QString cfop;          // as stored, "5.102"; empty on services lines
        Money aliquota;
        Money base, valorImposto, isentas, outras, icms;
        Money contabil;        // the line's share of the document's value (fiscal::LineShare)
        int items = 0;         // how many items it sums
        bool taxInsideBase = false;   // an IPI the invoice puts inside its ICMS base (vBC holds vIPI)
    };

    struct Outcome
    {
        Direction direction = Direction::None;
        bool recipient = false;    // a supplier's invoice booked as the branch's purchase
        int pessoa = 0;
        int documento = 0;         // the purchase or sale; 0 when the invoice has no goods item
        int servico = 0;           // the services document; 0 when it has no ISSQN item
        Money valorDocumento;      // their accounting values (together vNF)
        Money valorServico;
    };

    TLoadNfe(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int usuario);
    // Books with the statements the session keeps (its company, branch and user).
    explicit TLoadNfe(NfeSession &session);
    ~TLoadNfe();

    // The company's properties: the regime of new persons ("id_regime") and the person of an
    // invoice whose party carries no CNPJ or CPF ("id_representante"); 0 when absent.
    int regimeNovos = 0;
    int pessoaPadrao = 0;

    // The entry CFOP of each goods item of a supplier's invoice, as the user chose it before the
    // booking (by nItem, digits); an item left out takes EntryCfop of its own.
    QHash<QString, QString> entryCfops;
    // The goods items of an invoice with an exit CFOP and the entry CFOP each would take, for the
    // user to see and change before a supplier's invoice is booked.
    struct EntryChoice
    {
        QString item, exitCfop, entryCfop;
    };
    static QList<EntryChoice> EntryChoices(const NfeDocument &doc);

    Outcome PostNfe(NfeDocument &doc, const QString &fileName);

    // Whether the caller took the invoice for a supplier's to the branch (and showed its entry
    // CFOPs or not) by a CNPJ of the branch the booking no longer finds: PostNfe then raises
    // BranchChanged before it writes anything, for the caller to decide again. None: not checked.
    std::optional<bool> presumedSupplierInvoice;
    struct BranchChanged
    {
    };

    // The company's person of a CNPJ, or of a CPF written "000" + its 11 digits; 0 when none.
    int FindParticipant(const QString &number);
    // The municipality by IBGE code, else by name, else the one without name; a new one (its id
    // from the generator) when none is found; 0 when there is neither code nor name.
    int GetMunicipio(const QString &code, const QString &uf, const QString &name);
    // Registers the party or refreshes the person it is (name, address, registration, municipality;
    // regime, contributor flag and type stay as registered). Gives the person's id.
    int SaveParticipant(const TIdentificacaoEmitenteNfe &who);

    // Entry for a CFOP starting "1", "2" or "3"; exit for "5", "6" or "7".
    static Direction DirectionOf(const QString &cfop);
    // The entry side of an exit CFOP ("5102" -> "1102", "6.403" -> "2.403", "5405" -> "1403":
    // nfe::EntryCfopOf); empty for a CFOP that is no exit.
    static QString EntryCfop(const QString &cfop);

    // The lines of the invoice's items for the direction's regime tables, each item's share of
    // the total spread as the header says; toEntrySide turns exit CFOPs to their entry side (a
    // supplier's invoice). contribuinte: the party's RE_CONTRIBUINTE, which decides whether IPI
    // and substitution lines count. Raises SysError (the cause, without the file) on a refusal.
    void BuildLines(NfeDocument &doc, Direction direction, bool toEntrySide = false,
                    const QString &contribuinte = QStringLiteral("N"));
    const std::vector<Line> &Lines() const { return m_lines; }
    const std::vector<Line> &ServiceLines() const { return m_serviceLines; }
    // The accounting values of the goods and services documents the lines make.
    Money AccountingValue() const { return m_goodsValue; }
    Money ServicesValue() const { return m_servicesValue; }

    // Tax ids by type, fixed when made: ICMS "02", substitution "00", IPI "03", ISS "06".
    int ImpostoIcms = 0, ImpostoSubst = 0, ImpostoIpi = 0, ImpostoIss = 0;

private:
    struct Header;
    struct ItemValues;
    // An invoice's look-ups before it is booked, read in one statement.
    struct InvoiceFacts
    {
        bool booked = false;       // its key is on a header of the branch
        int municipio = 0;         // of the party's IBGE code
        int pessoaCgc = 0, pessoaCpf = 0;
        int configuracaoServico = 0, custo = 0;
        // The document of the party's person, number and date, when it was asked for and the
        // party carries a CNPJ or CPF (a new person has none).
        bool documentoLido = false;
        int documento = 0;
        // The registered person's municipality, name, address, district, complement, CEP,
        // telephone, registration, CNPJ and CPF; empty when no person was found.
        std::vector<db::Value> registrado;
        QString contribuinte;      // the registered person's RE_CONTRIBUINTE
        // The branch's CNPJ (digits) in the month asked for, its first month.
        QString branchCnpj;
        QDate firstMonth;
    };
    // The document asked for along the facts: its kind (none when the number is not readable),
    // number, species and series.
    struct DocumentAsked
    {
        const entry::DocumentKind *kind = nullptr;
        qint64 numero = 0;
        fiscal::DocumentIdentity identity;   // its species and series
    };
    // The invoice's identity under the party: the species its model is booked with, its series,
    // number and access key.
    static fiscal::DocumentIdentity identityOf(const NfeDocument &doc, int pessoa);
    // Refuses an invoice whose key is booked already. The branch's facts come along, of the
    // month of the emission (none when it is invalid).
    InvoiceFacts readInvoiceFacts(const NfeDocument &doc, const TIdentificacaoEmitenteNfe &party, const QString &file,
                                  const DocumentAsked &asked, const QDate &month);
    int municipio(const QString &code, const QString &uf, const QString &name, int byCode);
    int saveParticipant(const TIdentificacaoEmitenteNfe &who, const InvoiceFacts *facts);
    Header header(NfeDocument &doc, int pessoa, const QString &file, const InvoiceFacts &facts);
    void checkTotals(NfeDocument &doc, const std::vector<ItemValues> &items);
    // The steps of BuildLines.
    std::vector<ItemValues> itemsOf(NfeDocument &doc);
    void spreadTotal(NfeDocument &doc, std::vector<ItemValues> &items);
    QString itemCfop(const ItemValues &i, const QString &firstCfop, bool toEntrySide);
    static void mergeLine(std::vector<Line> &lines, const Line &l);
    void addServiceLine(const ItemValues &i, const RegimeTaxes &services);
    void addGoodsLines(ItemValues &i, const QString &cfop, const RegimeTaxes &goods, const QString &contribuinte);
    void settle(Direction direction, const QString &contribuinte, const RegimeTaxes &goods, const RegimeTaxes &services);
    // The branch's CNPJ in the month as the session last read it (read now when it has not).
    QString ownCnpj(const QDate &month);
    void checkDates(const NfeDocument &doc, const QString &file);
    // Books one invoice in the open transaction, collecting the months it touched; a refusal
    // raises SysError naming the file, the database's errors go up as they are.
    Outcome book(NfeDocument &doc, const QString &file, MonthReopener &months);
    // The steps of book.
    struct InvoiceSide
    {
        QString own;                 // the branch's CNPJ (digits)
        bool issuer = false;         // the branch issued the invoice
        const TIdentificacaoEmitenteNfe *party = nullptr;   // the other party
        InvoiceFacts facts;
        DocumentAsked asked;
    };
    DocumentAsked documentAsked(const NfeDocument &doc, const QString &own, bool issuer);
    InvoiceSide invoiceSide(NfeDocument &doc, const QString &file);
    void decideDirection(const NfeDocument &doc, const QString &file, const InvoiceSide &side, Outcome &out);
    void bookParty(const QString &file, InvoiceSide &side, Outcome &out);
    QString partyContributor(const Outcome &out, const InvoiceFacts &facts);
    void refuseBookedInvoice(const NfeDocument &doc, const Header &h, const Outcome &out, const InvoiceSide &side,
                             const QString &file);
    int PostDocument(const Header &h, Direction direction);
    void PostLines(int documento, Direction direction, int custo);
    int PostServiceDocument(const Header &h, Direction direction);
    MemoryDataSet *regimeTable(Direction direction, bool services) const;
    entry::ImportedHeader importedHeader(const Header &h) const;
    db::Statement &statement(const QString &sql);
    entry::PersonLookup &persons();
    // The CFOP's accounting configuration, read once per CFOP for the run.
    int configuracao(const QString &cfop);
    bool cfopRegistered(const QString &cfop);
    // The CFOP as stored ("1102" -> "1.102"), formed once per CFOP for the run.
    const QString &formattedCfop(const QString &cfop);

    std::unique_ptr<NfeSession> m_ownSession;   // when made without a session: its own, for one TLoadNfe
    NfeSession::Kept &m_kept;
    TsysDataModules_Fiscal &m_fiscal;
    db::Connection &m_conn;
    int m_empresa, m_filial, m_usuario;
    entry::DocumentPoster &m_poster;
    std::map<QString, int> m_configuracoes;   // by CFOP, read once for the run
    std::map<QString, bool> m_cfops;
    std::map<QString, QString> m_formattedCfops;
    std::optional<QString> m_parameter;     // PAR_DIFERENCA_CONTABIL
    std::optional<QDate> m_firstMonth;      // the branch's first FL_EXERCICIO
    std::vector<Line> m_lines, m_serviceLines;
    Money m_goodsValue, m_servicesValue;
};
