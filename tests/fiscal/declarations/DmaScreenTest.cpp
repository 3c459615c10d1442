// The DMA screen: the period nodes it offers, the defaults of a month with nothing stored, the
// store of typed figures (zero as null, the declaration before the stock, also when the screen
// closes), "&Gerar Disco", and a screenshot of every tab.

#include "DmaFixture.h"
#include "fiscal/declarations/DeclarationMonthTree.h"
#include "fiscal/declarations/DmaScreen.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// Each test opens a real TRpt_DMA on the branch that DmaTest prepares and drives it through its
// widgets; `open` and `choose` return only after the screen has handled the events they cause.
class DmaScreen : public DmaTest
{
protected:
    // The screen is created with no parent and is deleted by each test; the fixed size makes every
    // screenshot the same size.
    TRpt_DMA *open()
    {
        auto *s = new TRpt_DMA;
        // Without this, `close()` in StoresOnNodeChangeAndOnClose would delete the screen, and the
        // later `delete s` would free it a second time.
        s->setAttribute(Qt::WA_DeleteOnClose, false);
        s->resize(980, 640);
        s->show();
        // Show-time work finishes before the test looks at the screen, such as the ICMS message
        // that QuarterlyIcmsShowsTheMessageAndNoNodes expects right after `open`.
        QApplication::processEvents();
        return s;
    }
    void choose(TRpt_DMA *s, QTreeWidgetItem *item)
    {
        // Changing the current item is what makes the screen store the node it leaves and load the
        // new one, so callers use this to trigger a store.
        s->TreeViewMeses->setCurrentItem(item);
        QApplication::processEvents();
    }
};

TEST_F(DmaScreen, OpensWithMonthlyNodesAndDefaults)
{
    TRpt_DMA *s = open();
    // `boxes` records every message box shown, so an empty list means opening raised none.
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    // ICMS is assessed monthly in this regime, so there is one period node for each of the twelve
    // months.
    EXPECT_EQ(s->TreeViewMeses->PeriodNodes().size(), 12);
    EXPECT_EQ(s->def_btnPrinter->text(), QStringLiteral("&Gerar Disco"));
    EXPECT_FALSE(s->mnuDevice->isEnabled());
    EXPECT_TRUE(s->mnuArquivoDMA->isChecked());
    EXPECT_EQ(s->mnuDevice->text(), QStringLiteral("imprimir &para o 'Arquivo de DMA'"));
    // Nothing can be written before a period node is chosen.
    EXPECT_FALSE(s->def_btnPrinter->isEnabled());
    EXPECT_FALSE(s->btnSelEmp->isEnabled());
    EXPECT_FALSE(s->DM_LAYOUT->isEnabled());

    // `MonthlyNode(3)` is March. With no DMA row stored, the screen shows defaults: layout 2000,
    // balance date on the month's last day (2024-03-31), every flag off, no accountant (index -1)
    // and amounts as "0,00".
    choose(s, s->TreeViewMeses->MonthlyNode(3));
    EXPECT_TRUE(s->def_btnPrinter->isEnabled());
    EXPECT_TRUE(s->DM_LAYOUT->isEnabled());
    EXPECT_EQ(s->DM_LAYOUT->value(), 2000);
    EXPECT_EQ(s->DMA_BALANCO->date(), QDate(2024, 3, 31));
    for (QCheckBox *c : {s->DMA_REFITICADORA, s->DMA_BAIXA, s->DMA_INSCR_UNICA, s->DMA_MUDANCA})
        EXPECT_FALSE(c->isChecked());
    EXPECT_EQ(s->ID_CONTADOR->currentIndex(), -1);
    EXPECT_EQ(s->Edit("DMA_EXPORTA_DIRETA")->text(), QStringLiteral("0,00"));
    // The second argument picks the stock row; type '0' is the row stored with `et_tipo = '0'`, as
    // checked after the close in StoresOnNodeChangeAndOnClose.
    EXPECT_EQ(s->Edit("ET_MERC_TRIBUTADAS", QLatin1Char('0'))->text(), QStringLiteral("0,00"));

    // A month node (not a period) empties and locks the screen.
    choose(s, s->TreeViewMeses->MonthItem(4));
    EXPECT_FALSE(s->DM_LAYOUT->isEnabled());
    EXPECT_FALSE(s->def_btnPrinter->isEnabled());
    EXPECT_TRUE(s->Edit("DMA_EXPORTA_DIRETA")->text().isEmpty());
    // Leaving March with untouched defaults inserts no DMA row.
    EXPECT_EQ(scalar("select count(*) from dma").toInt(), 0);   // nothing typed, nothing stored
    delete s;
}

