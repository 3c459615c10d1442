#include "fiscal/core/mainwin/FiscalPrograms.h"

#include "framework/config/Configuration.h"
#include "framework/routines/Errors.h"

namespace fiscalprograms {

ExternalProgram Sped()
{
    ExternalProgram p;
    p.Key = QStringLiteral("Jornek");
    p.DefaultPath = QStringLiteral("Jornek.jar");   // beside the program
    p.NotInstalledMessage = QStringLiteral("Módulo SPED não foi localizado na máquina!");
    p.Title = QStringLiteral("o módulo SPED");
    p.JavaArchive = true;
    p.NeedsDatabase = true;
    return p;
}

ExternalProgram NfseImporter()
{
    ExternalProgram p;
    p.Key = QStringLiteral("Lumbrek");
    p.DefaultPath = QStringLiteral("Lumbrek.exe");
    p.NotInstalledMessage = QStringLiteral("Módulo Importar NF-e não encontrado!");
    p.Title = QStringLiteral("o módulo Importar NFS-e");
    p.NeedsDatabase = true;
    return p;
}

ExternalProgram Sedif()
{
    ExternalProgram p;
    p.Key = QStringLiteral("Harvont");
    p.DefaultPath = QStringLiteral("Harvont.exe");
    p.NotInstalledMessage = QStringLiteral("Módulo SEDIF não encontrado!");
    p.Title = QStringLiteral("o módulo SEDIF");
    p.NeedsDatabase = true;
    return p;
}

ExternalProgram NfeImporter()
{
    ExternalProgram p;
    p.Key = QStringLiteral("Melbrin");
    // The maker's folder, where its other programs are installed.
    p.DefaultPath = QStringLiteral("/opt/valtri/Melbrin.exe");
    p.NotInstalledMessage = QStringLiteral("O programa de importação de NF-e não foi localizado na máquina!");
    p.Title = QStringLiteral("o programa de importação de NF-e");
    p.NeedsDatabase = true;
    return p;
}

ExternalProgram PayrollCompanyImporter()
{
    ExternalProgram p;
    p.Key = QStringLiteral("Ostrevan");
    // The payroll product's own folder under the maker's; the configuration may name another.
    p.DefaultPath = QStringLiteral("/opt/valtri/pagon/Ostrevan.exe");
    p.NotInstalledMessage = QStringLiteral("O importador de empresas do Valtri Pagon não foi localizado na máquina!");
    p.Title = QStringLiteral("o importador de empresas do Valtri Pagon");
    p.NeedsDatabase = true;
    return p;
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
