#include "framework/textprint/TextPreview.h"
#include "framework/routines/FileDialogFolder.h"
#include "framework/routines/SystemErrors.h"

#include "framework/routines/SafeFileWriter.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPrinterInfo>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

namespace textprint {

QSizeF textPageInches(const PageFormat &f)
{
    return QSizeF(f.columns / 10.0 + 0.5, double(f.lines) / std::max(1, f.linesPerInch) + 0.5);
}

void paintTextPage(QPainter &p, const TextPage &page, const PageFormat &format, double ppi)
{
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const double margin = 0.25 * ppi;
    const double lineHeight = ppi / std::max(1, format.linesPerInch);
    QFont base(QStringLiteral("DejaVu Sans Mono"));
    base.setStyleHint(QFont::Monospace);
    base.setPixelSize(std::max(1, int(lineHeight * 0.78)));
    for (const TextRun &r : page.runs) {
        QFont f = base;
        f.setBold(r.font.bold);
        f.setItalic(r.font.italic);
        f.setUnderline(r.font.underline);
        const double advance = r.font.charUnits() / 1020.0 * ppi;
        const double natural = QFontMetricsF(f, p.device()).horizontalAdvance(QLatin1Char('M'));
        const double sx = natural > 0 ? advance / natural : 1.0;
        p.setFont(f);
        p.setPen(Qt::black);
        const double x0 = margin + (r.column - 1) / 10.0 * ppi;
        const double baseline = margin + (r.line - 1) * lineHeight + lineHeight * 0.8;
        p.save();
        p.translate(x0, baseline);
        p.scale(sx, 1.0);
        // Character by character, so each keeps its printer pitch exactly.
        for (int i = 0; i < r.text.size(); ++i)
            p.drawText(QPointF(i * natural, 0), QString(r.text[i]));
        p.restore();
    }
    p.restore();
}

class TextPaperWidget : public QWidget
{
public:
    explicit TextPaperWidget(TextPreview *owner) : QWidget(owner), m_owner(owner) {}
    void updateSize()
    {
        const double ppi = logicalDpiX() * m_owner->m_zoom / 100.0;
        const QSizeF in = textPageInches(m_owner->m_format);
        setFixedSize(int(in.width() * ppi), int(in.height() * ppi));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (m_owner->m_page < 1 || m_owner->m_page > m_owner->pageCount())
            return;
        try {
            paintTextPage(p, *m_owner->m_pages->page(m_owner->m_page), m_owner->m_format,
                          logicalDpiX() * m_owner->m_zoom / 100.0);
        } catch (const TextPrintError &e) {
            // A spool that cannot be read back says so on the paper rather than leaving it blank.
            p.drawText(rect().adjusted(20, 20, -20, -20), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, e.message());
            return;
        }
        emit m_owner->pagePainted(m_owner->m_page);
    }

private:
    TextPreview *m_owner;
};

TextPreview::TextPreview(const TRDprint &job, QWidget *parent)
    : QWidget(parent), m_pages(job.spooledPages()), m_format(job.pageFormat()), m_model(job.Impressora),
      m_custom(job.ImpressoraPersonalizada), m_outputFile(job.OutputFile), m_queue(job.PrinterQueue),
      m_zoom(job.OpcoesPreview.Zoom)
{
    if (!m_pages) {
        // A job kept in memory (not previewed) is spooled here, so the preview reads one way.
        auto spool = std::make_shared<TextPageSpool>();
        for (const TextPage &page : job.pages())
            spool->append(page);
        spool->setComplete();
        m_pages = std::move(spool);
    }
    setWindowTitle(job.OpcoesPreview.Caption);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QToolBar(this);
    layout->addWidget(bar);

    const QString setupCaption = job.CaptionSetup;
    bar->addAction(QStringLiteral("Configurar"), this, [this, setupCaption] {
        QDialog dlg(this);
        dlg.setWindowTitle(setupCaption);
        auto *form = new QFormLayout(&dlg);
        auto *model = new QComboBox(&dlg);
        for (PrinterModel m : {PrinterModel::Epson, PrinterModel::Grafico, PrinterModel::HP,
                               PrinterModel::Personalizado, PrinterModel::Rima})
            model->addItem(modelName(m), int(m));
        model->setCurrentIndex(model->findData(int(m_model)));
        auto *queue = new QComboBox(&dlg);
        queue->addItem(QStringLiteral("(padrão)"), QString());
        for (const QString &q : QPrinterInfo::availablePrinterNames())
            queue->addItem(q, q);
        queue->setCurrentIndex(std::max(0, queue->findData(m_queue)));
        form->addRow(QStringLiteral("Modelo:"), model);
        form->addRow(QStringLiteral("Impressora:"), queue);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
        form->addRow(buttons);
        connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
        if (dlg.exec() == QDialog::Accepted) {
            m_model = PrinterModel(model->currentData().toInt());
            m_queue = queue->currentData().toString();
        }
    });
    bar->addAction(QStringLiteral("Imprimir"), this, [this] {
        try {
            printJob();
        } catch (const TextPrintError &e) {
            QMessageBox::warning(this, windowTitle(), e.message());
        }
    });
    bar->addAction(QStringLiteral("Salvar"), this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Salvar"), FileDialogStart(),
                                                          QStringLiteral("Páginas de texto (*.txt)"));
        RememberFileDialogChoice(path);
        if (path.isEmpty())
            return;
        try {
            saveTo(path);
        } catch (const TextPrintError &e) {
            QMessageBox::warning(this, windowTitle(), e.message());
        }
    });
    bar->addAction(QStringLiteral("Carregar"), this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Carregar"), FileDialogStart(),
                                                          QStringLiteral("Páginas de texto (*.txt)"));
        RememberFileDialogChoice(path);
        if (path.isEmpty())
            return;
        try {
            loadFrom(path);
        } catch (const TextPrintError &e) {
            QMessageBox::warning(this, windowTitle(), e.message());
        }
    });
    bar->addSeparator();
    bar->addAction(QStringLiteral("|<"), this, [this] { showPage(1); })->setToolTip(QStringLiteral("Primeira página"));
    bar->addAction(QStringLiteral("<"), this, [this] { showPage(m_page - 1); })->setToolTip(QStringLiteral("Página anterior"));
    m_pageLabel = new QLabel(bar);
    bar->addWidget(m_pageLabel);
    bar->addAction(QStringLiteral(">"), this, [this] { showPage(m_page + 1); })->setToolTip(QStringLiteral("Próxima página"));
    bar->addAction(QStringLiteral(">|"), this, [this] { showPage(pageCount()); })->setToolTip(QStringLiteral("Última página"));
    bar->addSeparator();
    m_zoomBox = new QSpinBox(bar);
    m_zoomBox->setRange(25, 400);
    m_zoomBox->setSingleStep(25);
    m_zoomBox->setSuffix(QStringLiteral(" %"));
    m_zoomBox->setValue(m_zoom);
    connect(m_zoomBox, &QSpinBox::valueChanged, this, [this](int v) { setZoom(v); });
    bar->addWidget(m_zoomBox);

    m_scroll = new QScrollArea(this);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setAlignment(Qt::AlignHCenter);
    m_paper = new TextPaperWidget(this);
    m_scroll->setWidget(m_paper);
    layout->addWidget(m_scroll, 1);
    resize(900, 700);
    refresh();
}

