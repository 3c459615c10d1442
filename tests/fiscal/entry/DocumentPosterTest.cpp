// The poster of every document an import or a transfer writes: the accounting value of a line by
// its tax's flags, and how a file's party number is read; the options an importer names (the blank
// series) in one table, what the poster stamps on every document it writes, the key that finds a
// document already booked, the merging of lines and the header against its lines; and a scan of
// the import sources that no importer writes a document header or line except through it, nor
// names the books' procedure inputs.

#include "fiscal/entry/DocumentKind.h"
#include "fiscal/entry/DocumentPoster.h"
#include "fiscal/entry/PersonLookup.h"
#include "framework/db/Statement.h"
#include "tests/fiscal/entry/EntryTestDb.h"
#include "tests/support/MoneyText.h"
#include "tests/support/SourceTree.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <tuple>

using entry::PostingOptions;

// Company 1, branch 1 and its persons (EntryTestDb.h), booked by "ana".
class DocumentPosterDb : public EntryTest
{
};

TEST(DocumentPoster, TheAccountingValueFollowsTheTaxFlags)
{
    struct Case { const char *flags; const char *icms, *ipi, *base, *tax, *exempt, *other, *value; };
    const Case cases[] = {
        {"1032", "17", "0", "100", "17", "5", "3", "105"},   // base counts, tax not, exempt counts, other not
        {"0333", "0", "8", "0", "8", "2", "1", "11"},        // an IPI line: its tax and the counted amounts
        // A base without tax (a rate of 0) is part of the document all the same: the one rule of
        // every line (fiscal::LineAccountingValue) counts it by its flag.
        {"3333", "0", "0", "100", "0", "0", "0", "100"},
    };
    for (const Case &c : cases) {
        entry::PostingLine l;
        l.flags = {QChar(c.flags[0]), QChar(c.flags[1]), QChar(c.flags[2]), QChar(c.flags[3])};
        l.icms = M(c.icms);
        l.ipi = M(c.ipi);
        l.base = M(c.base);
        l.valorImposto = M(c.tax);
        l.isentas = M(c.exempt);
        l.outras = M(c.other);
        EXPECT_EQ(entry::LineAccountingValue(l), M(c.value)) << c.flags;
    }
}

TEST(PersonLookup, APartyNumberIsACpfOnlyWhenItCannotBeACnpj)
{
    using entry::PartyNumber;
    for (const auto &[field, kind, digits] : {std::tuple{"00012345678909", PartyNumber::Cpf, "12345678909"},
                                              {"00000000000191", PartyNumber::Cnpj, "00000000000191"},
                                              {"11222333000181", PartyNumber::Cnpj, "11222333000181"},
                                              {"00000000000000", PartyNumber::Zero, "00000000000000"},
                                              {"1122233300018", PartyNumber::Invalid, "1122233300018"},
                                              // check digits that fail, and one repeated digit
                                              {"11222333000182", PartyNumber::Invalid, "11222333000182"},
                                              {"11111111111111", PartyNumber::Invalid, "11111111111111"}}) {
        const PartyNumber n = entry::PersonLookup::Classify(QString::fromLatin1(field));
        EXPECT_EQ(n.kind, kind) << field;
        EXPECT_EQ(n.digits, QString::fromLatin1(digits)) << field;
    }
}

