#pragma once
// FiscalImport: the import of another system's fixed-width file (persons, purchase and sale
// documents, services, fiscal-printer reductions) into the branches of the current company that
// the user maps from the file's branches, without a window. importlayout:: holds one table of
// fields per record type; ReadImportHeader reads the header and the file's branches for the
// wizard's page "SelecaoArquivo" (ExportImportWizard.h), which maps them and runs ImportEntries.
//
//   ImportProblemList problems;
//   FiscalImport run(*sysDataModules_Fiscal, problems);
//   run.empresa = 1; run.usuario = 3; run.clientePadrao = 7; run.regimePadrao = 2;
//   run.header = ReadImportHeader(path, true);
//   run.destination = {{12, 1}};                        // file branch 12 -> branch 1
//   run.keepValid = [&] { return askUser(problems); };  // only asked when there are problems
//   const FiscalImport::Outcome o = run.ImportEntries(path);
//
// The run is one transaction on the main connection. Every line, and every whole reduction
// (an "08" line with its "09" lines, built in memory and written when the reduction ends), is
// written inside a savepoint: a line with a reported problem is taken back whole, so what the
// user keeps by answering Yes is only the clean lines. Lines of persons and documents share one
// savepoint per block of lines: a line whose problem is found before it wrote anything needs none,
// and one that fails after writing takes its block back, whose lines are then written again one
// by one, each under its own. The run's caches (persons, municipalities,
// printers, CFOPs, cost centres, configurations) follow the savepoints: what a line added to them
// leaves them when the line is taken back. A database error, a value that does not convert where
// no check guards it, or a cancel ends the run with a roll-back and ImportRunError
// ("Erro: linha nnnnn:: ..."). Every month a kept line was booked in, per branch, is sent back
// to assessment before the commit (MonthReopener). A purchase or sale document the run writes is
// kept with its totals and lines for the run: its further lines are checked against it in memory.
// Inside a block a new document waits in memory while its lines follow one another and is written
// whole when a line of another document comes or the block ends, its header with the totals of all
// its lines; the totals of a document whose lines come later reach its row once, when the file
// ends, before the question and the commit. The tax lines and totals a block writes wait in a
// batch (db::StatementBatch) and go with the run's next statement; a refusal of the books met
// there is told as its own line's by the block written again line by line.

#include "fiscal/entry/ImportedDocument.h"
#include "fiscal/exchange/ImportFile.h"
#include "fiscal/exchange/MonthReopener.h"
#include "framework/routines/Errors.h"
#include "framework/routines/FixedWidth.h"
#include "framework/routines/Money.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

class ImportProblemList;
class TsysDataModules_Fiscal;

namespace db {
class DbError;
class Value;
}

namespace entry {
struct TaxFlags;
}

namespace importlayout {
// The header (line 1) and the record tables. Columns read twice come from an overlay table:
// the cost centre (118-122) over TVA and retained ICMS, the kind of record "04" (151) and its
// cost centre (136-140) over the observation, the service note kind and situation (197-199)
// and the cargo fields of "10" (197-255) over species and number.
const fixedwidth::RecordLayout &Header();
const fixedwidth::RecordLayout &Branch();        // "00"
const fixedwidth::RecordLayout &Participant();   // "01"
const fixedwidth::RecordLayout &Document();      // "02".."07", "10"
const fixedwidth::RecordLayout &DocumentOverlay();
const fixedwidth::RecordLayout &Cargo();         // "10"
const fixedwidth::RecordLayout &Reduction();     // "08", exactly 165 characters
const fixedwidth::RecordLayout &ReductionLine(); // "09", exactly 86 characters

// The fields of one line by name; a short line reads its missing columns as blanks and the
// checks report them.
class Line
{
public:
    Line(const fixedwidth::RecordLayout &layout, const QString &text);
    // Trimmed.
    QString operator[](const char *field) const;
    // As written, blanks included (amounts must be all digits).
    QString raw(const char *field) const;

private:
    const fixedwidth::Field &field(const char *name) const;
    const fixedwidth::RecordLayout *m_layout;
    QString m_text;   // the line, as long as the layout at least
};
} // namespace importlayout

