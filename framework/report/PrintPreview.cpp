#include "framework/report/PrintPreview.h"
#include "framework/routines/Termination.h"

#include "framework/mainwin/DockHost.h"
#include "framework/report/PageRenderer.h"
#include "framework/report/Report.h"
#include "framework/report/ReportIcons.h"
#include "framework/routines/MessageBoxes.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace report {

// ---------------------------------------------------------------- viewer

class PaperWidget : public QWidget
{
public:
    explicit PaperWidget(PreviewViewer *v) : QWidget(v), m_v(v) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (!m_v->m_pages || m_v->m_page < 1 || m_v->m_page > m_v->pageCount())
            return;
        try {
            if (auto page = m_v->m_pages->page(m_v->m_page))
                paintPage(p, *page, m_v->pixelsPerMm());
        } catch (const std::exception &e) {
            // A spool that cannot be read back says so on the paper rather than leaving it blank.
            p.drawText(rect().adjusted(20, 20, -20, -20), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                       QString::fromUtf8(e.what()));
            return;
        }
        emit m_v->pagePainted(m_v->m_page);
    }

private:
    PreviewViewer *m_v;
};

PreviewViewer::PreviewViewer(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setBackgroundRole(QPalette::Dark);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_paper = new PaperWidget(this);
    setWidget(m_paper);
    setWidgetResizable(false);
}

void PreviewViewer::setPages(PageSourcePtr pages)
{
    m_pages = std::move(pages);
    m_page = 1;
    relayout();
    emit pageChanged();
    emit statusChanged();
}

void PreviewViewer::setDocument(DocumentPtr doc)
{
    setPages(doc ? std::make_shared<DocumentPages>(std::move(doc)) : nullptr);
}

void PreviewViewer::pagesAdded()
{
    relayout();
    emit statusChanged();
}

void PreviewViewer::gotoPage(int page)
{
    const int p = std::clamp(page, 1, std::max(1, pageCount()));
    if (p == m_page)
        return;
    m_page = p;
    relayout();
    verticalScrollBar()->setValue(0);
    emit pageChanged();
    emit statusChanged();
}

double PreviewViewer::pixelsPerMm() const
{
    return logicalDpiX() / 25.4 * m_percent / 100.0;
}

void PreviewViewer::setZoomSetting(ZoomSetting s)
{
    m_setting = s;
    relayout();
    emit pageChanged();
}

void PreviewViewer::setZoomPercentage(int percent)
{
    m_setting = ZoomSetting::Percentage;
    m_percent = std::clamp(percent, 10, 999);
    relayout();
    emit pageChanged();
}

QString PreviewViewer::statusText() const
{
    if (m_busy)
        return QStringLiteral("Imprimindo...");
    if (m_pages && !m_pages->complete())
        return QStringLiteral("Página %1 de %2 (gerando as páginas...)").arg(m_page).arg(pageCount());
    return QStringLiteral("Página %1 de %2").arg(m_page).arg(pageCount());
}

void PreviewViewer::setBusy(bool busy)
{
    m_busy = busy;
    emit printStateChanged();
    emit statusChanged();
}

void PreviewViewer::scrollPageArea(int dx, int dy)
{
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx * viewport()->width());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + dy * viewport()->height());
}

void PreviewViewer::resizeEvent(QResizeEvent *e)
{
    QScrollArea::resizeEvent(e);
    if (m_setting != ZoomSetting::Percentage)
        relayout();
}

void PreviewViewer::relayout()
{
    double w = 210, h = 297;
    if (pageCount() > 0) {
        try {
            if (auto pg = m_pages->page(std::clamp(m_page, 1, pageCount()))) {
                w = pg->width;
                h = pg->height;
            }
        } catch (const std::exception &) {
            // The paper says why when it is painted.
        }
    }
    const double ppm100 = logicalDpiX() / 25.4;
    const double vw = std::max(50, viewport()->width() - 20);
    const double vh = std::max(50, viewport()->height() - 20);
    if (m_setting == ZoomSetting::WholePage)
        m_percent = std::max(10, int(std::min(vw / (w * ppm100), vh / (h * ppm100)) * 100));
    else if (m_setting == ZoomSetting::PageWidth)
        m_percent = std::max(10, int(vw / (w * ppm100) * 100));
    const double ppm = pixelsPerMm();
    m_paper->setFixedSize(int(w * ppm), int(h * ppm));
    m_paper->update();
}

