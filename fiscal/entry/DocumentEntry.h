#pragma once
// DocumentEntry, EntryPrompts, DocumentRecord: the one entry engine of fiscal documents. No
// widget: it binds to the header (a TSysTable), the tax lines, products and instalments (cached
// TDetailQuery children of the header) and the save engine (RecordSaver), and applies the
// tax-line rules (TaxLineRules.h) as the datasets change: the CFOP digit and rate of the
// person's state, the new-line defaults, the line's tax and accounting value, the ten posting
// steps with their derived rate-difference and anticipation lines, the totals walk, the
// deletion of a line, the typed accounting value's difference, the fixed rate, the fixed-asset
// instalments and the save checks. What it must ask goes through EntryPrompts (the screen's
// dialogs, a test's scripted answers, an import's defaults).
//
// A save is prepared before its transaction (PrepareSave: the pending line posted, the walk of
// an edited document, the instalment question), so that no question waits inside the
// transaction or repeats when a lock conflict makes the save try again; the checks that list
// messages and the month status run inside it (HeaderBeforePost), and the delete resets the
// month in the delete's own transaction (AfterWriteDelete).
//
// The working state that outlives a document (the fixed rate, the default rate) belongs to the
// engine of one screen, so a new screen starts from zero and no screen clears another's; the
// note and type of a deleted line belong to the document and are spent by the walk that
// follows the deletion.

#include "fiscal/entry/DocumentKind.h"
#include "fiscal/entry/TaxLineRules.h"
#include "framework/register/RecordSaver.h"
#include "framework/routines/Money.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace entry {

class EntryPrompts
{
public:
    virtual ~EntryPrompts() = default;
    // "Código Fiscal incompatível com o Pessoa , deseja refazer ?": true on Yes (the line
    // stays in edit).
    virtual bool RedoCfop() = 0;
    // The fiscal detail of a CFOP: false when cancelled; detail holds the line's detail and
    // receives the chosen one (0 none).
    virtual bool FiscalDetail(const QString &taxDescription, const QString &cfop, int &detail) = 0;
    // The automatic calculation of a substitution line: false when cancelled; the values come
    // back as confirmed.
    struct Substitution
    {
        QString taxDescription, cfop;
        Money base, margin, rate, ownIcms, tax;
    };
    virtual bool SubstitutionCalc(Substitution &calc) = 0;
    // "Existe parcelamento do imobilizado, deseja refazer?": true on Yes.
    virtual bool RedoInstallments() = 0;
    // An error box ("Configure o número de parcelas ...").
    virtual void Error(const QString &message) = 0;
};

// The questions through the message boxes; the dialogs accepted as they stand (the
// substitution tax computed from the line's values). Imports and benchmarks post with it.
class MessageBoxPrompts : public EntryPrompts
{
public:
    bool RedoCfop() override;
    bool FiscalDetail(const QString &, const QString &, int &) override { return true; }
    bool SubstitutionCalc(Substitution &calc) override;
    bool RedoInstallments() override;
    void Error(const QString &message) override;
};

// Texts of the engine.
namespace entrymsg {
inline const char *const RedoCfop = "Código Fiscal incompatível com o Pessoa , deseja refazer ?";
inline const char *const NoLines = "Lançamento deve ter no mínimo 1(um) item ";
// The start of the message of a booking date outside the working month (OutsidePeriodMessage
// of fiscal/core/datamodule/WorkingPeriod.h names the field and the month).
inline const char *const OutsidePeriod = "Lançamento fora do Exercício corrente";
inline const char *const RedoInstallments = "Existe parcelamento do imobilizado, deseja refazer?";
inline const char *const NoInstallmentCount =
    "Configure o número de parcelas para o Imobilizado em Parâmetro Geral!";
} // namespace entrymsg

class DocumentEntry : public QObject
{
    Q_OBJECT
public:
    DocumentEntry(const DocumentKind &kind, TSysTable &header, TDetailQuery &lines, TDetailQuery *products,
                  TDetailQuery *installments, RecordSaver &saver, EntryPrompts &prompts, QObject *parent = nullptr);
    ~DocumentEntry() override;

    const DocumentKind &Kind() const { return m_kind; }
    TSysTable &Header() const { return m_header; }
    TDetailQuery &Lines() const { return m_lines; }
    TDetailQuery *Products() const { return m_products; }
    TDetailQuery *Installments() const { return m_installments; }
    void SetPrompts(EntryPrompts &prompts) { m_prompts = &prompts; }

