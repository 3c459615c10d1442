// The register listings: the persons (type, the purchase/sale test of the same company, the
// picker, the page numbers from "Página Inicial"), the companies (the statement with the
// picker's branches and a situation; without the picker only the user's branches), the fiscal
// codes (old and current numbering, class names), the fiscal detail's entries and exits by
// CFOP and state; their templates and screenshots.

#include "tests/support/SourceTree.h"
#include "fiscal/reports/RegisterListings.h"
#include "fiscal/reports/ReportsCommands.h"
#include "fiscal/common/CompanyBranchPicker.h"
#include "fiscal/core/mainwin/FiscalCommandModule.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/mainwin/CompanySelection.h"
#include "tests/fiscal/reports/ListingsTestDb.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace listings;

namespace {

// Each test gets a fresh ListingsTestDb and TestHooks. SetUp points the controller's Reports path
// at the source tree's reports folder, so RenderPages can load the listing templates from there.
class RegisterListings : public ::testing::Test
{
protected:
    void SetUp() override { db.ctl.Reports = SourcePath("/reports/"); }

    // Reads one integer column from every row of an already prepared query, in row order.
    // Assertions can then compare both membership and order; a query with no rows gives an empty
    // list.
    static QList<int> ids(books::BookQuery &q, const char *field)
    {
        QList<int> out;
        for (int r = 0; r < q.rowCount(); ++r)
            out << q.at(r, QString::fromLatin1(field)).toInt();
        return out;
    }

    ListingsTestDb db;
    TestHooks hooks;
};

} // namespace

TEST_F(RegisterListings, PersonsByTypeAndPurchasesOfTheSameCompany)
{
    // Persons 1 to 3 get types 1, 2 and 3, and persons 4 and 5 get type 0. Persons 7 and 9 keep
    // their fixture type, which lets them pass both the supplier and the customer filters below.
    db.exec("update representante set re_tipo = '1' where id_empresa = 1 and id_representante = 1");
    db.exec("update representante set re_tipo = '2' where id_empresa = 1 and id_representante = 2");
    db.exec("update representante set re_tipo = '3' where id_empresa = 1 and id_representante = 3");
    db.exec("update representante set re_tipo = '0' where id_empresa = 1 and id_representante in (4, 5)");
    TRpt_Representante form;
    EXPECT_EQ(form.cboOrdem->currentText(), QStringLiteral("Código"));
    EXPECT_EQ(form.cboTipo->currentText(), QStringLiteral("Cliente/Fornecedor"));
    // The period box stays disabled until the purchase/sale check is ticked, as the assertion
    // after setChecked(true) shows.
    EXPECT_FALSE(form.GbPeriodo->isEnabled());
    EXPECT_EQ(form.per_Inicial->date(), QDate(2024, 3, 1));
    EXPECT_EQ(form.per_Final->date(), QDate(2024, 3, 31));
    form.PrepareReport();
    // The default "Cliente/Fornecedor" applies no type filter, so the type 3 person appears
    // alongside all the others.
    EXPECT_EQ(ids(*form.qryRepresentante, "ID_REPRESENTANTE"), (QList<int>{1, 2, 3, 4, 5, 7, 9}));
    form.cboTipo->setCurrentIndex(1);   // "Fornecedor": types 0 and 1
    form.PrepareReport();
    EXPECT_EQ(ids(*form.qryRepresentante, "ID_REPRESENTANTE"), (QList<int>{1, 4, 5, 7, 9}));
    form.cboTipo->setCurrentIndex(2);   // "Cliente": types 0 and 2
    form.PrepareReport();
    EXPECT_EQ(ids(*form.qryRepresentante, "ID_REPRESENTANTE"), (QList<int>{2, 4, 5, 7, 9}));

    // June: person 9 only bought from the company; person 7 of company 2 sold to company 2,
    // which says nothing of company 1's person 7.
    FixtureDoc purchase{conference::KindId::Purchases, 700, 1, QDate(2024, 6, 3), 9, M("5"), "NF", "1", 77};
    // Person 9 gets a June purchase in company 1. The raw exit row belongs to company 2's person
    // 7, so a check that ignored the company would wrongly list person 7 as well.
    db.addDoc(purchase);
    db.exec("insert into lancamento_saida (id_empresa, id_filial, id_lancamento, id_representante, la_saida, la_serie) "
            "values (2, 1, 701, 7, '2024-06-04', '1')");
    form.cboTipo->setCurrentIndex(0);
    form.ckbCheckCompraVenda->setChecked(true);
    EXPECT_TRUE(form.GbPeriodo->isEnabled());
    form.per_Inicial->setDate(QDate(2024, 6, 1));
    form.per_Final->setDate(QDate(2024, 6, 30));
    form.PrepareReport();
    // With the check on and June chosen, only persons with a movement of company 1 in the period
    // remain.
    EXPECT_EQ(ids(*form.qryRepresentante, "ID_REPRESENTANTE"), QList<int>{9});

    // The picker's persons, in name order.
    form.ckbCheckCompraVenda->setChecked(false);
    // The picker's query needs the company bound before PrepareSelMany fills the tree from it. The
    // tree is keyed by ID_REPRESENTANTE and shows id and name.
    form.qryPessoas->setParam(QStringLiteral("id_empresa"), db::Value(1));
    PrepareSelMany(form.FSelRepresentante, form.qryPessoas, QStringLiteral("ID_REPRESENTANTE"),
                   QStringLiteral("ID_REPRESENTANTE;RE_RAZAO_SOCIAL"));
    // Picker items read "id - name", so the prefix match ticks exactly persons 9 and 2.
    for (QTreeWidgetItemIterator it(form.FSelRepresentante->SelList); *it; ++it)
        if ((*it)->text(0).startsWith(QLatin1String("9 - ")) || (*it)->text(0).startsWith(QLatin1String("2 - ")))
            (*it)->setCheckState(0, Qt::Checked);
    form.cboOrdem->setCurrentIndex(1);
    // Once persons are picked, the listing holds only those two. Its first row carries a non-empty
    // municipality description.
    form.PrepareReport();
    EXPECT_EQ(ids(*form.qryRepresentante, "ID_REPRESENTANTE").size(), 2);
    EXPECT_EQ(form.qryRepresentante->at(0, QStringLiteral("MU_DESCRICAO")).toString().isEmpty(), false);
}