// ---------------------------------------------------------------- preview window

TrbPrintPreview::TrbPrintPreview(DocumentPtr doc, QWidget *parent)
    : TrbPrintPreview(doc ? std::make_shared<DocumentPages>(std::move(doc)) : PageSourcePtr(), parent)
{
}

TrbPrintPreview::TrbPrintPreview(PageSourcePtr pages, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Print Preview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlPreviewBar = new QFrame(this);
    pnlPreviewBar->setFixedHeight(26);
    auto *bar = new QHBoxLayout(pnlPreviewBar);
    bar->setContentsMargins(2, 1, 2, 1);
    bar->setSpacing(2);
    auto button = [&](QStyle::StandardPixmap icon) {
        auto *b = new QToolButton(pnlPreviewBar);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        if (icon != QStyle::SP_CustomBase)
            b->setIcon(style()->standardIcon(icon));
        bar->addWidget(b);
        return b;
    };
    spbPreviewPrint = button(QStyle::SP_CustomBase);
    spbPreviewPrint->setIcon(PrinterIcon());
    spbPreviewWhole = button(QStyle::SP_CustomBase);
    spbPreviewWhole->setIcon(WholePageIcon());
    spbPreviewWidth = button(QStyle::SP_CustomBase);
    spbPreviewWidth->setIcon(PageWidthIcon());
    spbPreview100Percent = button(QStyle::SP_CustomBase);
    spbPreview100Percent->setText(QStringLiteral("100"));
    auto *zoomGroup = new QButtonGroup(this);
    for (QToolButton *b : {spbPreviewWhole, spbPreviewWidth, spbPreview100Percent}) {
        b->setCheckable(true);
        zoomGroup->addButton(b);
    }
    spbPreview100Percent->setChecked(true);
    mskPreviewPercentage = new QLineEdit(pnlPreviewBar);
    mskPreviewPercentage->setMaxLength(5);
    mskPreviewPercentage->setFixedWidth(48);
    mskPreviewPercentage->setFocusPolicy(Qt::ClickFocus);
    bar->addWidget(mskPreviewPercentage);
    bar->addSpacing(8);
    spbPreviewFirst = button(QStyle::SP_MediaSkipBackward);
    spbPreviewPrior = button(QStyle::SP_MediaSeekBackward);
    mskPreviewPage = new QLineEdit(pnlPreviewBar);
    mskPreviewPage->setMaxLength(5);
    mskPreviewPage->setFixedWidth(48);
    mskPreviewPage->setValidator(new QIntValidator(0, 99999, mskPreviewPage));
    mskPreviewPage->setFocusPolicy(Qt::ClickFocus);
    bar->addWidget(mskPreviewPage);
    spbPreviewNext = button(QStyle::SP_MediaSeekForward);
    spbPreviewLast = button(QStyle::SP_MediaSkipForward);
    bar->addSpacing(8);
    spbPreviewClose = new QToolButton(pnlPreviewBar);
    spbPreviewClose->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(spbPreviewClose);
    bar->addStretch(1);
    layout->addWidget(pnlPreviewBar);

    ppViewer1 = new PreviewViewer(this);
    layout->addWidget(ppViewer1, 1);
    // FormCreate: the status bar.
    statusBar = new QStatusBar(this);
    statusBar->setSizeGripEnabled(false);
    layout->addWidget(statusBar);

    connect(spbPreviewPrint, &QToolButton::clicked, this, &TrbPrintPreview::spbPreviewPrintClick);
    connect(spbPreviewClose, &QToolButton::clicked, this, &TrbPrintPreview::spbPreviewCloseClick);
    connect(spbPreviewFirst, &QToolButton::clicked, ppViewer1, &PreviewViewer::firstPage);
    connect(spbPreviewPrior, &QToolButton::clicked, ppViewer1, &PreviewViewer::priorPage);
    connect(spbPreviewNext, &QToolButton::clicked, ppViewer1, &PreviewViewer::nextPage);
    connect(spbPreviewLast, &QToolButton::clicked, ppViewer1, &PreviewViewer::lastPage);
    connect(spbPreviewWhole, &QToolButton::clicked, this, [this] {
        ppViewer1->setZoomSetting(PreviewViewer::ZoomSetting::WholePage);
    });
    connect(spbPreviewWidth, &QToolButton::clicked, this, [this] {
        ppViewer1->setZoomSetting(PreviewViewer::ZoomSetting::PageWidth);
    });
    connect(spbPreview100Percent, &QToolButton::clicked, this, [this] { ppViewer1->setZoomPercentage(100); });
    connect(ppViewer1, &PreviewViewer::pageChanged, this, &TrbPrintPreview::ppViewerPageChange);
    connect(ppViewer1, &PreviewViewer::statusChanged, this, &TrbPrintPreview::ppViewerStatusChange);
    connect(ppViewer1, &PreviewViewer::printStateChanged, this, &TrbPrintPreview::ppViewer1PrintStateChange);
    mskPreviewPage->installEventFilter(this);
    mskPreviewPercentage->installEventFilter(this);

    ApplyLanguageTexts();
    AttachReport(std::move(pages));
    setFocusPolicy(Qt::StrongFocus);
}

