#include "framework/report/ReportEngine.h"

#include "framework/report/PageRenderer.h"
#include "framework/report/ReportError.h"
#include "framework/routines/AmountCell.h"

#include <QFileInfo>

#include <QSet>

namespace report {

// ---------------------------------------------------------------- events and handlers

const Handler *HandlerSet::find(const QString &name) const
{
    auto it = m_handlers.constFind(name.toLower());
    return it == m_handlers.constEnd() ? nullptr : &it.value();
}

Component *ReportEvent::findComponent(const QString &name) const
{
    return engine ? engine->reportTemplate().component(name) : nullptr;
}

Band *ReportEvent::findBand(const QString &name) const
{
    return engine ? engine->reportTemplate().band(name) : nullptr;
}

Pipeline *ReportEvent::pipeline(const QString &name) const
{
    return engine ? engine->pipelines().find(name) : nullptr;
}

QVariant ReportEvent::variable(const QString &name) const
{
    return engine ? engine->variableValue(name) : QVariant();
}

namespace {

// An amount meets its cell by the one printing rule (framework/routines/AmountCell.h): too wide
// in its font, it prints without thousands separators; still too wide, the print stops naming
// the template, page, band and component.
QString fitToComponent(const Component &c, const QString &text, QChar thousands, const ReportTemplate *tpl, int page,
                       const QString &band)
{
    const auto fits = [&](const QString &t) {
        return measureWidthBound(t, c.font) <= c.width || measureTextWidth(t, c.font) <= c.width + 1e-6;
    };
    // The common amount fits as it is: the place, which only a message names, is not made.
    if (c.width <= 0 || fits(text))
        return text;
    const QString file = !tpl ? QString() : tpl->fileName.isEmpty() ? tpl->name : QFileInfo(tpl->fileName).fileName();
    try {
        return FitAmountText(text, thousands, fits, AmountCellPlace{file, page, band, c.name});
    } catch (const AmountTooWideError &e) {
        throw ReportError(e.message());
    }
}

} // namespace

QString ReportEvent::fitAmount(const Component &c, Money amount, const QString &mask) const
{
    const display::Separators sep;
    return fitToComponent(c, display::formatNumber(mask, amount, sep), sep.thousands,
                          engine ? &engine->reportTemplate() : nullptr,
                          pageNo > 0 ? pageNo : (engine ? engine->pageNo() : 0), band ? band->name : QString());
}

// ---------------------------------------------------------------- binding

namespace {

class Binder
{
public:
    Binder(const ReportTemplate &t, const PipelineSet &p, const HandlerSet &h, FieldUses *uses)
        : m_t(t), m_p(p), m_h(h), m_uses(uses) {}

    void run()
    {
        const Pipeline *body = pipeline(m_t.body.pipeline);
        if (m_t.pageHeader)
            band(*m_t.pageHeader, body, m_t.body);
        section(m_t.body, nullptr);
        if (m_t.pageFooter)
            band(*m_t.pageFooter, body, m_t.body);
    }

private:
    [[noreturn]] void fail(const QString &what) const
    {
        throw ReportError(QStringLiteral("Modelo de relatório \"%1\": %2").arg(m_t.fileName, what));
    }

    const Pipeline *pipeline(const QString &name) const
    {
        if (name.isEmpty())
            return nullptr;
        const Pipeline *p = m_p.find(name);
        if (!p)
            fail(QStringLiteral("o formulário não oferece o pipeline \"%1\".").arg(name));
        return p;
    }

    void field(const Pipeline *p, const QString &field, const QString &owner) const
    {
        if (!p)
            fail(QStringLiteral("\"%1\" usa o campo \"%2\" sem pipeline.").arg(owner, field));
        if (!p->hasField(field))
            fail(QStringLiteral("o pipeline \"%1\" não tem o campo \"%2\" (usado em \"%3\").").arg(p->name(), field, owner));
        if (m_uses) {
            QStringList &fields = (*m_uses)[p];
            const QString name = field.toUpper();
            if (!fields.contains(name))
                fields << name;
        }
    }

    void handler(const QString &name) const
    {
        if (!name.isEmpty() && !m_h.find(name))
            fail(QStringLiteral("o formulário não oferece a rotina \"%1\".").arg(name));
    }

