// Saving register records through the register's save path: N records (--size N, 2,000 by
// default), each with 5 detail
// rows, each save its own transaction (validation, the duplicate check sent as a guard with the
// table's insert procedure returning the key, the change-log line, the detail rows stamped and written,
// the commit, the local post), against the same writes through raw prepared statements of the
// database layer (procedure call, 5 detail inserts, log line, commit per record), in the same
// run, on a fresh embedded database.
// Last line: register_save_vs_raw_speed_ratio=<register saves/s ÷ raw saves/s for the same saves,
// the median of the rounds' own; higher is better>.
//
// Both paths run a small unmeasured warm-up; then three rounds alternate the order
// (CompareInRounds). Row
// counts and the sum of the detail amounts are checked after each run. The memory lines tell the
// peak of the first measured run of each path (register_save_register_*, register_save_raw_*).

#include "bench/BenchDatabase.h"
#include "bench/BenchOptions.h"
#include "framework/routines/Money.h"
#include "framework/register/RecordSaver.h"
#include "framework/db/Connection.h"
#include "framework/db/Statement.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/dataset/RegisterTable.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <unistd.h>

namespace {

// Records per measured run when --size is not given; otherwise ParseBenchArgs supplies the size.
constexpr int kDefaultSaves = 2000;
// Records in each of the two unmeasured warm-up runs, one per path, made before the rounds start.
constexpr int kWarmUp = 100;
// Detail rows per record; run() expects count × kDetails rows in produto_item, e.g. 2,000 × 5 =
// 10,000.
constexpr int kDetails = 5;

// Executed one by one, in this order, on the freshly created database; sp_insert_produto draws a
// generator value whenever the key passed is null or zero and returns the key it used.
const char *const kSchema[] = {
    "create generator gen_log_record",
    "create table log_record (id_log_record bigint not null primary key, id_usuario integer,"
    " lg_data_maq timestamp, lg_tabela varchar(60), id_empresa integer, id_filial integer,"
    " lg_data_srv timestamp default current_timestamp, lg_historico blob sub_type text)",
    "create procedure sp_insert_log_record (pid_empresa integer, pid_filial integer, pid_usuario integer,"
    " plg_data_maq timestamp, plg_tabela varchar(60), plg_historico varchar(1024)) as begin"
    "  insert into log_record (id_log_record, id_usuario, lg_data_maq, lg_tabela, id_empresa, id_filial,"
    "   lg_data_srv, lg_historico) values (gen_id(gen_log_record, 1), :pid_usuario, :plg_data_maq,"
    "   :plg_tabela, :pid_empresa, :pid_filial, current_timestamp, :plg_historico);"
    " end",
    "create exception e_registro_duplicado 'Registro duplicado !'",
    "create procedure sp_recusa_duplicado (pexiste integer) as begin"
    "  if (pexiste is not null) then exception e_registro_duplicado;"
    " end",
    "create generator gen_produto",
    "create table produto (id_empresa integer not null, id_produto integer not null, pr_nome varchar(60),"
    " pr_codigo varchar(20), pr_valor numeric(18,4), pr_data date, dt_update timestamp, id_usuario integer,"
    " primary key (id_empresa, id_produto))",
    "create unique index ux_produto_codigo on produto (id_empresa, pr_codigo)",
    "create table produto_item (id_item integer not null primary key, id_empresa integer, id_produto integer,"
    " it_descricao varchar(40), it_valor numeric(18,4), dt_update timestamp, id_usuario integer)",
    "create index ix_produto_item_produto on produto_item (id_empresa, id_produto)",
    "create procedure sp_insert_produto (pid_empresa integer, pid_produto integer, ppr_nome varchar(60),"
    " ppr_codigo varchar(20), ppr_valor numeric(18,4), ppr_data date, pdt_update timestamp,"
    " pid_usuario integer) returns (rid_produto integer) as begin"
    "  rid_produto = pid_produto;"
    "  if (rid_produto is null or rid_produto = 0) then rid_produto = gen_id(gen_produto, 1);"
    "  insert into produto (id_empresa, id_produto, pr_nome, pr_codigo, pr_valor, pr_data, dt_update,"
    "   id_usuario) values (:pid_empresa, :rid_produto, :ppr_nome, :ppr_codigo, :ppr_valor, :ppr_data,"
    "   :pdt_update, :pid_usuario);"
    " end",
};

// A fixed amount per record and item, so both paths write the same values and run() can recompute
// the expected sum; item 0 is the master's value. Record 2, item 3: 2×7919 + 3×104729 + 1 = 330026
// raw units.
Money amountOf(int record, int item) { return Money::fromRaw(int64_t(record) * 7919 + item * 104729 + 1); }

// A register record as a screen holds it, with its detail and its save path.
struct Register
{
    // Members are built in declaration order, so table already exists when saver receives it.
    explicit Register(db::Connection &c)
        : query(&c), insertProc(&c, QStringLiteral("SP_INSERT_PRODUTO")), items(&c), saver(table, c)
    {
        table.TableName = QStringLiteral("PRODUTO");
        table.MultiEmpresa = true;
        // The query, the rights object and the field list are attached before table.open() further
        // down.
        table.SetQuery(&query);
        table.AccessItem = &rights;
        table.addField(QStringLiteral("ID_EMPRESA"), FieldType::Integer);
        table.addField(QStringLiteral("ID_PRODUTO"), FieldType::Integer).setDisplayLabel(QStringLiteral("Código"));
        table.addField(QStringLiteral("PR_NOME"), FieldType::String, 60).setDisplayLabel(QStringLiteral("Nome"));
        table.addField(QStringLiteral("PR_CODIGO"), FieldType::String, 20).setDisplayLabel(QStringLiteral("Referência"));
        table.addField(QStringLiteral("PR_VALOR"), FieldType::Bcd).setDisplayLabel(QStringLiteral("Valor"));
        table.addField(QStringLiteral("PR_DATA"), FieldType::Date).setDisplayLabel(QStringLiteral("Data"));
        table.addField(QStringLiteral("DT_UPDATE"), FieldType::DateTime).setVisible(false);
        table.addField(QStringLiteral("ID_USUARIO"), FieldType::Integer).setVisible(false);
        // One key field and two validated fields; PR_CODIGO also has a unique index per empresa in
        // the schema.
        command("ID_PRODUTO", {voKey, voMultiEmpresa});
        command("PR_NOME", {voNotEmpty});
        command("PR_CODIGO", {voCheckDuplic, voNotEmpty, voMultiEmpresa});
        items.UpdateTable = QStringLiteral("PRODUTO_ITEM");
        items.UpdateKeyFields = QStringList{QStringLiteral("ID_ITEM")};
        // The :ID_EMPRESA and :ID_PRODUTO parameters tie the detail to the master set as
        // MasterSource on the next line.
        items.setSql(QStringLiteral("select * from produto_item where id_empresa = :ID_EMPRESA and "
                                    "id_produto = :ID_PRODUTO"));
        items.MasterSource = &table;
        // The saver gets its insert procedure and its single detail before the table opens;
        // CollectDetails runs only after open().
        saver.InsertProc = &insertProc;
        saver.Details << &items;
        table.open();
        saver.CollectDetails(nullptr);
    }
    // Adds one validation command bound to table for the given field, with the options passed in.
    void command(const char *field, TValidOptions o)
    {
        TValidCommand &c = table.Commands().Add();
        c.FieldName = QLatin1String(field);
        c.DataSet = &table;
        c.ValidTable = table.TableName;
        c.SetValidOptions(o);
    }
    // One record as a user enters it on the screen, then saved.
    void save(int n, int &nextItem, const QString &run)
    {
        // Leaves the table holding only the new record, so each call is one fresh entry.
        table.emptyTable();
        table.append();
        saver.ReopenDetails();   // the screen opens the (empty) detail of a new record
        table.fieldByName(QStringLiteral("PR_NOME")).setValue(QStringLiteral("Produto de teste nº %1").arg(n));
        // The code is run name plus record number, e.g. "S1-42", so codes differ within a run and
        // between named runs.
        table.fieldByName(QStringLiteral("PR_CODIGO")).setValue(QStringLiteral("%1-%2").arg(run).arg(n));
        table.fieldByName(QStringLiteral("PR_VALOR")).setValue(QVariant::fromValue(amountOf(n, 0)));
        // n % 28 keeps the day within 1..28; record 30 gets March 3.
        table.fieldByName(QStringLiteral("PR_DATA")).setValue(QDate(2024, 3, 1 + n % 28));
        for (int k = 1; k <= kDetails; ++k) {
            items.append();
            // nextItem is shared by every run of both paths and only grows, so ID_ITEM never
            // repeats a value used earlier in the process.
            items.fieldByName(QStringLiteral("ID_ITEM")).setValue(++nextItem);
            items.fieldByName(QStringLiteral("IT_DESCRICAO")).setValue(QStringLiteral("Item %1").arg(k));
            items.fieldByName(QStringLiteral("IT_VALOR")).setValue(QVariant::fromValue(amountOf(n, k)));
            items.post();
        }
        // The whole save happens here; run() then checks its effect on the three tables.
        saver.SaveRecord();
    }