void TrbPrintPreview::ApplyLanguageTexts()
{
    spbPreviewPrint->setToolTip(QStringLiteral("Imprimir"));
    spbPreviewWhole->setToolTip(QStringLiteral("Página inteira"));
    spbPreviewWidth->setToolTip(QStringLiteral("Largura da página"));
    spbPreview100Percent->setToolTip(QStringLiteral("100 %"));
    spbPreviewFirst->setToolTip(QStringLiteral("Primeira página"));
    spbPreviewPrior->setToolTip(QStringLiteral("Página anterior"));
    spbPreviewNext->setToolTip(QStringLiteral("Próxima página"));
    spbPreviewLast->setToolTip(QStringLiteral("Última página"));
    spbPreviewClose->setText(QStringLiteral("Fechar"));
    spbPreviewClose->setFixedWidth(QFontMetrics(spbPreviewClose->font()).horizontalAdvance(spbPreviewClose->text()) + 30);
    setWindowTitle(QStringLiteral("Visualizar Impressão"));
}

void TrbPrintPreview::AttachReport(PageSourcePtr pages)
{
    ppViewer1->setPages(std::move(pages));
}

void TrbPrintPreview::updateZoomButtons()
{
    const auto s = ppViewer1->zoomSetting();
    spbPreviewWhole->setChecked(s == PreviewViewer::ZoomSetting::WholePage);
    spbPreviewWidth->setChecked(s == PreviewViewer::ZoomSetting::PageWidth);
    spbPreview100Percent->setChecked(s == PreviewViewer::ZoomSetting::Percentage && ppViewer1->zoomPercentage() == 100);
}

void TrbPrintPreview::ppViewerPageChange()
{
    mskPreviewPage->setText(QString::number(ppViewer1->pageNo()));
    mskPreviewPercentage->setText(QStringLiteral("%1 %").arg(ppViewer1->zoomPercentage()));
    updateZoomButtons();
}

void TrbPrintPreview::ppViewerStatusChange()
{
    statusBar->showMessage(ppViewer1->statusText());
}

void TrbPrintPreview::ppViewer1PrintStateChange()
{
    const bool busy = ppViewer1->busy();
    mskPreviewPage->setEnabled(!busy);
    mskPreviewPercentage->setEnabled(!busy);
    const QCursor c = busy ? QCursor(Qt::WaitCursor) : QCursor(Qt::ArrowCursor);
    for (QWidget *w : {static_cast<QWidget *>(pnlPreviewBar), ppViewer1->viewport(), static_cast<QWidget *>(statusBar)})
        w->setCursor(c);
    spbPreviewClose->setCursor(Qt::ArrowCursor);
    spbPreviewClose->setText(busy ? QStringLiteral("Cancelar") : QStringLiteral("Fechar"));
    QCursor::setPos(QCursor::pos());
}

