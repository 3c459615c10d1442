#include "framework/textprint/TextPrinter.h"

#include "framework/textprint/TextPageSpool.h"
#include "framework/textprint/TextPreview.h"
#include "framework/routines/SafeFileWriter.h"

#include <QCoreApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryFile>

namespace textprint {

const char *const kInvalidPositionMessage = "RDPRINT: Posição de Impressão inválida, Linha/Coluna devem ser > 0";

namespace {

TRDprint::RawSink &rawSink()
{
    static TRDprint::RawSink sink;
    return sink;
}

TRDprint::PreviewSink &previewSink()
{
    static TRDprint::PreviewSink sink;
    return sink;
}

// Starts the system's print command for the queue (the default one when empty); the bytes then
// go to it unchanged. The queue name is one argument, never a command line.
void startQueue(const QString &queue, QProcess &lp)
{
    QStringList args{QStringLiteral("-o"), QStringLiteral("raw")};
    if (!queue.isEmpty())
        args << QStringLiteral("-d") << queue;
    lp.start(QStringLiteral("lp"), args);
    if (!lp.waitForStarted(10000))
        throw TextPrintError(QStringLiteral("Não foi possível enviar o relatório à impressora: %1").arg(lp.errorString()));
}

void finishQueue(QProcess &lp)
{
    lp.closeWriteChannel();
    if (!lp.waitForFinished(60000) || lp.exitStatus() != QProcess::NormalExit || lp.exitCode() != 0)
        throw TextPrintError(QStringLiteral("Não foi possível enviar o relatório à impressora: %1")
                                 .arg(QString::fromLocal8Bit(lp.readAllStandardError()).trimmed()));
}

// Streams the raw bytes of a spool file to the printer queue.
void sendFileToQueue(const QString &queue, QFile &file)
{
    file.seek(0);
    if (rawSink()) {
        rawSink()(queue, file.readAll());
        return;
    }
    QProcess lp;
    startQueue(queue, lp);
    while (!file.atEnd()) {
        lp.write(file.read(1 << 20));
        while (lp.bytesToWrite() > 0)
            if (!lp.waitForBytesWritten(60000))
                break;
    }
    finishQueue(lp);
}

} // namespace

// Where the pages of a streamed job go, one at a time: the model's bytes to the output file
// (written under a temporary name, renamed when complete) or to a spool file for the printer
// queue; for "Gráfico", drawn on a PDF file or the system printer.
class TRDprint::PageStream
{
public:
    PageStream(const PageFormat &format, PrinterModel model, const PrinterCodes &custom, const QString &out,
               const QString &queue)
        : m_format(format), m_codes(modelCodes(model, custom)), m_queue(queue)
    {
        if (model == PrinterModel::Grafico) {
            if (!out.isEmpty()) {
                try {
                    m_device = std::make_unique<SafeFileDevice>(out);
                } catch (const FileWriteError &e) {
                    throw TextPrintError(e.message());
                }
                auto pdf = std::make_unique<QPdfWriter>(m_device.get());
                pdf->setResolution(300);
                m_paged = std::move(pdf);
            } else {
                auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
                if (!m_queue.isEmpty())
                    printer->setPrinterName(m_queue);
                m_paged = std::move(printer);
            }
            const QSizeF in = textPageInches(m_format);
            m_paged->setPageLayout(QPageLayout(QPageSize(in, QPageSize::Inch), QPageLayout::Portrait, QMarginsF()));
            return;
        }
        if (!out.isEmpty()) {
            try {
                m_file = std::make_unique<SafeFileWriter>(out);
                m_file->write(encodeStart(m_format, m_codes));
            } catch (const FileWriteError &e) {
                throw TextPrintError(e.message());
            }
            return;
        }
        m_spool = std::make_unique<QTemporaryFile>();
        if (!m_spool->open())
            throw TextPrintError(QStringLiteral("Não foi possível criar o arquivo temporário da impressão: %1")
                                     .arg(m_spool->errorString()));
        spool(encodeStart(m_format, m_codes));
    }

    ~PageStream()
    {
        if (m_painter.isActive())
            m_painter.end();
    }