TEST_F(DmaScreen, AnAccountantRegisteredWhileTheScreenIsOpenIsOffered)
{
    TRpt_DMA *s = open();
    choose(s, s->TreeViewMeses->MonthlyNode(3));
    // Index 0 is accountant 7, the only one the fixture registers.
    s->ID_CONTADOR->setCurrentIndex(0);
    ASSERT_EQ(s->ID_CONTADOR->count(), 1);
    exec("insert into contador (id_contador, co_nome, id_municipio) values (8, 'ANA CONTADORA', 1)");
    // Back on its tab (shown again), the list holds her and the chosen accountant stays chosen.
    s->hide();
    s->show();
    QApplication::processEvents();
    ASSERT_EQ(s->ID_CONTADOR->count(), 2);
    EXPECT_EQ(s->ID_CONTADOR->currentText(), QStringLiteral("JOSE DA SILVA CONTADOR"));
    // Opening the list reads it again as well.
    exec("insert into contador (id_contador, co_nome, id_municipio) values (9, 'BRUNO CONTADOR', 1)");
    // The click opens the popup, which reloads the list; `hidePopup` closes it again so the next
    // steps work on a closed combo box.
    QTest::mouseClick(s->ID_CONTADOR, Qt::LeftButton);
    s->ID_CONTADOR->hidePopup();
    EXPECT_EQ(s->ID_CONTADOR->count(), 3);
    s->ID_CONTADOR->setCurrentIndex(s->ID_CONTADOR->findText(QStringLiteral("ANA CONTADORA")));
    // Choosing April makes the screen store March, so the database shows which accountant the
    // combo box held at that moment.
    choose(s, s->TreeViewMeses->MonthlyNode(4));
    EXPECT_EQ(scalar("select id_contador from dma where dma_exercicio = '2024-03-01'").toInt(), 8);
    delete s;
}

TEST_F(DmaScreen, StoresOnNodeChangeAndOnClose)
{
    TRpt_DMA *s = open();
    choose(s, s->TreeViewMeses->MonthlyNode(3));
    s->ID_CONTADOR->setCurrentIndex(0);
    s->DMA_BAIXA->setChecked(true);
    // A typed "0" in an amount is stored as NULL, as checked further down in this test.
    s->Edit("DMA_EXPORTA_DIRETA")->setText(QStringLiteral("0"));
    // Amounts are typed in the Brazilian format, with '.' as the thousands mark and ',' as the
    // decimal mark, so "1.234,56" is stored as 1234.56.
    s->Edit("DMA_DIFERIMENTO")->setText(QStringLiteral("1.234,56"));
    s->Edit("DMA_EMPREGADOS")->setText(QStringLiteral("12"));
    // This edit targets stock type '1', so only that stock row is written; the count check below
    // confirms it.
    s->Edit("ET_PRIMA_ISENTAS", QLatin1Char('1'))->setText(QStringLiteral("50,5"));
    choose(s, s->TreeViewMeses->MonthlyNode(4));   // leaving March stores it
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(scalar("select id_contador from dma where dma_exercicio = '2024-03-01'").toInt(), 7);
    EXPECT_EQ(scalar("select dma_baixa from dma where dma_exercicio = '2024-03-01'").toString(), QStringLiteral("S"));
    EXPECT_TRUE(scalar("select dma_exporta_direta from dma where dma_exercicio = '2024-03-01'").isNull());
    EXPECT_EQ(scalar("select dma_diferimento from dma").toMoney(), M("1234.56"));
    EXPECT_EQ(scalar("select et_prima_isentas from dma_estoque where et_tipo = '1'").toMoney(), M("50.5"));
    EXPECT_EQ(scalar("select count(*) from dma_estoque").toInt(), 1);   // the untouched initial stock stays unwritten

    // Back to March: what was stored comes back, null amounts as zero.
    choose(s, s->TreeViewMeses->MonthlyNode(3));
    // A NULL amount is shown again as "0,00", which is why typing zero and leaving the field alone
    // look the same on screen.
    EXPECT_EQ(s->Edit("DMA_EXPORTA_DIRETA")->text(), QStringLiteral("0,00"));
    EXPECT_EQ(s->Edit("DMA_DIFERIMENTO")->text(), QStringLiteral("1.234,56"));
    EXPECT_TRUE(s->DMA_BAIXA->isChecked());
    EXPECT_EQ(s->ID_CONTADOR->currentText(), QStringLiteral("JOSE DA SILVA CONTADOR"));

    // A stock edit still pending at close is stored, the declaration with it.
    s->Edit("ET_MERC_TRIBUTADAS", QLatin1Char('0'))->setText(QStringLiteral("10"));
    // `close()` returns true only once the pending stock edit and the declaration have been
    // stored.
    EXPECT_TRUE(s->close());
    EXPECT_EQ(scalar("select et_merc_tributadas from dma_estoque where et_tipo = '0'").toMoney(), M("10"));
    delete s;
}

