// Saving a company's branches through the companies register's save path, without windows:
// 200 branches saved new (each with its history row and parameters, opening ICMS and IPI
// balances, last year's revenue, six books with their numbering and the user's access), then
// every branch corrected in its own month (the history question answered "correction": the
// row, its parameters and its balances rewritten). Against the same procedure calls through raw
// prepared statements of the database layer, in the same run, on a fresh embedded database
// with the repository's schema. Each path writes a company of its own; each save is one
// transaction.
//
// Only the saves are timed (the in-memory rows are typed, and the corrected company read
// again, outside the clock). Both paths run once unmeasured, then three rounds alternate the
// order (CompareInRounds); a run's time is its new save's and its correction's. Row counts and
// balance sums of every company are checked equal to the first one's after each run.
// Usage: company_save [--size N]   (N: branches, default 200)
// Last line: company_save_vs_raw_time_ratio=<system time ÷ raw time, the median of the rounds'
// own; lower is better>.

#include "tests/support/SourceTree.h"
#include "bench/BenchDatabase.h"
#include "bench/BenchOptions.h"
#include "fiscal/registers/CompanyBranches.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/db/Connection.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/SchemaInstaller.h"
#include "framework/db/Statement.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/Money.h"

#include <QCoreApplication>
#include <QDir>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <unistd.h>

namespace {

// The count of branches each run saves and corrects. main replaces it from --size before either
// path runs, so both paths loop over the same N and their footprints can be compared.
int kBranches = 200;   // --size N gives another count
// The benchmark's regime, numbered by the generator: the sample regimes of the scripts come first.
int g_regime = 0;
// kIpi is the id main inserts with SP_INSERT_IMPOSTO. Both ids are linked to the benchmark's
// regime in main and bound as PID_IMPOSTO by the raw path's opening balances.
constexpr int kIcms = 5;
constexpr int kIpi = 40;
// kWorkingMonth is handed only to the register. kOpening goes to both paths as
// FL_EXERCICIO_ABERTURA, and kBalanceDate is the PSD_EXERCICIO of the raw path's balances.
const QDate kWorkingMonth(2024, 3, 1);
const QDate kOpening(2024, 1, 15);
const QDate kBalanceDate(2023, 12, 1);

// Deterministic amounts by branch index, so both paths write the same values. For example, i = 3
// gives an ICMS raw value of 3 × 12345 + 100 = 37135, and its correction writes 74270.
Money icmsOf(int i) { return Money::fromRaw(int64_t(i) * 12345 + 100); }
Money ipiOf(int i) { return Money::fromRaw(int64_t(i) * 777 + 1); }
Money revenueOf(int i) { return Money::fromRaw(int64_t(i) * 1000000 + 50000); }
// For example, i = 7 gives "FILIAL 7" when new and "CORRIGIDA 7" when corrected. footprint counts
// the names starting with CORRIGIDA to show that every branch was rewritten.
QString nameOf(int i, bool corrected) { return QStringLiteral("%1 %2").arg(corrected ? "CORRIGIDA" : "FILIAL").arg(i); }

// The inputs of SP_INSERT_FILIAL and SP_UPDATE_FILIAL, in their order.
const char *const kBranchInputs[] = {
    "PID_EMPRESA", "PID_FILIAL", "PFL_EXERCICIO", "PID_REGIME", "PID_INFAZ", "PID_MUNICIPIO", "PFL_NOME", "PFL_CGC",
    "PFL_TIPO", "PFL_SITUACAO", "PFL_EXERCICIO_ABERTURA", "PFL_INICIO_ATIVIDADE", "PFL_INSCRICAOESTADUAL",
    "PFL_INSCRICAOMUNICIPAL", "PFL_RESPONSAVEL", "PFL_RESPONSAVEL_CPF", "PFL_ENDERECO", "PFL_COMPLEMENTO",
    "PFL_CONTATO", "PFL_BAIRRO", "PFL_CEP", "PFL_TEL", "PFL_FAX", "PFL_MATRIZ", "PFL_DTVALIDADENF",
    "PFL_DTVALIDADENF_SERVICO", "PID_FILIAL_CONTABIL", "PFL_ANEXO_SIMPLES", "PFL_PEGAR_ACUMULADO_PAGON",
    "PFL_ACUMULADO_PAGON", "PID_USUARIO", "PDT_UPDATE", "PPAR_GERAR_GRANDE_TOTAL", "PPAR_CGA_INCRICAO",
    "PPAR_CGA_ORDEM", "PPAR_CGA_DIGITO", "PPAR_TABELA_20", "PPAR_CODIGO_21", "PPAR_ITEM_22", "PPAR_ALIQUOTA_23",
    "PPAR_EMPRESA_24", "PPAR_ATIVIDADE_MUNICIPAL", "PPAR_ATIVIDADE_ESTADUAL", "PPAR_DIFERENCA_CONTABIL",
    "PPAR_NUMERO_EMPREGADO", "PPAR_GERAR_DEMONSTRATIVO", "PPAR_MES_MUDA_LUCRO_PRESUMIDO", "PPAR_NUMERO_JUCEB",
    "PPAR_DATA_JUCEB", "PPAR_INFORMACAO_CARTORIO", "PPAR_NUMERO_EMPREGADO_SERV", "PPAR_ALIQ_FIXA_ISS",
    "PPAR_CART_JUCEB"};

// Builds a call with one named marker per input, in the order given. For example, callText("X",
// {"A", "B"}) gives "execute procedure X(:A,:B)".
QString callText(const char *procedure, std::initializer_list<const char *> inputs)
{
    QStringList marks;
    for (const char *in : inputs)
        marks << QStringLiteral(":") + QString::fromLatin1(in);
    return QStringLiteral("execute procedure %1(%2)").arg(QString::fromLatin1(procedure), marks.join(QLatin1Char(',')));
}

// Uses the same text as callText, but over kBranchInputs. The insert and the update therefore
// share one input list, and any input bindBranch does not bind stays cleared.
QString branchCall(const char *procedure)
{
    QStringList marks;
    for (const char *in : kBranchInputs)
        marks << QStringLiteral(":") + QString::fromLatin1(in);
    return QStringLiteral("execute procedure %1(%2)").arg(QString::fromLatin1(procedure), marks.join(QLatin1Char(',')));
}

// ------------------------------------------------------------------------- the system's path

struct SystemPath
{
    // One connection for both paths and for footprint, so every statement and transaction in the
    // run goes through it.
    db::Connection &c;
    int user;
    // Kept across saveNew and correctAll. correctAll reloads it from the database with Load
    // instead of reusing the rows it typed.
    CompanyBranches branches;

