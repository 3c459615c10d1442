// The one poster of every import: the options an importer names (the blank series) in one table,
// what the poster stamps on every document it writes, and a scan of the import sources that no
// importer writes a document header or line except through it.

#include "fiscal/entry/DocumentPoster.h"
#include "framework/db/Statement.h"
#include "tests/fiscal/exchange/ExchangeTestDb.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using entry::PostingOptions;

TEST(DocumentPosterOptions, TheBlankSeriesIsBookedAsTheImportersOptionSays)
{
    ExchangeTestDb db;
    struct Case
    {
        PostingOptions::BlankSeries option;
        const char *serie;
        const char *booked;   // nullptr: null
    };
    const Case cases[] = {
        {PostingOptions::BlankSeries::Keep, "", ""},      {PostingOptions::BlankSeries::Keep, "7", "7"},
        {PostingOptions::BlankSeries::Unica, "", "U"},    {PostingOptions::BlankSeries::Unica, "  ", "U"},
        {PostingOptions::BlankSeries::Unica, "7", "7"},   {PostingOptions::BlankSeries::Null, "", nullptr},
        {PostingOptions::BlankSeries::Null, "7", "7"},
    };
    int numero = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.option) << " [" << c.serie << "]");
        entry::DocumentPoster poster(db.conn(), 1, 1, 1, {c.option});
        const entry::PostingInput in[] = {
            {"PLA_NOTA_FISCAL", ++numero}, {"PLA_ESPECIE", "NF"}, {"PLA_SERIE", QString::fromLatin1(c.serie)},
            {"PID_REPRESENTANTE", 1}, {"PLA_EMISSAO", QDate(2024, 2, 1)}, {"PLA_ENTRADA", QDate(2024, 2, 1)},
            {"PLA_TIPO", "1"}, {"PLA_VALOR_CONTABIL", M("10")}};
        const int id = poster.InsertHeader(entry::Book::Entrada, std::begin(in), std::end(in));
        db::Statement q(db.conn(), QStringLiteral("select la_serie, la_importacao, id_usuario from lancamento_entrada "
                                                  "where id_empresa = 1 and id_filial = 1 and id_lancamento = :l"));
        q.bind(QStringLiteral("l"), id);
        q.open();
        ASSERT_TRUE(q.next());
        if (c.booked)
            EXPECT_EQ(q.value(0).toString().trimmed(), QString::fromLatin1(c.booked));
        else
            EXPECT_TRUE(q.isNull(0)) << q.value(0).toString().toStdString();
        // What every imported document carries, whichever importer wrote it.
        EXPECT_EQ(q.value(1).toString(), QStringLiteral("S"));
        EXPECT_EQ(q.value(2).toInt(), 1);
        q.close();
    }
}

// Every import books its documents through entry::DocumentPoster: no other source of the import
// areas names the books' insert procedures or inserts into their tables.
TEST(DocumentPosterOptions, NoImporterWritesADocumentButThroughThePoster)
{
    static const QRegularExpression writes(
        QStringLiteral("SP_INSERT_(LANCAMENTO|ITEM)_(ENTRADA|SAIDA|SERVICO)|insert\\s+into\\s+(item_)?lancamento_"),
        QRegularExpression::CaseInsensitiveOption);
    const QString root = QStringLiteral(VT_SOURCE_DIR);
    QStringList offenders;
    int scanned = 0;
    for (const char *area : {"fiscal/exchange", "fiscal/declarations"}) {
        QDirIterator it(root + u'/' + QLatin1String(area), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
            ++scanned;
            const QRegularExpressionMatch m = writes.match(QString::fromUtf8(f.readAll()));
            if (m.hasMatch())
                offenders << f.fileName().mid(root.size() + 1) + QStringLiteral(": ") + m.captured(0);
        }
    }
    EXPECT_GT(scanned, 10);   // the areas were found
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(u'\n').toStdString();
    // The poster itself is where they are named.
    QFile poster(root + QStringLiteral("/fiscal/entry/DocumentPoster.cpp"));
    ASSERT_TRUE(poster.open(QIODevice::ReadOnly));
    EXPECT_TRUE(writes.match(QString::fromUtf8(poster.readAll())).hasMatch());
}