TEST_F(RegisterListings, PersonsPagesStartAtTheChosenNumber)
{
    // Forty-five extra persons make the listing run past one page, so two consecutive page numbers
    // can be checked.
    for (int i = 0; i < 45; ++i)
        db.call("SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", 100 + i}, {"PID_MUNICIPIO", 1},
                                            {"PRE_RAZAO_SOCIAL", QStringLiteral("PESSOA DE TESTE %1").arg(i)},
                                            {"PRE_TIPO", "0"}, {"PRE_CONTRIBUINTE", "N"}});
    TRpt_Representante form;
    // Starting at 5, the pages print as 0005 and 0006, and the default 0001 must not appear.
    form.editPagina->setValue(5);
    form.PrepareReport();
    for (int run = 0; run < 2; ++run) {   // a second preview numbers its pages the same
        auto doc = RenderPages(*form.ppReport1, QStringLiteral("template_Representante"));
        ASSERT_GE(doc->pageCount(), 2);
        EXPECT_TRUE(PagesShow(*doc, QStringLiteral("0005")));
        EXPECT_TRUE(PagesShow(*doc, QStringLiteral("0006")));
        EXPECT_FALSE(PagesShow(*doc, QStringLiteral("0001")));
    }
}

TEST_F(RegisterListings, CompaniesStatementAndTheUsersBranches)
{
    // CompaniesStatement writes one SQL fragment per line. Each chosen branch becomes a
    // company/branch pair with numbered parameters (EMP1/FIL1, EMP2/FIL2), the pairs are joined by
    // OR, and only the last pair has no trailing OR.
    CompaniesOptions o;
    o.branches = {{1, 1}, {1, 2}};
    o.situation = 1;
    o.exercise = QDate(2024, 3, 1);
    const conference::BoundQuery q = CompaniesStatement(o);
    const QStringList lines = q.sql.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral(" where ( ")));
    EXPECT_TRUE(lines.contains(QStringLiteral("((rid_empresa = :EMP1) and (rid_filial = :FIL1)) OR ")));
    EXPECT_TRUE(lines.contains(QStringLiteral("((rid_empresa = :EMP2) and (rid_filial = :FIL2))")));
    EXPECT_TRUE(lines.contains(QStringLiteral(")")));
    EXPECT_TRUE(lines.contains(QStringLiteral(" and RFL_SITUACAO =:FL_SITUACAO ")));
    EXPECT_EQ(lines.last(), QStringLiteral(" ORDER BY RID_EMPRESA, RID_FILIAL"));
    // The situation is bound as the string "1", not as a number.
    EXPECT_EQ(q.params.value(QStringLiteral("FL_SITUACAO")).toString(), QStringLiteral("1"));
    EXPECT_EQ(q.params.value(QStringLiteral("FIL2")).toInt(), 2);
    EXPECT_EQ(SituationName(QStringLiteral("2")), QStringLiteral("Extinta"));
    // An unknown situation code yields an empty name.
    EXPECT_EQ(SituationName(QStringLiteral("7")), QString());

    // User 50 may access branches 1 and 2 of company 1, not company 2's branch.
    db.addBranch(2, 1, db.regime);
    db.exec("insert into usuario (id_usuario, us_login, us_nome) values (50, 'LISTA', 'LISTA')");
    for (const char *b : {"1", "2"})
        db.exec(QStringLiteral("insert into acessoempresa (id_usuario, id_empresa, id_filial, ac_browse) values (50, 1, %1, 'S')")
                    .arg(QLatin1String(b)));
    // Branch 2 gets situation '1' and every other branch '0', so the two branches differ in
    // situation.
    db.exec("update filial set fl_situacao = '1' where id_empresa = 1 and id_filial = 2");
    db.exec("update filial set fl_situacao = '0' where fl_situacao is null or id_filial = 1");
    db.ctl.UserId = 50;
    TRpt_Empresa form;
    form.RdSituacao->setItemIndex(3);   // "Todos", no picker: the user's branches only
    form.PrepareReport();
    // Only the user's two branches of company 1 are listed, ordered by company and then branch.
    EXPECT_EQ(ids(*form.qryEmpresa, "RID_EMPRESA"), (QList<int>{1, 1}));
    EXPECT_EQ(ids(*form.qryEmpresa, "RID_FILIAL"), (QList<int>{1, 2}));
    auto doc = RenderPages(*form.ppReport1, QStringLiteral("template_Empresa"));
    // The rendered pages name both situations, one for each branch.
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("Inativa")));
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("Ativa")));

    // The picker's two branches with "Inativa".
    DatabaseCompanyListSource source(db.conn());
    // The picker is rebuilt over the real company list for user 50, replacing the form's own
    // picker.
    form.FSelEmpresa = std::make_unique<TsysDlgSelManyEmp>(source, 50, 1, 1);
    for (QTreeWidgetItemIterator it(form.FSelEmpresa->EmpList); *it; ++it)
        if ((*it)->text(0).startsWith(QLatin1String("2 - ")))
            (*it)->setCheckState(0, Qt::Checked);
    // After ticking the item whose text starts with "2 - ", Branches() reports both branches of
    // company 1.
    EXPECT_EQ(form.Branches(), (QList<BranchKey>{{1, 1}, {1, 2}}));
    // Situation option 1 keeps only branch 2, the one whose situation was set to '1'.
    form.RdSituacao->setItemIndex(1);
    form.PrepareReport();
    EXPECT_EQ(ids(*form.qryEmpresa, "RID_FILIAL"), QList<int>{2});
    // Puts the controller back to user 0.
    db.ctl.UserId = 0;
}