    void section(const Section &s, const Pipeline *master)
    {
        const Pipeline *p = pipeline(s.pipeline);
        for (const auto &[m, d] : s.links) {
            field(master, m, s.name);
            field(p, d, s.name);
        }
        for (const Group &g : s.groups) {
            field(p, g.breakField, g.name);
            if (g.header)
                band(*g.header, p, s);
            if (g.footer)
                band(*g.footer, p, s);
        }
        for (const std::optional<Band> *b : {&s.title, &s.detail, &s.summary})
            if (*b)
                band(**b, p, s);
    }

    void band(const Band &b, const Pipeline *p, const Section &s)
    {
        handler(b.beforePrint);
        handler(b.afterPrint);
        handler(b.beforeGenerate);
        for (const Component &c : b.components) {
            handler(c.onCalc);
            handler(c.onGetText);
            handler(c.onPrint);
            const Pipeline *cp = c.pipeline.isEmpty() ? p : pipeline(c.pipeline);
            if (c.kind == Component::Kind::Field || (c.kind == Component::Kind::Memo && !c.field.isEmpty()))
                field(cp, c.field, c.name);
            if (c.kind == Component::Kind::Variable && c.calc == Component::Calc::Sum)
                field(cp, c.field, c.name);
            if (c.kind == Component::Kind::Variable && !c.reset.isEmpty()
                && c.reset != QLatin1String("report") && c.reset != QLatin1String("page")) {
                bool found = false;
                for (const Group &g : s.groups)
                    if (g.name.compare(c.reset, Qt::CaseInsensitive) == 0)
                        found = true;
                if (!found)
                    fail(QStringLiteral("a variável \"%1\" volta a zero no grupo \"%2\", que não existe.").arg(c.name, c.reset));
            }
        }
        for (const Section &sub : b.subreports)
            section(sub, p);
    }

    const ReportTemplate &m_t;
    const PipelineSet &m_p;
    const HandlerSet &m_h;
    FieldUses *m_uses;
};

QVariant addValues(const QVariant &acc, const QVariant &v)
{
    if (!v.isValid() || v.isNull() || !display::isNumeric(v))
        return acc;
    auto isMoney = [](const QVariant &x) { return x.metaType() == QMetaType::fromType<Money>(); };
    auto isFloat = [](const QVariant &x) {
        return x.typeId() == QMetaType::Double || x.typeId() == QMetaType::Float;
    };
    if (!acc.isValid() || acc.isNull())
        return isMoney(v) ? v : isFloat(v) ? QVariant(v.toDouble()) : QVariant(v.toLongLong());
    if (isFloat(acc) || isFloat(v)) {
        auto d = [&](const QVariant &x) { return isMoney(x) ? x.value<Money>().raw() / double(Money::Scale) : x.toDouble(); };
        return d(acc) + d(v);
    }
    if (isMoney(acc) || isMoney(v)) {
        auto m = [&](const QVariant &x) { return isMoney(x) ? x.value<Money>() : Money::fromInt(x.toLongLong()); };
        return QVariant::fromValue(m(acc) + m(v));
    }
    return acc.toLongLong() + v.toLongLong();
}

} // namespace

void bindTemplate(const ReportTemplate &tpl, const PipelineSet &pipelines, const HandlerSet &handlers, FieldUses *uses)
{
    if (uses)
        uses->clear();
    Binder(tpl, pipelines, handlers, uses).run();
}

// ---------------------------------------------------------------- generation

struct ReportEngine::State
{
    ReportEngine *self = nullptr;
    ReportTemplate tpl;
    const PipelineSet &pipes;
    const HandlerSet &handlers;
    QDateTime printTime;
    display::Separators sep;

    PageSink *sink = nullptr;
    Page page;                 // the page being made
    bool pageOpen = false;
    int pageNo = 0;
    double y = 0, limit = 0;
    bool bodyOnPage = false;

    // Values shown for each pipeline: the current row, or the previous one while group footers
    // print (the cursor has already moved to the row that broke the group).
    QHash<const Pipeline *, QVariantList> shown;
    // The fields of each pipeline the template reads (bindTemplate), by index.
    QHash<const Pipeline *, QList<int>> read;
    QHash<const Component *, QVariant> vars;
    QHash<const Component *, QImage> images;
    // Variables by the section whose rows they run over.
    QHash<const Section *, QList<Component *>> sectionVars;

    std::vector<PageCountSlot> pageCountSlots;   // of the page being made

