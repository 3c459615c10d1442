#pragma once
// TRDprint, the report host's line printer: text pages written at a line and a column in a font
// set, then shown in the text preview or sent to the printer (as the model's bytes to a file or
// a raw printer queue, or drawn on the system printer for the "Gráfico" model).
//
//   TRDprint tp;  tp.TamanhoQteLinhas = 66;  tp.OnNewPage = [&] { ... };
//   tp.open();  tp.printAt(2, 4, "TITULO", textprint::Cpi12);  tp.newPage();  ...  tp.close();
//
// Positions below 1, or past the page's last line or column, raise TextPrintError and print
// nothing: the caller sees the fault instead of a page that silently runs over.

#include "framework/textprint/PrinterCodes.h"
#include "framework/textprint/TextPages.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace textprint {

class TextPageSpool;
class TextPreview;

class TextPrintError : public std::runtime_error
{
public:
    explicit TextPrintError(const QString &m) : std::runtime_error(m.toStdString()), m_message(m) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

extern const char *const kInvalidPositionMessage;   // "RDPRINT: Posição de Impressão inválida, ..."

class TRDprint
{
public:
    enum class Accent { Transliterate, Keep };

    struct PreviewOptions
    {
        bool Preview = false;
        QString Caption = QStringLiteral("Rdprint Preview");
        int Zoom = 100;
    };

    // Settings, as the report host sets them.
    PrinterModel Impressora = PrinterModel::Epson;
    QString PortaComunicacao = QStringLiteral("LPT1");   // kept for the configuration; jobs use a queue
    bool UsaGerenciadorImpr = true;
    Accent Acentuacao = Accent::Transliterate;
    int TamanhoQteLinhas = 66;
    int TamanhoQteColunas = 80;
    int TamanhoQteLPP = 6;            // lines per inch: 6 or 8
    int FonteTamanhoPadrao = 10;      // characters per inch of the default font
    int FonteEstiloPadrao = 0;        // style flags of the default font
    PreviewOptions OpcoesPreview;
    QString CaptionSetup = QStringLiteral("Rdprint Setup");
    PrinterCodes ImpressoraPersonalizada = defaultCustomCodes();

    // Run after a page begins (its heading) and before a page ends (its footer; also for the
    // last page when the job closes).
    std::function<void()> OnNewPage;
    std::function<void()> OnBeforeNewPage;

    // Where a job goes when it is printed: a file (the model's bytes, or a PDF for "Gráfico")
    // when set, else the printer queue (the default one when empty).
    QString OutputFile;
    QString PrinterQueue;
    // A job that is not previewed sends each page to the file or the printer as the next one
    // begins, and keeps none (pages() then holds only the page being written). Set before open().
    // A previewed job always writes each finished page to its spool (spooledPages()), which the
    // preview reads a page at a time.
    bool StreamPages = false;

    void open();
    void printAt(int line, int column, const QString &text, int fontSet = 0);
    void newPage();
    // Ends the job: the preview when asked for, else the printer. Without a preview sink, the
    // preview window opens as soon as the first page is finished and follows the job's pages
    // as they come (the screen painted now and then, the user's input held until the end).
    void close();
    // Ends the job without preview or printing (for callers that only want the pages).
    void finish();
    // Drops an open job after a failure, without its footer, so the next job can open. A job
    // being streamed leaves nothing behind: its file stays as it was, the printer gets nothing.
    void abort();

    TRDprint();
    ~TRDprint();
    TRDprint(const TRDprint &) = delete;
    TRDprint &operator=(const TRDprint &) = delete;

    bool isOpen() const { return m_open; }
    int pageNumber() const { return m_pageCount; }
    // The job's pages. A previewed job's are read back from its spool at each call, for callers
    // that want the whole job (tests); the preview itself reads the spool a page at a time.
    const std::vector<TextPage> &pages() const;
    // The finished pages of a previewed job (null for a job not previewed), kept by the preview
    // after the job is gone.
    std::shared_ptr<const TextPageSpool> spooledPages() const { return m_spool; }
    PageFormat pageFormat() const { return {TamanhoQteLinhas, TamanhoQteColunas, TamanhoQteLPP}; }
    PrinterCodes codes() const { return modelCodes(Impressora, ImpressoraPersonalizada); }
    QByteArray printerBytes() const { return encodePages(m_pages, pageFormat(), codes()); }

    // Sends finished pages to the printer or the output file as the settings say.
    // Raises TextPrintError when that fails.
    static void printPages(const std::vector<TextPage> &pages, const PageFormat &format, PrinterModel model,
                           const PrinterCodes &custom, const QString &outputFile, const QString &queue);
    // The same, page by page from a spool.
    static void printPages(const TextPageSpool &pages, const PageFormat &format, PrinterModel model,
                           const PrinterCodes &custom, const QString &outputFile, const QString &queue);

    // How raw bytes reach a printer queue (default: the system's "lp -o raw"); tests replace it.
    using RawSink = std::function<void(const QString &queue, const QByteArray &bytes)>;
    static void setRawSink(RawSink sink);
    // How the preview is shown (default: the text preview window); tests replace it.
    using PreviewSink = std::function<void(const TRDprint &job)>;
    static void setPreviewSink(PreviewSink sink);

    class PageStream;

private:
    bool m_open = false;
    int m_pageCount = 0;
    std::vector<TextPage> m_pages;
    std::unique_ptr<PageStream> m_stream;
    std::shared_ptr<TextPageSpool> m_spool;
    mutable std::vector<TextPage> m_readBack;
    QPointer<TextPreview> m_preview;   // opened with the first page finished
    QElapsedTimer m_previewTold;
    // The page being written to the spool (the last one: the job complete), and the preview told.
    void spoolPage(bool last);
};

} // namespace textprint