    void page(const TextPage &p)
    {
        if (m_paged) {
            if (!m_painter.isActive()) {
                if (!m_painter.begin(m_paged.get()))
                    throw TextPrintError(QStringLiteral("Não foi possível iniciar a impressão."));
            } else {
                m_paged->newPage();
            }
            paintTextPage(m_painter, p, m_format, m_paged->logicalDpiX());
            return;
        }
        const QByteArray bytes = encodePage(p, m_codes);
        if (m_file) {
            try {
                m_file->write(bytes);
            } catch (const FileWriteError &e) {
                throw TextPrintError(e.message());
            }
            return;
        }
        spool(bytes);
    }

    void finish()
    {
        if (m_paged) {
            if (m_painter.isActive())
                m_painter.end();
            m_paged.reset();   // the PDF writer writes its end here
            if (m_device) {
                m_device->commit();
                if (m_device->failed())
                    throw TextPrintError(FileWriteError(m_device->fileName(), m_device->reason()).message());
            }
            return;
        }
        if (m_file) {
            try {
                m_file->commit();
            } catch (const FileWriteError &e) {
                throw TextPrintError(e.message());
            }
            return;
        }
        if (!m_spool->flush())
            throw TextPrintError(QStringLiteral("Não foi possível gravar o arquivo temporário da impressão."));
        sendFileToQueue(m_queue, *m_spool);
    }

private:
    void spool(const QByteArray &bytes)
    {
        if (m_spool->write(bytes) != bytes.size())
            throw TextPrintError(QStringLiteral("Não foi possível gravar o arquivo temporário da impressão: %1")
                                     .arg(m_spool->errorString()));
    }