    State(ReportTemplate t, const PipelineSet &p, const HandlerSet &h)
        : tpl(std::move(t)), pipes(p), handlers(h) {}

    // ------------------------------------------------ helpers

    void fire(const QString &name, ReportEvent &ev)
    {
        if (name.isEmpty())
            return;
        if (const Handler *h = handlers.find(name)) {
            ev.pageNo = pageNo;
            ev.engine = self;
            (*h)(ev);
        }
    }

    void fireBand(const QString &name, ReportEvent::Kind kind, Band &b)
    {
        ReportEvent ev;
        ev.kind = kind;
        ev.band = &b;
        fire(name, ev);
    }

    void collectVars(Section &s, Band *b)
    {
        if (!b)
            return;
        for (Component &c : b->components)
            if (c.kind == Component::Kind::Variable)
                sectionVars[&s].append(&c);
        for (Section &sub : b->subreports)
            collectSection(sub);
    }

    void collectSection(Section &s)
    {
        for (Group &g : s.groups) {
            collectVars(s, g.header ? &*g.header : nullptr);
            collectVars(s, g.footer ? &*g.footer : nullptr);
        }
        for (std::optional<Band> *b : {&s.title, &s.detail, &s.summary})
            collectVars(s, *b ? &**b : nullptr);
    }

    void resetVars(const std::function<bool(const Component &)> &which)
    {
        for (auto &list : sectionVars)
            for (Component *c : list)
                if (which(*c))
                    vars[c] = QVariant();
    }

    // A row of a section was reached: every running variable of the section takes it in.
    void traverse(Section &s, Pipeline *p, Band *detail)
    {
        for (Component *c : sectionVars.value(&s)) {
            switch (c->calc) {
            case Component::Calc::Sum: {
                Pipeline *cp = c->pipeline.isEmpty() ? p : pipes.find(c->pipeline);
                vars[c] = addValues(vars.value(c), fieldValue(cp, c->field));
                break;
            }
            case Component::Calc::Count:
                vars[c] = vars.value(c).toLongLong() + 1;
                break;
            case Component::Calc::Handler: {
                ReportEvent ev;
                ev.kind = ReportEvent::Kind::Calc;
                ev.band = detail;
                ev.component = c;
                ev.value = vars.value(c);
                fire(c->onCalc, ev);
                vars[c] = ev.value;
                break;
            }
            default:
                break;
            }
        }
    }

    QVariant fieldValue(Pipeline *p, const QString &field)
    {
        if (!p)
            return {};
        int i = p->fieldIndex(field);
        if (i < 0)
            return {};
        auto it = shown.constFind(p);
        if (it != shown.constEnd())
            return i < it->size() ? it->at(i) : QVariant();
        return p->value(i);
    }

    // The row on show: the fields the template reads; the others stay null (the handlers read the
    // pipeline itself).
    QVariantList rowOf(Pipeline *p)
    {
        QVariantList row(p->fieldNames().size());
        for (int i : read.value(p))
            row[i] = p->value(i);
        return row;
    }

    // ------------------------------------------------ pages

    // The handler variables of a page header or footer are asked for their value as the band
    // prints: the first page's header prints before any row has been reached.
    void calcPageBand(Band &b)
    {
        for (Component &c : b.components) {
            if (c.kind != Component::Kind::Variable || c.calc != Component::Calc::Handler)
                continue;
            ReportEvent ev;
            ev.kind = ReportEvent::Kind::Calc;
            ev.band = &b;
            ev.component = &c;
            ev.value = vars.value(&c);
            fire(c.onCalc, ev);
            vars[&c] = ev.value;
        }
    }

    // The finished page goes to the sink and is dropped here.
    void handOver()
    {
        if (!pageOpen)
            return;
        pageOpen = false;
        sink->addPage(std::move(page), pageNo, std::move(pageCountSlots));
        page = Page();
        pageCountSlots.clear();
    }

