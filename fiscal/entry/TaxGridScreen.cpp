/*
 * Connects the tax-line grid to the DocumentEntry engine. TaxLinePrompts asks for a fiscal detail
 * and for substitution figures, keeping its dialogs between lines. TaxGridBinding sends title
 * clicks, the column left, keys and insert or delete to the engine, each through the screen's
 * guard. It also keeps the header totals following line edits through a queued recalculation.
 * TaxTitlePicture draws the 16-pixel title icons. HeaderEnterFlow, helped by FocusAfter and
 * NextEmptyField, decides where Enter on a header control goes: into the person, a first line, the
 * next empty field, the grid or the save.
 */
#include "fiscal/entry/TaxGridScreen.h"

#include "fiscal/entry/BaseReductionDialog.h"
#include "fiscal/entry/TaxLineRules.h"
#include "framework/register/EditGrid.h"
#include "framework/register/FieldControls.h"
#include "framework/register/LookupCombo.h"
#include "framework/register/RegisterScreen.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/MessageBoxes.h"
#include "fiscal/entry/FieldName.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTabWidget>

namespace entry {

namespace {
} // namespace

// ------------------------------------------------------------------------------- prompts

bool TaxLinePrompts::FiscalDetail(const QString &taxDescription, const QString &cfop, int &detail)
{
    // SelectedDetail is copied into detail only after the dialog is accepted.
    if (AskFiscalDetail(DetailDialog, taxDescription, cfop, detail) != QDialog::Accepted)
        return false;
    detail = DetailDialog->SelectedDetail;
    return true;
}

bool TaxLinePrompts::SubstitutionCalc(Substitution &s)
{
    // The dialog is built once and shares this object's Remembered, so figures confirmed on one
    // line fill gaps on the next.
    EnsureCalcDialog(CalcDialog, &Remembered);
    TsysDlgCalculoAutomatico &d = *CalcDialog;
    d.Fill(s.taxDescription, s.cfop, s.base, s.margin, s.rate, s.ownIcms, s.tax, s.missing);
    // On rejection s is left exactly as the caller filled it.
    if (RunCalcDialog(d) != QDialog::Accepted)
        return false;
    // All five figures are read back, including a tax the user typed over the computed one.
    s.base = d.editBase->Value();
    s.margin = d.editTVA->Value();
    s.rate = d.editAliq->Value();
    s.ownIcms = d.editValor_ICMS->Value();
    s.tax = d.editValor_Imposto->Value();
    return true;
}

// Only the dialogs are freed; Remembered survives, and the next SubstitutionCalc builds a new
// dialog that starts from it.
void TaxLinePrompts::Release()
{
    CalcDialog.reset();
    DetailDialog.reset();
}

// ------------------------------------------------------------------------------- pictures

QIcon TaxTitlePicture(TaxTitle title)
{
    // A transparent background lets the grid's title colour show around the drawing.
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QFont f = g.font();
    f.setPixelSize(11);
    f.setBold(true);
    g.setFont(f);
    switch (title) {
    case TaxTitle::Rate:
        g.setPen(QColor(0, 0, 160));
        g.drawText(p.rect(), Qt::AlignCenter, QStringLiteral("%"));
        break;
    case TaxTitle::FixedRate:   // a padlock
        g.setBrush(QColor(200, 150, 0));
        g.setPen(QColor(120, 80, 0));
        g.drawRect(3, 7, 10, 7);
        g.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree, so 180*16 draws the upper half-ellipse, the
        // padlock's shackle.
        g.drawArc(5, 2, 6, 9, 0, 180 * 16);
        break;
    case TaxTitle::BaseReduction:   // an arrow down
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(0, 120, 0));
        g.drawPolygon(QPolygon({QPoint(3, 4), QPoint(13, 4), QPoint(8, 12)}));
        break;
    case TaxTitle::TaxDiscount:
        g.setPen(QColor(160, 0, 0));
        g.drawText(p.rect(), Qt::AlignCenter, QStringLiteral("-%"));
        break;
    case TaxTitle::RecalcDiscount:   // the discount over a line: computed first
        g.setPen(QColor(160, 0, 0));
        // The text sits 2 pixels higher to leave room for the underline drawn at y 14.
        g.drawText(QRect(0, -2, 16, 14), Qt::AlignCenter, QStringLiteral("-%"));
        g.setPen(QPen(QColor(0, 120, 0), 2));
        g.drawLine(2, 14, 14, 14);
        break;
    case TaxTitle::EcfText:
    case TaxTitle::EcfTextNew:
        // Both kinds draw "Z"; only the new one gets the yellow rounded background underneath.
        if (title == TaxTitle::EcfTextNew) {
            g.setPen(Qt::NoPen);
            g.setBrush(QColor(255, 220, 60));
            g.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
        }
        g.setPen(QColor(0, 0, 140));
        g.drawText(p.rect(), Qt::AlignCenter, QStringLiteral("Z"));
        break;
    }
    return QIcon(p);
}

