/*
 * Gives the fiscal screens and reports one object, TsysDataModules_Fiscal, through which they read
 * and write the fiscal tables by stored procedures and executable blocks on the system data
 * module's connection. Reads run their body through read or work, and writes through writeWork.
 * Single-row look-ups of taxes, branches, persons, regime taxes, branch parameters and printers
 * are cached by their inputs. LoadRegimeTaxes fills five in-memory tax tables from a regime;
 * GetImpostoByTipo and Total_AcfClasses read those tables. CreateFiscalModule builds the global
 * instance and loads the current branch's regime; the free functions at the end forward to it.
 */
#include "fiscal/core/datamodule/FiscalDataModule.h"

#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/core/datamodule/FiscalTaxIds.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/dataset/StoredProc.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/routines/Errors.h"
#include "framework/routines/TextRoutines.h"

#include <QCoreApplication>
#include <array>

// The global instance. It is set by CreateFiscalModule and cleared by the destructor of the
// instance it points to. The free functions at the end dereference it as it is, so they need
// CreateFiscalModule to have run.
TsysDataModules_Fiscal *sysDataModules_Fiscal = nullptr;

namespace {

// One column of the regime-tax tables: its name, type and size. The size counts only for the
// string and fixed-character types.
struct TaxField
{
    const char *name;
    FieldType type;
    int size;
};

// The sixteen fields of the regime-tax tables, in order.
const std::array<TaxField, 16> kTaxFields = {{
    {"ID_IMPOSTO", FieldType::Integer, 0},
    {"IM_DESCRICAO", FieldType::String, 60},
    {"IM_TITULO", FieldType::String, 60},
    {"IM_TIPO", FieldType::FixedChar, 2},
    {"IM_VISUALIZAR_LANCAMENTO", FieldType::FixedChar, 1},
    {"IM_APURAR_PELA_MATRIZ", FieldType::FixedChar, 1},
    {"IM_BASE", FieldType::FixedChar, 1},
    {"IM_IMPOSTO", FieldType::FixedChar, 1},
    {"IM_ISENTAS", FieldType::FixedChar, 1},
    {"IM_OUTRAS", FieldType::FixedChar, 1},
    {"IM_BASE_CLASSE_FISCAL", FieldType::FixedChar, 1},
    {"IM_IMPOSTO_CLASSE_FISCAL", FieldType::FixedChar, 1},
    {"IM_ISENTAS_CLASSE_FISCAL", FieldType::FixedChar, 1},
    {"IM_OUTRAS_CLASSE_FISCAL", FieldType::FixedChar, 1},
    {"ID_USUARIO", FieldType::Integer, 0},
    {"DT_UPDATE", FieldType::DateTime, 0},
}};

// Creates an empty memory table owned by owner, with the sixteen columns of kTaxFields. It stays
// closed until DataModuleCreate opens it.
MemoryDataSet *makeTaxTable(QObject *owner, const char *name)
{
    auto *t = new MemoryDataSet(owner);
    t->setObjectName(QString::fromLatin1(name));
    for (const TaxField &f : kTaxFields)
        t->addField(QString::fromLatin1(f.name), f.type, f.size);
    t->fieldByName(QStringLiteral("ID_IMPOSTO")).setDisplayLabel(QStringLiteral("Cód Imposto"));
    return t;
}

db::Value charValue(QChar c)
{
    // A null QChar is sent as SQL null, not as a one-character string. Callers that pass no period
    // or status rely on this.
    return c.isNull() ? db::Value() : db::Value(QString(c));
}

db::Value flag(bool b)
{
    // The "S"/"N" form the procedures take for their yes/no inputs, such as PACUMULADO.
    return db::Value(b ? QStringLiteral("S") : QStringLiteral("N"));
}

QDate yearStart(const QDate &d)
{
    return QDate(d.year(), 1, 1);
}

// Reads a procedure's output by name as Money.
Money money(const db::ProcedureResult &r, const char *name)
{
    return r.value(QString::fromLatin1(name)).toMoney();
}

Money outputMoney(StoredProc &p, const QString &name)
{
    StoredProc::Param *param = p.findParam(name);
    return param ? param->value.toMoney() : Money();
}

// Names the procedure of a movement: 0 entries, 1 sales, 2 services. Any other value throws, so a
// caller can call this only to check the movement, as totalAcf does.
QString movementProcedure(int movimento, const char *entrada, const char *saida, const char *servico)
{
    switch (movimento) {
    case fiscal::mvEntrada: return QString::fromLatin1(entrada);
    case fiscal::mvSaida: return QString::fromLatin1(saida);
    case fiscal::mvServico: return QString::fromLatin1(servico);
    }
    throw EsysDatabaseError(QStringLiteral("Movimento [%1] inválido: use 0 (entradas), 1 (saídas) ou 2 (serviços) !")
                                .arg(movimento));
}

// Opens the caller's query (the connection given when it has none) on a company's rows of one
// month: ":e" the company, ":x" the month's first day.
void openCompanyMonth(SqlQuery &query, db::Connection &conn, const QString &sql, int empresa, const QDate &exercicio)
{
    query.close();
    // A query that already has a connection keeps it; only one without a connection gets the
    // module's.
    if (!query.connection())
        query.setConnection(&conn);
    query.clearSql();
    query.setSql(sql);
    query.setParam(QStringLiteral("e"), empresa);
    query.setParam(QStringLiteral("x"), fiscal::MonthStart(exercicio));
    query.open();
}

} // namespace

// Without a data module given, the global sysDataModules is used, and without a control the global
// sysControl. The control may still be null; currentBranchRegime and Existe_NumeracaoFiscal check
// for that.
TsysDataModules_Fiscal::TsysDataModules_Fiscal(QObject *owner, TsysDataModules *dataModules,
                                               TsysControl *control)
    : QObject(owner),
      m_dm(dataModules ? dataModules : sysDataModules),
      m_ctl(control ? control : sysControl),
      m_imposto(QStringLiteral("SP_LOCATE_IMPOSTO")),
      m_filial(QStringLiteral("SP_LOCATE_FILIAL")),
      m_representante(QStringLiteral("SP_LOCATE_REPRESENTANTE")),
      m_impostoRegime(QStringLiteral("SP_LOCATE_IMPOSTO_REGIME")),
      m_parametroFilial(QStringLiteral("SP_LOCATE_PARAMETRO_FILIAL")),
      m_ecf(QStringLiteral("SP_LOCATE_ECF"))
{
    // Every read and write goes through m_dm's connection and transactions, so the module cannot
    // work without it.
    if (!m_dm)
        throw SysError(QStringLiteral("O módulo fiscal precisa do módulo de dados do sistema."));
    setObjectName(QStringLiteral("sysDataModules_Fiscal"));
    db::Connection *c = &m_dm->conn();
    // All six cached look-ups run on the data module's connection.
    for (CachedProcLookup *l : {&m_imposto, &m_filial, &m_representante, &m_impostoRegime,
                                &m_parametroFilial, &m_ecf})
        l->setConnection(c);

    // The five tax tables: the whole regime, then the taxes shown in entries, sales, services and
    // services taken. They are opened empty here and filled by LoadRegimeTaxes.
    tbImposto = makeTaxTable(this, "tbImposto");
    tbImposto_Entrada = makeTaxTable(this, "tbImposto_Entrada");
    tbImposto_Saida = makeTaxTable(this, "tbImposto_Saida");
    tbImposto_Servico = makeTaxTable(this, "tbImposto_Servico");
    tbImposto_Servico_Tomado = makeTaxTable(this, "tbImposto_Servico_Tomado");

    qryImposto_Regime = new SqlQuery(c, this);
    qryImposto_Regime->setObjectName(QStringLiteral("qryImposto_Regime"));
    // Rows come ordered by ir_depende within the regime. loadRegimeTaxes keeps each tax at its
    // first row, so the tables follow that order.
    qryImposto_Regime->sql() << QStringLiteral("select * from ") << QStringLiteral("imposto_regime ")
                             << QStringLiteral("where ") << QStringLiteral("id_regime=:id_regime")
                             << QStringLiteral("order by id_regime, ir_depende");

    m_spLocateOutroDebCre = new StoredProc(c, QStringLiteral("SP_LOCATE_OUTRO_DEB_CRE"), this);
    m_spLocateOutraReceita = new StoredProc(c, QStringLiteral("SP_LOCATE_OUTRA_RECEITA"), this);
    m_spLocateNumeracaoFiscal = new StoredProc(c, QStringLiteral("SP_LOCATE_NUMERACAO_FISCAL"), this);

    m_qryParametro = new SqlQuery(c, this);
    m_qryParametro->setObjectName(QStringLiteral("qryParametro"));
    // The branch parameters of a whole company. Get_TotalEmpregado keeps this query open and
    // filters by branch in memory.
    m_qryParametro->sql() << QStringLiteral("select * from parametro_filial") << QStringLiteral("where")
                          << QStringLiteral("  ( id_empresa=:empresa )");

    DataModuleCreate();
}

TsysDataModules_Fiscal::~TsysDataModules_Fiscal()
{
    // Clears the global only when it points to this instance, so destroying another instance
    // leaves the global as it is.
    if (sysDataModules_Fiscal == this)
        sysDataModules_Fiscal = nullptr;
}

db::Connection &TsysDataModules_Fiscal::connection() const
{
    return m_dm->conn();
}

void TsysDataModules_Fiscal::work(const std::function<void()> &body)
{
    // The body runs under the data module's work handling, the wrapper every read of balances and
    // totals uses.
    m_dm->RunWork(body);
}

void TsysDataModules_Fiscal::read(const std::function<void()> &body)
{
    // The body runs under the data module's read handling, which the look-ups and the status reads
    // use.
    m_dm->RunRead(body);
}

db::TransactionOptions TsysDataModules_Fiscal::WriteOptions() const
{
    // The transaction options of the application server connection, used for every write.
    return m_dm->ValtriServer->TransactionOptions;
}

