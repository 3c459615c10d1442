#include "SampleReport.h"

#include "framework/report/DocumentExport.h"
#include "framework/report/Report.h"
#include "framework/report/ReportEngine.h"
#include "framework/report/ReportError.h"
#include "framework/routines/DisplayFormats.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstring>
#include <gtest/gtest.h>

using namespace report;

namespace {

ReportDocument sampleDocument()
{
    SampleData data;
    ReportEngine engine(readTemplate(fixturePath(QStringLiteral("usuarios.rtm"))), data.pipelines, data.handlers);
    engine.setPrintTime(QDateTime(QDate(2024, 7, 1), QTime(9, 30)));
    return engine.generate();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

struct Record { unsigned type; QByteArray body; };

std::vector<Record> records(const QByteArray &bytes, int from = 0)
{
    std::vector<Record> out;
    int pos = from;
    while (pos + 4 <= bytes.size()) {
        const unsigned type = qFromLittleEndian<quint16>(bytes.constData() + pos);
        const int len = qFromLittleEndian<quint16>(bytes.constData() + pos + 2);
        if (pos + 4 + len > bytes.size())
            break;
        out.push_back({type, bytes.mid(pos + 4, len)});
        pos += 4 + len;
        if (type == 0x0001 && from == 0 && out.size() > 1 && bytes.size() == pos)
            break;
    }
    return out;
}

double f64(const char *p)
{
    const quint64 bits = qFromLittleEndian<quint64>(p);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Reads one stream out of a compound document: header, FAT, directory, then the sector chain.
QByteArray compoundStream(const QByteArray &file, const QString &name)
{
    if (!file.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
        return {};
    auto u32 = [&](qint64 at) { return qFromLittleEndian<quint32>(file.constData() + at); };
    const int sector = 1 << qFromLittleEndian<quint16>(file.constData() + 30);
    auto sectorAt = [&](quint32 s) { return qint64(sector) * (s + 1); };
    const quint32 nFat = u32(44);
    std::vector<quint32> fat;
    for (quint32 i = 0; i < nFat; ++i)
        for (int k = 0; k < sector / 4; ++k)
            fat.push_back(u32(sectorAt(u32(76 + 4 * i)) + 4 * k));
    auto chain = [&](quint32 start) {
        QByteArray out;
        for (quint32 s = start; s < 0xFFFFFFFA && out.size() < file.size(); s = fat.at(s))
            out += file.mid(sectorAt(s), sector);
        return out;
    };
    const QByteArray dir = chain(u32(48));
    for (int e = 0; e + 128 <= dir.size(); e += 128) {
        const int nameLen = qFromLittleEndian<quint16>(dir.constData() + e + 64);
        const QString entry = QString::fromUtf16(reinterpret_cast<const char16_t *>(dir.constData() + e), std::max(0, nameLen / 2 - 1));
        if (entry == name) {
            const quint32 start = qFromLittleEndian<quint32>(dir.constData() + e + 116);
            const quint32 size = qFromLittleEndian<quint32>(dir.constData() + e + 120);
            return chain(start).left(size);
        }
    }
    return {};
}

} // namespace

TEST(Export, EveryFileDeviceWritesItsFormat)
{
    const ReportDocument doc = sampleDocument();
    QTemporaryDir dir;
    auto path = [&](Device d) { return dir.filePath(QStringLiteral("Usuarios") + QLatin1String(deviceInfo(d).extension)); };
    for (Device d : {Device::RTF, Device::HTML, Device::CSS2, Device::BMP, Device::JPEG, Device::Lotus,
                     Device::Quattro, Device::Excel, Device::PDF})
        exportDocument(doc, d, path(d));

    Money total;
    for (int id = 1; id <= 49; ++id)
        total += sampleSalary(id);
    const QString totalText = display::formatNumber(QStringLiteral("###,##0.00"), total);

    // PDF, with the document information, and its first page as a picture to look at.
    const QByteArray pdf = readAll(path(Device::PDF));
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.contains("Equipe Valtri"));
    EXPECT_TRUE(pdf.contains("<dc:description>"));
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (!pdftoppm.isEmpty()) {
        EXPECT_EQ(QProcess::execute(pdftoppm, {QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-png"),
                                               path(Device::PDF), ScreenshotPath(QStringLiteral("report_pdf"))}), 0);
        QImage first(ScreenshotPath(QStringLiteral("report_pdf-1.png")));
        EXPECT_FALSE(first.isNull());
        EXPECT_NEAR(double(first.width()) / first.height(), 210.0 / 297.0, 0.01);
        EXPECT_TRUE(QFile::exists(ScreenshotPath(QStringLiteral("report_pdf-4.png"))));
    }

    // Text formats carry the texts, the pages and the links between them.
    const QString html = QString::fromUtf8(readAll(path(Device::HTML)));
    EXPECT_TRUE(html.contains(QStringLiteral("Relatório de Usuários")));
    EXPECT_TRUE(html.contains(totalText));
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"#pagina2\">&gt;&gt;</a>")));
    EXPECT_EQ(html.count(QStringLiteral("<table")), 4);
    const QString css = QString::fromUtf8(readAll(path(Device::CSS2)));
    EXPECT_EQ(css.count(QStringLiteral("class=\"pg\"")), 4);
    EXPECT_TRUE(css.contains(QStringLiteral("data:image/png;base64,")));
    EXPECT_TRUE(css.contains(QStringLiteral(">Usuário 01</div>")));
    const QByteArray rtf = readAll(path(Device::RTF));
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi"));
    EXPECT_EQ(rtf.count("\\page\n"), 3);
    EXPECT_TRUE(rtf.contains("Relat\\u243?rio de Usu\\u225?rios"));
    EXPECT_TRUE(rtf.trimmed().endsWith("}"));

    // Images: one a page, 8-bit BMP as asked, page 2 on under its own name.
    QImage bmp(path(Device::BMP));
    ASSERT_FALSE(bmp.isNull());
    EXPECT_EQ(bmp.depth(), 8);
    EXPECT_FALSE(QImage(imagePageFileName(path(Device::BMP), 4)).isNull());
    EXPECT_TRUE(imagePageFileName(path(Device::JPEG), 2).endsWith(QStringLiteral("Usuarios-2.JPG")));
    EXPECT_FALSE(QImage(path(Device::JPEG)).isNull());

    // Lotus and Quattro: the version word, the total as a number cell and a label.
    for (auto [d, version] : {std::pair{Device::Lotus, 0x0406u}, std::pair{Device::Quattro, 0x5120u}}) {
        const auto recs = records(readAll(path(d)));
        ASSERT_GE(recs.size(), 3u);
        EXPECT_EQ(recs.front().type, 0x0000u);
        EXPECT_EQ(qFromLittleEndian<quint16>(recs.front().body.constData()), version);
        EXPECT_EQ(recs.back().type, 0x0001u);
        bool number = false, label = false;
        for (const Record &r : recs) {
            if (r.type == 0x000E && std::abs(f64(r.body.constData() + 5) - total.raw() / 10000.0) < 1e-6)
                number = true;
            if (r.type == 0x000F && r.body.mid(5).startsWith("'Relat\xf3rio de Usu\xe1rios"))
                label = true;
        }
        EXPECT_TRUE(number);
        EXPECT_TRUE(label);
    }

    // Excel: a compound document whose Workbook stream holds BIFF8 with the same cells.
    const QByteArray book = compoundStream(readAll(path(Device::Excel)), QStringLiteral("Workbook"));
    ASSERT_FALSE(book.isEmpty());
    const auto biff = records(book);
    ASSERT_GE(biff.size(), 3u);
    EXPECT_EQ(biff.front().type, 0x0809u);
    EXPECT_EQ(qFromLittleEndian<quint16>(biff.front().body.constData()), 0x0600);
    bool number = false, label = false;
    quint32 sheetAt = 0;
    for (const Record &r : biff) {
        if (r.type == 0x0085)
            sheetAt = qFromLittleEndian<quint32>(r.body.constData());
        if (r.type == 0x0203 && std::abs(f64(r.body.constData() + 6) - total.raw() / 10000.0) < 1e-6)
            number = true;
        if (r.type == 0x0204) {
            const int n = qFromLittleEndian<quint16>(r.body.constData() + 6);
            const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(r.body.constData() + 9), n);
            label = label || text == QStringLiteral("Relatório de Usuários");
        }
    }
    EXPECT_TRUE(number);
    EXPECT_TRUE(label);
    ASSERT_GT(sheetAt, 0u);
    EXPECT_EQ(qFromLittleEndian<quint16>(book.constData() + sheetAt), 0x0809);   // the sheet's own BOF
}

