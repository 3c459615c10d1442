#pragma once
// FileDialogStart, RememberFileDialogChoice: where the program's file dialogs open.
//
// A dialog given no folder opens in the process's working folder, which is the program's own:
// a user looking for the month's files found the program's libraries instead. A dialog opens in
// the folder of the file it proposes when that names one, else in the folder the user chose
// last in this run, else in the user's documents folder (the home folder when there is none).
//
//   QFileDialog dlg(parent, caption, FileDialogStart(editArquivo->text()), filters);
//   ... RememberFileDialogChoice(chosen);

#include <QString>

// The path a file dialog should start at: `proposed` as it is when it names a folder (absolute),
// else `proposed` (a bare file name, or nothing) inside the remembered or documents folder.
QString FileDialogStart(const QString &proposed = QString());
// Remembers the folder of a file (or the folder) the user chose; an empty path changes nothing.
void RememberFileDialogChoice(const QString &chosen);