void TsysDataModules_Fiscal::writeWork(const std::function<void()> &body)
{
    // Another user's transaction on the same rows makes the write wait and run again, within the
    // policy; inside the caller's transaction it only joins it, and the caller does the same.
    db::RunRetryingConflicts(connection(), WriteOptions(), body, Retry);
}

void TsysDataModules_Fiscal::lookup(CachedProcLookup &l, const CachedProcLookup::Inputs &inputs, bool force)
{
    // A repeated look-up reads its last answer: no transaction is started for it (screens ask
    // the same person or tax at every keystroke of a line).
    if (l.answers(inputs, force))
        return;
    // Only a look-up the cache cannot answer, or one forced, starts a read.
    read([&] { l.run(inputs, force); });
}

// ------------------------------------------------------------------ regime taxes

void TsysDataModules_Fiscal::DataModuleCreate()
{
    // Opens the five empty tax tables so they can take rows before any regime is loaded.
    for (MemoryDataSet *t : {tbImposto, tbImposto_Entrada, tbImposto_Saida, tbImposto_Servico,
                             tbImposto_Servico_Tomado})
        t->open();
}

void TsysDataModules_Fiscal::LoadRegimeTaxes(int regime, bool keepOpen)
{
    // The public form runs the load inside work. RefreshBranchData runs the inner form inside its
    // own work.
    work([&] { loadRegimeTaxes(regime, keepOpen); });
}

void TsysDataModules_Fiscal::loadRegimeTaxes(int regime, bool keepOpen)
{
    // The regime's rows are reread each time. Both the new table contents and the kept-open
    // position come from this read.
    qryImposto_Regime->close();
    qryImposto_Regime->setParam(QStringLiteral("id_regime"), regime);
    qryImposto_Regime->open();

    const std::array<MemoryDataSet *, 5> tables = {tbImposto, tbImposto_Entrada, tbImposto_Saida,
                                                   tbImposto_Servico, tbImposto_Servico_Tomado};
    const std::array<unsigned, 5> tableBits = {fiscal::TableAll, fiscal::TableEntrada, fiscal::TableSaida,
                                               fiscal::TableServico, fiscal::TableServicoTomado};
    // The new contents are built aside and put in place only when all of them were read, so
    // a failure leaves the tables as they were instead of half filled.
    std::array<QVector<QVector<QVariant>>, 5> rows;
    // Every tax of the regime as the tax look-up reads it (the row of SP_LOCATE_IMPOSTO), read
    // from the database in one request, so a reload sees each tax as it is now.
    QHash<int, QVector<QVariant>> stored;
    {
        QString outputs, columns, into;
        for (const TaxField &f : kTaxFields) {
            // Builds three lists from kTaxFields: the procedure's output names with an R prefix
            // ("RID_IMPOSTO, RIM_DESCRICAO, ..."), the block's return columns with their SQL
            // types, and the INTO targets (":ID_IMPOSTO, ..."). Their orders match, so column i+1
            // of the result is kTaxFields[i].
            columns += QStringLiteral("%1R%2").arg(columns.isEmpty() ? QString() : QStringLiteral(", "), QLatin1String(f.name));
            // Every type of kTaxFields that is not Integer, String or FixedChar is taken as
            // TIMESTAMP. Only DT_UPDATE is so.
            const QString type = f.type == FieldType::Integer    ? QStringLiteral("INTEGER")
                                 : f.type == FieldType::String    ? QStringLiteral("VARCHAR(%1)").arg(f.size)
                                 : f.type == FieldType::FixedChar ? QStringLiteral("CHAR(%1)").arg(f.size)
                                                                  : QStringLiteral("TIMESTAMP");
            outputs += QStringLiteral(", %1 %2").arg(QLatin1String(f.name), type);
            into += QStringLiteral("%1:%2").arg(into.isEmpty() ? QString() : QStringLiteral(", "), QLatin1String(f.name));
        }
        db::Statement t(connection(), QStringLiteral(
            "EXECUTE BLOCK (R INTEGER = ?)\nRETURNS (TAX INTEGER%1)\nAS\nBEGIN\n"
            "  FOR SELECT DISTINCT ID_IMPOSTO FROM IMPOSTO_REGIME WHERE ID_REGIME = :R INTO :TAX DO\n"
            "  BEGIN\n"
            "    SELECT %2 FROM SP_LOCATE_IMPOSTO(:TAX) INTO %3;\n"
            "    SUSPEND;\n"
            "  END\n"
            "END").arg(outputs, columns, into));
        t.bind(0, regime);
        // Column 0 is the tax id and columns 1 to 16 the fields. A null field is kept as an
        // invalid QVariant, so coerce can tell null from empty.
        for (t.open(); t.next();) {
            QVector<QVariant> values;
            values.reserve(int(kTaxFields.size()));
            for (int i = 1; i <= int(kTaxFields.size()); ++i)
                values.append(t.isNull(i) ? QVariant() : fromDbValue(t.value(i)));
            stored.insert(int(t.value(0).toInt()), values);
        }
    }
    // The look-up answers from the database again after a reload.
    m_imposto.forget();
    QList<int> taken;
    for (qryImposto_Regime->first(); !qryImposto_Regime->eof(); qryImposto_Regime->next()) {
        const int taxId = qryImposto_Regime->fieldByName(QStringLiteral("ID_IMPOSTO")).asInteger();
        if (taken.contains(taxId))
            continue;   // each tax once, at its first row
        taken.append(taxId);
        // A tax of the regime that the block returned no row for gets sixteen invalid values. Its
        // visualization code is then taken as "9", like one stored empty.
        const QVector<QVariant> values = stored.value(taxId, QVector<QVariant>(int(kTaxFields.size())));
        const QVariant shown = values.at(4);   // IM_VISUALIZAR_LANCAMENTO
        const QString visual = shown.isValid() ? shown.toString() : QStringLiteral("9");
        // shownIn is a set of table bits. Below, the row goes into each table whose bit it holds.
        const unsigned shownIn = fiscal::TablesForVisualization(visual.isEmpty() ? QStringLiteral("9") : visual);
        QVector<QVariant> row;
        row.reserve(int(kTaxFields.size()));
        for (size_t i = 0; i < kTaxFields.size(); ++i) {
            const TaxField &f = kTaxFields[i];
            // Each value is converted to its column's type before it reaches the memory table.
            row.append(fieldtypes::coerce(f.type, values.at(int(i)), QString::fromLatin1(f.name)));
        }
        for (size_t t = 0; t < tables.size(); ++t)
            if (shownIn & tableBits[t])
                rows[t].append(row);
    }
    for (size_t t = 0; t < tables.size(); ++t) {
        // Each table is emptied and refilled from the rows built above. When not empty it is left
        // on its first row.
        tables[t]->emptyTable();
        for (QVector<QVariant> &r : rows[t])
            tables[t]->appendLoadedRow(std::move(r));
        if (!tables[t]->isEmpty())
            tables[t]->first();
    }
    // With keepOpen the regime query stays open on its first row for the caller; otherwise it is
    // closed.
    if (keepOpen)
        qryImposto_Regime->first();
    else
        qryImposto_Regime->close();
}

int TsysDataModules_Fiscal::currentBranchRegime()
{
    // Without a control there is no current branch, and regime 0 is loaded.
    if (!m_ctl)
        return 0;
    // The regime comes from the branch's row for the control's year and month.
    return Get_Filial(m_ctl->Empresa, m_ctl->Estabelecimento, PeriodDate(m_ctl->Ano, m_ctl->Mes, false),
                      QStringLiteral("ID_REGIME"), 0)
        .toInt();
}

void TsysDataModules_Fiscal::RefreshBranchData(int mode)
{
    // Mode 0 forgets the branch, regime-tax and branch-parameter caches; mode 1 only the regime
    // taxes. Any other mode returns at once, with no reload.
    if (mode == 0) {
        m_filial.forget();
        m_impostoRegime.forget();
        m_parametroFilial.forget();
    } else if (mode == 1) {
        m_impostoRegime.forget();
    } else {
        return;
    }
    // The reload reads the current branch's regime again, so a branch moved to another regime gets
    // its taxes.
    work([&] { loadRegimeTaxes(currentBranchRegime(), false); });
}

QVariant TsysDataModules_Fiscal::Get_Imposto(int taxId, const QString &fieldName, const QVariant &def, bool force)
{
    // The tax's fields come from SP_LOCATE_IMPOSTO through the cache. def is returned when the
    // field has no value.
    lookup(m_imposto, {{QStringLiteral("PID_IMPOSTO"), taxId}}, force);
    return m_imposto.output(fieldName, def);
}

int TsysDataModules_Fiscal::GetImpostoByTipo(const QString &tipo) const
{
    return GetImpostoByTipo(tipo, *tbImposto);
}

int TsysDataModules_Fiscal::GetImpostoByTipo(const QString &tipo, const MemoryDataSet &table) const
{
    // Scans the table in row order and returns the first tax whose IM_TIPO equals tipo exactly,
    // without trimming. It returns 0 when none matches or the table is empty. Example: with rows
    // ("02", 5) and ("03", 9), tipo "03" gives 9.
    const int tipoIndex = table.fieldByName(QStringLiteral("IM_TIPO")).index();
    const int idIndex = table.fieldByName(QStringLiteral("ID_IMPOSTO")).index();
    for (int r = 0; r < table.recordCount(); ++r)
        if (table.valueAt(r, tipoIndex).toString() == tipo)
            return table.valueAt(r, idIndex).toInt();
    return 0;
}

// --------------------------------------------------------------- cached look-ups

