#include "framework/report/PageSpool.h"

#include "framework/report/ReportError.h"
#include "framework/routines/SafeFileWriter.h"

#include <QDataStream>
#include <QHash>
#include <QImage>
#include <algorithm>
#include <cerrno>

namespace report {

std::shared_ptr<const Page> DocumentPages::page(int pageNo) const
{
    if (pageNo < 1 || pageNo > pageCount())
        return {};
    // Shares the document's ownership: the page lives as long as the document does.
    return std::shared_ptr<const Page>(m_doc, &m_doc->pages[size_t(pageNo - 1)]);
}

namespace {

// A page on its way through the spool: everything the painter draws (the numbers behind the
// texts stay out: no painted device shows them), and the items still waiting for the number of
// pages. The images of a report are few and shared by its pages: each is kept once, by its key.
void writePage(QDataStream &out, const Page &pg, const std::vector<PageCountSlot> &counts,
               QHash<qint64, QImage> &images)
{
    out << pg.width << pg.height << quint32(pg.items.size());
    for (const PageItem &it : pg.items) {
        out << qint8(it.kind) << it.rect;
        switch (it.kind) {
        case PageItem::Kind::Text:
            out << it.text << it.font.family << it.font.size << it.font.bold << it.font.italic << it.font.underline
                << qint8(it.align) << it.wordWrap;
            break;
        case PageItem::Kind::Line:
        case PageItem::Kind::Frame:
            out << it.weight << it.vertical;
            break;
        case PageItem::Kind::Image:
            images.insert(it.image.cacheKey(), it.image);
            out << it.image.cacheKey();
            break;
        }
    }
    out << quint32(counts.size());
    for (const PageCountSlot &s : counts)
        out << quint32(s.item) << s.pageOfPages << s.format << s.sep.decimal << s.sep.thousands;
}

Page readPage(QDataStream &in, std::vector<PageCountSlot> &counts, const QHash<qint64, QImage> &images)
{
    Page pg;
    quint32 n = 0;
    in >> pg.width >> pg.height >> n;
    pg.items.resize(n);
    for (PageItem &it : pg.items) {
        qint8 kind = 0;
        in >> kind >> it.rect;
        it.kind = PageItem::Kind(kind);
        switch (it.kind) {
        case PageItem::Kind::Text: {
            qint8 align = 0;
            in >> it.text >> it.font.family >> it.font.size >> it.font.bold >> it.font.italic >> it.font.underline >> align
                >> it.wordWrap;
            it.align = Align(align);
            break;
        }
        case PageItem::Kind::Line:
        case PageItem::Kind::Frame:
            in >> it.weight >> it.vertical;
            break;
        case PageItem::Kind::Image: {
            qint64 key = 0;
            in >> key;
            it.image = images.value(key);
            break;
        }
        }
    }
    quint32 waiting = 0;
    in >> waiting;
    counts.resize(waiting);
    for (PageCountSlot &s : counts) {
        quint32 item = 0;
        in >> item >> s.pageOfPages >> s.format >> s.sep.decimal >> s.sep.thousands;
        s.item = item;
    }
    return pg;
}

[[noreturn]] void unreadable(const QString &why)
{
    throw ReportError(QStringLiteral("Não foi possível ler o arquivo temporário das páginas: %1").arg(why));
}

} // namespace

struct PageSpool::Images
{
    QHash<qint64, QImage> byKey;
};

PageSpool::PageSpool(QString name, int cached)
    : m_name(std::move(name)), m_images(std::make_unique<Images>()), m_cache(size_t(std::max(1, cached)))
{
}

PageSpool::~PageSpool() = default;

void PageSpool::addPage(Page &&page, int pageNo, std::vector<PageCountSlot> &&counts)
{
    if (m_records.count() == 0)
        m_firstPageNo = pageNo;
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        writePage(out, page, counts, m_images->byKey);
    }
    errno = 0;
    if (!m_records.append(bytes))
        throw ReportError(QStringLiteral("Não foi possível gravar o arquivo temporário das páginas: %1")
                              .arg(writeFailureReason(errno, m_records.errorString())));
}

void PageSpool::finish(int pageCount)
{
    m_total = pageCount;
    // Pages decoded before the count was known show it empty.
    m_cache.clear();
}

int PageSpool::pageNoOf(int index) const
{
    return m_firstPageNo + index - 1;
}

std::shared_ptr<const Page> PageSpool::page(int index) const
{
    if (index < 1 || index > pageCount())
        return {};
    if (auto hit = m_cache.find(index))
        return hit;
    QByteArray bytes;
    if (!m_records.read(index - 1, bytes))
        unreadable(m_records.errorString());
    QDataStream in(bytes);
    std::vector<PageCountSlot> counts;
    auto pg = std::make_shared<Page>(readPage(in, counts, m_images->byKey));
    if (in.status() != QDataStream::Ok)
        unreadable(QStringLiteral("página %1 incompleta").arg(index));
    if (complete())
        fillPageCounts(*pg, pageNoOf(index), counts, m_total);
    m_cache.add(index, pg);
    return pg;
}

} // namespace report