TEST_F(DmaScreen, BadInputKeepsTheEditAndGeneratesTheFile)
{
    QTemporaryDir dir;
    TRpt_DMA *s = open();
    choose(s, s->TreeViewMeses->MonthlyNode(3));
    s->EditArquivo->setText(dir.filePath(QStringLiteral("ADMA.TXT")));
    s->Edit("DMA_DIFERIMENTO")->setText(QStringLiteral("12,3x"));
    // An amount that does not parse blocks the store, so `close` returns false and shows a message
    // naming the field's tab and caption.
    EXPECT_FALSE(s->close());   // not a number: the screen stays open with it
    EXPECT_EQ(boxes.texts().value(0), QStringLiteral("Valor inválido para o campo [Complemento - Diferimento]: \"12,3x\""));
    // The field is cleared so that the generations below are not stopped by the same parse error.
    s->Edit("DMA_DIFERIMENTO")->setText(QString());

    // The month is not assessed.
    boxes.shown.clear();
    // March's assessment is not marked '2', so generation stops with the not-assessed message
    // before it checks anything else.
    s->def_btnPrinter->trigger();
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].endsWith(QStringLiteral("não está com o mês apurado !")));
    // With situation '2', March counts as assessed (DmeTest's SetUp uses the same value), so the
    // next refusal is the missing accountant.
    sysDataModules_Fiscal->Set_SituacaoApuracao(1, 1, QDate(2024, 3, 1), QLatin1Char('2'));
    boxes.shown.clear();
    s->def_btnPrinter->trigger();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("DMA sem contador ! Os contadores são cadastrados em "
                                                        "Cadastro > Contador e escolhidos na DMA.")});
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("ADMA.TXT"))));

    s->ID_CONTADOR->setCurrentIndex(0);
    // "Fechar" during the run asks, and a Yes cancels it: no file, and the screen stays.
    boxes.shown.clear();
    // The queued Yes answers the single confirmation that appears while the file is being written.
    boxes.answers = {MessageBoxProvider::Yes};
    // A zero-delay timer runs only when the event loop turns. The test relies on generation
    // turning the loop while it writes, which is why `Running()` is true inside the lambda.
    QTimer::singleShot(0, s, [s] {
        EXPECT_TRUE(s->Running());
        EXPECT_FALSE(s->close());   // refused while the file is written
        s->def_btnCancelar->trigger();
    });
    s->def_btnPrinter->trigger();
    EXPECT_EQ(boxes.texts(), (QStringList{QStringLiteral("Deseja cancelar a operação ?"),
                                          QStringLiteral("Operação cancelada.")}));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("ADMA.TXT"))));
    EXPECT_FALSE(s->Running());

    boxes.shown.clear();
    // With an accountant chosen and the month assessed, the third run writes the file.
    s->def_btnPrinter->trigger();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("DMA gerada com SUCESSO!")});
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("ADMA.TXT"))));
    // After generating, the screen reloads what was stored, and accountant 7 is still at index 0.
    EXPECT_EQ(s->ID_CONTADOR->currentIndex(), 0);   // the screen's figures read again, as stored
    delete s;
}

TEST_F(DmaScreen, QuarterlyIcmsShowsTheMessageAndNoNodes)
{
    // Switching ICMS to quarterly ('T') in the regime must stop the monthly DMA.
    exec(QStringLiteral("update imposto_regime set ir_periodo = 'T' where id_imposto = %1").arg(Icms));
    // The fiscal module reloads the branch's regime data so the screen sees the quarterly period
    // when it opens.
    sysDataModules_Fiscal->RefreshBranchData(0);
    TRpt_DMA *s = open();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("ICMS deve ter apuração MENSAL !")});
    EXPECT_TRUE(s->TreeViewMeses->PeriodNodes().isEmpty());
    delete s;
}

TEST_F(DmaScreen, Screenshots)
{
    // January and February are set to '2' and March to '1', so the status images in the tree
    // differ from month to month in the screenshots.
    sysDataModules_Fiscal->Set_SituacaoApuracao(1, 1, QDate(2024, 1, 1), QLatin1Char('2'));
    sysDataModules_Fiscal->Set_SituacaoApuracao(1, 1, QDate(2024, 2, 1), QLatin1Char('2'));
    sysDataModules_Fiscal->Set_SituacaoApuracao(1, 1, QDate(2024, 3, 1), QLatin1Char('1'));
    TRpt_DMA *s = open();
    s->RefreshStatusImages();
    choose(s, s->TreeViewMeses->MonthlyNode(3));
    s->ID_CONTADOR->setCurrentIndex(0);
    s->Edit("ET_MERC_TRIBUTADAS", QLatin1Char('0'))->setText(QStringLiteral("12.500,00"));
    s->Edit("DMA_EXPORTA_DIRETA")->setText(QStringLiteral("3.000,00"));
    // The names follow the tab order; each index selects a tab, and Notebook1 must show the same
    // page.
    const char *names[] = {"Principal", "Estoque", "Exportacao", "Outros", "Complemento"};
    for (int i = 0; i < 5; ++i) {
        s->TabSet->setCurrentIndex(i);
        QApplication::processEvents();
        EXPECT_EQ(s->Notebook1->currentIndex(), i);
        EXPECT_TRUE(SaveScreenshot(s, QStringLiteral("DmaScreen_%1.png").arg(QString::fromLatin1(names[i]))));
    }
    delete s;
}