    // Writes to the current row of the register's table. It is only valid between AddBranch or
    // EditCurrent and the following post.
    void set(const char *field, const QVariant &v)
    {
        branches.Table()->fieldByName(QString::fromLatin1(field)).setValue(v);
    }

    // The branches typed as new (not timed), then saved (timed); returns the save's time.
    qint64 saveNew(int empresa)
    {
        // The month and the user are set before Clear and AddBranch, so the rows typed afterwards
        // are made with them.
        branches.WorkingMonth = kWorkingMonth;
        branches.UserId = user;
        branches.Clear();
        for (int i = 1; i <= kBranches; ++i) {
            // Starts a new row for the company. The set calls below fill it, and post at the end
            // of the iteration stores it in the in-memory table.
            branches.AddBranch(empresa);
            set("FL_NOME", nameOf(i, false));
            set("ID_REGIME", g_regime);
            set("ID_INFAZ", 1);
            set("ID_MUNICIPIO", 1);
            set("FL_EXERCICIO_ABERTURA", kOpening);
            set("FL_RESPONSAVEL", QStringLiteral("RESPONSAVEL"));
            set("FL_CONTATO", QStringLiteral("CONTATO"));
            set("SD_INICIAL_ICMS", QVariant::fromValue(icmsOf(i)));
            set("SD_INICIAL_IPI", QVariant::fromValue(ipiOf(i)));
            set("SD_FAT_BRUTO_ANTERIOR", QVariant::fromValue(revenueOf(i)));
            branches.Table()->post();
        }
        // Every history question is answered with MessageBoxProvider::No through the callback, so
        // no dialog opens. The answering happens before the clock starts.
        branches.AskHistoryQuestions([](const QString &) { return int(MessageBoxProvider::No); });
        QElapsedTimer t;
        t.start();
        // The transaction is opened inside the clock, so the commit is timed along with Write, as
        // on the raw path.
        c.startTransaction();
        branches.Write(c, empresa);
        c.commit();
        return t.nsecsElapsed();
    }