// ------------------------------------------------------------------------------- tax grid

TaxGridBinding::TaxGridBinding(TDlgDefault &screen, DocumentEntry &entry, EditGrid &grid,
                               std::function<void(const std::function<void()> &)> guard)
    : QObject(&grid), m_screen(screen), m_entry(entry), m_grid(grid), m_guard(std::move(guard))
{
    // Sets the title icons before any click, reflecting the engine's current fixed-rate mode.
    UpdatePictures();
    // Titles other than these three columns do nothing when clicked.
    connect(&grid, &EditGrid::titleClicked, this, [this](const QString &field) {
        m_guard([&] {
            if (field == QLatin1String("IT_ALIQUOTA"))
                ToggleFixedRate();
            else if (field == QLatin1String("IT_VALOR_BASE"))
                ReduceBase();
            else if (field == QLatin1String("IT_VALOR_IMPOSTO"))
                DiscountTax();
        });
    });
    connect(&grid, &EditGrid::columnLeft, this, [this](const QString &field) { m_guard([&] { m_entry.ColumnLeft(field); }); });
    grid.KeyHook = [this](QKeyEvent *e) { return gridKey(e); };
    grid.SetLineActions([this] { InsertLine(); }, [this] { DeleteLine(); });
    // Only changes made while a line is being edited count, so values the engine sets outside edit
    // mode do not start a walk. Field names are compared without regard to case.
    connect(&m_entry.Lines(), &MemoryDataSet::fieldValueChanged, this, [this](DataField *f) {
        static const QStringList followed = {QStringLiteral("ID_IMPOSTO"),        QStringLiteral("ID_CODIGO_FISCAL"),
                                             QStringLiteral("IT_VALOR_BASE"),     QStringLiteral("IT_VALOR_IMPOSTO"),
                                             QStringLiteral("IT_VALOR_ISENTAS"),  QStringLiteral("IT_VALOR_OUTRAS"),
                                             QStringLiteral("IT_VALOR_CONTABIL")};
        if (f && m_entry.Lines().isEditing() && followed.contains(f->fieldName(), Qt::CaseInsensitive))
            FollowTotals();
    });
    // A line given up (Esc) leaves the totals as they were before it.
    connect(&m_entry.Lines(), &MemoryDataSet::stateChanged, this, [this](DataSetState state) {
        // Browse is also reached when a line is posted, so a posted line updates the totals as
        // well.
        if (state == DataSetState::Browse)
            FollowTotals();
    });
    grid.OnPostError = [](const std::exception &e) { ShowError(QString::fromUtf8(e.what())); };
}

void TaxGridBinding::SetRecomputeBeforeDiscount(bool on)
{
    m_recompute = on;
    UpdatePictures();
}

// The product grid's insert and delete go through the screen's detail routines, not the engine.
// The confirmation runs outside the guard, and only when there is a row.
void TaxGridBinding::BindProductGrid(EditGrid &products)
{
    MemoryDataSet *rows = products.DataSet();
    products.SetLineActions([this, rows] { m_guard([&] { m_screen.AppendDetail(rows); }); },
                            [this, rows] {
                                if (!rows->isEmpty() && Confirm(QStringLiteral("Excluir registro selecionado?")))
                                    m_guard([&] { m_screen.DeleteDetail(rows); });
                            });
}

