// The export and import wizard: stepping along a path, the button rules per page, the export run
// from the wizard, the persons copy committed or cancelled whole, and a screenshot of every page.

#include "fiscal/exchange/ExportImportWizard.h"
#include "tests/fiscal/exchange/ExchangeTestDb.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace wizardsteps;

// Gaps marked kNoPage are skipped in both directions. Stepping back from the first page, or
// forward from the last, returns the same page.
TEST(WizardSteps, NextAndPriorSkipMissingPagesAndStopAtTheEnds)
{
    const PagePath path = MakePath({0, kNoPage, 2, kNoPage, kNoPage, 5});
    struct Case { int from; int next; int prior; };
    // From 0, forward lands on 2, skipping the gap at 1. From 5, back lands on 2, skipping 3 and
    // 4.
    const Case cases[] = {{0, 2, 0}, {2, 5, 0}, {5, 5, 2}};
    for (const Case &c : cases) {
        EXPECT_EQ(NextStep(path, c.from), c.next) << c.from;
        EXPECT_EQ(PriorStep(path, c.from), c.prior) << c.from;
    }
    // A full path of eleven pages: the last step stays.
    const PagePath full = MakePath({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    EXPECT_EQ(full[10], 10);
    // Twelve values are given, yet stepping forward from 10 stays at 10, so 10 is the last step
    // this path can reach.
    EXPECT_EQ(NextStep(full, 10), 10);
    EXPECT_EQ(NextStep(full, 9), 10);
}

namespace {

// Each test gets a fresh database and wizard. The user is not super, has browse access to company
// 1's two branches and company 2's one branch, and company 2 holds two persons for the persons
// copy.
class WizardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        t.ctl.UserId = t.addUser(QStringLiteral("ana"), false);
        t.ctl.SystemName = QStringLiteral("Pelmora");
        for (int filial : {1, 2})
            t.call("SP_EMP_ACESSO", {{"PID_EMPRESA", 1}, {"PID_FILIAL", filial}, {"PID_USUARIO", t.ctl.UserId}, {"PAC_BROWSE", "S"}});
        t.call("SP_EMP_ACESSO", {{"PID_EMPRESA", 2}, {"PID_FILIAL", 1}, {"PID_USUARIO", t.ctl.UserId}, {"PAC_BROWSE", "S"}});
        // Company 2 gets a branch under the same regime, matching the access granted to it above.
        t.addBranch(2, 1, t.regime);
        t.call("SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 2}, {"PID_REPRESENTANTE", 1}, {"PID_MUNICIPIO", 2},
                                           {"PRE_RAZAO_SOCIAL", "CLIENTE DA DOIS"}, {"PRE_TIPO", "0"},
                                           {"PRE_CONTRIBUINTE", "N"}});
        t.call("SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 2}, {"PID_REPRESENTANTE", 2}, {"PID_MUNICIPIO", 3},
                                           {"PRE_RAZAO_SOCIAL", "FORNECEDOR DA DOIS"}, {"PRE_TIPO", "0"},
                                           {"PRE_CONTRIBUINTE", "S"}});
        // The world's persons were written with their own ids: copies take ids after them.
        t.exec("ALTER SEQUENCE GEN_REPRESENTANTE RESTART WITH 100");
        // Held in a QPointer so tests can check with ASSERT_TRUE(w) that the wizard still exists
        // after an error or a cancel, and so TearDown skips it once it is gone.
        w = new TsysDlgExport_ImportFiscal;
        w->show();
    }
    void TearDown() override
    {
        if (w)
            w->close();
    }
    // Walks from the root to its first child, then to the company at position company (not its
    // id), then to that company's entry at index.
    QTreeWidgetItem *leaf(int company, int index)
    {
        return w->EmpList->topLevelItem(0)->child(0)->child(company)->child(index);
    }
    void shot(const char *name) { EXPECT_TRUE(SaveScreenshot(w, QString::fromLatin1(name))); }
    ExchangeTestDb t;
    TestHooks hooks;
    QPointer<TsysDlgExport_ImportFiscal> w;
};

} // namespace

