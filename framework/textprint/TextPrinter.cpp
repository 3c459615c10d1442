#include "framework/textprint/TextPrinter.h"

#include "framework/textprint/TextPreview.h"
#include "framework/routines/SafeFileWriter.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QBuffer>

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

void saveOutput(const QString &fileName, const QByteArray &bytes)
{
    try {
        writeFileSafely(fileName, bytes);
    } catch (const FileWriteError &e) {
        throw TextPrintError(e.message());
    }
}

void sendToQueue(const QString &queue, const QByteArray &bytes)
{
    if (rawSink()) {
        rawSink()(queue, bytes);
        return;
    }
    // The bytes go unchanged to the queue; the queue name is one argument, never a command line.
    QStringList args{QStringLiteral("-o"), QStringLiteral("raw")};
    if (!queue.isEmpty())
        args << QStringLiteral("-d") << queue;
    QProcess lp;
    lp.start(QStringLiteral("lp"), args);
    if (!lp.waitForStarted(10000))
        throw TextPrintError(QStringLiteral("Não foi possível enviar o relatório à impressora: %1").arg(lp.errorString()));
    lp.write(bytes);
    lp.closeWriteChannel();
    if (!lp.waitForFinished(60000) || lp.exitStatus() != QProcess::NormalExit || lp.exitCode() != 0)
        throw TextPrintError(QStringLiteral("Não foi possível enviar o relatório à impressora: %1")
                                 .arg(QString::fromLocal8Bit(lp.readAllStandardError()).trimmed()));
}

void drawPages(const std::vector<TextPage> &pages, const PageFormat &format, QPagedPaintDevice &device)
{
    const QSizeF in = textPageInches(format);
    device.setPageLayout(QPageLayout(QPageSize(in, QPageSize::Inch), QPageLayout::Portrait, QMarginsF()));
    QPainter p;
    if (!p.begin(&device))
        throw TextPrintError(QStringLiteral("Não foi possível iniciar a impressão."));
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i > 0)
            device.newPage();
        paintTextPage(p, pages[i], format, device.logicalDpiX());
    }
    p.end();
}

} // namespace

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
    m_pages.clear();
    m_pages.emplace_back();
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
    m_pages.emplace_back();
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
}

void TRDprint::close()
{
    finish();
    if (OpcoesPreview.Preview) {
        if (previewSink()) {
            previewSink()(*this);
            return;
        }
        auto *w = new TextPreview(*this);
        w->show();
        return;
    }
    printPages(m_pages, pageFormat(), Impressora, ImpressoraPersonalizada, OutputFile, PrinterQueue);
}

void TRDprint::printPages(const std::vector<TextPage> &pages, const PageFormat &format, PrinterModel model,
                          const PrinterCodes &custom, const QString &outputFile, const QString &queue)
{
    if (model == PrinterModel::Grafico) {
        if (!outputFile.isEmpty()) {
            // Made in memory: QPdfWriter does not tell when its device fails.
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            {
                QPdfWriter pdf(&buffer);
                pdf.setResolution(300);
                drawPages(pages, format, pdf);
            }
            buffer.close();
            saveOutput(outputFile, bytes);
            return;
        }
        QPrinter printer(QPrinter::HighResolution);
        if (!queue.isEmpty())
            printer.setPrinterName(queue);
        drawPages(pages, format, printer);
        return;
    }
    const QByteArray bytes = encodePages(pages, format, modelCodes(model, custom));
    if (!outputFile.isEmpty()) {
        saveOutput(outputFile, bytes);
        return;
    }
    sendToQueue(queue, bytes);
}

} // namespace textprint
