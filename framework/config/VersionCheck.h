#pragma once
// TfrmSobreVersion and the start-up check of program against database: the four numbers of
// the program's version against the text the database keeps in VTNVERSIONDB.versao.

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class QLabel;

// The program's version as "%d.%d.%d.%d" ("2.5.1.4"), from the generated version header.
QString ProgramVersionText();

enum class VersionCheckOutcome {
    NoCheck, // VTNVERSIONDB has no row: nothing to compare
    Same,
    Differ,
};

// `databaseVersion` is versao of the first row of VTNVERSIONDB as text (a null column as the
// empty text), or nullopt when the table has no row. The texts are compared exactly, with
// regard to case: "2.5.1.4 " and "2.5.1.04" both differ from "2.5.1.4".
VersionCheckOutcome CompareVersions(const std::optional<QString> &databaseVersion, const QString &programVersion);

// The notice "Informação sobre a versão atual".
class TfrmSobreVersion : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmSobreVersion(QWidget *parent = nullptr);
    void setVersions(const QString &databaseVersion, const QString &programVersion);

    QLabel *lblVersaoBanco = nullptr;
    QLabel *lblVersaoPrograma = nullptr;
};

// Compares, and on a difference shows the notice modally. Returns true when the program must
// end: the versions differ, whether the notice was closed by "&Ok" or by its close box (a
// program must not go on working on a database of another version).
bool CheckVersion(const std::optional<QString> &databaseVersion,
                  const QString &programVersion = ProgramVersionText());

// Replaces the notice (tests, and start-up tests that must not block on it). The handler
// receives the database's and the program's versions. An empty handler restores the notice.
using VersionNoticeHandler = std::function<void(const QString &databaseVersion, const QString &programVersion)>;
void SetVersionNoticeHandler(VersionNoticeHandler handler);
