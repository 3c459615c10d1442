#pragma once
// ImportProgress: the progress of an import's reading or booking with its "Cancelar", shared by
// the NF-e, SINTEGRA and exchange imports. The work stays on the window's thread; every call of
// Step lets the window's events through (so it repaints and answers the button) and says
// whether to go on.
//
//   ImportProgress progress(this, QStringLiteral("Lendo o arquivo..."));
//   run.cancelled = [&] { return !progress.Step(done, total); };

#include <QString>
#include <memory>

class QProgressDialog;
class QWidget;

class ImportProgress
{
public:
    ImportProgress(QWidget *parent, const QString &label);
    ~ImportProgress();

    // done of total (any unit); false once the user pressed "Cancelar".
    bool Step(qint64 done, qint64 total);
    // Shows the dialog at once (it shows by itself after half a second of work).
    void Show();
    QProgressDialog *Dialog() const { return m_dialog.get(); }

private:
    std::unique_ptr<QProgressDialog> m_dialog;
};
