// Outside programs: where they are found, the command lines they get (the SPED module's eight
// arguments without the password), real starts with and without waiting, and the refusals.

#include "fiscal/core/mainwin/FiscalPrograms.h"
#include "framework/mainwin/ExternalProgram.h"
#include "framework/config/IniFile.h"
#include "framework/config/Configuration.h"
#include "tests/support/TestHooks.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

class ExternalPrograms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString base = m_dir.path() + QLatin1Char('/');
        hooks.setConfigFolders({base + QStringLiteral("user/"), base + QStringLiteral("etc/"),
                                base + QStringLiteral("opt/")});
        CreateSysControl();
        sysControl->SystemName = QStringLiteral("Pelmora");
        sysControl->HostName = QStringLiteral("dbserver");
        sysControl->HostPath = QStringLiteral("/dados/pelmora.fdb");
        sysControl->LoginServerName = QStringLiteral("SYSDBA");
        sysControl->PasswordServer = QStringLiteral("s3nh@ secreta");
        sysControl->Empresa = 7;
        sysControl->Estabelecimento = 12;
        sysControl->Ano = 2024;
        sysControl->Mes = 1;
        sysControl->UserId = 42;
        hooks.setMainDatabase(QStringLiteral("dbserver:/dados/pelmora.fdb"));
    }
    void TearDown() override { FreeSysControl(false); }

    // Writes keys of the section [Programas] into the user's configuration file.
    void configure(const QList<QPair<QString, QString>> &keys)
    {
        const QString file = sysControl->LocalIniName();
        QString error;
        ASSERT_TRUE(IniFile::makeFolderFor(file, &error)) << error.toStdString();
        IniFile ini = IniFile::load(file);
        for (const auto &k : keys)
            ini.writeString(QStringLiteral("Programas"), k.first, k.second);
        ini.save(file);
    }
    // A shell script that writes its arguments, one a line, then the password variable, into
    // <name>.out beside it; it stays `seconds` before it ends.
    QString script(const QString &name, const char *seconds = "0", bool executable = true)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nout=\"$0.out\"\n: > \"$out.tmp\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
                "printf 'PWD=%s\\n' \"$(pwd)\" >> \"$out.tmp\"\n"
                "printf 'ENV=%s\\n' \"$VALTRI_DB_PASSWORD\" >> \"$out.tmp\"\nsleep ");
        f.write(seconds);
        f.write("\nmv \"$out.tmp\" \"$out\"\n");
        f.close();
        QFile::setPermissions(path, executable ? (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
                                               : (QFile::ReadOwner | QFile::WriteOwner));
        return path;
    }
    // The lines a script wrote, waiting up to five seconds for a program started without waiting.
    static QStringList outputOf(const QString &scriptPath, int waitMs = 5000)
    {
        QDeadlineTimer deadline(waitMs);
        QFile f(scriptPath + QStringLiteral(".out"));
        while (!f.exists() && !deadline.hasExpired())
            QThread::msleep(20);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList texts() const
    {
        return boxes.texts();
    }

    QTemporaryDir m_dir;
    TestHooks hooks;
    RecordingMessageBoxProvider &boxes = hooks.boxes;
};

TEST_F(ExternalPrograms, SpedArgumentsKeepTheirEightPlacesWithoutThePassword)
{
    const QStringList args = fiscalprograms::SpedArguments(*sysControl);
    EXPECT_EQ(args, (QStringList{"dbserver", "/dados/pelmora.fdb", "SYSDBA", "ENV:VALTRI_DB_PASSWORD", "7", "12",
                                 "2024", "0"}));   // January is month 0
    for (const QString &a : args)
        EXPECT_FALSE(a.contains(QStringLiteral("s3nh@"))) << a.toStdString();
    EXPECT_EQ(fiscalprograms::SpedEnvironment(*sysControl).value(QStringLiteral("VALTRI_DB_PASSWORD")),
              QStringLiteral("s3nh@ secreta"));

    sysControl->Mes = 12;
    sysControl->HostName.clear();   // an empty value keeps its place
    const QStringList december = fiscalprograms::SpedArguments(*sysControl);
    ASSERT_EQ(december.size(), 8);
    EXPECT_EQ(december.at(0), QString());
    EXPECT_EQ(december.at(7), QStringLiteral("11"));
}

