#include "SampleReport.h"

#include "framework/report/PageSpool.h"
#include "framework/report/ReportEngine.h"
#include "framework/report/ReportTemplate.h"

#include <gtest/gtest.h>

using namespace report;

namespace {

// Everything a device paints of a page, as text, so two pages compare whole.
QStringList painted(const Page &page)
{
    QStringList out{QStringLiteral("%1x%2").arg(page.width).arg(page.height)};
    for (const PageItem &it : page.items) {
        QString s = QStringLiteral("%1 %2,%3 %4x%5").arg(int(it.kind)).arg(it.rect.x()).arg(it.rect.y()).arg(it.rect.width()).arg(it.rect.height());
        switch (it.kind) {
        case PageItem::Kind::Text:
            s += QStringLiteral(" [%1] %2 %3 %4%5%6 %7 %8").arg(it.text, it.font.family).arg(it.font.size)
                     .arg(it.font.bold).arg(it.font.italic).arg(it.font.underline).arg(int(it.align)).arg(it.wordWrap);
            break;
        case PageItem::Kind::Line:
        case PageItem::Kind::Frame:
            s += QStringLiteral(" %1 %2").arg(it.weight).arg(it.vertical);
            break;
        case PageItem::Kind::Image:
            s += QStringLiteral(" %1x%2 %3").arg(it.image.width()).arg(it.image.height()).arg(it.image.pixel(3, 3));
            break;
        }
        out << s;
    }
    return out;
}

// Hands each page to the spool and reads the first one back while the run goes on.
struct ReadingWhileMade : PageSink
{
    PageSpool &spool;
    QStringList firstPageEarly;
    explicit ReadingWhileMade(PageSpool &s) : spool(s) {}
    void addPage(Page &&page, int pageNo, std::vector<PageCountSlot> &&counts) override
    {
        spool.addPage(std::move(page), pageNo, std::move(counts));
        if (pageNo == 2)
            firstPageEarly = pageTexts(*spool.page(1));
    }
    void finish(int pageCount) override { spool.finish(pageCount); }
};

} // namespace

// The preview's spool gives back the engine's pages whole (texts, fonts, places, lines, the
// logo), in whatever order they are asked for, with two decoded at hand; a page read while the
// run goes on shows its page count empty, and filled once the run ends.
TEST(PageSpool, GivesBackTheEnginesPagesInAnyOrder)
{
    const ReportTemplate tpl = readTemplate(fixturePath(QStringLiteral("usuarios.rtm")));
    SampleData inMemory, spooled;
    ReportEngine one(tpl, inMemory.pipelines, inMemory.handlers);
    const ReportDocument doc = one.generate();
    ASSERT_EQ(doc.pageCount(), 4);

    PageSpool spool(QStringLiteral("Usuarios"), 2);
    ReportEngine two(tpl, spooled.pipelines, spooled.handlers);
    ReadingWhileMade sink(spool);
    two.generate(sink);
    ASSERT_TRUE(spool.complete());
    ASSERT_EQ(spool.pageCount(), doc.pageCount());
    ASSERT_FALSE(sink.firstPageEarly.isEmpty());
    for (const QString &t : sink.firstPageEarly)
        EXPECT_FALSE(t.startsWith(QStringLiteral("Página 1 de"))) << t.toStdString();

    for (int page : {1, 4, 2, 4, 3, 1, 3, 2, 1}) {
        auto got = spool.page(page);
        ASSERT_TRUE(got) << page;
        EXPECT_EQ(painted(*got), painted(doc.pages[size_t(page - 1)])) << "page " << page;
    }
    EXPECT_TRUE(pageTexts(*spool.page(1)).contains(QStringLiteral("Página 1 de 4")));
    EXPECT_TRUE(pageTexts(*spool.page(3)).contains(QStringLiteral("Página 3 de 4")));
    EXPECT_FALSE(spool.page(0));
    EXPECT_FALSE(spool.page(5));
}
