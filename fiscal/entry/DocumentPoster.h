#pragma once
// entry::DocumentPoster, entry::PostingOptions: the one writer of imported documents. Post books
// a tax line as a document: it finds the party's document of that number and date in the
// branch, or creates it (LA_IMPORTACAO "S"), then adds the line to the tax line of the same tax,
// CFOP and rate or creates it, and adds the line to the document's totals.
//
//   entry::DocumentPoster poster(conn, empresa, filial, usuario);
//   entry::PostingLine line; ... line.flags = entry::TaxFlags::Of(taxRow);
//   switch (poster.Post(line)) { case entry::PostResult::AlreadyBooked: ...; }
//   poster.ResetTouchedMonths(*sysDataModules_Fiscal);   // inside the same transaction
//
// The line's amounts are booked in cents (Money::inCents), as a typed document holds them.
// Every statement runs in the caller's transaction on the main connection; amounts are added
// in the database (col = col + :v), so two runs never lose each other's sums. A document found
// that this poster did not create is left alone (PostResult::AlreadyBooked): booking a file a
// second time must not add every amount again.
//
// Every kind of the entry engine (DocumentKind.h) posts alike; an input a kind's procedure lacks
// is not given.
//
// An importer that builds a whole document itself (the exchange file, NF-e, the management
// integration) hands it typed (ImportedHeader, ImportedLine, ImportedTotals: ImportedDocument.h)
// to InsertHeader, InsertLine and SetTotals: the poster maps each book's fields to its
// procedure's inputs, stamps what every imported document carries (company, branch, user, time,
// LA_IMPORTACAO "S"), applies the importer's named options (PostingOptions) and is the one
// caller of the books' insert procedures. No importer names a procedure's input.
//
// Every booking rule an import shares has its one home here: the duplicate check (FindBooked,
// the key each importer knows its documents by named in BookedKey), the line merge rule
// (MergeLine, SameLine), the header against its lines (CheckHeaderAgainstLines) and the sentence
// of a refusal of the books (RefusalText).

#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/core/datamodule/DocumentIdentity.h"
#include "fiscal/entry/ImportedDocument.h"
#include "fiscal/entry/ImportedDocumentCheck.h"
#include "framework/db/Value.h"
#include "framework/routines/Money.h"

#include <QChar>
#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>
#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>

class MemoryDataSet;
class TsysDataModules_Fiscal;

namespace db {
class Connection;
class DbError;
class ProcedureCall;
class Statement;
class StatementBatch;
}

