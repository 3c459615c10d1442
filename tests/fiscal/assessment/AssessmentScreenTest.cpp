// The assessment screen over a small regime: what a month, a tax and a period show, F9 on a period
// with the editor's text (a syntax error marks its line and tells where), formula files in code
// page 1252 that are never left half written, and a run that neither a second F9 nor closing the
// screen can interrupt. Screenshots of a month, a tax and the formula tab.

#include "fiscal/assessment/AssessmentScreen.h"
#include "fiscal/assessment/MonthTree.h"
#include "fiscal/core/datamodule/FiscalTaxIds.h"
#include "framework/editor/FormulaEditor.h"
#include "framework/routines/Cp1252.h"
#include "tests/support/TestHooks.h"
#include "tests/fiscal/assessment/AssessmentTestDb.h"
#include "tests/support/TestPaths.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

const char *kIcmsPeriodFormula = "{ ICMS do período }\n"
                                 "begin\n"
                                 "  Apuracao.Valor := Apuracao.Valor_Imposto(mvSaida) - Apuracao.Valor_Imposto(mvEntrada);\n"
                                 "  Apuracao.Gravar;\n"
                                 "end.\n";

class Screen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const int regime = db.addRegime("REGIME DE TESTE");
        const int f = db.addFormula("ICMS", kIcmsPeriodFormula);
        db.addRegimeTax(regime, kIcms, "D", 1);
        db.addRegimeTax(regime, kPis, "M", 2);
        db.setFormula(regime, kIcms, f);
        db.setFormula(regime, kPis, f);
        db.addBranch(1, 1, regime);
        db.addDocument('S', QDate(2024, 1, 5), 1, {{kIcms, "5.102", M("1000"), M("180"), M("18")}});
        db.addDocument('E', QDate(2024, 1, 15), 1, {{kIcms, "1.102", M("500.5"), M("60.06"), M("12")}});
        dlg = std::make_unique<TDlgApuracao>(*db.fiscal, db.snapshot());
        dlg->setAttribute(Qt::WA_DeleteOnClose, false);
        dlg->resize(980, 620);
    }

    void select(QTreeWidgetItem *item) { dlg->TreeViewMeses->setCurrentItem(item); }
    QTreeWidgetItem *month(int m) { return dlg->TreeViewMeses->MonthItem(m); }

    AssessmentTestDb db;
    TestHooks hooks;
    RecordingMessageBoxProvider &boxes = hooks.boxes;
    std::unique_ptr<TDlgApuracao> dlg;
};

} // namespace

