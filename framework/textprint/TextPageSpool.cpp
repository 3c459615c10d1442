#include "framework/textprint/TextPageSpool.h"

#include "framework/textprint/TextPrinter.h"

#include <QDataStream>

namespace textprint {

void TextPageSpool::append(const TextPage &page)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << quint32(page.runs.size());
        for (const TextRun &r : page.runs)
            out << qint32(r.line) << qint32(r.column) << qint32(r.font.cpi) << r.font.expanded << r.font.bold
                << r.font.italic << r.font.underline << r.text;
    }
    if (!m_records.append(bytes))
        throw TextPrintError(QStringLiteral("Não foi possível gravar o arquivo temporário das páginas: %1")
                                 .arg(m_records.errorString()));
}

std::shared_ptr<const TextPage> TextPageSpool::page(int pageNo) const
{
    if (pageNo < 1 || pageNo > pageCount())
        return {};
    if (auto hit = m_cache.find(pageNo))
        return hit;
    QByteArray bytes;
    if (!m_records.read(pageNo - 1, bytes))
        throw TextPrintError(QStringLiteral("Não foi possível ler o arquivo temporário das páginas: %1")
                                 .arg(m_records.errorString()));
    QDataStream in(bytes);
    auto page = std::make_shared<TextPage>();
    quint32 n = 0;
    in >> n;
    page->runs.resize(n);
    for (TextRun &r : page->runs) {
        qint32 line = 0, column = 0, cpi = 0;
        in >> line >> column >> cpi >> r.font.expanded >> r.font.bold >> r.font.italic >> r.font.underline >> r.text;
        r.line = line;
        r.column = column;
        r.font.cpi = cpi;
    }
    if (in.status() != QDataStream::Ok)
        throw TextPrintError(QStringLiteral("Não foi possível ler o arquivo temporário das páginas: página %1 incompleta")
                                 .arg(pageNo));
    m_cache.add(pageNo, page);
    return page;
}

std::vector<TextPage> TextPageSpool::readAll() const
{
    std::vector<TextPage> pages;
    pages.reserve(size_t(pageCount()));
    for (int p = 1; p <= pageCount(); ++p)
        pages.push_back(*page(p));
    return pages;
}

} // namespace textprint