TEST_F(ExternalPrograms, PathsComeFromTheConfigurationAndNeverFromTheCurrentFolder)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    // Without a key: the default, beside the program (a bare name is never the current folder).
    EXPECT_EQ(ExternalProgramLauncher::ProgramPath(QStringLiteral("Jornek"), QStringLiteral("Jornek.jar")),
              QDir(appDir).filePath(QStringLiteral("Jornek.jar")));
    EXPECT_EQ(ExternalProgramLauncher::ProgramPath(QStringLiteral("Java"), QStringLiteral("/usr/bin/java")),
              QStringLiteral("/usr/bin/java"));
    configure({{QStringLiteral("Jornek"), QStringLiteral("/srv/sped/Jornek.jar")},
               {QStringLiteral("Java"), QStringLiteral("/opt/jre/bin/java")},
               {QStringLiteral("Lumbrek"), QStringLiteral("importadores/Lumbrek")}});
    const ExternalCommandLine sped = ExternalProgramLauncher::CommandLine(fiscalprograms::Sped(), {"a", "b"});
    EXPECT_EQ(sped.program, QStringLiteral("/opt/jre/bin/java"));
    EXPECT_EQ(sped.arguments, (QStringList{"-jar", "/srv/sped/Jornek.jar", "a", "b"}));
    EXPECT_EQ(ExternalProgramLauncher::ProgramPath(QStringLiteral("Lumbrek"), QStringLiteral("Lumbrek.exe")),
              QDir(appDir).filePath(QStringLiteral("importadores/Lumbrek")));
    // The payroll product's company importer: its full path, never the current folder's drive.
    EXPECT_EQ(ExternalProgramLauncher::CommandLine(fiscalprograms::PayrollCompanyImporter(), {"Pelmora"}).program,
              QStringLiteral("/opt/valtri/pagon/Ostrevan.exe"));
    configure({{QStringLiteral("Ostrevan"), QStringLiteral("/srv/pagon/Ostrevan")}});
    const ExternalCommandLine payroll =
        ExternalProgramLauncher::CommandLine(fiscalprograms::PayrollCompanyImporter(), {"Pelmora"});
    EXPECT_EQ(payroll.program, QStringLiteral("/srv/pagon/Ostrevan"));
    EXPECT_EQ(payroll.arguments, QStringList{"Pelmora"});

    // A file of the current folder with the program's name is not run.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    script(QStringLiteral("Harvont.exe"));
    EXPECT_EQ(ExternalProgramLauncher::Start(fiscalprograms::Sedif(), {"42"}, {}, true),
              ExternalProgramLauncher::Result::NotInstalled);
    QDir::setCurrent(previous);
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("Harvont.exe.out"))));
}

