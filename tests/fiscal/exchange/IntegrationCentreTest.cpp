// The integration centre: which module can run, the product connection opened once, the
// options kept between forms, a run committing or rolling back by its problem list, and the
// pages as a person sees them.

#include "fiscal/exchange/IntegrationCentre.h"

#include "fiscal/common/ImportProblemDialog.h"
#include "tests/fiscal/exchange/IntegrationTestDb.h"
#include "tests/support/EntryDocument.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class CentreTest : public ::testing::Test
{
protected:
    QTemporaryDir settingsDir;
    IntegrationTestDb t;
    StandinDb z{*t.dm.ValtriZimber, QStringLiteral("management.sql")};
    StandinDb k{*t.dm.ValtriKolvar, QStringLiteral("accounting.sql")};
    TestHooks hooks;
    int opens = 0;
    QStringList problemsShown;

    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        t.ctl.SystemName = QStringLiteral("Pelmora");
        z.exec("insert into empresa values (7, 'LOJA GESTAO')");
        z.exec("insert into empresa values (8, 'ATACADO GESTAO')");
        z.exec("insert into filial values (7, 3, 'CENTRO')");
        z.exec("insert into filial values (8, 1, 'MATRIZ ATACADO')");
        z.exec("insert into propriedade_empresa values (7, 'N', 'N')");
        k.exec("insert into empresa values (1, 'CONTABIL UM', '2024-01-01', null)");
        k.exec("insert into empresa values (4, 'CONTABIL QUATRO', '2024-01-01', 1)");
        k.exec("insert into filial values (4, 1, 'MATRIZ', 'S')");
        k.exec("insert into propriedade_empresa values (4, 'N')");
        TsysDlgCentralIntegracao::OpenConnection = [this](TsysDatabase &d) {
            ++opens;
            d.Open(&d == t.dm.ValtriZimber ? z.params() : k.params());
        };
        TsysDlgCentralIntegracao::ShowProblems = [this](QWidget *list) {
            auto *d = qobject_cast<TsysDlgErroImportacao *>(list);
            for (int i = 0; d && i < d->lstErros->count(); ++i)
                problemsShown << d->lstErros->item(i)->text();
        };
    }
    void TearDown() override
    {
        TsysDlgCentralIntegracao::OpenConnection = [](TsysDatabase &d) { d.Open(); };
        TsysDlgCentralIntegracao::ShowProblems = {};
    }
    ::testing::AssertionResult shot(QWidget *w, const char *name, QImage *image = nullptr)
    {
        w->resize(w->minimumSize().expandedTo(QSize(720, 500)));
        w->show();
        return SaveScreenshot(w, QString::fromLatin1(name), image);
    }
};

TEST_F(CentreTest, WhichModulesCanRun)
{
    TsysDlgCentralIntegracao f;
    EXPECT_EQ(f.ntbModulos->currentWidget()->objectName(), QStringLiteral("Dados"));
    EXPECT_EQ(f.labModulo->text(), QStringLiteral("Módulo Dados"));
    EXPECT_EQ(f.dt_Inicial->date(), QDate(2024, 3, 1));
    EXPECT_EQ(f.dt_Final->date(), QDate(2024, 3, 31));
    struct Row { QToolButton *button; bool enabled; };
    for (const Row &r : {Row{f.btnDados, true}, Row{f.btnPelmora, false}, Row{f.btnPagon, false}, Row{f.btnZimber, true},
                         Row{f.btnKolvar, false}})
        EXPECT_EQ(r.button->isEnabled(), r.enabled) << r.button->objectName().toStdString();
    EXPECT_FALSE(f.btnIniciar->isEnabled());
    f.btnDados->click();
    EXPECT_FALSE(f.btnIniciar->isEnabled()) << "nothing runs from the empty page";
    f.btnZimber->click();
    EXPECT_EQ(f.ntbModulos->currentWidget()->objectName(), QStringLiteral("Zimber"));
    EXPECT_EQ(f.labModulo->text(), QStringLiteral("Módulo Zimber"));
    EXPECT_EQ(f.SelectedModule(), 2);
    EXPECT_TRUE(f.btnIniciar->isEnabled());

    TsysDlgCentralIntegracao contabil(QStringLiteral("Pelmora"));
    EXPECT_EQ(contabil.ntbModulos->currentWidget()->objectName(), QStringLiteral("Pelmora"));
    EXPECT_EQ(contabil.SelectedModule(), 0);
    EXPECT_TRUE(contabil.btnIniciar->isEnabled());
    // The accounting company linked to this one comes first.
    EXPECT_EQ(contabil.cboNomeEmpresaFiscal->currentText(), QStringLiteral("CONTABIL QUATRO"));
    for (QCheckBox *c : {contabil.chkApuracao, contabil.chkVenda, contabil.chkServico, contabil.chkServicoTomado}) {
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
        EXPECT_FALSE(c->isChecked()) << c->objectName().toStdString();
    }
}

