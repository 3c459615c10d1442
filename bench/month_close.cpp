// One month's close of a trading branch (company 1, branch 1 in Salvador, BA, under the sample
// "Regime Normal (modelo)": ICMS, ICMS ST, IPI, ISS, PIS, COFINS and the rate difference), May
// 2024, on a database that holds one year of the branch's documents (June 2023 to May 2024) and
// on one that holds ten (June 2014 to May 2024), each first through the embedded engine and then
// through a private loopback server (tools/fbserver.sh, on a free port, in the bench's
// temporary folder; stopped at the end, a failure included).
//
// Every month holds the same mix, its amounts varied by month: 400 purchases (ICMS and IPI
// lines, IPI booked as "outras" as a trading company books it; about one in fifteen goods for
// use bought from another state, with a rate-difference line; about one in thirty a return of a
// sale), 500 sales (ICMS, PIS and COFINS lines; a quarter of them to consumers by CPF; about one
// in eleven with substitution, its ST line beside the ICMS one; about one in thirty a return of
// a purchase), 100 services rendered (ISS, PIS, COFINS; a quarter withheld by the customer) and
// 50 services taken (ISS): 1,050 documents and about 2,700 tax lines a month, 240 persons with
// valid CNPJs, CPFs and state registrations, amounts in cents. The month closed is inserted first in both
// databases, so its documents and ids are the same in both. Every month before May 2024 is
// assessed in set-up, as an office that has closed them.
//
// Timed, one close: the month assessed as the "Apuração de Impostos" screen does it (its rule
// class, AssessmentRun: the month marked to compute again, as a document booked leaves it, then
// F9 on the month: totals computed, every tax's formula run and stored), the ICMS book and the
// book of entries printed as text pages through their screens (numbering, pages made, not
// printed), the month's SINTEGRA file (SintegraWriter) and the month's DMA (DmaFile), each step
// timed. First each database, opened afresh, closes the month once, and the outputs of that
// close (the month's stored results, both books' pages, both files) are checked equal across the
// four cases. Then the four stay open, close once unmeasured (engine and statement caches warm)
// and the rounds close them, measured, two cases a round (CompareInRounds), the month marked to
// compute again before each close.
// The records the engine reads for the first close of each database are compared, table by
// table (a table read much more with ten years names the query to mend).
// For the server's cases, the requests the first measured close sends to the server (each one a
// round trip) are printed beside the times, step by step.
// Figures: each a median of the rounds' own ratios (the closes of a round run within a second of
// each other, so that a spell in which the machine runs slower weighs on both sides alike), lower
// is better:
//   month_close_history_time_ratio = ten years' close ÷ one year's, embedded, in wall time
//   month_close_server_vs_embedded_cpu_time_ratio = the ten-year database's close through the
//       server ÷ its embedded close, in CPU time: the bench's and the server process's over the
//       server, the bench's embedded (the engine runs in it)
// VT_BENCH_PAGE_CACHE_MB=-1 in the environment keeps the engine's default page cache (for the
// figures before the connection sized it), =n asks for n MB.
// Usage: month_close [rounds] [years] [--size N]   (defaults 9, 10 (the long history's years) and
// 1,050 documents a month, the mix above in the same shares)

#include "bench/BenchDatabase.h"
#include "bench/BenchOptions.h"
#include "bench/BenchServer.h"
#include "fiscal/assessment/AssessmentRun.h"
#include "fiscal/books/AssessmentBookScreens.h"
#include "fiscal/books/LedgerScreens.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/declarations/DeclarationRecords.h"
#include "fiscal/declarations/DmaFile.h"
#include "fiscal/declarations/SintegraWriter.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/textprint/TextPages.h"
#include "framework/textprint/TextPrinter.h"
#include "tests/support/ReferenceRows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>

#include <time.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <cstdio>
#include <vector>