void TextPreview::setZoom(int percent)
{
    m_zoom = std::clamp(percent, 25, 400);
    if (m_zoomBox->value() != m_zoom)
        m_zoomBox->setValue(m_zoom);
    refresh();
}

void TextPreview::showPage(int page)
{
    m_page = std::clamp(page, 1, std::max(1, pageCount()));
    refresh();
}

void TextPreview::refresh()
{
    static_cast<TextPaperWidget *>(m_paper)->updateSize();
    m_pageLabel->setText(m_pages->complete()
                             ? QStringLiteral(" Página %1 de %2 ").arg(m_page).arg(pageCount())
                             : QStringLiteral(" Página %1 de %2 (gerando as páginas...) ").arg(m_page).arg(pageCount()));
    m_paper->update();
}

void TextPreview::saveTo(const QString &path) const
{
    try {
        SafeFileWriter out(path);
        for (int p = 1; p <= pageCount(); ++p)
            out.write(dumpPage(*m_pages->page(p), p).toUtf8());
        out.commit();
    } catch (const FileWriteError &e) {
        throw TextPrintError(e.message());
    }
}

void TextPreview::loadFrom(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw TextPrintError(QStringLiteral("Não foi possível ler o arquivo \"%1\": %2").arg(path, FileErrorText(f)));
    std::vector<TextPage> pages;
    if (!parseDump(QString::fromUtf8(f.readAll()), pages))
        throw TextPrintError(QStringLiteral("O arquivo \"%1\" não contém páginas de texto.").arg(path));
    auto spool = std::make_shared<TextPageSpool>();
    for (const TextPage &page : pages)
        spool->append(page);
    spool->setComplete();
    m_pages = std::move(spool);
    m_page = 1;
    refresh();
}

void TextPreview::printJob()
{
    // Pages still being made print once they are all there.
    if (!m_pages->complete())
        return;
    TRDprint::printPages(*m_pages, m_format, m_model, m_custom, m_outputFile, m_queue);
}

} // namespace textprint
