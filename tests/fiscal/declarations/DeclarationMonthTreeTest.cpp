// The months tree of the monthly declarations (which months get a "Mensal" node, the status
// images) and the typed record kept through its "P"/"U" procedure.

#include "DmaFixture.h"
#include "fiscal/common/CompanyBranchPicker.h"
#include "fiscal/declarations/DeclarationMonthTree.h"
#include "fiscal/declarations/DeclarationRecords.h"

TEST(DeclarationMonthPlan, OpeningDatesAndPeriodKinds)
{
    // opened: months from which the branch is open; icms/subst: the kind from `changeAt` on.
    const struct {
        const char *name;
        int openFrom;
        char icms, subst;
        int changeAt;
        char icmsLater, substLater;
        bool checkSubst;
        QList<int> months;
        const char *error;
    } cases[] = {
        {"open all year", 1, 'M', 'M', 13, 0, 0, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, ""},
        {"open from April", 4, 'M', 'M', 13, 0, 0, true, {4, 5, 6, 7, 8, 9, 10, 11, 12}, ""},
        {"never open", 13, 'T', 'T', 13, 0, 0, true, {}, ""},
        {"ICMS quarterly", 1, 'T', 'T', 13, 0, 0, true, {}, IcmsNotMonthly},
        {"ICMS quarterly from May", 1, 'M', 'M', 5, 'T', 'T', true, {1, 2, 3, 4}, IcmsNotMonthly},
        {"SUBST quarterly", 1, 'M', 'T', 13, 0, 0, true, {}, SubstNotLikeIcms},
        {"SUBST not checked (DME)", 1, 'M', 'T', 13, 0, 0, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, ""},
        {"no ICMS row in the regime", 3, 'X', 'X', 13, 0, 0, true, {}, IcmsNotMonthly},
    };
    for (const auto &c : cases) {
        QList<int> asked;
        const DeclarationMonthPlan plan = PlanDeclarationMonths(
            [&](int month) {
                asked.append(month);
                DeclarationMonthFacts f;
                f.opened = month >= c.openFrom;
                const bool later = month >= c.changeAt;
                f.icmsPeriod = QLatin1Char(later ? c.icmsLater : c.icms);
                f.substPeriod = QLatin1Char(later ? c.substLater : c.subst);
                return f;
            },
            c.checkSubst);
        EXPECT_EQ(plan.months, c.months) << c.name;
        EXPECT_EQ(plan.error, QString::fromUtf8(c.error)) << c.name;
        if (!plan.error.isEmpty())   // nothing is read after the month that stopped the plan
            EXPECT_EQ(asked.last(), plan.months.isEmpty() ? c.openFrom : plan.months.last() + 1) << c.name;
    }
}

TEST(DeclarationMonthPlan, RootImage)
{
    const QList<int> none(12, 0), allAssessed(12, 2);
    QList<int> oneOpen = none;
    oneOpen[5] = 1;
    QList<int> elevenAssessed = allAssessed;
    elevenAssessed[11] = 0;
    EXPECT_EQ(DeclarationRootImage(none), 0);
    EXPECT_EQ(DeclarationRootImage(oneOpen), 1);
    EXPECT_EQ(DeclarationRootImage(elevenAssessed), 1);
    EXPECT_EQ(DeclarationRootImage(allAssessed), 2);
    EXPECT_EQ(DeclarationStatusImage(QLatin1Char('2')), 2);
    EXPECT_EQ(DeclarationStatusImage(QLatin1Char('x')), 0);
}

class DeclarationTree : public DmaTest
{
};