TEST_F(ExternalPrograms, RefusalsAndFailuresAreTold)
{
    const QString javaStub = script(QStringLiteral("java"));
    const QString notExecutable = script(QStringLiteral("Harvont"), "0", false);
    struct Case {
        const char *name;
        ExternalProgram program;
        QList<QPair<QString, QString>> keys;
        QString database;
        ExternalProgramLauncher::Result result;
        QString firstLine;
    };
    const Case cases[] = {
        {"SPED not installed", fiscalprograms::Sped(), {}, {}, ExternalProgramLauncher::Result::NotInstalled,
         QStringLiteral("Módulo SPED não foi localizado na máquina!")},
        {"NFS-e importer not installed", fiscalprograms::NfseImporter(),
         {{QStringLiteral("Lumbrek"), QStringLiteral("/nao/existe/Lumbrek")}}, {},
         ExternalProgramLauncher::Result::NotInstalled, QStringLiteral("Módulo Importar NF-e não encontrado!")},
        {"Java missing", fiscalprograms::Sped(),
         {{QStringLiteral("Jornek"), javaStub}, {QStringLiteral("Java"), QStringLiteral("/nao/existe/java")}}, {},
         ExternalProgramLauncher::Result::NotInstalled,
         QStringLiteral("O Java não foi localizado na máquina! Ele é necessário para executar o módulo SPED.")},
        {"embedded database", fiscalprograms::Sped(),
         {{QStringLiteral("Jornek"), javaStub}, {QStringLiteral("Java"), javaStub}},
         QStringLiteral("/var/lib/pelmora/PELMORA.FDB"), ExternalProgramLauncher::Result::NeedsServer,
         QStringLiteral("Não é possível executar o módulo SPED: ele precisa acessar o banco de dados, mas o banco "
                        "em uso é local (embutido) e só pode ser aberto por um programa de cada vez.")},
        {"cannot be started", fiscalprograms::Sedif(), {{QStringLiteral("Harvont"), notExecutable}}, {},
         ExternalProgramLauncher::Result::StartFailed,
         QStringLiteral("Não foi possível iniciar o módulo SEDIF [%1].").arg(notExecutable)},
        {"cannot be started, not waited for", fiscalprograms::NfeImporter(),
         {{QStringLiteral("Melbrin"), notExecutable}}, {}, ExternalProgramLauncher::Result::StartFailed,
         QStringLiteral("Não foi possível iniciar o programa de importação de NF-e [%1].").arg(notExecutable)},
    };
    for (const Case &c : cases) {
        QFile::remove(sysControl->LocalIniName());
        configure(c.keys);
        hooks.setMainDatabase(c.database.isEmpty() ? QStringLiteral("srv:/x.fdb") : c.database);
        boxes.shown.clear();
        const bool wait = c.program.Key != QLatin1String("Melbrin");
        EXPECT_EQ(ExternalProgramLauncher::Start(c.program, {"1"}, {}, wait), c.result) << c.name;
        ASSERT_EQ(boxes.shown.size(), 1) << c.name;
        EXPECT_EQ(boxes.shown.at(0).icon, MessageBoxProvider::Icon::Error) << c.name;
        EXPECT_EQ(boxes.shown.at(0).text.section(QLatin1Char('\n'), 0, 0), c.firstLine) << c.name;
    }
    EXPECT_FALSE(QFile::exists(javaStub + QStringLiteral(".out"))) << "nothing refused may have run";
    // A missing program's message says where it was looked for and which key moves it.
    QFile::remove(sysControl->LocalIniName());
    boxes.shown.clear();
    ExternalProgramLauncher::Start(fiscalprograms::Sped(), {}, {}, false);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown.at(0).text.contains(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Jornek.jar"))));
    EXPECT_TRUE(boxes.shown.at(0).text.contains(QStringLiteral("[Jornek] da seção [Programas]")));
}

TEST_F(ExternalPrograms, TheSpedModuleStartsWithThePasswordInItsEnvironmentOnly)
{
    const QString java = script(QStringLiteral("java"));
    const QString jar = m_dir.filePath(QStringLiteral("Jornek.jar"));
    QFile(jar).open(QIODevice::WriteOnly);
    configure({{QStringLiteral("Java"), java}, {QStringLiteral("Jornek"), jar}});

    fiscalprograms::StartSpedModule();
    EXPECT_TRUE(texts().isEmpty()) << texts().join(QLatin1Char('|')).toStdString();
    const QStringList lines = outputOf(java);
    EXPECT_EQ(lines, (QStringList{"-jar", jar, "dbserver", "/dados/pelmora.fdb", "SYSDBA", "ENV:VALTRI_DB_PASSWORD",
                                  "7", "12", "2024", "0", QStringLiteral("PWD=") + m_dir.path(),
                                  "ENV=s3nh@ secreta"}));
}

TEST_F(ExternalPrograms, AWaitedProgramHasEndedWhenTheStartReturns)
{
    const QString importer = script(QStringLiteral("Lumbrek"), "0.3");
    configure({{QStringLiteral("Lumbrek"), importer}});
    EXPECT_EQ(ExternalProgramLauncher::Start(fiscalprograms::NfseImporter(), {QStringLiteral("42")}, {}, true),
              ExternalProgramLauncher::Result::Finished);
    // Read at once: the file exists only after the script's last line ran.
    EXPECT_EQ(outputOf(importer, 0), (QStringList{"42", QStringLiteral("PWD=") + m_dir.path(), "ENV="}));
}

TEST(ExternalProgramDatabase, EmbeddedOrServer)
{
    struct Case { const char *database; bool embedded; };
    const Case cases[] = {
        {"/var/lib/pelmora/PELMORA.FDB", true}, {"PELMORA.FDB", true},         {"C:\\dados\\x.fdb", true},
        {"./dados:x.fdb", true},                {"srv:/dados/x.fdb", false},   {"srv/3051:/dados/x.fdb", false},
        {"localhost:/x.fdb", false},            {"10.0.0.5:c:\\x.fdb", false}, {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExternalProgramLauncher::IsEmbeddedDatabase(QString::fromLatin1(c.database)), c.embedded)
            << c.database;
}

} // namespace

TEST_F(ExternalPrograms, TheBackupProgramStartsWithTheDatabaseFileAndNoPassword)
{
    const QString sorvik = script(QStringLiteral("VtSorvik"));
    configure({{QStringLiteral("VtSorvik"), sorvik}});
    const struct
    {
        const char *database;
        const char *file;   // empty: refused
    } cases[] = {
        {"/var/lib/pelmora/PELMORA.FDB", "/var/lib/pelmora/PELMORA.FDB"},
        {"localhost:/dados/pelmora.fdb", "/dados/pelmora.fdb"},
        {"127.0.0.1/3051:/dados/pelmora.fdb", "/dados/pelmora.fdb"},
        {"dbserver:/dados/pelmora.fdb", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        QFile::remove(sorvik + QStringLiteral(".out"));
        hooks.setMainDatabase(QString::fromLatin1(c.database));
        boxes.shown.clear();
        try {
            fiscalprograms::StartBackupProgram();
        } catch (const std::exception &e) {
            boxes.shown.append({MessageBoxProvider::Icon::Error, {}, QString::fromUtf8(e.what())});
        }
        if (*c.file) {
            EXPECT_TRUE(texts().isEmpty()) << c.database << ": " << texts().join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(outputOf(sorvik), (QStringList{"--pelmora", QString::fromLatin1(c.file),
                                                     QStringLiteral("PWD=") + m_dir.path(), "ENV="}))
                << c.database;
        } else {
            EXPECT_EQ(texts().size(), 1) << c.database;
            EXPECT_FALSE(QFile::exists(sorvik + QStringLiteral(".out"))) << c.database;
        }
    }
}