namespace entry {

struct DocumentKind;

// Whether the base, tax, exempt and other amounts count into the accounting value: the first
// character of IM_BASE, IM_IMPOSTO, IM_ISENTAS and IM_OUTRAS, "1" or "3" counting.
struct TaxFlags
{
    QChar base = u'0', imposto = u'0', isentas = u'0', outras = u'0';
    static bool Counts(QChar flag) { return fiscal::FlagCountsOnEntries(flag); }
};

// The flags of the tax in one of the regime's tax tables (TsysDataModules_Fiscal::tbImposto_*,
// the table of the movement); false when the table lacks the tax or is closed.
bool RegimeTaxFlags(MemoryDataSet &table, int taxId, TaxFlags &flags);

struct PostingLine
{
    const DocumentKind *kind = nullptr;   // DocumentKind::Purchase(), DocumentKind::Sale() ...
    QString especie, serie;
    qint64 numero = 0;
    QDate data;
    int pessoa = 0;
    QString cfop;            // as stored, "5.102"
    int imposto = 0;
    Money base, aliquota, valorImposto, isentas, outras;
    Money icms;              // the line's ICMS value (header LA_TOT_ICMS)
    Money ipi;               // the line's IPI total (LA_TOT_IPI)
    Money subst;             // the tax retained by substitution (LA_TOT_SUBST), as typed documents keep it
    int centroCusto = 0;
    bool aPrazo = true;      // LA_TIPO "1"; "0" when paid at once
    TaxFlags flags;
};

// The accounting value of a line: its amounts as the tax's flags count them
// (fiscal::LineAccountingValue, the one rule of every document).
Money LineAccountingValue(const PostingLine &line);

// Opens a bound query and gives the first column of its first row as a whole number; 0 when
// it finds no row (the look-ups of the posting and its persons).
int FirstInt(db::Statement &query);

enum class PostResult { Created, AddedToDocument, AlreadyBooked };

// The books a document goes to, each with its header and line insert procedures.
enum class Book { Entrada, Saida, ServicoPrestado, ServicoTomado };
Book BookOf(const DocumentKind &kind);

// What an importer books differently from the others, by name.
struct PostingOptions
{
    // A blank series: kept blank (typed documents, NF-e, SINTEGRA), booked as "U" (the series
    // "única" of the exchange file's goods documents) or left null (the management product's).
    enum class BlankSeries { Keep, Unica, Null };
    BlankSeries blankSeries = BlankSeries::Keep;
    // LA_IMPORTACAO "S", which the bulk deletion goes by; a document the user made in a screen
    // (the branch transfer's entry beside its sale) is booked "N".
    bool imported = true;
};

// The one line rule of every import: the lines of a document with the same tax, CFOP and rate
// are one line of the books. An importer that gathers its lines before writing them (NF-e, the
// management integration) merges them with MergeLine; the exchange file, whose lines are the
// books' lines already, refuses a second one found with SameLine ("Lancamento Duplicado"); a
// line posted to a document (Post) is added in the database to the line of the same key.
// A line type has imposto, cfop and aliquota; MergeLine also adds its base, valorImposto,
// isentas and outras, and the importer's own fields through `more(into, line)`.
template <class Lines>
auto SameLine(Lines &lines, int imposto, const QString &cfop, const Money &aliquota)
{
    return std::find_if(lines.begin(), lines.end(), [&](const auto &o) {
        return o.imposto == imposto && o.cfop == cfop && o.aliquota == aliquota;
    });
}

// Adds the line to its document's lines (merged into the line of the same key or appended) and
// gives the line that now holds it.
template <class Lines, class Line, class More>
Line &MergeLine(Lines &lines, const Line &line, More more)
{
    const auto same = SameLine(lines, line.imposto, line.cfop, line.aliquota);
    if (same == lines.end()) {
        lines.push_back(line);
        return lines.back();
    }
    Line &into = *same;
    into.base += line.base;
    into.valorImposto += line.valorImposto;
    into.isentas += line.isentas;
    into.outras += line.outras;
    more(into, line);
    return into;
}

// How an importer sets a document's header against its tax lines: the one check of every import
// that the header's accounting value is what its lines give.
struct HeaderCheck
{
    // Stated: the document states its value (NF-e's vNF, the SINTEGRA record's total, a
    // reduction's figures), checked against the lines under the branch's difference rule.
    // FromLines: the header takes what its lines give (the management integration).
    enum class Value { Stated, FromLines };
    Value value = Value::Stated;
    Money stated;
    QString parameter;      // the branch's PAR_DIFERENCA_CONTABIL
    QString letter;         // "E" purchases, "S" sales, "I" services
    QString ruleType;       // the type of the tax whose first line takes a difference
    QString contribuinte;   // the party's RE_CONTRIBUINTE
};

// Puts every line's accounting value and checks the header against their sum (see
// ImportedDocumentCheck.h for the rule); FromLines never refuses and gives the sum as linesSum.
SettleResult CheckHeaderAgainstLines(QVector<CheckedLine> &lines, const HeaderCheck &check);

// The sentence an import shows when the books refuse what it was booking: the document or line
// as the importer names it ("Arquivo nota.xml", "Linha 12", "Nota fiscal 501 (movimento 3)")
// and the refusal in our words (ImportDbErrorText); with no name, the refusal alone.
QString RefusalText(const QString &what, const db::DbError &error);

// The series a header is booked with under the options.
db::Value BookedSeries(const QString &serie, const PostingOptions &options);

// What identifies a document already in the books: each importer names the key it knows its
// documents by, and the poster is the one place that looks for them.
struct BookedKey
{
    enum class By {
        // The kind's document of the party, model, series and number (fiscal::DocumentIdentity:
        // typed documents, NF-e under any key, SINTEGRA), whatever its date.
        Identity,
        // The NF-e access key in any of the four books.
        AccessKey,
        // An imported document of the party, series, first and last number and movement ("E",
        // "S") booked in the month of the date (the exchange file).
        PartyNumberSeriesMonth,
        // The management product's source key in the entry, exit and service books.
        SourceKey,
        // A fiscal printer's reduction of that day (fiscal::ReductionDay): an exit of the printer
        // booked on the date.
        ReductionDay,
    };
    By by = By::Identity;
    const DocumentKind *kind = nullptr;   // Identity: the purchase's book when none
    int pessoa = 0;
    qint64 numero = 0;
    QString modelo;      // Identity: the species it is booked with
    QString serie;
    int ecf = 0;         // ReductionDay
    QDate data;
    QString chave;       // the access key or the source key
    QString movimento;   // PartyNumberSeriesMonth
    int filial = 0;      // 0: the poster's own branch
};

// A document found by its key: its id (0 when none) and, where the look-up gives them (the
// exchange file's), the header's totals.
struct BookedDocument
{
    int id = 0;
    Money icms, ipi, subst, outro, iss, contabil;
    explicit operator bool() const { return id != 0; }
};

class DocumentPoster
{
public:
    DocumentPoster(db::Connection &conn, int empresa, int filial, int usuario, PostingOptions options = {});
    ~DocumentPoster();