namespace {

using benchserver::PrivateServer;
using benchserver::requestsSentTo;

const QDate kMonth(2024, 5, 1);
// The month's mix for 1,050 documents; --size N keeps its shares for N documents a month.
constexpr int kDefaultMonth = 1050;
int kPurchases = 400, kSales = 500, kServices = 100, kServicesTaken = 50;
int kNumberStep = 1000;   // a month's document numbers start at its serial times this

void setMonthSize(int documents)
{
    kPurchases = std::max(1, documents * 400 / kDefaultMonth);
    kSales = std::max(1, documents * 500 / kDefaultMonth);
    kServices = std::max(1, documents * 100 / kDefaultMonth);
    kServicesTaken = std::max(1, documents * 50 / kDefaultMonth);
    while (kNumberStep <= std::max(kPurchases, kSales))
        kNumberStep *= 10;
}
constexpr int kSuppliers = 160, kConsumers = 80;   // persons 1..160 companies, 161..240 consumers

struct Taxes
{
    int icms = 5, iss = 12, pis = 13, cofins = 2;
    int st = 0, ipi = 0, difAliq = 0;
};

Taxes taxesOf(db::Connection &c)
{
    Taxes t;
    t.st = ScalarInt(c, QStringLiteral("select min(id_imposto) from imposto where im_tipo = '00'"));
    t.ipi = ScalarInt(c, QStringLiteral("select min(id_imposto) from imposto where im_tipo = '03'"));
    t.difAliq = ScalarInt(c, QStringLiteral("select min(id_imposto) from imposto where im_tipo = '01'"));
    return t;
}

const char *const kStates[] = {"BA", "SP", "AM", "RS", "PE", "EX"};   // municipalities 1..6

// The branch, its books, accountant, CFOPs and persons.
void seedRegisters(db::Connection &c)
{
    SeedBusyMonthPlaces(c, QStringLiteral("COMERCIAL DE TESTE LTDA"));
    const struct { const char *cfop, *cls, *tipo; } cfops[] = {
        {"1.102", "00", "E"}, {"2.102", "00", "E"}, {"3.102", "00", "E"}, {"1.556", "02", "E"}, {"2.556", "02", "E"},
        {"1.202", "06", "E"}, {"2.202", "06", "E"}, {"5.102", "00", "S"}, {"6.102", "00", "S"}, {"7.102", "00", "S"},
        {"5.403", "00", "S"}, {"6.403", "00", "S"}, {"5.202", "06", "S"}, {"6.202", "06", "S"}};
    for (const auto &f : cfops)
        testrows::PutCodigoFiscal(c, {{"PID_CODIGO_FISCAL", f.cfop}, {"PCF_DESCRICAO", f.cfop},
                                      {"PCF_CLASSE_FISCAL", f.cls}, {"PCF_TIPO", f.tipo}});
    const int regime = ScalarInt(c, QStringLiteral("select id_regime from regime_tributario "
                                                   "where re_descricao = 'Regime Normal (modelo)'"));
    db::callProcedure(c, "SP_INSERT_FILIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1},
                                              {"PFL_EXERCICIO", QDate(2014, 1, 1)}, {"PID_REGIME", regime},
                                              {"PID_MUNICIPIO", 1}, {"PFL_NOME", "MATRIZ"}, {"PFL_MATRIZ", "S"},
                                              {"PPAR_ATIVIDADE_ESTADUAL", "6010101"}});
    db::Statement branch(c, QStringLiteral(
        "update filial set fl_cgc = ?, fl_inscricaoestadual = ?, fl_exercicio_abertura = '2014-01-01', "
        "fl_endereco = 'RUA DO COMERCIO', fl_complemento = 'LOJA 1', fl_bairro = 'CENTRO', fl_cep = '40015000', "
        "fl_contato = 'MARIA', fl_tel = '7133334444', fl_fax = '7133334445' where id_empresa = 1 and id_filial = 1"));
    branch.bind(0, ValidCnpj(11444777));
    branch.bind(1, ValidIe("BA", 1, 9));
    branch.execute();
    db::Statement accountant(c, QStringLiteral(
        "insert into contador (id_contador, co_nome, id_municipio, co_crc, co_cpf, co_endereco, co_bairro, "
        "co_numero, co_telefone, co_cep) values (1, 'CONTADOR DE TESTE', 1, 'BA12345', ?, 'RUA CHILE', "
        "'COMERCIO', '15', '7133221100', '40020000')"));
    accountant.bind(0, ValidCpf(123456789));
    accountant.execute();
    c.executeImmediate("insert into livro_fiscal (id_empresa, id_filial, id_livro, lv_descricao, lv_tipo) "
                       "values (1, 1, 1, 'ENTRADAS', '00')");
    c.executeImmediate("insert into livro_fiscal (id_empresa, id_filial, id_livro, lv_descricao, lv_tipo) "
                       "values (1, 1, 2, 'APURACAO ICMS', '03')");
    for (int book : {1, 2})
        c.executeImmediate(QStringLiteral("insert into numero_fiscal (id_empresa, id_filial, id_livro, lv_ano, "
                                          "lv_numero, lv_inicial) values (1, 1, %1, 2024, 1, 1)").arg(book));
    for (int p = 1; p <= kSuppliers + kConsumers; ++p) {
        const bool consumer = p > kSuppliers;
        const int place = consumer ? 0 : p % 6;
        const auto [cnpj, ie] = PartyIds(p, kStates[place]);
        db::callProcedure(c, "SP_INSERT_REPRESENTANTE",
                          {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", p}, {"PID_MUNICIPIO", place + 1},
                           {"PRE_RAZAO_SOCIAL", QStringLiteral("%1 %2").arg(consumer ? "CLIENTE" : "EMPRESA").arg(p)},
                           {"PRE_CGC", consumer ? db::Value() : db::Value(cnpj)},
                           {"PRE_CPF", consumer ? db::Value(ValidCpf(50000000 + p)) : db::Value()},
                           {"PRE_INSCRICAO_ESTADUAL", consumer ? db::Value() : db::Value::textOrNull(ie)},
                           {"PRE_CONTRIBUINTE", consumer || p % 7 == 0 ? "N" : "S"}});
    }
}

