#include "framework/mainwin/UpdateGuide.h"

#include "framework/config/Configuration.h"
#include "framework/mainwin/LinkLabel.h"
#include "framework/mainwin/MainWindowBase.h"
#include "framework/routines/MessageBoxes.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <iterator>

namespace {

// The moving picture steps through these offsets, one every 120 ms.
constexpr int kRunningOffsets[] = {0, 3, 6, 3};
constexpr int kRunningInterval = 120;
// Room left of the step labels for the moving picture and the check marks.
constexpr int kRunningLeft = 8;
constexpr int kMarkLeft = 34;

} // namespace

TCheckForm::TCheckForm(QWidget *owner) : TCheckForm(UpdateCheck::DefaultSettings(), owner) {}

TCheckForm::TCheckForm(const UpdateCheck::Settings &settings, QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("CheckForm"));
    setWindowTitle(QStringLiteral("Guia para atualização"));
    Checker = new UpdateCheck(settings, this);
    build();

    // What is installed, before anything is asked of the server.
    showRows(Checker->InstalledRows());
    chkNaoExibir->setChecked(sysControl && !sysControl->AlertaAtualizacao);

    connect(Checker, &UpdateCheck::StepDone, this, &TCheckForm::onStepDone);
    // The end is shown from the event loop, after the network reply has been let go.
    connect(Checker, &UpdateCheck::Finished, this, &TCheckForm::onFinished, Qt::QueuedConnection);
    m_animation = new QTimer(this);
    m_animation->setInterval(kRunningInterval);
    connect(m_animation, &QTimer::timeout, this, &TCheckForm::moveRunning);
}

TCheckForm::~TCheckForm() = default;

void TCheckForm::build()
{
    // The products.
    auto *products = new QFrame(this);
    products->setFrameShape(QFrame::StyledPanel);
    auto *rows = new QGridLayout(products);
    rows->setHorizontalSpacing(12);
    const char *captions[] = {"Contabilidade:", "Folha de Pagamento:", "Escrita Fiscal:", "Automação Comercial:"};
    const char *names[] = {"linkKolvar", "linkPagon", "linkPelmora", "linkTessor"};
    TShellLink **links[] = {&linkKolvar, &linkPagon, &linkPelmora, &linkTessor};
    for (int i = 0; i < 4; ++i) {
        auto *caption = new QLabel(QString::fromUtf8(captions[i]), products);
        QFont bold = caption->font();
        bold.setBold(true);
        caption->setFont(bold);
        auto *link = new TShellLink(QString::fromUtf8(kRowDetecting), products);
        link->setObjectName(QString::fromLatin1(names[i]));
        // Blue like a link while it can be clicked; a disabled row keeps the grey of the style.
        QPalette blue = link->palette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
            blue.setColor(g, QPalette::WindowText, QColor(0x1f, 0x4f, 0xa8));
        link->setPalette(blue);
        *links[i] = link;
        rows->addWidget(caption, i, 0);
        rows->addWidget(link, i, 1);
    }
    rows->setColumnStretch(1, 1);

    // The steps.
    auto *steps = new QFrame(this);
    steps->setObjectName(QStringLiteral("frmSteps"));
    steps->setFrameShape(QFrame::StyledPanel);
    auto *stepRows = new QGridLayout(steps);
    stepRows->setContentsMargins(kMarkLeft, 8, 8, 8);
    stepRows->setVerticalSpacing(8);
    const QPixmap done(QStringLiteral(":/mainwin/StepDone.png"));
    const QString host = Checker->settings().updateUrl.host();
    const QString stepTexts[] = {
        QStringLiteral("Conectando com o servidor (%1)").arg(host),
        QStringLiteral("Baixando informações de atualização"),
        QStringLiteral("Lendo arquivo e comparando versões"),
        QStringLiteral("Desconectando"),
    };
    for (int i = 0; i < 4; ++i) {
        auto *mark = new QLabel(steps);
        mark->setObjectName(QStringLiteral("imgCheck%1").arg(i + 1));
        mark->setPixmap(done);
        mark->setFixedSize(16, 16);
        mark->hide();
        auto *label = new QLabel(stepTexts[i], steps);
        label->setObjectName(QStringLiteral("lblStep%1").arg(i + 1));
        stepRows->addWidget(mark, i, 0);
        stepRows->addWidget(label, i, 1);
        CheckMarks.append(mark);
        StepLabels.append(label);
    }
    stepRows->setColumnMinimumWidth(0, 16);
    stepRows->setColumnStretch(1, 1);
    // Outside the layout: it moves from step to step.
    imgRunning = new QLabel(steps);
    imgRunning->setObjectName(QStringLiteral("imgRunning"));
    imgRunning->setPixmap(QPixmap(QStringLiteral(":/mainwin/StepRunning.png")));
    imgRunning->setFixedSize(16, 16);
    imgRunning->hide();

    chkNaoExibir = new QCheckBox(QStringLiteral("Não exibir esta mensagem novamente"), this);
    chkNaoExibir->setObjectName(QStringLiteral("chkNaoExibir"));
    btnTentarNovamente = new QPushButton(QStringLiteral("Tentar novamente"), this);
    btnTentarNovamente->setObjectName(QStringLiteral("btnTentarNovamente"));
    btnFechar = new QPushButton(QStringLiteral("Fechar"), this);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnFechar->setDefault(true);
    connect(btnTentarNovamente, &QPushButton::clicked, this, &TCheckForm::RunCheck);
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(chkNaoExibir, 1);
    buttons->addWidget(btnTentarNovamente);
    buttons->addWidget(btnFechar);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(products);
    layout->addWidget(steps);
    layout->addStretch(1);
    layout->addLayout(buttons);
    setMinimumWidth(520);
}