TEST_F(RegisterListings, FiscalCodesOldAndCurrentNumbering)
{
    // An old-style code without the dot, so the two numberings can be told apart.
    db.exec("insert into codigo_fiscal (id_codigo_fiscal, cf_descricao, cf_tipo, cf_classe_fiscal) values ('5102', 'VENDA ANTIGA', 'S', '00')");
    TRpt_CodigoFiscal form;
    // The form opens on option 2, which lists both numberings.
    EXPECT_EQ(form.Rcod_fiscal->itemIndex(), 2);
    // Switches the numbering option, reruns the query and returns the trimmed codes. The trimming
    // keeps the comparisons below free of stored padding.
    auto codes = [&](int kind) {
        form.Rcod_fiscal->setItemIndex(kind);
        form.PrepareReport();
        QStringList out;
        for (int r = 0; r < form.QryCodigoFiscal->rowCount(); ++r)
            out << form.QryCodigoFiscal->at(r, QStringLiteral("ID_CODIGO_FISCAL")).toString().trimmed();
        return out;
    };
    // Option 0 lists only old-numbered codes, and here only 5102 is inserted as one.
    EXPECT_EQ(codes(0), QStringList{QStringLiteral("5102")});
    const QStringList current = codes(1);
    EXPECT_TRUE(current.contains(QStringLiteral("5.102")));
    EXPECT_FALSE(current.contains(QStringLiteral("5102")));
    // Both numberings together give the current list plus the one old code.
    EXPECT_EQ(codes(2).size(), current.size() + 1);
    EXPECT_EQ(FiscalClassName(QStringLiteral("06")), QStringLiteral("DEVOLUÇÃO"));
    // An unknown class is printed as its own code. This differs from SituationName, which gives an
    // empty string.
    EXPECT_EQ(FiscalClassName(QStringLiteral("12")), QStringLiteral("12"));
    auto doc = RenderPages(*form.ppReport1, QStringLiteral("template_CodigoFiscal"));
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("COMPRA/VENDA")));
}