    // Puts the header into edit (the screen's own step, with its check of the stored record);
    // empty: the header's edit().
    std::function<void()> EditHeader;
    // The control the out-of-period message points at (null: none).
    QPointer<QWidget> BookingDateControl;
    // The control the accounting value's messages point at (null: none).
    QPointer<QWidget> AccountingValueControl;
    // The booking date's caption, which that message names ("Data" when the field has none).
    QString BookingDateCaption() const;

    // --- working state (the screen shows some of it; tests read it)
    QString LastCfop;
    int LastTaxId = 0;
    Money DefaultRate;
    Money LastBase;
    bool TaxRecalcPending = false;
    QString DifferenceParameter = QStringLiteral("N");
    Money ComputedContabil;
    QChar CfopDigit;
    QString LineNote;
    QString BranchUF;
    Money BranchInternalRate;
    Money IcmsRate;
    QString IcmsCfop;
    Money IcmsValue;
    int DifTaxId = 0;
    Money DifBase;
    int AntecTaxId = 0;
    Money AntecBase, AntecCredit, IpiValue, FixedAssetIcms;
    bool FixedRateMode = false;
    QString DeletedNote, DeletedType;
    // The instalment decision: booking date and accounting value when editing began.
    QDate StartBookingDate;
    Money StartContabil;

    // --- references
    struct TaxInfo
    {
        int id = 0;
        QString type, description;
        AccountingFlags flags;
    };
    struct CfopInfo
    {
        QString type, fiscalClass, detail;
    };
    // The kind's taxes of the branch's regime (the fiscal data module's table).
    const TaxInfo *EntryTax(int taxId) const;
    int EntryTaxOfType(const QString &type) const;
    bool RegimeHasType(const QString &type) const;
    // The person of the header as the person look-up gives it, read once per person (as the
    // data module's cached look-ups are): state, description, contributor flag, interstate rate.
    struct PersonInfo
    {
        int id = -1;
        bool exists = false;
        QString uf, description, contribuinte;
        Money externalRate;
    };
    const PersonInfo &Person();
    // A registered CFOP (null when it is not).
    const CfopInfo *Cfop(const QString &cfop);
    // Reads the branch's state, rate and parameter, the regime's taxes and the CFOPs: the
    // screen's creation step (DefaultRate := 0).
    void Start();
    void ReloadReferences();
    // Forgets what was read of persons, products and accounting configurations (a register
    // saved somewhere): the next use reads them again.
    void ForgetLookups();

    // --- the header
    void HeaderAfterInsert();
    void HeaderAfterEdit();
    // The save checks, inside the save's transaction (listed messages stop the save).
    void HeaderBeforePost();
    // A found record was loaded: the person's description, state and CFOP digit.
    void RecordLoaded();
    // The person of the header changed (not while a found record loads): refresh and re-rate.
    void PersonChanged();
    // The person's description and state into the header, and CfopDigit.
    void SetCfopDigit();
    // Re-rates every line for the person (nothing in fixed-rate mode).
    void ApplyPersonRate();
    // The origin branch's text FL_NOME (LA_FILIAL change).
    void OriginBranchChanged();
    // The typed accounting value (to the cent): the pending line posted, the header field set,
    // then the difference rule.
    void SetTypedContabil(Money typed);
    // What the lines give: the sum of the accounting values of the lines whose tax is one of the
    // kind's and counts for the person; and the first ICMS line, which takes the difference.
    struct LinesContabil
    {
        Money sum;
        int firstIcms = -1;
        Money firstOutras;
        bool outrasCount = false;   // that line's other value counts in its accounting value
    };
    LinesContabil LinesAccountingValue();
    // The branch's rule for a stated value that differs from the lines: the first ICMS line's
    // other value takes the signed difference (and the walk the new totals); when the rule
    // cannot, nothing changes and the user is told. Without the kind's letter nothing changes.
    void ApplyContabilDifference(Money stated);

    // --- the lines
    // The current line's tax when it is being edited and its rate is above 0.
    void CalcLineTax();
    // Leaving a grid column: the pending recalculation, the CFOP into the product line being
    // edited, the anticipation note when the tax of tax id 19 was left.
    void ColumnLeft(const QString &fieldName);
    // The walk (totals, notes, anticipation, fixed-asset credit), the cursor kept.
    void RecalcTotals();
    // Deletes the current line with its rule.
    void DeleteLine();
    // Fixed rate: on (rate given) or off (none).
    void SetFixedRate(std::optional<Money> rate);
    // The base reduction of the current line (target 0 "Outras", 1 "Isentas", -1 none).
    void ApplyBaseReduction(Money total, Money percent, int target);
    // base + exempt + other of the current line.
    Money CurrentLineTotal() const;
    // The tax discount of the current line (percent above 0).
    void ApplyTaxDiscount(Money percent);
    // Appends a line with the last tax, CFOP and rate when the document has none yet
    // (the Enter of the header).
    void AppendFirstLine();
    // Drops the lines without a tax (the Enter of the accounting value, before the save).
    void DropLinesWithoutTax();

