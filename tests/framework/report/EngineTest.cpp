#include "SampleReport.h"

#include "framework/report/ReportEngine.h"
#include "framework/report/ReportError.h"
#include "framework/routines/DisplayFormats.h"

#include <gtest/gtest.h>

using namespace report;

namespace {

ReportDocument generateSample(SampleData &data, ReportTemplate t = readTemplate(fixturePath(QStringLiteral("usuarios.rtm"))))
{
    ReportEngine engine(std::move(t), data.pipelines, data.handlers);
    engine.setPrintTime(QDateTime(QDate(2024, 7, 1), QTime(9, 30)));
    return engine.generate();
}

int pageOf(const ReportDocument &doc, const QString &text)
{
    for (int p = 0; p < doc.pageCount(); ++p)
        if (pageTexts(doc.pages[size_t(p)]).contains(text))
            return p + 1;
    return 0;
}

const PageItem *findText(const Page &page, const QString &text)
{
    for (const PageItem &it : page.items)
        if (it.kind == PageItem::Kind::Text && it.text == text)
            return &it;
    return nullptr;
}

QString money2(Money m) { return display::formatNumber(QStringLiteral("###,##0.00"), m); }

} // namespace

TEST(Engine, GroupsBreakPagesAndEveryPageHasItsHeaderAndFooter)
{
    SampleData data;
    const ReportDocument doc = generateSample(data);
    ASSERT_EQ(doc.pageCount(), 4);

    // The title once; ADM on page 1, FISCAL starts page 2 and runs over to page 3,
    // TI starts page 4 with the summary.
    EXPECT_EQ(pageOf(doc, QStringLiteral("Relatório de Usuários")), 1);
    EXPECT_EQ(pageOf(doc, QStringLiteral("ADM")), 1);
    EXPECT_EQ(pageOf(doc, QStringLiteral("FISCAL")), 2);
    EXPECT_EQ(pageOf(doc, QStringLiteral("Usuário 47")), 3);
    EXPECT_EQ(pageOf(doc, QStringLiteral("TI")), 4);
    EXPECT_EQ(pageOf(doc, QStringLiteral("Fim do relatório")), 4);
    for (int p = 0; p < doc.pageCount(); ++p) {
        const QStringList texts = pageTexts(doc.pages[size_t(p)]);
        EXPECT_EQ(texts.first(), QStringLiteral("VALTRI - CADASTRO DE USUÁRIOS")) << p;
        EXPECT_TRUE(texts.contains(QStringLiteral("Página %1 de 4").arg(p + 1))) << p;
        EXPECT_TRUE(texts.contains(QStringLiteral("01/07/2024"))) << p;
        EXPECT_TRUE(texts.contains(QStringLiteral("Valtri Zadaderu Vuzizudizaza"))) << p;
        EXPECT_EQ(texts.count(QStringLiteral("Relatório de Usuários")), p == 0 ? 1 : 0);
        // Nothing of the body runs into the page footer, which starts 20 mm above the paper's edge.
        for (const PageItem &it : doc.pages[size_t(p)].items)
            if (it.rect.top() < 277.0)
                EXPECT_LE(it.rect.bottom(), 277.0 + 1e-6) << "page " << p + 1 << ": " << it.text.toStdString();
    }
    // The group's header is printed once per group, not again on the page it runs over to.
    EXPECT_EQ(pageTexts(doc.pages[2]).count(QStringLiteral("Setor:")), 0);
}

TEST(Engine, TotalsAreExactPerGroupPageAndReport)
{
    SampleData data;
    const ReportDocument doc = generateSample(data);
    Money adm, fiscal, ti, all;
    for (int id = 1; id <= 49; ++id) {
        Money s = sampleSalary(id);
        (id <= 2 ? adm : id <= 47 ? fiscal : ti) += s;
        all += s;
    }
    // Group footers follow each group with their own count and sum.
    EXPECT_TRUE(pageTexts(doc.pages[0]).contains(money2(adm)));
    EXPECT_TRUE(pageTexts(doc.pages[2]).contains(money2(fiscal)));
    EXPECT_TRUE(pageTexts(doc.pages[2]).contains(QStringLiteral("45")));
    const QStringList last = pageTexts(doc.pages[3]);
    EXPECT_TRUE(last.contains(money2(ti)));
    EXPECT_TRUE(last.contains(QStringLiteral("2")));    // user 50 is hidden and not counted
    EXPECT_TRUE(last.contains(money2(all)));
    EXPECT_TRUE(last.contains(QStringLiteral("49")));
    // The exact amount travels with the text, for the spreadsheets.
    const PageItem *total = findText(doc.pages[3], money2(all));
    ASSERT_TRUE(total);
    EXPECT_EQ(total->value.value<Money>(), all);

    // Page subtotals cover the rows printed on that page only, and add up to the total.
    Money pages;
    for (const Page &p : doc.pages) {
        const PageItem *label = findText(p, QStringLiteral("Subtotal da página:"));
        ASSERT_TRUE(label);
        const PageItem *value = nullptr;
        for (const PageItem &it : p.items)
            if (it.kind == PageItem::Kind::Text && std::abs(it.rect.top() - label->rect.top()) < 0.01
                && it.rect.left() > label->rect.left())
                value = &it;
        ASSERT_TRUE(value);
        pages += value->value.isValid() ? value->value.value<Money>() : Money();
    }
    EXPECT_EQ(pages, all);
}

