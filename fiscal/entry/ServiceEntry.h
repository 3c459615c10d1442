#pragma once
// ServiceEntry, ServicePrompts, ServiceRecord: the entry engine of service documents, issued and
// taken, and such a document without a screen. No widget: the engine binds the rules of
// ServiceRules.h to the header (a TSysTable), the tax lines, the service items, the withholding
// parcels and the apportionment rows (TDetailQuery children of the header): the header's own
// field rules, a line's rate by type, its tax and accounting value, the items' PIS and COFINS
// and the automatic ISS line, the totals as a line is typed, the default parcel, the typed
// accounting value's difference, a cancelled document's zero value, the save checks and the
// month status. What it must ask goes through ServicePrompts (the screen's dialogs, a test's
// answers).
//
// The engine is given the modules it reads through (EntryData, EntryReferences.h) and the
// look-up lists the screen shows (ServiceLookups); it reads no global. A save is prepared before
// its transaction (PrepareSave: the parcel and line pending, the person's lines, the accounting
// value's rule, the printer's reduction count), the checks run inside it (HeaderBeforePost),
// and the month status is reset inside the save's and the delete's own transaction.

#include "fiscal/entry/DocumentKind.h"
#include "fiscal/entry/EntryReferences.h"
#include "fiscal/entry/ServiceRules.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/dataset/StoredProc.h"
#include "framework/register/RecordSaver.h"
#include "framework/routines/Money.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace entry {

class ServicePrompts
{
public:
    virtual ~ServicePrompts() = default;
    // A warning box (the typed accounting value the branch's rule could not take).
    virtual void Warning(const QString &message) = 0;
    // The printer's reduction count of the document being inserted (ServiceEntry::NoteReduction
    // notes it): false when the user did not confirm.
    virtual bool GrandTotal() = 0;
    // The error of a step the engine ran on its own (the totals and parcel that follow a line).
    virtual void Error(const QString &message) = 0;
};

// Through the message boxes; no reduction count is asked (a document without a screen).
class MessageBoxServicePrompts : public ServicePrompts
{
public:
    void Warning(const QString &message) override;
    bool GrandTotal() override { return true; }
    void Error(const QString &message) override;
};

// The details of a service document under its header (parcels only on issued documents).
struct ServiceDetails
{
    TDetailQuery &lines;
    TDetailQuery &items;
    TDetailQuery *parcels = nullptr;
    TDetailQuery *apportionment = nullptr;
};

// The lists the screen shows that the rules read too (each may be missing: the rule that reads
// it then does nothing, or names a tax by its code).
struct ServiceLookups
{
    MemoryDataSet *products = nullptr;         // ID_PRODUTO and the product's columns of the kind's side
    MemoryDataSet *taxes = nullptr;            // ID_IMPOSTO, IM_DESCRICAO
    MemoryDataSet *costCentres = nullptr;      // ID_CUSTO
    MemoryDataSet *serviceSettings = nullptr;  // ID_CONFIGURACAO_SERVICO
};

// The statement of the kind's product list (parameter :empresa).
QString ServiceProductLookupSql(const ServiceDocumentKind &kind);
// The detail queries of a kind as the screen and ServiceRecord use them: statements, update
// tables and keys; new tax lines go through the kind's line insert procedure.
void SetUpServiceLineQuery(const ServiceDocumentKind &kind, TDetailQuery &lines, StoredProc &insertProc);
void SetUpServiceDetailQuery(TDetailQuery &detail, const char *name, const QString &table, const QStringList &key);

class ServiceEntry : public QObject
{
    Q_OBJECT
public:
    // The header's fields are those of DefineServiceHeader.
    ServiceEntry(const EntryData &data, const ServiceDocumentKind &kind, TSysTable &header, const ServiceDetails &details,
                 ServicePrompts &prompts, QObject *parent = nullptr);
    ~ServiceEntry() override;

    const ServiceDocumentKind &Kind() const { return m_kind; }
    const EntryData &Data() const { return m_data; }
    void SetPrompts(ServicePrompts &prompts) { m_prompts = &prompts; }

    ServiceLookups Lookups;
    // Puts the header into edit (the screen's own step); empty: the header's edit().
    std::function<void()> EditHeader;
    // Runs a step the engine starts on its own (queued after a line's change) and tells its
    // error; empty: the error goes to the prompts.
    std::function<void(const std::function<void()> &)> Guard;
    // The control a save message belongs to, by its name (null: none).
    std::function<QWidget *(const QString &)> ControlNamed;
    // The control the accounting value's message points at.
    QPointer<QWidget> AccountingValueControl;
    // Told after the header's person or situation changed (before the lines follow the person;
    // after a reason that no longer applies is cleared).
    std::function<void()> PersonChanged;
    std::function<void()> SituationChanged;

    // --- working state
    Money IssRate = Money::fromInt(5);
    Money IssBase;
    int IssTax = 0;
    Money NotedContabil;
    int LastNumber = 0;
    bool AutoNumber = false;   // a new document takes the number after the last saved
    QString DifferenceParameter = QStringLiteral("N");
    QString GrandTotalParameter = QStringLiteral("N");
    QString FixedIssParameter = QStringLiteral("N");
    WithholdingRates Rates;
    bool ReductionNoted = false;   // the "Z=" note was taken for the document being inserted

