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
// integration) writes its header, lines and totals through InsertHeader, InsertLine and
// SetTotals: the poster stamps what every imported document carries (company, branch, user,
// time, LA_IMPORTACAO "S"), applies the importer's named options (PostingOptions) and is the one
// caller of the books' insert procedures. Nothing else in an import calls them.

#include "framework/db/Value.h"
#include "framework/routines/Money.h"

#include <QChar>
#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>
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
}

namespace entry {

struct DocumentKind;

// Whether the base, tax, exempt and other amounts count into the accounting value: the first
// character of IM_BASE, IM_IMPOSTO, IM_ISENTAS and IM_OUTRAS, "1" or "3" counting.
struct TaxFlags
{
    QChar base = u'0', imposto = u'0', isentas = u'0', outras = u'0';
    static bool Counts(QChar flag) { return flag == u'1' || flag == u'3'; }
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

// The accounting value of a line: the base and tax value when the ICMS (own or retained) or the
// IPI of the line is above 0 (each as its flag says), the exempt and other amounts when above 0 and counted.
Money LineAccountingValue(const PostingLine &line);

// Opens a bound query and gives the first column of its first row as a whole number; 0 when
// it finds no row (the look-ups of the posting and its persons).
int FirstInt(db::Statement &query);

// Clears the call and sets the inputs the procedure has: the kinds' procedures differ in a few,
// and an input one of them lacks is not given.
void SetKnownInputs(db::ProcedureCall &call, const QHash<QString, db::Value> &inputs);

// SetKnownInputs for the calls an import makes line after line: each name's position in its
// call is found once, and the inputs are set by position.
class KnownInputs
{
public:
    struct Input
    {
        const char *name;   // a literal
        db::Value value;
    };
    // Clears the call and sets the inputs the procedure has.
    void set(db::ProcedureCall &call, const Input *begin, const Input *end);
    // As set, keeping what the call already holds.
    void add(db::ProcedureCall &call, const Input *begin, const Input *end);

private:
    std::map<std::pair<const void *, const void *>, int> m_index;   // (call, name) -> input
};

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
};

// The sentence an import shows when the books refuse what it was booking: the document or line
// as the importer names it ("Arquivo nota.xml", "Linha 12", "Nota fiscal 501 (movimento 3)")
// and the refusal in our words (ImportDbErrorText).
QString RefusalText(const QString &what, const db::DbError &error);

// The series a header is booked with under the options.
db::Value BookedSeries(const QString &serie, const PostingOptions &options);

using PostingInput = KnownInputs::Input;

class DocumentPoster
{
public:
    DocumentPoster(db::Connection &conn, int empresa, int filial, int usuario, PostingOptions options = {});
    ~DocumentPoster();

    const PostingOptions &Options() const { return m_options; }

    // Writes a document's header through its book's insert procedure and gives its id. The
    // inputs are the procedure's ("PLA_SERIE", ...; those it lacks are not given); the poster
    // adds company, branch (filial, 0 for the poster's own), id 0, user, time and
    // PLA_IMPORTACAO "S", and books PLA_SERIE under the options.
    int InsertHeader(Book book, const PostingInput *begin, const PostingInput *end, int filial = 0);
    // Whether the book's header procedure takes the input (a database of an older layout may lack one).
    bool HeaderHasInput(Book book, const QString &input);
    // Writes one line of the document through its book's line procedure (company, branch and
    // document added by the poster).
    void InsertLine(Book book, int documento, const PostingInput *begin, const PostingInput *end, int filial = 0);
    // Sets the header's totals to the values given (column, value), as the document now sums.
    void SetTotals(Book book, int documento, std::initializer_list<std::pair<const char *, Money>> totals,
                   int filial = 0);

    PostResult Post(const PostingLine &line);
    // The kind's document of the party with that number on that date in this branch; 0 when none.
    int FindDocument(const DocumentKind &kind, int pessoa, qint64 numero, const QDate &data);
    // The select FindDocument runs, with the company, branch, party, number and date given as
    // the caller's parameters or columns (":e", "f.pessoa"), for a statement that reads it
    // beside other look-ups.
    static QString FindDocumentSelect(const DocumentKind &kind, const QString &empresa, const QString &filial,
                                      const QString &pessoa, const QString &numero, const QString &data);
    // The first accounting configuration of the CFOP for the company; 0 when none.
    int AccountingConfiguration(const QString &cfop);
    // The id of the last document posted to.
    int LastDocument() const { return m_lastDocument; }

    // Sends every month a line was booked in back to assessment (status "0", and the later
    // months of the year with it), as saving a typed document does.
    void ResetTouchedMonths(TsysDataModules_Fiscal &fiscal);

private:
    struct Statements;
    Statements &statements(const DocumentKind &kind);
    db::ProcedureCall &call(const QString &procedure);
    db::Connection &m_conn;
    int m_empresa, m_filial, m_usuario;
    PostingOptions m_options;
    KnownInputs m_inputs;
    std::map<QString, std::unique_ptr<db::ProcedureCall>> m_calls;
    std::map<QString, std::unique_ptr<db::Statement>> m_totals;
    QHash<const DocumentKind *, Statements *> m_st;
    std::unique_ptr<db::Statement> m_config;
    QSet<QDate> m_months;
    int m_lastDocument = 0;
};

} // namespace entry
