#pragma once
// fiscalprograms: the outside programs the main window and its commands start, and the command
// lines they get. The programs themselves are not part of this system; where each one lives
// comes from the configuration (framework/ExternalProgram.h).

#include "framework/mainwin/ExternalProgram.h"

#include <QHash>
#include <QStringList>

class TsysControl;

namespace fiscalprograms {

// The SPED module, a Java archive: "Jornek.jar".
ExternalProgram Sped();
// The NFS-e importer "Lumbrek.exe" and the SEDIF module "Harvont.exe", run with the logged-in
// user's id and waited for.
ExternalProgram NfseImporter();
ExternalProgram Sedif();
// The NF-e import program "Melbrin.exe" of the maker's folder.
ExternalProgram NfeImporter();
// The payroll product's company importer "Ostrevan.exe", started from the companies register
// with the argument "Pelmora" and not waited for (the register shows the imported company
// once it is searched for).
ExternalProgram PayrollCompanyImporter();
void StartPayrollCompanyImporter();

// The eight arguments of the SPED module, in their order: database host, database path on the
// host, database user, the password's placeholder (the password itself goes in the environment,
// SpedEnvironment), company, branch, working year, and the working month counted from 0.
QStringList SpedArguments(const TsysControl &control);
QHash<QString, QString> SpedEnvironment(const TsysControl &control);

// The start of the SPED module shared by the command "PluginSPED" and the main window's
// picture: a missing module is told with "Módulo SPED não foi localizado na máquina!".
void StartSpedModule();

} // namespace fiscalprograms
