// One amount input for every screen: the same typed texts, through the edit of a register field,
// an amount of the DMA and an accumulator, are read alike ("12.5" is 12,50, never 125,00), and a
// text that is no amount is refused with the message that names the field.

#include "DmaFixture.h"
#include "fiscal/declarations/Accumulators.h"
#include "fiscal/declarations/DeclarationMonthTree.h"
#include "fiscal/declarations/DmaScreen.h"
#include "framework/register/FieldControls.h"
#include "framework/routines/DisplayFormats.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>

namespace {

struct Typed
{
    const char *text;
    const char *value;   // nullptr: refused
};

// What a person types, and what they mean by it.
const Typed kTexts[] = {
    {"1.234,56", "1234.56"}, {"1234,56", "1234.56"}, {"1234.56", "1234.56"}, {"12.5", "12.5"},
    {"1500.50", "1500.5"},   {"1.500,50", "1500.5"}, {"12,5", "12.5"},       {"1.234.567", "1234567"},
    {"0,05", "0.05"},        {"12,3x", nullptr},     {"1,234.56", nullptr},  {"abc", nullptr},
    {"12,5,0", nullptr},     {"1.23.4", nullptr},
    // A point before exactly three digits groups thousands, as amounts are written here.
    {"100.000", "100000"},   {"1.500", "1500"},      {"1.000.000", "1000000"},
};

QString refusal(const QString &field, const char *text)
{
    return QStringLiteral("Valor inválido para o campo [%1]: \"%2\"").arg(field, QString::fromLatin1(text));
}

void typeInto(QLineEdit *e, const char *text)
{
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, QString::fromLatin1(text));
}

} // namespace

class AmountInput : public DmaTest
{
};

TEST_F(AmountInput, TextsReadAlikeOnARegisterFieldADmaAmountAndAnAccumulator)
{
    // A register field: the framework's bound edit over an amount column.
    MemoryDataSet record;
    record.addField(QStringLiteral("LA_VALOR_CONTABIL"), FieldType::Bcd).setDisplayLabel(QStringLiteral("Valor Kolvar"));
    record.open();
    record.append();
    TDataSource source(&record);
    QString editError;
    QObject::connect(&source, &TDataSource::editFailed, [&](const QString &m) { editError = m; });
    FieldEdit field(&source, QStringLiteral("LA_VALOR_CONTABIL"));
    field.show();

    // An amount of the DMA ("Exportações Direta" of the "Exportação" page).
    auto *dma = new TRpt_DMA;
    dma->setAttribute(Qt::WA_DeleteOnClose, false);
    dma->show();
    dma->TreeViewMeses->setCurrentItem(dma->TreeViewMeses->MonthlyNode(3));
    QApplication::processEvents();
    QLineEdit *dmaEdit = dma->Edit(QStringLiteral("DMA_EXPORTA_DIRETA"));
    ASSERT_TRUE(dmaEdit);

    // An accumulator: the grand total of kind "00".
    auto *acc = new TsysDlgAcumulador;
    acc->setAttribute(Qt::WA_DeleteOnClose, false);
    acc->show();
    QApplication::processEvents();
    // Opening reads no edit before it shows its values: nothing is told.
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();

    for (const Typed &t : kTexts) {
        SCOPED_TRACE(t.text);
        boxes.shown.clear();
        editError.clear();

        typeInto(&field, t.text);
        const bool taken = field.commit();
        typeInto(dmaEdit, t.text);
        const bool stored = dma->StorePending();
        typeInto(acc->edit2, t.text);
        QTest::keyClick(acc->edit2, Qt::Key_Return);   // the edit is left: the value is taken

        if (t.value) {
            const Money expected = Money::parse(QString::fromLatin1(t.value));
            EXPECT_TRUE(taken);
            EXPECT_EQ(record.fieldByName(QStringLiteral("LA_VALOR_CONTABIL")).asMoney(), expected);
            EXPECT_TRUE(stored);
            EXPECT_EQ(dma->memDMA.AsMoney(QStringLiteral("DMA_EXPORTA_DIRETA")), expected);
            EXPECT_EQ(acc->Editor()->Second(), expected);
            // Each field now shows the amount it keeps, not the text as typed.
            EXPECT_EQ(dmaEdit->text(), expected.toBrString(2));
            EXPECT_EQ(acc->edit2->text(), expected.toBrString(2));
            EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
            // The same reading as the one home.
            Money m;
            ASSERT_TRUE(display::readTypedAmount(QString::fromLatin1(t.text), QString(), m));
            EXPECT_EQ(m, expected);
        } else {
            EXPECT_FALSE(taken);
            EXPECT_EQ(editError, refusal(QStringLiteral("Valor Kolvar"), t.text));
            EXPECT_FALSE(stored);
            EXPECT_EQ(boxes.texts(), (QStringList{refusal(QStringLiteral("Exportação - Exportações Direta"), t.text),
                                                   refusal(QStringLiteral("Grande Total"), t.text)}));
            dmaEdit->clear();
            acc->edit2->clear();
        }
    }
    delete acc;
    delete dma;
}
