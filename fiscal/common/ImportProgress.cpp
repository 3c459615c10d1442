#include "fiscal/common/ImportProgress.h"
#include "framework/routines/Termination.h"

#include <QCoreApplication>
#include <QProgressDialog>

ImportProgress::ImportProgress(QWidget *parent, const QString &label)
    : m_dialog(std::make_unique<QProgressDialog>(label, QStringLiteral("&Cancelar"), 0, 1000, parent))
{
    if (parent)
        m_dialog->setWindowTitle(parent->windowTitle());
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumDuration(500);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setValue(0);
}

ImportProgress::~ImportProgress() = default;

bool ImportProgress::Step(qint64 done, qint64 total)
{
    const int value = total > 0 ? int(qBound(qint64(0), done * 1000 / total, qint64(1000))) : 0;
    if (value != m_dialog->value())
        m_dialog->setValue(value);
    // An end of the program asked from outside (termination.h) stops the run as a cancel does.
    return termination::KeepRunning() && !m_dialog->wasCanceled();
}

void ImportProgress::Show()
{
    m_dialog->show();
    QCoreApplication::processEvents();
}