QVariant TsysDataModules_Fiscal::Get_Filial(int empresa, int filial, const QDate &exercicio,
                                            const QString &fieldName, const QVariant &def, bool force)
{
    // A branch's rows start on the first day of a month, so the month is the key.
    const QDate mes = exercicio.isValid() ? fiscal::MonthStart(exercicio) : QDate();
    // PLOCATE_MATRIZ "N" asks for the branch itself. An invalid date goes as null.
    lookup(m_filial, {{QStringLiteral("PID_EMPRESA"), empresa},
                      {QStringLiteral("PID_FILIAL"), filial},
                      {QStringLiteral("PEXERCICIO"), mes.isValid() ? db::Value(mes) : db::Value()},
                      {QStringLiteral("PLOCATE_MATRIZ"), QStringLiteral("N")}}, force);
    return m_filial.output(fieldName, def, true);
}

QVariant TsysDataModules_Fiscal::Get_Representante(int empresa, int pessoa, const QString &fieldName,
                                                   const QVariant &def, bool force)
{
    // The person's row within the company, cached by company and person.
    lookup(m_representante, {{QStringLiteral("PID_EMPRESA"), empresa},
                             {QStringLiteral("PID_REPRESENTANTE"), pessoa}}, force);
    return m_representante.output(fieldName, def);
}

QVariant TsysDataModules_Fiscal::Get_ImpostoRegime(int regime, int imposto, const QDate &exercicio,
                                                   const QString &fieldName, const QVariant &def, bool force)
{
    // Unlike Get_Filial, the date goes to the procedure as given, not moved to its month's first
    // day.
    lookup(m_impostoRegime, {{QStringLiteral("PID_REGIME"), regime},
                             {QStringLiteral("PID_IMPOSTO"), imposto},
                             {QStringLiteral("PEXERCICIO"), exercicio.isValid() ? db::Value(exercicio) : db::Value()}}, force);
    return m_impostoRegime.output(fieldName, def);
}

QHash<int, TsysDataModules_Fiscal::ImpostoRegime> TsysDataModules_Fiscal::Get_ImpostosRegime(int regime,
                                                                                           const QDate &exercicio)
{
    QHash<int, ImpostoRegime> out;
    // The map is emptied inside the body, so whichever run of it finishes leaves only its own
    // rows.
    work([&] {
        out.clear();
        // One request returns SP_LOCATE_IMPOSTO_REGIME's row for each distinct tax of the regime
        // at the given date, instead of one call per tax.
        db::Statement q(connection(), QStringLiteral(
            "EXECUTE BLOCK (R INTEGER = ?, D DATE = ?)\n"
            "RETURNS (ID INTEGER, PERIODO CHAR(1), VIGORA DATE, TABELA INTEGER, TABELA2 INTEGER, FATOR INTEGER, "
            "FORMULA INTEGER)\n"
            "AS\n"
            "BEGIN\n"
            "  FOR SELECT DISTINCT ID_IMPOSTO FROM IMPOSTO_REGIME WHERE ID_REGIME = :R INTO :ID DO\n"
            "  BEGIN\n"
            "    SELECT RIR_PERIODO, RIR_VIGORA, RID_TABELA, RID_TABELA_2, RID_TABELA_FATOR, RID_FORMULA\n"
            "      FROM SP_LOCATE_IMPOSTO_REGIME(:R, :ID, :D)\n"
            "      INTO :PERIODO, :VIGORA, :TABELA, :TABELA2, :FATOR, :FORMULA;\n"
            "    SUSPEND;\n"
            "  END\n"
            "END"));
        q.bind(0, regime);
        q.bind(1, exercicio.isValid() ? db::Value(exercicio) : db::Value());
        for (q.open(); q.next();) {
            ImpostoRegime r;
            const QString periodo = q.value(1).toString();
            // Only the first character of RIR_PERIODO is kept. An empty period leaves the struct's
            // default.
            if (!periodo.isEmpty())
                r.periodo = periodo.at(0);
            // A null start date leaves vigora at its default, an invalid QDate.
            if (!q.isNull(2))
                r.vigora = q.value(2).toDate();
            r.tabela = int(q.value(3).toInt());
            r.tabela2 = int(q.value(4).toInt());
            r.fator = int(q.value(5).toInt());
            r.formula = int(q.value(6).toInt());
            out.insert(int(q.value(0).toInt()), r);
        }
    });
    return out;
}

QVariant TsysDataModules_Fiscal::Get_ParametroFilial(int empresa, int filial, const QString &fieldName,
                                                     const QVariant &def, bool force)
{
    // The branch's parameters, cached by company and branch. Calcula_Apuracao reads the month
    // where the presumed-profit rule changes through it.
    lookup(m_parametroFilial, {{QStringLiteral("PID_EMPRESA"), empresa},
                               {QStringLiteral("PID_FILIAL"), filial}}, force);
    return m_parametroFilial.output(fieldName, def);
}

QVariant TsysDataModules_Fiscal::Get_ECF(int empresa, int filial, int ecf, const QString &fieldName,
                                         const QVariant &def, bool force)
{
    // The printer's row, cached by company, branch and printer.
    lookup(m_ecf, {{QStringLiteral("PID_EMPRESA"), empresa},
                   {QStringLiteral("PID_FILIAL"), filial},
                   {QStringLiteral("PID_ECF"), ecf}}, force);
    return m_ecf.output(fieldName, def);
}

// ------------------------------------------------------------------------ status

void TsysDataModules_Fiscal::Set_SituacaoApuracao(int empresa, int filial, const QDate &mes, QChar status)
{
    // The procedure writes the month and resets the later months in the same call, inside
    // this one transaction: they commit together or roll back together.
    db::Connection &c = connection();
    // Only on a remote connection that is already inside a transaction is the call deferred; in
    // every other case writeWork runs it at once.
    if (c.isRemote() && c.inTransaction()) {
        // Inside the caller's transaction over a server (a document's save), the note waits for
        // the transaction's next request and goes in the same one; a conflict on the month's row
        // fails that request, in the caller's transaction, which the caller tries again as it
        // would this call. The procedure writes the note before it answers: its executable form
        // does the same write.
        db::Statement note(c, QStringLiteral("EXECUTE PROCEDURE SP_SITUACAO_APURACAO(?, ?, ?, ?, ?)"));
        note.bind(0, empresa);
        note.bind(1, filial);
        note.bind(2, fiscal::MonthStart(mes));
        note.bind(3, charValue(status));
        // "U" asks the procedure to write the status. Get_SituacaoApuracao asks with "P" to read
        // it.
        note.bind(4, QStringLiteral("U"));
        note.executeLater();
        return;
    }
    // Outside a caller's transaction over a server, the write runs as its own retried transaction.
    writeWork([&] {
        db::callProcedure(connection(), QStringLiteral("SP_SITUACAO_APURACAO"),
                          {{QStringLiteral("PID_EMPRESA"), empresa},
                           {QStringLiteral("PID_FILIAL"), filial},
                           {QStringLiteral("PEXERCICIO"), fiscal::MonthStart(mes)},
                           {QStringLiteral("PST_APURADO"), charValue(status)},
                           {QStringLiteral("POPERACAO"), QStringLiteral("U")}});
    });
}

QChar TsysDataModules_Fiscal::Get_SituacaoApuracao(int empresa, int filial, const QDate &mes)
{
    QString s;
    read([&] {
        // The read sends no status input; only RST_APURADO is taken from the answer.
        s = db::callProcedure(connection(), QStringLiteral("SP_SITUACAO_APURACAO"),
                              {{QStringLiteral("PID_EMPRESA"), empresa},
                               {QStringLiteral("PID_FILIAL"), filial},
                               {QStringLiteral("PEXERCICIO"), fiscal::MonthStart(mes)},
                               {QStringLiteral("POPERACAO"), QStringLiteral("P")}})
                .value(QStringLiteral("RST_APURADO"))
                .toString();
    });
    // A month with no status reads as '0'.
    return s.isEmpty() ? QLatin1Char('0') : s.at(0);
}

void TsysDataModules_Fiscal::Set_SituacaoImposto(int empresa, int filial, int imposto, const QDate &mes,
                                                 QChar periodo, QChar status)
{
    // Writes the status of one tax's period in a month, with "U" as in Set_SituacaoApuracao.
    writeWork([&] {
        db::callProcedure(connection(), QStringLiteral("SP_SITUACAO_IMPOSTO"),
                          {{QStringLiteral("PID_EMPRESA"), empresa},
                           {QStringLiteral("PID_FILIAL"), filial},
                           {QStringLiteral("PEXERCICIO"), fiscal::MonthStart(mes)},
                           {QStringLiteral("PID_IMPOSTO"), imposto},
                           {QStringLiteral("PST_PERIODO"), charValue(periodo)},
                           {QStringLiteral("PST_APURADO"), charValue(status)},
                           {QStringLiteral("POPERACAO"), QStringLiteral("U")}});
    });
}

QChar TsysDataModules_Fiscal::Get_SituacaoImposto(int empresa, int filial, int imposto, const QDate &mes,
                                                  QChar periodo)
{
    QString s;
    read([&] {
        s = db::callProcedure(connection(), QStringLiteral("SP_SITUACAO_IMPOSTO"),
                              {{QStringLiteral("PID_EMPRESA"), empresa},
                               {QStringLiteral("PID_FILIAL"), filial},
                               {QStringLiteral("PEXERCICIO"), fiscal::MonthStart(mes)},
                               {QStringLiteral("PID_IMPOSTO"), imposto},
                               {QStringLiteral("PST_PERIODO"), charValue(periodo)},
                               {QStringLiteral("POPERACAO"), QStringLiteral("P")}})
                .value(QStringLiteral("RST_APURADO"))
                .toString();
    });
    // An empty answer reads as '0', as for the month.
    return s.isEmpty() ? QLatin1Char('0') : s.at(0);
}

