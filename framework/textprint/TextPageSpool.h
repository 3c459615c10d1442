#pragma once
// TextPageSpool: the pages of a previewed text job, each written to a temporary file as it is
// finished (RecordSpool) and read back when the preview shows, prints or saves it, so a preview
// of a long book holds a few pages, not the book.

#include "framework/textprint/RecordSpool.h"
#include "framework/textprint/TextPages.h"

#include <memory>
#include <vector>

namespace textprint {

class TextPageSpool
{
public:
    explicit TextPageSpool(int cached = 4) : m_cache(size_t(std::max(1, cached))) {}

    // Raises TextPrintError when the temporary file cannot be made or written.
    void append(const TextPage &page);
    int pageCount() const { return m_records.count(); }
    // Every page of the job is there.
    bool complete() const { return m_complete; }
    void setComplete() { m_complete = true; }
    // Page `pageNo`, from 1 to pageCount(); raises TextPrintError when it cannot be read back.
    std::shared_ptr<const TextPage> page(int pageNo) const;
    // Every page, read back (for callers that want the whole job, such as tests).
    std::vector<TextPage> readAll() const;

private:
    RecordSpool m_records;
    bool m_complete = false;
    mutable RecentRecords<TextPage> m_cache;
};

} // namespace textprint