void TrbPrintPreview::spbPreviewPrintClick()
{
    // Pages still being made print once they are all there (and their page counts known).
    if (m_printing || !ppViewer1->pages() || !ppViewer1->pages()->complete())
        return;
    m_printing = true;
    m_cancel = false;
    ppViewer1->setBusy(true);
    bool done = false;
    try {
        done = printWithDialog(*ppViewer1->pages(), this, [this] {
            return !termination::KeepRunning() || m_cancel;
        });
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
    }
    m_printing = false;
    ppViewer1->setBusy(false);
    // Only pages that really went to the printer count: a cancelled dialog or run prints
    // nothing, and the form's after-print step (page numbering of the books) must not run.
    if (done)
        emit printed();
}

void TrbPrintPreview::closeEvent(QCloseEvent *e)
{
    // While printing, closing means cancelling the run first.
    if (m_printing) {
        m_cancel = true;
        e->ignore();
        return;
    }
    e->accept();
    notifyDockedClose(this);
}

void TrbPrintPreview::spbPreviewCloseClick()
{
    if (m_printing)
        m_cancel = true;
    else
        close();
}

void TrbPrintPreview::mskPreviewPageKeyPress()
{
    bool ok = false;
    const int page = mskPreviewPage->text().trimmed().toInt(&ok);
    if (!ok) {
        // An empty or unreadable page number leaves the viewer where it is.
        mskPreviewPage->setText(QString::number(ppViewer1->pageNo()));
        return;
    }
    ppViewer1->gotoPage(page);
    mskPreviewPage->setText(QString::number(ppViewer1->pageNo()));
}

void TrbPrintPreview::mskPreviewPercentageKeyPress()
{
    QString t = mskPreviewPercentage->text();
    t.remove(QLatin1Char('%'));
    bool ok = false;
    int percent = t.trimmed().toInt(&ok);
    if (!ok || percent <= 0)
        percent = 100;
    ppViewer1->setZoomPercentage(percent);
    spbPreviewWhole->setChecked(false);
    spbPreviewWidth->setChecked(false);
    spbPreview100Percent->setChecked(false);
    mskPreviewPercentage->setText(QStringLiteral("%1 %").arg(ppViewer1->zoomPercentage()));
}

bool TrbPrintPreview::FormKeyDown(QKeyEvent *e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    if (ctrl) {
        switch (e->key()) {
        case Qt::Key_PageUp: ppViewer1->priorPage(); return true;
        case Qt::Key_PageDown: ppViewer1->nextPage(); return true;
        case Qt::Key_End: ppViewer1->lastPage(); return true;
        case Qt::Key_Home: ppViewer1->firstPage(); return true;
        default: return false;
        }
    }
    switch (e->key()) {
    case Qt::Key_PageUp: case Qt::Key_Up: ppViewer1->scrollPageArea(0, -1); return true;
    case Qt::Key_PageDown: case Qt::Key_Down: ppViewer1->scrollPageArea(0, 1); return true;
    case Qt::Key_Left: ppViewer1->scrollPageArea(-1, 0); return true;
    case Qt::Key_Right: ppViewer1->scrollPageArea(1, 0); return true;
    default: return false;
    }
}

void TrbPrintPreview::keyPressEvent(QKeyEvent *e)
{
    if (!FormKeyDown(e))
        QWidget::keyPressEvent(e);
}

bool TrbPrintPreview::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && (watched == mskPreviewPage || watched == mskPreviewPercentage)) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (watched == mskPreviewPage)
                mskPreviewPageKeyPress();
            else
                mskPreviewPercentageKeyPress();
            return true;
        }
        if (FormKeyDown(k))
            return true;
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace report