// Reads many statuses in one request: one per month of meses, then one per tax period of periodos,
// in that order. For example, two months and one tax period declare E, F, M0, M1, I0, D0, P0, and
// three rows come back.
QList<QChar> TsysDataModules_Fiscal::Get_Situacoes(int empresa, int filial, const QList<QDate> &meses,
                                                   const QList<PeriodoImposto> &periodos)
{
    QList<QChar> out;
    const int count = int(meses.size() + periodos.size());
    // Nothing asked gives an empty list without a request.
    if (count == 0)
        return out;
    // One row a status, in the order asked; the text depends only on the two counts.
    QString inputs = QStringLiteral("E INTEGER = ?, F INTEGER = ?");
    QString body;
    for (int i = 0; i < meses.size(); ++i) {
        inputs += QStringLiteral(", M%1 DATE = ?").arg(i);
        body += QStringLiteral("  EXECUTE PROCEDURE SP_SITUACAO_APURACAO(:E, :F, :M%1, NULL, 'P') RETURNING_VALUES :S;\n"
                               "  SUSPEND;\n").arg(i);
    }
    for (int i = 0; i < periodos.size(); ++i) {
        // Each tax period takes three inputs, declared imposto, date, period. The bind loop below
        // follows this order, not the order in which the procedure takes them.
        inputs += QStringLiteral(", I%1 INTEGER = ?, D%1 DATE = ?, P%1 CHAR(1) = ?").arg(i);
        // NULL in the status place and 'P' read the status without writing it.
        body += QStringLiteral("  EXECUTE PROCEDURE SP_SITUACAO_IMPOSTO(:E, :F, :D%1, :I%1, :P%1, NULL, 'P') "
                               "RETURNING_VALUES :S;\n"
                               "  SUSPEND;\n").arg(i);
    }
    const QString sql = QStringLiteral("EXECUTE BLOCK (") + inputs + QStringLiteral(")\nRETURNS (S CHAR(1))\nAS\nBEGIN\n")
                        + body + QStringLiteral("END");
    read([&] {
        db::Statement q(connection(), sql);
        int p = 0;
        // Binding is by position. It must follow the declaration order of the inputs: company,
        // branch, the months, then each tax period's triple.
        q.bind(p++, empresa);
        q.bind(p++, filial);
        for (const QDate &m : meses)
            q.bind(p++, fiscal::MonthStart(m));
        for (const PeriodoImposto &t : periodos) {
            q.bind(p++, t.imposto);
            q.bind(p++, fiscal::MonthStart(t.mes));
            q.bind(p++, charValue(t.periodo));
        }
        for (q.open(); q.next();) {
            const QString s = q.value(0).toString();
            // An empty status reads as '0', as in the single reads.
            out.append(s.isEmpty() ? QLatin1Char('0') : s.at(0));
        }
    });
    // Any other number of rows than asked throws. The result's positions then always match meses
    // followed by periodos.
    if (out.size() != count)
        throw EsysDatabaseError(QStringLiteral("Get_Situacoes: %1 situações lidas de %2 !").arg(out.size()).arg(count));
    return out;
}

// ----------------------------------------------------------- balances and totals

QList<int> TsysDataModules_Fiscal::branchesOf(int empresa, int filial, const char *operation)
{
    // A company below 1 throws, with the operation's name in the message.
    if (empresa < 1)
        throw EsysDatabaseError(QString::fromLatin1(operation)
                                + QStringLiteral(": Código da empresa deve ser maior que ZERO !"));
    // A branch other than 0 is used alone, without checking that it exists. Branch 0 means every
    // branch of the company.
    if (filial != 0)
        return {filial};
    // A branch has one row per exercise; each branch counts once.
    QList<int> branches;
    // distinct because filial holds one row per exercise for each branch.
    db::Statement q(connection(), QStringLiteral("select distinct id_filial from filial where id_empresa=:id_empresa "
                                                 "order by id_filial"));
    q.bind(QStringLiteral("id_empresa"), empresa);
    for (q.open(); q.next();)
        branches.append(int(q.value(0).toInt()));
    return branches;
}

TsysDataModules_Fiscal::SaldoImposto TsysDataModules_Fiscal::Get_SaldoImposto(
    int empresa, int filial, int imposto, const QDate &exercicio, QChar tipoPeriodo, QChar periodo)
{
    // BalanceQueryFor derives the exercise, the previous exercise and the opening-balance rule
    // from the date and the period type.
    const fiscal::BalanceQuery b = fiscal::BalanceQueryFor(exercicio, tipoPeriodo);
    SaldoImposto out;
    work([&] {
        const db::ProcedureResult r = db::callProcedure(
            connection(), QStringLiteral("SP_SALDO_IMPOSTO"),
            {{QStringLiteral("PID_EMPRESA"), empresa},
             {QStringLiteral("PID_FILIAL"), filial},
             {QStringLiteral("PID_IMPOSTO"), imposto},
             {QStringLiteral("PEXERCICIO"), b.exercicio},
             {QStringLiteral("PEXERCICIO_ANTERIOR"), b.exercicioAnterior},
             {QStringLiteral("PAP_PERIODO"), charValue(periodo)},
             {QStringLiteral("PTIPO_PERIODO"), charValue(tipoPeriodo)},
             {QStringLiteral("PSALDO_INICIAL_COMO_ANTERIOR"), b.saldoInicialComoAnterior}});
        out.valor = money(r, "RAP_VALOR");
        out.saldoAnterior = money(r, "RAP_SD_ANTERIOR");
        out.saldo = money(r, "RAP_SALDO");
    });
    return out;
}

TsysDataModules_Fiscal::Totais TsysDataModules_Fiscal::Get_SaldoApurado(int empresa, int filial, int imposto,
                                                                        const QDate &exercicio, QChar periodo,
                                                                        int movimento, bool acumulado)
{
    // An invalid movement throws here, before any transaction starts.
    const QString procedure = movementProcedure(movimento, "SP_APURACAO_ENTRADA", "SP_APURACAO_SAIDA",
                                                "SP_APURACAO_SERVICO");
    Totais out;
    work([&] {
        // With branch 0 each branch is called once and its totals are added. For example, two
        // branches with base 100,00 and 50,00 give base 150,00.
        for (int branch : branchesOf(empresa, filial, "Get_SaldoFilial")) {
            const db::ProcedureResult r =
                db::callProcedure(connection(), procedure,
                                  {{QStringLiteral("PID_EMPRESA"), empresa},
                                   {QStringLiteral("PID_FILIAL"), branch},
                                   {QStringLiteral("PID_IMPOSTO"), imposto},
                                   {QStringLiteral("PAP_EXERCICIO"), exercicio},
                                   {QStringLiteral("PAP_PERIODO"), charValue(periodo)},
                                   {QStringLiteral("PACUMULADO"), flag(acumulado)},
                                   {QStringLiteral("PAP_ANO"), yearStart(exercicio)}});
            out.base += money(r, "RAP_BASE");
            out.imposto += money(r, "RAP_IMPOSTO");
            out.isentas += money(r, "RAP_ISENTAS");
            out.outras += money(r, "RAP_OUTRAS");
            out.contabil += money(r, "RAP_VALOR_CONTABIL");
        }
    });
    return out;
}

TsysDataModules_Fiscal::OutroDebCre TsysDataModules_Fiscal::Get_TotalOutroDebCre(int empresa, int filial,
                                                                                int imposto,
                                                                                const QDate &exercicio,
                                                                                QChar periodo)
{
    OutroDebCre out;
    work([&] {
        // The four adjustments of one tax's period: debit reversal, other credit, other debit,
        // credit reversal.
        const db::ProcedureResult r = db::callProcedure(
            connection(), QStringLiteral("SP_TOTAL_OUTRO_DEB_CRE"),
            {{QStringLiteral("PID_EMPRESA"), empresa},
             {QStringLiteral("PID_FILIAL"), filial},
             {QStringLiteral("PID_IMPOSTO"), imposto},
             {QStringLiteral("PDC_PERIODO"), charValue(periodo)},
             {QStringLiteral("PDC_EXERCICIO"), exercicio}});
        out.estornoDebito = money(r, "RESTORNO_DEBITO");
        out.outroCredito = money(r, "ROUTRO_CREDITO");
        out.outroDebito = money(r, "ROUTRO_DEBITO");
        out.estornoCredito = money(r, "RESTORNO_CREDITO");
    });
    return out;
}