    void startPage()
    {
        handOver();
        page = Page();
        page.width = tpl.page.width;
        page.height = tpl.page.height;
        pageOpen = true;
        ++pageNo;
        bodyOnPage = false;
        resetVars([](const Component &c) { return c.reset == QLatin1String("page"); });
        y = tpl.page.top;
        limit = tpl.page.height - tpl.page.bottom - (tpl.pageFooter ? tpl.pageFooter->height : 0);
        if (tpl.pageHeader) {
            Band &h = *tpl.pageHeader;
            calcPageBand(h);
            fireBand(h.beforePrint, ReportEvent::Kind::BeforePrint, h);
            if (h.visible) {
                double height = measure(h, bodyPipeline());
                fireBand(h.beforeGenerate, ReportEvent::Kind::BeforeGenerate, h);
                produce(h, bodyPipeline(), y, height);
                y += height;
                fireBand(h.afterPrint, ReportEvent::Kind::AfterPrint, h);
            }
        }
    }

    void finishPage()
    {
        if (!tpl.pageFooter)
            return;
        Band &f = *tpl.pageFooter;
        fireBand(f.beforePrint, ReportEvent::Kind::BeforePrint, f);
        if (!f.visible)
            return;
        fireBand(f.beforeGenerate, ReportEvent::Kind::BeforeGenerate, f);
        produce(f, bodyPipeline(), tpl.page.height - tpl.page.bottom - f.height, f.height);
        fireBand(f.afterPrint, ReportEvent::Kind::AfterPrint, f);
    }

    void newPage()
    {
        finishPage();
        startPage();
    }

    Pipeline *bodyPipeline() { return tpl.body.pipeline.isEmpty() ? nullptr : pipes.find(tpl.body.pipeline); }

    // ------------------------------------------------ bands

    QString memoText(Component &c, Pipeline *p)
    {
        if (c.field.isEmpty())
            return c.text;
        Pipeline *cp = c.pipeline.isEmpty() ? p : pipes.find(c.pipeline);
        return display::formatValue(c.format, fieldValue(cp, c.field), sep);
    }

    double measure(Band &b, Pipeline *p)
    {
        double h = b.height;
        for (Component &c : b.components)
            if (c.visible && c.kind == Component::Kind::Memo && c.stretch)
                h = std::max(h, c.y + measureTextHeight(memoText(c, p), c.font, c.width, c.wordWrap));
        return h;
    }

    // Prints a body band: before print (which may hide it), the page break when it does not fit,
    // `placed` (running totals take the row only once its page is known), then the items.
    bool printBand(Band &b, Pipeline *p, const std::function<void()> &placed = {})
    {
        fireBand(b.beforePrint, ReportEvent::Kind::BeforePrint, b);
        if (!b.visible)
            return false;
        double height = measure(b, p);
        if (y + height > limit + 1e-6 && bodyOnPage)
            newPage();
        if (placed)
            placed();
        fireBand(b.beforeGenerate, ReportEvent::Kind::BeforeGenerate, b);
        produce(b, p, y, height);
        y += height;
        bodyOnPage = true;
        fireBand(b.afterPrint, ReportEvent::Kind::AfterPrint, b);
        return true;
    }

    QVariant variableValue(Component &c)
    {
        switch (c.calc) {
        case Component::Calc::Page: return pageNo;
        case Component::Calc::Date: return printTime.date();
        case Component::Calc::DateTime: return printTime;
        default: return vars.value(&c);
        }
    }

    QString fitAmount(const Component &c, const Band &b, const QVariant &value, const QString &text)
    {
        if (value.metaType() != QMetaType::fromType<Money>())
            return text;
        return fitToComponent(c, text, sep.thousands, &tpl, pageNo, b.name);
    }