    const PostingOptions &Options() const { return m_options; }

    // Where the writes that give nothing back (InsertLine, SetTotals) go: with a batch they wait
    // in it and reach the books with its next request (StatementBatch.h); without one (the
    // default) each runs at once. The caller owns the batch and sends it.
    void SetWriteBatch(db::StatementBatch *batch) { m_batch = batch; }

    // Writes a document's header through its book's insert procedure and gives its id: the
    // poster maps the header's fields to the book's inputs (those the book lacks are not given)
    // and adds company, branch (filial, 0 for the poster's own), id 0, user, time and
    // LA_IMPORTACAO "S", booking a blank series under the options. An access key or a source key
    // the book's procedure does not take is written beside the header, in the same transaction.
    int InsertHeader(Book book, const ImportedHeader &header, int filial = 0);
    // Ids for `count` new documents of a purchase or sales book, taken from its generator in one
    // request: the first of them, the others following it.
    int ReserveDocumentIds(Book book, int count);
    // InsertHeader for a document whose id is one of ReserveDocumentIds': the header gives nothing
    // back, so with a write batch it waits in it as the lines do (and goes with them).
    void InsertHeaderAs(Book book, int documento, const ImportedHeader &header, int filial = 0);
    bool BatchesWrites() const { return m_batch != nullptr; }
    // Writes one line of the document through its book's line procedure (company, branch and
    // document added by the poster).
    void InsertLine(Book book, int documento, const ImportedLine &line, int filial = 0);
    // Sets the header's totals to the values given, as the document now sums: the goods books'
    // ICMS, substitution, IPI, other and accounting value, the services books' ISS, other and
    // accounting value.
    void SetTotals(Book book, int documento, const ImportedTotals &totals, int filial = 0);
    // Sets columns of a header the poster wrote (a key its procedure does not take, the value
    // settled against its lines): (column, value); a column given with add true is added to.
    struct HeaderField
    {
        const char *column;   // a literal
        db::Value value;
        bool add = false;
    };
    void UpdateHeader(Book book, int documento, std::initializer_list<HeaderField> fields, int filial = 0);
    // Sets amounts of one tax line (tax, CFOP and rate) of a document: (column, value).
    void SetLineValues(Book book, int documento, int imposto, const QString &cfop, const Money &aliquota,
                       std::initializer_list<std::pair<const char *, Money>> values, int filial = 0);

