#pragma once
// DatabaseSetup: creating, upgrading and mending a database of the system: the set-up tool and the
// program's first start share this class.
//
//   DatabaseSetup setup(":/database/scripts", menuAccessIds());
//   setup.create({"/home/u/.local/share/Valtri/Pelmora/PELMORA.FDB"}, answers);
//
// The schema comes from numbered scripts (NNNN_name.sql) applied in order and from one file per
// procedure, view and trigger (the "procedures" folder beside the scripts), both through
// db::SchemaInstaller: an upgrade applies the scripts not recorded yet and the object files that
// changed since they were last applied. The version table VTNVERSIONDB then holds the program's version text, which
// the version check at start-up compares exactly. An embedded database is upgraded on a copy that
// takes its place by one rename (upgrade()).

#include "framework/db/Connection.h"
#include "framework/db/SchemaInstaller.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

// A failure of set-up that the user can act on; the message is in Portuguese.
class DatabaseSetupError : public std::runtime_error
{
public:
    explicit DatabaseSetupError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// What the first start asks for.
struct FirstStartAnswers
{
    QString companyName;          // the first company (EM_NOMERAZAO and EM_FANTASIA)
    QString branchName;           // its head office (FL_NOME)
    QString supervisorLogin;      // the first user, a supervisor
    QString supervisorPassword;   // stored only as an Argon2id hash
    // The head office's responsible person and contact (FL_RESPONSAVEL, FL_CONTATO), which the
    // companies register requires; empty: the supervisor's login, until the user types them.
    QString responsible;
};

// A new company and its head office, for the routine that writes their defaults.
struct NewCompanyRows
{
    int empresa = 0;
    int filial = 0;
    int ano = 0;       // the year of the head office's first month
    int usuario = 0;   // the user who made them (access to the branch, audit columns)
};
// Writes what a new company and its head office need besides their own rows (cost centre,
// books, configurations); the program's one routine lives in database/CompanyDefaults.h.
using NewCompanyRoutine = std::function<void(db::Connection &, const NewCompanyRows &)>;

// What a set-up run is doing, for a window that shows it: a text for the user, the steps done
// and the steps of the whole run (0 while not known yet).
using SetupProgress = std::function<void(const QString &step, int done, int total)>;

class DatabaseSetup
{
public:
    // Where the scripts are inside programs that link the vtschema library (database/).
    static constexpr const char *BuiltInScriptsDir = ":/database/scripts";

    // scriptsDir: folder (or resource folder) of the NNNN_*.sql scripts; the object files are in
    // the folder "procedures" beside it.
    // accessIds: the access ids of the menu items, on which the first supervisor and the
    // master login get every right. programVersion: the text written into VTNVERSIONDB.
    DatabaseSetup(QString scriptsDir, QList<int> accessIds, QString programVersion = {});

    const QString &scriptsDir() const { return m_scriptsDir; }
    const QString &programVersion() const { return m_version; }

    // The routine of a new company's defaults, given by the callers as they give the access
    // ids (WriteNewCompanyDefaults of database/CompanyDefaults.h), so that the set-up tool and
    // the first start make the same rows as the companies register. None: only the rows below.
    void SetNewCompanyRoutine(NewCompanyRoutine routine) { m_newCompany = std::move(routine); }

    // The first fault of the answers as a message for the user, or an empty text. The login
    // and the password follow the log-in's rules (framework/login/LoginRules.h).
    static QString validate(const FirstStartAnswers &answers);

    // Creates the database (file path, or host:path on a server), applies every script and
    // fills it (see populate). The answers are checked before anything is created, and an
    // existing database file is never overwritten. When a later step fails the new database
    // is dropped again, so that no half-made database is left behind.
    // The database is made without forced writes (one disk flush per DDL commit made the first
    // start take a minute) and gets the forced writes of the options once it is complete, its
    // file then flushed to the disk. progress, when given, is told each step.
    void create(const db::ConnectParams &params, const FirstStartAnswers &answers,
                const db::CreateOptions &options = {}, const SetupProgress &progress = {});

    // The data of a new database, in one transaction, on a connection whose schema is in place:
    // the version row; the supervisors group; the supervisor (US_SUPER 'S', hashed password)
    // with every right on every access id; the first company and its head office, valid from
    // January of the current year (its responsible person and contact filled, so that the
    // companies register saves it as it is; the typed accounting value's difference of its
    // purchases laid into the ICMS lines' other amount, PAR_DIFERENCA_CONTABIL "E"), with the supervisor's access to it and the new company's
    // defaults (SetNewCompanyRoutine); and the master login
    // with every right on every access id and a password that matches nothing.
    void populate(db::Connection &c, const FirstStartAnswers &answers);

