#pragma once
// TaxLinePrompts, TaxGridBinding, HeaderEnterFlow: what the purchase and sales screens share
// around the entry engine. The engine's questions go through the screen's own tax-line dialogs;
// the tax grid's title buttons (fixed rate, base reduction, tax discount), their pictures and
// keys; and the Enter that walks the header from the person to the lines and saves from the
// accounting value. Each screen says only where it differs (its fields, its printer, its
// freight).

#include "fiscal/entry/DocumentEntry.h"
#include "fiscal/entry/FiscalDetailDialog.h"
#include "fiscal/entry/TaxCalculationDialog.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>

class EditGrid;
class QTabWidget;
class TDlgDefault;

namespace entry {

// The engine's questions: the fiscal detail and the automatic calculation through the screen's
// dialogs (made on first use, kept hidden between lines, freed when the screen closes); the
// others through the message boxes.
class TaxLinePrompts : public MessageBoxPrompts
{
public:
    // The rate, margin and own ICMS the automatic calculation confirmed last on this screen.
    RememberedCalc Remembered;
    std::unique_ptr<TsysDlgCalculoAutomatico> CalcDialog;
    std::unique_ptr<TsysFormDetalhamento> DetailDialog;

    bool FiscalDetail(const QString &taxDescription, const QString &cfop, int &detail) override;
    bool SubstitutionCalc(Substitution &calc) override;
    // The screen closed: its dialogs go.
    void Release();
};

// The pictures of the tax grid's titles: the system's own, drawn here.
enum class TaxTitle {
    Rate,            // the rate, free
    FixedRate,       // the rate fixed for every line
    BaseReduction,
    TaxDiscount,
    RecalcDiscount,  // the tax recomputed from base and rate, then discounted (sales)
    EcfText,         // the printer's reduction text of the line
    EcfTextNew,      // the same while a new document is typed (its grand total still to come)
};
QIcon TaxTitlePicture(TaxTitle title);

// The tax grid of an entry screen bound to its engine: the title buttons of the rate, the base
// and the tax with their pictures, the column left (the engine's pending recalculation), the
// keys (Tab or Enter from the rate to the exempt value, Insert, Delete) and a refused line's
// message. The product grid's Insert and Delete too. The header's totals follow a line as it is
// typed, not only once it is posted.
class TaxGridBinding : public QObject
{
public:
    TaxGridBinding(TDlgDefault &screen, DocumentEntry &entry, EditGrid &grid,
                   std::function<void(const std::function<void()> &)> guard);

    // Sales recompute the tax from base and rate before the discount.
    void SetRecomputeBeforeDiscount(bool on);
    void BindProductGrid(EditGrid &products);

    // "IT_ALIQUOTA": the fixed rate off, or asked ("Digite a Alíquota Fixa") and on.
    void ToggleFixedRate();
    // "IT_VALOR_BASE": the base-reduction dialog on the current line.
    void ReduceBase();
    // "IT_VALOR_IMPOSTO" (header not browsing): the percentage asked and discounted.
    void DiscountTax();
    void UpdatePictures();
    // The grid's line actions (Insert, Delete, its context menu): a new line at the tax, or the
    // current one deleted after the question.
    void InsertLine();
    void DeleteLine();
    // The header's totals walked again after the current change of a line (once per burst).
    void FollowTotals();

private:
    bool gridKey(QKeyEvent *e);
    bool m_totalsDue = false;
    TDlgDefault &m_screen;
    DocumentEntry &m_entry;
    EditGrid &m_grid;
    std::function<void(const std::function<void()> &)> m_guard;
    bool m_recompute = false;
};

// Enter in the header controls of an entry screen (Enter only; other keys pass), purchases, sales
// and services alike: on the person combos the person is taken from the combo; while editing, the
// first tax line is offered when there is none (OfferFirstLine); then the move. From the person: FirstStop when it names a control, else the
// first empty of PersonOrder, else WhenFilled (null: the tax grid's base column). From the
// payment form: the exempt value's neighbour "Vl. Outras" when the regime has a type "10" tax,
// else the next control, then AfterPaymentForm. From the accounting value while editing: the
// lines without a tax dropped, BeforeSave, then Save. From a control of ToGrid: the tax grid.
// From any other: the next control.
class HeaderEnterFlow : public QObject
{
public:
    // The purchase and sales screens: the engine offers the first line, drops the lines without
    // a tax and tells whether the regime books as other values.
    HeaderEnterFlow(TSysTable &header, DocumentEntry &entry, QTabWidget &pages, EditGrid &grid, QObject *parent);
    // A screen without the engine (services) gives those steps itself.
    HeaderEnterFlow(TSysTable &header, QTabWidget &pages, EditGrid &grid, QObject *parent);

    // While editing, the first tax line when the document has none.
    std::function<void()> OfferFirstLine;
    // Before the save of the accounting value's Enter.
    std::function<void()> DropLinesWithoutTax;
    // The payment form moves to the lines' other value (a regime with a type "10" tax).
    std::function<bool()> OthersFromPaymentForm;

    struct Stop
    {
        QString field;
        QWidget *control;
    };
    std::function<void(const std::function<void()> &)> Guard;
    QList<QWidget *> PersonControls;
    QWidget *PaymentForm = nullptr;
    QWidget *AccountingValue = nullptr;
    std::function<QWidget *()> FirstStop;
    QList<Stop> PersonOrder;
    QWidget *WhenFilled = nullptr;
    std::function<void()> AfterPaymentForm;
    std::function<void()> BeforeSave;
    std::function<void()> Save;
    QSet<QWidget *> ToGrid;

    // The controls whose Enter this flow takes.
    void Watch(const QList<QWidget *> &controls);
    void Enter(QWidget *control);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void takePerson(QWidget *control);
    void toGrid(const QString &field);
    TSysTable &m_header;
    QTabWidget &m_pages;
    EditGrid &m_grid;
};

// The Tab of the keyboard flow: the next control that takes the focus.
void FocusAfter(QWidget *control);
// Enter or Tab in a tax or item grid: from a column up to lastFrom, the first following column up
// to lastTo whose value is still empty; -1 when there is none (the grid then moves as it does).
int NextEmptyColumn(int column, int lastFrom, int lastTo, const std::function<bool(int)> &isEmpty);
// The first of the fields, in their order, that is still empty; empty when all are filled
// (where Enter in the person's code or name goes next).
QString NextEmptyField(const QStringList &order, const std::function<bool(const QString &)> &isEmpty);

} // namespace entry