TEST_F(DeclarationTree, NodesFromTheBranchRowsAndImagesFromTheStatus)
{
    // Until March the branch's row has no opening date; a row from April has one.
    exec("update filial set fl_exercicio_abertura = null where id_empresa = 1");
    addBranch(1, 1, QStringLiteral("MATRIZ"), {{"PFL_EXERCICIO", QDate(2024, 4, 1)}, {"PID_REGIME", regime},
                                               {"PID_MUNICIPIO", 1},
                                               {"PFL_EXERCICIO_ABERTURA", QDate(2024, 4, 1)}});
    DeclarationMonthTree tree;
    const DeclarationMonthPlan plan = tree.Build(*sysDataModules_Fiscal, 1, 1, 2024, Icms, St);
    EXPECT_TRUE(plan.error.isEmpty()) << plan.error.toStdString();
    ASSERT_EQ(tree.PeriodNodes().size(), 9);
    EXPECT_EQ(tree.MonthlyNode(3), nullptr);
    QTreeWidgetItem *april = tree.MonthlyNode(4);
    ASSERT_NE(april, nullptr);
    EXPECT_EQ(april->text(0), QStringLiteral("Mensal"));
    EXPECT_EQ(MonthTree::MonthOf(april), 4);
    EXPECT_TRUE(DeclarationMonthTree::IsPeriodNode(april));
    EXPECT_FALSE(DeclarationMonthTree::IsPeriodNode(tree.MonthItem(4)));
    EXPECT_EQ(tree.Root()->text(0), QStringLiteral("Relação de Meses"));
    EXPECT_EQ(tree.headerItem()->text(0), QStringLiteral("Meses"));

    sysDataModules_Fiscal->Set_SituacaoApuracao(1, 1, QDate(2024, 4, 1), QLatin1Char('2'));
    sysDataModules_Fiscal->Set_SituacaoImposto(1, 1, Icms, QDate(2024, 4, 1), QLatin1Char('1'), QLatin1Char('2'));
    sysDataModules_Fiscal->Set_SituacaoApuracao(1, 1, QDate(2024, 5, 1), QLatin1Char('1'));
    tree.RefreshStatusImages(*sysDataModules_Fiscal, 1, 1, 2024, Icms);
    EXPECT_EQ(MonthTree::IconOf(tree.MonthItem(4)), 2);
    EXPECT_EQ(MonthTree::IconOf(april), 2);
    EXPECT_EQ(MonthTree::IconOf(tree.MonthItem(5)), 1);
    EXPECT_EQ(MonthTree::IconOf(tree.MonthlyNode(5)), 0);
    EXPECT_EQ(MonthTree::IconOf(tree.Root()), 1);
}

TEST_F(DeclarationTree, QuarterlySubstStopsTheTree)
{
    exec(QStringLiteral("update imposto_regime set ir_periodo = 'T' where id_imposto = %1").arg(St));
    sysDataModules_Fiscal->RefreshBranchData(0);
    DeclarationMonthTree tree;
    EXPECT_EQ(tree.Build(*sysDataModules_Fiscal, 1, 1, 2024, Icms, St).error, QString::fromUtf8(SubstNotLikeIcms));
    EXPECT_TRUE(tree.PeriodNodes().isEmpty());
    // The DME does not check SUBST.
    DeclarationMonthTree dme;
    EXPECT_EQ(dme.Build(*sysDataModules_Fiscal, 1, 1, 2024, Icms, 0).months.size(), 12);
}