TsysDataModules_Fiscal::TotaisPeriodo TsysDataModules_Fiscal::Get_TotaisPeriodo(int empresa, int filial, int imposto,
                                                                              const QDate &exercicio,
                                                                              QChar tipoPeriodo, QChar periodo,
                                                                              QChar *situacaoMes)
{
    TotaisPeriodo out;
    // The single request below needs one real branch. A company below 1 or branch 0 takes the
    // separate reads, whose branchesOf throws for the company or adds every branch.
    if (empresa < 1 || filial == 0) {
        // Every branch of the company (or the company's own error): the reads one by one.
        out.saldo = Get_SaldoImposto(empresa, filial, imposto, exercicio, tipoPeriodo, periodo);
        // Assumes the movement codes run 0 to 2, since they index movimentos directly.
        for (int mv = fiscal::mvEntrada; mv <= fiscal::mvServico; ++mv)
            out.movimentos[size_t(mv)] = Get_SaldoApurado(empresa, filial, imposto, exercicio, periodo, mv, false);
        out.outros = Get_TotalOutroDebCre(empresa, filial, imposto, exercicio, periodo);
        return out;
    }
    // Each procedure suspends its one row: the five (six) rows joined are one row.
    const fiscal::BalanceQuery b = fiscal::BalanceQueryFor(exercicio, tipoPeriodo);
    work([&] {
        // Each procedure returns one row, so the cross joins give one row. Its columns are: 0–2
        // balance; 3–7 entries, 8–12 sales and 13–17 services, each base, tax, exempt, other,
        // accounting value; 18–21 adjustments; 22 the month's status when asked.
        QString sql = QStringLiteral(
            "select s.rap_valor, s.rap_sd_anterior, s.rap_saldo, "
            "e.rap_base, e.rap_imposto, e.rap_isentas, e.rap_outras, e.rap_valor_contabil, "
            "x.rap_base, x.rap_imposto, x.rap_isentas, x.rap_outras, x.rap_valor_contabil, "
            "v.rap_base, v.rap_imposto, v.rap_isentas, v.rap_outras, v.rap_valor_contabil, "
            "o.restorno_debito, o.routro_credito, o.routro_debito, o.restorno_credito%1 "
            "from sp_saldo_imposto(:e, :f, :imposto, :exercicio, :anterior, :periodo, :tipo, :inicial) s "
            "cross join sp_apuracao_entrada(:e, :f, :imposto, :mes, :periodo, 'N', :ano) e "
            "cross join sp_apuracao_saida(:e, :f, :imposto, :mes, :periodo, 'N', :ano) x "
            "cross join sp_apuracao_servico(:e, :f, :imposto, :mes, :periodo, 'N', :ano) v "
            "cross join sp_total_outro_deb_cre(:e, :f, :imposto, :periodo, :mes) o%2");
        // The status column and its join are added only when the caller asks for the month's
        // status, so column 22 exists only then.
        sql = situacaoMes ? sql.arg(QStringLiteral(", m.rst_apurado"),
                                    QStringLiteral(" cross join sp_situacao_apuracao(:e, :f, :mes, null, 'P') m"))
                          : sql.arg(QString(), QString());
        db::Statement q(connection(), sql);
        q.bind(QStringLiteral("e"), empresa);
        q.bind(QStringLiteral("f"), filial);
        q.bind(QStringLiteral("imposto"), imposto);
        q.bind(QStringLiteral("exercicio"), b.exercicio);
        q.bind(QStringLiteral("anterior"), b.exercicioAnterior);
        q.bind(QStringLiteral("periodo"), charValue(periodo));
        q.bind(QStringLiteral("tipo"), charValue(tipoPeriodo));
        q.bind(QStringLiteral("inicial"), b.saldoInicialComoAnterior);
        // The movement procedures and the adjustments take the date as given. Only the balance
        // gets the derived exercise dates.
        q.bind(QStringLiteral("mes"), exercicio);
        q.bind(QStringLiteral("ano"), yearStart(exercicio));
        q.open();
        // When no row comes back, every total keeps its zero default.
        const bool row = q.next();
        if (row) {
            out.saldo = {q.value(0).toMoney(), q.value(1).toMoney(), q.value(2).toMoney()};
            for (int mv = 0; mv < 3; ++mv) {
                // Movement mv starts at column 3 + mv·5: entries at 3, sales at 8, services at 13.
                const int at = 3 + mv * 5;
                out.movimentos[size_t(mv)] = {q.value(at).toMoney(), q.value(at + 1).toMoney(),
                                              q.value(at + 2).toMoney(), q.value(at + 3).toMoney(),
                                              q.value(at + 4).toMoney()};
            }
            out.outros = {q.value(18).toMoney(), q.value(19).toMoney(), q.value(20).toMoney(), q.value(21).toMoney()};
        }
        if (situacaoMes) {
            // As Get_SituacaoApuracao tells it: "0" when the month has none.
            const QString status = row ? q.value(22).toString() : QString();
            *situacaoMes = status.isEmpty() ? QLatin1Char('0') : status.at(0);
        }
        q.close();
    });
    return out;
}

TsysDataModules_Fiscal::Abatimento TsysDataModules_Fiscal::Get_Abatimento(int empresa, int filial, int imposto,
                                                                          const QDate &exercicio, QChar periodo)
{
    Abatimento out;
    work([&] {
        const db::ProcedureResult r = db::callProcedure(
            connection(), QStringLiteral("SP_LOCATE_ABATIMENTO"),
            {{QStringLiteral("PID_EMPRESA"), empresa},
             {QStringLiteral("PID_FILIAL"), filial},
             {QStringLiteral("PID_IMPOSTO"), imposto},
             {QStringLiteral("PAP_EXERCICIO"), exercicio},
             {QStringLiteral("PPERIODO"), charValue(periodo)}});
        // The base and value that the period's abatement takes off.
        out.base = money(r, "RAB_ABATE_BASE");
        out.valor = money(r, "RAB_ABATE_VALOR");
    });
    return out;
}

Money TsysDataModules_Fiscal::Get_AbatDifAliq(int empresa, int filial, const QDate &exercicio, QChar periodo)
{
    Money out;
    work([&] {
        // Reads dc_val_debito3 of the ICMS row of outro_deb_cre for the month's first day and
        // period. The caller gives no tax, so the ICMS tax id is used. No row gives 0,00.
        db::Statement q(connection(),
                        QStringLiteral("select dc_val_debito3 from outro_deb_cre where id_empresa=:e and "
                                       "id_filial=:f and id_imposto=:i and dc_exercicio=:x and dc_periodo=:p"));
        q.bind(QStringLiteral("e"), empresa);
        q.bind(QStringLiteral("f"), filial);
        q.bind(QStringLiteral("i"), fiscal::ImpostoIcms);
        q.bind(QStringLiteral("x"), fiscal::MonthStart(exercicio));
        q.bind(QStringLiteral("p"), charValue(periodo));
        q.open();
        if (q.next())
            out = q.value(0).toMoney();
        q.close();
    });
    return out;
}

Money TsysDataModules_Fiscal::Get_SaldoImpostoAcumulado(int empresa, int filial, int imposto,
                                                        const QDate &exercicio, QChar periodo)
{
    Money out;
    work([&] {
        // PMINIMO goes as 0,00, and only the AP_VALOR output is returned.
        out = money(db::callProcedure(connection(), QStringLiteral("SP_SALDO_IMPOSTO_ACUMULADO"),
                                      {{QStringLiteral("PID_EMPRESA"), empresa},
                                       {QStringLiteral("PID_FILIAL"), filial},
                                       {QStringLiteral("PID_IMPOSTO"), imposto},
                                       {QStringLiteral("PEXERCICIO"), exercicio},
                                       {QStringLiteral("PPERIODO"), charValue(periodo)},
                                       {QStringLiteral("PMINIMO"), Money()}}),
                    "AP_VALOR");
    });
    return out;
}

Money TsysDataModules_Fiscal::Get_Imposto_Acumulado(int empresa, int filial, int imposto, const QDate &exercicio)
{
    Money out;
    work([&] {
        // With branch 0 the accumulated tax of every branch is summed. PPERIODO is always "1".
        for (int branch : branchesOf(empresa, filial, "Get_Imposto_Acumulado"))
            out += money(db::callProcedure(connection(), QStringLiteral("SP_IMPOSTO_ACUMULADO"),
                                           {{QStringLiteral("PID_EMPRESA"), empresa},
                                            {QStringLiteral("PID_FILIAL"), branch},
                                            {QStringLiteral("PID_IMPOSTO"), imposto},
                                            {QStringLiteral("PEXERCICIO"), exercicio},
                                            {QStringLiteral("PPERIODO"), QStringLiteral("1")},
                                            {QStringLiteral("PANO"), yearStart(exercicio)}}),
                         "AP_VALOR");
    });
    return out;
}

TsysDataModules_Fiscal::LucroAcumulado TsysDataModules_Fiscal::Get_LucroAcumulado(int empresa, int filial,
                                                                                  const QDate &exercicio)
{
    LucroAcumulado out;
    work([&] {
        const db::ProcedureResult r = db::callProcedure(
            connection(), QStringLiteral("SP_LUCRO_ACUMULADO"),
            {{QStringLiteral("PID_EMPRESA"), empresa},
             {QStringLiteral("PID_FILIAL"), filial},
             {QStringLiteral("PEXERCICIO"), exercicio},
             {QStringLiteral("PANO"), yearStart(exercicio)}});
        // The year's revenue, profit, accumulated figure and IRRF, each from its own output.
        out.receita = money(r, "RRECEITA");
        out.lucro = money(r, "RLUCRO");
        out.acumulado = money(r, "RACUMULADO");
        out.irrf = money(r, "RIRRF");
    });
    return out;
}

Money TsysDataModules_Fiscal::Get_PagamentoServico(int empresa, int filial, const QDate &inicio, const QDate &fim)
{
    Money out;
    work([&] {
        // Only RVALOR is taken from the answer, for the dates from inicio to fim.
        out = money(db::callProcedure(connection(), QStringLiteral("SP_LOCATE_PAGAMENTO_SERVICO"),
                                      {{QStringLiteral("PID_EMPRESA"), empresa},
                                       {QStringLiteral("PID_FILIAL"), filial},
                                       {QStringLiteral("PDT_INICIAL"), inicio},
                                       {QStringLiteral("PDT_FINAL"), fim}}),
                    "RVALOR");
    });
    return out;
}

TsysDataModules_Fiscal::FaixaTabela TsysDataModules_Fiscal::Get_FaixaTabela(int tabela, const QDate &exercicio,
                                                                            Money valor)
{
    FaixaTabela out;
    work([&] {
        db::Statement q(connection(), QStringLiteral("select * from SP_LOCATE_FAIXA_TABELA (:tabela, :exercicio, :valor)"));
        q.bind(QStringLiteral("tabela"), tabela);
        q.bind(QStringLiteral("exercicio"), exercicio);
        q.bind(QStringLiteral("valor"), valor);
        q.open();
        // found tells the caller whether the table has a band for the value. Without one every
        // amount stays 0.
        if (q.next()) {
            out.found = true;
            out.percentual = q.value(QStringLiteral("RFX_PERCENTUAL")).toMoney();
            out.valor = q.value(QStringLiteral("RFX_VALOR")).toMoney();
            out.teto = q.value(QStringLiteral("RFX_TETO")).toMoney();
            out.irpj = q.value(QStringLiteral("RFX_IRPJ")).toMoney();
            out.csll = q.value(QStringLiteral("RFX_CSLL")).toMoney();
            out.cofins = q.value(QStringLiteral("RFX_COFINS")).toMoney();
            out.pis = q.value(QStringLiteral("RFX_PIS")).toMoney();
            out.inss = q.value(QStringLiteral("RFX_INSS")).toMoney();
            out.icms = q.value(QStringLiteral("RFX_ICMS")).toMoney();
            out.ipi = q.value(QStringLiteral("RFX_IPI")).toMoney();
            out.iss = q.value(QStringLiteral("RFX_ISS")).toMoney();
        }
        q.close();
    });
    return out;
}

