// month_worker: one user of the multi-user test of a month (MultiUserMonthTest.cpp), in a process
// of its own on the private server, as a second program on another desk would be.
//
//   month_worker import <database> <rounds> <first number> [<attempts> <lock timeout s>]
//   month_worker assess <database> <rounds> 0 [<attempts> <lock timeout s>]
//
// "import" books, each round, four NF-e of March 2024 from one supplier into branch 1 of company
// 1, numbered from <first number> on; the supplier's name changes from one invoice to the next,
// so that every import writes its person (both importers write the same row). "assess" runs, each
// round, the assessment of January, February and March of that branch. The attempts and the lock
// timeout of the retries default to the program's. The server user's password comes in VT_WORKER_PASSWORD,
// never on the command line; VT_WORKER_START_AT holds the moment the rounds begin. One line per
// round on standard output:
//   round <n> done waits=<count> waited_ms=<ms>
//   round <n> refused <message>

#include "fiscal/assessment/AssessmentRun.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/exchange/NfePosting.h"
#include "fiscal/exchange/NfeReader.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/ConflictRetry.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "tests/fiscal/exchange/NfeSamples.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kPerRound = 4;

NfeSample sampleOf(qint64 numero)
{
    NfeSample s;
    // The same supplier on every invoice of both importers: its person is refreshed by each.
    s.issuer = QStringLiteral("11222333000181");
    s.recipient = QStringLiteral("12345678000195");
    s.issuerName = numero >= 9000 ? QStringLiteral("FORNECEDOR ALFA NOVO NOME")
                                  : numero % 2 ? QStringLiteral("FORNECEDOR ALFA LTDA") : QStringLiteral("FORNECEDOR ALFA S/A");
    s.numero = numero;
    s.emissao = QDate(2024, 3, 1 + int(numero % 28));
    NfeSampleItem item;
    item.cfop = QStringLiteral("5102");   // the supplier's sale: the branch books it as its purchase, 1.102
    item.base = Money::fromInt(1000 + int(numero % 97));
    item.rate = Money::fromInt(18);
    item.icms = item.base.percent(item.rate).rounded(2);
    s.items.append(item);
    return s;
}

void say(int round, const QString &what)
{
    std::printf("round %d %s\n", round, qPrintable(what));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString role = args.at(1);
    db::ConnectParams params;
    params.database = args.at(2);
    params.user = QStringLiteral("SYSDBA");
    params.password = qEnvironmentVariable("VT_WORKER_PASSWORD");
    const int rounds = args.at(3).toInt();

    TsysControl ctl;
    ctl.Empresa = 1;
    ctl.Estabelecimento = 1;
    ctl.Ano = 2024;
    ctl.Mes = 3;
    ctl.UserId = 1;
    TsysDataModules dm;
    if (args.size() >= 7)
        dm.ValtriServer->TransactionOptions.lockTimeout = args.at(6).toInt();
    dm.ValtriServer->Open(params);
    sysControl = &ctl;
    sysDataModules = &dm;
    TsysDataModules_Fiscal fiscal(nullptr, &dm, &ctl);
    sysDataModules_Fiscal = &fiscal;
    if (args.size() >= 6)
        fiscal.Retry.attempts = args.at(5).toInt();

    db::Statement regimeQuery(dm.conn(), QStringLiteral("select id_regime from filial where id_empresa = 1 and id_filial = 1"));
    dm.conn().startTransaction();
    regimeQuery.open();
    const int regime = regimeQuery.next() ? int(regimeQuery.value(0).toInt()) : 0;
    regimeQuery.close();
    dm.conn().commit();
    fiscal.LoadRegimeTaxes(regime, false);

    // Every wait of the retries, counted and timed, then waited as the program waits.
    int waits = 0;
    qint64 waitedMs = 0;
    fiscal.Retry.sleep = [&](int ms) {
        ++waits;
        QElapsedTimer t;
        t.start();
        db::WaitLettingEventsThrough(ms);
        waitedMs += t.elapsed();
    };

    // All the users begin together (VT_WORKER_START_AT, milliseconds since the epoch), so that
    // their rounds overlap from the first.
    const qint64 startAt = qEnvironmentVariable("VT_WORKER_START_AT").toLongLong();
    while (QDateTime::currentMSecsSinceEpoch() < startAt)
        db::WaitLettingEventsThrough(5);

    QTemporaryDir files;
    qint64 numero = role == QLatin1String("import") ? args.value(4).toLongLong() : 0;
    for (int round = 1; round <= rounds; ++round) {
        waits = 0;
        waitedMs = 0;
        QElapsedTimer clock;
        clock.start();
        try {
            if (role == QLatin1String("import")) {
                TLoadNfe load(fiscal, 1, 1, 1);
                load.regimeNovos = regime;
                for (int i = 0; i < kPerRound; ++i, ++numero) {
                    const QString file = files.filePath(QStringLiteral("nfe_%1.xml").arg(numero));
                    QFile f(file);
                    if (!f.open(QIODevice::WriteOnly) || f.write(sampleOf(numero).Xml()) < 0)
                        throw SysError(QStringLiteral("cannot write ") + file);
                    f.close();
                    NfeDocument doc;
                    const NfeReadResult read = NfeReader::LoadXML(file, doc);
                    if (!read.ok)
                        throw SysError(read.reason);
                    load.PostNfe(doc, file);
                }
            } else {
                assessment::AssessmentSnapshot snap;
                snap.empresa = 1;
                snap.filial = 1;
                snap.ano = 2024;
                snap.usuario = 1;
                snap.companyAccess = [](int, int) { return true; };
                assessment::AssessmentRun run(fiscal, snap);
                for (int month = 1; month <= 3; ++month)
                    run.RunSelection(assessment::AssessmentRun::Selection::ofMonth(month));
            }
            say(round, QStringLiteral("done waits=%1 waited_ms=%2 ms=%3").arg(waits).arg(waitedMs).arg(clock.elapsed()));
        } catch (const SysError &e) {
            say(round, QStringLiteral("refused ") + e.message().simplified());
        } catch (const std::exception &e) {
            say(round, QStringLiteral("refused ") + QString::fromUtf8(e.what()).simplified());
        }
    }
    sysDataModules_Fiscal = nullptr;
    sysDataModules = nullptr;
    sysControl = nullptr;
    return 0;
}
