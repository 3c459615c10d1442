// A long PDF export painted on several threads and joined: the same pages as on one thread, and
// the joiner's refusal of a part it does not understand.
#include "SampleReport.h"

#include "framework/report/DocumentExport.h"
#include "framework/report/PdfJoin.h"
#include "framework/report/ReportEngine.h"
#include "framework/report/ReportError.h"
#include "tests/support/FileSizeLimit.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace report;

namespace {

// The sample report grown to a few hundred pages: every page prints "Página X de N", so every
// page waits in the spool for the count.
struct LongSample : SampleData
{
    LongSample()
    {
        for (int id = 51; id <= 9000; ++id)
            usuarios.appendRow({qint64(id), QStringLiteral("Usuário %1").arg(id), QStringLiteral("VENDAS"),
                                QVariant::fromValue(sampleSalary(id)), QStringLiteral("S")});
    }
};

// The template, with a picture of noise (that packs to no less than its pixels) on every page's
// header when asked: each part of a threaded export holds it once, the whole file once a part.
ReportTemplate longTemplate(bool headerPicture)
{
    ReportTemplate t = readTemplate(fixturePath(QStringLiteral("usuarios.rtm")));
    if (headerPicture) {
        QImage noise(1200, 1200, QImage::Format_RGB32);
        quint32 seed = 12345;
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                noise.setPixel(x, y, seed >> 8);
            }
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        noise.save(&png, "PNG");
        Component picture;
        picture.kind = Component::Kind::Image;
        picture.name = QStringLiteral("imgRuido");
        picture.x = 100;
        picture.width = picture.height = 12;
        picture.image = png.data();
        t.pageHeader->components.push_back(picture);
    }
    return t;
}

int exportLong(const QString &file, const PdfPainting &painting, bool headerPicture = false)
{
    LongSample data;
    ReportEngine engine(longTemplate(headerPicture), data.pipelines, data.handlers);
    engine.setPrintTime(QDateTime(QDate(2024, 7, 1), QTime(9, 30)));
    return exportPdf(engine, file, {}, painting);
}

struct ToolRun
{
    int exitCode = -1;
    QString out, err;
};

ToolRun runTool(const char *tool, const QStringList &args)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(QString::fromLatin1(tool)), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

bool havePoppler()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty();
}

