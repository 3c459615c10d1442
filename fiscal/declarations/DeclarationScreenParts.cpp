/*
 * Builds the pieces the monthly declaration screens share on a TsysFormReport host: it turns the
 * print action into a file generator, lays out the months tree beside a tab bar that drives a
 * stacked widget, and fills accountant combos. DeclarationHeaderEdits creates the first tab's
 * edits and writes each user change straight into the DeclarationRecord under the field name. Show
 * and ReloadAccountants push record values back into the edits with m_showing set, so the change
 * handlers skip those updates instead of writing them back. The Add methods must run before Show
 * or ReloadAccountants, which use the edit pointers those methods create.
 */
#include "fiscal/declarations/DeclarationScreenParts.h"

#include "framework/datamodule/DataModule.h"
#include "framework/report/ReportForm.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/DisplayFormats.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

void UseGenerateDiskButton(TsysFormReport &screen, std::function<void()> generate)
{
    screen.def_btnPrinter->setText(QStringLiteral("&Gerar Disco"));
    screen.def_btnPrinter->setToolTip(QStringLiteral("Gerar Disco"));
    // Removes every triggered connection whose receiver is the screen, so the host's own print
    // handler stops running and only the generator below fires.
    QObject::disconnect(screen.def_btnPrinter, &QAction::triggered, &screen, nullptr);
    // The screen is the lambda's context object, so the connection is dropped when the screen is
    // destroyed; the moved-in callable lives inside the lambda.
    QObject::connect(screen.def_btnPrinter, &QAction::triggered, &screen, [generate = std::move(generate)] { generate(); });
    screen.def_btnEdit->setVisible(false);
}

QVBoxLayout *AddDeclarationBody(TsysFormReport &screen, DeclarationMonthTree *&tree, QTabBar *&tabs,
                                QStackedWidget *&pages, const QStringList &captions, const QList<QWidget *> &pageWidgets)
{
    auto *body = new QHBoxLayout;
    body->setContentsMargins(6, 4, 6, 4);
    // Every widget is parented to clientArea, which owns it; the tree keeps to a 190 to 230 pixel
    // band beside the pages.
    tree = new DeclarationMonthTree(screen.clientArea);
    tree->setMinimumWidth(190);
    tree->setMaximumWidth(230);
    body->addWidget(tree);

    auto *right = new QVBoxLayout;
    tabs = new QTabBar(screen.clientArea);
    tabs->setObjectName(QStringLiteral("TabSet"));
    // Tab i shows page i through the connection below, so captions and pageWidgets must be given
    // in the same order.
    for (const QString &c : captions)
        tabs->addTab(c);
    tabs->setExpanding(false);
    pages = new QStackedWidget(screen.clientArea);
    pages->setObjectName(QStringLiteral("Notebook1"));
    for (QWidget *w : pageWidgets)
        pages->addWidget(w);
    // currentChanged passes the new tab index straight to the stack, so the pages' order is the
    // only link between a tab and its page.
    QObject::connect(tabs, &QTabBar::currentChanged, pages, &QStackedWidget::setCurrentIndex);
    right->addWidget(tabs);
    // Stretch 1 lets the pages take the height left under the tabs; the returned column can still
    // take more rows below them.
    right->addWidget(pages, 1);
    body->addLayout(right, 1);
    screen.clientLayout->addLayout(body, 1);
    return right;
}

QList<Accountant> LoadAccountantChoices(QComboBox *combo)
{
    try {
        // When the read throws SysError, FillAccountantCombo is never reached, the combo keeps
        // what it held, and the caller gets an empty list after the message.
        const QList<Accountant> accountants = LoadAccountants(*sysDataModules);
        FillAccountantCombo(combo, accountants);
        return accountants;
    } catch (const SysError &e) {
        ShowError(e.message());
    }
    return {};
}

DeclarationHeaderEdits::DeclarationHeaderEdits(DeclarationRecord &record, QString layoutField, QString balanceField,
                                               QObject *parent)
    : QObject(parent), m_record(record), m_layoutField(std::move(layoutField)), m_balanceField(std::move(balanceField))
{
}

