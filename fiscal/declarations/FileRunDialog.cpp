#include "fiscal/declarations/FileRunDialog.h"
#include "framework/routines/Termination.h"

#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

FileRunDialog::FileRunDialog(QWidget *parent) : TsysFormDialogo(parent)
{
    def_btnCancelar->setText(QStringLiteral("&Fechar"));
    disconnect(def_btnCancelar, nullptr, this, nullptr);
    connect(def_btnCancelar, &QPushButton::clicked, this, &FileRunDialog::def_btnCancelarClick);
}

void FileRunDialog::AddBusyNote(QGridLayout *grid, int row)
{
    LabelMsg = new QLabel(QStringLiteral("Por favor aguarde...isso pode levar alguns minutos."), ClientArea());
    LabelMsg->setObjectName(QStringLiteral("LabelMsg"));
    Animate = new QProgressBar(ClientArea());
    Animate->setObjectName(QStringLiteral("Animate"));
    Animate->setRange(0, 0);   // a busy indicator, no figure
    Animate->setTextVisible(false);
    grid->addWidget(LabelMsg, row, 0, 1, 2);
    grid->addWidget(Animate, row + 1, 0, 1, 2);
    grid->setRowStretch(row + 2, 1);
    LabelMsg->setVisible(false);
    Animate->setVisible(false);
}

void FileRunDialog::setRunning(const QList<QWidget *> &controls, bool running)
{
    m_running = running;
    LabelMsg->setVisible(running);
    Animate->setVisible(running);
    for (QWidget *w : controls)
        w->setEnabled(!running);
}

void FileRunDialog::RunFile(const QList<QWidget *> &controls, const FileRun &run, const QString &doneMessage)
{
    QElapsedTimer pump;
    pump.start();
    const std::function<bool()> keepGoing = [&] {
        // Let the window answer (the cancel button among others) a few times a second.
        if (pump.elapsed() > 50) {
            QApplication::processEvents();
            pump.restart();
        }
        return m_running && !termination::Requested();
    };
    setRunning(controls, true);
    try {
        const bool done = run(keepGoing);
        setRunning(controls, false);
        // A file written is good news: an information box, not a warning.
        if (done)
            ShowInfo(doneMessage);
    } catch (const SysError &e) {
        setRunning(controls, false);
        ShowError(e.message());
    } catch (const std::exception &e) {
        setRunning(controls, false);
        ShowError(QString::fromUtf8(e.what()));
    }
}

void FileRunDialog::def_btnCancelarClick()
{
    if (!m_running) {
        TsysFormDialogo::def_btnCancelarClick();
        return;
    }
    if (Confirm(QStringLiteral("Deseja cancelar a operação ?")))
        m_running = false;
}

void FileRunDialog::closeEvent(QCloseEvent *e)
{
    if (m_running) {
        e->ignore();
        return;
    }
    TsysFormDialogo::closeEvent(e);
}