// A failure that ends the run: its text is what the user sees ("Erro: linha 00012:: ...").
class ImportRunError : public SysError
{
public:
    using SysError::SysError;
};

// The header of an import file and the branches its "00" records list.
struct ImportHeader
{
    QDate inicio, fim;
    QString exportador;    // the exporting system, trimmed
    QString empresaNome;   // the file's company, trimmed
    struct Source
    {
        int empresa = 0;
        int filial = 0;        // the branch number in the exporting system
        QString caption;       // branch number as in the file, "-", trimmed branch name
    };
    QList<Source> filiais;
};

// Reads line 1 and the "00" lines that follow it. Raises SysError "Arquivo inválido !!!" when
// the import is not the chosen action or the header names another system than "Pelmora" (any
// case); SysError for what ImportFile refuses and dates that do not convert.
ImportHeader ReadImportHeader(const QString &path, bool importChosen = true);

// An amount of the file: whole digits followed by `decimals` decimal digits; nullopt when the
// text is not all digits (a blank field included).
std::optional<Money> ImportAmount(const QString &digits, int decimals = 2);
// "ddmmyyyy" as a date; an invalid date when it is not one.
QDate ImportDate(const QString &text);

class FiscalImport
{
public:
    FiscalImport(TsysDataModules_Fiscal &fiscal, ImportProblemList &problems);
    ~FiscalImport();

    int empresa = 0;
    int usuario = 0;
    int clientePadrao = 0;   // company property "id_representante"
    int regimePadrao = 0;    // company property "id_regime"
    ImportHeader header;     // the period the entries and exits must fall in
    // File branch number -> destination branch id; a branch not listed skips its lines silently.
    QHash<int, int> destination;
    // Asked after the run when the problem list holds lines: true keeps the clean lines.
    std::function<bool()> keepValid;
    // True when the user asked to stop; tested after every line.
    std::function<bool()> cancelled;
    // A block's lines and totals sent in one request (db::StatementBatch) instead of one each;
    // unset: only over a server, where each request is a round trip (in this process, a call
    // each costs less than the block that carries them).
    std::optional<bool> writesTogether;
    // After every line, with the number of the next line (the wizard's "Linhas: nnnnnn").
    std::function<void(int)> progress;

    enum class Outcome { Committed, RolledBack };
    // The run. ImportRunError ("Erro: linha nnnnn:: ...") after a roll-back for a database
    // error, a value that does not convert, the cancel, or missing company defaults.
    Outcome ImportEntries(const QString &path);

    int GetDestinationBranch(int sourceBranch) const { return destination.value(sourceBranch, 0); }

    // What the last run kept and skipped.
    int LinesPosted = 0;
    int LinesRefused = 0;
    int UnknownRecords = 0;   // lines of a type no processor knows (the branch records "00" aside)
    int DocumentsCreated = 0;

    // --- the pieces the run is made of, open to the tests
    // Marks the current line and adds "Linha nnnnn::" + text (kind 0, error).
    void AddLineProblem(const QString &key, const QString &text);
    bool CheckCpfCnpj(const QString &number, const QString &name);
    int FindPerson(const QString &number, qint64 code);
    // 0 when the municipality can be neither found nor created (no code and no name, or a state
    // that is not registered).
    int FindOrCreateMunicipio(qint64 ibge, const QString &uf, const QString &name);
    int FindOrCreateECF(int filial, const QString &number, const QString &serial, const QString &description);