void TaxGridBinding::UpdatePictures()
{
    m_grid.SetTitlePicture(F("IT_ALIQUOTA"),
                           TaxTitlePicture(m_entry.State.FixedRateMode ? TaxTitle::FixedRate : TaxTitle::Rate));
    m_grid.SetTitlePicture(F("IT_VALOR_BASE"), TaxTitlePicture(TaxTitle::BaseReduction));
    m_grid.SetTitlePicture(F("IT_VALOR_IMPOSTO"),
                           TaxTitlePicture(m_recompute ? TaxTitle::RecalcDiscount : TaxTitle::TaxDiscount));
}

// Only Shift is tested, so Shift+Tab keeps its normal backward move; other modifiers still count
// as plain. Returning true consumes the key, and false leaves it to the grid.
bool TaxGridBinding::gridKey(QKeyEvent *e)
{
    MemoryDataSet &lines = m_entry.Lines();
    const bool plain = !(e->modifiers() & Qt::ShiftModifier);
    if ((e->key() == Qt::Key_Tab || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && plain
        && m_grid.CurrentFieldName() == QLatin1String("IT_ALIQUOTA")) {
        // From the rate straight to the exempt value.
        m_grid.SelectField(F("IT_VALOR_ISENTAS"));
        return true;
    }
    return false;
}

void TaxGridBinding::InsertLine()
{
    m_guard([&] {
        m_screen.AppendDetail(&m_entry.Lines());
        // A new line opens on the tax code column.
        m_grid.SelectField(F("ID_IMPOSTO"));
    });
}

void TaxGridBinding::DeleteLine()
{
    if (!m_entry.Lines().isEmpty() && Confirm(QStringLiteral("Excluir registro selecionado?")))
        m_guard([this] { m_entry.DeleteLine(); });
}

void TaxGridBinding::FollowTotals()
{
    // The header's totals followed the lines only when a line was posted, and the user typing
    // the month's first lines saw them at 0,00 until the save: every change of a line's amount,
    // tax or CFOP walks the totals again once the change is done (queued, so that a walk never
    // runs inside the engine's own steps of the line).
    if (m_totalsDue)
        return;
    // Several field changes in one step queue a single walk; for example, base and tax changed
    // together give one RecalcTotals. The flag is cleared as the queued call starts, so later
    // changes queue again.
    m_totalsDue = true;
    QMetaObject::invokeMethod(this, [this] {
        m_totalsDue = false;
        MemoryDataSet &lines = m_entry.Lines();
        TSysTable &header = m_entry.Header();
        // By the time the call runs, the lines may be closed or the header may have left edit
        // mode; then nothing is recalculated.
        if (!lines.isActive() || !header.isEditing())
            return;
        // Totals shown for a line still being typed are no change of the header's own: closing
        // asks about the line, and a header left as it was stays so.
        const bool modified = header.Modified();
        m_guard([this] { m_entry.RecalcTotals(); });
        if (!modified)
            header.SetModified(false);
    }, Qt::QueuedConnection);
}

void TaxGridBinding::ToggleFixedRate()
{
    // A click while fixed is on turns it off. Otherwise it asks for a rate, prefilled with
    // DefaultRate to two decimals; a cancel or text that is not a number leaves fixed rate off.
    if (m_entry.State.FixedRateMode) {
        m_entry.SetFixedRate(std::nullopt);
    } else {
        QString text = m_entry.State.DefaultRate.toBrString(2, false);
        Money rate;
        if (InputQuery(QStringLiteral("Alíquota"), QStringLiteral("Digite a Alíquota Fixa"), text)
            && display::parseAmount(text, rate))
            m_entry.SetFixedRate(rate);
        else
            m_entry.SetFixedRate(std::nullopt);
    }
    UpdatePictures();
    // Repaints the grid so the new rate icon shows.
    m_grid.viewport()->update();
}

void TaxGridBinding::ReduceBase()
{
    MemoryDataSet &lines = m_entry.Lines();
    if (!lines.isActive() || lines.isEmpty())
        return;
    // The screen's EditHeader hook takes precedence over putting the header into edit mode
    // directly.
    if (m_entry.EditHeader)
        m_entry.EditHeader();
    else if (!m_entry.Header().isEditing())
        m_entry.Header().edit();
    m_grid.SelectField(F("IT_VALOR_IMPOSTO"));
    Money total = m_entry.CurrentLineTotal();
    Money percent;
    int target = -1;
    // The reduction is applied only when the dialog is confirmed; total comes from the current
    // line.
    if (AskBaseReduction(total, percent, target))
        m_entry.ApplyBaseReduction(total, percent, target);
}

void TaxGridBinding::DiscountTax()
{
    MemoryDataSet &lines = m_entry.Lines();
    // Needs a document being edited and at least one line, and puts the current line into edit
    // mode.
    if (m_entry.Header().state() == DataSetState::Browse || !lines.isActive() || lines.isEmpty())
        return;
    if (!lines.isEditing())
        lines.edit();
    // With recompute on, the line tax is recalculated before the percentage is asked, which the
    // RecalcDiscount icon shows. The recalculated tax stays even if the question is cancelled.
    if (m_recompute)
        m_entry.CalcLineTax();
    QString text;
    Money percent;
    // Only a positive number is applied; zero, a negative value, a cancel or text that is not a
    // number changes nothing further.
    if (InputQuery(QStringLiteral("Desconto Imposto"), QStringLiteral("Digite o Percentual do Desconto. (apenas valor)"),
                   text)
        && display::parseAmount(text, percent) && percent > Money())
        m_entry.ApplyTaxDiscount(percent);
    m_grid.viewport()->update();
}

// ------------------------------------------------------------------------------- Enter

void FocusAfter(QWidget *control)
{
    // Skips controls that are hidden, disabled, not focusable or handing focus to a proxy. If the
    // chain comes back to control, control itself keeps focus; a null link stops the walk with no
    // change.
    QWidget *next = control->nextInFocusChain();
    while (next && next != control
           && (!next->isVisibleTo(control->window()) || !next->isEnabled() || next->focusPolicy() == Qt::NoFocus
               || next->focusProxy()))
        next = next->nextInFocusChain();
    if (next)
        next->setFocus(Qt::TabFocusReason);
}

int NextEmptyColumn(int column, int lastFrom, int lastTo, const std::function<bool(int)> &isEmpty)
{
    // Starts from the column after the given one. For example, column 2 with lastFrom 4, lastTo 6
    // and only column 5 empty gives 5; column 5 is past lastFrom, so it gives -1.
    if (column < 0 || column > lastFrom)
        return -1;
    for (int c = column + 1; c <= lastTo; ++c)
        if (isEmpty(c))
            return c;
    return -1;
}

QString NextEmptyField(const QStringList &order, const std::function<bool(const QString &)> &isEmpty)
{
    for (const QString &f : order)
        if (isEmpty(f))
            return f;
    // Returned when every field in order is filled, or when order is empty.
    return QString();
}

HeaderEnterFlow::HeaderEnterFlow(TSysTable &header, QTabWidget &pages, EditGrid &grid, QObject *parent)
    : QObject(parent), m_header(header), m_pages(pages), m_grid(grid)
{
}

HeaderEnterFlow::HeaderEnterFlow(TSysTable &header, DocumentEntry &entry, QTabWidget &pages, EditGrid &grid,
                                 QObject *parent)
    : HeaderEnterFlow(header, pages, grid, parent)
{
    // The hooks hold a pointer to entry, so the entry has to outlive this flow.
    DocumentEntry *e = &entry;
    OfferFirstLine = [e] { e->AppendFirstLine(); };
    DropLinesWithoutTax = [e] { e->DropLinesWithoutTax(); };
    OthersFromPaymentForm = [e] { return e->References().RegimeHasType(taxtype::Simbahia); };
}

void HeaderEnterFlow::Watch(const QList<QWidget *> &controls)
{
    // Null controls are skipped, so callers can pass controls that have not been built yet.
    for (QWidget *w : controls)
        if (w)
            w->installEventFilter(this);
}

bool HeaderEnterFlow::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    auto *k = static_cast<QKeyEvent *>(e);
    auto *w = qobject_cast<QWidget *>(watched);
    // Only Return and Enter key presses are handled, and they are consumed, so the control itself
    // never sees Enter.
    if ((k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) || !w)
        return false;
    if (auto *fe = qobject_cast<FieldEdit *>(w))
        fe->commit();
    if (Guard)
        Guard([&] { Enter(w); });
    else
        Enter(w);
    return true;
}