    FixedAccessRights rights{31};
    TSysTable table;
    SqlQuery query;
    StoredProc insertProc;
    TDetailQuery items;
    RecordSaver saver;
};

// Writes what Register::save writes, using three statements prepared once and reused for every
// record.
void saveRaw(db::Connection &c, int count, int &nextItem, const QString &run)
{
    // The null key makes sp_insert_produto draw from gen_produto; the key it returns is read back
    // after execute().
    db::Statement master(c, QStringLiteral(
        "execute procedure sp_insert_produto (?, null, ?, ?, ?, ?, ?, ?)"));
    db::Statement item(c, QStringLiteral(
        "insert into produto_item (id_item, id_empresa, id_produto, it_descricao, it_valor, dt_update, id_usuario)"
        " values (?, ?, ?, ?, ?, ?, ?)"));
    // Company, branch and user are all 1, matching the sysControl values set in main.
    db::Statement log(c, QStringLiteral("execute procedure sp_insert_log_record (?, ?, ?, ?, ?, ?)"));
    for (int n = 0; n < count; ++n) {
        // One timestamp per record serves as DT_UPDATE of master and details and as the log's
        // machine time.
        const QDateTime now = QDateTime::currentDateTime();
        const QString nome = QStringLiteral("Produto de teste nº %1").arg(n);
        const QString codigo = QStringLiteral("%1-%2").arg(run).arg(n);
        c.startTransaction();
        master.setInt(0, 1);
        master.setString(1, nome);
        master.setString(2, codigo);
        master.setMoney(3, amountOf(n, 0));
        master.setDate(4, QDate(2024, 3, 1 + n % 28));
        master.bind(5, db::Value(now));
        master.setInt(6, 1);
        master.execute();
        // The returned key goes into the log text and into every detail row of this record.
        const int64_t id = master.value(0).toInt();
        log.setInt(0, 1);
        log.setInt(1, 1);
        log.setInt(2, 1);
        log.bind(3, db::Value(now));
        log.setString(4, QStringLiteral("PRODUTO"));
        // For n = 0 of run "R1" the text carries code "R1-0" next to the generated key.
        log.setString(5, QStringLiteral("Inclusão: [Código:=%1; Nome:=%2; Referência:=%3; Valor:=%4]")
                             .arg(id).arg(nome, codigo, amountOf(n, 0).toString()));
        log.execute();
        for (int k = 1; k <= kDetails; ++k) {
            // Continues the same id sequence as the register path, from where the previous run
            // stopped.
            item.setInt(0, ++nextItem);
            item.setInt(1, 1);
            item.setInt(2, id);
            item.setString(3, QStringLiteral("Item %1").arg(k));
            item.setMoney(4, amountOf(n, k));
            item.bind(5, db::Value(now));
            item.setInt(6, 1);
            item.execute();
        }
        // One commit per record, so each save is its own transaction.
        c.commit();
    }
}

// Times one run and checks what it wrote.
qint64 run(db::Connection &c, int count, bool throughRegister, const QString &name, int &nextItem, bool &ok)
{
    // Details first, then masters, then the log; done before the timer starts, so clearing is not
    // measured.
    c.executeImmediate(QStringLiteral("delete from produto_item"));
    c.executeImmediate(QStringLiteral("delete from produto"));
    c.executeImmediate(QStringLiteral("delete from log_record"));
    QElapsedTimer timer;
    timer.start();
    // In the register path the Register is built inside the timed section, so its setup and table
    // open count in that run's time.
    if (throughRegister) {
        Register r(c);
        for (int n = 0; n < count; ++n)
            r.save(n, nextItem, name);
    } else {
        saveRaw(c, count, nextItem, name);
    }
    const qint64 ns = timer.nsecsElapsed();

    // Sums items 1..5 only; the item 0 amounts go to produto, not produto_item.
    Money expected;
    for (int n = 0; n < count; ++n)
        for (int k = 1; k <= kDetails; ++k)
            expected += amountOf(n, k);
    // One row: product count, log count, detail count, detail sum and distinct masters among the
    // details.
    db::Statement check(c, QStringLiteral(
        "select (select count(*) from produto), (select count(*) from log_record), count(*), sum(it_valor),"
        " count(distinct id_produto) from produto_item"));
    check.open();
    check.next();
    // For count 2,000 this needs 2,000 products, 2,000 log lines, 10,000 details, their exact sum
    // and 2,000 distinct id_produto, so each detail must carry its own master's key.
    const bool good = check.value(0).toInt() == count && check.value(1).toInt() == count
                      && check.value(2).toInt() == count * kDetails && check.value(3).toMoney() == expected
                      && check.value(4).toInt() == count;
    check.close();
    if (!good)
        std::fprintf(stderr, "%s: rows or sums differ\n", qPrintable(name));
    // ok only ever goes from true to false, so one bad run fails the whole bench.
    ok = ok && good;
    return ns;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is constructed, since the application reads the platform when it
    // starts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int saves = ParseBenchArgs(argc, argv, kDefaultSaves).size;
    QApplication app(argc, argv);
    UseOwnFirebirdLock();
    QTemporaryDir dir;
    const db::ConnectParams params{dir.filePath(QStringLiteral("bench.fdb"))};
    {
        // The schema is made with its own connection, closed before the data modules open the same
        // file.
        db::Connection c;
        db::CreateOptions options;
        options.forcedWrites = false;   // the figure is about the program, not the disk
        c.create(params, options);
        for (const char *sql : kSchema)
            c.executeImmediate(QString::fromUtf8(sql));
        c.close();
    }
    // sysControl must exist before its company, branch and user are set.
    CreateSysControl();
    sysControl->Empresa = 1;
    sysControl->Estabelecimento = 1;
    sysControl->UserId = 1;
    sysDataModules = new TsysDataModules;
    sysDataModules->ValtriServer->Open(params);
    db::Connection &c = sysDataModules->conn();

    bool ok = true;
    int nextItem = 0;
    // Warm-ups are named "WR" and "WS", apart from the measured names, and their checks still feed
    // ok.
    run(c, kWarmUp, false, QStringLiteral("WR"), nextItem, ok);
    run(c, kWarmUp, true, QStringLiteral("WS"), nextItem, ok);
    int runs[2] = {0, 0};   // of the raw path, of the register
    auto measured = [&](bool throughRegister) {
        // runs[false] counts raw runs and runs[true] register runs, giving names R1, R2, S1, S2
        // and so on.
        const QString name = (throughRegister ? QStringLiteral("S") : QStringLiteral("R"))
                             + QString::number(++runs[throughRegister]);
        // Constructed just before the run so its reading spans it; only the first run of each path
        // prints.
        PeakMemory memory;
        RunCost cost;
        // Nanoseconds from run() become milliseconds.
        cost.ms = run(c, saves, throughRegister, name, nextItem, ok) / 1e6;
        if (runs[throughRegister] == 1)
            memory.print(throughRegister ? "register_save_register" : "register_save_raw");
        return cost;
    };
    // The register path is passed first and the raw path second; systemMs and rawMs below read
    // them back in that order.
    const RoundsComparison rounds =
        CompareInRounds(3, [&] { return measured(true); }, [&] { return measured(false); }, 0);
    // Milliseconds become seconds: 2,000 saves in 800 ms give 2,500 saves/s.
    std::printf("raw prepared statements: %.0f saves/s (%d detail rows each; the rounds' median)\n",
                saves / (rounds.rawMs() / 1e3), kDetails);
    std::printf("register save path: %.0f saves/s\n", saves / (rounds.systemMs() / 1e3));
    // The modules are deleted before FreeSysControl, the reverse of the order they were created
    // in.
    delete sysDataModules;
    sysDataModules = nullptr;
    FreeSysControl(false);
    // Checked after cleanup, so a failed check still releases modules and control; the ratio line
    // is then not printed.
    if (!ok) {
        std::printf("check failed\n");
        return 1;
    }
    std::printf("register_save_vs_raw_speed_ratio=%.2f\n", rounds.speedRatio());
    return 0;
}