// Drives the export path page by page, checking when Avançar and Voltar are enabled. It then runs
// the export twice: refused while March is not assessed, written once it is.
TEST_F(WizardTest, ExportPathButtonsAndRun)
{
    // With no action chosen on page 0, neither button can be used.
    EXPECT_FALSE(w->btnAvancar->isEnabled());
    EXPECT_FALSE(w->btnVoltar->isEnabled());
    shot("wizard_0_acao_vazia.png");
    w->ExportType->setCurrentRow(0);
    EXPECT_TRUE(w->btnAvancar->isEnabled());
    shot("wizard_0_acao.png");

    w->btnAvancar->click();   // page 1
    EXPECT_EQ(w->CurrentPage(), 1);
    EXPECT_FALSE(w->btnAvancar->isEnabled());   // nothing checked
    leaf(0, 0)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(w->btnAvancar->isEnabled());
    shot("wizard_1_empresa.png");

    w->btnAvancar->click();   // page 2
    EXPECT_EQ(w->CurrentPage(), 2);
    EXPECT_EQ(w->dt_Inicial->date(), QDate(2024, 3, 1));
    // A range crossing from one year into the next keeps Avançar disabled, while a range inside
    // March enables it.
    w->dt_Inicial->setDate(QDate(2023, 12, 1));
    w->dt_Final->setDate(QDate(2024, 1, 31));
    EXPECT_FALSE(w->btnAvancar->isEnabled());   // December to January
    w->dt_Inicial->setDate(QDate(2024, 3, 1));
    w->dt_Final->setDate(QDate(2024, 3, 31));
    EXPECT_TRUE(w->btnAvancar->isEnabled());
    shot("wizard_2_periodo.png");

    w->btnAvancar->click();   // page 3
    shot("wizard_3_agrupamento.png");
    w->btnAvancar->click();   // page 4
    EXPECT_EQ(w->CurrentPage(), 4);
    // The proposed file name ends in the system name set in SetUp plus .exp, and an empty name
    // disables Avançar.
    EXPECT_TRUE(w->editArquivo->text().endsWith(QStringLiteral("Pelmora.exp")));
    w->editArquivo->clear();
    EXPECT_FALSE(w->btnAvancar->isEnabled());
    QTemporaryDir dir;
    w->editArquivo->setText(dir.filePath(QStringLiteral("saida.exp")));
    EXPECT_TRUE(w->btnAvancar->isEnabled());
    shot("wizard_4_arquivo.png");

    // Going back to page 3 and then forward twice must land on page 5 again, so the step path
    // survives a backward move.
    w->btnVoltar->click();
    EXPECT_EQ(w->CurrentPage(), 3);
    w->btnAvancar->click();
    w->btnAvancar->click();   // page 5
    EXPECT_EQ(w->CurrentPage(), 5);
    shot("wizard_5_exportar.png");

    // A month not assessed: the error is shown, no file, the wizard stays.
    w->btnAvancar->click();
    EXPECT_EQ(hooks.boxes.shown.last().text, QStringLiteral("O mês 03 deve estar apurado !"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("saida.exp"))));
    ASSERT_TRUE(w);
    // Status '2' is the value the export accepts as assessed, so the next click writes the file.
    t.setMonthStatus(1, QDate(2024, 3, 1), QLatin1Char('2'));
    w->btnAvancar->click();
    EXPECT_EQ(hooks.boxes.shown.last().text, QStringLiteral("Exportação efetuada com SUCESSO !"));
    const QStringList lines = fixedwidth::readLines(dir.filePath(QStringLiteral("saida.exp")));
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("000000100001EMPRESA UM")));
}

// Copies the two persons of company 2 into company 1. First the run is cancelled half-way, which
// must leave the table and transaction as before; then it runs to the end, which adds both.
TEST_F(WizardTest, CopyPersonsCommitsOrCancelsWhole)
{
    w->ExportType->setCurrentRow(1);
    w->btnAvancar->click();   // page 1: persons of the other companies only
    // Only one company node sits under the root, though the user can browse two companies.
    EXPECT_EQ(w->EmpList->topLevelItem(0)->child(0)->childCount(), 1);
    leaf(0, 0)->setCheckState(0, Qt::Checked);
    leaf(0, 1)->setCheckState(0, Qt::Checked);
    shot("wizard_1_pessoas.png");
    w->btnAvancar->click();   // page 6: two persons force the synchronising choice
    EXPECT_EQ(w->CurrentPage(), 6);
    EXPECT_TRUE(w->rbSincronizar->isChecked());
    // The overwrite choice counts as unavailable when either the button or its parent is disabled.
    EXPECT_FALSE(w->rbSobrepor->isEnabled() && w->rbSobrepor->parentWidget()->isEnabled());
    shot("wizard_6_representante.png");
    w->btnAvancar->click();   // page 5

    const int before = t.count("select count(*) from representante where id_empresa = 1");
    // Cancelled half-way: nothing stays.
    w->ConfirmCancel = [] { return true; };
    // Queued, so the click only runs once the run started by the synchronous Avançar click below
    // processes events, and it then cancels mid-run.
    QMetaObject::invokeMethod(w->def_btnCancelar, "click", Qt::QueuedConnection);
    w->btnAvancar->click();
    EXPECT_EQ(t.count("select count(*) from representante where id_empresa = 1"), before);
    // The unchanged count and the closed transaction together show that none of the copied rows
    // stayed.
    EXPECT_FALSE(t.conn().inTransaction());
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->Running());

    // The same page 5 can be run again after a cancel, and this time both persons are added.
    w->btnAvancar->click();
    EXPECT_EQ(hooks.boxes.shown.last().text, QStringLiteral("Importação efetuada com SUCESSO !"));
    EXPECT_EQ(t.count("select count(*) from representante where id_empresa = 1"), before + 2);
}