int TsysDataModules_Fiscal::Get_TabelaFatorFaixa(int tabela, const QDate &exercicio, Money valor)
{
    int out = 0;
    work([&] {
        db::Statement q(connection(),
                        QStringLiteral("select * from SP_LOCATE_TABELA_FATOR_FAIXA  (:tabela, :exercicio, :valor)"));
        q.bind(QStringLiteral("tabela"), tabela);
        q.bind(QStringLiteral("exercicio"), exercicio);
        q.bind(QStringLiteral("valor"), valor);
        q.open();
        // 0 when no band of the table holds the value.
        if (q.next())
            out = int(q.value(QStringLiteral("RID_TABELA")).toInt());
        q.close();
    });
    return out;
}

int TsysDataModules_Fiscal::Get_TotalEmpregado(int empresa, int filial, bool force)
{
    int total = 0;
    work([&] {
        // The company's rows stay loaded between calls. They are read again only when forced, when
        // the query is closed or when another company is asked; the query's company is remembered
        // in m_qryParametroEmpresa.
        if (force || !m_qryParametro->isActive() || m_qryParametroEmpresa != empresa) {
            m_qryParametro->close();
            m_qryParametro->setParam(QStringLiteral("empresa"), empresa);
            m_qryParametro->open();
            m_qryParametroEmpresa = empresa;
        }
        const int branchIndex = m_qryParametro->fieldByName(QStringLiteral("ID_FILIAL")).index();
        const int countIndex = m_qryParametro->fieldByName(QStringLiteral("PAR_NUMERO_EMPREGADO")).index();
        // Branch 0 sums every row of the company; another branch sums only its rows. For example,
        // rows (1, 10) and (2, 5) give 15 for branch 0 and 5 for branch 2.
        for (int r = 0; r < m_qryParametro->recordCount(); ++r)
            if (filial == 0 || m_qryParametro->valueAt(r, branchIndex).toInt() == filial)
                total += m_qryParametro->valueAt(r, countIndex).toInt();
    });
    return total;
}

TsysDataModules_Fiscal::Totais TsysDataModules_Fiscal::Total_Acf(int empresa, int filial, int imposto,
                                                                 int movimento, const QString &classes,
                                                                 const QDate &exercicio,
                                                                 fiscal::RegionSet regions, bool acumulado,
                                                                 QChar periodo)
{
    // The accumulated totals start at the year's first day. Total_AcfPeriodo takes the start from
    // the caller.
    return totalAcf(empresa, filial, imposto, movimento, classes, exercicio, regions, acumulado, periodo,
                    yearStart(exercicio));
}

TsysDataModules_Fiscal::Totais TsysDataModules_Fiscal::Total_AcfPeriodo(int empresa, int filial, int imposto,
                                                                        int movimento, const QString &classes,
                                                                        const QDate &exercicio,
                                                                        fiscal::RegionSet regions,
                                                                        bool acumulado, QChar periodo,
                                                                        const QDate &inicio)
{
    return totalAcf(empresa, filial, imposto, movimento, classes, exercicio, regions, acumulado, periodo, inicio);
}

TsysDataModules_Fiscal::Totais TsysDataModules_Fiscal::totalAcf(int empresa, int filial, int imposto,
                                                                int movimento, const QString &classes,
                                                                const QDate &exercicio,
                                                                fiscal::RegionSet regions, bool acumulado,
                                                                QChar periodo, const QDate &inicio)
{
    // Only the check is used: an invalid movement throws before anything is read.
    movementProcedure(movimento, "SP_TOTAL_ACF_ENTRADA", "SP_TOTAL_ACF_SAIDA", "SP_TOTAL_ACF_SERVICO");   // checks it
    QList<fiscal::Region> chosen;
    // regions is a bit set, bit r for region r. Each chosen region's totals are added, in region
    // order.
    for (int r = fiscal::rgEstado; r <= fiscal::rgEstadoExterior; ++r)
        if (regions & (1u << unsigned(r)))
            chosen.append(fiscal::Region(r));
    // The class codes asked for. With entries and sales each code's totals are added, so a code
    // given twice counts twice.
    const QStringList codes = fiscal::FiscalClassCodes(classes);
    Totais out;
    if (movimento != fiscal::mvServico) {
        work([&] {
            for (int branch : branchesOf(empresa, filial, "Total_Acf")) {
                const QHash<QString, AcfRegions> totals =
                    Total_AcfClasses(empresa, branch, imposto, movimento, codes, exercicio, acumulado, periodo, inicio);
                for (const QString &code : codes) {
                    // operator[] gives zero totals for a code the block did not return.
                    const AcfRegions &t = totals[code];
                    for (fiscal::Region region : chosen)
                        out += t[size_t(region)];
                }
            }
        });
        return out;
    }
    // The services: one total of every class, counted once per code asked for.
    work([&] {
        for (int branch : branchesOf(empresa, filial, "Total_Acf")) {
            for (int n = 0; n < codes.size(); ++n) {
                // The service procedure takes no class. With n codes asked, the same totals are
                // added n times for each branch.
                const db::ProcedureResult r = db::callProcedure(connection(), QStringLiteral("SP_TOTAL_ACF_SERVICO"),
                                                                {{QStringLiteral("PID_EMPRESA"), empresa},
                                                                 {QStringLiteral("PID_FILIAL"), branch},
                                                                 {QStringLiteral("PID_IMPOSTO"), imposto},
                                                                 {QStringLiteral("PAC_EXERCICIO"), exercicio},
                                                                 {QStringLiteral("PACUMULADO"), flag(acumulado)},
                                                                 {QStringLiteral("PAC_PERIODO"), charValue(periodo)},
                                                                 {QStringLiteral("PANO"), inicio}});
                for (fiscal::Region region : chosen) {
                    // The output names end with the region's suffix ("RAC_BASE" + suffix), one set
                    // of outputs per region.
                    const QString s = fiscal::RegionSuffix(region);
                    out.base += r.value(QStringLiteral("RAC_BASE") + s).toMoney();
                    out.imposto += r.value(QStringLiteral("RAC_IMPOSTO") + s).toMoney();
                    out.isentas += r.value(QStringLiteral("RAC_ISENTAS") + s).toMoney();
                    out.outras += r.value(QStringLiteral("RAC_OUTRAS") + s).toMoney();
                    out.contabil += r.value(QStringLiteral("RAC_CONTABIL") + s).toMoney();
                }
            }
        }
    });
    return out;
}