    PageFormat m_format;
    PrinterCodes m_codes;
    QString m_queue;
    std::unique_ptr<SafeFileWriter> m_file;
    std::unique_ptr<QTemporaryFile> m_spool;
    std::unique_ptr<SafeFileDevice> m_device;
    std::unique_ptr<QPagedPaintDevice> m_paged;
    QPainter m_painter;
};

TRDprint::TRDprint() = default;
TRDprint::~TRDprint() = default;

void TRDprint::abort()
{
    m_open = false;
    m_stream.reset();
    // A failed job leaves no preview of half its pages behind.
    if (m_preview)
        m_preview->close();
    m_preview.clear();
}

void TRDprint::spoolPage(bool last)
{
    m_spool->append(m_pages.back());
    if (last)
        m_spool->setComplete();
    // The window opens with the first page (the test hook gets the whole job at close instead).
    if (previewSink())
        return;
    if (!m_preview) {
        m_preview = new TextPreview(*this);
        m_preview->show();
    } else if (!last && m_previewTold.isValid() && m_previewTold.elapsed() < 250) {
        return;
    }
    m_preview->pagesAdded();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_previewTold.start();
}

void TRDprint::setRawSink(RawSink sink)
{
    rawSink() = std::move(sink);
}

void TRDprint::setPreviewSink(PreviewSink sink)
{
    previewSink() = std::move(sink);
}

void TRDprint::open()
{
    if (m_open)
        throw TextPrintError(QStringLiteral("RDPRINT: O relatório já está aberto."));
    m_stream.reset();
    if (StreamPages && !OpcoesPreview.Preview)
        m_stream = std::make_unique<PageStream>(pageFormat(), Impressora, ImpressoraPersonalizada, OutputFile, PrinterQueue);
    m_spool.reset();
    m_preview.clear();
    if (!m_stream && OpcoesPreview.Preview)
        m_spool = std::make_shared<TextPageSpool>();
    m_pages.clear();
    m_pages.emplace_back();
    m_pageCount = 1;
    m_open = true;
    if (OnNewPage)
        OnNewPage();
}

void TRDprint::printAt(int line, int column, const QString &text, int fontSet)
{
    if (!m_open)
        throw TextPrintError(QStringLiteral("RDPRINT: O relatório não foi aberto."));
    if (line < 1 || column < 1)
        throw TextPrintError(QString::fromUtf8(kInvalidPositionMessage));
    if (line > TamanhoQteLinhas)
        throw TextPrintError(QStringLiteral("RDPRINT: Posição de Impressão inválida, a linha %1 passa da última linha da página (%2)")
                                 .arg(line).arg(TamanhoQteLinhas));
    if (column > TamanhoQteColunas)
        throw TextPrintError(QStringLiteral("RDPRINT: Posição de Impressão inválida, a coluna %1 passa da última coluna da página (%2)")
                                 .arg(column).arg(TamanhoQteColunas));
    if (text.isEmpty())
        return;
    TextRun r;
    r.line = line;
    r.column = column;
    r.font = resolveFont(fontSet, FonteTamanhoPadrao, FonteEstiloPadrao);
    r.text = Acentuacao == Accent::Transliterate ? transliterate(text) : text;
    m_pages.back().runs.push_back(std::move(r));
}

void TRDprint::newPage()
{
    if (!m_open)
        throw TextPrintError(QStringLiteral("RDPRINT: O relatório não foi aberto."));
    if (OnBeforeNewPage)
        OnBeforeNewPage();
    if (m_stream) {
        // The finished page goes out; the next one takes its place.
        m_stream->page(m_pages.back());
        m_pages.back() = TextPage();
    } else if (m_spool) {
        // A previewed page goes to the spool file and the next one takes its place.
        spoolPage(false);
        m_pages.back() = TextPage();
    } else {
        m_pages.emplace_back();
    }
    ++m_pageCount;
    if (OnNewPage)
        OnNewPage();
}

void TRDprint::finish()
{
    if (!m_open)
        throw TextPrintError(QStringLiteral("RDPRINT: O relatório não foi aberto."));
    // The last page gets its footer like every other.
    if (OnBeforeNewPage)
        OnBeforeNewPage();
    m_open = false;
    if (m_spool)
        spoolPage(true);
    if (m_stream) {
        try {
            m_stream->page(m_pages.back());
        } catch (...) {
            m_stream.reset();
            throw;
        }
    }
}

const std::vector<TextPage> &TRDprint::pages() const
{
    if (!m_spool)
        return m_pages;
    m_readBack = m_spool->readAll();
    // An open job's page being written is not in the spool yet.
    if (m_open)
        m_readBack.push_back(m_pages.back());
    return m_readBack;
}

void TRDprint::close()
{
    finish();
    if (m_stream) {
        // Every page went out already: the file is put in place, the spool goes to the printer.
        std::unique_ptr<PageStream> stream = std::move(m_stream);
        stream->finish();
        return;
    }
    if (OpcoesPreview.Preview) {
        if (previewSink()) {
            previewSink()(*this);
            return;
        }
        if (!m_preview) {
            m_preview = new TextPreview(*this);
            m_preview->show();
        }
        m_preview->pagesAdded();
        m_preview.clear();
        return;
    }
    printPages(m_pages, pageFormat(), Impressora, ImpressoraPersonalizada, OutputFile, PrinterQueue);
}

namespace {

template <typename EachPage>
void printEach(const PageFormat &format, PrinterModel model, const PrinterCodes &custom, const QString &outputFile,
               const QString &queue, int count, EachPage pageAt)
{
    TRDprint::PageStream stream(format, model, custom, outputFile, queue);
    for (int p = 1; p <= count; ++p)
        stream.page(pageAt(p));
    stream.finish();
}

} // namespace

void TRDprint::printPages(const std::vector<TextPage> &pages, const PageFormat &format, PrinterModel model,
                          const PrinterCodes &custom, const QString &outputFile, const QString &queue)
{
    printEach(format, model, custom, outputFile, queue, int(pages.size()),
              [&](int p) -> const TextPage & { return pages[size_t(p - 1)]; });
}

void TRDprint::printPages(const TextPageSpool &pages, const PageFormat &format, PrinterModel model,
                          const PrinterCodes &custom, const QString &outputFile, const QString &queue)
{
    printEach(format, model, custom, outputFile, queue, pages.pageCount(), [&](int p) { return *pages.page(p); });
}

} // namespace textprint