TEST_F(DocumentPosterDb, TheBlankSeriesIsBookedAsTheImportersOptionSays)
{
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
        entry::DocumentPoster poster(conn(), 1, 1, ana, {c.option});
        entry::ImportedHeader in;
        in.numero = ++numero;
        in.especie = QStringLiteral("NF");
        in.serie = QString::fromLatin1(c.serie);
        in.pessoa = 1;
        in.emissao = in.entrada = QDate(2024, 2, 1);
        in.tipo = QStringLiteral("1");
        in.totais.contabil = M("10");
        const int id = poster.InsertHeader(entry::Book::Entrada, in);
        db::Statement q(conn(), QStringLiteral("select la_serie, la_importacao, id_usuario from lancamento_entrada "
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
        EXPECT_EQ(q.value(2).toInt(), ana);
        q.close();
    }
}

// Each importer names the key its documents are known by; the poster finds the one document
// already booked under it and nothing else.
TEST_F(DocumentPosterDb, EachImportersKeyFindsTheDocumentAlreadyBooked)
{
    entry::DocumentPoster poster(conn(), 1, 1, ana);
    entry::ImportedHeader in;
    in.numero = 10;
    in.especie = QStringLiteral("NF");
    in.serie = QStringLiteral("1");
    in.pessoa = 1;
    in.emissao = QDate(2024, 2, 1);
    in.entrada = QDate(2024, 2, 5);
    in.tipo = QStringLiteral("1");
    in.totais.contabil = M("10");
    const int booked = poster.InsertHeader(entry::Book::Entrada, in);
    db::Statement keys(conn(), QStringLiteral("update lancamento_entrada set la_chave_nfe = 'K1', "
                                                 "la_chave_origem = 'SRC1' where id_lancamento = :l"));
    keys.bind(QStringLiteral("l"), booked);
    keys.execute();

    using By = entry::BookedKey::By;
    const entry::DocumentKind *purchase = &entry::DocumentKind::Purchase(), *sale = &entry::DocumentKind::Sale();
    struct Case
    {
        const char *name;
        By by;
        const entry::DocumentKind *kind;
        int pessoa;
        qint64 numero;
        const char *modelo, *serie;
        QDate data;
        const char *chave, *movimento;
        int filial;
        bool found;
    };
    const QDate entrada(2024, 2, 5);
    const Case cases[] = {
        {"party, model, series and number", By::Identity, purchase, 1, 10, "NF", "1", entrada, "", "", 0, true},
        {"booked on another date", By::Identity, purchase, 1, 10, "NF", "1", QDate(2024, 3, 6), "", "", 0, true},
        {"blanks and small letters", By::Identity, purchase, 1, 10, " nf", "1 ", entrada, "", "", 0, true},
        {"another series", By::Identity, purchase, 1, 10, "NF", "2", entrada, "", "", 0, false},
        {"no series", By::Identity, purchase, 1, 10, "NF", "", entrada, "", "", 0, false},
        {"another model", By::Identity, purchase, 1, 10, "NFE", "1", entrada, "", "", 0, false},
        {"another number", By::Identity, purchase, 1, 11, "NF", "1", entrada, "", "", 0, false},
        {"another party", By::Identity, purchase, 2, 10, "NF", "1", entrada, "", "", 0, false},
        {"the sales' book", By::Identity, sale, 1, 10, "NF", "1", entrada, "", "", 0, false},
        {"another branch", By::Identity, purchase, 1, 10, "NF", "1", entrada, "", "", 2, false},
        {"access key", By::AccessKey, nullptr, 0, 0, "", "", {}, "K1", "", 0, true},
        {"another access key", By::AccessKey, nullptr, 0, 0, "", "", {}, "K2", "", 0, false},
        {"blank access key", By::AccessKey, nullptr, 0, 0, "", "", {}, "", "", 0, false},
        {"source key", By::SourceKey, nullptr, 0, 0, "", "", {}, "SRC1", "", 0, true},
        {"another source key", By::SourceKey, nullptr, 0, 0, "", "", {}, "SRC2", "", 0, false},
        {"series in the month", By::PartyNumberSeriesMonth, nullptr, 1, 10, "NF", "1", QDate(2024, 2, 29), "", "E", 0, true},
        {"series in another month", By::PartyNumberSeriesMonth, nullptr, 1, 10, "NF", "1", QDate(2024, 3, 5), "", "E", 0, false},
        {"another series in the month", By::PartyNumberSeriesMonth, nullptr, 1, 10, "NF", "2", entrada, "", "E", 0, false},
        {"an exit of the number", By::PartyNumberSeriesMonth, nullptr, 1, 10, "NF", "1", entrada, "", "S", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        entry::BookedKey key;
        key.by = c.by;
        key.kind = c.kind;
        key.pessoa = c.pessoa;
        key.numero = c.numero;
        key.modelo = QString::fromLatin1(c.modelo);
        key.serie = QString::fromLatin1(c.serie);
        key.data = c.data;
        key.chave = QString::fromLatin1(c.chave);
        key.movimento = QString::fromLatin1(c.movimento);
        key.filial = c.filial;
        const entry::BookedDocument found = poster.FindBooked(key);
        if (c.found && c.by != By::AccessKey && c.by != By::SourceKey)
            EXPECT_EQ(found.id, booked);
        else
            EXPECT_EQ(bool(found), c.found) << found.id;
    }
}

// The lines of a document with the same tax, CFOP and rate are one line, whichever importer
// gathers them; the importer's own fields are merged as it says.
TEST(DocumentPosterOptions, LinesOfTheSameTaxCfopAndRateAreOneLine)
{
    struct Line
    {
        int imposto = 0;
        QString cfop;
        Money aliquota, base, valorImposto, isentas, outras;
        int items = 0;
    };
    auto line = [](int imposto, const char *cfop, const char *aliquota, const char *base) {
        return Line{imposto, QString::fromLatin1(cfop), M(aliquota), M(base), M("1"), M("2"), M("3"), 1};
    };
    std::vector<Line> lines;
    for (const Line &l : {line(1, "1.102", "18", "100"), line(1, "1.102", "18", "50"), line(1, "1.102", "12", "10"),
                          line(1, "1.403", "18", "20"), line(2, "1.102", "18", "30"), line(1, "1.102", "18", "5")})
        entry::MergeLine(lines, l, [](Line &into, const Line &more) { into.items += more.items; });
    struct Expected
    {
        int imposto;
        const char *cfop, *aliquota, *base, *valorImposto, *isentas, *outras;
        int items;
    };
    const Expected expected[] = {{1, "1.102", "18", "155", "3", "6", "9", 3}, {1, "1.102", "12", "10", "1", "2", "3", 1},
                                 {1, "1.403", "18", "20", "1", "2", "3", 1}, {2, "1.102", "18", "30", "1", "2", "3", 1}};
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].imposto, expected[i].imposto);
        EXPECT_EQ(lines[i].cfop, QString::fromLatin1(expected[i].cfop));
        EXPECT_EQ(lines[i].aliquota, M(expected[i].aliquota));
        EXPECT_EQ(lines[i].base, M(expected[i].base));
        // Every amount of the merged lines sums: 1, 2 and 3 a line.
        EXPECT_EQ(lines[i].valorImposto, M(expected[i].valorImposto));
        EXPECT_EQ(lines[i].isentas, M(expected[i].isentas));
        EXPECT_EQ(lines[i].outras, M(expected[i].outras));
        EXPECT_EQ(lines[i].items, expected[i].items);
    }
    // The exchange file refuses a second line of a key instead: SameLine finds it.
    EXPECT_NE(entry::SameLine(lines, 1, QStringLiteral("1.403"), M("18")), lines.end());
    EXPECT_EQ(entry::SameLine(lines, 1, QStringLiteral("1.403"), M("12")), lines.end());
}