// The text of each page, as pdftotext reads it (a form feed ends each page). Any complaint of
// the reader fails the test.
QStringList pdfPageTexts(const QString &pdf)
{
    const ToolRun r = runTool("pdftotext", {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    QStringList pages = r.out.split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// pdfinfo's "Page    N size: W x H pts" of every page, and its "Pages:" line.
struct PdfInfoRead
{
    int pages = 0;
    QStringList sizes;
    QString title;
};

PdfInfoRead pdfInfo(const QString &pdf)
{
    PdfInfoRead info;
    const ToolRun r = runTool("pdfinfo", {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                          QStringLiteral("100000"), pdf});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    static const QRegularExpression size(QStringLiteral("^Page +\\d+ size: +(.*)$"), QRegularExpression::MultilineOption);
    for (auto it = size.globalMatch(r.out); it.hasNext();)
        info.sizes << it.next().captured(1).trimmed();
    static const QRegularExpression pages(QStringLiteral("^Pages: +(\\d+)$"), QRegularExpression::MultilineOption);
    info.pages = pages.match(r.out).captured(1).toInt();
    static const QRegularExpression title(QStringLiteral("^Title: +(.*)$"), QRegularExpression::MultilineOption);
    info.title = title.match(r.out).captured(1).trimmed();
    return info;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A PDF as QPdfWriter writes it, of hand-made pages: each page's size (mm, width first) and a text.
QByteArray writtenPdf(const std::vector<std::pair<QSizeF, QString>> &pages)
{
    ReportDocument doc;
    for (const auto &[size, text] : pages) {
        Page pg;
        pg.width = size.width();
        pg.height = size.height();
        PageItem it;
        it.rect = QRectF(20, 20, 150, 10);
        it.text = text;
        it.font.family = QStringLiteral("DejaVu Sans");
        it.font.size = 12;
        pg.items.push_back(it);
        doc.pages.push_back(std::move(pg));
    }
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&out);
        writer.setResolution(600);
        writer.setTitle(QStringLiteral("Parte"));
        EXPECT_TRUE(paintDocument(doc, writer));
    }
    return bytes;
}

// Joins parts held in memory into `bytes`.
bool join(const std::vector<QByteArray> &parts, QByteArray &bytes)
{
    std::vector<std::unique_ptr<QBuffer>> in;
    std::vector<QIODevice *> devices;
    for (const QByteArray &p : parts) {
        in.push_back(std::make_unique<QBuffer>());
        in.back()->setData(p);
        in.back()->open(QIODevice::ReadOnly);
        devices.push_back(in.back().get());
    }
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    return joinPdfParts(devices, out);
}

} // namespace

TEST(PdfThreads, ALongCountedReportPaintsTheSamePagesOnThreadsAsOnOne)
{
    if (!havePoppler())
        GTEST_SKIP() << "pdftotext and pdfinfo are not installed";
    QTemporaryDir dir;
    const QString one = dir.filePath(QStringLiteral("um.pdf")), several = dir.filePath(QStringLiteral("varios.pdf"));
    const int pages = exportLong(one, {200, 1});
    ASSERT_GE(pages, 200);
    // Three threads (whatever the machine's cores), so that every part and both joints are there.
    EXPECT_EQ(exportLong(several, {200, 3}), pages);

    const PdfInfoRead a = pdfInfo(one), b = pdfInfo(several);
    EXPECT_EQ(a.pages, pages);
    EXPECT_EQ(b.pages, pages);
    EXPECT_EQ(b.sizes, a.sizes);
    EXPECT_EQ(b.title, a.title);
    EXPECT_EQ(b.title, PdfInfo().title);
    const QStringList ta = pdfPageTexts(one), tb = pdfPageTexts(several);
    ASSERT_EQ(ta.size(), pages);
    ASSERT_EQ(tb.size(), pages);
    for (int i = 0; i < pages; ++i) {
        EXPECT_EQ(tb[i].toStdString(), ta[i].toStdString()) << "page " << i + 1;
        EXPECT_TRUE(tb[i].contains(QStringLiteral("Página %1 de %2").arg(i + 1).arg(pages))) << "page " << i + 1;
    }
    // The parts went with the export: only the two files are left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// A write the file refuses while the parts are joined fails the export as a full disk does on one
// thread: the earlier file stays, nothing else is left.
TEST(PdfThreads, AFullDiskWhileJoiningKeepsWhatWasThere)
{
    QTemporaryDir dir;
    const QString probe = dir.filePath(QStringLiteral("inteiro.pdf"));
    exportLong(probe, {200, 3}, true);
    const qint64 whole = QFileInfo(probe).size();
    QFile::remove(probe);
    const QString target = dir.filePath(QStringLiteral("Usuarios.PDF"));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("exportação anterior");
    f.close();

    // Big enough for the spool and for each third of the pages with its copy of the picture,
    // short of the whole file with its three.
    QString message;
    {
        FileSizeLimit full(rlim_t(whole - 4096));
        try {
            exportLong(target, {200, 3}, true);
        } catch (const ReportError &e) {
            message = e.message();
        }
    }
    EXPECT_EQ(message.toStdString(),
              QStringLiteral("Não foi possível gravar o arquivo \"%1\": disco cheio").arg(target).toStdString());
    EXPECT_EQ(readFile(target), QByteArray("exportação anterior"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Pages of different sizes and orientations keep theirs, in order, across the parts.
TEST(PdfJoin, PagesOfEveryPartKeepTheirSizesTextsAndOrder)
{
    if (!havePoppler())
        GTEST_SKIP() << "pdftotext and pdfinfo are not installed";
    const QSizeF a4(210, 297), a4Landscape(297, 210), narrow(80, 200);
    const std::vector<QByteArray> parts = {
        writtenPdf({{a4, QStringLiteral("primeira")}, {a4Landscape, QStringLiteral("segunda")}}),
        writtenPdf({{narrow, QStringLiteral("terceira ção")}}),
        writtenPdf({{a4Landscape, QStringLiteral("quarta")}, {a4, QStringLiteral("quinta")}, {narrow, QStringLiteral("sexta")}}),
    };
    QByteArray pdf;
    ASSERT_TRUE(join(parts, pdf));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("juntas.pdf"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pdf);
    f.close();

    const PdfInfoRead info = pdfInfo(file);
    EXPECT_EQ(info.pages, 6);
    EXPECT_EQ(info.title, QStringLiteral("Parte"));
    const QString portrait = QStringLiteral("595 x 842 pts (A4)"), landscape = QStringLiteral("842 x 595 pts (A4)"),
                  thin = QStringLiteral("227 x 567 pts");
    EXPECT_EQ(info.sizes, QStringList({portrait, landscape, thin, landscape, portrait, thin}));
    const QStringList texts = pdfPageTexts(file);
    const QStringList expected = {QStringLiteral("primeira"), QStringLiteral("segunda"), QStringLiteral("terceira ção"),
                                  QStringLiteral("quarta"),   QStringLiteral("quinta"),  QStringLiteral("sexta")};
    ASSERT_EQ(texts.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(texts[i].trimmed().toStdString(), expected[i].toStdString()) << "page " << i + 1;
    // One catalog and one pages node: the later parts' went.
    EXPECT_EQ(pdf.count("/Type /Catalog"), 1);
    EXPECT_EQ(pdf.count("/Type /Pages"), 1);
}

// A part that is not a PDF as QPdfWriter writes it is refused before a byte is written.
TEST(PdfJoin, ADamagedPartIsRefused)
{
    const QByteArray good = writtenPdf({{QSizeF(210, 297), QStringLiteral("uma")}, {QSizeF(210, 297), QStringLiteral("duas")}});
    // The same bytes but for one change of the same length: the objects stay where the table says.
    auto replaced = [&](const QByteArray &from, const QByteArray &to) {
        QByteArray b = good;
        const qsizetype at = b.lastIndexOf(from);
        return at < 0 ? QByteArray() : b.replace(at, from.size(), to);
    };
    const struct { const char *what; QByteArray part; } cases[] = {
        {"not a pdf", QByteArray("isto não é um PDF, só um texto qualquer")},
        {"cut short", good.left(good.size() - 200)},
        {"cut in the middle", good.left(good.size() / 2)},
        {"two bytes more in the middle", QByteArray(good).insert(good.size() / 2, "xx")},
        {"table elsewhere", replaced("startxref\n", "startxref\n1")},
        {"table entry broken", replaced(" 00000 n \n", " 00000 x \n")},
        {"page count wrong", replaced("/Count 2", "/Count 3")},
        {"pages node without kids", replaced("/Kids", "/Kidz")},
        {"catalog not a catalog", replaced("/Type /Catalog", "/Type /Katalog")},
        {"trailer without root", replaced("/Root", "/Raiz")},
        {"a page not a page", replaced("/Type /Page\n", "/Type /Pagx\n")},
        {"unclosed string in a page", replaced("/MediaBox [", "/MediaBox (")},
    };
    for (const auto &c : cases) {
        ASSERT_FALSE(c.part.isEmpty()) << c.what;
        ASSERT_NE(c.part, good) << c.what;
        // Damaged first or last: the joint refuses either way.
        for (int place = 0; place < 2; ++place) {
            const std::vector<QByteArray> parts = place == 0 ? std::vector<QByteArray>{c.part, good}
                                                             : std::vector<QByteArray>{good, c.part};
            QByteArray out;
            try {
                join(parts, out);
                ADD_FAILURE() << c.what << ": joined";
            } catch (const ReportError &e) {
                EXPECT_TRUE(e.message().contains(QStringLiteral("parte %1 ").arg(place + 1)))
                    << c.what << ": " << e.message().toStdString();
            }
            EXPECT_TRUE(out.isEmpty()) << c.what;
        }
    }
    // The good part alone joins to a file of its two pages.
    QByteArray alone;
    ASSERT_TRUE(join({good}, alone));
    EXPECT_EQ(alone.count("/Type /Page\n"), 2);
}