// The documents of one month, through the insert procedures, in the open transaction.
struct MonthWriter
{
    explicit MonthWriter(db::Connection &c, const Taxes &t)
        : taxes(t), entrada(c, "SP_INSERT_LANCAMENTO_ENTRADA"), saida(c, "SP_INSERT_LANCAMENTO_SAIDA"),
          servico(c, "SP_INSERT_LANCAMENTO_SERVICO"), tomado(c, "SP_INSERT_LANCAMENTO_SERVICO_EN"),
          itemEntrada(c, "SP_INSERT_ITEM_ENTRADA"), itemSaida(c, "SP_INSERT_ITEM_SAIDA"),
          itemServico(c, "SP_INSERT_ITEM_SERVICO"), itemTomado(c, "SP_INSERT_ITEM_SERVICO_EN")
    {
    }

    Taxes taxes;
    db::ProcedureCall entrada, saida, servico, tomado, itemEntrada, itemSaida, itemServico, itemTomado;
    int documents = 0, lines = 0;

    // Cents that vary with the month and the document, from R$ 150,00 to about R$ 12.000,00.
    static Money amount(const QDate &month, int i, int spread)
    {
        const int64_t seed = int64_t(month.year()) * 12 + month.month();
        return Money::fromRaw((15000 + (i * 7919 + seed * 104729) % spread) * 100);
    }

    void line(db::ProcedureCall &item, int id, const char *cfop, int tax, const char *rate, Money base,
              Money exempt = Money(), Money other = Money(), std::optional<Money> tax_ = std::nullopt)
    {
        const Money r = Money::parse(QString::fromLatin1(rate));
        item.clear();
        item.set("PID_EMPRESA", 1);
        item.set("PID_FILIAL", 1);
        item.set("PID_LANCAMENTO", id);
        if (cfop)
            item.set("PID_CODIGO_FISCAL", cfop);
        item.set("PID_IMPOSTO", tax);
        item.set("PIT_ALIQUOTA", r);
        item.set("PIT_VALOR_BASE", base);
        item.set("PIT_VALOR_IMPOSTO", tax_ ? *tax_ : base.percentInCents(r));
        item.set("PIT_VALOR_ISENTAS", exempt);
        item.set("PIT_VALOR_OUTRAS", other);
        item.set("PIT_VALOR_CONTABIL", base + exempt + other);
        item.execute();
        ++lines;
    }