    // One document or service line, read and converted (FiscalImportParts.h).
    struct DocumentLine;

private:
    struct Statements;
    struct Reduction;
    Statements &st();
    void beginRun();
    Outcome importEntriesOnce(const QString &path, bool retried);
    void processLine(const QString &text, int lineNumber);
    // A refusal of the database while a line was written: a lock or conflict ends the run;
    // anything else is the line's problem, told in our words. Called inside the catch of the error.
    void lineDbError(const db::DbError &e);
    void ImportParticipantLine(const QString &text);
    // A document line ("02".."07", "10"); services ("07") go to the service tables.
    void ImportDocumentLine(const QString &text);
    void ImportEcfLine(const QString &text);
    bool ValidateDocumentLine(DocumentLine &d);
    void postDocumentLine(const DocumentLine &d, int filial);
    struct Located;
    struct RunDocument;
    // The steps of postDocumentLine.
    static QString runDocumentKey(const DocumentLine &d, int filial);
    int acceptedDocumentLine(const DocumentLine &d, int filial, const Located &loc, const RunDocument *known,
                             entry::TaxFlags &flags);
    entry::ImportedLine documentItem(const DocumentLine &d, const entry::TaxFlags &flags, int config);
    static entry::ImportedTotals documentLineTotals(const DocumentLine &d, const Money &contabil);
    static entry::ImportedHeader documentHeader(const DocumentLine &d, const entry::ImportedTotals &totals);
    int writeDocumentLine(const DocumentLine &d, int filial, const QString &key, const Located &loc,
                          const RunDocument *known, bool lookUpLater, const entry::ImportedLine &item,
                          const entry::ImportedTotals &adds);
    void rememberRunDocument(const DocumentLine &d, int filial, const QString &key, const Located &loc, int documento,
                             const entry::ImportedTotals &adds);
    // The duplicate item (reported: false) and the cost centre of a document or service line; a
    // document this run wrote (known) has its lines checked in memory.
    bool checkDocumentLine(const DocumentLine &d, int filial, const Located &loc, const RunDocument *known = nullptr);
    // The lines of the file that wrote each tax line into a document of the books (itemKey), so
    // that a repeat names the line it repeats.
    static QString itemKey(const DocumentLine &d, int filial, int documento);
    void rememberItemLine(const DocumentLine &d, int filial, int documento);
    void postServiceLine(const DocumentLine &d, int filial);
    struct Located
    {
        int id = 0;
        Money icms, ipi, subst, outro, iss, contabil;
        // Its totals with a line's added.
        entry::ImportedTotals plus(const entry::ImportedTotals &t) const;
    };
    // A purchase or sale document the run wrote: its id and totals as written, and its lines'
    // CFOP, tax and rate. A document's further lines are added to it without looking it and its
    // lines up again: nobody else sees the document before the run commits.
    // Its totals are written with its first line; its further lines' totals are written once,
    // when the file ends (flushDocumentTotals).
    struct RunDocument
    {
        Located loc;
        struct Item { QString cfop; int imposto = 0; Money aliquota; int line = 0; };   // line: of the file
        std::vector<Item> items;
        int filial = 0;
        bool entrada = false;
        bool pending = false;   // loc's totals are ahead of the document's row
    };
    void flushDocumentTotals();
    // A new document of a block's lines waits in memory, its header and lines, while its lines
    // follow one another; it is written whole, its header with the totals of all its lines,
    // when a line of another document comes or the block ends.
    struct OpenDocument;
    void writeOpenDocument();
    Located LocateImportedDocument(const DocumentLine &d, int filial);
    // Whether any new purchase or sale document of the block has an imported document of its
    // key in the books other than the one the run wrote for it: the look-up each would have made
    // on its first line, made for the block's new documents together when the block ends.
    bool blockDocumentsBookedBefore();
    int LocateImportedItem(int documento, const QString &cfop, int imposto, std::optional<Money> aliquota,
                           QChar tipo, int filial);
    void flushReduction();
    void writeReduction(Reduction &r);
    struct ReductionItem;
    static entry::ImportedHeader reductionHeader(const Reduction &r, int pessoa, int ecf);
    static entry::ImportedLine reductionLine(const ReductionItem &i, int imposto, int custo, const Money &contabil);
    bool costCentreExists(int id);
    bool cfopExists(const QString &cfop);
    int accountingConfiguration(const QString &cfop);
    int serviceConfiguration();
    int firstCostCentre();
    // The tax's flags in the regime's table of entries (services: of services); absent: reported, false.
    bool regimeTax(int taxId, bool service, entry::TaxFlags &flags);
    // The person's RE_CONTRIBUINTE (read once per run, again after a participant line).
    QString contribuinte(int pessoa);
    // The branch's PAR_DIFERENCA_CONTABIL.
    QString differenceParameter(int filial);
    // Remembers how to take a cache entry back when the current savepoint is rolled back.
    void undoLater(std::function<void()> undo) { m_undo.push_back(std::move(undo)); }
    void keepLine();
    void dropLine();
    // The processors of one line; a refusal of the database is the line's problem.
    void runLine(const QString &text);
    // One line under a savepoint of its own (a block taken back is written again this way).
    void processLineAlone(const QString &text, int lineNumber);
    // Lines are written in blocks under one savepoint; a line that fails after it wrote takes the
    // block back and the block's lines are written again one by one (processLine).
    struct Block;
    Block &block();
    void startBlock();
    void endBlock();
    void replayBlock();
    // A statement that writes is about to go for the current line.
    void noteWrite() { ++m_lineWrites; }