TEST_F(CentreTest, TheManagementConnectionOpensOnceAndPreselectsTheLinkedCompany)
{
    t.exec("update empresa set id_empresa_zimber = 8 where id_empresa = 1");
    t.dm.ValtriZimber->Close();
    TsysDlgCentralIntegracao f;
    f.btnZimber->click();
    f.btnZimber->click();
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(f.wwLkupNomeRazao->currentText(), QStringLiteral("ATACADO GESTAO"));
    EXPECT_EQ(f.wwLkupId_empresa->currentText(), QStringLiteral("8"));
    EXPECT_EQ(f.wwLkNome_filial->currentText(), QStringLiteral("MATRIZ ATACADO"));
    f.wwLkupNomeRazao->setCurrentIndex(f.wwLkupNomeRazao->findText(QStringLiteral("LOJA GESTAO")));
    EXPECT_EQ(f.wwLkupId_empresa->currentText(), QStringLiteral("7"));
    EXPECT_EQ(f.wwLkupId_filial->currentText(), QStringLiteral("3"));
    EXPECT_EQ(hooks.boxes.texts(), QStringList());
}

TEST_F(CentreTest, AFailedConnectionIsShownAndThePageStays)
{
    t.dm.ValtriZimber->Close();
    TsysDlgCentralIntegracao::OpenConnection = [](TsysDatabase &) { throw SysError(QStringLiteral("alias sem banco")); };
    TsysDlgCentralIntegracao f;
    f.btnZimber->click();
    EXPECT_EQ(hooks.boxes.texts(), QStringList({QStringLiteral("Erro ao conectar a base do Zimber \ralias sem banco")}));
    EXPECT_EQ(f.ntbModulos->currentWidget()->objectName(), QStringLiteral("Zimber"));
}

TEST_F(CentreTest, ThePurchasesOptionIsKeptTheManagementOptionsAreNot)
{
    {
        TsysDlgCentralIntegracao f(QStringLiteral("Pelmora"));
        EXPECT_FALSE(f.chkCompra->isChecked());
        f.chkCompra->setChecked(true);
        f.chkCupomFiscal->setChecked(false);
    }
    TsysDlgCentralIntegracao again;
    EXPECT_TRUE(again.chkCompra->isChecked());
    EXPECT_TRUE(again.chkCupomFiscal->isChecked());
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Valtri"), QStringLiteral("Integracao"));
    EXPECT_TRUE(s.value(QStringLiteral("chkCompra")).toBool());
    EXPECT_FALSE(s.value(QStringLiteral("chkApuracao")).toBool());
}