    void write(const QDate &month)
    {
        const int days = month.daysInMonth();
        const int serial = (month.year() - 2000) * 12 + month.month();   // numbers go on month by month
        for (int i = 0; i < kPurchases; ++i) {
            const int person = 1 + (i * 13 + serial) % kSuppliers;
            const int place = person % 6;
            const bool forUse = i % 10 == 3 && place != 0 && place != 5;
            const bool saleReturn = !forUse && i % 25 == 7 && place != 5;
            const int digit = place == 0 ? 1 : place == 5 ? 3 : 2;
            const QString cfop = QStringLiteral("%1.%2").arg(digit).arg(forUse ? "556" : saleReturn ? "202" : "102");
            const Money base = amount(month, i, 600000);
            const Money ipiValue = base.percentInCents(Money::fromInt(10));
            const QDate date = month.addDays(i % days);
            entrada.clear();
            entrada.set("PID_EMPRESA", 1);
            entrada.set("PID_FILIAL", 1);
            entrada.set("PID_REPRESENTANTE", person);
            entrada.set("PLA_ESPECIE", i % 3 ? "NFE" : "NF");
            entrada.set("PLA_SERIE", "1");
            entrada.set("PLA_NOTA_FISCAL", serial * kNumberStep + i + 1);
            entrada.set("PLA_EMISSAO", date);
            entrada.set("PLA_ENTRADA", date);
            entrada.set("PLA_VALOR_CONTABIL", base + ipiValue);
            entrada.execute();
            const int id = int(entrada.output("RID_LANCAMENTO").toInt());
            const QByteArray cf = cfop.toLatin1();
            const char *rate = place == 0 || place == 5 ? "18" : place == 2 ? "7" : "12";
            line(itemEntrada, id, cf.constData(), taxes.icms, rate, base);
            // A trading company takes no IPI credit: the IPI goes to "outras".
            line(itemEntrada, id, cf.constData(), taxes.ipi, "0", Money(), Money(), ipiValue, Money());
            if (forUse)
                line(itemEntrada, id, cf.constData(), taxes.difAliq, "6", base);
            ++documents;
        }
        for (int i = 0; i < kSales; ++i) {
            const bool consumer = i % 4 == 1;
            const int person = consumer ? kSuppliers + 1 + (i + serial) % kConsumers : 1 + (i * 7 + serial) % kSuppliers;
            const int place = consumer ? 0 : person % 6;
            const bool subst = i % 10 == 4 && place != 5;
            const bool purchaseReturn = !subst && i % 30 == 11 && place != 5;
            const int digit = place == 0 ? 5 : place == 5 ? 7 : 6;
            const QString cfop = QStringLiteral("%1.%2").arg(digit).arg(subst ? "403" : purchaseReturn ? "202" : "102");
            const QByteArray cf = cfop.toLatin1();
            const Money base = amount(month, i + 5000, 900000);
            const Money exempt = i % 6 == 0 ? amount(month, i + 9000, 20000) : Money();
            const Money stBase = base.percentInCents(Money::fromInt(140));
            const Money stValue = subst ? (stBase.percent(Money::fromInt(18)) - base.percent(Money::fromInt(18))).rounded(2)
                                        : Money();
            const QDate date = month.addDays((i * 3) % days);
            saida.clear();
            saida.set("PID_EMPRESA", 1);
            saida.set("PID_FILIAL", 1);
            saida.set("PID_REPRESENTANTE", person);
            saida.set("PLA_ESPECIE", "NFE");
            saida.set("PLA_SERIE", "1");
            saida.set("PLA_NOTA_FISCAL_INICIAL", serial * kNumberStep + i + 1);
            saida.set("PLA_NOTA_FISCAL_FINAL", serial * kNumberStep + i + 1);
            saida.set("PLA_SAIDA", date);
            saida.set("PLA_VALOR_CONTABIL", base + exempt + stValue);
            saida.execute();
            const int id = int(saida.output("RID_LANCAMENTO").toInt());
            const char *rate = place == 0 || place == 5 ? "18" : place == 2 ? "7" : "12";
            line(itemSaida, id, cf.constData(), taxes.icms, place == 5 ? "0" : rate, place == 5 ? Money() : base,
                 place == 5 ? base + exempt : exempt);
            if (subst)
                line(itemSaida, id, cf.constData(), taxes.st, "18", stBase, Money(), Money(), stValue);
            line(itemSaida, id, cf.constData(), taxes.pis, "0.65", base);
            line(itemSaida, id, cf.constData(), taxes.cofins, "3", base);
            ++documents;
        }
        auto service = [&](bool taken, int i) {
            db::ProcedureCall &header = taken ? tomado : servico;
            db::ProcedureCall &item = taken ? itemTomado : itemServico;
            const int person = 1 + (i * 11 + serial) % kSuppliers;
            const Money base = amount(month, i + (taken ? 7000 : 3000), 300000);
            const bool withheld = !taken && i % 4 == 2;
            const Money iss = base.percentInCents(Money::fromInt(5));
            header.clear();
            header.set("PID_EMPRESA", 1);
            header.set("PID_FILIAL", 1);
            header.set("PID_REPRESENTANTE", person);
            header.set("PLA_ESPECIE", "NFS");
            header.set("PLA_SERIE", "1");
            header.set("PLA_NOTA_FISCAL_INICIAL", serial * kNumberStep + i + 1);
            header.set("PLA_NOTA_FISCAL_FINAL", serial * kNumberStep + i + 1);
            header.set("PLA_SAIDA", month.addDays((i * 5) % days));
            header.set("PLA_VALOR_CONTABIL", base);
            header.set("PLA_SITUACAO", withheld ? "R" : "N");
            header.set("PLA_TOT_ISS", withheld ? iss : Money());
            header.execute();
            const int id = int(header.output("RID_LANCAMENTO").toInt());
            line(item, id, nullptr, taxes.iss, "5", base);
            if (!taken) {
                line(item, id, nullptr, taxes.pis, "0.65", base);
                line(item, id, nullptr, taxes.cofins, "3", base);
            }
            ++documents;
        };
        for (int i = 0; i < kServices; ++i)
            service(false, i);
        for (int i = 0; i < kServicesTaken; ++i)
            service(true, i);
    }
};

// The database of `years` years up to May 2024: the registers, May 2024's documents first, then
// the other months from June `2024 - years` on.
QString seedDatabase(db::Connection &c, int years)
{
    seedRegisters(c);
    const Taxes taxes = taxesOf(c);
    c.startTransaction();
    MonthWriter w(c, taxes);
    w.write(kMonth);
    for (QDate m = kMonth.addYears(-years).addMonths(1); m < kMonth; m = m.addMonths(1))
        w.write(m);
    c.commit();
    return QStringLiteral("%1 year(s): %2 documents, %3 tax lines").arg(years).arg(w.documents).arg(w.lines);
}

