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
// A page's texts share a few fonts: each is written once, ahead of the items, which name it by
// its place (and read back share its family's text).
void writePage(QDataStream &out, const Page &pg, const std::vector<PageCountSlot> &counts,
               QHash<qint64, QImage> &images)
{
    std::vector<const TextFont *> fonts;
    std::vector<quint16> fontOf(pg.items.size());
    for (size_t i = 0; i < pg.items.size(); ++i) {
        const PageItem &it = pg.items[i];
        if (it.kind != PageItem::Kind::Text)
            continue;
        size_t f = 0;
        while (f < fonts.size() && !(*fonts[f] == it.font))
            ++f;
        if (f == fonts.size())
            fonts.push_back(&it.font);
        fontOf[i] = quint16(f);
    }
    out << pg.width << pg.height << quint32(fonts.size());
    for (const TextFont *f : fonts)
        out << f->family << f->size << f->bold << f->italic << f->underline;
    out << quint32(pg.items.size());
    for (size_t i = 0; i < pg.items.size(); ++i) {
        const PageItem &it = pg.items[i];
        out << qint8(it.kind) << it.rect;
        switch (it.kind) {
        case PageItem::Kind::Text:
            out << it.text << fontOf[i] << qint8(it.align) << it.wordWrap;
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
    std::vector<TextFont> fonts(std::min<quint32>(n, 0xFFFF));
    for (TextFont &f : fonts)
        in >> f.family >> f.size >> f.bold >> f.italic >> f.underline;
    in >> n;
    pg.items.resize(n);
    for (PageItem &it : pg.items) {
        qint8 kind = 0;
        in >> kind >> it.rect;
        it.kind = PageItem::Kind(kind);
        switch (it.kind) {
        case PageItem::Kind::Text: {
            qint8 align = 0;
            quint16 font = 0;
            in >> it.text >> font >> align >> it.wordWrap;
            if (font < fonts.size())
                it.font = fonts[font];
            else
                in.setStatus(QDataStream::ReadCorruptData);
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
