#include "framework/mainwin/ExternalProgram.h"

#include "framework/config/IniFile.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/SystemErrors.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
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

#ifdef Q_OS_UNIX
// Run in the child between fork and exec: every descriptor above the standard three closes at the
// exec. The engine opens the database file and its lock files without close-on-exec, so a
// program started from the menu (the backup program among them) kept them open after this one
// ended: the backup was refused and this program could not open its database again until that
// one ended. Marked rather than closed, so that Qt's own pipe, which tells the parent whether the
// exec failed, still works until the exec; only calls safe after fork are made.
void closeDescriptorsAtExec()
{
#ifdef SYS_close_range
    constexpr unsigned CloseRangeCloexec = 1U << 2;   // CLOSE_RANGE_CLOEXEC, Linux 5.11
    if (::syscall(SYS_close_range, 3U, ~0U, CloseRangeCloexec) == 0)
        return;
#endif
    rlimit limit{};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? limit.rlim_cur : rlim_t(65536);
    for (rlim_t fd = 3; fd < last; ++fd) {
        const int flags = ::fcntl(int(fd), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

// Starts a program that this one does not wait for, as a grandchild (so that no zombie is left
// when it ends), its standard input from /dev/null, with closeDescriptorsAtExec; with newSession
// in a session, and so a process group, of its own, whose id is its process id. The middle child
// hands the program's id back through a pipe, and the program the reason its exec failed; a
// successful exec closes the pipe (close-on-exec). Everything the children use is made before
// the fork: after it, in a program with threads, only calls safe there are made.
bool startDetachedWithoutDescriptors(const ExternalCommandLine &line, const QString &workingDirectory,
                                     const QProcessEnvironment &environment, bool newSession, qint64 *pid,
                                     QString *error)
{
    std::vector<QByteArray> argStore{QFile::encodeName(line.program)};
    for (const QString &a : line.arguments)
        argStore.push_back(a.toLocal8Bit());
    std::vector<QByteArray> envStore;
    for (const QString &e : environment.toStringList())
        envStore.push_back(e.toLocal8Bit());
    std::vector<char *> argv, envp;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(workingDirectory);

    // Messages through the pipe: a kind ('p' the program's id, 'e' an errno) and a number.
    struct Message
    {
        char kind;
        qint64 value;
    };
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = SystemErrorText(errno);
        return false;
    }
    const auto send = [&fds](char kind, qint64 value) {
        const Message m{kind, value};
        ssize_t n;
        do
            n = ::write(fds[1], &m, sizeof m);
        while (n < 0 && errno == EINTR);
    };
    const pid_t middle = ::fork();
    if (middle < 0) {
        *error = SystemErrorText(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (middle == 0) {
        ::close(fds[0]);
        const pid_t program = ::fork();
        if (program == 0) {
            if (newSession)
                ::setsid();
            if (!dir.isEmpty() && ::chdir(dir.constData()) != 0) {
                send('e', errno);
                ::_exit(127);
            }
            const int null = ::open("/dev/null", O_RDONLY);
            if (null >= 0 && null != STDIN_FILENO) {
                ::dup2(null, STDIN_FILENO);
                ::close(null);
            }
            closeDescriptorsAtExec();
            ::execve(argv[0], argv.data(), envp.data());
            send('e', errno);
            ::_exit(127);
        }
        if (program < 0)
            send('e', errno);
        else
            send('p', program);
        ::_exit(0);
    }
    ::close(fds[1]);
    qint64 program = 0;
    int failure = 0;
    for (;;) {
        Message m{};
        const ssize_t n = ::read(fds[0], &m, sizeof m);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != ssize_t(sizeof m))
            break;
        if (m.kind == 'p')
            program = m.value;
        else
            failure = int(m.value);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (failure != 0 || program <= 0) {
        *error = SystemErrorText(failure != 0 ? failure : ECHILD);
        return false;
    }
    *pid = program;
    return true;
}
#endif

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
#ifdef Q_OS_UNIX
        // Qt 6.4's startDetached runs no child modifier: the program is started here.
        qint64 pid = 0;
        QString error;
        if (!startDetachedWithoutDescriptors(line, QFileInfo(path).absolutePath(), env, processGroup != nullptr,
                                             &pid, &error))
            return failed(error);
        if (processGroup && pid > 0) {
            const pid_t group = ::getpgid(pid_t(pid));
            // A program that ended at once leaves no group to end later.
            *processGroup = group > 1 && group != ::getpgrp() ? qint64(group) : 0;
        }
#else
        process.setStandardInputFile(QProcess::nullDevice());
        if (!process.startDetached())
            return failed(process.errorString());
#endif
        return Result::Started;
    }

    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
#ifdef Q_OS_UNIX
    process.setChildProcessModifier(closeDescriptorsAtExec);
#endif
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
