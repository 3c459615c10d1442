/*
 * Reads a book's fiscal numbering for a branch and year, works out the first book page of the
 * requested month and, for books printed by period, of the period, and writes back the pages a
 * print used. load must succeed before store, which writes with the book id, year, month and
 * period that load kept. bookPage and bookPageText only offset a report page by the loaded first
 * page.
 */
#include "fiscal/books/BookNumbering.h"

#include "framework/datamodule/DataModule.h"
#include "framework/db/Statement.h"
#include "framework/routines/TextRoutines.h"

#include <QMap>

namespace books {

const char *const kNoNumberingMessage =
    "Nao existe numeração fiscal para este relatório !\r\nVerifique no \"Cadastro de Numeração Fiscal\".";

bool BookNumbering::byPeriod(const QString &book)
{
    return book == QLatin1String("03") || book == QLatin1String("04") || book == QLatin1String("05");
}

void BookNumbering::load(int empresa, int filial, const QString &book, int year, int month, QChar period)
{
    // Cleared first so that a load that throws leaves loaded() false and the page and book number
    // at zero.
    m_loaded = false;
    m_firstPage = 0;
    m_bookNumber = 0;
    db::Connection &conn = m_dm.conn();
    db::Statement q(conn, QStringLiteral("select * from sp_locate_numeracao_fiscal(:PID_EMPRESA, :PID_FILIAL, :PTIPO, :PANO)"));
    q.bind(QStringLiteral("PID_EMPRESA"), empresa);
    q.bind(QStringLiteral("PID_FILIAL"), filial);
    q.bind(QStringLiteral("PTIPO"), book);
    q.bind(QStringLiteral("PANO"), year);
    q.open();
    // No row, or a row with a zero RID_EMPRESA, means the book has no numbering for that year.
    if (!q.next() || q.value(QStringLiteral("RID_EMPRESA")).toInt32() == 0) {
        q.close();
        throw BookNumberingError(QString::fromUtf8(kNoNumberingMessage));
    }
    auto num = [&](const QString &name) { return q.value(name).isNull() ? 0 : int(q.value(name).toInt32()); };
    m_empresa = empresa;
    m_filial = filial;
    m_livro = num(QStringLiteral("RID_LIVRO"));
    m_ano = num(QStringLiteral("RLV_ANO"));
    m_year = year;
    m_month = month;
    m_bookNumber = num(QStringLiteral("RLV_NUMERO"));
    m_firstPage = num(QStringLiteral("RLV_INICIAL"));
    // Adds the pages each earlier month used. For month 3 with RLV_INICIAL 10, RLV_MES_01 5 and
    // RLV_MES_02 7, the first page is 22; January adds nothing.
    for (int n = month - 1; n >= 1; --n)
        m_firstPage += num(QStringLiteral("RLV_MES_") + ZeroPad(n, 2));
    q.close();

    // Books printed by period default to period '1'; any other book drops the period given, so
    // store writes a null period.
    m_period = byPeriod(book) ? (period.isNull() ? QLatin1Char('1') : period) : QChar();
    // Period '1' starts at the month's first page, so stored counts are read only for later
    // periods. For example, period '3' with only '1' stored as 3 pages adds 3 + 2.
    if (!m_period.isNull() && m_period > QLatin1Char('1')) {
        QMap<QChar, int> stored;
        db::Statement p(conn, QStringLiteral("select * from sp_list_paginas_periodo(:PID_EMPRESA, :PID_FILIAL, :PID_LIVRO, :PLV_ANO, :PLV_MES)"));
        p.bind(QStringLiteral("PID_EMPRESA"), empresa);
        p.bind(QStringLiteral("PID_FILIAL"), filial);
        p.bind(QStringLiteral("PID_LIVRO"), m_livro);
        p.bind(QStringLiteral("PLV_ANO"), year);
        p.bind(QStringLiteral("PLV_MES"), month);
        for (p.open(); p.next();)
            stored.insert(p.value(0).toString().at(0), int(p.value(1).toInt32()));
        // A period not printed yet keeps its two pages free (one for the entries and exits, one
        // for the summary): the usual size of a period's book.
        for (QChar c = QLatin1Char('1'); c < m_period; c = QChar(c.unicode() + 1))
            m_firstPage += stored.value(c, 2);
    }
    m_loaded = true;
}

QString BookNumbering::bookPageText(int reportPage) const
{
    // With first page 22, report page 3 gives "0024".
    return ZeroPad(bookPage(reportPage), 4);
}

void BookNumbering::store(int pages)
{
    if (!m_loaded)
        throw BookNumberingError(QString::fromUtf8(kNoNumberingMessage));
    // m_ano comes from the numbering row's RLV_ANO and is 0 when that column is null.
    if (m_ano <= 0)
        throw BookNumberingError(QStringLiteral("Não foi encontrada a configuração para este livro!\rAno: %1.").arg(m_year));
    // Commit and rollback happen only when BeginWork reports that it began the transaction here.
    const bool started = m_dm.BeginWork();
    try {
        db::Statement s(m_dm.conn(), QStringLiteral(
            "select * from sp_store_paginas_livro(:PID_EMPRESA, :PID_FILIAL, :PID_LIVRO, :PLV_ANO, :PLV_MES, :PLV_PERIODO, :PLV_PAGINAS)"));
        s.bind(QStringLiteral("PID_EMPRESA"), m_empresa);
        s.bind(QStringLiteral("PID_FILIAL"), m_filial);
        s.bind(QStringLiteral("PID_LIVRO"), m_livro);
        s.bind(QStringLiteral("PLV_ANO"), m_ano);
        s.bind(QStringLiteral("PLV_MES"), m_month);
        s.bind(QStringLiteral("PLV_PERIODO"), m_period.isNull() ? db::Value() : db::Value(QString(m_period)));
        s.bind(QStringLiteral("PLV_PAGINAS"), pages);
        s.open();
        // Every row the procedure returns is read before the commit.
        while (s.next()) {}
        if (started)
            m_dm.CommitWork();
    } catch (...) {
        if (started)
            m_dm.RollbackWork();
        throw;
    }
}

} // namespace books