    // --- the save
    // Outside the save's transaction, once per save: the pending rows posted, the walk of an
    // edited document, the instalments rebuilt after their question.
    void PrepareSave();
    // Inside the delete's transaction: the month of the booking date back to "0".
    void AfterWriteDelete();
    // Makes the fixed-asset instalments afresh when the credit, date or value asks for it.
    void RefreshInstallments();
    // PAR_IMOBILIZADO of the general parameters (0 when none).
    int InstallmentCount();

    // Posts the current row of a detail without the line's posting steps (only the document's
    // ids copied), as the save and the engine's own rewrites do.
    void PostQuietly(MemoryDataSet &rows);

private:
    void bindLineFields();
    void bindProductFields();
    void lineBeforePost();
    void lineAfterPost();
    void lineAfterInsert();
    void lineBeforeDelete();
    void lineAfterDelete();
    void productBeforePost();
    void copyDocumentIds(MemoryDataSet &rows);
    void lineAccountingValue();
    void cfopChanged();
    void productChanged();
    void walk(bool afterDeletion);
    void afterPostDerivedLines();
    void editHeader();
    QString personUf();
    void checkLines();
    void resetMonth(const QDate &d);
    bool quiet() const;
    Money fieldMoney(const MemoryDataSet &ds, const char *name) const;
    void setField(MemoryDataSet &ds, const char *name, const QVariant &v);
    // The same for a field named by a kept string (the kind's field names).
    void setField(MemoryDataSet &ds, const QString &name, const QVariant &v);
    QDate bookingDate() const;

    const DocumentKind &m_kind;
    TSysTable &m_header;
    TDetailQuery &m_lines;
    QPointer<TDetailQuery> m_products;
    QPointer<TDetailQuery> m_installments;
    RecordSaver &m_saver;
    EntryPrompts *m_prompts;
    QHash<int, TaxInfo> m_taxes;
    QList<int> m_taxOrder;
    QSet<QString> m_regimeTypes;
    QHash<QString, CfopInfo> m_cfops;
    // The CFOP asked for last and its entry (the lines of a document mostly share one).
    mutable QString m_lastCfop;
    mutable const CfopInfo *m_lastCfopInfo = nullptr;
    QHash<QString, QVariant> m_configContabil;
    PersonInfo m_person;
    QHash<int, PersonInfo> m_persons;   // the registered persons read since the last ForgetLookups
    bool m_forcePerson = false;
    QHash<int, QVariantList> m_productInfo;   // product -> its PIS/COFINS columns (empty: none)   // CFOP -> first accounting configuration
    QList<QDate> m_installmentMonths;            // months whose status the save resets
    bool m_quiet = false;
    bool m_skipAfterPost = false;
    bool m_inAfterPost = false;
    quint64 m_lineFieldsBound = 0;
    quint64 m_productFieldsBound = 0;
};

// A document without a screen: header, lines, products and instalments with their save
// engine and entry engine, for imports, benchmarks and tests. The header is opened empty;
// New() starts a document, Load() reads one, Save() and Delete() write through the engine.
class DocumentRecord
{
public:
    DocumentRecord(const DocumentKind &kind, db::Connection &connection, EntryPrompts &prompts,
                   const AccessRights *rights);
    ~DocumentRecord();

    TSysTable table;
    SqlQuery query;
    StoredProc insertProc;
    StoredProc lineInsertProc;
    StoredProc installmentInsertProc;
    TDetailQuery lines;
    TDetailQuery products;
    TDetailQuery installments;
    std::unique_ptr<RecordSaver> saver;
    std::unique_ptr<DocumentEntry> entry;

    void New();
    void Load(int documentId);
    // PrepareSave then the saver's save (SilentAbort when messages were listed).
    void Save();
    void Delete();
    QStringList Messages() const;
};

// The detail queries of a kind, set up as the screens and DocumentRecord use them: their
// statements, update tables and keys, and the insert procedures of new rows.
void SetUpLineQuery(const DocumentKind &kind, TDetailQuery &lines, StoredProc &insertProc);
void SetUpProductQuery(const DocumentKind &kind, TDetailQuery &products);
void SetUpInstallmentQuery(const DocumentKind &kind, TDetailQuery &installments, StoredProc &insertProc);

} // namespace entry