    // Every branch read again and corrected in its own month; returns the save's time.
    qint64 correctAll(int empresa)
    {
        // Reads the saved branches back, outside the clock, just as the raw path reads its ids
        // before timing.
        branches.Load(c, empresa);
        MemoryDataSet *t = branches.Table();
        // row + 1 pairs each loaded row with an index for its values. Because every index from 1
        // to N gets doubled ICMS, the balance sum compared by footprint is the same whatever order
        // Load returns.
        for (int row = 0; row < t->recordCount(); ++row) {
            t->setCurrentRow(row);
            // Puts the current row into editing for this company, so the set calls below change
            // that row.
            branches.EditCurrent(empresa);
            const int i = row + 1;
            set("FL_NOME", nameOf(i, true));
            set("SD_INICIAL_ICMS", QVariant::fromValue(icmsOf(i) + icmsOf(i)));
            t->post();
        }
        // The same blanket No answer as in saveNew, given before the timed Write.
        branches.AskHistoryQuestions([](const QString &) { return int(MessageBoxProvider::No); });
        QElapsedTimer timer;
        timer.start();
        c.startTransaction();
        branches.Write(c, empresa);
        c.commit();
        return timer.nsecsElapsed();
    }
};

// ------------------------------------------------------------------------- the raw path

struct RawPath
{
    db::Connection &c;
    int user;
    // Each statement is prepared once and reused for every branch. These initializers use c, which
    // works only because c is declared above them.
    db::Statement insertFilial{c, branchCall("SP_INSERT_FILIAL")};
    db::Statement updateFilial{c, branchCall("SP_UPDATE_FILIAL")};
    db::Statement saldo{c, callText("SP_SALDO_INICIAL", {"PID_EMPRESA", "PID_FILIAL", "PID_IMPOSTO", "PSD_EXERCICIO",
                                                          "PSD_SALDO", "PTIPO"})};
    db::Statement acumulado{c, callText("SP_SALDO_FILIAL", {"PID_EMPRESA", "PID_FILIAL", "PSD_EXERCICIO", "PSD_TIPO",
                                                             "PSD_ALIQUOTA", "PSD_VALOR", "PTIPO"})};
    db::Statement livro{c, callText("SP_INSERT_LIVRO_FISCAL", {"PID_EMPRESA", "PID_FILIAL", "PID_LIVRO", "PLV_DESCRICAO",
                                                                "PLV_TIPO", "PID_USUARIO", "PDT_UPDATE"})};
    db::Statement numero{c, callText("SP_INSERT_NUMERO_FISCAL", {"PID_EMPRESA", "PID_FILIAL", "PID_LIVRO", "PLV_ANO",
                                                                  "PLV_PAGINA", "PLV_NUMERO", "PLV_INICIAL",
                                                                  "PLV_MES_01", "PLV_MES_02", "PLV_MES_03", "PLV_MES_04",
                                                                  "PLV_MES_05", "PLV_MES_06", "PLV_MES_07", "PLV_MES_08",
                                                                  "PLV_MES_09", "PLV_MES_10", "PLV_MES_11", "PLV_MES_12"})};
    db::Statement acesso{c, callText("SP_EMP_ACESSO", {"PID_EMPRESA", "PID_FILIAL", "PID_USUARIO", "PAC_BROWSE"})};

