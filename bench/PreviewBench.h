#pragma once
// The preview mode of the book and conference benches ("--preview"): the report shown in its
// preview tab (or the text book in the text preview), as a user opens it. The month is made
// once into pages that are let go (unmeasured: the database's cache fills, and the time is the
// pages' own), then the preview is measured: the time until its first page is painted on the
// (offscreen) screen, the time until the last page is made, and the memory the preview added,
// its pages then all paged through to the last and back. Then, unless "--no-whole", the same
// pages made whole in memory, as the preview held them before it spooled them, for the time and
// memory beside it. Prints <name>_preview_added_mb, <name>_preview_peak_mb,
// <name>_preview_first_page_ms, <name>_preview_pages, <name>_whole_added_mb; last line
// <name>_preview_vs_whole_time_ratio (the preview's time for all its pages ÷ the whole
// document's; lower is better).

#include "bench/BenchOptions.h"
#include "framework/mainwin/DockHost.h"
#include "framework/report/PrintPreview.h"
#include "framework/textprint/TextPreview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <cstdio>
#include <functional>

namespace previewbench {

// The time the form took to prepare its report (its statements run) within the preview's run,
// set by the preview step, so the first page's time can be told apart from the form's own work.
inline double &PrepareMs()
{
    static double ms = -1;
    return ms;
}

// Runs `prepare` and notes its time in PrepareMs.
template <typename F>
void TimedPrepare(F prepare)
{
    QElapsedTimer t;
    t.start();
    prepare();
    PrepareMs() = t.nsecsElapsed() / 1e6;
}

// Pages made and let go.
struct DroppedPages : report::PageSink
{
    int pages = 0;
    void addPage(report::Page &&, int, std::vector<report::PageCountSlot> &&) override { ++pages; }
    void finish(int pageCount) override { pages = pageCount; }
};

// Takes "--preview" and "--no-whole" out of the arguments.
struct Mode
{
    bool preview = false;
    bool whole = true;
};

inline Mode TakeMode(QStringList &args)
{
    Mode m;
    m.preview = args.removeAll(QStringLiteral("--preview")) > 0;
    m.whole = args.removeAll(QStringLiteral("--no-whole")) == 0;
    return m;
}

// Hears of the first page a preview paints (the report preview docked as a tab, or the text
// preview window), from the moment it is armed.
class FirstPaint : public QObject
{
public:
    FirstPaint() { qApp->installEventFilter(this); }
    ~FirstPaint() override { qApp->removeEventFilter(this); }

    void arm()
    {
        m_clock.start();
        m_ms = -1;
        m_pages = 0;
    }
    double ms() const { return m_ms; }
    int pages() const { return m_pages; }
    // The report preview last opened or the text one.
    QPointer<report::TrbPrintPreview> report;
    QPointer<textprint::TextPreview> text;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show) {
            if (auto *r = qobject_cast<report::TrbPrintPreview *>(o); r && r != report) {
                report = r;
                connect(r->ppViewer1, &report::PreviewViewer::pagePainted, this, [this] { painted(); });
            } else if (auto *t = qobject_cast<textprint::TextPreview *>(o); t && t != text) {
                text = t;
                connect(t, &textprint::TextPreview::pagePainted, this, [this] { painted(); });
            }
        }
        return false;
    }

private:
    void painted()
    {
        if (m_ms < 0)
            m_ms = m_clock.nsecsElapsed() / 1e6;
    }
    QElapsedTimer m_clock;
    double m_ms = -1;
    int m_pages = 0;
};

// Pages the preview on screen to its last page and back to its first, each painted.
inline int PageThrough(FirstPaint &fp)
{
    auto paint = [] { QCoreApplication::processEvents(); };
    if (fp.report) {
        report::PreviewViewer *v = fp.report->ppViewer1;
        const int n = v->pageCount();
        for (int p : {n / 2, n, n - 1, 1}) {
            v->gotoPage(std::max(1, p));
            v->viewport()->repaint();
            paint();
        }
        return n;
    }
    if (fp.text) {
        const int n = fp.text->pageCount();
        for (int p : {n / 2, n, n - 1, 1}) {
            fp.text->showPage(std::max(1, p));
            fp.text->repaint();
            paint();
        }
        return n;
    }
    return 0;
}

// Runs the mode: `warm` makes the pages and lets them go, `preview` opens the preview,
// `whole` makes the whole document in memory (returns its pages).
inline int Run(const char *name, const Mode &mode, const std::function<void()> &warm,
               const std::function<void()> &preview, const std::function<int()> &whole)
{
    QTabWidget tabs;
    tabs.resize(1024, 768);
    tabs.show();
    TabWidgetDockHost host(&tabs);
    setDockHost(&host);
    FirstPaint fp;
    warm();

    double previewMs = 0;
    int pages = 0;
    {
        const PeakMemory memory;
        fp.arm();
        QElapsedTimer t;
        t.start();
        preview();
        previewMs = t.nsecsElapsed() / 1e6;
        pages = PageThrough(fp);
        memory.print((QByteArray(name) + "_preview").constData());
    }
    std::printf("%s_preview_first_page_ms=%.0f\n", name, fp.ms());
    if (PrepareMs() >= 0)
        std::printf("%s_preview_prepare_ms=%.0f (the form's report prepared, within the first page's time)\n", name,
                    PrepareMs());
    std::printf("%s_preview_pages=%d\n", name, pages);
    std::printf("%s_preview_all_pages_ms=%.0f\n", name, previewMs);
    if (fp.report)
        fp.report->close();
    if (fp.text)
        fp.text->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setDockHost(nullptr);
    if (!mode.whole)
        return 0;
    const PeakMemory memory;
    QElapsedTimer t;
    t.start();
    const int wholePages = whole();
    const double wholeMs = t.nsecsElapsed() / 1e6;
    memory.print((QByteArray(name) + "_whole").constData());
    std::printf("%s_whole_pages=%d\n%s_whole_ms=%.0f\n", name, wholePages, name, wholeMs);
    std::printf("%s_preview_vs_whole_time_ratio=%.2f\n", name, wholeMs > 0 ? previewMs / wholeMs : 0);
    return 0;
}

} // namespace previewbench
