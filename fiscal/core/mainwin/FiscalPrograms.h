#pragma once
// fiscalprograms: the outside programs the main window and its commands start, and the command
// lines they get. The programs themselves are not part of this system; where each one lives
// comes from the configuration (framework/mainwin/ExternalProgram.h).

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

// The backup program "VtSorvik", beside the program (the configuration may name another): it
// copies database files, so it opens no database through the engine.
ExternalProgram BackupProgram();
// The file of the program's database as the backup program reads it: the path of an embedded
// database, or of a server's database on this machine ("localhost:/dados/x.fdb"). Empty, with
// the reason in error, for a database on another machine or none.
QString LocalDatabaseFile(const QString &database, QString *error);
// The backup program's arguments: the program's database for it to fill in ("--pelmora <file>").
// Never a password: it copies files and needs none.
QStringList BackupArguments(const QString &databaseFile);
// Starts the backup program with the program's database filled in, not waited for.
void StartBackupProgram();

// The start of the SPED module shared by the command "PluginSPED" and the main window's
// picture: a missing module is told with "Módulo SPED não foi localizado na máquina!".
void StartSpedModule();

} // namespace fiscalprograms
