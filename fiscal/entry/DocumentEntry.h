#pragma once
// DocumentEntry, EntryState, EntryPrompts: the one entry engine of fiscal documents. No
// widget: it binds to the header (a TSysTable), the tax lines, products and instalments (cached
// TDetailQuery children of the header) and the save engine (RecordSaver), and applies the
// tax-line rules (TaxLineRules.h) as the datasets change: the CFOP digit and rate of the
// person's state, the new-line defaults, the line's tax and accounting value, the posting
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
// The engine is given the modules it reads through (EntryData); what it reads of them is kept
// by its EntryReferences (EntryReferences.h); a document without a screen is a DocumentRecord
// (DocumentRecord.h). The working state (EntryState) that outlives a document (the fixed rate,
// the default rate) belongs to the engine of one screen, so a new screen starts from zero and no
// screen clears another's; the note and type of a deleted line belong to the document and are
// spent by the walk that follows the deletion.

#include "fiscal/entry/DocumentKind.h"
#include "fiscal/entry/EntryReferences.h"
#include "fiscal/entry/TaxLineRules.h"
#include "framework/register/RecordSaver.h"
#include "framework/routines/Money.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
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
    // The automatic calculation of a substitution line, asked only when the line lacks a figure
    // of the law's calculation (missing names them, in the dialog's words): false when
    // cancelled; the values come back as confirmed.
    struct Substitution
    {
        QString taxDescription, cfop;
        Money base, margin, rate, ownIcms, tax;
        QStringList missing;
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

// The working state of one screen's engine (the screen shows some of it; tests read it).
struct EntryState
{
    QString LastCfop;        // CFOP of a new line; the last ICMS line's
    int LastTaxId = 0;       // tax of the last ICMS line
    Money DefaultRate;       // ICMS rate of new lines and of re-rated lines
    Money LastBase;          // base of a new line; the last ICMS line's
    bool TaxRecalcPending = false;   // a base or rate was typed: the tax follows on leaving the column
    QString DifferenceParameter = QStringLiteral("N");   // PAR_DIFERENCA_CONTABIL
    Money ComputedContabil;  // the invoice total the lines give
    // The total the user typed for this document: it stays the document's whatever is typed
    // after it (unset: the lines' total).
    std::optional<Money> TypedContabil;
    QChar CfopDigit;         // the first CFOP digit the person's state requires
    QString LineNote;        // the note of the line posted last
    QString BranchUF;
    Money BranchInternalRate;
    // Rate, CFOP and tax of the last posted ICMS line.
    Money IcmsRate;
    QString IcmsCfop;
    Money IcmsValue;
    // The rate-difference line to add and its base and rate.
    int DifTaxId = 0;
    Money DifBase, DifRate;
    // The anticipation line to add, its base and the credit deducted from it.
    int AntecTaxId = 0;
    Money AntecBase, AntecCredit;
    Money IpiValue;          // tax of the last IPI line
    Money FixedAssetIcms;    // ICMS credited in instalments
    bool FixedRateMode = false;
    // Note and tax type of the line deleted last (spent by the walk that follows).
    QString DeletedNote, DeletedType;
    // The instalment decision: booking date and accounting value when editing began.
    QDate StartBookingDate;
    Money StartContabil;
};

class DocumentEntry : public QObject
{
    Q_OBJECT
public:
    DocumentEntry(const EntryData &data, const DocumentKind &kind, TSysTable &header, TDetailQuery &lines,
                  TDetailQuery *products, TDetailQuery *installments, RecordSaver &saver, EntryPrompts &prompts,
                  QObject *parent = nullptr);
    ~DocumentEntry() override;

    const DocumentKind &Kind() const { return m_kind; }
    TSysTable &Header() const { return m_header; }
    TDetailQuery &Lines() const { return m_lines; }
    TDetailQuery *Products() const { return m_products; }
    TDetailQuery *Installments() const { return m_installments; }
    EntryReferences &References() { return m_refs; }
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

    EntryState State;

    // --- references
    using TaxInfo = EntryReferences::TaxInfo;
    using CfopInfo = EntryReferences::CfopInfo;
    using PersonInfo = EntryReferences::PersonInfo;
    const TaxInfo *EntryTax(int taxId) const { return m_refs.Tax(taxId); }
    // The person of the header as the person look-up gives it.
    const PersonInfo &Person();
    // Reads the branch's state, rate and parameter, the regime's taxes and the CFOPs: the
    // screen's creation step (DefaultRate := 0).
    void Start();
    void ReloadReferences() { m_refs.Reload(); }
    // Forgets what was read of persons, products and accounting configurations (a register
    // saved somewhere): the next use reads them again.
    void ForgetLookups() { m_refs.Forget(); }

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
    // What the lines give: the invoice total they state (the accounting values of the lines whose
    // tax is one of the kind's and counts for the person, plus the IPI and substitution taxes
    // that are not in their own line's value); and the first ICMS line, which takes the
    // difference.
    struct LinesContabil
    {
        Money sum;
        int firstIcms = -1;
        Money firstOutras;
        bool outrasCount = false;   // that line's other value counts in its accounting value
    };
    LinesContabil SumOfLines();
    // The branch's rule for a stated value that differs from the lines: the first ICMS line's
    // other value takes the signed difference (and the walk the new totals); when the rule
    // cannot, nothing changes and the user is told. Without the kind's letter nothing changes.
    void ApplyContabilDifference(Money stated);

    // --- the lines
    // The current line's tax from its base and rate when it is being edited (a rate of 0: no tax);
    // a substitution line's as the law computes it: the ST base x the rate less the own ICMS of
    // the document's ICMS line (SubstitutionOwnIcms).
    void CalcLineTax();
    // The own ICMS the current substitution line deducts: its own IT_VALOR_ICMS when stated, else
    // that of the document's ICMS lines of its CFOP (all of them when none has it); unset when
    // neither is known.
    std::optional<Money> SubstitutionOwnIcms();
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
    // The current line's IT_VALOR_CONTABIL from its amounts and its tax's flags.
    void updateLineContabil();
    void cfopChanged();
    void productChanged();
    // Steps of a line's posting.
    bool cfopDigitRefused(const QString &cfop);
    bool fiscalDetailCancelled(const QString &cfop, const TaxInfo *tax);
    void noteIcmsLine(int taxId, const QString &type, const QString &cfop);
    bool buildLineNote(const QString &type, const TaxInfo *tax, const QString &cfop);
    void noteDerivedLines(const QString &type, const QString &cfop);
    void walk();
    void afterPostDerivedLines();
    void editHeader();
    QString personUf();
    void checkLines();
    bool quiet() const;
    Money fieldMoney(const MemoryDataSet &ds, const char *name) const;
    void setField(MemoryDataSet &ds, const char *name, const QVariant &v);
    // The same for a field named by a kept string (the kind's field names).
    void setField(MemoryDataSet &ds, const QString &name, const QVariant &v);
    QDate bookingDate() const;

    const DocumentKind &m_kind;
    EntryReferences m_refs;
    TSysTable &m_header;
    TDetailQuery &m_lines;
    QPointer<TDetailQuery> m_products;
    QPointer<TDetailQuery> m_installments;
    RecordSaver &m_saver;
    EntryPrompts *m_prompts;
    QList<QDate> m_installmentMonths;   // months whose status the save resets
    bool m_quiet = false;
    bool m_skipAfterPost = false;
    bool m_inAfterPost = false;
    quint64 m_lineFieldsBound = 0;
    quint64 m_productFieldsBound = 0;
};

} // namespace entry