// Every month before May 2024 assessed, as the screen's year run (and its "assess the months
// before" for 2024) leaves them.
void assessHistory(TsysDataModules_Fiscal &fiscal, int years)
{
    for (int year = kMonth.year() - years; year <= kMonth.year(); ++year) {
        assessment::AssessmentSnapshot snap;
        snap.empresa = 1;
        snap.filial = 1;
        snap.ano = year;
        snap.companyAccess = [](int, int) { return true; };
        assessment::AssessmentRun run(fiscal, snap);
        if (year < kMonth.year())
            run.RunSelection(assessment::AssessmentRun::Selection::root());
        else
            run.AssessMonthsBefore(kMonth.month());
    }
}

// The month's DMA figures typed on its screen.
void storeDmaRecord(TsysDataModules &dm)
{
    DeclarationRecord dma(DmaFields());
    ApplyDmaDefaults(dma, kMonth.addMonths(1).addDays(-1));
    for (const auto &k : DmaKey(1, 1, kMonth, QLatin1Char('1')))
        dma.SetValue(k.first, k.second);
    dma.SetValue(QStringLiteral("ID_CONTADOR"), 1);
    StoreDeclaration(dm, QStringLiteral("SP_DMA"), dma);
}

// What a close leaves: the month's stored results, both books' pages, both files.
struct CloseOutputs
{
    QString results, icmsPages, entriesPages;
    QByteArray sintegra, dma;
    bool operator==(const CloseOutputs &o) const
    {
        return results == o.results && icmsPages == o.icmsPages && entriesPages == o.entriesPages
               && sintegra == o.sintegra && dma == o.dma;
    }
    QString differences(const CloseOutputs &o) const
    {
        QStringList d;
        if (results != o.results)
            d << QStringLiteral("stored results");
        if (icmsPages != o.icmsPages)
            d << QStringLiteral("ICMS book pages");
        if (entriesPages != o.entriesPages)
            d << QStringLiteral("entries book pages");
        if (sintegra != o.sintegra)
            d << QStringLiteral("SINTEGRA file");
        if (dma != o.dma)
            d << QStringLiteral("DMA file");
        return d.join(QStringLiteral(", "));
    }
};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text pages the last preview would have shown.
QString g_lastPages;

// The steps of a close, timed one by one in the measured closes.
const char *const kSteps[] = {"statuses", "assessment", "ICMS book", "entries book", "SINTEGRA", "DMA"};
constexpr int kStepCount = int(std::size(kSteps));
using StepTimes = std::array<double, kStepCount>;
// The private server's port while a server case closes (0 otherwise), and the requests each step
// of its close sent.
quint16 g_serverPort = 0;
std::array<qint64, kStepCount> g_stepRequests{};