    // Clears every input, then binds only the listed ones. A filial of 0 binds a null PID_FILIAL,
    // which is how saveNew calls it for the insert; any other value binds that branch id, as
    // correctAll does for the update.
    void bindBranch(db::Statement &st, int empresa, int filial, const QDate &exercicio, const QString &name)
    {
        st.clearBindings();
        // Read once per call, so all inputs of one branch share a single PDT_UPDATE.
        const QDateTime now = QDateTime::currentDateTime();
        const std::pair<const char *, db::Value> values[] = {
            {"PID_EMPRESA", empresa}, {"PID_FILIAL", filial ? db::Value(filial) : db::Value()},
            {"PFL_EXERCICIO", exercicio}, {"PID_REGIME", g_regime}, {"PID_INFAZ", 1}, {"PID_MUNICIPIO", 1},
            {"PFL_NOME", name}, {"PFL_SITUACAO", QStringLiteral("0")}, {"PFL_EXERCICIO_ABERTURA", kOpening},
            {"PFL_RESPONSAVEL", QStringLiteral("RESPONSAVEL")}, {"PFL_CONTATO", QStringLiteral("CONTATO")},
            {"PFL_MATRIZ", QStringLiteral("N")}, {"PFL_ANEXO_SIMPLES", QStringLiteral("N")},
            {"PFL_ACUMULADO_PAGON", Money()}, {"PID_USUARIO", user}, {"PDT_UPDATE", now},
            {"PPAR_GERAR_GRANDE_TOTAL", QStringLiteral("N")}, {"PPAR_DIFERENCA_CONTABIL", QStringLiteral("N")},
            {"PPAR_GERAR_DEMONSTRATIVO", QStringLiteral("N")}, {"PPAR_MES_MUDA_LUCRO_PRESUMIDO", 0}};
        for (const auto &[name_, value] : values)
            st.bind(QString::fromLatin1(name_), value);
    }

    // Writes the opening balances for one branch. It makes one SP_SALDO_INICIAL call per tax
    // (ICMS, then IPI) and one SP_SALDO_FILIAL call of type "06" for last year's revenue, each
    // with PTIPO "U".
    void balances(int empresa, int filial, Money icms, Money ipi, Money revenue)
    {
        for (const auto &[tax, amount] : {std::pair{kIcms, icms}, {kIpi, ipi}}) {
            saldo.clearBindings();
            saldo.bind(QStringLiteral("PID_EMPRESA"), empresa);
            saldo.bind(QStringLiteral("PID_FILIAL"), filial);
            saldo.bind(QStringLiteral("PID_IMPOSTO"), tax);
            saldo.bind(QStringLiteral("PSD_EXERCICIO"), kBalanceDate);
            saldo.bind(QStringLiteral("PSD_SALDO"), amount);
            saldo.bind(QStringLiteral("PTIPO"), QStringLiteral("U"));
            saldo.execute();
        }
        acumulado.clearBindings();
        acumulado.bind(QStringLiteral("PID_EMPRESA"), empresa);
        acumulado.bind(QStringLiteral("PID_FILIAL"), filial);
        acumulado.bind(QStringLiteral("PSD_EXERCICIO"), kBalanceDate);
        acumulado.bind(QStringLiteral("PSD_TIPO"), QStringLiteral("06"));
        acumulado.bind(QStringLiteral("PSD_ALIQUOTA"), Money());
        // The revenue is bound rounded to two places, while the two tax balances are bound as they
        // are.
        acumulado.bind(QStringLiteral("PSD_VALOR"), revenue.rounded(2));
        acumulado.bind(QStringLiteral("PTIPO"), QStringLiteral("U"));
        acumulado.execute();
    }

