#pragma once
// ReportEngine makes a report's pages once, from a bound template, the form's pipelines and the
// form's handlers, into a page model that every device renders.
//
// Order of a report: page header on every page; the title once; for every row of the body's
// pipeline the group headers that start, the detail band and its sub-reports (a detail pipeline
// re-opened with the master row's link values), then the group footers that end; the summary;
// the page footer at the bottom of every page. A group asked to start new pages begins each new
// value (but the first) on a new page. A band that does not fit moves to the next page.
//
// Handlers run on band events (before print, which may hide or show the band; before generate;
// after print) and on component events (calc of a variable for every row of its section, get
// text, print). They read the page number and find components and bands by name; a name the
// template lacks gives nullptr, so a form's handlers can skip it.

#include "framework/routines/DisplayFormats.h"
#include "framework/report/PageModel.h"
#include "framework/report/Pipeline.h"
#include "framework/report/ReportTemplate.h"

#include <QDateTime>
#include <QHash>
#include <functional>

namespace report {

class ReportEngine;

struct ReportEvent
{
    enum class Kind { BeforePrint, AfterPrint, BeforeGenerate, Calc, GetText, Print };
    Kind kind = Kind::BeforePrint;
    Band *band = nullptr;             // the band of the event (of the component, for component events)
    Component *component = nullptr;   // component events
    QVariant value;                   // Calc: the variable's value, to be replaced
    QString text;                     // GetText: the text about to print, to be replaced
    int pageNo = 0;
    ReportEngine *engine = nullptr;

    Component *findComponent(const QString &name) const;
    Band *findBand(const QString &name) const;
    Pipeline *pipeline(const QString &name) const;
    QVariant variable(const QString &name) const;
    // An amount a handler writes into a label (or any component): formatted with the mask and
    // fitted to the component by the one printing rule (framework/routines/AmountCell.h). Too
    // wide even without thousands separators, it raises ReportError naming the template, the
    // page, the band and the component.
    QString fitAmount(const Component &c, Money amount, const QString &mask = QStringLiteral("#,0.00")) const;
};

using Handler = std::function<void(ReportEvent &)>;

// An item of a page that prints the report's number of pages ("Página 3 de 12", or the count
// alone), known only once the last page is made.
struct PageCountSlot
{
    size_t item = 0;             // index in the page's items
    bool pageOfPages = false;    // "Página X de Y"; else the count through `format`
    QString format;
    display::Separators sep;
};

// Fills the page-count items of page `pageNo` (from 1) of a report of `total` pages.
void fillPageCounts(Page &page, int pageNo, const std::vector<PageCountSlot> &counts, int total);

// Where pages go as the engine finishes each one: a device that paints or writes them and lets
// them go, so a report's memory follows its page, not its length.
class PageSink
{
public:
    virtual ~PageSink() = default;
    // The page `pageNo` (from 1), finished. `counts` are its items still waiting for the number of
    // pages (fillPageCounts, once finish() tells it).
    virtual void addPage(Page &&page, int pageNo, std::vector<PageCountSlot> &&counts) = 0;
    // Every page was handed over; `pageCount` pages in all.
    virtual void finish(int pageCount) = 0;
};

// The handlers a form publishes, by name (case-insensitive).
class HandlerSet
{
public:
    void add(const QString &name, Handler h) { m_handlers.insert(name.toLower(), std::move(h)); }
    const Handler *find(const QString &name) const;

private:
    QHash<QString, Handler> m_handlers;
};

// The fields the template reads of each pipeline (upper case, each once): its fields, memos and
// sums, its group breaks, and the links of its sub-reports on both sides. Nothing else of a row
// reaches a page but what the form's handlers read themselves.
using FieldUses = QHash<const Pipeline *, QStringList>;

// Checks that every pipeline, field and handler the template names is offered by the form.
// Raises ReportError naming the template file and the first missing name. `uses`, when given,
// receives the fields the template reads.
void bindTemplate(const ReportTemplate &tpl, const PipelineSet &pipelines, const HandlerSet &handlers,
                  FieldUses *uses = nullptr);

class ReportEngine
{
public:
    ReportEngine(ReportTemplate tpl, const PipelineSet &pipelines, const HandlerSet &handlers);
    ~ReportEngine();

    // Binds (see bindTemplate) and generates every page.
    ReportDocument generate();
    // The same run, each page handed to `sink` as soon as it is finished and not kept.
    void generate(PageSink &sink);

    // For handlers, while generating.
    int pageNo() const;
    ReportTemplate &reportTemplate();
    const PipelineSet &pipelines() const;
    QVariant variableValue(const QString &name) const;

    // The moment printed by date variables (the current time unless set).
    void setPrintTime(const QDateTime &when);
    void setSeparators(const display::Separators &sep);

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace report
