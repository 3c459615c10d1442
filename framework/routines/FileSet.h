#pragma once
// WriteFileSet: files that belong together (the pages of an image export, one file a page) written
// apart and put in place whole. Each file goes to a hidden temporary file beside its own name and
// reaches the disk; only then do the earlier files of those names, and the stale ones (the extra
// pages of an earlier, longer set), move aside, the new files take their names, and the earlier
// ones go. A failure on the way (a full disk while writing, a name that cannot be taken) puts
// everything back: the earlier set stays whole and nothing of the new one is left.
//
//   WriteFileSet({{"/x/Rel.BMP", page1}, {"/x/Rel-2.BMP", page2}}, {"/x/Rel-3.BMP"});

#include "framework/routines/SafeFileWriter.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Raises FileWriteError naming the file that failed and the cause ("disco cheio").
void WriteFileSet(const QList<QPair<QString, QByteArray>> &files, const QStringList &stale = {});
