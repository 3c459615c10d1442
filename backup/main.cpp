#include "backup/MainWindow.h"

#include <QApplication>
#include <QDir>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VT Sorvik"));
    // The settings file lives in the folder the program was started from.
    TfrmPrincipal main(QDir::current().filePath(BackupSettings::fileName()));
    main.show();
    return app.exec();
}
