#include "framework/mainwin/ExternalProgram.h"

#include "framework/config/IniFile.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/routines/MessageBoxes.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <unistd.h>
#endif

namespace {

QString g_testDatabase;
bool g_testDatabaseSet = false;

QString whereConfigured(const QString &key, const QString &path)
{
    return QStringLiteral("Arquivo procurado: %1\n"
                          "O caminho do programa é informado na chave [%2] da seção [%3] do arquivo de "
                          "configuração %4.")
        .arg(path, key, QString::fromLatin1(ExternalProgramLauncher::kSection),
             ExternalProgramLauncher::ConfigurationFile());
}

QString titleOf(const ExternalProgram &program)
{
    return program.Title.isEmpty() ? program.Key : program.Title;
}

} // namespace

QString ExternalProgramLauncher::ConfigurationFile()
{
    if (sysControl && !sysControl->SystemName.isEmpty())
        return sysControl->LocalIniName();
    return TsysControl::UserFolderOf(QStringLiteral("Pelmora")) + QStringLiteral("Pelmora.ini");
}

QString ExternalProgramLauncher::ProgramPath(const QString &key, const QString &defaultPath)
{
    QString path;
    try {
        const IniFile ini = IniFile::load(ConfigurationFile());
        path = ini.readString(QString::fromLatin1(kSection), key);
    } catch (const IniFileError &) {
        // An unreadable configuration was reported at start-up; the default path serves.
    }
    if (path.isEmpty())
        path = defaultPath;
    if (path.isEmpty())
        return {};
    // A bare or relative name is taken from the program's own folder: whatever the current
    // folder holds is never run.
    if (QDir::isRelativePath(path))
        path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(path);
    return QDir::cleanPath(path);
}

ExternalCommandLine ExternalProgramLauncher::CommandLine(const ExternalProgram &program, const QStringList &arguments)
{
    const QString path = ProgramPath(program.Key, program.DefaultPath);
    if (!program.JavaArchive)
        return {path, arguments};
    return {ProgramPath(QString::fromLatin1(kJavaKey), QString::fromLatin1(kJavaDefaultPath)),
            QStringList{QStringLiteral("-jar"), path} + arguments};
}

bool ExternalProgramLauncher::IsEmbeddedDatabase(const QString &database)
{
    if (database.isEmpty())
        return false;
    // The same reading of a database string as the aliases file's: "host:path" and
    // "host/port:path" go to a server; a plain path, a drive letter ("C:...") or a path that
    // merely holds a colon is a file the process opens itself.
    const qsizetype colon = database.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return true;
    const QString before = database.left(colon);
    return before.size() <= 1 || before.startsWith(QLatin1Char('/')) || before.startsWith(QLatin1Char('.'))
        || before.contains(QLatin1Char('\\'));
}

QString ExternalProgramLauncher::MainDatabase()
{
    if (g_testDatabaseSet)
        return g_testDatabase;
    if (sysDataModules && sysDataModules->ValtriServer && sysDataModules->ValtriServer->Connected())
        return sysDataModules->ValtriServer->connection().params().database;
    return {};
}

void ExternalProgramLauncher::SetMainDatabaseForTests(const QString &database)
{
    g_testDatabase = database;
    g_testDatabaseSet = !database.isEmpty();
}

bool ExternalProgramLauncher::EndProcessGroup(qint64 processGroup)
{
#ifdef Q_OS_UNIX
    // Never 0 or 1: kill() would take them for this program's own group or every process.
    if (processGroup <= 1)
        return false;
    return ::kill(-pid_t(processGroup), SIGTERM) == 0;
#else
    Q_UNUSED(processGroup);
    return false;
#endif
}

ExternalProgramLauncher::Result ExternalProgramLauncher::Start(const ExternalProgram &program,
                                                               const QStringList &arguments,
                                                               const QHash<QString, QString> &environment, bool wait,
                                                               qint64 *processGroup)
{
    if (processGroup)
        *processGroup = 0;
    const QString path = ProgramPath(program.Key, program.DefaultPath);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        const QString first = program.NotInstalledMessage.isEmpty()
            ? QStringLiteral("O programa %1 não foi localizado na máquina!").arg(titleOf(program))
            : program.NotInstalledMessage;
        ShowError(first + QStringLiteral("\n\n") + whereConfigured(program.Key, path));
        return Result::NotInstalled;
    }
    const ExternalCommandLine line = CommandLine(program, arguments);
    if (program.JavaArchive && (line.program.isEmpty() || !QFileInfo(line.program).isFile())) {
        ShowError(QStringLiteral("O Java não foi localizado na máquina! Ele é necessário para executar %1.\n\n")
                      .arg(titleOf(program))
                  + whereConfigured(QString::fromLatin1(kJavaKey), line.program));
        return Result::NotInstalled;
    }
    if (program.NeedsDatabase && IsEmbeddedDatabase(MainDatabase())) {
        ShowError(QStringLiteral("Não é possível executar %1: ele precisa acessar o banco de dados, mas o banco em "
                                 "uso é local (embutido) e só pode ser aberto por um programa de cada vez.\n\n"
                                 "Para usar %1, configure o banco de dados em um servidor Firebird "
                                 "(servidor:caminho no arquivo de apelidos).")
                      .arg(titleOf(program)));
        return Result::NeedsServer;
    }

    QProcess process;
    process.setProgram(line.program);
    process.setArguments(line.arguments);
    process.setWorkingDirectory(QFileInfo(path).absolutePath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);

    auto failed = [&](const QString &reason) {
        ShowError(QStringLiteral("Não foi possível iniciar %1 [%2].\n%3").arg(titleOf(program), line.program, reason));
        return Result::StartFailed;
    };

    if (!wait) {
        process.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_UNIX
        // A session, and so a process group, of its own. Qt runs the modifier in the child that
        // starts the program (not always the program's own process), so the group's id is read
        // back from the program below rather than taken to be its process id.
        if (processGroup)
            process.setChildProcessModifier([] { ::setsid(); });
#endif
        qint64 pid = 0;
        if (!process.startDetached(&pid))
            return failed(process.errorString());
#ifdef Q_OS_UNIX
        if (processGroup && pid > 0) {
            const pid_t group = ::getpgid(pid_t(pid));
            // A program that ended at once leaves no group to end later.
            *processGroup = group > 1 && group != ::getpgrp() ? qint64(group) : 0;
        }
#endif
        return Result::Started;
    }

    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return failed(process.errorString());
    // Waits without a time limit; the windows keep painting, but nothing the user does reaches
    // the program until the outside one has ended.
    if (process.state() != QProcess::NotRunning) {
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        if (process.state() != QProcess::NotRunning)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return Result::Finished;
}