QHash<QString, TsysDataModules_Fiscal::AcfRegions> TsysDataModules_Fiscal::Total_AcfClasses(
    int empresa, int filial, int imposto, int movimento, const QStringList &codes, const QDate &exercicio,
    bool acumulado, QChar periodo, const QDate &inicio)
{
    // Only entries and sales have class totals. A service movement throws.
    if (movimento != fiscal::mvEntrada && movimento != fiscal::mvSaida)
        throw EsysDatabaseError(QStringLiteral("Movimento [%1] inválido: use 0 (entradas) ou 1 (saídas) !").arg(movimento));
    const bool entries = movimento == fiscal::mvEntrada;
    // The IPI and substitution taxes of the regime, whose lines' shares of contributors' documents
    // count in the accounting value of purchases and sales (0 when the regime has none): the share
    // the month totals keep of them (AD_CONTABIL), not the tax, so that an IPI inside the ICMS
    // base (an import's) is not counted twice.
    const int ipi = GetImpostoByTipo(fiscal::taxtype::Ipi);
    const int subst = GetImpostoByTipo(fiscal::taxtype::Subst);
    const QDate mes = fiscal::MonthStart(exercicio);
    // Accumulated, the month totals are added from inicio's month to the asked month; otherwise
    // only the asked month.
    const QDate desde = acumulado ? fiscal::MonthStart(inicio) : mes;
    QStringList unique;
    // Codes are made unique, so the block gets one row per distinct code. Total_Acf can still ask
    // for the same code twice.
    for (const QString &code : codes)
        if (!unique.contains(code))
            unique << code;
    QHash<QString, AcfRegions> out;
    // No codes gives an empty map, with no request.
    if (unique.isEmpty())
        return out;

    // One block: for each code (a null one: every class) the procedure's row and the tax of
    // contributors in each region, one row a code in the order given. Its text depends only on
    // the movement and the number of codes, so it is prepared once per connection for each.
    static const char *const kKinds[] = {"BASE", "IMPOSTO", "ISENTAS", "OUTRAS", "CONTABIL"};
    static const char *const kSuffixes[] = {"_ESTADO", "_FORA_ESTADO", "_EXTERIOR", "_SUL_SUDESTE",
                                            "_NORTE_CENTRO_OESTE", "_ESTADO_EXTERIOR"};
    QString inputs = QStringLiteral("E INTEGER = ?, F INTEGER = ?, IMP INTEGER = ?, EXERC DATE = ?, ACUM CHAR(1) = ?, "
                                    "PER CHAR(1) = ?, ANO DATE = ?, IPI INTEGER = ?, SUBST INTEGER = ?, "
                                    "DESDE DATE = ?, MES DATE = ?");
    for (int i = 0; i < unique.size(); ++i)
        inputs += QStringLiteral(", C%1 CHAR(2) = ?").arg(i);
    QString returns = QStringLiteral("N INTEGER");
    QString columns, into;
    // Return columns 1 to 30 are the procedure's outputs in region-major order: for each of the
    // six suffixes, base, tax, exempt, other and accounting value. The read loop below relies on
    // this order.
    for (int region = 0; region < 6; ++region)
        for (const char *kind : kKinds) {
            const QString name = QStringLiteral("RAC_%1%2").arg(QLatin1String(kind), QLatin1String(kSuffixes[region]));
            returns += QStringLiteral(", ") + name + QStringLiteral(" NUMERIC(18,4)");
            columns += (columns.isEmpty() ? QString() : QStringLiteral(", ")) + name;
            into += (into.isEmpty() ? QStringLiteral(":") : QStringLiteral(", :")) + name;
        }
    // The month totals' regions of each suffix (ACF_DETALHE's split).
    static const char *const kRegions[] = {"'E'", "'S', 'N'", "'X'", "'S'", "'N'", "'E', 'X'"};
    QString sums, sumsInto;
    for (int region = 0; region < 6; ++region) {
        // Columns 31 to 36 (K0–K5) are the contributors' IPI and substitution shares for the six
        // region groups. K1 and K5 each add two regions.
        returns += QStringLiteral(", K%1 NUMERIC(18,4)").arg(region);
        sums += QStringLiteral("%1SUM(IIF(AD_REGIAO IN (%2), AD_CONTABIL, 0))")
                    .arg(region ? QStringLiteral(", ") : QString(), QLatin1String(kRegions[region]));
        sumsInto += QStringLiteral("%1:K%2").arg(region ? QStringLiteral(", ") : QString()).arg(region);
    }
    QString body;
    for (int i = 0; i < unique.size(); ++i)
        body += QStringLiteral("  N = %1;\n"
                               "  SELECT %2 FROM %3(:E, :F, :IMP, :EXERC, :C%1, :ACUM, :PER, :ANO)\n"
                               "    INTO %4;\n"
                               "  SELECT %5 FROM APURACAO_DETALHE WHERE ID_EMPRESA = :E AND ID_FILIAL = :F\n"
                               "     AND ID_IMPOSTO IN (:IPI, :SUBST) AND AD_CONTRIBUINTE = 'S' AND AD_MOVIMENTO = '%6'\n"
                               "     AND AD_EXERCICIO BETWEEN :DESDE AND :MES\n"
                               "     AND (:C%1 IS NULL OR AD_CLASSE_FISCAL = :C%1)\n"
                               "    INTO %7;\n"
                               "  SUSPEND;\n")
                    .arg(i)
                    .arg(columns, QLatin1String(entries ? "SP_TOTAL_ACF_ENTRADA" : "SP_TOTAL_ACF_SAIDA"), into, sums,
                         QLatin1String(entries ? "E" : "S"), sumsInto);
    const QString sql = QStringLiteral("EXECUTE BLOCK (") + inputs + QStringLiteral(")\nRETURNS (") + returns
                        + QStringLiteral(")\nAS\nBEGIN\n") + body + QStringLiteral("END");
    work([&] {
        db::Statement q(connection(), sql);
        int p = 0;
        q.bind(p++, empresa);
        q.bind(p++, filial);
        q.bind(p++, imposto);
        q.bind(p++, exercicio);
        q.bind(p++, flag(acumulado));
        q.bind(p++, charValue(periodo));
        q.bind(p++, inicio);
        q.bind(p++, ipi);
        q.bind(p++, subst);
        q.bind(p++, desde);
        q.bind(p++, mes);
        for (const QString &code : unique)
            q.bind(p++, db::Value::textOrNull(code));
        for (q.open(); q.next();) {
            // N is the code's index in unique, so each row is stored under its own code whatever
            // order the rows arrive in.
            const int n = int(q.value(0).toInt());
            AcfRegions t;
            for (int region = 0; region < 6; ++region) {
                // For example, region 1 (_FORA_ESTADO) reads columns 6 to 10 and adds K1 at column
                // 32 to its accounting value.
                const int at = 1 + region * 5;
                Totais &r = t[size_t(region)];
                r.base = q.value(at).toMoney();
                r.imposto = q.value(at + 1).toMoney();
                r.isentas = q.value(at + 2).toMoney();
                r.outras = q.value(at + 3).toMoney();
                r.contabil = q.value(at + 4).toMoney() + q.value(31 + region).toMoney();
            }
            out.insert(unique.at(n), t);
        }
    });
    return out;
}

// --------------------------------------------------------------- existence checks

bool TsysDataModules_Fiscal::Existe_OutroDebCre(int empresa, int filial, int imposto, QChar periodo,
                                                const QDate &exercicio)
{
    bool found = false;
    read([&] {
        StoredProc &p = *m_spLocateOutroDebCre;
        // The procedure object is reused between calls, so its inputs are cleared before they are
        // set again.
        p.clearInputs();
        p.setParam(QStringLiteral("PID_EMPRESA"), empresa);
        p.setParam(QStringLiteral("PID_FILIAL"), filial);
        p.setParam(QStringLiteral("PID_IMPOSTO"), imposto);
        p.setParam(QStringLiteral("PDC_PERIODO"), charValue(periodo));
        p.setParam(QStringLiteral("PDC_EXERCICIO"), exercicio);
        p.execProc();
        // A non-zero RID_IMPOSTO means the row exists.
        found = p.findParam(QStringLiteral("RID_IMPOSTO"))->value.toInt() != 0;
    });
    return found;
}

bool TsysDataModules_Fiscal::Existe_OutraReceita(int empresa, int filial, const QDate &exercicio, bool acumulado)
{
    // The accumulation starts at the year's first day.
    return Existe_OutraReceitaAno(empresa, filial, exercicio, yearStart(exercicio), acumulado);
}

bool TsysDataModules_Fiscal::Existe_OutraReceitaAno(int empresa, int filial, const QDate &exercicio,
                                                    const QDate &inicio, bool acumulado)
{
    bool found = false;
    read([&] {
        StoredProc &p = *m_spLocateOutraReceita;
        p.clearInputs();
        p.setParam(QStringLiteral("PID_EMPRESA"), empresa);
        p.setParam(QStringLiteral("PID_FILIAL"), filial);
        p.setParam(QStringLiteral("PEXERCICIO"), exercicio);
        p.setParam(QStringLiteral("PACUMULADO"), flag(acumulado));
        p.setParam(QStringLiteral("PANO"), inicio);
        p.execProc();
        // A non-zero RID_EMPRESA means a row exists for the period.
        found = p.findParam(QStringLiteral("RID_EMPRESA"))->value.toInt() != 0;
    });
    return found;
}

bool TsysDataModules_Fiscal::Existe_NumeracaoFiscal(const QString &livro)
{
    // Without a control there is no current branch or period, and the answer is false.
    if (!m_ctl)
        return false;
    bool found = false;
    read([&] {
        StoredProc &p = *m_spLocateNumeracaoFiscal;
        p.clearInputs();
        p.setParam(QStringLiteral("PID_EMPRESA"), int(m_ctl->Empresa));
        p.setParam(QStringLiteral("PID_FILIAL"), int(m_ctl->Estabelecimento));
        p.setParam(QStringLiteral("PTIPO"), livro);
        // Only the year of the control's current period is sent.
        p.setParam(QStringLiteral("PANO"), PeriodDate(m_ctl->Ano, m_ctl->Mes, false).year());
        p.execProc();
        found = p.findParam(QStringLiteral("RID_EMPRESA"))->value.toInt() != 0;
    });
    return found;
}

// ------------------------------------------------------------ assessment support

void TsysDataModules_Fiscal::Calcula_Apuracao(int empresa, int filial, const QDate &exercicio)
{
    writeWork([&] {
        // The branch parameter is read inside the write's transaction. It defaults to 0 when the
        // branch has none.
        const int mesMuda = Get_ParametroFilial(empresa, filial, QStringLiteral("PAR_MES_MUDA_LUCRO_PRESUMIDO"), 0)
                                .toInt();
        // MonthComputationFor derives the month's first and last day, decades, fortnight and
        // quarter type from the date and that month.
        const fiscal::MonthComputation m = fiscal::MonthComputationFor(exercicio, mesMuda);
        db::callProcedure(connection(), QStringLiteral("SP_CALCULA_APURACAO"),
                          {{QStringLiteral("PID_EMPRESA"), empresa},
                           {QStringLiteral("PID_FILIAL"), filial},
                           {QStringLiteral("PDT_INICIAL"), m.inicial},
                           {QStringLiteral("PDT_FINAL"), m.final},
                           {QStringLiteral("PSERVICO1"), m.servico1},
                           {QStringLiteral("PDT_DECENDIO_1"), m.decendio1},
                           {QStringLiteral("PDT_DECENDIO_2"), m.decendio2},
                           {QStringLiteral("PDT_QUINZENA"), m.quinzena},
                           {QStringLiteral("PTIPO_TRIMESTRE"), m.tipoTrimestre}});
    });
}

void TsysDataModules_Fiscal::Gravar_Apuracao(int empresa, int filial, int imposto, const QDate &exercicio,
                                             QChar periodo, Money valor, Money saldo)
{
    // Value and balance are rounded to two decimals before they are stored.
    writeWork([&] {
        db::callProcedure(connection(), QStringLiteral("SP_APURACAO"),
                          {{QStringLiteral("PID_EMPRESA"), empresa},
                           {QStringLiteral("PID_FILIAL"), filial},
                           {QStringLiteral("PID_IMPOSTO"), imposto},
                           {QStringLiteral("PAP_EXERCICIO"), exercicio},
                           {QStringLiteral("PAP_PERIODO"), charValue(periodo)},
                           {QStringLiteral("PAP_VALOR"), RoundValue(valor, 2)},
                           {QStringLiteral("PAP_SALDO"), RoundValue(saldo, 2)}});
    });
}