// Jumps straight to page 9 and refreshes the buttons by hand, since no Avançar click brought it
// there. On that page the forward button reads Concluir.
TEST_F(WizardTest, LastPageScreenshot)
{
    w->ExportType->setCurrentRow(0);
    w->ShowPage(9);
    w->UpdateButtons();
    EXPECT_EQ(w->btnAvancar->text(), QStringLiteral("&Concluir"));
    shot("wizard_9_stop.png");
}

namespace {
// Writes an import file in Latin-1 with CRLF after every line, the last included. It holds a
// header naming the system, branch records 12 and 13 of company 1, and two person records with
// different CNPJs with a type-55 line between them. It returns a path named after the system.
QString importFile(QTemporaryDir &dir, const QString &system)
{
    using fixedwidth::Record;
    auto branch = [](int filial, const char *nome) {
        return importlayout::Branch().write(Record{{"TIPO", QStringLiteral("00")}, {"EMPRESA", qint64(1)}, {"FILIAL", qint64(filial)},
                                                   {"EMPRESA_NOME", QStringLiteral("EMPRESA ZIMBER")},
                                                   {"FILIAL_NOME", QString::fromUtf8(nome)}});
    };
    auto person = [](const char *cnpj) {
        return importlayout::Participant().write(Record{
            {"TIPO", QStringLiteral("01")}, {"NOME", QStringLiteral("FORNECEDOR DO ARQUIVO")}, {"CNPJ", QString::fromLatin1(cnpj)},
            {"TIPO_PESSOA", QStringLiteral("0")}, {"CONTRIBUINTE", QStringLiteral("S")}, {"UF", QStringLiteral("BA")},
            {"IBGE", qint64(0)}, {"MUNICIPIO", QStringLiteral("SALVADOR")}});
    };
    const QStringList lines{
        importlayout::Header().write(Record{{"SISTEMA", system}, {"DATA_INICIAL", QDate(2024, 3, 1)},
                                            {"DATA_FINAL", QDate(2024, 3, 31)}, {"EXPORTADOR", QStringLiteral("ZIMBER GESTAO")}}),
        branch(12, "LOJA CENTRO"), branch(13, "LOJA PRAIA"), person("11222333000181"), QStringLiteral("55 REGISTRO NOVO"),
        person("11222333000199")};
    const QString path = dir.filePath(system + QStringLiteral(".exp"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
    return path;
}
} // namespace

// Checks the import path. A file from another system is refused, the right one fills page 7, and
// file branches are mapped one to one onto the user's branches. A run with one bad person and one
// unknown line then keeps the valid person after a Yes.
TEST_F(WizardTest, ImportMapsBranchesAndKeepsOnlyCleanLines)
{
    t.ctl.Empresa = 1;
    // The id_representante and id_regime properties the import uses for company 1, the latter
    // being the regime built by ExchangeTestDb.
    t.ctl.CompanyProperties = {QStringLiteral("id_representante=1"), QStringLiteral("id_regime=%1").arg(t.regime)};
    QTemporaryDir dir;
    const QString other = importFile(dir, QStringLiteral("KOLVAR")), good = importFile(dir, QStringLiteral("Pelmora"));
    QString chosen;
    // Both static hooks are replaced so no file dialog or problem window opens, and they are put
    // back at the end of the test.
    const auto savedChoose = TsysDlgExport_ImportFiscal::ChooseImportFile;
    const auto savedShow = TsysDlgExport_ImportFiscal::ShowProblems;
    int problemListsShown = 0;
    TsysDlgExport_ImportFiscal::ChooseImportFile = [&](QWidget *) { return chosen; };
    TsysDlgExport_ImportFiscal::ShowProblems = [&](QWidget *) { ++problemListsShown; };

    w->ExportType->setCurrentRow(2);
    EXPECT_EQ(w->LabelDesc->text(), QStringLiteral("Importa lançamentos fiscais do Zimber® e de outros sistemas."));
    w->btnAvancar->click();
    EXPECT_EQ(w->CurrentPage(), 7);
    EXPECT_FALSE(w->btnAvancar->isEnabled());
    shot("wizard_7_selecao_vazia.png");

    // The KOLVAR file's header names a system other than ctl.SystemName, so it is refused and
    // nothing is listed.
    chosen = other;
    w->SpeedButton1->click();
    EXPECT_EQ(hooks.boxes.shown.last().text, QStringLiteral("Erro !Arquivo inválido !!!"));
    EXPECT_EQ(w->EmpListTreeview->topLevelItemCount(), 0);

    chosen = good;
    // The file's two branches are on the left and the user's two branches of company 1 on the
    // right. Labels pad the id to five digits, as in 00012.
    w->SpeedButton1->click();
    ASSERT_EQ(w->EmpListTreeview->topLevelItemCount(), 2);
    ASSERT_EQ(w->EmpListSelect->topLevelItemCount(), 2);
    EXPECT_EQ(w->EmpListTreeview->topLevelItem(0)->text(0), QStringLiteral("00012-LOJA CENTRO"));
    EXPECT_TRUE(w->EmpListSelect->topLevelItem(0)->text(0).startsWith(QStringLiteral("00001-")));
    EXPECT_EQ(w->fleImportExport->text(), QStringLiteral("EMPRESA ZIMBER"));
    EXPECT_EQ(w->fleImportExport->toolTip(), good);
    EXPECT_EQ(w->edtSistemaExportador->text(), QStringLiteral("ZIMBER GESTAO"));
    EXPECT_EQ(w->dtDataInicial->date(), QDate(2024, 3, 1));

    // A destination takes one file branch; a mapped branch goes back with Delete.
    QTreeWidgetItem *centro = w->EmpListTreeview->topLevelItem(0);
    EXPECT_TRUE(w->MapBranch(centro, w->EmpListSelect->topLevelItem(0)));
    EXPECT_TRUE(w->btnAvancar->isEnabled());
    EXPECT_FALSE(w->MapBranch(w->EmpListTreeview->topLevelItem(0), w->EmpListSelect->topLevelItem(0)));
    EXPECT_EQ(w->GetDestinationBranch(12), 1);
    w->EmpListSelect->setCurrentItem(centro);
    // Delete on the mapped branch returns it to the file tree: branch 12 then has destination 0,
    // and the tree again holds two items.
    QTest::keyClick(w->EmpListSelect, Qt::Key_Delete);
    EXPECT_EQ(w->GetDestinationBranch(12), 0);
    EXPECT_EQ(w->EmpListTreeview->topLevelItemCount(), 2);
    EXPECT_FALSE(w->btnAvancar->isEnabled());
    EXPECT_TRUE(w->MapBranch(centro, w->EmpListSelect->topLevelItem(0)));
    shot("wizard_7_selecao_arquivo.png");
    // LOJA PRAIA, branch 13, goes to the second destination, branch 2.
    EXPECT_TRUE(w->MapBranch(w->EmpListTreeview->topLevelItem(0), w->EmpListSelect->topLevelItem(1)));
    EXPECT_EQ(w->GetDestinationBranch(13), 2);

    w->btnAvancar->click();   // page 5
    EXPECT_EQ(w->CurrentPage(), 5);
    const int before = t.count("select count(*) from representante where id_empresa = 1");
    // Answers Yes to the question whether to keep the valid records; the problem list is only
    // counted, not shown.
    hooks.boxes.answers = {RecordingMessageBoxProvider::Yes};
    w->btnAvancar->click();   // the run; the bad CNPJ asks whether to keep the rest
    EXPECT_EQ(problemListsShown, 1);
    EXPECT_TRUE(hooks.boxes.texts().contains(QStringLiteral("Ocorreu erros na importação! Deseja gravar os registros válidos?")));
    EXPECT_EQ(hooks.boxes.shown.last().text,
              QStringLiteral("Importação efetuada com SUCESSO !\n1 linha(s) com erros não foram gravadas.\n"
                             "1 linha(s) de tipo de registro desconhecido não foram lidas."));
    // The file has two persons and one is refused for its CNPJ, so one row is added. The type-55
    // line is counted separately as unread.
    EXPECT_EQ(t.count("select count(*) from representante where id_empresa = 1"), before + 1);
    EXPECT_FALSE(t.conn().inTransaction());
    // After the run the wizard stands on its last page, 9.
    EXPECT_EQ(w->CurrentPage(), 9);

    TsysDlgExport_ImportFiscal::ChooseImportFile = savedChoose;
    TsysDlgExport_ImportFiscal::ShowProblems = savedShow;
}
