#include "fiscal/core/mainwin/FiscalPrograms.h"

#include "framework/config/Configuration.h"
#include "framework/routines/Errors.h"

#include <QFileInfo>
#include <QSysInfo>

namespace fiscalprograms {

namespace {
// The programs of the fiscal program all open its database by themselves.
ExternalProgram program(const char *key, const QString &defaultPath, const QString &notInstalledMessage,
                        const QString &title, bool javaArchive = false)
{
    ExternalProgram p;
    p.Key = QString::fromLatin1(key);
    p.DefaultPath = defaultPath;
    p.NotInstalledMessage = notInstalledMessage;
    p.Title = title;
    p.JavaArchive = javaArchive;
    p.NeedsDatabase = true;
    return p;
}
} // namespace

ExternalProgram Sped()
{
    // Beside the program.
    return program("Jornek", QStringLiteral("Jornek.jar"), QStringLiteral("Módulo SPED não foi localizado na máquina!"),
                   QStringLiteral("o módulo SPED"), true);
}

ExternalProgram NfseImporter()
{
    return program("Lumbrek", QStringLiteral("Lumbrek.exe"), QStringLiteral("Módulo Importar NF-e não encontrado!"),
                   QStringLiteral("o módulo Importar NFS-e"));
}

ExternalProgram Sedif()
{
    return program("Harvont", QStringLiteral("Harvont.exe"), QStringLiteral("Módulo SEDIF não encontrado!"),
                   QStringLiteral("o módulo SEDIF"));
}

ExternalProgram NfeImporter()
{
    // The maker's folder, where its other programs are installed.
    return program("Melbrin", QStringLiteral("/opt/valtri/Melbrin.exe"),
                   QStringLiteral("O programa de importação de NF-e não foi localizado na máquina!"),
                   QStringLiteral("o programa de importação de NF-e"));
}

ExternalProgram PayrollCompanyImporter()
{
    // The payroll product's own folder under the maker's; the configuration may name another.
    return program("Ostrevan", QStringLiteral("/opt/valtri/pagon/Ostrevan.exe"),
                   QStringLiteral("O importador de empresas do Valtri Pagon não foi localizado na máquina!"),
                   QStringLiteral("o importador de empresas do Valtri Pagon"));
}

ExternalProgram BackupProgram()
{
    ExternalProgram p = program("VtSorvik", QStringLiteral("VtSorvik"),
                                QStringLiteral("O programa de cópia de segurança (VT Sorvik) não foi localizado na máquina!"),
                                QStringLiteral("o programa de cópia de segurança"));
    p.NeedsDatabase = false;
    return p;
}

QString LocalDatabaseFile(const QString &database, QString *error)
{
    if (database.trimmed().isEmpty()) {
        *error = QStringLiteral("O programa não está conectado a um banco de dados.");
        return {};
    }
    if (ExternalProgramLauncher::IsEmbeddedDatabase(database))
        return QFileInfo(database).absoluteFilePath();
    // "host:path" or "host/port:path": only a server of this machine has the file here.
    const qsizetype colon = database.indexOf(QLatin1Char(':'));
    const QString host = database.left(colon).section(QLatin1Char('/'), 0, 0).trimmed();
    const QString path = database.mid(colon + 1);
    const QStringList local{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("::1"),
                            QSysInfo::machineHostName()};
    if (!local.contains(host, Qt::CaseInsensitive) || !QFileInfo(path).isAbsolute()) {
        *error = QStringLiteral("O banco de dados está em outra máquina (%1): a cópia de segurança deve ser feita "
                                "na máquina do servidor.").arg(host);
        return {};
    }
    return path;
}

QStringList BackupArguments(const QString &databaseFile)
{
    return {QStringLiteral("--pelmora"), databaseFile};
}

void StartBackupProgram()
{
    QString error;
    const QString file = LocalDatabaseFile(ExternalProgramLauncher::MainDatabase(), &error);
    if (file.isEmpty())
        RaiseSysError(error);
    ExternalProgramLauncher::Start(BackupProgram(), BackupArguments(file), {}, false);
}

void StartPayrollCompanyImporter()
{
    ExternalProgramLauncher::Start(PayrollCompanyImporter(), {QStringLiteral("Pelmora")}, {}, false);
}

QStringList SpedArguments(const TsysControl &c)
{
    return {c.HostName,
            c.HostPath,
            c.LoginServerName,
            // Never the password itself: a command line is readable by every user of the machine.
            QString::fromLatin1(ExternalProgramLauncher::kPasswordPlaceholder),
            QString::number(c.Empresa),
            QString::number(c.Estabelecimento),
            QString::number(c.Ano),
            QString::number(int(c.Mes) - 1)};
}

QHash<QString, QString> SpedEnvironment(const TsysControl &c)
{
    return {{QString::fromLatin1(ExternalProgramLauncher::kPasswordVariable), c.PasswordServer}};
}

void StartSpedModule()
{
    if (!sysControl)
        RaiseSysError(QStringLiteral("Contexto do sistema não criado"));
    ExternalProgramLauncher::Start(Sped(), SpedArguments(*sysControl), SpedEnvironment(*sysControl), false);
}

} // namespace fiscalprograms
