#pragma once
// PageSource, DocumentPages, PageSpool: pages fetched one at a time by what shows or prints them.
// PageSpool is the page sink behind the preview and the paged devices: each finished page is
// written to a temporary file as it comes (an offset a page kept in memory) and read back when
// it is asked for, with a few decoded pages at hand, so a preview of a long book holds a few
// pages, not the book.

#include "framework/report/ReportEngine.h"
#include "framework/textprint/RecordSpool.h"

#include <QString>
#include <memory>
#include <vector>

namespace report {

// Pages by number: a generated document, or a spool being filled.
class PageSource
{
public:
    virtual ~PageSource() = default;
    virtual QString name() const = 0;
    // Pages there so far (all of them once complete()).
    virtual int pageCount() const = 0;
    // Every page is there and the page counts they print are filled.
    virtual bool complete() const = 0;
    // Page `pageNo`, from 1 to pageCount(). Raises ReportError when it cannot be read back.
    virtual std::shared_ptr<const Page> page(int pageNo) const = 0;
};

using PageSourcePtr = std::shared_ptr<const PageSource>;

// A document in memory as a page source (generated whole, or made by hand in tests).
class DocumentPages : public PageSource
{
public:
    explicit DocumentPages(DocumentPtr doc) : m_doc(std::move(doc)) {}
    QString name() const override { return m_doc->name; }
    int pageCount() const override { return m_doc->pageCount(); }
    bool complete() const override { return true; }
    std::shared_ptr<const Page> page(int pageNo) const override;

private:
    DocumentPtr m_doc;
};

class PageSpool : public PageSource, public PageSink
{
public:
    // `cached`: how many decoded pages stay at hand (the one shown and its neighbours).
    explicit PageSpool(QString name = {}, int cached = 4);
    ~PageSpool() override;
    PageSpool(const PageSpool &) = delete;
    PageSpool &operator=(const PageSpool &) = delete;

    void setName(const QString &name) { m_name = name; }

    // PageSink. The page is on disk when addPage returns (ReportError when the temporary file
    // cannot be made or written).
    void addPage(Page &&page, int pageNo, std::vector<PageCountSlot> &&counts) override;
    void finish(int pageCount) override;

    // PageSource. Pages are numbered in the order they came; a page asked for before finish()
    // shows its page counts empty, and is read again, filled, once they are known.
    QString name() const override { return m_name; }
    int pageCount() const override { return m_records.count(); }
    bool complete() const override { return m_total >= 0; }
    std::shared_ptr<const Page> page(int index) const override;
    // The report's page number of the index-th page spooled (a device sink spools from some
    // page on).
    int pageNoOf(int index) const;

private:
    QString m_name;
    RecordSpool m_records;
    int m_firstPageNo = 1;   // page numbers follow on from the first page spooled
    int m_total = -1;        // the report's pages, once finished
    struct Images;
    std::unique_ptr<Images> m_images;
    mutable RecentRecords<Page> m_cache;
};

} // namespace report
