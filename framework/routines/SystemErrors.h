#pragma once
// SystemErrorText, PortugueseErrorText: the operating system's error texts in Portuguese. The C
// library and Qt give them in English ("No such file or directory"), and they end up inside
// the program's messages ("Não foi possível ler o arquivo x: ..."); a small table of our own
// covers the errors that file and folder operations meet.
//
//   SystemErrorText(ENOENT)                              -> "arquivo ou pasta não encontrado"
//   PortugueseErrorText(file.errorString())              -> the same, from Qt's English text
//   FileErrorText(file)                                  -> PortugueseErrorText(file.errorString())

#include <QString>

class QFileDevice;

// The text of an errno value: ours for the errors of file operations, the C library's for
// the rest.
QString SystemErrorText(int errnum);
// An error text as the C library or Qt wrote it, in Portuguese when it is one of the table's;
// any other text comes back as it was.
QString PortugueseErrorText(const QString &text);
// The last error of a file, in Portuguese.
QString FileErrorText(const QFileDevice &file);