// One close of May 2024 on the program's database (taxes: its tax ids, as the DMA screen holds
// them, read by the bench beforehand); with outputs, what it left; with steps, the milliseconds
// each step took.
void closeMonth(BenchProgram &program, const Taxes &taxes, const QString &folder, CloseOutputs *outputs,
                StepTimes *steps = nullptr)
{
    QElapsedTimer stepTimer;
    stepTimer.start();
    int step = 0;
    qint64 sent = g_serverPort ? requestsSentTo(g_serverPort) : 0;
    auto stepDone = [&] {
        if (steps)
            (*steps)[size_t(step)] = stepTimer.nsecsElapsed() / 1e6;
        if (g_serverPort) {
            const qint64 now = requestsSentTo(g_serverPort);
            g_stepRequests[size_t(step)] = now - sent;
            sent = now;
        }
        ++step;
        stepTimer.start();
    };
    TsysDataModules &dm = program.dm;
    TsysDataModules_Fiscal &fiscal = *program.fiscal;
    const books::BookEnv env{&dm, &fiscal, &program.ctl};

    // The assessment: F9 on the month.
    {
        assessment::AssessmentSnapshot snap;
        snap.empresa = 1;
        snap.filial = 1;
        snap.ano = kMonth.year();
        snap.companyAccess = [](int, int) { return true; };
        assessment::AssessmentRun run(fiscal, snap);
        run.RefreshStatuses();
        stepDone();
        run.RunSelection(assessment::AssessmentRun::Selection::ofMonth(kMonth.month()));
    }
    stepDone();
    // The ICMS book and the book of entries as text pages.
    {
        TRpt_RegistroICMS form(env);
        form.def_cboMes->setCurrentIndex(kMonth.month() - 1);
        form.chkModoTexto->setChecked(true);
        form.def_TextPrint->OpcoesPreview.Preview = true;
        form.PrintTextSynthetic();
        if (outputs)
            outputs->icmsPages = g_lastPages;
    }
    stepDone();
    {
        TRpt_RegistroEntrada form(env);
        form.def_cboMes->setCurrentIndex(kMonth.month() - 1);
        form.chkModoTexto->setChecked(true);
        form.def_TextPrint->OpcoesPreview.Preview = true;
        form.PrintTextSynthetic();
        if (outputs)
            outputs->entriesPages = g_lastPages;
    }
    stepDone();
    // SINTEGRA.
    const QString sintegraPath = folder + QStringLiteral("/SINTEGRA.TXT");
    {
        SintegraWriter w(dm.conn(), fiscal);
        SintegraOptions o;
        o.empresa = 1;
        o.filial = 1;
        o.inicio = kMonth;
        o.fim = kMonth.addMonths(1).addDays(-1);
        o.fileName = sintegraPath;
        if (w.Write(o) != SintegraWriter::Result::Done)
            throw std::runtime_error("the SINTEGRA file was not written");
    }
    stepDone();
    // The DMA.
    const QString dmaPath = folder + QStringLiteral("/ADMA.TXT");
    {
        TDMA node;
        node.IdIcms = taxes.icms;
        node.IdSubst = taxes.st;
        node.IdDifAliq = taxes.difAliq;
        node.IdCofins = taxes.cofins;
        node.Mes = qint16(kMonth.month());
        const QList<DeclarationBranch> branches = LoadDeclarationBranches(fiscal, nullptr, 1, 1, kMonth);
        DmaFile file(dm, fiscal);
        file.Write(node, kMonth.year(), branches, LoadAccountants(dm), dmaPath);
    }
    stepDone();
    if (!outputs)
        return;
    db::Statement q(dm.conn(), QStringLiteral("select id_imposto, ap_periodo, ap_valor, ap_saldo from apuracao_imposto "
                                              "where id_empresa = 1 and id_filial = 1 and ap_exercicio = ? "
                                              "order by id_imposto, ap_periodo"));
    q.bind(0, kMonth);
    QStringList rows;
    for (q.open(); q.next();)
        rows << QStringLiteral("%1/%2: %3 %4").arg(q.value(0).toString(), q.value(1).toString(),
                                                  q.value(2).toMoney().toString(2), q.value(3).toMoney().toString(2));
    q.close();
    outputs->results = rows.join(QStringLiteral("; "));
    outputs->sintegra = fileBytes(sintegraPath);
    outputs->dma = fileBytes(dmaPath);
}

// The attachment's record reads so far (sequential and by index) per table of the database's own.
QMap<QString, qint64> readsSoFar(db::Connection &c)
{
    c.startTransaction();
    db::Statement q(c, QStringLiteral("select trim(t.mon$table_name), r.mon$record_seq_reads + r.mon$record_idx_reads "
                                      "from mon$attachments a join mon$table_stats t on t.mon$stat_id = a.mon$stat_id "
                                      "join mon$record_stats r on r.mon$stat_id = t.mon$record_stat_id "
                                      "where a.mon$attachment_id = current_connection"));
    QMap<QString, qint64> reads;
    for (q.open(); q.next();) {
        const QString table = q.value(0).toString();
        if (!table.startsWith(QLatin1String("RDB$")) && !table.startsWith(QLatin1String("MON$")))
            reads[table] = q.value(1).toInt();
    }
    q.close();
    c.commit();
    return reads;
}

QMap<QString, qint64> readsBetween(const QMap<QString, qint64> &before, const QMap<QString, qint64> &after)
{
    QMap<QString, qint64> d;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (const qint64 n = it.value() - before.value(it.key()))
            d[it.key()] = n;
    return d;
}

struct Case
{
    const char *name;
    db::ConnectParams params;
    std::vector<double> ms;
    std::vector<StepTimes> steps;
    CloseOutputs first;
    QMap<QString, qint64> reads;   // of the first close
    qint64 requests = -1;          // sent to the server by the first measured close (server cases)
    std::array<qint64, kStepCount> stepRequests{};   // and by each of its steps
    double median() const { return MedianOf(ms); }
    double stepMedian(int step) const
    {
        std::vector<double> v;
        for (const StepTimes &s : steps)
            v.push_back(s[size_t(step)]);
        return MedianOf(v);
    }
};

// The page cache the bench's connections ask for: VT_BENCH_PAGE_CACHE_MB in the environment (-1
// the engine's default, n MB), else what the connection sizes.
int pageCacheMb()
{
    bool ok = false;
    const int mb = qEnvironmentVariableIntValue("VT_BENCH_PAGE_CACHE_MB", &ok);
    return ok ? std::max(-1, mb) : db::ConnectParams::kPageCacheAuto;
}

// The month marked to compute again, as a document booked into it leaves it.
void markMonthChanged(BenchProgram &program)
{
    program.fiscal->Set_SituacaoApuracao(1, 1, kMonth, QLatin1Char('0'));
}