// The header against its lines: a stated value is held to the lines' sum under the branch's
// rule; a header that takes its lines' sum is never refused.
TEST(DocumentPosterOptions, TheHeaderIsSetAgainstItsLinesAsTheImporterSays)
{
    RegimeTax icms;
    icms.type = QStringLiteral("02");
    icms.base = QStringLiteral("3");
    icms.imposto = QStringLiteral("0");
    icms.isentas = QStringLiteral("3");
    icms.outras = QStringLiteral("3");
    using V = entry::HeaderCheck::Value;
    struct Case
    {
        V value;
        const char *stated, *parameter;
        bool ok;
        const char *outras;
    };
    const Case cases[] = {
        {V::Stated, "110", "N", true, "10"},   {V::Stated, "115", "N", false, "10"},
        {V::Stated, "115", "E", true, "15"},   {V::FromLines, "999", "N", true, "10"},
        {V::FromLines, "0", "N", true, "10"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.value) << " " << c.stated << " " << c.parameter);
        QVector<entry::CheckedLine> lines{{icms, M("100"), M("18"), Money(), M("10"), Money()}};
        const entry::SettleResult r = entry::CheckHeaderAgainstLines(
            lines, {c.value, M(c.stated), QString::fromLatin1(c.parameter), QStringLiteral("E"), QStringLiteral("02"),
                    QStringLiteral("N")});
        EXPECT_EQ(r.ok, c.ok) << r.message.toStdString();
        EXPECT_EQ(r.linesSum, M("110"));
        EXPECT_EQ(lines[0].outras, M(c.outras));
        EXPECT_EQ(lines[0].contabil, M("100") + M(c.outras));
    }
}

