#include "backup/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VT Sorvik"));
    // Qt's own texts (file dialogs, standard buttons) in Brazilian Portuguese, as the program's,
    // and the dates and numbers it formats by itself as in Brazil.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    auto *qtTexts = new QTranslator(&app);
    if (qtTexts->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtTexts);
    // The settings live in the user's configuration folder; a backup.ini left in the folder the
    // program was started from, where older versions kept it, moves there once.
    const QString settings = BackupSettings::settingsPath();
    QString error;
    const QString old = QDir::current().filePath(BackupSettings::fileName());
    const bool keptInPlace = !BackupSettings::adoptOldFile(old, settings, &error) && !error.isEmpty();
    TfrmPrincipal main(keptInPlace ? old : settings);
    // Started by a product with its database: that one is filled in.
    main.settings().takeArguments(QCoreApplication::arguments().mid(1));
    main.show();
    QTimer::singleShot(0, &main, [&main] { main.FirstStart(); });
    return app.exec();
}
