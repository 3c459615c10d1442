#pragma once
// Runs an outside program and waits for it.

#include <QString>
#include <QStringList>

// Starts `program` with `arguments` (each one passed as is: no shell reads them, so blanks,
// quotes and semicolons inside an argument mean nothing special) and waits for it to end,
// at most `timeoutMs` milliseconds (0: without limit).
//
// Returns true when the program ran and ended by itself; `exitCode` then holds its exit
// code. Returns false, with `exitCode` 0, when it could not be started, and when the time
// ran out: the program is then killed. A program that crashed gives false and -1.
// `hidden` is kept for the callers' sake: programs started here get no console window.
bool ExecuteAndWait(const QString &program, const QStringList &arguments, int &exitCode,
                    bool hidden, int timeoutMs);