int run(int rounds, int longYears)
{
    QTemporaryDir dir;
    UseOwnFirebirdLock();
    QElapsedTimer t;
    db::ConnectParams one, ten;
    for (int years : {1, longYears}) {
        const QString file = QStringLiteral("close_%1y.fdb").arg(years);
        db::ConnectParams &params = years == 1 ? one : ten;
        params = CreateSchemaDatabase(dir, file, [&](db::Connection &c) { return seedDatabase(c, years); });
        params.pageCacheMb = pageCacheMb();
        t.start();
        {
            BenchProgram program(params, true);
            assessHistory(*program.fiscal, years);
            storeDmaRecord(program.dm);
            program.dm.ValtriServer->Close();
        }
        std::printf("assessed the months before May 2024 in %.1f s\n", t.elapsed() / 1000.0);
        // The server's copy, made while no one has the file open.
        if (!QFile::copy(dir.filePath(file), dir.filePath(QStringLiteral("server_") + file))) {
            std::printf("could not copy %s for the server\n", qPrintable(file));
            return 1;
        }
    }

    PrivateServer server(dir.filePath(QStringLiteral("server")));
    if (!server.started()) {
        std::printf("the private server did not start: %s\n", qPrintable(server.output()));
        return 1;
    }
    std::printf("%s\n", qPrintable(server.output()));
    db::ConnectParams serverOne = server.params(dir.filePath(QStringLiteral("server_close_1y.fdb")));
    db::ConnectParams serverTen = server.params(dir.filePath(QStringLiteral("server_close_%1y.fdb").arg(longYears)));
    serverOne.pageCacheMb = serverTen.pageCacheMb = pageCacheMb();
    std::printf("page cache: %s\n", pageCacheMb() == db::ConnectParams::kPageCacheAuto ? "sized by the connection"
                                    : pageCacheMb() < 0 ? "the engine's default"
                                                        : qPrintable(QStringLiteral("%1 MB").arg(pageCacheMb())));
    std::vector<Case> cases = {{"embedded, one year", one, {}, {}},
                               {"embedded, ten years", ten, {}, {}},
                               {"server, one year", serverOne, {}, {}},
                               {"server, ten years", serverTen, {}, {}}};

    textprint::TRDprint::setPreviewSink([](const textprint::TRDprint &job) { g_lastPages = textprint::dumpPages(job.pages()); });
    const QString outFolder = dir.path();
    const quint16 serverPort = server.port();
    PeakMemory memory;   // the closes, the set-up left out
    // First, on each database opened afresh, one close whose outputs are kept and compared.
    for (Case &c : cases) {
        BenchProgram program(c.params, true);
        markMonthChanged(program);
        const QMap<QString, qint64> before = readsSoFar(program.dm.conn());
        closeMonth(program, taxesOf(program.dm.conn()), outFolder, &c.first);
        c.reads = readsBetween(before, readsSoFar(program.dm.conn()));
        std::printf("%s: %d pages of cache\n", c.name, program.dm.conn().pageBuffers());
        program.dm.ValtriServer->Close();
    }
        for (const Case &c : cases)
            if (!(c.first == cases[0].first)) {
                std::printf("the close on %s left other outputs than on %s: %s\n", c.name, cases[0].name,
                            qPrintable(c.first.differences(cases[0].first)));
                return 1;
            }
        // The tables whose reads differ with the years the database holds.
        qint64 all1 = 0, all10 = 0;
        QMap<QString, qint64> tables = cases[0].reads;
        tables.insert(cases[1].reads);
        for (auto it = tables.begin(); it != tables.end(); ++it) {
            const qint64 one = cases[0].reads.value(it.key()), ten = cases[1].reads.value(it.key());
            all1 += one;
            all10 += ten;
            if (qAbs(ten - one) > qMin(one, ten) / 10 + 100)
                std::printf("reads of %s: %lld with one year, %lld with ten\n", qPrintable(it.key()), one, ten);
        }
        std::printf("records read by a close: %lld with one year, %lld with ten\n", all1, all10);
        std::printf("the four cases left the same outputs: results %s; ICMS book %lld, entries book %lld "
                    "characters of pages; SINTEGRA %lld, DMA %lld bytes\n",
                    qPrintable(cases[0].first.results), qint64(cases[0].first.icmsPages.size()),
                    qint64(cases[0].first.entriesPages.size()), qint64(cases[0].first.sintegra.size()),
                    qint64(cases[0].first.dma.size()));

    // Then the four databases stay open, each closed once unmeasured (engine and statement
    // caches warm), and the rounds close two of them side by side, measured, the month marked to
    // compute again before each close, the order turning each round (CompareInRounds). The machine this
    // runs on has spells of a few seconds in which every step of a close takes some 40% longer
    // on the same work (the close's own thread burns the extra time: no waits, no other thread
    // of ours busy, the same records read), so a figure compares the closes of the same round,
    // which ran within a second of each other: each ratio is the median of its rounds' ratios.
    std::vector<std::unique_ptr<BenchProgram>> programs;
    std::vector<Taxes> taxes;
    for (Case &c : cases) {
        programs.push_back(std::make_unique<BenchProgram>(c.params, true));
        taxes.push_back(taxesOf(programs.back()->dm.conn()));
        markMonthChanged(*programs.back());
        closeMonth(*programs.back(), taxes.back(), outFolder, nullptr);
    }
    // One measured close of case i: its wall time and CPU time (the bench's, with the server's
    // for a server's case: wall time over a server in a process session of its own measures how
    // the scheduler hands the core over).
    const std::optional<clockid_t> serverClock = server.cpuClock();
    auto closeOf = [&](size_t i) {
        return [&, i] {
            Case &c = cases[i];
            BenchProgram &program = *programs[i];
            markMonthChanged(program);
            const bool isServer = c.params.database.startsWith(QLatin1String("127.0.0.1/"));
            const qint64 sent = isServer ? requestsSentTo(serverPort) : 0;
            g_serverPort = isServer ? serverPort : 0;
            StepTimes steps{};
            const double thread0 = CpuMs(CLOCK_THREAD_CPUTIME_ID), process0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
            const RunCost cost = Measured([&] { closeMonth(program, taxes[i], outFolder, nullptr, &steps); },
                                          isServer ? serverClock : std::nullopt);
            c.ms.push_back(cost.ms);
            const double threadCpu = CpuMs(CLOCK_THREAD_CPUTIME_ID) - thread0;
            const double otherCpu = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - process0 - threadCpu;
            c.steps.push_back(steps);
            if (isServer && c.requests < 0) {
                c.requests = requestsSentTo(serverPort) - sent;
                c.stepRequests = g_stepRequests;
            }
            g_serverPort = 0;
            std::printf("%s: %.0f ms (", c.name, cost.ms);
            for (int s = 0; s < kStepCount; ++s)
                std::printf("%s%s %.0f", s ? ", " : "", kSteps[s], steps[size_t(s)]);
            std::printf("; this thread's cpu %.0f, other threads' %.0f%s)\n", threadCpu, otherCpu,
                        isServer && serverClock ? qPrintable(QStringLiteral(", bench and server %1").arg(cost.cpuMs, 0, 'f', 0))
                                                : "");
            std::fflush(stdout);
            return cost;
        };
    };
    // Ten years against one, embedded (wall time); then ten years through the server against
    // embedded, in the CPU of the bench and the server.
    const RoundsComparison history = CompareInRounds(rounds, closeOf(1), closeOf(0), 0);
    const RoundsComparison overServer = CompareInRounds(rounds, closeOf(3), closeOf(1), 0);
    for (auto &program : programs)
        program->dm.ValtriServer->Close();
    programs.clear();
    textprint::TRDprint::setPreviewSink({});
    for (const Case &c : cases) {
        if (c.ms.empty())
            continue;
        const auto [lo, hi] = std::minmax_element(c.ms.begin(), c.ms.end());
        std::printf("%s: median %.0f ms (from %.0f to %.0f)", c.name, c.median(), *lo, *hi);
        if (c.requests >= 0)
            std::printf("; %lld requests to the server in a close", c.requests);
        std::printf("\n  steps (median ms):");
        for (int s = 0; s < kStepCount; ++s)
            std::printf("%s %s %.1f", s ? "," : "", kSteps[s], c.stepMedian(s));
        if (c.requests >= 0) {
            std::printf("\n  requests:");
            for (int s = 0; s < kStepCount; ++s)
                std::printf("%s %s %lld", s ? "," : "", kSteps[s], c.stepRequests[size_t(s)]);
        }
        std::printf("\n");
    }
    memory.print("month_close");
    std::printf("the rounds' medians: server ÷ embedded %.2f in wall time%s; ten years ÷ one %.2f\n",
                overServer.timeRatio(), serverClock ? "" : " (the server's CPU could not be read: the bench's alone)",
                history.timeRatio());
    std::printf("month_close_server_vs_embedded_cpu_time_ratio=%.2f\n", overServer.cpuTimeRatio());
    std::printf("month_close_history_time_ratio=%.2f\n", history.timeRatio());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const BenchArgs args = ParseBenchArgs(argc, argv, kDefaultMonth);
    setMonthSize(args.size);
    const int rounds = args.positional.size() > 0 ? std::max(1, args.positional[0].toInt()) : 9;
    const int years = args.positional.size() > 1 ? std::max(2, args.positional[1].toInt()) : 10;
    try {
        return run(rounds, years);
    } catch (const db::DbError &e) {
        std::printf("%s\n%s\n", e.what(), qPrintable(e.sql()));
    } catch (const std::exception &e) {
        std::printf("%s\n", e.what());
    }
    return 1;
}
