// The PGDAS launcher: the module's arguments (the access code only in its environment), the code
// kept per branch, and the screen: an empty code does nothing, a missing module is told while the
// code is still kept, and closing ends the module's process group and nothing else.

#include "fiscal/declarations/Pgdas.h"
#include "fiscal/declarations/PgdasScreen.h"
#include "framework/config/IniFile.h"
#include "tests/fiscal/declarations/SintegraFixture.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

namespace {

bool alive(qint64 pid)
{
    // A process that ended but was not yet reaped counts as gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = stat.readAll();
    return !s.contains(") Z ");
}

bool waitUntil(const std::function<bool()> &done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QThread::msleep(20);
    return done();
}

} // namespace

TEST(PgdasArguments, PeriodRevenueAndTheCodeOnlyInTheEnvironment)
{
    TPgdas holder;
    holder.SetCnpj(QStringLiteral("11444777000161"));
    holder.SetCpf(QStringLiteral("12345678909"));
    holder.SetCodigoAcesso(QStringLiteral("segredo 42"));
    const struct { int mes; const char *period; } cases[] = {{3, "032024"}, {11, "112024"}};
    for (const auto &c : cases) {
        const QStringList args = pgdas::Arguments(holder, QStringLiteral("firefox"), c.mes, 2024, Money::parse("1234.56"));
        EXPECT_EQ(args, (QStringList{"11444777000161", "12345678909", "ENV:VALTRI_PGDAS_CODIGO", "firefox",
                                     QString::fromLatin1(c.period), "1.234,56"}));
        EXPECT_FALSE(args.join(u' ').contains(QStringLiteral("segredo")));
    }
    EXPECT_EQ(pgdas::Environment(holder).value(QStringLiteral("VALTRI_PGDAS_CODIGO")), QStringLiteral("segredo 42"));
    const ExternalCommandLine line = ExternalProgramLauncher::CommandLine(pgdas::Wendrax(), {});
    EXPECT_EQ(line.arguments, (QStringList{"-jar", "/opt/valtri/Pelmora/Wendrax.jar"}));
}

class PgdasTest : public SintegraTest
{
protected:
    void SetUp() override
    {
        SintegraTest::SetUp();
        exec("update filial set fl_responsavel_cpf = '12345678909' where id_empresa = 1 and id_filial = 1");
        exec("insert into outra_receita (id_empresa, id_filial, or_exercicio, or_val_mercadoria, or_val_servico1, "
             "or_val_irrf) values (1, 1, '2024-03-01', 1000, 234.56, 99)");
    }

    void configure(const QString &key, const QString &path)
    {
        const QString file = sysControl->LocalIniName();
        QString error;
        ASSERT_TRUE(IniFile::makeFolderFor(file, &error)) << error.toStdString();
        IniFile ini = IniFile::load(file);
        ini.writeString(QStringLiteral("Programas"), key, path);
        ini.save(file);
    }

    // A stand-in Java runtime: writes its arguments and the code variable, starts a child that
    // outlives it unless its group is ended, writes both process ids, and waits.
    QString standIn()
    {
        const QString path = dir.filePath("java");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nd=$(dirname \"$0\")\n: > \"$d/args.tmp\"\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/args.tmp\"; done\n"
                "printf 'ENV=%s\\n' \"$VALTRI_PGDAS_CODIGO\" >> \"$d/args.tmp\"\n"
                "sleep 300 &\nprintf '%s %s\\n' $$ $! > \"$d/pids.tmp\"\n"
                "mv \"$d/pids.tmp\" \"$d/pids\"\nmv \"$d/args.tmp\" \"$d/args\"\nwait\n");
        f.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile jar(dir.filePath("Wendrax.jar"));
        EXPECT_TRUE(jar.open(QIODevice::WriteOnly));
        jar.close();
        configure(QStringLiteral("Java"), path);
        configure(QStringLiteral("Wendrax"), dir.filePath("Wendrax.jar"));
        return path;
    }