TEST_F(CentreTest, ManagementRunCommitsOrRollsBackByItsProblems)
{
    TsysDlgCentralIntegracao f;
    f.btnZimber->click();
    // No company or branch: nothing runs.
    f.wwLkupId_empresa->setCurrentIndex(-1);
    f.btnIniciarClick();
    EXPECT_EQ(hooks.boxes.texts(), QStringList({QStringLiteral("Selecione Empresa e Filial !!!")}));
    EXPECT_TRUE(t.scalar("select id_empresa_zimber from empresa where id_empresa = 1").isNull());

    // An empty list commits.
    hooks.boxes.shown.clear();
    f.wwLkupNomeRazao->setCurrentIndex(f.wwLkupNomeRazao->findText(QStringLiteral("LOJA GESTAO")));
    z.exec("insert into movimentacao (id_empresa, id_filial, id_documento, mv_tipo, mv_serie, mv_data_emissao,"
           " mv_data_ent_sai, re_cnpj, mv_numero_nota) values (7, 3, 1, 'D', '1', '2024-03-10', '2024-03-10',"
           " '11222333000181', 501)");
    z.exec("insert into item_movimentacao (id_empresa, id_filial, id_documento, id_item, id_codigo_fiscal,"
           " it_base_icms, it_icms, it_valor_icms) values (7, 3, 1, 1, '1.102', 100, 18, 18)");
    f.btnIniciarClick();
    EXPECT_EQ(hooks.boxes.texts(), QStringList({QStringLiteral("Integração Concluída !!!")}));
    EXPECT_EQ(t.count("select count(*) from lancamento_entrada"), 1);
    EXPECT_EQ(t.scalar("select id_empresa_zimber from empresa where id_empresa = 1").toInt(), 7);

    // One problem line rolls everything back and shows the list.
    hooks.boxes.shown.clear();
    z.exec("insert into movimentacao (id_empresa, id_filial, id_documento, mv_tipo, mv_serie, mv_data_emissao,"
           " mv_data_ent_sai, re_cnpj, mv_numero_nota) values (7, 3, 2, 'D', '1', '2024-03-11', '2024-03-11',"
           " '11222333000181', 502)");
    z.exec("insert into item_movimentacao (id_empresa, id_filial, id_documento, id_item, id_codigo_fiscal,"
           " it_base_icms, it_icms, it_valor_icms) values (7, 3, 2, 1, '1.999', 100, 18, 18)");
    f.btnIniciarClick();
    EXPECT_EQ(hooks.boxes.texts(), QStringList());
    EXPECT_EQ(problemsShown,
              QStringList({QStringLiteral("Nota fiscal 502 (movimento 2): código fiscal [1.999] não cadastrado; nada foi lançado.")}));
    EXPECT_EQ(t.count("select count(*) from lancamento_entrada"), 1);
    EXPECT_TRUE(f.isEnabled());
}

TEST_F(CentreTest, AccountingRunNeedsPurchasesAndReportsAnError)
{
    TsysDlgCentralIntegracao f(QStringLiteral("Pelmora"));
    f.chkCompra->setChecked(false);
    f.btnIniciarClick();
    EXPECT_EQ(hooks.boxes.texts(),
              QStringList({QStringLiteral("Marque \"Importar Compras\": as compras são o único movimento que a integração "
                                          "contábil lança.")}));
    hooks.boxes.shown.clear();
    f.chkCompra->setChecked(true);
    // A database error leaves the run: the message says so and nothing stays.
    k.exec("drop procedure sp_insert_item_grupo");
    testrows::EntryDocument(1).person(2).entered(QDate(2024, 3, 15)).number(9)
        .line(testrows::EntryLine(5, "1.102").rate(18).base(100).tax(18))
        .insert(t.conn());
    f.btnIniciarClick();
    ASSERT_EQ(hooks.boxes.texts().size(), 1);
    EXPECT_TRUE(hooks.boxes.texts().first().startsWith(QStringLiteral("Ocorreu um erro durante a importação! ")));
    EXPECT_FALSE(k.conn().inTransaction());
    EXPECT_TRUE(k.scalar("select id_empresa_fiscal from empresa where id_empresa = 1").isNull());
}

TEST_F(CentreTest, Screenshots)
{
    // Each page drawn, and a module's page looks unlike the empty one it replaced.
    QImage dados, zimber, pelmora;
    auto *f = new TsysDlgCentralIntegracao;
    EXPECT_TRUE(shot(f, "integration_centre_dados.png", &dados));
    f->btnZimber->click();
    EXPECT_TRUE(f->ntbModulos->currentWidget()->isVisible());
    EXPECT_TRUE(shot(f, "integration_centre_zimber.png", &zimber));
    EXPECT_NE(zimber, dados);
    delete f;
    auto *c = new TsysDlgCentralIntegracao(QStringLiteral("Pelmora"));
    EXPECT_TRUE(shot(c, "integration_centre_pelmora.png", &pelmora));
    EXPECT_TRUE(c->cboNomeEmpresaFiscal->isVisible());
    EXPECT_NE(pelmora, dados);
    delete c;
}

} // namespace