    // Reads the kind's service taxes, the branch's parameters and the withholding rates, and
    // binds the rules of the lines and items (now if they are open, else when they open).
    void Start();
    const RegimeTaxes &ServiceTaxes() const { return m_serviceTaxes; }

    // --- the header
    void HeaderAfterInsert();
    void HeaderBeforeEdit();
    // The save checks, inside the save's transaction (listed messages stop the save), and the
    // month back to "to compute".
    void HeaderBeforePost();
    // Inside the delete's transaction: the month of the document back to "to compute".
    void AfterWriteDelete();
    // Outside the save's transaction, once per save: the pending parcel and line posted, the
    // lines that follow the person, a cancelled document's value cleared or the typed value's
    // rule, the reduction count (SilentAbort when the user did not confirm).
    void PrepareSave();
    // The save writes the document's rows: each keeps the values it has.
    void WriteRows(const std::function<void()> &write);

    // --- the rules
    void RecalcTotals();
    void RecalcPisCofinsTotals();
    // The line's tax from its base and rate; amountsChanged: one of them was just typed (a rate of
    // 0 then clears the tax).
    void ComputeTaxValue(bool amountsChanged = false);
    // The line's tax changed: rate by type and the line's accounting value.
    void TaxChanged();
    // The current line's accounting value (an IPI or substitution line's by the person).
    void LineAccountingValue();
    // A cancelled document (situation "C") carries no value, in its header nor in its lines.
    bool Cancelled() const;
    void ClearCancelledValue();
    // The typed accounting value: the difference into the ISS line (branch parameter with
    // "I"), and the reduction count for printer documents.
    void SetTypedContabil(Money typed);
    // The discount of the current line: its tax computed again, then less the percentage of it
    // (to the cent).
    void ApplyTaxDiscount(Money percent);
    // What the lines give (the totals pass's accounting value).
    Money LinesContabil() const;
    // Enter in the header: the first ISS line offered when the document has none (the ISS tax
    // and rate noted), and the lines without a tax dropped before the save of the accounting
    // value's Enter.
    void OfferFirstLine();
    void DropLinesWithoutTax();
    // The document being inserted asks the printer's reduction count (branch parameter, species).
    bool AsksGrandTotal() const;
    // The first line of the kind's ISS type (-1: none), where the reduction count is noted.
    int FirstIssLine() const;
    // Notes the reduction count "Z=" in the first ISS line (none below 0): the count is taken.
    void NoteReduction(int reductionZ);
    // The lines of the document as values.
    QList<ServiceLine> Lines() const;
    // The totals of the lines as they stand (RecalcServiceTotals over Lines()).
    ServiceTotals LinesTotals() const;
    QList<ServiceItem> Items() const;
    // The parcels as values (the default parcel the last total asked for written first).
    QList<ServiceParcel> Parcels();

private:
    void bindHeaderRules();
    void bindRowRules();
    void bindLineRules(MemoryDataSet &lines);
    void bindItemRules(MemoryDataSet &items);
    void productChanged();
    void clearReason();
    // The lines whose accounting value follows the person take the person's now (the header's
    // totals with them): on a change of person, or at the save when the line being typed kept
    // the change's walk from running.
    void linesFollowPerson();
    QString personContribuinte() const;   // the document's person's RE_CONTRIBUINTE
    void issLineFromItems(const QList<ServiceItem> &items);
    void defaultParcel(const ServiceTotals &totals);
    void followParcel();
    void followTotals();
    void resetMonth();
    void guarded(const std::function<void()> &work);
    void editHeader();

    EntryData m_data;
    const ServiceDocumentKind &m_kind;
    TSysTable &m_header;
    TDetailQuery &m_lines;
    TDetailQuery &m_items;
    QPointer<TDetailQuery> m_parcels;
    QPointer<TDetailQuery> m_apportionment;
    ServicePrompts *m_prompts;
    RegimeTaxes m_serviceTaxes;
    bool m_walking = false;
    bool m_writingRows = false;        // the save writes the document's rows (each keeps its values)
    bool m_personFollowDue = false;    // a change of person the lines have not followed yet
    bool m_totalsDue = false;
    std::optional<ServiceParcel> m_parcelDue;   // the default parcel the last total asked for
    bool m_parcelPosted = false;                 // followParcel waits in the event queue
};

// A service document without a screen: header, tax lines, items, parcels and apportionment with
// their save engine and entry engine, for imports, benchmarks and tests. The header is opened
// empty; New() starts a document, Load() reads one, Save() and Delete() write through the engine.
class ServiceRecord
{
public:
    ServiceRecord(const ServiceDocumentKind &kind, const EntryData &data, ServicePrompts &prompts,
                  const AccessRights *rights);
    ~ServiceRecord();

    TSysTable table;
    SqlQuery query;
    StoredProc insertProc;
    StoredProc lineInsertProc;
    TDetailQuery lines, items, parcels, apportionment;
    SqlQuery products;   // the kind's product list, which fills an item's rates
    std::unique_ptr<RecordSaver> saver;
    std::unique_ptr<ServiceEntry> entry;

    void New();
    void Load(int documentId);
    // PrepareSave then the saver's save (SilentAbort when messages were listed).
    void Save();
    void Delete();
    QStringList Messages() const;
};

} // namespace entry