void TCheckForm::showRows(const QList<UpdateRow> &rows)
{
    const QList<TShellLink *> links = Links();
    for (int i = 0; i < links.size() && i < rows.size(); ++i) {
        links[i]->setText(rows[i].text);
        links[i]->Link = rows[i].link;
        links[i]->setEnabled(rows[i].enabled);
    }
}

void TCheckForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    // Once, when the guide first appears.
    QTimer::singleShot(0, this, [this] {
        if (!m_closed)
            RunCheck();
    });
}

void TCheckForm::RunCheck()
{
    for (QLabel *mark : std::as_const(CheckMarks))
        mark->hide();
    btnTentarNovamente->setEnabled(false);
    placeRunning(UpdateCheck::Connect);
    Checker->Start();
    showRows(Checker->Rows());
}

void TCheckForm::onStepDone(int step)
{
    if (step >= 0 && step < CheckMarks.size())
        CheckMarks[step]->show();
    placeRunning(step + 1 < CheckMarks.size() ? step + 1 : -1);
}

void TCheckForm::onFinished(bool ok)
{
    if (m_closed)
        return;
    // Whatever happened, the moving picture stops and the check may be tried again; the marks
    // already shown stay.
    placeRunning(-1);
    btnTentarNovamente->setEnabled(true);
    if (ok) {
        showRows(Checker->Rows());
        messageBoxProvider().beep(MessageBoxProvider::Sound::Short);
    } else {
        ShowError(Checker->ErrorMessage());
    }
}

void TCheckForm::placeRunning(int step)
{
    m_runningStep = step;
    m_phase = 0;
    if (step < 0 || step >= StepLabels.size()) {
        m_runningStep = -1;
        m_animation->stop();
        imgRunning->hide();
        return;
    }
    moveRunning();
    imgRunning->show();
    imgRunning->raise();
    m_animation->start();
}

void TCheckForm::moveRunning()
{
    if (m_runningStep < 0)
        return;
    const QLabel *label = StepLabels[m_runningStep];
    const int y = label->geometry().center().y() - imgRunning->height() / 2;
    imgRunning->move(kRunningLeft + kRunningOffsets[m_phase], y);
    m_phase = (m_phase + 1) % int(std::size(kRunningOffsets));
}

void TCheckForm::done(int result)
{
    if (!m_closed) {
        m_closed = true;
        Checker->Abort();
        placeRunning(-1);
        if (sysControl)
            sysControl->AlertaAtualizacao = !chkNaoExibir->isChecked();
    }
    QDialog::done(result);
    AfterDockedFormClose(MainWindow(), this);
}

void InstallUpdateGuide()
{
    mainWindowScreens().createUpdateGuide = [](QWidget *owner) -> QDialog * { return new TCheckForm(owner); };
}
