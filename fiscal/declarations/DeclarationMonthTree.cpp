#include "fiscal/declarations/DeclarationMonthTree.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"

#include <QHeaderView>

DeclarationMonthPlan PlanDeclarationMonths(const std::function<DeclarationMonthFacts(int month)> &facts,
                                           bool checkSubst)
{
    DeclarationMonthPlan plan;
    for (int month = 1; month <= 12; ++month) {
        const DeclarationMonthFacts f = facts(month);
        if (!f.opened)
            continue;
        // The declarations are monthly: a decendial or quarterly ICMS has no month to declare.
        if (f.icmsPeriod != QLatin1Char('M')) {
            plan.error = QString::fromUtf8(IcmsNotMonthly);
            break;
        }
        if (checkSubst && f.substPeriod != f.icmsPeriod) {
            plan.error = QString::fromUtf8(SubstNotLikeIcms);
            break;
        }
        plan.months.append(month);
    }
    return plan;
}

DeclarationMonthFacts ReadDeclarationMonthFacts(TsysDataModules_Fiscal &fiscal, int empresa, int filial,
                                                int year, int month, int icmsId, int substId)
{
    DeclarationMonthFacts f;
    const QDate first = PeriodDate(year, month, false);
    const QDate last = PeriodDate(year, month, true);
    const QVariant opening = fiscal.Get_Filial(empresa, filial, first, QStringLiteral("FL_EXERCICIO_ABERTURA"), 0, true);
    // Missing, null or zero: the branch was not open then.
    f.opened = opening.typeId() == QMetaType::QDate ? opening.toDate().isValid() : opening.toInt() != 0;
    if (!f.opened)
        return f;
    const int regime = fiscal.Get_Filial(empresa, filial, first, QStringLiteral("ID_REGIME"), 0, true).toInt();
    auto kind = [&](int tax) {
        const QString p = fiscal.Get_ImpostoRegime(regime, tax, last, QStringLiteral("IR_PERIODO"),
                                                   QStringLiteral("X")).toString();
        return p.isEmpty() ? QLatin1Char('X') : p.at(0).toUpper();
    };
    f.icmsPeriod = kind(icmsId);
    if (substId)
        f.substPeriod = kind(substId);
    return f;
}

int DeclarationStatusImage(QChar status)
{
    if (status == QLatin1Char('1'))
        return 1;
    if (status == QLatin1Char('2'))
        return 2;
    return 0;
}

int DeclarationRootImage(const QList<int> &monthImages)
{
    int assessed = 0;
    bool any = false;
    for (int image : monthImages) {
        if (image == 2)
            ++assessed;
        if (image == 1 || image == 2)
            any = true;
    }
    if (assessed == 12)
        return 2;
    return any ? 1 : 0;
}

DeclarationMonthTree::DeclarationMonthTree(QWidget *parent) : MonthTree(true, parent)
{
    setHeaderLabel(QStringLiteral("Meses"));
    header()->show();
    // The captions are short: the one column fills the tree, and so does the selection's bar.
    header()->setSectionResizeMode(QHeaderView::Stretch);
}

QTreeWidgetItem *DeclarationMonthTree::AddMonthly(int month)
{
    QTreeWidgetItem *parentItem = MonthItem(month);
    if (!parentItem)
        return nullptr;
    auto *item = new QTreeWidgetItem(parentItem, {QStringLiteral("Mensal")});
    item->setData(0, KindRole, PeriodNode);
    item->setData(0, MonthRole, month);
    item->setData(0, TaxRole, 0);
    item->setData(0, PeriodRole, 1);
    SetIcon(item, 0);
    return item;
}

QTreeWidgetItem *DeclarationMonthTree::MonthlyNode(int month) const
{
    QTreeWidgetItem *m = MonthItem(month);
    for (int i = 0; m && i < m->childCount(); ++i)
        if (IsPeriodNode(m->child(i)))
            return m->child(i);
    return nullptr;
}

QList<QTreeWidgetItem *> DeclarationMonthTree::PeriodNodes() const
{
    QList<QTreeWidgetItem *> nodes;
    for (int m = 1; m <= 12; ++m)
        if (QTreeWidgetItem *n = MonthlyNode(m))
            nodes.append(n);
    return nodes;
}

DeclarationMonthPlan DeclarationMonthTree::Build(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int year,
                                                 int icmsId, int substId)
{
    const DeclarationMonthPlan plan = PlanDeclarationMonths(
        [&](int month) { return ReadDeclarationMonthFacts(fiscal, empresa, filial, year, month, icmsId, substId); },
        substId != 0);
    for (int month : plan.months)
        AddMonthly(month);
    return plan;
}

void DeclarationMonthTree::RefreshStatusImages(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int year,
                                               int icmsId)
{
    QList<int> images;
    for (int month = 1; month <= 12; ++month) {
        const QDate first = PeriodDate(year, month, false);
        const int image = DeclarationStatusImage(fiscal.Get_SituacaoApuracao(empresa, filial, first));
        images.append(image);
        SetIcon(MonthItem(month), image);
        if (QTreeWidgetItem *node = MonthlyNode(month))
            SetIcon(node, DeclarationStatusImage(
                              fiscal.Get_SituacaoImposto(empresa, filial, icmsId, first, QLatin1Char('1'))));
    }
    SetIcon(Root(), DeclarationRootImage(images));
}

QString DeclarationMonthTree::ChoosePeriodHint()
{
    return QStringLiteral("Abra o mês na árvore \"Meses\" e escolha o período \"Mensal\", preencha as informações "
                          "e clique em 'Imprimir'");
}

QString DeclarationMonthTree::ChoosePeriodTip()
{
    return QStringLiteral("Escolha o período \"Mensal\" de um mês na árvore \"Meses\".");
}