TEST_F(Screen, AMonthATaxAndAPeriod)
{
    EXPECT_EQ(dlg->def_labComentario->text(), QStringLiteral("Apuração de Impostos"));
    EXPECT_EQ(month(3)->text(0), QStringLiteral("março"));
    select(month(1));
    EXPECT_EQ(dlg->labRegime->text(), QStringLiteral("Regime: REGIME DE TESTE"));
    EXPECT_EQ(dlg->NotebookApuracao->currentIndex(), 0);
    ASSERT_EQ(month(1)->childCount(), 2);
    EXPECT_EQ(month(1)->child(0)->text(0), QStringLiteral("ICMS - Decendial"));
    EXPECT_EQ(month(1)->child(0)->child(1)->text(0), QStringLiteral("2º Decêndio"));
    EXPECT_EQ(dlg->ListViewApuracao->topLevelItemCount(), 4);
    EXPECT_TRUE(SaveScreenshot(dlg.get(), QStringLiteral("assessment_month.png")));

    // F5 computes the month; the tax shows the sums of its periods.
    dlg->act_Update->trigger();
    EXPECT_EQ(db.monthStatus(1), QLatin1Char('1'));
    select(month(1)->child(0));
    EXPECT_EQ(dlg->NotebookApuracao->currentIndex(), 1);
    EXPECT_EQ(dlg->ListViewImposto->topLevelItemCount(), 3);
    EXPECT_EQ(dlg->TotalText(0, 2), QStringLiteral("60,06"));
    EXPECT_EQ(dlg->TotalText(1, 2), QStringLiteral("180,00"));
    EXPECT_EQ(dlg->TotalText(1, 1), QStringLiteral("1.000,00"));
    EXPECT_EQ(dlg->PanelTotais->text(), QStringLiteral("TOTAIS ACUMULADO DAS MOVIMENTAÇÕES NO MÊS"));
    EXPECT_TRUE(SaveScreenshot(dlg.get(), QStringLiteral("assessment_tax.png")));

    // A period: its own totals (the sale falls in the first decêndio) and its formula.
    select(month(1)->child(0)->child(0));
    EXPECT_EQ(dlg->TotalText(1, 2), QStringLiteral("180,00"));
    EXPECT_EQ(dlg->TotalText(0, 2), QStringLiteral("0,00"));
    EXPECT_EQ(dlg->PanelTotais->text(), QStringLiteral("TOTAIS DAS MOVIMENTAÇÕES (1º Decêndio)"));
    EXPECT_EQ(dlg->editSourceCode->text(), QString::fromUtf8(kIcmsPeriodFormula));
    dlg->TabSetImposto->setCurrentIndex(3);
    EXPECT_TRUE(SaveScreenshot(dlg.get(), QStringLiteral("assessment_formula.png")));

    // The root changes nothing on the right.
    select(dlg->TreeViewMeses->Root());
    EXPECT_EQ(dlg->NotebookApuracao->currentIndex(), 1);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
}

TEST_F(Screen, F9RunsTheEditorsTextAndMarksTheLineOfASyntaxError)
{
    select(month(1));
    QTreeWidgetItem *first = month(1)->child(0)->child(0);
    select(first);
    // Edited in the editor, not stored: F9 runs what the user sees.
    dlg->editSourceCode->setText(QStringLiteral("begin\n  Apuracao.Valor := 42.5;\n  Apuracao.Gravar;\nend."));
    dlg->act_Run->trigger();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Imposto(s) apurado(s) com sucesso !")});
    EXPECT_EQ(db.stored(1, kIcms, '1').first, M("42.5"));
    EXPECT_EQ(MonthTree::IconOf(first), 2);
    // The editor keeps the text it ran.
    EXPECT_TRUE(dlg->editSourceCode->text().contains(QStringLiteral("42.5")));

    boxes.shown.clear();
    dlg->editSourceCode->setText(QStringLiteral("begin\n  Apuracao.Valor := 1;\n  Apuracao.Valor := * 2;\nend."));
    dlg->act_Run->trigger();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].caption, QStringLiteral("Erro"));
    EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("Linha 3, coluna "))) << boxes.shown[0].text.toStdString();
    EXPECT_EQ(dlg->editSourceCode->markedLine(), 3);
    EXPECT_EQ(db.periodStatus(1, kIcms, '1'), QLatin1Char('0'));
    EXPECT_EQ(MonthTree::IconOf(first), 0);
    EXPECT_EQ(dlg->TreeViewMeses->currentItem(), first);

    // F9 on February while January is not assessed: offered; declined, the user is told which
    // month to assess and how.
    boxes.shown.clear();
    select(month(2));
    dlg->act_Run->trigger();
    ASSERT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Os meses anteriores devem ser apurados !\nJaneiro/%1 ainda não foi apurado.\n\n"
                                                  "Deseja apurar agora Janeiro/%1, antes de Fevereiro?")
                                       .arg(dlg->Run().Snapshot().ano));
    EXPECT_EQ(boxes.shown[1].caption, QStringLiteral("Atenção!"));
    EXPECT_TRUE(boxes.shown[1].text.startsWith(QStringLiteral("Os meses anteriores devem ser apurados !\nO mês de Janeiro/")));
    EXPECT_EQ(db.monthStatus(2), QLatin1Char('0'));

    // Accepted: January is assessed, then February.
    boxes.shown.clear();
    boxes.answers = {MessageBoxProvider::Yes};
    dlg->act_Run->trigger();
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("Imposto(s) apurado(s) com sucesso !")) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(db.monthStatus(1), QLatin1Char('2'));
    EXPECT_EQ(db.monthStatus(2), QLatin1Char('2'));
    EXPECT_EQ(MonthTree::IconOf(month(1)), 2);
}

