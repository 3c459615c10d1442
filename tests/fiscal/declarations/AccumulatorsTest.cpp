// Branch accumulators: the dating rule, the kinds, and the editor that stores a pending edit
// under the period it was made for.

#include "SintegraFixture.h"
#include "fiscal/declarations/Accumulators.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TEST(AccumulatorRules, DatesAndKinds)
{
    const struct { const char *kind; int year, month; QDate expected; } cases[] = {
        {"00", 2004, 7, QDate(2003, 12, 1)},   // yearly: the month has no effect
        {"06", 2004, 1, QDate(2003, 12, 1)},
        {"03", 2004, 3, QDate(2004, 3, 1)},
        {"05", 2025, 12, QDate(2025, 12, 1)},
        {"01", 1999, 1, QDate(1999, 1, 1)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AccumulatorDate(QString::fromLatin1(c.kind), c.year, c.month), c.expected) << c.kind << c.year;

    ASSERT_EQ(AccumulatorKinds().size(), 7);
    for (int i = 0; i < 7; ++i)   // the position in the box is the code
        EXPECT_EQ(AccumulatorKinds()[i].code, QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(AccumulatorKindOf("00").firstCaption, QStringLiteral("Redução Z"));
    EXPECT_EQ(AccumulatorKindOf("00").secondCaption, QStringLiteral("Grande Total"));
    EXPECT_TRUE(AccumulatorKindOf("04").firstCaption.isEmpty());   // hidden first value
    EXPECT_EQ(AccumulatorKindOf("05").firstCaption, QStringLiteral("Alíquota"));

    // The years reach the working year + 1, so 2025 is never read as another year.
    const QList<int> years = AccumulatorYears(2025);
    EXPECT_EQ(years.first(), 1999);
    EXPECT_EQ(years.last(), 2026);
    EXPECT_EQ(AccumulatorYears(2001).last(), 2005);
}

class Accumulators : public SintegraTest
{
};

TEST_F(Accumulators, EditorStoresPendingUnderThePreviousPeriod)
{
    AccumulatorEditor ed(*sysDataModules_Fiscal, 1, 1);
    ed.Locate("03", 2024, 3);
    EXPECT_EQ(ed.Date(), QDate(2024, 3, 1));
    EXPECT_EQ(ed.Second(), Money());   // no row: zeros

    ed.Edit(M("2.3456"), M("1234.567"));
    ed.Locate("05", 2024, 3);   // a change of kind stores under "03"
    EXPECT_FALSE(ed.Pending());
    auto s = sysDataModules_Fiscal->Get_SaldoFilial(1, 1, "03", QDate(2024, 3, 1));
    EXPECT_EQ(s.aliquota, M("2.3456"));   // the rate keeps four decimals
    EXPECT_EQ(s.valor, M("1234.57"));     // the value is rounded to cents
    EXPECT_EQ(sysDataModules_Fiscal->Get_SaldoFilial(1, 1, "05", QDate(2024, 3, 1)).valor, Money());

    ed.Edit(Money(), M("10"));
    ed.Locate("05", 2024, 4);   // a change of month stores under March
    EXPECT_EQ(sysDataModules_Fiscal->Get_SaldoFilial(1, 1, "05", QDate(2024, 3, 1)).valor, M("10"));

    ed.Locate("00", 2025, 6);   // yearly
    ed.Edit(M("17"), M("99999.99"));
    ed.Flush();
    s = sysDataModules_Fiscal->Get_SaldoFilial(1, 1, "00", QDate(2024, 12, 1));
    EXPECT_EQ(s.aliquota, M("17"));
    EXPECT_EQ(s.valor, M("99999.99"));

    // Reading back without an edit stores nothing.
    ed.Locate("03", 2024, 3);
    EXPECT_EQ(ed.First(), M("2.3456"));
    EXPECT_FALSE(ed.Pending());
}

TEST_F(Accumulators, DialogShowsKindAndStoresOnClose)
{
    auto *dlg = new TsysDlgAcumulador;
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    dlg->show();
    QApplication::processEvents();
    EXPECT_EQ(dlg->cboAcumulador->currentIndex(), 0);
    EXPECT_EQ(dlg->lblVl1->text(), QStringLiteral("Redução Z"));
    EXPECT_EQ(dlg->lblVl2->text(), QStringLiteral("Grande Total"));
    EXPECT_EQ(dlg->cboAno->currentText(), QStringLiteral("2024"));
    EXPECT_EQ(dlg->cboMes->currentIndex(), 2);
    EXPECT_TRUE(SaveScreenshot(dlg, QStringLiteral("Accumulators.png")));

    dlg->cboAcumulador->setCurrentIndex(4);   // "04": first value hidden
    EXPECT_FALSE(dlg->edit1->isVisible());
    EXPECT_EQ(dlg->lblVl2->text(), QStringLiteral("Dedução Emprego (SIMBAHIA)"));
    dlg->edit2->setText(QStringLiteral("1.234,567"));
    dlg->def_btnCancelar->click();   // "&Fechar" stores the value still being typed
    EXPECT_EQ(sysDataModules_Fiscal->Get_SaldoFilial(1, 1, "04", QDate(2024, 3, 1)).valor, M("1234.57"));
    delete dlg;
}