    qint64 saveNew(int empresa)
    {
        // Six books per branch. Each book takes one SP_INSERT_LIVRO_FISCAL and one
        // SP_INSERT_NUMERO_FISCAL call, so N branches make 6 × N of each.
        static const char *const books[][2] = {{"00", "LIVRO DE ENTRADAS"},
                                               {"01", "LIVRO DE SAÍDAS"},
                                               {"02", "LIVRO DE SERVIÇOS"},
                                               {"03", "LIVRO DE APURAÇÃO DO ICMS"},
                                               {"04", "LIVRO DE APURAÇÃO DO ICMS SUBSTITUIDO"},
                                               {"05", "LIVRO DE APURAÇÃO DO IPI"}};
        // The clock covers the whole loop here. There is nothing to type in memory, unlike the
        // system path.
        QElapsedTimer t;
        t.start();
        c.startTransaction();
        for (int i = 1; i <= kBranches; ++i) {
            bindBranch(insertFilial, empresa, 0, QDate(2024, 1, 1), nameOf(i, false));
            insertFilial.execute();
            // The new branch's id is read from the insert's first output. Every following row for
            // this branch, including balances, books, numbering and access, is keyed by it.
            const int filial = int(insertFilial.value(0).toInt());
            balances(empresa, filial, icmsOf(i), ipiOf(i), revenueOf(i));
            const QDateTime now = QDateTime::currentDateTime();
            for (const auto &book : books) {
                livro.clearBindings();
                livro.bind(QStringLiteral("PID_EMPRESA"), empresa);
                livro.bind(QStringLiteral("PID_FILIAL"), filial);
                livro.bind(QStringLiteral("PLV_DESCRICAO"), QString::fromUtf8(book[1]));
                livro.bind(QStringLiteral("PLV_TIPO"), QString::fromLatin1(book[0]));
                livro.bind(QStringLiteral("PID_USUARIO"), user);
                livro.bind(QStringLiteral("PDT_UPDATE"), now);
                livro.execute();
                // The book's id comes from SP_INSERT_LIVRO_FISCAL's first output, and numero needs
                // it as PID_LIVRO.
                const int id = int(livro.value(0).toInt());
                numero.clearBindings();
                numero.bind(QStringLiteral("PID_EMPRESA"), empresa);
                numero.bind(QStringLiteral("PID_FILIAL"), filial);
                numero.bind(QStringLiteral("PID_LIVRO"), id);
                // Only the year, page, number and initial inputs are bound. The twelve monthly
                // inputs stay cleared by clearBindings.
                numero.bind(QStringLiteral("PLV_ANO"), 2024);
                numero.bind(QStringLiteral("PLV_PAGINA"), 2);
                numero.bind(QStringLiteral("PLV_NUMERO"), 1);
                numero.bind(QStringLiteral("PLV_INICIAL"), 2);
                numero.execute();
            }
            acesso.clearBindings();
            acesso.bind(QStringLiteral("PID_EMPRESA"), empresa);
            acesso.bind(QStringLiteral("PID_FILIAL"), filial);
            acesso.bind(QStringLiteral("PID_USUARIO"), user);
            acesso.bind(QStringLiteral("PAC_BROWSE"), QStringLiteral("S"));
            acesso.execute();
        }
        c.commit();
        return t.nsecsElapsed();
    }

