#pragma once
// DeclarationMonthTree, PlanDeclarationMonths: the months tree of the monthly declaration screens
// (DMA, DME): the root "Relação de Meses", the twelve months, and under each month whose branch
// was open and whose ICMS is assessed monthly a "Mensal" period node; images by the assessment
// status (0 not assessed, 1 open, 2 assessed).
//
// The rule that decides which months get a node is a plain function over the facts of each
// month (PlanDeclarationMonths), so it is tested without a database or widgets; the tree reads
// the facts through the fiscal data module and adds the nodes.

#include "fiscal/assessment/MonthTree.h"

#include <QChar>
#include <QDate>
#include <QList>
#include <QString>
#include <functional>

class TsysDataModules_Fiscal;

inline constexpr char IcmsNotMonthly[] = "ICMS deve ter apuração MENSAL !";
inline constexpr char SubstNotLikeIcms[] = "SUBST deve ter o período de apuração igual ao ICMS !";

// What decides a month's period node.
struct DeclarationMonthFacts
{
    bool opened = false;   // the branch has an opening date (FL_EXERCICIO_ABERTURA) at the month
    QChar icmsPeriod;      // first character of ICMS's IR_PERIODO in the branch's regime ("X": none)
    QChar substPeriod;     // the same for SUBST (read only when the screen checks it)
};

struct DeclarationMonthPlan
{
    QList<int> months;   // the months that get a "Mensal" node, in order
    QString error;       // the message that stopped the plan (empty: all twelve months seen)
};

// Months 1 to 12 in order: a month whose branch is not open gets no node; an open month whose
// ICMS is not monthly stops the plan with "ICMS deve ter apuração MENSAL !", and (checkSubst)
// one whose SUBST period differs from ICMS's with "SUBST deve ter o período de apuração igual ao
// ICMS !"; the months before the stop keep their nodes. facts is asked only for the months seen.
DeclarationMonthPlan PlanDeclarationMonths(const std::function<DeclarationMonthFacts(int month)> &facts,
                                           bool checkSubst);

// The facts of one month of a branch through the fiscal data module: the opening date at the
// first day of the month, the regime at that date, and the period kinds of ICMS (and SUBST when
// substId is not 0) in that regime at the last day of the month.
DeclarationMonthFacts ReadDeclarationMonthFacts(TsysDataModules_Fiscal &fiscal, int empresa, int filial,
                                                int year, int month, int icmsId, int substId);

// A status character as an image index: "1" open, "2" assessed, anything else 0.
int DeclarationStatusImage(QChar status);
// The root's image from the twelve months' images: 2 when every month is assessed, else 1 when
// any month is open or assessed, else 0.
int DeclarationRootImage(const QList<int> &monthImages);

class DeclarationMonthTree : public MonthTree
{
    Q_OBJECT
public:
    explicit DeclarationMonthTree(QWidget *parent = nullptr);

    // Adds the "Mensal" period node (period "1") under the month.
    QTreeWidgetItem *AddMonthly(int month);
    // What the screen's description and its idle buttons say: the month's node holds the period
    // (a user who chose the month found every button off and nothing saying why).
    static QString ChoosePeriodHint();
    static QString ChoosePeriodTip();
    static bool IsPeriodNode(const QTreeWidgetItem *item) { return item && KindOf(item) == PeriodNode; }
    // The period node of a month (null when the month has none).
    QTreeWidgetItem *MonthlyNode(int month) const;
    // Every period node, in month order.
    QList<QTreeWidgetItem *> PeriodNodes() const;

    // Adds the period nodes of the branch's year as PlanDeclarationMonths decides (substId 0:
    // SUBST is not checked) and returns the plan; its error, when any, is for the screen to show.
    DeclarationMonthPlan Build(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int year, int icmsId,
                               int substId);

    // Month nodes by the month's assessment status, period nodes by their ICMS period's status,
    // the root by DeclarationRootImage.
    void RefreshStatusImages(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int year, int icmsId);
};