    struct UpgradeResult
    {
        QString previousVersion;      // as stored before (may be empty)
        QStringList appliedScripts;   // the scripts applied now, in order
        QStringList appliedObjects;   // the procedures, views and triggers made (again) now
        QList<int> newMasterRights;   // access ids the master login had no row for
        QStringList pending;          // what was pending before (SchemaInstaller::pendingChanges)
        // Work copies of earlier upgrades of this file that were cut (workCopyPath): removed,
        // never taken up, as the file itself was left as it was.
        QStringList discardedCopies;
    };
    // How a database on a server is kept safe before it is upgraded: a backup made by the
    // server itself (gbak through its services manager) into a file on the server's machine, or
    // the user's word that one was made. Neither: an upgrade with anything to do is refused.
    struct UpgradeOptions
    {
        QString serverBackupFile;
        bool serverBackupConfirmed = false;
    };
    // Applies the scripts not applied yet and the object files changed since, grants the master login the access ids it has no row
    // for (menu items new in this version; a row the users register wrote is left alone) and
    // writes the program's version. A database of a newer version than the program, or whose
    // applied script changed, is refused before anything changes.
    // An embedded database with anything to apply is upgraded on a copy (workCopyPath): the file
    // is closed and copied beside itself, the copy upgraded (without forced writes, given back
    // at the end), checked (nothing pending, the engine's full validation clean), written to the
    // disk, and put in the file's place by one rename; the connection is then open on it again.
    // A kill at any moment leaves the file as it was or upgraded, never half-way (a kill inside
    // the engine's commit of a new table left tables it could not make again); a failure removes
    // the copy and says the file was not changed. A work copy a cut run left is removed, never
    // taken up. On a server, where no file can be renamed, the statements are taken up where a
    // cut run stopped, and the options above are asked for.
    // Every failure raises DatabaseSetupError in Portuguese, the engine's own text as a detail.
    UpgradeResult upgrade(db::Connection &c);
    UpgradeResult upgrade(db::Connection &c, const UpgradeOptions &options);
    // The copy an embedded upgrade works on, hidden beside the file and named by the upgrade it
    // is made for: "/pasta/.PELMORA.FDB.atualizacao-2.5.1.3-para-2.6.0.0" (from the version stored
    // to the program's; "sem-versao" for none).
    static QString workCopyPath(const QString &databasePath, const QString &fromVersion, const QString &toVersion);
    // The work copies of any upgrade beside a file (what a cut upgrade leaves).
    static QStringList workCopiesOf(const QString &databasePath);
    // Stops the upgrades at the installer's cut points (tests), and at the upgrade's own: "copy"
    // when the work copy is made and open, "checked" when it is upgraded and checked, before it
    // takes the file's place, "renamed" after (name: the work copy).
    void setCutHook(db::SchemaInstaller::CutHook hook) { m_cut = std::move(hook); }

    // What a database that exists is to this system: one it made and finished (its master login
    // or a company is there), one it began and did not finish (empty, or only its schema without
    // any user or company), or another program's.
    enum class DatabaseState { Complete, HalfMade, Foreign };
    static DatabaseState databaseState(db::Connection &c);

    // Sets a new password for a login and clears its block (US_LOCKED). The lock-out count
    // (US_LOCKCOUNT) is a setting of the user, not a counter, and stays as it is.
    void resetPassword(db::Connection &c, const QString &login, const QString &newPassword);

    // The first version row, or an empty text when the table is empty.
    static QString storedVersion(db::Connection &c);
    // Replaces the version rows by one row with this text.
    static void writeVersion(db::Connection &c, const QString &version);
    // Orders dotted version numbers part by part (missing parts count as 0): an upgrade refuses
    // a database newer than the program. The start-up's check (CompareVersions) is an exact
    // comparison of the texts instead.
    static int orderVersions(const QString &a, const QString &b);
    // Whether a database name names a server ("host:path") rather than a local file.
    static bool isServerDatabase(const QString &database);
    // The hidden name in its folder under which a local database is made before it takes its
    // own ("/pasta/.PELMORA.FDB.criando").
    static QString partialDatabasePath(const QString &finalPath);

private:
    static bool openIfThere(db::Connection &c, const db::ConnectParams &params);
    static void putInPlace(const QString &made, const QString &finalPath);
    // The scripts, objects, master login's rights and version of an upgrade, on c as it is.
    void applyUpgrade(db::Connection &c, UpgradeResult &result);
    void grantAll(db::Connection &c, int userId, const QList<int> &accessIds);

    QString m_scriptsDir;
    QList<int> m_accessIds;
    QString m_version;
    NewCompanyRoutine m_newCompany;
    db::SchemaInstaller::CutHook m_cut;
};

// The Portuguese cause of a database error inside a set-up message: the engine's own text is
// English; the causes a set-up meets are told in Portuguese (a full disk among them), any other
// as an error of the database with the engine's text as its detail.
QString SetupErrorCause(const db::DbError &e);