// Every import books its documents through entry::DocumentPoster: no other source of the import
// areas (nor the branch transfer) names the books' insert procedures, inserts into their tables or
// updates them.
TEST(DocumentPosterOptions, NoImporterWritesADocumentButThroughThePoster)
{
    static const QRegularExpression writes(
        QStringLiteral("SP_INSERT_(LANCAMENTO|ITEM)_(ENTRADA|SAIDA|SERVICO)|insert\\s+into\\s+(item_)?lancamento_"
                       "|update\\s+(%\\d|(item_)?lancamento_)"),
        QRegularExpression::CaseInsensitiveOption);
    // An importer hands the poster a typed document: it names none of the books' procedure inputs.
    static const QRegularExpression inputs(QStringLiteral(
        R"~("P(LA_(TOT_\w+|VALOR_CONTABIL|EMISSAO|ENTRADA|SAIDA|CHAVE_NFE|IMPORTACAO|TIPO_NOTA|VALOR_CARGA|)~"
        R"~(NOTA_FISCAL(_INICIAL|_FINAL)?)|IT_(VALOR_(BASE|IMPOSTO|ISENTAS|OUTRAS|CONTABIL|ICMS)|OBSERVACAO|TVA|SUB_\w+))")~"));
    auto offending = [&](const QString &text) {
        QRegularExpressionMatch m = writes.match(text);
        return m.hasMatch() ? m : inputs.match(text);
    };
    const QString root = SourcePath();
    QStringList offenders;
    int scanned = 0;
    for (const char *area : {"fiscal/exchange", "fiscal/declarations"}) {
        QDirIterator it(root + u'/' + QLatin1String(area), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
            ++scanned;
            const QRegularExpressionMatch m = offending(QString::fromUtf8(f.readAll()));
            if (m.hasMatch())
                offenders << f.fileName().mid(root.size() + 1) + QStringLiteral(": ") + m.captured(0);
        }
    }
    // The branch transfer writes its entry beside the sale through the poster as well.
    QFile transfer(root + QStringLiteral("/fiscal/entry/BranchTransfer.cpp"));
    ASSERT_TRUE(transfer.open(QIODevice::ReadOnly));
    if (const QRegularExpressionMatch m = offending(QString::fromUtf8(transfer.readAll())); m.hasMatch())
        offenders << QStringLiteral("fiscal/entry/BranchTransfer.cpp: ") + m.captured(0);
    EXPECT_GT(scanned, 10);   // the areas were found
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(u'\n').toStdString();
    // The poster itself is where they are named.
    QFile poster(root + QStringLiteral("/fiscal/entry/DocumentPoster.cpp"));
    ASSERT_TRUE(poster.open(QIODevice::ReadOnly));
    const QString posterText = QString::fromUtf8(poster.readAll());
    EXPECT_TRUE(writes.match(posterText).hasMatch());
    EXPECT_TRUE(inputs.match(posterText).hasMatch());
}