TEST_F(DeclarationTree, RecordRoundTripKeepsZeroAsNullAndDefaults)
{
    const DeclarationFields fields = {{"ID_EMPRESA", DeclarationFieldType::Integer},
                                      {"ID_FILIAL", DeclarationFieldType::Integer},
                                      {"DMA_EXERCICIO", DeclarationFieldType::Date},
                                      {"DMA_PERIODO", DeclarationFieldType::Text},
                                      {"DM_LAYOUT", DeclarationFieldType::Integer},
                                      {"DMA_BAIXA", DeclarationFieldType::Text},
                                      {"DMA_EXPORTA_DIRETA", DeclarationFieldType::Money},
                                      {"DMA_DIFERIMENTO", DeclarationFieldType::Money}};
    const DeclarationKey key = {{"ID_EMPRESA", 1}, {"ID_FILIAL", 1}, {"DMA_EXERCICIO", QDate(2024, 3, 1)},
                                {"DMA_PERIODO", "1"}};
    DeclarationRecord r(fields);
    r.SetValue("DM_LAYOUT", 2000);   // a default: nothing stored yet, so it stays
    LoadDeclaration(dm(), "SP_DMA", key, r);
    EXPECT_EQ(r.AsInteger("DM_LAYOUT"), 2000);
    EXPECT_TRUE(r.IsNull("DMA_EXPORTA_DIRETA"));
    EXPECT_FALSE(r.Modified());

    for (const auto &k : key)
        r.SetValue(k.first, k.second);
    r.SetValue("DM_LAYOUT", 2024);
    r.SetValue("DMA_BAIXA", "S");
    r.SetValue("DMA_EXPORTA_DIRETA", QVariant::fromValue(M("0")));
    r.SetValue("DMA_DIFERIMENTO", QVariant::fromValue(M("1234.567")));
    EXPECT_TRUE(r.Modified());
    StoreDeclaration(dm(), "SP_DMA", r);
    EXPECT_FALSE(r.Modified());
    // Zero went as null.
    EXPECT_TRUE(scalar("select dma_exporta_direta from dma").isNull());
    EXPECT_EQ(scalar("select dma_diferimento from dma").toMoney(), M("1234.567"));

    DeclarationRecord back(fields);
    back.SetValue("DMA_BAIXA", "N");
    LoadDeclaration(dm(), "SP_DMA", key, back);
    EXPECT_EQ(back.AsInteger("DM_LAYOUT"), 2024);
    EXPECT_EQ(back.AsString("DMA_BAIXA"), QStringLiteral("S"));
    EXPECT_EQ(back.AsMoney("DMA_EXPORTA_DIRETA"), Money());   // null reads as 0
    EXPECT_EQ(back.AsMoney("DMA_DIFERIMENTO"), M("1234.567"));

    // A second store of the same key rewrites the one row.
    back.SetValue("DMA_DIFERIMENTO", QVariant::fromValue(M("5")));
    StoreDeclaration(dm(), "SP_DMA", back);
    EXPECT_EQ(scalar("select count(*) from dma").toInt(), 1);
    EXPECT_EQ(scalar("select dma_diferimento from dma").toMoney(), M("5"));
    EXPECT_THROW(r.Value("NO_SUCH_FIELD"), SysError);
}

TEST_F(DeclarationTree, BranchesOfTheWalkAndTheAccountant)
{
    exec("update filial set id_infaz = null, fl_inscricaoestadual = '12345663' where id_empresa = 1");
    exec("update parametro_filial set par_atividade_estadual = '6010101' where id_empresa = 1");
    const QList<DeclarationBranch> one = LoadDeclarationBranches(*sysDataModules_Fiscal, nullptr, 1, 1, QDate(2024, 3, 1));
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].size(), DeclarationBranchFields().size());
    EXPECT_EQ(DeclarationBranchFields().size(), 38);
    EXPECT_EQ(one[0].value("ID_FILIAL").toInt(), 1);
    EXPECT_EQ(one[0].value("EM_NOMERAZAO").toString(),
              QStringLiteral("EMPRESA UM COMERCIO DE ALIMENTOS E BEBIDAS LTDA EPP"));
    EXPECT_EQ(one[0].value("FL_INSCRICAOESTADUAL").toString(), QStringLiteral("12345663"));
    EXPECT_EQ(one[0].value("ID_UF").toString(), QStringLiteral("BA"));
    EXPECT_EQ(one[0].value("PAR_ATIVIDADE_ESTADUAL").toString(), QStringLiteral("6010101"));

    CompanyBranchSelection nothing;   // a picker opened, nothing chosen
    EXPECT_THROW(LoadDeclarationBranches(*sysDataModules_Fiscal, &nothing, 1, 1, QDate(2024, 3, 1)), SysError);

    const QList<Accountant> accountants = LoadAccountants(dm());
    ASSERT_EQ(accountants.size(), 1);
    EXPECT_EQ(CheckContador(accountants, 7, "DMA sem contador !").nome, QStringLiteral("JOSE DA SILVA CONTADOR"));
    for (const QVariant &id : {QVariant(), QVariant(8)}) {
        try {
            CheckContador(accountants, id, "DMA sem contador !");
            ADD_FAILURE() << "no accountant accepted";
        } catch (const SysError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("DMA sem contador !"));
        }
    }
}
