#pragma once
// The parts the monthly declaration screens (DMA, DME) share: the body (months tree beside the
// tab pages), the "&Gerar Disco" button, the first tab's edits bound to the declaration's record
// (file layout year, balance date, yes/no flags, accountant), the typed amounts read back, and
// the period nodes each with the screen's own node value.

#include "fiscal/declarations/DeclarationMonthTree.h"
#include "fiscal/declarations/DeclarationRecords.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGridLayout;
class QLineEdit;
class QSpinBox;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;
class QTreeWidgetItem;
class TsysFormReport;

// The host's print button becomes "&Gerar Disco" and runs `generate`: the screen writes a file,
// it prints no template through that button.
void UseGenerateDiskButton(TsysFormReport &screen, std::function<void()> generate);

// The body of a declaration screen, added to its client area: the months tree on the left, the
// tab bar over the pages (one a caption) on the right. Returns the right column, for the screen
// to add what goes under the pages.
QVBoxLayout *AddDeclarationBody(TsysFormReport &screen, DeclarationMonthTree *&tree, QTabBar *&tabs,
                                QStackedWidget *&pages, const QStringList &captions, const QList<QWidget *> &pageWidgets);

// The accountants, filled into the combo; a failed read is shown and leaves none.
QList<Accountant> LoadAccountantChoices(QComboBox *combo);

// The first tab's edits both screens have, bound to the declaration's record: what the user
// changes goes to the record at once; Show() puts the record's values back without writing them
// again. Each edit is named after its field.
class DeclarationHeaderEdits : public QObject
{
public:
    DeclarationHeaderEdits(DeclarationRecord &record, QString layoutField, QString balanceField, QObject *parent);

    // "Ano La&yout do Arquivo " (2000 to 4000) at row 0, column 0 and "Data de Encerramento do
    // Balanço" at row 0, column 1 of the grid.
    void AddLayoutAndBalance(QGridLayout *grid, QWidget *page);
    // The flags ("S"/"N" fields with their captions), two a row, in a group box at (row, 0)
    // spanning two columns.
    void AddFlags(QGridLayout *grid, QWidget *page, const QString &caption, int row,
                  const QList<QPair<QString, QString>> &fieldsAndCaptions);
    // The accountant combo in a group box at (row, 0) spanning two columns.
    void AddAccountant(QGridLayout *grid, QWidget *page, const QString &caption, int row);

    // The record's values into the edits: the layout 2000 and the balance date `defaultBalance`
    // when the record holds none; no accountant for a null one.
    void Show(const QDate &defaultBalance);
    // The accountants read again into the list (AddAccountant's), the record's one still chosen.
    QList<::Accountant> ReloadAccountants();
    bool Showing() const { return m_showing; }

    QSpinBox *Layout = nullptr;
    QDateEdit *Balance = nullptr;
    QComboBox *Accountant = nullptr;
    QList<QCheckBox *> Flags;

private:
    DeclarationRecord &m_record;
    QString m_layoutField, m_balanceField;
    bool m_showing = false;
};

// The period nodes of a screen, each with the screen's node value (TDMA, TDME: the taxes and the
// month), and the one whose figures are shown.
template <typename Node>
class DeclarationNodes
{
public:
    // A node for each month of the plan: `taxes` with that month.
    void Add(const DeclarationMonthTree &tree, const DeclarationMonthPlan &plan, const Node &taxes)
    {
        for (int month : plan.months) {
            Node node = taxes;
            node.Mes = qint16(month);
            m_nodes.insert(tree.MonthlyNode(month), node);
        }
    }
    // The tree's choice: a period node of the screen becomes the current one (true); any other
    // item leaves none current.
    bool Choose(QTreeWidgetItem *item)
    {
        const bool period = DeclarationMonthTree::IsPeriodNode(item) && m_nodes.contains(item);
        m_current = period ? item : nullptr;
        return period;
    }
    const Node *Current() const
    {
        const auto it = m_nodes.constFind(m_current);
        return it == m_nodes.constEnd() ? nullptr : &*it;
    }
    bool isEmpty() const { return m_nodes.isEmpty(); }
    const Node &first() const { return m_nodes.first(); }
    void clear() { m_nodes.clear(); m_current = nullptr; }

private:
    QMap<QTreeWidgetItem *, Node> m_nodes;
    QTreeWidgetItem *m_current = nullptr;
};