    QStringList readLinesOf(const QString &name)
    {
        QFile f(dir.filePath(name));
        if (!waitUntil([&] { return f.exists(); }) || !f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
};

TEST_F(PgdasTest, TheCodeIsKeptPerBranchOnceAndOnlyWhenItChanges)
{
    db::Connection &c = sysDataModules->conn();
    EXPECT_EQ(pgdas::StoredAccessCode(c, 1, 1), QString());
    EXPECT_TRUE(pgdas::StoreAccessCode(c, 1, 1, QStringLiteral("ABC123")));
    EXPECT_FALSE(pgdas::StoreAccessCode(c, 1, 1, QStringLiteral("ABC123")));   // nothing stored again
    EXPECT_TRUE(pgdas::StoreAccessCode(c, 1, 1, QStringLiteral("XYZ")));
    EXPECT_EQ(pgdas::StoredAccessCode(c, 1, 1), QStringLiteral("XYZ"));
    EXPECT_EQ(scalar("select count(*) from filial_acesso").toInt(), 1);
    EXPECT_EQ(pgdas::Revenue(c, 1, 1, QDate(2024, 3, 1)), Money::parse("1234.56"));
}

TEST_F(PgdasTest, TheScreenStartsTheModuleAndEndsOnlyItsGroup)
{
    standIn();
    // Something else of this user's, which closing the screen must leave alone.
    QProcess other;
    other.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    ASSERT_TRUE(other.waitForStarted());

    auto *screen = new TRpt_Pgdas;
    screen->show();
    QApplication::processEvents();
    EXPECT_EQ(screen->EditCodigoAcesso->text(), QString());
    EXPECT_EQ(screen->EditCodigoAcesso->echoMode(), QLineEdit::Password);
    EXPECT_EQ(screen->ComboBox1->currentText(), QStringLiteral("chrome"));
    EXPECT_EQ(screen->Holder().Cnpj(), QString::fromLatin1(BranchCnpj));
    screen->EditCodigoAcesso->setText(QStringLiteral("codigo secreto"));
    EXPECT_TRUE(SaveScreenshot(screen, "pgdas_screen.png"));

    // An empty code does nothing.
    screen->EditCodigoAcesso->clear();
    screen->Button1->click();
    EXPECT_EQ(scalar("select count(*) from filial_acesso").toInt(), 0);
    EXPECT_EQ(screen->ModuleGroup(), 0);

    screen->EditCodigoAcesso->setText(QStringLiteral("codigo secreto"));
    screen->Button1->click();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
    EXPECT_EQ(readLinesOf("args"), (QStringList{"-jar", dir.filePath("Wendrax.jar"), BranchCnpj, "12345678909",
                                                "ENV:VALTRI_PGDAS_CODIGO", "chrome", "032024", "1.234,56",
                                                "ENV=codigo secreto"}));
    EXPECT_EQ(pgdas::StoredAccessCode(sysDataModules->conn(), 1, 1), QStringLiteral("codigo secreto"));
    const QStringList pids = readLinesOf("pids").value(0).split(u' ');
    ASSERT_EQ(pids.size(), 2);
    const qint64 module = pids[0].toLongLong(), child = pids[1].toLongLong();
    EXPECT_TRUE(alive(module));
    EXPECT_TRUE(alive(child));
    EXPECT_GT(screen->ModuleGroup(), 1);

    screen->close();
    QApplication::processEvents();
    EXPECT_TRUE(waitUntil([&] { return !alive(module) && !alive(child); }));
    EXPECT_TRUE(alive(other.processId()));
    other.kill();
    other.waitForFinished();
}

TEST_F(PgdasTest, AMissingModuleIsToldAndTheCodeIsStillKept)
{
    configure(QStringLiteral("Wendrax"), dir.filePath("nao-existe/Wendrax.jar"));
    auto *screen = new TRpt_Pgdas;
    screen->show();
    QApplication::processEvents();
    screen->EditCodigoAcesso->setText(QStringLiteral("ABC"));
    screen->Button1->click();
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().value(0).startsWith(QStringLiteral("Módulo Pgdas não foi localizado na máquina!")));
    EXPECT_EQ(pgdas::StoredAccessCode(sysDataModules->conn(), 1, 1), QStringLiteral("ABC"));
    EXPECT_EQ(screen->ModuleGroup(), 0);
    screen->close();
    QApplication::processEvents();
}