    PostResult Post(const PostingLine &line);
    // The one duplicate check of every import: the document already booked under the key.
    BookedDocument FindBooked(const BookedKey &key);
    // The condition FindBooked tests for an access key, with the company, branch and key given
    // as the caller's parameters (":e", ":f", ":k"), for a statement that reads it beside other
    // look-ups; a "%1" in a name is given the book's number (0 to 3), for a statement bound by
    // position (":e%1" gives ":e0" ... ":e3").
    static QString AccessKeyCondition(const QString &empresa, const QString &filial, const QString &chave);
    // The kind's document of the identity in this branch; 0 when none.
    int FindDocument(const DocumentKind &kind, const fiscal::DocumentIdentity &id);
    // The select FindDocument runs, with the company, branch, party, number, species and series
    // given as the caller's parameters or columns (":e", "f.pessoa"; the species and series bound
    // as fiscal::IdentityPart gives them), for a statement that reads it beside other look-ups.
    static QString FindDocumentSelect(const DocumentKind &kind, const QString &empresa, const QString &filial,
                                      const QString &pessoa, const QString &numero, const QString &modelo,
                                      const QString &serie);
    // A document of the kind's book as a refusal names it: "lançamento de entrada 12 de 05/03/2024".
    QString BookedText(const DocumentKind &kind, int documento, int filial = 0);
    // The document of any book that holds the NF-e access key, as a refusal names it:
    // "lançamento de entrada 12 de 05/03/2024" ("chave ..." when no book holds it).
    QString BookedKeyText(const QString &chave, int filial = 0);
    // The first accounting configuration of the CFOP for the company; 0 when none.
    int AccountingConfiguration(const QString &cfop);
    // The id of the last document posted to, or found booked already (PostResult::AlreadyBooked).
    int LastDocument() const { return m_lastDocument; }

    // Sends every month a line was booked in back to assessment (status "0", and the later
    // months of the year with it), as saving a typed document does.
    void ResetTouchedMonths(TsysDataModules_Fiscal &fiscal);

private:
    struct Statements;
    Statements &statements(const DocumentKind &kind);
    db::ProcedureCall &call(const QString &procedure);
    // The books' procedure inputs, found once per call and name and set by position.
    class Inputs;
    void setTotals(Book book, int documento, std::initializer_list<std::pair<const char *, Money>> totals, int filial);
    db::Connection &m_conn;
    int m_empresa, m_filial, m_usuario;
    PostingOptions m_options;
    std::unique_ptr<Inputs> m_inputs;
    db::StatementBatch *m_batch = nullptr;
    // The header procedure's call with its inputs bound for the document `documento` (0: the
    // procedure takes the next id).
    db::ProcedureCall &boundHeader(Book book, int documento, const ImportedHeader &header, int filial);
    // The keys a header's procedure does not take, written beside the header `id`.
    void headerKeys(Book book, int id, const ImportedHeader &header, db::ProcedureCall &call, int filial);
    std::map<QString, std::unique_ptr<db::ProcedureCall>> m_calls;
    std::map<QString, std::unique_ptr<db::Statement>> m_totals;
    std::unique_ptr<db::Statement> m_reserve[2];   // ReserveDocumentIds, purchases and sales
    db::Statement &updateStatement(const QString &sql);
    QString bookedText(const QString &table, const QString &dateColumn, const QString &book, int documento, int filial);
    QHash<const DocumentKind *, Statements *> m_st;
    std::unique_ptr<db::Statement> m_config, m_accessKey, m_sourceKey, m_reductionDay;
    QSet<QDate> m_months;
    int m_lastDocument = 0;
};

} // namespace entry