    void produce(Band &b, Pipeline *p, double top, double height)
    {
        const double left = tpl.page.left;
        for (Component &c : b.components) {
            if (!c.onPrint.isEmpty()) {
                ReportEvent ev;
                ev.kind = ReportEvent::Kind::Print;
                ev.band = &b;
                ev.component = &c;
                fire(c.onPrint, ev);
            }
            if (!c.visible)
                continue;
            PageItem it;
            it.rect = QRectF(left + c.x, top + c.y, c.width, c.height);
            Pipeline *cp = c.pipeline.isEmpty() ? p : pipes.find(c.pipeline);
            bool pageCount = false;
            switch (c.kind) {
            case Component::Kind::Label:
                it.text = c.text;
                break;
            case Component::Kind::Field:
                it.value = fieldValue(cp, c.field);
                it.text = fitAmount(c, b, it.value, display::formatValue(c.format, it.value, sep));
                break;
            case Component::Kind::Variable:
                if (c.calc == Component::Calc::PageCount || c.calc == Component::Calc::PageOfPages) {
                    pageCount = true;
                } else {
                    it.value = variableValue(c);
                    it.text = fitAmount(c, b, it.value, display::formatValue(c.format, it.value, sep));
                }
                break;
            case Component::Kind::Memo:
                it.text = memoText(c, p);
                it.wordWrap = c.wordWrap;
                if (c.stretch)
                    it.rect.setHeight(std::max(c.height, height - c.y));
                break;
            case Component::Kind::Line:
                it.kind = PageItem::Kind::Line;
                it.weight = c.weight;
                it.vertical = c.vertical;
                break;
            case Component::Kind::Frame:
                it.kind = PageItem::Kind::Frame;
                it.weight = c.weight;
                break;
            case Component::Kind::Image: {
                it.kind = PageItem::Kind::Image;
                auto found = images.constFind(&c);
                if (found == images.constEnd())
                    found = images.insert(&c, QImage::fromData(c.image));
                it.image = *found;
                break;
            }
            }
            if (it.kind == PageItem::Kind::Text) {
                it.font = c.font;
                it.align = c.align;
                if (!display::isNumeric(it.value))
                    it.value = QVariant();
                if (!c.onGetText.isEmpty() && !pageCount) {
                    ReportEvent ev;
                    ev.kind = ReportEvent::Kind::GetText;
                    ev.band = &b;
                    ev.component = &c;
                    ev.text = it.text;
                    fire(c.onGetText, ev);
                    if (ev.text != it.text) {
                        it.text = ev.text;
                        it.value = QVariant();
                    }
                }
            }
            page.items.push_back(std::move(it));
            if (pageCount)
                pageCountSlots.push_back({page.items.size() - 1, c.calc == Component::Calc::PageOfPages, c.format, sep});
        }
    }

    // ------------------------------------------------ sections