TEST(Engine, DetailRowsFollowTheirMasterAndHandlersShapeTheBands)
{
    SampleData data;
    const ReportDocument doc = generateSample(data);
    const QStringList p1 = pageTexts(doc.pages[0]);
    // User 1's two changes follow user 1, before user 2; upper-cased by the get-text handler.
    const auto u1 = p1.indexOf(QStringLiteral("Usuário 01"));
    const auto u2 = p1.indexOf(QStringLiteral("Usuário 02"));
    ASSERT_GE(u1, 0);
    const auto inc = p1.indexOf(QStringLiteral("INCLUSÃO"));
    const auto senha = p1.indexOf(QStringLiteral("TROCA DE SENHA"));
    EXPECT_TRUE(u1 < inc && inc < senha && senha < u2);
    EXPECT_EQ(p1.count(QStringLiteral("Alterações:")), 1);   // user 2 has none: no title either
    EXPECT_TRUE(p1.contains(QStringLiteral("01/03/2024")));

    int changes = 0;
    for (const Page &p : doc.pages) {
        changes += int(pageTexts(p).count(QStringLiteral("Alterações:")));
        EXPECT_FALSE(pageTexts(p).contains(QStringLiteral("NUNCA IMPRESSO")));   // band hidden by the template
        EXPECT_FALSE(pageTexts(p).contains(QStringLiteral("Usuário 50")));       // band hidden by a handler
        EXPECT_FALSE(pageTexts(p).contains(QStringLiteral("EXCLUSÃO")));          // ...with its detail
    }
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(data.hiddenRows, 1);

    // The variable computed by a handler, row by row.
    EXPECT_TRUE(pageTexts(doc.pages[1]).contains(QStringLiteral("normal")));
    EXPECT_TRUE(pageTexts(doc.pages[3]).contains(QStringLiteral("alta")));
    // The stretched memo wraps and the image is decoded.
    bool image = false;
    for (const PageItem &it : doc.pages[0].items) {
        if (it.kind == PageItem::Kind::Image)
            image = !it.image.isNull();
        if (it.text.startsWith(QStringLiteral("Usuários do sistema"))) {
            EXPECT_TRUE(it.wordWrap);
            EXPECT_GT(it.rect.height(), 5.0);
        }
    }
    EXPECT_TRUE(image);
}

TEST(Engine, HandlersReadThePageAndSkipComponentsTheTemplateLacks)
{
    SampleData data;
    QList<int> pages;
    bool missingWasNull = false;
    data.handlers.add(QStringLiteral("bndUsuarioBeforePrint"), [&](ReportEvent &e) {
        pages << e.pageNo;
        missingWasNull = e.findComponent(QStringLiteral("lblNaoExiste")) == nullptr;
        if (Component *c = e.findComponent(QStringLiteral("lblTotalGeral")))
            c->text = QStringLiteral("Total dos usuários:");
        e.band->visible = true;
    });
    const ReportDocument doc = generateSample(data);
    EXPECT_TRUE(missingWasNull);
    EXPECT_EQ(pages.first(), 1);
    EXPECT_EQ(pages.last(), 4);
    EXPECT_EQ(pageOf(doc, QStringLiteral("Total dos usuários:")), 4);
    EXPECT_EQ(pageOf(doc, QStringLiteral("Usuário 50")), 4);
}

TEST(Engine, StrictBindingNamesTheFileAndTheMissingName)
{
    struct Case { std::function<void(SampleData &)> change; const char *expected; };
    const Case cases[] = {
        {[](SampleData &d) { d.handlers = HandlerSet(); }, "rotina \"bndUsuarioBeforePrint\""},
        {[](SampleData &d) { d.pipelines = PipelineSet(); d.pipelines.add(&d.usuarios); }, "pipeline \"plAlteracoes\""},
    };
    for (const Case &c : cases) {
        SampleData data;
        c.change(data);
        try {
            generateSample(data);
            ADD_FAILURE() << "no error for " << c.expected;
        } catch (const ReportError &e) {
            EXPECT_TRUE(e.message().contains(fixturePath(QStringLiteral("usuarios.rtm")))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected))) << e.message().toStdString();
        }
    }
    // A field the pipeline does not have.
    SampleData data;
    MemoryPipeline semSetor(QStringLiteral("plUsuarios"), {QStringLiteral("ID"), QStringLiteral("NOME"),
                                                           QStringLiteral("SALARIO"), QStringLiteral("ATIVO")});
    data.pipelines.add(&semSetor);
    try {
        generateSample(data);
        ADD_FAILURE() << "no error for a missing field";
    } catch (const ReportError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("não tem o campo \"SETOR\""))) << e.message().toStdString();
    }
}

TEST(Engine, ReportWithoutRowsPrintsItsFrame)
{
    SampleData data;
    data.usuarios.clear();
    const ReportDocument doc = generateSample(data);
    ASSERT_EQ(doc.pageCount(), 1);
    const QStringList texts = pageTexts(doc.pages[0]);
    EXPECT_TRUE(texts.contains(QStringLiteral("Relatório de Usuários")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Fim do relatório")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Setor:")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Página 1 de 1")));
}