TEST(Export, UnwritableFolderNamesTheFileAndWritesNothing)
{
    const ReportDocument doc = sampleDocument();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("reports"));
    QFile(folder).open(QIODevice::WriteOnly);   // a file where the folder should be
    for (Device d : {Device::PDF, Device::Excel, Device::BMP}) {
        const QString target = folder + QStringLiteral("/Usuarios") + QLatin1String(deviceInfo(d).extension);
        try {
            exportDocument(doc, d, target);
            ADD_FAILURE() << "no error";
        } catch (const ReportError &e) {
            EXPECT_TRUE(e.message().contains(target)) << e.message().toStdString();
        }
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("reports")});
}

TEST(Export, AFullDiskKeepsTheEarlierExportAndSaysDiscoCheio)
{
    const ReportDocument doc = sampleDocument();
    QTemporaryDir dir;
    // The PDF is made by QPdfWriter, the others by our own writers: each reaches the disk the same way.
    for (Device d : {Device::PDF, Device::HTML, Device::Excel}) {
        const QString target = dir.filePath(QStringLiteral("Usuarios") + QLatin1String(deviceInfo(d).extension));
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("exportação anterior");
        f.close();
        QString message;
        {
            FileSizeLimit full(2048);
            try {
                exportDocument(doc, d, target);
            } catch (const ReportError &e) {
                message = e.message();
            }
        }
        EXPECT_EQ(message, QStringLiteral("Não foi possível gravar o arquivo \"%1\": disco cheio").arg(target));
        EXPECT_EQ(readAll(target), QByteArray("exportação anterior"));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// The pages of an image export are one set. A user reported that an export failing halfway had
// already replaced the first pages of the earlier one, and that a shorter export left old pages
// beside it.
TEST(Export, AnImageExportReplacesTheEarlierSetWholeOrNotAtAll)
{
    const ReportDocument doc = sampleDocument();
    ASSERT_GE(doc.pageCount(), 3);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Usuarios.BMP"));
    auto page = [&](int n) { return imagePageFileName(target, n); };
    auto folder = [&] {
        QMap<QString, QByteArray> files;
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
            files.insert(name, readAll(dir.filePath(name)));
        return files;
    };
    ReportDocument twoPages = doc;
    twoPages.pages.resize(2);
    ReportDocument onePage = doc;
    onePage.pages.resize(1);

    // The earlier export: two pages.
    exportDocument(twoPages, Device::BMP, target);
    const QMap<QString, QByteArray> earlier = folder();
    ASSERT_EQ(earlier.keys(), (QStringList{"Usuarios-2.BMP", "Usuarios.BMP"}));

    struct Case
    {
        const char *name;
        std::function<void()> prepare, undo;
        qint64 sizeLimit;   // 0: none
        QString failedFile;
    };
    const QString blocker = page(3);
    const Case cases[] = {
        // The third page's name is taken by a folder (with a file in it): its rename fails after
        // the first two pages were in place.
        {"the third rename fails",
         [&] {
             QDir().mkpath(blocker);
             QFile f(blocker + QStringLiteral("/x"));
             f.open(QIODevice::WriteOnly);
         },
         [&] { QDir(blocker).removeRecursively(); }, 0, page(3)},
        // The disk fills while the pages are written apart.
        {"the disk fills", [] {}, [] {}, 40000, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        QString message;
        {
            std::unique_ptr<FileSizeLimit> full = c.sizeLimit ? std::make_unique<FileSizeLimit>(c.sizeLimit) : nullptr;
            try {
                exportDocument(doc, Device::BMP, target);
            } catch (const ReportError &e) {
                message = e.message();
            }
        }
        c.undo();
        EXPECT_FALSE(message.isEmpty());
        if (!c.failedFile.isEmpty())
            EXPECT_TRUE(message.contains(c.failedFile)) << message.toStdString();
        else
            EXPECT_TRUE(message.contains(QStringLiteral("disco cheio"))) << message.toStdString();
        EXPECT_EQ(folder(), earlier) << "the earlier set changed, or something was left behind";
    }

    // A whole run replaces the set; a shorter one leaves none of the earlier extra pages.
    exportDocument(doc, Device::BMP, target);
    EXPECT_EQ(folder().size(), doc.pageCount());
    exportDocument(onePage, Device::BMP, target);
    EXPECT_EQ(folder().keys(), QStringList{"Usuarios.BMP"});
    EXPECT_FALSE(QFile::exists(page(2)));
}

namespace {

// A device that paints nothing but keeps the pages it was given, counting how many were alive
// at once.
class RecordingSink : public PageSink
{
public:
    struct Seen
    {
        int pageNo;
        QStringList texts;
        size_t pending;
    };
    std::vector<Seen> seen;
    std::vector<Page> kept;                       // filled in at the end, to compare
    std::vector<std::vector<PageCountSlot>> counts;
    int finishedWith = -1;

    void addPage(Page &&page, int pageNo, std::vector<PageCountSlot> &&c) override
    {
        seen.push_back({pageNo, pageTexts(page), c.size()});
        kept.push_back(std::move(page));
        counts.push_back(std::move(c));
    }
    void finish(int pageCount) override
    {
        finishedWith = pageCount;
        for (size_t i = 0; i < kept.size(); ++i)
            fillPageCounts(kept[i], int(i) + 1, counts[i], pageCount);
    }
};

QImage renderedPdfPage(const QString &pdf, int page, const QString &prefix)
{
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    QProcess::execute(pdftoppm, {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"), QStringLiteral("-f"),
                                 QString::number(page), QStringLiteral("-l"), QString::number(page), pdf, prefix});
    return QImage(prefix + QStringLiteral("-%1.png").arg(page));
}

} // namespace

TEST(Export, PagesLeaveTheEngineOneByOneAndThePageCountIsFilledAtTheEnd)
{
    const ReportDocument whole = sampleDocument();
    SampleData data;
    ReportEngine engine(readTemplate(fixturePath(QStringLiteral("usuarios.rtm"))), data.pipelines, data.handlers);
    engine.setPrintTime(QDateTime(QDate(2024, 7, 1), QTime(9, 30)));
    RecordingSink sink;
    engine.generate(sink);

    ASSERT_EQ(sink.seen.size(), 4u);
    EXPECT_EQ(sink.finishedWith, 4);
    for (size_t i = 0; i < sink.seen.size(); ++i) {
        EXPECT_EQ(sink.seen[i].pageNo, int(i) + 1);
        // "Página X de Y" waits for the count: handed over blank, with its slot.
        EXPECT_EQ(sink.seen[i].pending, 1u) << i;
        EXPECT_FALSE(sink.seen[i].texts.contains(QStringLiteral("Página %1 de 4").arg(i + 1))) << i;
        // Once filled, every page is the page the whole document has.
        EXPECT_EQ(pageTexts(sink.kept[i]), pageTexts(whole.pages[i])) << i;
        EXPECT_EQ(sink.kept[i].items.size(), whole.pages[i].items.size()) << i;
    }
}

TEST(Export, StreamedPdfPaintsTheSamePagesAsTheWholeDocument)
{
    QTemporaryDir dir;
    const QString inMemory = dir.filePath(QStringLiteral("inteiro.pdf")), streamed = dir.filePath(QStringLiteral("paginas.pdf"));
    exportDocument(sampleDocument(), Device::PDF, inMemory);
    SampleData data;
    ReportEngine engine(readTemplate(fixturePath(QStringLiteral("usuarios.rtm"))), data.pipelines, data.handlers);
    engine.setPrintTime(QDateTime(QDate(2024, 7, 1), QTime(9, 30)));
    // The template prints "Página X de 4": its pages wait on disk for the count.
    EXPECT_EQ(exportPdf(engine, streamed), 4);

    const QByteArray pdf = readAll(streamed);
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.contains("Equipe Valtri"));
    EXPECT_EQ(pdf.count("/Type /Page\n"), 4);
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        GTEST_SKIP() << "pdftoppm is not installed: the pages are not compared as pictures";
    for (int page = 1; page <= 4; ++page) {
        const QImage a = renderedPdfPage(inMemory, page, dir.filePath(QStringLiteral("a")));
        const QImage b = renderedPdfPage(streamed, page, dir.filePath(QStringLiteral("b")));
        ASSERT_FALSE(a.isNull());
        EXPECT_TRUE(a == b) << "page " << page;
    }
}

TEST(Export, StreamedPdfOnAFullDiskOrAMissingFolderKeepsWhatWasThere)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Usuarios.PDF"));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("exportação anterior");
    f.close();
    SampleData data;
    // With "Página X de 4" the pages wait in a temporary file for the count; with the page number
    // alone they go straight to the PDF. Either write fails on the full disk and says so.
    ReportTemplate counted = readTemplate(fixturePath(QStringLiteral("usuarios.rtm")));
    ReportTemplate numbered = counted;
    ASSERT_TRUE(numbered.component(QStringLiteral("varPaginas")));
    numbered.component(QStringLiteral("varPaginas"))->calc = Component::Calc::Page;
    for (const ReportTemplate *t : {&counted, &numbered}) {
        ReportEngine engine(*t, data.pipelines, data.handlers);
        QString message;
        {
            FileSizeLimit full(2048);
            try {
                exportPdf(engine, target);
            } catch (const ReportError &e) {
                message = e.message();
            }
        }
        if (t == &counted)
            EXPECT_EQ(message.toStdString(), "Não foi possível gravar o arquivo temporário das páginas: disco cheio");
        else
            EXPECT_EQ(message.toStdString(),
                      QStringLiteral("Não foi possível gravar o arquivo \"%1\": disco cheio").arg(target).toStdString());
        EXPECT_EQ(readAll(target), QByteArray("exportação anterior"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
    ReportEngine engine(counted, data.pipelines, data.handlers);

    const QString nowhere = dir.filePath(QStringLiteral("falta/Usuarios.PDF"));
    try {
        exportPdf(engine, nowhere);
        ADD_FAILURE() << "no error";
    } catch (const ReportError &e) {
        EXPECT_TRUE(e.message().contains(nowhere)) << e.message().toStdString();
    }
}

// The report's printer and PDF devices take each page as it is made: the printer chosen first
// (with its range of pages), then the pages; a cancelled dialog prints nothing.
TEST(Export, PrinterAndPdfDevicesPrintThePagesAsTheyAreMade)
{
    QTemporaryDir dir;
    const QString printed = dir.filePath(QStringLiteral("impressora.pdf")), exported = dir.filePath(QStringLiteral("Usuarios.PDF"));
    SampleData data;
    Report r;
    r.setTemplateFileName(fixturePath(QStringLiteral("usuarios.rtm")));
    for (Pipeline *p : data.pipelines.all())
        r.addPipeline(p);
    r.handlers() = data.handlers;
    int printedSignals = 0;
    QObject::connect(&r, &Report::pagesPrinted, [&] { ++printedSignals; });

    bool accept = false;
    setPrintDialogFunction([&](QPrinter &p, QWidget *) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(printed);
        p.setPrintRange(QPrinter::PageRange);
        p.setFromTo(2, 3);
        return accept;
    });
    r.setDeviceType(QStringLiteral("Printer"));
    r.print();
    EXPECT_FALSE(QFile::exists(printed));
    EXPECT_EQ(printedSignals, 0);
    accept = true;
    r.print();
    setPrintDialogFunction({});
    EXPECT_EQ(readAll(printed).count("/Type /Page\n"), 2);
    EXPECT_EQ(printedSignals, 1);

    r.setDeviceType(QStringLiteral("PDFFile"));
    r.setTextFileName(exported);
    r.print();
    EXPECT_EQ(readAll(exported).count("/Type /Page\n"), 4);
    EXPECT_EQ(printedSignals, 2);
}
