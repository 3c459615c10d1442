// The pages of every conference template on the fixture month, item by item (place, font,
// alignment, text), against their golden copies in fixtures/pages/: what the listing reads of its
// rows, and how the engine fits and places them, changes no page. VT_WRITE_GOLDEN=1 writes the
// golden copies again.

#include "tests/support/SourceTree.h"
#include "fiscal/reports/ConferenceReport.h"
#include "framework/report/Report.h"
#include "tests/fiscal/reports/ConferenceTestDb.h"
#include "tests/support/TestHooks.h"

#include <QCheckBox>
#include <QFile>

using namespace conference;

namespace {

// One line an item: page, kind, place and size (mm), font, alignment, wrapping and text.
QStringList pageLines(const report::ReportDocument &doc)
{
    // Gives one text line for each item, pages numbered from 1, so a golden file compares item by
    // item.
    QStringList out;
    for (size_t p = 0; p < doc.pages.size(); ++p)
        for (const report::PageItem &it : doc.pages[p].items) {
            const report::TextFont &f = it.font;
            // Positions and sizes have three decimals. The " b", " i", " u" and " w" flags appear
            // only when set, so a plain font is written as its family and size alone. The text
            // comes last, so a '|' inside it leaves the fields before it readable.
            out << QStringLiteral("%1|%2|%3 %4 %5 %6|%7 %8%9%10%11|%12%13|%14")
                       .arg(p + 1)
                       .arg(int(it.kind))
                       .arg(it.rect.x(), 0, 'f', 3)
                       .arg(it.rect.y(), 0, 'f', 3)
                       .arg(it.rect.width(), 0, 'f', 3)
                       .arg(it.rect.height(), 0, 'f', 3)
                       .arg(f.family)
                       .arg(f.size)
                       .arg(f.bold ? QStringLiteral(" b") : QString(), f.italic ? QStringLiteral(" i") : QString(),
                            f.underline ? QStringLiteral(" u") : QString())
                       .arg(int(it.align))
                       .arg(it.wordWrap ? QStringLiteral(" w") : QString(), it.text);
        }
    return out;
}

// Every case starts from the seeded month, with templates read from the source tree's reports
// directory.
class ConferencePages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db.seedConferenceMonth();
        db.ctl.Reports = SourcePath("/reports/");
    }

    ConferenceTestDb db;
    // Records the message boxes shown, checked once all the cases have run.
    TestHooks hooks;
};

} // namespace

TEST_F(ConferencePages, EveryTemplateMakesItsGoldenPages)
{
    // Each choice sets a screen control and then calls its handler, as a click would. The
    // municipality box is enabled first because the test turns it on directly.
    auto analytic = [](TRpt_Conferencia &f) { f.rgTipoRel->setItemIndex(1); f.rgTpRelatorioClick(); };
    auto byState = [](TRpt_Conferencia &f) { f.CkEstado->setChecked(true); f.CkEstadoClick(); };
    auto byMunicipality = [](TRpt_Conferencia &f) { f.CkMunicipio->setEnabled(true); f.CkMunicipio->setChecked(true); f.CkMunicipioClick(); };
    auto perDay = [](TRpt_Conferencia &f) { f.CheckAgrupa->setChecked(true); f.CheckAgrupaClick(); };
    auto none = [](TRpt_Conferencia &) {};
    // Services has no by-state case and Services Taken has none by state or municipality. Each
    // file name is both the template's name and the golden file's name.
    const struct
    {
        KindId kind;
        std::function<void(TRpt_Conferencia &)> choose;
        const char *file;
    } cases[] = {
        {KindId::Purchases, none, "ConfEntrada"},
        {KindId::Purchases, analytic, "ConfEntrada2"},
        {KindId::Purchases, byState, "ConfEntrada_agrupado_uf"},
        {KindId::Purchases, byMunicipality, "ConfEntrada_agrupado"},
        {KindId::Purchases, perDay, "ConfEntradaTotDia"},
        {KindId::Sales, none, "ConfSaida"},
        {KindId::Sales, analytic, "ConfSaida2"},
        {KindId::Sales, byState, "ConfSaida_agrupado_uf"},
        {KindId::Sales, byMunicipality, "ConfSaida_agrupado"},
        {KindId::Services, none, "ConfServico"},
        {KindId::Services, analytic, "ConfServico2"},
        {KindId::Services, byMunicipality, "ConfServico_agrupado"},
        {KindId::ServicesTaken, none, "ConfServicoTomado"},
        {KindId::ServicesTaken, analytic, "ConfServicoTomado2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        auto form = db.screen(c.kind);
        c.choose(*form);
        // A fixed print time keeps the date printed on each page equal to the golden copy.
        form->ppReport1->setPrintTime(QDateTime(QDate(2024, 6, 3), QTime(10, 0)));
        form->PrepareReport();
        // The choice must lead to the expected template, or the pages would be compared against
        // the wrong golden file.
        ASSERT_TRUE(form->ppReport1->templateFileName().endsWith(QString::fromLatin1(c.file) + QStringLiteral(".rtm")));
        const QStringList got = pageLines(*form->ppReport1->generate());
        const QString golden = SourcePath("/tests/fiscal/reports/fixtures/pages/") + QString::fromLatin1(c.file)
                               + QStringLiteral(".txt");
        // In writing mode the golden file is rewritten and then read back, so the comparison
        // passes by construction.
        if (qEnvironmentVariableIntValue("VT_WRITE_GOLDEN") == 1) {
            QFile out(golden);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write((got.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        }
        QFile in(golden);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << golden.toStdString();
        // The golden file ends in a newline, so splitting it leaves an empty last element, which
        // is removed.
        QStringList want = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
        want.removeLast();
        // Runs to the longer list; value() gives an empty string past the end, so an extra or
        // missing item fails at its own number.
        for (int i = 0; i < std::max(got.size(), want.size()); ++i)
            ASSERT_EQ(got.value(i).toStdString(), want.value(i).toStdString()) << "item " << i + 1;
    }
    // No case may raise a message box.
    EXPECT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join(QLatin1Char('|')).toStdString();
}
