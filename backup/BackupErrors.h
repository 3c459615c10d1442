#pragma once
// SorvikFileError, SorvikZipError: the errors of files and archives in Portuguese. Qt and
// libzip give their texts in English ("No such file or directory", "Not a zip archive"); the
// messages of the backup and the restore name the fault in the user's language.

#include <QString>
#include <zip.h>

class QFileDevice;

// An errno value's cause.
QString SorvikSystemError(int err);
// The last error of a file.
QString SorvikFileError(const QFileDevice &file);
// An archive error (the library's code, with the system's cause where it has one).
QString SorvikZipError(zip_error_t *error);
QString SorvikZipError(zip_t *archive);
QString SorvikZipFileError(zip_file_t *file);