    void runSection(Section &s, const QVariantMap &link, bool isBody)
    {
        Pipeline *p = s.pipeline.isEmpty() ? nullptr : pipes.find(s.pipeline);
        resetVars([&](const Component &c) {
            return sectionVars.value(&s).contains(const_cast<Component *>(&c))
                && (c.reset.isEmpty() || c.reset == QLatin1String("report"));
        });
        if (p)
            p->open(link);
        bool hasRow = p ? p->next() : true;
        if (!isBody && !hasRow)
            return;   // a detail without rows prints nothing, not even its title
        if (p && hasRow)
            shown.insert(p, rowOf(p));

        if (s.title)
            printBand(*s.title, p);

        std::vector<int> breakIdx;
        for (Group &g : s.groups)
            breakIdx.push_back(p ? p->fieldIndex(g.breakField) : -1);

        bool first = true;
        QVariantList prev;
        while (hasRow) {
            QVariantList cur = p ? rowOf(p) : QVariantList();
            int broken = first ? 0 : int(s.groups.size());
            if (!first)
                for (size_t g = 0; g < s.groups.size(); ++g)
                    if (breakIdx[g] >= 0 && !sameLinkValue(cur.value(breakIdx[g]), prev.value(breakIdx[g]))) {
                        broken = int(g);
                        break;
                    }
            if (!first && broken < int(s.groups.size())) {
                // Footers show the group that ended, so the previous row stays shown meanwhile.
                for (int g = int(s.groups.size()) - 1; g >= broken; --g)
                    if (s.groups[size_t(g)].footer)
                        printBand(*s.groups[size_t(g)].footer, p);
                bool pageBreak = false;
                for (size_t g = size_t(broken); g < s.groups.size(); ++g)
                    pageBreak = pageBreak || s.groups[g].newPage;
                if (pageBreak && bodyOnPage)
                    newPage();
            }
            if (p)
                shown.insert(p, cur);
            for (size_t g = size_t(broken); g < s.groups.size(); ++g) {
                const QString name = s.groups[g].name;
                resetVars([&](const Component &c) { return c.reset.compare(name, Qt::CaseInsensitive) == 0; });
                if (s.groups[g].header)
                    printBand(*s.groups[g].header, p);
            }

            bool printed = true;
            if (s.detail)
                printed = printBand(*s.detail, p, [&] { traverse(s, p, &*s.detail); });
            else
                traverse(s, p, nullptr);
            if (printed && s.detail)
                for (Section &sub : s.detail->subreports) {
                    QVariantMap subLink;
                    for (const auto &[m, d] : sub.links)
                        subLink.insert(d, fieldValue(p, m));
                    runSection(sub, subLink, false);
                }

            prev = cur;
            first = false;
            hasRow = p ? p->next() : false;
        }
        if (p && !first)
            shown.insert(p, prev);
        if (!first)
            for (int g = int(s.groups.size()) - 1; g >= 0; --g)
                if (s.groups[size_t(g)].footer)
                    printBand(*s.groups[size_t(g)].footer, p);
        // A summary's sub-reports (a closing table of another pipeline) print after it.
        if (s.summary && printBand(*s.summary, p))
            for (Section &sub : s.summary->subreports) {
                QVariantMap subLink;
                for (const auto &[m, d] : sub.links)
                    subLink.insert(d, fieldValue(p, m));
                runSection(sub, subLink, false);
            }
    }
};

ReportEngine::ReportEngine(ReportTemplate tpl, const PipelineSet &pipelines, const HandlerSet &handlers)
    : d(std::make_unique<State>(std::move(tpl), pipelines, handlers))
{
    d->self = this;
    d->printTime = QDateTime::currentDateTime();
}

ReportEngine::~ReportEngine() = default;

namespace {

// Keeps every page: the preview and the exports that need the whole document.
class DocumentSink : public PageSink
{
public:
    explicit DocumentSink(ReportDocument &doc) : m_doc(doc) {}
    void addPage(Page &&page, int, std::vector<PageCountSlot> &&counts) override
    {
        m_doc.pages.push_back(std::move(page));
        if (!counts.empty())
            m_counts.emplace_back(m_doc.pages.size() - 1, std::move(counts));
    }
    void finish(int pageCount) override
    {
        for (const auto &[index, counts] : m_counts)
            fillPageCounts(m_doc.pages[index], int(index) + 1, counts, pageCount);
    }

private:
    ReportDocument &m_doc;
    std::vector<std::pair<size_t, std::vector<PageCountSlot>>> m_counts;
};

} // namespace

void fillPageCounts(Page &page, int pageNo, const std::vector<PageCountSlot> &counts, int total)
{
    for (const PageCountSlot &slot : counts) {
        if (slot.item >= page.items.size())
            continue;
        PageItem &it = page.items[slot.item];
        if (!slot.pageOfPages) {
            it.value = total;
            it.text = display::formatValue(slot.format, total, slot.sep);
        } else {
            it.text = QStringLiteral("Página %1 de %2").arg(pageNo).arg(total);
        }
    }
}

ReportDocument ReportEngine::generate()
{
    ReportDocument doc;
    doc.name = d->tpl.name;
    DocumentSink sink(doc);
    generate(sink);
    return doc;
}

void ReportEngine::generate(PageSink &sink)
{
    FieldUses uses;
    bindTemplate(d->tpl, d->pipes, d->handlers, &uses);
    d->read.clear();
    for (auto it = uses.begin(); it != uses.end(); ++it)
        for (const QString &field : it.value())
            d->read[it.key()] << it.key()->fieldIndex(field);
    d->tpl.page.applyPaper();
    d->sink = &sink;
    d->page = Page();
    d->pageOpen = false;
    d->pageNo = 0;
    d->shown.clear();
    d->vars.clear();
    d->pageCountSlots.clear();
    d->sectionVars.clear();
    d->collectSection(d->tpl.body);
    for (std::optional<Band> *b : {&d->tpl.pageHeader, &d->tpl.pageFooter})
        d->collectVars(d->tpl.body, *b ? &**b : nullptr);

    d->startPage();
    d->runSection(d->tpl.body, {}, true);
    d->finishPage();
    d->handOver();
    d->sink = nullptr;
    sink.finish(d->pageNo);
}

int ReportEngine::pageNo() const { return d->pageNo; }
ReportTemplate &ReportEngine::reportTemplate() { return d->tpl; }
const PipelineSet &ReportEngine::pipelines() const { return d->pipes; }
void ReportEngine::setPrintTime(const QDateTime &when) { d->printTime = when; }
void ReportEngine::setSeparators(const display::Separators &sep) { d->sep = sep; }

QVariant ReportEngine::variableValue(const QString &name) const
{
    Component *c = d->tpl.component(name);
    if (!c || c->kind != Component::Kind::Variable)
        return {};
    return d->variableValue(*c);
}

} // namespace report