void DeclarationHeaderEdits::AddLayoutAndBalance(QGridLayout *grid, QWidget *page)
{
    auto *gbLayout = new QGroupBox(QStringLiteral("Ano La&yout do Arquivo "), page);
    Layout = new QSpinBox(gbLayout);
    Layout->setObjectName(m_layoutField);
    // QSpinBox clamps typed values into 2000 to 4000, so the record never receives a layout year
    // outside that range from this edit.
    Layout->setRange(2000, 4000);
    (new QHBoxLayout(gbLayout))->addWidget(Layout);
    grid->addWidget(gbLayout, 0, 0);
    connect(Layout, &QSpinBox::valueChanged, this, [this](int v) {
        // m_showing is true only inside Show and ReloadAccountants, so values those methods set
        // are not written back to the record.
        if (!m_showing)
            m_record.SetValue(m_layoutField, v);
    });

    auto *gbBalanco = new QGroupBox(QStringLiteral("Data de Encerramento do Balanço"), page);
    Balance = new QDateEdit(gbBalanco);
    Balance->setObjectName(m_balanceField);
    Balance->setDisplayFormat(display::DateMask);
    Balance->setCalendarPopup(true);
    (new QHBoxLayout(gbBalanco))->addWidget(Balance);
    grid->addWidget(gbBalanco, 0, 1);
    connect(Balance, &QDateEdit::dateChanged, this, [this](const QDate &d) {
        if (!m_showing)
            m_record.SetValue(m_balanceField, d);
    });
}

void DeclarationHeaderEdits::AddFlags(QGridLayout *grid, QWidget *page, const QString &caption, int row,
                                      const QList<QPair<QString, QString>> &fieldsAndCaptions)
{
    auto *gbIdent = new QGroupBox(caption, page);
    auto *il = new QGridLayout(gbIdent);
    for (int i = 0; i < fieldsAndCaptions.size(); ++i) {
        const QString field = fieldsAndCaptions[i].first;
        auto *box = new QCheckBox(fieldsAndCaptions[i].second, gbIdent);
        box->setObjectName(field);
        // Two boxes per row: the fourth pair (i = 3) lands at row 1, column 1.
        il->addWidget(box, i / 2, i % 2);
        Flags.append(box);
        // field is captured by value, so each box writes its own field even though the loop
        // variable changes.
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            // The record holds flags as "S" for checked and "N" for unchecked; Show reads them
            // back by the same letters.
            if (!m_showing)
                m_record.SetValue(field, QString::fromLatin1(on ? "S" : "N"));
        });
    }
    grid->addWidget(gbIdent, row, 0, 1, 2);
}

void DeclarationHeaderEdits::AddAccountant(QGridLayout *grid, QWidget *page, const QString &caption, int row)
{
    auto *gbContador = new QGroupBox(caption, page);
    Accountant = new QComboBox(gbContador);
    Accountant->setObjectName(QStringLiteral("ID_CONTADOR"));
    Accountant->setMinimumContentsLength(40);
    (new QHBoxLayout(gbContador))->addWidget(Accountant);
    grid->addWidget(gbContador, row, 0, 1, 2);
    connect(Accountant, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!m_showing)
            m_record.SetValue(QStringLiteral("ID_CONTADOR"), Accountant->currentData(Qt::UserRole));
    });
}

QList<::Accountant> DeclarationHeaderEdits::ReloadAccountants()
{
    // Refilling the combo changes its current index and would fire the handler above; the flag
    // keeps that from overwriting ID_CONTADOR.
    m_showing = true;
    const QList<::Accountant> accountants = LoadAccountantChoices(Accountant);
    const QVariant contador = m_record.Value(QStringLiteral("ID_CONTADOR"));
    // findData gives -1 when the stored id is not in the reloaded list, so a removed accountant
    // leaves the combo with no choice.
    Accountant->setCurrentIndex(contador.isNull() ? -1 : Accountant->findData(contador.toInt(), Qt::UserRole));
    m_showing = false;
    return accountants;
}

void DeclarationHeaderEdits::Show(const QDate &defaultBalance)
{
    m_showing = true;
    // A null layout field shows 2000; the handler is muted, so the record keeps its null until the
    // user changes the spin box.
    Layout->setValue(m_record.IsNull(m_layoutField) ? 2000 : m_record.AsInteger(m_layoutField));
    const QDate balanco = m_record.AsDate(m_balanceField);
    // The default date is only displayed: with m_showing set it is not written, so the record
    // stays without a balance date until edited.
    Balance->setDate(balanco.isValid() ? balanco : defaultBalance);
    for (QCheckBox *box : Flags)
        box->setChecked(m_record.AsString(box->objectName()) == QLatin1String("S"));
    const QVariant contador = m_record.Value(QStringLiteral("ID_CONTADOR"));
    Accountant->setCurrentIndex(contador.isNull() ? -1 : Accountant->findData(contador.toInt(), Qt::UserRole));
    m_showing = false;
}
