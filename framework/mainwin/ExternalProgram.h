#pragma once
// ExternalProgram(Launcher): outside programs the system starts (SPED, importers, the maker's other
// programs). They are found by the full path that the configuration gives them, in the section
// [Programas] of the user's "<system name>.ini", one key per program:
//
//   [Programas]
//   Java=/usr/lib/jvm/default-java/bin/java
//   Jornek=/opt/valtri/Pelmora/Jornek.jar
//
// A program without a key is looked for at its default path (always a full path: nothing is
// ever run from the current folder by bare name). Java archives run by the Java runtime of the
// key "Java". A program that is not there gives the caller's message and the path that was
// looked for; a program that cannot be started is reported with the system's reason.
//
// No secret goes on a command line: the caller puts it in the program's environment, and in the
// argument's place a placeholder that names the variable.
//
// A program started here inherits no descriptor of this one but the standard three: the database
// file and the engine's lock files stay with the program that opened them.
//
// A program that opens the system's database by itself cannot do so while this program holds
// an embedded database (one process per database file): it is refused with a message that asks
// for a server configuration.

#include <QHash>
#include <QString>
#include <QStringList>

struct ExternalProgram
{
    QString Key;                   // key in the section [Programas]
    QString DefaultPath;           // full path used when the configuration has no key
    QString NotInstalledMessage;   // the caller's text when the program is not there
    QString Title;                 // the program's name in the other messages
    bool JavaArchive = false;      // run as "<java> -jar <path> <arguments>"
    bool NeedsDatabase = false;    // opens the system's database by itself
};

// What is started: the program and its arguments, each passed as is (no shell reads them).
struct ExternalCommandLine
{
    QString program;
    QStringList arguments;
};

class ExternalProgramLauncher
{
public:
    static constexpr const char *kSection = "Programas";
    static constexpr const char *kJavaKey = "Java";
    static constexpr const char *kJavaDefaultPath = "/usr/bin/java";
    // The environment variable that carries the database password to the programs, and what
    // stands in the password's place among their arguments.
    static constexpr const char *kPasswordVariable = "VALTRI_DB_PASSWORD";
    static constexpr const char *kPasswordPlaceholder = "ENV:VALTRI_DB_PASSWORD";

    enum class Result {
        Started,        // started without waiting
        Finished,       // started, waited for, and ended (its exit code is not used)
        NotInstalled,   // the program (or the Java runtime) is not at its path
        NeedsServer,    // it needs the database, which is an embedded one
        StartFailed,    // the system could not start it
    };

    // The path of a program: the configured one, else the default; a relative path in the
    // configuration is taken from the program's own folder, never from the current one.
    static QString ProgramPath(const QString &key, const QString &defaultPath);
    // The file of the configuration that is read ("<user folder>/<system name>.ini").
    static QString ConfigurationFile();

    // The program and arguments that start it (the Java runtime first for an archive).
    static ExternalCommandLine CommandLine(const ExternalProgram &program, const QStringList &arguments);

    // Checks and starts the program; each refusal and failure is told in an error box
    // (framework/routines/MessageBoxes.h). environment is added to this process's environment. With wait,
    // returns when the program has ended, keeping the windows painted meanwhile but taking no
    // user input.
    // With processGroup (and without wait) the program starts in a process group of its own,
    // whose id is handed back there: EndProcessGroup then ends the program and whatever it
    // started (browser drivers, say), and nothing else.
    static Result Start(const ExternalProgram &program, const QStringList &arguments,
                        const QHash<QString, QString> &environment = {}, bool wait = false,
                        qint64 *processGroup = nullptr);
    // Asks every process of the group to end (SIGTERM); false when the group is gone (or the id
    // is not one: 0 or below).
    static bool EndProcessGroup(qint64 processGroup);

    // Whether a database string ("path", "host:path", "host/port:path") names an embedded
    // database.
    static bool IsEmbeddedDatabase(const QString &database);
    // The system's main database: the one the framework data module is connected to, or the
    // one a test has set.
    static QString MainDatabase();
    static void SetMainDatabaseForTests(const QString &database);   // empty: the real one
};