TEST_F(Screen, FormulaFilesInCodePage1252)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Apura_ICMS.apu"));
    QString asked;
    dlg->AskFileName = [&](bool save, const QString &suggested) {
        asked = suggested;
        return save ? path : path;
    };
    dlg->editSourceCode->setText(QStringLiteral("{ Apuração }\nbegin\nend."));
    dlg->act_Save->trigger();
    EXPECT_EQ(asked, QStringLiteral("Apura_ICMS.apu"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    EXPECT_EQ(bytes, cp1252::encode(QStringLiteral("{ Apuração }\r\nbegin\r\nend.\r\n")));

    // A text the code page cannot hold is refused and the file stays as it was.
    boxes.shown.clear();
    dlg->editSourceCode->setText(QStringLiteral("{ \u65E5 }\nbegin end."));
    dlg->act_Save->trigger();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].caption, QStringLiteral("Erro"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    f.close();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Apura_ICMS.apu")});

    // Opening reads it back unchanged.
    dlg->editSourceCode->setText(QString());
    dlg->act_Open->trigger();
    EXPECT_EQ(dlg->editSourceCode->text(), QStringLiteral("{ Apuração }\nbegin\nend."));
    EXPECT_FALSE(dlg->editSourceCode->isModified());
    EXPECT_EQ(dlg->FileName(), path);

    // A file that cannot be read: a message, and the editor keeps its text.
    boxes.shown.clear();
    dlg->AskFileName = [&](bool, const QString &) { return dir.filePath(QStringLiteral("nao_existe.apu")); };
    dlg->act_Open->trigger();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("nao_existe.apu")));
    EXPECT_EQ(dlg->editSourceCode->text(), QStringLiteral("{ Apuração }\nbegin\nend."));
}

TEST_F(Screen, ARunIsNeitherRestartedNorClosed)
{
    dlg->show();
    select(month(1));
    int presses = 0;
    bool closed = true;
    dlg->Run().LetEventsThrough = [&] {
        ++presses;
        dlg->act_Run->trigger();   // ignored
        dlg->act_Update->trigger();   // ignored
        closed = dlg->close();
    };
    dlg->act_Run->trigger();
    EXPECT_GT(presses, 0);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Imposto(s) apurado(s) com sucesso !")});
    EXPECT_EQ(db.monthStatus(1), QLatin1Char('2'));
    dlg->Run().LetEventsThrough = nullptr;
    EXPECT_TRUE(dlg->close());
}

TEST_F(Screen, ItsKeysWinOverTheMainWindowsWhenDocked)
{
    // The main window's menu opens the screen with F9; docked, the screen's F9 runs the assessment.
    QMainWindow main;
    int opened = 0;
    QAction *menuF9 = main.addAction(QStringLiteral("Apuração de Impostos"));
    menuF9->setShortcut(QKeySequence(Qt::Key_F9));
    QObject::connect(menuF9, &QAction::triggered, [&] { ++opened; });
    dlg->setParent(&main, Qt::Widget);
    main.setCentralWidget(dlg.get());
    main.show();
    QApplication::setActiveWindow(&main);
    select(month(1));
    dlg->TreeViewMeses->setFocus();
    QTest::keyClick(dlg->TreeViewMeses, Qt::Key_F9);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Imposto(s) apurado(s) com sucesso !")});
    main.takeCentralWidget();
    dlg->setParent(nullptr);
}