TEST_F(RegisterListings, FiscalDetailEntriesAndExitsByCfopAndState)
{
    db.seedConferenceMonth();
    db.exec("insert into detalhe_cod_fiscal (id_detalhe_fiscal, de_descricao) values (1, 'COMBUSTÍVEIS')");
    db.exec("insert into detalhe_cod_fiscal (id_detalhe_fiscal, de_descricao) values (2, 'ENERGIA')");
    // Detail 1 is tied to entries 1, 2 and 4 and to exit 12. Detail 2 has no items, so the listing
    // reports only detail 1.
    db.exec("update item_lancamento_entrada set id_detalhe_fiscal = 1 where id_empresa = 1 and id_lancamento in (1, 2, 4)");
    db.exec("update item_lancamento_saida set id_detalhe_fiscal = 1 where id_empresa = 1 and id_lancamento = 12");
    TRpt_Detalhe_Fiscal form;
    // FiscalDetailStatement's first argument selects exits (true) or entries (false). It is run
    // for company 1, branch 1 and March, with the detail bound as ID_DETALHE_FISCAL.
    const conference::QueryRows entries =
        conference::RunQuery(db.conn(), FiscalDetailStatement(false, 1, 1, QDate(2024, 3, 1), QDate(2024, 3, 31)),
                             {{QStringLiteral("ID_DETALHE_FISCAL"), 1}});
    // Document 1 (BA, ICMS and IPI on 1.102) and document 2 (SP, 2.102); April's document 4 is out.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.text(0, QStringLiteral("ID_CODIGO_FISCAL")), QStringLiteral("1.102"));
    EXPECT_EQ(entries.text(0, QStringLiteral("ID_UF")), QStringLiteral("BA"));
    EXPECT_EQ(entries.money(0, QStringLiteral("VAL_BASE")), M("2000"));
    EXPECT_EQ(entries.money(0, QStringLiteral("VAL_IMPOSTO")), M("280"));
    EXPECT_EQ(entries.text(1, QStringLiteral("ID_UF")), QStringLiteral("SP"));
    // The SP row's total base is checked on its own, apart from the BA row's figures.
    EXPECT_EQ(entries.money(1, QStringLiteral("TOTAL_BASE")), M("515"));
    const conference::QueryRows exits =
        conference::RunQuery(db.conn(), FiscalDetailStatement(true, 1, 1, QDate(2024, 3, 1), QDate(2024, 3, 31)),
                             {{QStringLiteral("ID_DETALHE_FISCAL"), 1}});
    ASSERT_EQ(exits.size(), 1);
    EXPECT_EQ(exits.money(0, QStringLiteral("VAL_BASE")), M("800"));
    // The form prepares its own query from its defaults. The render must show the detail name,
    // amounts in Brazilian format ("2.000,00", "800,00") and a March date as "01/03/2024".
    form.PrepareReport();
    auto doc = RenderPages(*form.ppReport1, QStringLiteral("template_DetalheFiscal"));
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("COMBUSTÍVEIS")));
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("2.000,00")));
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("800,00")));
    EXPECT_TRUE(PagesShow(*doc, QStringLiteral("01/03/2024")));
}

// A plain test with its own database, so nothing from the fixture is involved.
TEST(ListingScreens, CommandsAndScreenshotsOfRegisterListings)
{
    ListingsTestDb db;
    // The four register listings are looked up by command name after registration; each missing
    // name is reported on its own.
    RegisterReportsCommands();
    for (const char *cmd : {"PluginListDetalheFiscal", "PluginListRepresentante", "PluginListEmpresa", "PluginRptCodigoFiscal"})
        EXPECT_TRUE(FiscalCommandTable::Instance().Find(QString::fromLatin1(cmd))) << cmd;
    TRpt_Detalhe_Fiscal detalhe;
    TRpt_Representante pessoas;
    TRpt_Empresa empresas;
    TRpt_CodigoFiscal codigos;
    // Each screen is paired with the file its screenshot is saved under.
    const struct { QWidget *w; const char *shot; } shots[] = {{&detalhe, "list_detalhe_fiscal.png"},
                                                              {&pessoas, "list_pessoas.png"},
                                                              {&empresas, "list_empresas.png"},
                                                              {&codigos, "list_codigo_fiscal.png"}};
    for (const auto &s : shots) {
        // A fixed size gives every screenshot the same dimensions.
        s.w->resize(780, 400);
        s.w->show();
        EXPECT_TRUE(SaveScreenshot(s.w, QString::fromLatin1(s.shot)));
    }
}