    TsysDataModules_Fiscal &m_fiscal;
    ImportProblemList &m_problems;
    int m_conflictLine = 1;   // the line a conflict with another user met, for the give-up
    std::unique_ptr<Statements> m_st;
    std::unique_ptr<Reduction> m_reduction;
    MonthReopener m_months;
    std::vector<MonthReopener::Month> m_lineMonths;   // the current line's, kept with it
    std::vector<std::function<void()>> m_undo;
    std::unique_ptr<Block> m_block;
    int m_lineWrites = 0;   // statements that write sent for the current line

    // run state
    QString m_line;
    int m_lineNumber = 0;
    int m_lineDocuments = 0;
    bool m_lineProblem = false;
    int m_icms = 0, m_ipi = 0, m_subst = 0, m_iss = 0, m_difal = 0, m_antecipacao = 0;
    // caches
    QHash<QString, int> m_persons;        // number|code -> id (found or inserted)
    QHash<QString, int> m_municipios;     // ibge or uf|name -> id
    QHash<QString, int> m_ecfs;           // branch|serial -> id
    QHash<QString, int> m_ecfNames;       // branch|description -> id
    // The reduction days the run booked (branch|printer|date, branch|printer|Z counter) -> their line.
    QHash<QString, int> m_reductionDays;
    int m_ecfRenames = 0;
    QHash<QString, bool> m_cfops;
    QHash<int, bool> m_costCentres;
    QHash<QString, int> m_configs;
    QSet<QString> m_ufs;
    std::optional<int> m_serviceConfig, m_firstCostCentre;
    QHash<int, QString> m_contribuintes;
    QHash<int, QString> m_parameters;
    QHash<QString, RunDocument> m_runDocuments;   // branch|person|series|number|movement|month
    QHash<QString, int> m_itemLines;   // itemKey -> line of the file
    std::vector<QString> m_pendingDocuments;       // keys, in the order their totals fell behind
    std::unique_ptr<OpenDocument> m_open;
    // Purchase and sales ids taken from their generators ahead, a few at a time, for the headers
    // that wait in a block's writes (the generator never gives them again, used or not).
    struct ReservedIds
    {
        int next = 0, left = 0;
    };
    ReservedIds m_reservedIds[2];
    int reservedDocumentId(bool entrada);
    bool m_deferDocuments = false;                 // a block's lines: new documents wait (m_open)
    // A block's new document was found in the books (a file imported again): from then on each
    // new document is looked up on its first line.
    bool m_lookUpEachDocument = false;
};
