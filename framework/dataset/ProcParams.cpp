#include "framework/dataset/ProcParams.h"

#include "framework/dataset/StoredProc.h"

#include <exception>

void RefreshProcParams(StoredProc &proc)
{
    try {
        proc.unprepare();
        proc.prepare();
    } catch (const std::exception &) {
        // As the form always did: a procedure that cannot be described now fails when run.
        proc.unprepare();
    }
}

void FixMemoParams(QObject *form)
{
    if (!form)
        return;
    for (StoredProc *proc : form->findChildren<StoredProc *>())
        if (proc->connection() && !proc->storedProcName().trimmed().isEmpty())
            RefreshProcParams(*proc);
}