void HeaderEnterFlow::takePerson(QWidget *control)
{
    QVariant person;
    if (auto *combo = qobject_cast<LookupCombo *>(control)) {
        // The combo's key comes first. Typed text that matches none of its rows is the fallback,
        // and nothing valid leaves the field as it was.
        person = combo->KeyValue();
        // A code typed into the combo that is not (yet) one of its rows.
        if (!person.isValid() && combo->isEditable() && !combo->currentText().trimmed().isEmpty())
            person = combo->currentText().trimmed();
    } else if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        if (!edit->text().trimmed().isEmpty())
            person = edit->text().trimmed();
    }
    if (!person.isValid())
        return;
    DataField &f = m_header.fieldByName(F("ID_REPRESENTANTE"));
    // Text goes through setAsString so the field converts it; a key from the combo is stored as it
    // came.
    if (person.typeId() == QMetaType::QString)
        f.setAsString(person.toString());
    else
        f.setValue(person);
}

void HeaderEnterFlow::toGrid(const QString &field)
{
    // The grid has to be one of the tabs' pages. An empty field keeps the grid's current column.
    m_pages.setCurrentWidget(&m_grid);
    if (!field.isEmpty())
        m_grid.SelectField(field);
    m_grid.setFocus();
}

void HeaderEnterFlow::Enter(QWidget *control)
{
    // The order matters: the person is written and a first line offered before navigation, and
    // both happen only while the header is being edited.
    const bool editing = m_header.isEditing();
    const bool person = PersonControls.contains(control);
    if (editing && person)
        takePerson(control);
    if (editing && OfferFirstLine)
        OfferFirstLine();
    if (person) {
        // The FirstStop hook takes precedence. Otherwise focus goes to the first empty field of
        // PersonOrder, where an empty header counts as all empty. With none empty, focus goes to
        // WhenFilled or to the grid's base value column.
        if (QWidget *first = FirstStop ? FirstStop() : nullptr) {
            first->setFocus();
            return;
        }
        QStringList order;
        for (const Stop &s : PersonOrder)
            order << s.field;
        const QString next = NextEmptyField(order, [this](const QString &f) {
            return m_header.isEmpty() || m_header.fieldByName(f).asString().trimmed().isEmpty();
        });
        for (const Stop &s : PersonOrder)
            if (s.field == next) {
                s.control->setFocus();
                return;
            }
        if (WhenFilled)
            WhenFilled->setFocus();
        else
            toGrid(F("IT_VALOR_BASE"));
        return;
    }
    if (control == PaymentForm) {
        // A regime with a type "10" tax books its amounts as other values.
        if (OthersFromPaymentForm && OthersFromPaymentForm())
            toGrid(F("IT_VALOR_OUTRAS"));
        else
            FocusAfter(control);
        // Runs on both branches, whether focus went to the grid or to the next control.
        if (AfterPaymentForm)
            AfterPaymentForm();
        return;
    }
    if (control == AccountingValue) {
        // Outside edit mode Enter here does nothing and focus stays. Inside it, lines without tax
        // are dropped, then BeforeSave and Save run, in that order.
        if (editing) {
            if (DropLinesWithoutTax)
                DropLinesWithoutTax();
            if (BeforeSave)
                BeforeSave();
            if (Save)
                Save();
        }
        return;
    }
    if (ToGrid.contains(control)) {
        toGrid(QString());
        return;
    }
    FocusAfter(control);
}

} // namespace entry