QHash<int, QString> TsysDataModules_Fiscal::Get_Formulas(const QList<int> &formulas)
{
    QHash<int, QString> out;
    QList<int> ids;
    // Repeated ids are asked for once.
    for (int id : formulas)
        if (!ids.contains(id))
            ids.append(id);
    if (ids.isEmpty())
        return out;
    // The texts come inline, not as blobs (a blob is read in requests of its own); a longer one
    // is read alone.
    constexpr int kInline = 8000;
    // Texts of up to 8000 characters come inline with the query. A longer text is fetched
    // afterwards with Get_Formula.
    QString sql = QStringLiteral("select id_formula, cast(substring(fo_formula from 1 for %1) as varchar(%1)), "
                                 "char_length(fo_formula) from formula where id_formula in (")
                      .arg(kInline);
    // One placeholder per distinct id, bound by position below. For example, three ids give "in
    // (?, ?, ?)".
    for (int i = 0; i < ids.size(); ++i)
        sql += i ? QStringLiteral(", ?") : QStringLiteral("?");
    sql += QLatin1Char(')');
    QList<int> longer;
    work([&] {
        db::Statement q(connection(), sql);
        for (int i = 0; i < ids.size(); ++i)
            q.bind(i, ids.at(i));
        for (q.open(); q.next();) {
            const int id = int(q.value(0).toInt());
            // A text of 9000 characters exceeds the inline length and is fetched alone. An id with
            // no formula row is absent from the map.
            if (q.value(2).toInt() > kInline)
                longer.append(id);
            else
                out.insert(id, q.value(1).toString());
        }
    });
    // The long texts are read after the batch's work ends, each in a work of its own through
    // Get_Formula.
    for (int id : std::as_const(longer))
        out.insert(id, Get_Formula(id));
    return out;
}

QString TsysDataModules_Fiscal::Get_Formula(int formula)
{
    QString text;
    work([&] {
        db::Statement q(connection(),
                        QStringLiteral("select id_formula,fo_descricao,fo_formula from formula where id_formula=:id_formula"));
        q.bind(QStringLiteral("id_formula"), formula);
        q.open();
        // A formula that does not exist gives an empty text.
        if (q.next())
            text = q.value(QStringLiteral("FO_FORMULA")).toString();
        q.close();
    });
    return text;
}

void TsysDataModules_Fiscal::Abrir_ApuracaoImpostoMes(SqlQuery &query, int empresa, const QDate &exercicio)
{
    work([&] {
        // Opens the caller's query on the company's month. The caller keeps the query and its
        // rows.
        openCompanyMonth(query, connection(),
                         QStringLiteral("select * from apuracao_imposto_mes where id_empresa=:e and ap_exercicio=:x"),
                         empresa, exercicio);
    });
}

void TsysDataModules_Fiscal::Abrir_ApuracaoServicoRetencao(SqlQuery &query, int empresa, const QDate &exercicio)
{
    work([&] {
        openCompanyMonth(query, connection(),
                         QStringLiteral("select * from apuracao_servico_retencao where id_empresa=:e and ap_exercicio=:x"),
                         empresa, exercicio);
    });
}

// -------------------------------------------------- branch accumulators and printers

void TsysDataModules_Fiscal::Set_SaldoFilial(int empresa, int filial, const QString &tipo, const QDate &exercicio,
                                             Money aliquota, Money valor)
{
    writeWork([&] {
        // PTIPO "U" writes the accumulator. The value is rounded to two decimals; the rate is sent
        // as given.
        db::callProcedure(connection(), QStringLiteral("SP_SALDO_FILIAL"),
                          {{QStringLiteral("PID_EMPRESA"), empresa},
                           {QStringLiteral("PID_FILIAL"), filial},
                           {QStringLiteral("PSD_EXERCICIO"), exercicio},
                           {QStringLiteral("PSD_TIPO"), tipo},
                           {QStringLiteral("PSD_ALIQUOTA"), aliquota},
                           {QStringLiteral("PSD_VALOR"), RoundValue(valor, 2)},
                           {QStringLiteral("PTIPO"), QStringLiteral("U")}});
    });
}

TsysDataModules_Fiscal::SaldoFilial TsysDataModules_Fiscal::Get_SaldoFilial(int empresa, int filial,
                                                                            const QString &tipo,
                                                                            const QDate &exercicio)
{
    // BranchAccumulatorSum adds the branches' rates and values by the accumulator's type.
    fiscal::BranchAccumulatorSum sum(tipo);
    SaldoFilial single;
    work([&] {
        for (int branch : branchesOf(empresa, filial, "Get_SaldoFilial")) {
            const db::ProcedureResult r =
                db::callProcedure(connection(), QStringLiteral("SP_SALDO_FILIAL"),
                                  {{QStringLiteral("PID_EMPRESA"), empresa},
                                   {QStringLiteral("PID_FILIAL"), branch},
                                   {QStringLiteral("PSD_EXERCICIO"), exercicio},
                                   {QStringLiteral("PSD_TIPO"), tipo},
                                   {QStringLiteral("PSD_ALIQUOTA"), sum.rate()},
                                   {QStringLiteral("PSD_VALOR"), sum.value()},
                                   {QStringLiteral("PTIPO"), QStringLiteral("X")}});
            // single keeps the last branch's answer, the only one when a branch is given.
            single = {money(r, "RSD_ALIQUOTA"), money(r, "RSD_VALOR")};
            sum.add(single.aliquota, single.valor);
        }
    });
    // A single branch gets its own row. Branch 0 gets the sum of every branch.
    if (filial != 0)
        return single;
    return {sum.rate(), sum.value()};
}

void TsysDataModules_Fiscal::Set_EcfSaldo(int empresa, int filial, int ecf, int reducaoZ, int intervencao,
                                          Money grandeTotal)
{
    writeWork([&] {
        // Writes the printer's grand total, reduction counter and intervention count.
        db::callProcedure(connection(), QStringLiteral("SP_INSERT_ECF_SALDO"),
                          {{QStringLiteral("PID_EMPRESA"), empresa},
                           {QStringLiteral("PID_FILIAL"), filial},
                           {QStringLiteral("PID_ECF"), ecf},
                           {QStringLiteral("PSE_GRANDE_TOTAL"), grandeTotal},
                           {QStringLiteral("PSE_REDUCAO_Z"), reducaoZ},
                           {QStringLiteral("PSE_INTERVENCAO"), intervencao}});
    });
}

TsysDataModules_Fiscal::EcfSaldo TsysDataModules_Fiscal::Get_EcfSaldo(int empresa, int filial, int ecf)
{
    EcfSaldo out;
    work([&] {
        const db::ProcedureResult r = db::callProcedure(connection(), QStringLiteral("SP_LIST_ECF_SALDO"),
                                                        {{QStringLiteral("PID_EMPRESA"), empresa},
                                                         {QStringLiteral("PID_FILIAL"), filial},
                                                         {QStringLiteral("PID_ECF"), ecf}});
        // The printer's last stored counter, interventions and grand total.
        out.reducaoZ = r.value(QStringLiteral("RSE_REDUCAO_Z")).toInt32();
        out.intervencao = r.value(QStringLiteral("RSE_INTERVENCAO")).toInt32();
        out.grandeTotal = money(r, "RSE_GRANDE_TOTAL");
    });
    return out;
}

bool TsysDataModules_Fiscal::Soma_ValorContabil(int imposto, int empresa, int pessoa)
{
    // A tax counts unless it is shown not to. The body's early return leaves counts true.
    bool counts = true;
    work([&] {
        // A tax id with no row gives an empty type, and an empty type counts for every person.
        db::Statement t(connection(), QStringLiteral("select im_tipo from imposto where id_imposto=:i"));
        t.bind(QStringLiteral("i"), imposto);
        t.open();
        const QString tipo = t.next() ? t.value(0).toString() : QString();
        t.close();
        // CountsForPerson with no person answers true for every tax but IPI and substitution, so
        // only those two read the person.
        if (fiscal::CountsForPerson(tipo, QString()))
            return;   // counts whoever the person is
        db::Statement p(connection(), QStringLiteral("select re_contribuinte from representante "
                                                     "where id_empresa=:e and id_representante=:p"));
        p.bind(QStringLiteral("e"), empresa);
        p.bind(QStringLiteral("p"), pessoa);
        p.open();
        // A person not found has no contributor flag, so their IPI and substitution do not count.
        counts = fiscal::CountsForPerson(tipo, p.next() ? p.value(0).toString() : QString());
        p.close();
    });
    return counts;
}

// ------------------------------------------------------------------- the global

void CreateFiscalModule()
{
    // The instance is created once and owned by the application object. Later calls reuse it and
    // only reload the taxes.
    if (!sysDataModules_Fiscal)
        sysDataModules_Fiscal = new TsysDataModules_Fiscal(QCoreApplication::instance());
    TsysDataModules_Fiscal *m = sysDataModules_Fiscal;
    int regime = 0;
    // The regime comes from the control's branch and period; without a control regime 0 is loaded.
    if (sysControl)
        regime = m->Get_Filial(sysControl->Empresa, sysControl->Estabelecimento,
                               PeriodDate(sysControl->Ano, sysControl->Mes, false), QStringLiteral("ID_REGIME"), 0)
                     .toInt();
    m->LoadRegimeTaxes(regime, false);
}

Money Get_Imposto_Acumulado(int empresa, int filial, int imposto, const QDate &exercicio)
{
    // Uses the global instance as it is, so CreateFiscalModule must have run first.
    return sysDataModules_Fiscal->Get_Imposto_Acumulado(empresa, filial, imposto, exercicio);
}

TsysDataModules_Fiscal::SaldoFilial Get_SaldoFilial(int empresa, int filial, const QString &tipo,
                                                     const QDate &exercicio)
{
    // Forwards to the global instance.
    return sysDataModules_Fiscal->Get_SaldoFilial(empresa, filial, tipo, exercicio);
}

TsysDataModules_Fiscal::Totais Total_Acf(int empresa, int filial, int imposto, int movimento,
                                         const QString &classes, const QDate &exercicio,
                                         fiscal::RegionSet regions, bool acumulado, QChar periodo)
{
    // Forwards to the global instance; the accumulated totals start at the year's first day.
    return sysDataModules_Fiscal->Total_Acf(empresa, filial, imposto, movimento, classes, exercicio, regions,
                                            acumulado, periodo);
}