    // The correction rewrites each branch row with SP_UPDATE_FILIAL and its balances. The books,
    // numbering and access written by saveNew are left as they are.
    qint64 correctAll(int empresa)
    {
        // The ids were read beforehand, as the register reads its branches before a correction.
        QList<int> ids;
        // The ids are read in id_filial order, outside the clock. Row r is then paired with index
        // r + 1 for its values.
        db::Statement q(c, QStringLiteral("select id_filial from filial where id_empresa = ? order by id_filial"));
        q.bind(0, empresa);
        q.open();
        while (q.next())
            ids << int(q.value(0).toInt());
        q.close();
        QElapsedTimer t;
        t.start();
        c.startTransaction();
        for (int row = 0; row < ids.size(); ++row) {
            const int i = row + 1;
            bindBranch(updateFilial, empresa, ids[row], QDate(2024, 1, 1), nameOf(i, true));
            updateFilial.execute();
            // ICMS is doubled, as in the system path's correction. IPI and revenue are rewritten
            // with their original values.
            balances(empresa, ids[row], icmsOf(i) + icmsOf(i), ipiOf(i), revenueOf(i));
        }
        c.commit();
        return t.nsecsElapsed();
    }
};

// What a company's save left: row counts and balance sums, to compare the two paths.
QString footprint(db::Connection &c, int empresa)
{
    // The footprint is one string: a count per table, then the two balance sums and the count of
    // corrected names, joined by spaces. run compares it as text.
    QStringList parts;
    for (const char *table : {"filial", "parametro_filial", "livro_fiscal", "numero_fiscal", "saldo_inicial",
                              "saldo_filial", "acessoempresa"}) {
        // The table name is spliced into the text, and only the company id is bound.
        db::Statement q(c, QStringLiteral("select count(*) from %1 where id_empresa = ?").arg(QString::fromLatin1(table)));
        q.bind(0, empresa);
        q.open();
        // count(*) always returns one row, so the next call reads it without checking.
        q.next();
        parts << QStringLiteral("%1=%2").arg(QString::fromLatin1(table)).arg(q.value(0).toInt());
        q.close();
    }
    for (const char *sum : {"select sum(sd_saldo) from saldo_inicial where id_empresa = ?",
                            "select sum(sd_valor) from saldo_filial where id_empresa = ?",
                            "select count(*) from filial where id_empresa = ? and fl_nome starting with 'CORRIGIDA'"}) {
        db::Statement q(c, QString::fromLatin1(sum));
        q.bind(0, empresa);
        q.open();
        q.next();
        parts << q.value(0).toString();
        q.close();
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

int main(int argc, char **argv)
{
    // The arguments are parsed first, so kBranches is fixed before any statement or row is built
    // from it.
    kBranches = ParseBenchArgs(argc, argv, kBranches).size;
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    UseOwnFirebirdLock();
    db::ConnectParams params;
    params.database = dir.filePath(QStringLiteral("company_save.fdb"));
    db::Connection c;
    db::CreateOptions options;
    // Both paths write to this same database, so the setting applies equally to both sides of the
    // comparison.
    options.forcedWrites = false;
    c.create(params, options);
    db::SchemaInstaller(c).apply(SourcePath("/database/scripts"));
    // Done after the schema installer has created the procedures that every later call goes
    // through.
    c.clearProcedureCache();

    // Created before the seed data and the runs, and printed once the connection is closed.
    const PeakMemory memory;
    constexpr int kRounds = 3;
    {
        // The reference rows are inserted and committed in one transaction, before any path is
        // timed.
        db::TransactionScope tr(c);
        db::callProcedure(c, QStringLiteral("SP_INSERT_MUNICIPIO"), {{QStringLiteral("PID_MUNICIPIO"), 1},
                                                                     {QStringLiteral("PMU_DESCRICAO"), QStringLiteral("SALVADOR")},
                                                                     {QStringLiteral("PID_UF"), QStringLiteral("BA")}});
        db::callProcedure(c, QStringLiteral("SP_INSERT_INFAZ"), {{QStringLiteral("PID_INFAZ"), 1},
                                                                 {QStringLiteral("PIN_DESCRICAO"), QStringLiteral("INFAZ")}});
        db::callProcedure(c, QStringLiteral("SP_INSERT_IMPOSTO"), {{QStringLiteral("PID_IMPOSTO"), kIpi},
                                                                   {QStringLiteral("PIM_DESCRICAO"), QStringLiteral("IPI")},
                                                                   {QStringLiteral("PIM_TIPO"), QStringLiteral("03")}});
        // The regime's id comes from the procedure's RID_REGIME output. Both paths bind it as
        // ID_REGIME or PID_REGIME.
        g_regime = db::callProcedure(c, QStringLiteral("SP_INSERT_REGIME_TRIBUTARIO"),
                                     {{QStringLiteral("PRE_DESCRICAO"), QStringLiteral("NORMAL")}})
                       .value(QStringLiteral("RID_REGIME"))
                       .toInt32();
        for (int tax : {kIcms, kIpi})
            db::callProcedure(c, QStringLiteral("SP_INSERT_IMPOSTO_REGIME"), {{QStringLiteral("PID_REGIME"), g_regime},
                                                                              {QStringLiteral("PID_IMPOSTO"), tax},
                                                                              {QStringLiteral("PIR_VIGORA"), QDate(2000, 1, 1)}});
        // Each path runs kRounds + 1 times, one unmeasured run plus the rounds, and each run needs
        // its own company. With kRounds = 3 that gives 8 companies: the system path uses 1, 3, 5
        // and 7, and the raw path uses 2, 4, 6 and 8.
        for (int e = 1; e <= 2 * (kRounds + 1); ++e)
            db::callProcedure(c, QStringLiteral("SP_INSERT_EMPRESA"), {{QStringLiteral("PID_EMPRESA"), e},
                                                                       {QStringLiteral("PEM_NOMERAZAO"), QStringLiteral("EMPRESA %1").arg(e)}});
        tr.commit();
    }
    // The user's id comes from the procedure's RID_USUARIO output. It is used as the access user
    // on both paths and as the register's UserId.
    const int user = db::callProcedure(c, QStringLiteral("SP_INSERT_USUARIO"), {{QStringLiteral("PUS_LOGIN"), QStringLiteral("bench")},
                                                                                {QStringLiteral("PUS_NOME"), QStringLiteral("BENCH")}})
                         .value(QStringLiteral("RID_USUARIO"))
                         .toInt32();

    // Both paths are built once for the whole run. RawPath prepares its statements here, outside
    // any clock.
    SystemPath system{c, user, CompanyBranches()};
    RawPath raw{c, user};
    // Each run saves a company of its own (the system's odd, the raw path's even), new and then
    // corrected; what it left must be what the first run left.
    int systemRuns = 0, rawRuns = 0;
    // Stays empty until the first run of either path, whose footprint becomes the reference for
    // all later runs.
    QString first;
    // Indexed by isRaw, so [0] holds the system path's runs and [1] the raw path's. Each entry is
    // (new ms, correction ms).
    std::vector<std::pair<double, double>> newAndFix[2];   // each run's ms, of the system and raw
    // Generic over the path, so one body serves both. The run's cost is the new save's time plus
    // the correction's, with footprint taken after both.
    auto run = [&](auto &path, int company, bool isRaw) {
        // The two declarators run left to right, so the correction always follows the new save of
        // the same company.
        const qint64 newNs = path.saveNew(company), fixNs = path.correctAll(company);
        newAndFix[isRaw].push_back({newNs / 1e6, fixNs / 1e6});
        RunCost cost;
        cost.ms = (newNs + fixNs) / 1e6;
        const QString left = footprint(c, company);
        if (first.isEmpty()) {
            first = left;
            std::printf("each company: %s\n", qPrintable(first));
        }
        if (left != first) {
            std::printf("the paths differ:\n  first %s\n  now   %s\n", qPrintable(first), qPrintable(left));
            // A footprint that differs from the first run's is reported and marked as changed on
            // the cost.
            cost.changed = true;
        }
        return cost;
    };
    // Each path's counter advances once per call, and this produces the odd and even company
    // numbers described above.
    const RoundsComparison rounds = CompareInRounds(
        kRounds, [&] { return run(system, 2 * systemRuns++ + 1, false); },
        [&] { return run(raw, 2 * rawRuns++ + 2, true); });
    // The run stops with 1 when CompareInRounds reports a failure, and nothing further is printed.
    if (rounds.failed)
        return 1;
    // Takes the median of one column from one path, skipping entry 0. With kRounds = 3 that is the
    // median of 3 values.
    auto median = [&](bool isRaw, bool fix) {
        std::vector<double> v;
        for (size_t i = 1; i < newAndFix[isRaw].size(); ++i)   // the first run is the warm-up
            v.push_back(fix ? newAndFix[isRaw][i].second : newAndFix[isRaw][i].first);
        return MedianOf(v);
    };
    std::printf("%d branches saved new: system %.1f ms, raw %.1f ms (the rounds' medians)\n", kBranches,
                median(false, false), median(true, false));
    std::printf("%d branches corrected: system %.1f ms, raw %.1f ms\n", kBranches, median(false, true),
                median(true, true));
    c.close();
    memory.print("company_save");
    // Printed last, as the run's final line. timeRatio is the comparison's median ratio of system
    // time to raw time.
    std::printf("company_save_vs_raw_time_ratio=%.2f\n", rounds.timeRatio());
    return 0;
}
