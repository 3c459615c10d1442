/*
 * Builds the formula language of the tax assessment: named constants, a script class over
 * TApuracao, a TQuery class over one shared result set, and the functions listed by
 * FormulaFunctions, each bound to a handler that reads or writes through the fiscal data module.
 * Register must run before any formula does, and it fixes the run's company, branch and year from
 * the context's snapshot at that moment. Most handlers find a tax among the month's periods with
 * FindTaxPeriod, check the user's access to another company or branch with CheckAccess, and return
 * several values as one result plus extras. Each function handler, and the Gravar method of
 * TApuracao, is wrapped so that a retryable database conflict is recorded in m_conflict before it
 * propagates.
 */
#include "fiscal/assessment/FormulaLibrary.h"
#include "framework/db/ConflictRetry.h"
#include "framework/routines/Cp1252.h"

#include "fiscal/assessment/AdjustmentRecord.h"
#include "fiscal/core/datamodule/FixedAssetCredit.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/dataset/StoredProc.h"
#include "framework/db/DbError.h"
#include "framework/db/Savepoint.h"
#include "framework/db/Statement.h"
#include "framework/mainwin/MenuRights.h"
#include "framework/routines/Errors.h"
#include "framework/script/Interpreter.h"

#include <QHash>

#include <optional>

using script::Call;
using script::ResultKind;
using script::Value;

namespace assessment {

namespace {

// Maps a database or data-module value to a script value. Invalid or null gives an empty Value;
// Money is tested before the switch because it is a registered user type with no fixed id;
// integers of any width become script integers, and any type not listed falls through to its
// string form.
Value toScript(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return Value();
    if (v.metaType() == QMetaType::fromType<Money>())
        return Value::fromMoney(v.value<Money>());
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return Value::fromInteger(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return Value::fromFloat(v.toDouble());
    case QMetaType::Bool:
        return Value::fromBoolean(v.toBool());
    case QMetaType::QDate:
        return Value::fromDate(v.toDate());
    case QMetaType::QDateTime:
        return Value::fromDateTime(v.toDateTime());
    default:
        return Value::fromString(v.toString());
    }
}

Value money(Money m)
{
    return Value::fromMoney(m);
}

// An empty text gives a null QChar, which FindTaxPeriod takes as "any period".
QChar firstChar(const QString &s)
{
    return s.isEmpty() ? QChar() : s.at(0);
}

QDate monthStart(const QDate &d)
{
    return QDate(d.year(), d.month(), 1);
}

// The branches of a company (each once), for the access check of "every branch".
QList<int> branchesOf(db::Connection &c, int empresa)
{
    QList<int> out;
    // Distinct and ordered, so an access refusal names the lowest refused branch first.
    db::Statement q(c, QStringLiteral("select distinct id_filial from filial where id_empresa=:e order by id_filial"));
    q.bind(QStringLiteral("e"), empresa);
    for (q.open(); q.next();)
        out.append(int(q.value(0).toInt()));
    return out;
}

} // namespace

// The spec table Register walks: name, argument count, result kind and the number of extra results
// beyond the first, so a function returning five values, such as SaldoApurado through setTotals,
// lists 4. The list is built once on first call and shared afterwards.
const QList<FormulaFunctionSpec> &FormulaFunctions()
{
    static const QList<FormulaFunctionSpec> specs = {
        {"Apuracao", 0, ResultKind::Object, 0},
        {"Mes", 0, ResultKind::Integer, 0},
        {"Imposto_Apurado", 3, ResultKind::Object, 0},
        {"Imposto_Acumulado", 5, ResultKind::Float, 0},
        {"SaldoApurado", 7, ResultKind::Float, 4},
        {"TotalClasseFiscal", 8, ResultKind::Float, 4},
        {"SaldoAcumulado", 5, ResultKind::Float, 0},
        {"Abatimento", 5, ResultKind::Float, 1},
        {"Total_OutrosCreDeb", 1, ResultKind::Float, 3},
        {"Abat_dif_aliq", 5, ResultKind::Float, 0},
        {"Gravar_CreDeb", 7, ResultKind::None, 0},
        // The month's fixed-asset credit, then the instalments due, the taxed exits, all exits.
        {"Credito_Imobilizado", 3, ResultKind::Float, 3},
        {"FaixaTabela", 3, ResultKind::Any, 10},
        {"FaixaTabelaImposto", 3, ResultKind::Any, 10},
        {"FaixaTabelaFator", 3, ResultKind::Any, 0},
        {"Saldo_Filial", 4, ResultKind::Float, 1},
        {"Gravar_Saldo_Filial", 6, ResultKind::None, 0},
        {"GetValue_Filial", 4, ResultKind::Any, 0},
        {"GetParametro_Filial", 4, ResultKind::Any, 0},
        {"GetTotalEmpregado", 2, ResultKind::Integer, 0},
        {"Total_Pagamento_Servico", 3, ResultKind::Any, 0},
        {"TotalOutras_Receitas", 2, ResultKind::Any, 12},
        {"TotalOutras_ReceitasFilial", 4, ResultKind::Any, 15},
        {"ExecSQL", 1, ResultKind::Object, 0},
        {"GetImpostoAcumuladoMes", 2, ResultKind::Object, 0},
        {"GetImpostoServicoRetencao", 2, ResultKind::Object, 0},
        {"DaysPerMonth", 2, ResultKind::Integer, 0},
        {"ExtractDay", 1, ResultKind::Integer, 0},
        {"ExtractMonth", 1, ResultKind::Integer, 0},
        {"ExtractYear", 1, ResultKind::Integer, 0},
        // Registered with a floating-point result: the quarters of a month are its point.
        {"MonthsBetween", 2, ResultKind::Float, 0},
        {"DaysBetween", 2, ResultKind::Integer, 0},
        {"IncDay", 2, ResultKind::Date, 0},
        {"IncMonth", 2, ResultKind::Date, 0},
        {"IncYear", 2, ResultKind::Date, 0},
    };
    return specs;
}

// The ExecSQL result set runs on the fiscal connection, and tbEstorno gets the adjustment record's
// layout once here so Gravar_CreDeb can load into it again and again.
FormulaLibrary::FormulaLibrary(TsysDataModules_Fiscal &fiscal, AssessmentContext &context)
    : m_fiscal(fiscal), m_ctx(context), m_tbEstorno(std::make_unique<MemoryDataSet>())
{
    m_query.rows = std::make_unique<SqlQuery>(&fiscal.connection());
    m_query.rows->setObjectName(QStringLiteral("qryExecSQL"));
    m_tbEstorno->setObjectName(QStringLiteral("tbEstorno"));
    AdjustmentRecord::DefineTable(*m_tbEstorno);
}

FormulaLibrary::~FormulaLibrary() = default;

QDate FormulaLibrary::SelectedMonthStart() const
{
    const int m = m_ctx.SelectedMonth();
    // A selected month outside 1..12 falls back to January: month 0 gives the first of January of
    // the snapshot's year.
    return QDate(m_ctx.Snapshot().ano, m >= 1 && m <= 12 ? m : 1, 1);
}

// Raises unless the user may reach the company and branch. The run's own company and branch pass
// at once; branch 0 stands for every branch of the company, each of which must pass, and the error
// names the first refused one.
void FormulaLibrary::CheckAccess(int empresa, int filial) const
{
    const AssessmentSnapshot &s = m_ctx.Snapshot();
    if (empresa == s.empresa && filial == s.filial)
        return;
    // An access callback in the snapshot, when set, takes the place of the GetCompanyAccess lookup
    // for the snapshot's user.
    auto allowed = [&](int e, int f) {
        if (e == s.empresa && f == s.filial)
            return true;
        if (s.companyAccess)
            return s.companyAccess(e, f);
        return GetCompanyAccess(s.usuario, e, f) != 0;
    };
    QList<int> branches = filial == 0 ? branchesOf(m_fiscal.connection(), empresa) : QList<int>{filial};
    if (branches.isEmpty())
        branches = {0};   // a company without branches: nothing the user was ever given
    for (int f : branches)
        if (!allowed(empresa, f))
            RaiseSysError(QStringLiteral("Acesso negado à empresa [%1], filial [%2] !").arg(empresa).arg(f));
}

// Returns the first of the month's periods, in MonthPeriods order, whose tax type or tax code
// matches (either one is enough) and, when periodo is not null, whose period matches too. With no
// match it raises, naming the period only when one was given and namePeriod is set. The reference
// is to the context's own period object, so changes through it reach the run.
TApuracao &FormulaLibrary::FindTaxPeriod(const QString &tipo, int codigo, QChar periodo, bool namePeriod) const
{
    for (TApuracao *a : m_ctx.MonthPeriods()) {
        // Example: tipo "02" with codigo 0 matches a period whose type is "02" whatever its code,
        // and also one with code 0 whatever its type.
        if (a->Tipo_Imposto != tipo && a->Id_Imposto != codigo)
            continue;
        if (!periodo.isNull() && a->Periodo != periodo)
            continue;
        return *a;
    }
    if (!periodo.isNull() && namePeriod)
        RaiseSysError(QStringLiteral("O Imposto do tipo [%1], com o código [%2] para o período [%3] não foi "
                                     "encontrado na lista de impostos do mês !")
                          .arg(tipo)
                          .arg(codigo)
                          .arg(periodo));
    // Also reached when a period was given but namePeriod is false: that message leaves the period
    // out.
    RaiseSysError(QStringLiteral("O Imposto do tipo [%1], com o código [%2] não foi encontrado na lista de "
                                 "impostos do mês !")
                      .arg(tipo)
                      .arg(codigo));
}

// Writes one adjustment value and its description into the tax period's adjustment record for the
// selected month, resets the period's status to '0', and marks the tax's totals as stale.
void FormulaLibrary::Gravar_CreDeb(const QString &tipo, int codigo, QChar periodo, int kind, int slot, Money value,
                                   const QString &description)
{
    TApuracao &tax = FindTaxPeriod(tipo, codigo, periodo);
    const AssessmentSnapshot &s = m_ctx.Snapshot();
    const QDate month = SelectedMonthStart();
    // One transaction for the record and the period's status: both or neither (and both again
    // after another user's conflicting transaction). Inside the run's transaction, a savepoint
    // keeps them together.
    db::Connection &conn = m_fiscal.connection();
    // Checked once before any attempt: when the caller already holds a transaction, each attempt
    // works inside a savepoint of it.
    const bool joins = conn.inTransaction();
    db::RunRetryingConflicts(conn, m_fiscal.WriteOptions(), [&] {
        std::optional<db::Savepoint> both;
        if (joins)
            both.emplace(conn);
        // Loaded inside the retried body, so each attempt reads the record afresh rather than
        // carrying edits from a failed one.
        AdjustmentRecord::Load(*m_tbEstorno, m_fiscal, s.empresa, s.filial, tax.Id_Imposto, tax.Periodo, month, true);
        // An unknown kind or slot edits nothing, yet the record is still saved and the status
        // still reset.
        if (const AdjustmentSlot *where = AdjustmentRecord::Slot(kind, slot)) {
            m_tbEstorno->edit();
            m_tbEstorno->fieldByName(where->descField).setValue(description);
            m_tbEstorno->fieldByName(where->valueField).setValue(QVariant::fromValue(value));
            m_tbEstorno->post();
        }
        AdjustmentRecord::Save(*m_tbEstorno, m_fiscal.connection());
        m_fiscal.Set_SituacaoImposto(s.empresa, s.filial, tax.Id_Imposto, month, tax.Periodo, QLatin1Char('0'));
        if (both)
            both->release();
    }, m_fiscal.Retry);
    // The tax's totals hold the old adjustments: they are read again before the next use.
    for (TApuracao *a : m_ctx.MonthPeriods())
        if (a->Id_Imposto == tax.Id_Imposto) {
            // Matched by tax id alone, whatever the period, and only the first such period is
            // marked before the loop stops.
            a->SaldoAtualizado = false;
            break;
        }
}

// Runs a formula's SELECT into the shared query m_query, which the ExecSQL script function then
// hands back as a TQuery.
void FormulaLibrary::ExecSQL(const QString &statement)
{
    // The formula's own text: a character the database cannot hold is the formula's to mend.
    cp1252::requireEncodable(statement, QStringLiteral("ExecSQL"));
    SqlQuery &q = *m_query.rows;
    // The previous result set is closed and its text cleared first, so a TQuery a formula still
    // holds now shows this statement's rows.
    q.close();
    q.clearSql();
    q.sql() << statement;
    db::Connection &c = m_fiscal.connection();
    // A formula may read anything, but change nothing: one SELECT, in a read-only transaction
    // (which also stops a selectable procedure that would write). What the run wrote so far is
    // committed first.
    m_ctx.CommitRunWrites();
    // If a transaction is still open after CommitRunWrites, the statement is refused rather than
    // run inside it.
    if (c.inTransaction())
        RaiseSysError(QStringLiteral("ExecSQL: a consulta não pode ser feita dentro de outra transação !"));
    db::TransactionOptions ro;
    ro.readOnly = true;
    c.startTransaction(ro);
    try {
        // The kind is checked after the read-only transaction starts, so a refused statement also
        // goes through the rollback below.
        if (q.statement().kind() != db::Statement::Kind::Select)
            RaiseSysError(QStringLiteral("ExecSQL: somente consultas (select) são permitidas !"));
        q.open();
        // The transaction is committed while the query itself is not closed here, leaving its rows
        // for the formula to walk.
        c.commit();
    } catch (...) {
        // On any failure the query is closed and an open transaction rolled back, then the error
        // is rethrown unchanged, leaving the connection outside a transaction.
        q.close();
        if (c.inTransaction())
            c.rollback();
        throw;
    }
}

namespace {

// A named constant of the formulas: a text when text is given, else the integer.
struct LibraryConstant
{
    const char *name;
    // Ignored when text is set.
    int64_t number;
    const char *text;
};

const LibraryConstant kLibraryConstants[] = {
    // True and False are the integers 1 and 0: formulas add them up.
    {"True", 1, nullptr}, {"False", 0, nullptr},
    // Months.
    {"mesJaneiro", 1, nullptr}, {"mesFevereiro", 2, nullptr}, {"mesMarco", 3, nullptr}, {"mesAbril", 4, nullptr},
    {"mesMaio", 5, nullptr}, {"mesJunho", 6, nullptr}, {"mesJulho", 7, nullptr}, {"mesAgosto", 8, nullptr},
    {"mesSetembro", 9, nullptr}, {"mesOutubro", 10, nullptr}, {"mesNovembro", 11, nullptr},
    {"mesDezembro", 12, nullptr},
    // Tax types (IM_TIPO).
    {"tipoSUBST", 0, "00"}, {"tipoDIF_ALIQ", 0, "01"}, {"tipoICMS", 0, "02"}, {"tipoIPI", 0, "03"},
    {"tipoCOFINS", 0, "04"}, {"tipoSIMPLES", 0, "05"}, {"tipoISS", 0, "06"}, {"tipoIRRF", 0, "07"},
    {"tipoIRPJ", 0, "08"}, {"tipoCONT_SOCIAL", 0, "09"}, {"tipoSIMBAHIA", 0, "10"}, {"tipoIRPF", 0, "11"},
    {"tipoPIS", 0, "12"}, {"tipoOUTRO", 0, "99"},
    // Movements.
    {"mvEntrada", 0, nullptr}, {"mvSaida", 1, nullptr}, {"mvServico", 2, nullptr},
    // Periods.
    {"perPrimeiro", 0, "1"}, {"perSegundo", 0, "2"}, {"perTerceiro", 0, "3"}, {"perQuarto", 0, "4"},
    // Fiscal classes (CF_CLASSE_FISCAL).
    {"cf_COMPRA_VENDA", 0, "00"}, {"cf_COMPRA_VENDA_IMOB", 0, "01"}, {"cf_AQUIS_MAT_USO_CONSUMO", 0, "02"},
    {"cf_TRANSFERENCIA", 0, "03"}, {"cf_TRANSF_IMOB", 0, "04"}, {"cf_TRANSF_MAT_USO_CONSUMO", 0, "05"},
    {"cf_DEVOLUCAO", 0, "06"}, {"cf_TRANSPORTE", 0, "07"}, {"cf_ENERGIA_ELETRICA", 0, "08"},
    {"cf_COMUNICACAO", 0, "09"}, {"cf_ENTRADA_SAIDA_INSUMOS", 0, "10"}, {"cf_OUTROS", 0, "11"},
    // Regions of the totals by fiscal class.
    {"cf_ValDentro_Estado", 0, nullptr}, {"cf_ValFora_Estado", 1, nullptr}, {"cf_ValExterior", 2, nullptr},
    {"cf_ValSul_Sudeste", 3, nullptr}, {"cf_ValNorte_C_Oeste", 4, nullptr}, {"cf_ValEstado_Exterior", 5, nullptr},
    // Adjustment kinds and other-revenue bands.
    {"dcOutrosCreditos", 0, nullptr}, {"dcEstornoDebitos", 1, nullptr}, {"dcOutrosDebitos", 2, nullptr},
    {"dcEstornoCreditos", 3, nullptr}, {"orPrimeiro", 1, nullptr}, {"orSegundo", 2, nullptr},
    {"orTerceiro", 3, nullptr},
    // Branch accumulators (SD_TIPO).
    {"sdGrandeTotal", 0, "00"}, {"sdFatBrutEntrada", 0, "01"}, {"sdFatBrutSaida", 0, "02"}, {"sdSIMBAHIA", 0, "03"},
    {"sdSIMBAHIA_Emprego", 0, "04"}, {"sdSIMPLES", 0, "05"}, {"sdFatBruto", 0, "06"},
    // Period kinds.
    {"impDecendial", 0, "D"}, {"impQuinzenal", 0, "Q"}, {"impMensal", 0, "M"}, {"impTrimestral", 0, "T"},
};

// A reader's totals as a call's results: base, tax, exempt, other, accounting value.
void setTotals(Call &c, const TsysDataModules_Fiscal::Totais &t)
{
    // The script sees the first value as the function's result and the rest as extra results in
    // this order, five in all, matching the 4 extras listed for SaldoApurado and
    // TotalClasseFiscal.
    c.setResult(money(t.base));
    c.addResult(money(t.imposto));
    c.addResult(money(t.isentas));
    c.addResult(money(t.outras));
    c.addResult(money(t.contabil));
}

// Needs a non-empty vector: the first element becomes the result and each later one an extra; the
// callers here pass 13 or 16 values.
void setResults(Call &c, const std::vector<Money> &v)
{
    c.setResult(money(v[0]));
    for (size_t i = 1; i < v.size(); ++i)
        c.addResult(money(v[i]));
}

// A branch's field or parameter, or the default given where it holds nothing.
Value valueOrDefault(const QVariant &v, const QString &def)
{
    // An invalid value or one whose text is empty yields the default as a string; anything else
    // keeps its own type through toScript.
    return !v.isValid() || v.toString().isEmpty() ? Value::fromString(def) : toScript(v);
}

// The branch given, or every branch of the company for branch 0.
QList<int> branchesOrOne(db::Connection &c, int empresa, int filial)
{
    return filial == 0 ? branchesOf(c, empresa) : QList<int>{filial};
}

// The other revenues of a branch's month: 13 values in the order of the run's own function, 16 in
// the order of the per-branch one (the same first nine, then the social contribution before the
// fixed assets and the untaxed returns); zeros when the month has none.
std::vector<Money> otherRevenues(TsysDataModules_Fiscal &f, int e, int b, bool acc, const QDate &d, bool filialOrder)
{
    static const char *const runTail[] = {"OR_VAL_COFINS", "OR_VAL_CS", "OR_VAL_PIS", "OR_VAL_ISS"};
    static const char *const filialTail[] = {"OR_VAL_CS",  "OR_VALOR_IMOBILIZADO",          "OR_VAL_COFINS",
                                             "OR_VAL_PIS", "OR_VAL_ISS",                    "OR_VAL_DEVOLUCAO_VENDA_N_TRIB",
                                             "OR_VAL_DEVOLUCAO_COMPRA_N_TRIB"};
    // With no other-revenue record for the branch and month, zeros come back in the same count as
    // a filled result, so callers can add slot by slot.
    if (!f.Existe_OutraReceita(e, b, d, acc))
        return std::vector<Money>(filialOrder ? 16 : 13);
    StoredProc &p = f.spLocateOutraReceita();
    auto out = [&p](const char *name) {
        // Each output parameter is looked up with an "R" prefix; one the procedure lacks counts as
        // zero.
        StoredProc::Param *param = p.findParam(QLatin1String("R") + QLatin1String(name));
        return param ? param->value.toMoney() : Money();
    };
    // The two service amounts are summed into one slot, so the nine shared values come from ten
    // parameters.
    std::vector<Money> v = {out("OR_VAL_MERCADORIA"),        out("OR_VAL_COMBUSTIVEL"),
                            out("OR_VAL_SERVICO1") + out("OR_VAL_SERVICO2"),
                            out("OR_VAL_IRRF"),              out("OR_VAL_OUTRAS_RECEITAS"),
                            out("OR_VAL_RECEITA_FINANCEIRA"), out("OR_VAL_DEVOLUCAO_VENDA"),
                            out("OR_VAL_DEVOLUCAO_COMPRA"),  out("OR_LUCRO_PRESUMIDO")};
    if (filialOrder)
        for (const char *name : filialTail)
            v.push_back(out(name));
    else
        for (const char *name : runTail)
            v.push_back(out(name));
    return v;
}

} // namespace

void FormulaLibrary::Register(script::Interpreter &in)
{
    // Classes are registered before the functions because the result types of Apuracao,
    // Imposto_Apurado and the query functions refer to them; each function then takes its handler
    // from the map by name.
    registerConstants(in);
    script::ClassInfo &apu = registerPeriodClass(in);
    script::ClassInfo &qry = registerQueryClass(in);
    // The screen stands behind `self` in name only: an object with no members.
    script::ClassInfo &screen = in.registerClass<Self>(QStringLiteral("TDlgApuracao"));
    in.registerObject(QStringLiteral("self"), screen.wrap(&m_self));
    in.setDefaultInstance(screen.wrap(&m_self));

    Handlers h;
    addPeriodFunctions(h, apu);
    addBalanceFunctions(h);
    addTableFunctions(h);
    addBranchFunctions(h);
    addRevenueFunctions(h);
    addQueryFunctions(h, qry);
    addDateFunctions(h);
    for (const FormulaFunctionSpec &spec : FormulaFunctions()) {
        const QString name = QString::fromLatin1(spec.name);
        script::ResultType result(spec.resultKind);
        // Only these two return a period object; every other Object-kind function returns the
        // shared TQuery.
        if (name == QLatin1String("Apuracao") || name == QLatin1String("Imposto_Apurado"))
            result = script::ResultType(apu);
        else if (spec.resultKind == ResultKind::Object)
            result = script::ResultType(qry);
        // A name with no handler in the map gets an empty handler, which notingConflicts passes on
        // unwrapped.
        in.registerFunction(name, spec.argCount, result, notingConflicts(h.value(name)), spec.extraResults);
    }
}

// Wraps a handler so that a retryable database error is stored in m_conflict and then rethrown
// unchanged; any other error passes straight through without being stored.
script::Handler FormulaLibrary::notingConflicts(script::Handler handler)
{
    if (!handler)
        return handler;
    return [this, handler = std::move(handler)](Call &c) {
        try {
            handler(c);
        } catch (const db::DbError &e) {
            if (e.isRetryable())
                m_conflict = std::current_exception();
            throw;
        }
    };
}

// The constants, then the run's company, branch and year.
void FormulaLibrary::registerConstants(script::Interpreter &in)
{
    for (const LibraryConstant &k : kLibraryConstants)
        in.registerConstant(QString::fromLatin1(k.name), k.text ? Value::fromString(QString::fromLatin1(k.text))
                                                                 : Value::fromInteger(k.number));
    const AssessmentSnapshot &snap = m_ctx.Snapshot();
    // The run's company, branch and year are fixed at registration time from the snapshot.
    in.registerConstant(QStringLiteral("Id_Empresa"), Value::fromInteger(snap.empresa));
    in.registerConstant(QStringLiteral("Id_Filial"), Value::fromInteger(snap.filial));
    in.registerConstant(QStringLiteral("Ano"), Value::fromInteger(snap.ano));
}

// `TApuracao`: a period's figures, the two values a formula sets, the arrays by index and Gravar.
script::ClassInfo &FormulaLibrary::registerPeriodClass(script::Interpreter &in)
{
    using A = TApuracao;
    script::ClassInfo &apu = in.registerClass<A>(QStringLiteral("TApuracao"));
    apu.addProperty<A>(QStringLiteral("Id_Imposto"), [](A &a) { return Value::fromInteger(a.Id_Imposto); });
    apu.addProperty<A>(QStringLiteral("Nome_Imposto"), [](A &a) { return Value::fromString(a.Nome_Imposto); });
    apu.addProperty<A>(QStringLiteral("Tipo_Periodo"), [](A &a) { return Value::fromString(QString(a.Tipo_Periodo)); });
    apu.addProperty<A>(QStringLiteral("Tipo_Imposto"), [](A &a) { return Value::fromString(a.Tipo_Imposto); });
    apu.addProperty<A>(QStringLiteral("Periodo"), [](A &a) { return Value::fromString(QString(a.Periodo)); });
    apu.addProperty<A>(QStringLiteral("Vigora"), [](A &a) { return Value::fromDate(a.Vigora); });
    // Valor and Valor_Sd_Credor are the only properties with a setter; every other property is
    // read-only to formulas.
    apu.addProperty<A>(
        QStringLiteral("Valor"), [](A &a) { return money(a.Valor); }, [](A &a, const Value &v) { a.Valor = v.toMoney(); });
    apu.addProperty<A>(QStringLiteral("Valor_Sd_Anterior"), [](A &a) { return money(a.Valor_Sd_Anterior); });
    apu.addProperty<A>(
        QStringLiteral("Valor_Sd_Credor"), [](A &a) { return money(a.Valor_Sd_Credor); },
        [](A &a, const Value &v) { a.Valor_Sd_Credor = v.toMoney(); });
    apu.addProperty<A>(QStringLiteral("SaldoAtualizado"), [](A &a) { return Value::fromBoolean(a.SaldoAtualizado); });
    apu.addProperty<A>(QStringLiteral("Id_Tabela"), [](A &a) { return Value::fromInteger(a.Id_Tabela); });
    apu.addProperty<A>(QStringLiteral("Id_Tabela2"), [](A &a) { return Value::fromInteger(a.Id_Tabela2); });
    apu.addProperty<A>(QStringLiteral("Id_Tabela_Fator"), [](A &a) { return Value::fromInteger(a.Id_Tabela_Fator); });
    using Accessor = Money (A::*)(int) const;
    const std::pair<const char *, Accessor> arrays[] = {
        {"Valor_Contabil", &A::Valor_Contabil}, {"Valor_Base", &A::Valor_Base},
        {"Valor_Imposto", &A::Valor_Imposto},   {"Valor_Isentas", &A::Valor_Isentas},
        {"Valor_Outras", &A::Valor_Outras},     {"Valor_OutrosCreDeb", &A::Valor_OutrosCreDeb},
        {"Valor_Estornos", &A::Valor_Estornos}};
    // Each array is a one-argument method, so a formula reads Valor_Base(mvSaida), and an index
    // outside 0..2 raises through the accessor.
    for (const auto &[name, get] : arrays)
        apu.addMethod(QString::fromLatin1(name), 1, ResultKind::Float, [get = get](Call &c) {
            c.setResult(money((c.self<A>().*get)(int(c.integer(0)))));
        });
    // Stores for the run's company and branch and the selected month, and is wrapped because it
    // writes to the database.
    apu.addMethod(QStringLiteral("Gravar"), 0, ResultKind::None, notingConflicts([this](Call &c) {
        const AssessmentSnapshot &s = m_ctx.Snapshot();
        c.self<A>().Gravar(m_fiscal, s.empresa, s.filial, SelectedMonthStart());
    }));
    return apu;
}

// `TQuery`: the shared result set, read row by row.
script::ClassInfo &FormulaLibrary::registerQueryClass(script::Interpreter &in)
{
    using Q = AssessmentQuery;
    script::ClassInfo &qry = in.registerClass<Q>(QStringLiteral("TQuery"));
    // Raises when there is no current row, so a formula must test Eof before reading.
    qry.addMethod(QStringLiteral("GetValue"), 1, ResultKind::Any, [](Call &c) {
        SqlQuery &q = *c.self<Q>().rows;
        if (!q.isActive() || q.isEmpty() || q.eof())
            RaiseSysError(QStringLiteral("TQuery.GetValue: não há registro corrente !"));
        c.setResult(toScript(q.fieldByName(c.text(0)).value()));
    });
    qry.addMethod(QStringLiteral("First"), 0, ResultKind::None, [](Call &c) {
        SqlQuery &q = *c.self<Q>().rows;
        // First and Next do nothing on a query that is not active.
        if (q.isActive())
            q.first();
    });
    qry.addMethod(QStringLiteral("Next"), 0, ResultKind::None, [](Call &c) {
        SqlQuery &q = *c.self<Q>().rows;
        if (q.isActive())
            q.next();
    });
    qry.addMethod(QStringLiteral("Eof"), 0, ResultKind::Integer, [](Call &c) {
        SqlQuery &q = *c.self<Q>().rows;
        // An inactive or empty query reports end of data as 1, so a loop while Eof = 0 simply does
        // not run.
        c.setResult(Value::fromInteger(!q.isActive() || q.isEmpty() || q.eof() ? 1 : 0));
    });
    return qry;
}

TApuracao &FormulaLibrary::runningPeriod() const
{
    // The period being assessed; with none, functions that need it raise a message instead of
    // reading through a null pointer.
    TApuracao *a = m_ctx.CurrentValue();
    if (!a)
        RaiseSysError(QStringLiteral("Nenhum período em apuração !"));
    return *a;
}

QChar FormulaLibrary::readersPeriod() const
{
    const TApuracao &a = runningPeriod();
    // Quarterly periods (type 'T') are read by the data readers as period '1'; any other type
    // passes its own period, so a 'Q' period '2' reads '2'.
    return a.Tipo_Periodo == QLatin1Char('T') ? QLatin1Char('1') : a.Periodo;
}

void FormulaLibrary::checkNamedCompany(int empresa, int filial) const
{
    // A company code below 1 skips the access check; only codes of 1 or more are checked.
    if (empresa >= 1)
        CheckAccess(empresa, filial);
}

// The running period, the month, and a tax of the month already assessed.
void FormulaLibrary::addPeriodFunctions(Handlers &h, script::ClassInfo &apu)
{
    TsysDataModules_Fiscal &f = m_fiscal;
    h["Apuracao"] = [this, &apu](Call &c) { c.setResult(apu.wrap(m_ctx.CurrentValue())); };
    h["Mes"] = [this](Call &c) { c.setResult(Value::fromInteger(m_ctx.SelectedMonth())); };
    h["Imposto_Apurado"] = [this, &apu, &f](Call &c) {
        // Looked up with the first character of the period text, so an empty period text matches
        // any period of the tax.
        TApuracao &a = FindTaxPeriod(c.text(0), int(c.integer(1)), firstChar(c.text(2)));
        const AssessmentSnapshot &s = m_ctx.Snapshot();
        // The tax must already be assessed (status '2') for the run's company, branch and selected
        // month before a formula may use its figures.
        if (f.Get_SituacaoImposto(s.empresa, s.filial, a.Id_Imposto, SelectedMonthStart(), a.Periodo) != QLatin1Char('2'))
            RaiseSysError(QStringLiteral("O Imposto [%1] deve ser apurado antes deste !").arg(a.Nome_Imposto));
        c.setResult(apu.wrap(&a));
    };
    h["Imposto_Acumulado"] = [this, &f](Call &c) {
        const int e = int(c.integer(0)), b = int(c.integer(1));
        const QDate d = c.date(4);
        // Always looked up as period '1', and a not-found message leaves the period out.
        TApuracao &a = FindTaxPeriod(c.text(2), int(c.integer(3)), QLatin1Char('1'), false);
        checkNamedCompany(e, b);
        // The status check runs only for a company of 1 or more and uses the first day of the
        // given date's month, while the total is read with the date as given.
        if (e >= 1 && f.Get_SituacaoImposto(e, b, a.Id_Imposto, monthStart(d), QLatin1Char('1')) != QLatin1Char('2'))
            RaiseSysError(QStringLiteral("O Imposto [%1] deve ser apurado antes deste !").arg(a.Nome_Imposto));
        c.setResult(money(f.Get_Imposto_Acumulado(e, b, a.Id_Imposto, d)));
    };
}

// Balances and totals of a tax, its reductions and adjustments, and the writing of an adjustment.
void FormulaLibrary::addBalanceFunctions(Handlers &h)
{
    TsysDataModules_Fiscal &f = m_fiscal;
    h["SaldoApurado"] = [this, &f](Call &c) {
        const int e = int(c.integer(0)), b = int(c.integer(1));
        // The null period makes any period of the tax match; only its id is used from here on.
        TApuracao &a = FindTaxPeriod(c.text(2), int(c.integer(3)), QChar());
        checkNamedCompany(e, b);
        // The period is not an argument: readersPeriod supplies it from the running period.
        setTotals(c, f.Get_SaldoApurado(e, b, a.Id_Imposto, c.date(5), readersPeriod(), int(c.integer(4)), c.boolean(6)));
    };
    h["TotalClasseFiscal"] = [this, &f](Call &c) {
        const int e = int(c.integer(0)), b = int(c.integer(1));
        TApuracao &a = FindTaxPeriod(c.text(2), int(c.integer(3)), QChar());
        checkNamedCompany(e, b);
        // The regions are fixed to state, other states and abroad; the formula gives only class,
        // date and flag.
        setTotals(c, f.Total_Acf(e, b, a.Id_Imposto, int(c.integer(4)), c.text(5), c.date(6),
                                 fiscal::RegionsStateOtherAbroad, c.boolean(7), readersPeriod()));
    };
    h["SaldoAcumulado"] = [this, &f](Call &c) {
        const int e = int(c.integer(0)), b = int(c.integer(1));
        TApuracao &a = FindTaxPeriod(c.text(2), int(c.integer(3)), QChar());
        // Unlike SaldoApurado, the access check runs for any company code, including codes below
        // 1.
        CheckAccess(e, b);
        // Reads with the running period's own period, without the quarterly mapping of
        // readersPeriod.
        c.setResult(money(f.Get_SaldoImpostoAcumulado(e, b, a.Id_Imposto, c.date(4), runningPeriod().Periodo)));
    };
    h["Abatimento"] = [this, &f](Call &c) {
        const int e = int(c.integer(0)), b = int(c.integer(1));
        TApuracao &a = FindTaxPeriod(c.text(2), int(c.integer(3)), QChar());
        CheckAccess(e, b);
        const TsysDataModules_Fiscal::Abatimento r =
            f.Get_Abatimento(e, b, a.Id_Imposto, c.date(4), runningPeriod().Periodo);
        c.setResult(money(r.base));
        c.addResult(money(r.valor));
    };
    h["Total_OutrosCreDeb"] = [this, &f](Call &c) {
        const AssessmentSnapshot &s = m_ctx.Snapshot();
        const TsysDataModules_Fiscal::OutroDebCre r =
            f.Get_TotalOutroDebCre(s.empresa, s.filial, runningPeriod().Id_Imposto, c.date(0), readersPeriod());
        c.setResult(money(r.estornoDebito));
        c.addResult(money(r.outroCredito));
        c.addResult(money(r.outroDebito));
        c.addResult(money(r.estornoCredito));
    };
    h["Abat_dif_aliq"] = [this, &f](Call &c) {
        const int e = int(c.integer(0)), b = int(c.integer(1));
        c.arg(4);   // required, not read
        CheckAccess(e, b);
        c.setResult(money(f.Get_AbatDifAliq(e, b, c.date(2), firstChar(c.text(3)))));
    };
    h["Credito_Imobilizado"] = [this, &f](Call &c) {
        const int e = int(c.integer(0)), b = int(c.integer(1));
        CheckAccess(e, b);
        const fiscal::FixedAssetMonthCredit r = fiscal::ReadFixedAssetMonthCredit(f.connection(), e, b, c.date(2));
        c.setResult(money(r.credit()));
        c.addResult(money(r.instalments));
        c.addResult(money(r.taxedExits));
        c.addResult(money(r.allExits));
    };
    h["Gravar_CreDeb"] = [this](Call &c) {
        // Argument 3 picks the adjustment kind and argument 4 the slot within it;
        // AdjustmentRecord::Slot maps the pair to the record's fields.
        Gravar_CreDeb(c.text(0), int(c.integer(1)), firstChar(c.text(2)), int(c.integer(3)), int(c.integer(4)),
                      c.money(5), c.text(6));
    };
}

// The bands of a rate table: one function under two names, and the band's factor.
void FormulaLibrary::addTableFunctions(Handlers &h)
{
    TsysDataModules_Fiscal &f = m_fiscal;
    auto faixa = [&f](Call &c) {
        // Argument 1 is the amount whose band is sought and argument 2 the date, passed date
        // first; the result is the band's percentage plus ten amounts, matching the 10 extras in
        // the spec.
        const TsysDataModules_Fiscal::FaixaTabela r = f.Get_FaixaTabela(int(c.integer(0)), c.date(2), c.money(1));
        c.setResult(money(r.percentual));
        for (Money m : {r.valor, r.teto, r.irpj, r.csll, r.cofins, r.pis, r.inss, r.icms, r.ipi, r.iss})
            c.addResult(money(m));
    };
    h["FaixaTabela"] = faixa;
    h["FaixaTabelaImposto"] = faixa;
    h["FaixaTabelaFator"] = [&f](Call &c) {
        // The band's factor as an integer, found from the same table, date and amount as
        // FaixaTabela.
        c.setResult(Value::fromInteger(f.Get_TabelaFatorFaixa(int(c.integer(0)), c.date(2), c.money(1))));
    };
}

// What a branch keeps: its balances, its fields and parameters, its employees and services paid.
void FormulaLibrary::addBranchFunctions(Handlers &h)
{
    TsysDataModules_Fiscal &f = m_fiscal;
    h["Saldo_Filial"] = [this, &f](Call &c) {
        const int e = int(c.integer(0)), b = int(c.integer(1));
        // Reading skips the check for a company code below 1, while Gravar_Saldo_Filial checks
        // every code.
        checkNamedCompany(e, b);
        const TsysDataModules_Fiscal::SaldoFilial r = f.Get_SaldoFilial(e, b, c.text(2), c.date(3));
        c.setResult(money(r.aliquota));
        c.addResult(money(r.valor));
    };
    h["Gravar_Saldo_Filial"] = [this, &f](Call &c) {
        const int e = int(c.integer(0)), b = int(c.integer(1));
        CheckAccess(e, b);
        f.Set_SaldoFilial(e, b, c.text(2), c.date(3), c.money(4), c.money(5));
    };
    h["GetValue_Filial"] = [this, &f](Call &c) {
        const int e = int(c.integer(0)), b = int(c.integer(1));
        CheckAccess(e, b);
        const QString def = c.text(3);
        // The default goes to the data module and also to valueOrDefault, so an empty stored value
        // also yields it.
        c.setResult(valueOrDefault(f.Get_Filial(e, b, SelectedMonthStart(), c.text(2), def, true), def));
    };
    h["GetParametro_Filial"] = [this, &f](Call &c) {
        const int e = int(c.integer(0)), b = int(c.integer(1));
        CheckAccess(e, b);
        const QString def = c.text(3);
        c.setResult(valueOrDefault(f.Get_ParametroFilial(e, b, c.text(2), def), def));
    };
    h["GetTotalEmpregado"] = [this, &f](Call &c) {
        const int e = int(c.integer(0)), b = int(c.integer(1));
        CheckAccess(e, b);
        c.setResult(Value::fromInteger(f.Get_TotalEmpregado(e, b)));
    };
    h["Total_Pagamento_Servico"] = [this, &f](Call &c) {
        // The company and branch given are the ones read (0 = every branch of the company).
        const int e = int(c.integer(0)), b = int(c.integer(1));
        CheckAccess(e, b);
        const QDate d = c.date(2);
        // Last day of the date's month: payments are summed from the given date to that day, so in
        // a leap year a date in February ends on the 29th.
        const QDate fim(d.year(), d.month(), d.daysInMonth());
        Money total;
        // Branch 0 sums every branch of the company; a company with no branches sums nothing and
        // returns zero.
        for (int branch : branchesOrOne(f.connection(), e, b))
            total += f.Get_PagamentoServico(e, branch, d, fim);
        c.setResult(money(total));
    };
}

// The other revenues of the month: the run's branch, or a company's branches added up.
void FormulaLibrary::addRevenueFunctions(Handlers &h)
{
    TsysDataModules_Fiscal &f = m_fiscal;
    h["TotalOutras_Receitas"] = [this, &f](Call &c) {
        const AssessmentSnapshot &s = m_ctx.Snapshot();
        // Always the run's own branch, with no access check; the formula gives only the flag and
        // the date.
        setResults(c, otherRevenues(f, s.empresa, s.filial, c.boolean(0), c.date(1), false));
    };
    h["TotalOutras_ReceitasFilial"] = [this, &f](Call &c) {
        const int e = int(c.integer(0)), b = int(c.integer(1));
        // A company code of 0 or below is refused outright here, unlike the functions that merely
        // skip the check.
        if (e < 1)
            RaiseSysError(QStringLiteral("GetOutras_Receitas_Filial: Código da empresa deve ser maior que ZERO !"));
        CheckAccess(e, b);
        const bool acc = c.boolean(2);
        const QDate d = c.date(3);
        // Sixteen zeros to start, then each branch's values are added slot by slot: two branches
        // with 100 and 50 in slot 0 give 150.
        std::vector<Money> sum(16);
        for (int branch : branchesOrOne(f.connection(), e, b)) {
            const std::vector<Money> v = otherRevenues(f, e, branch, acc, d, true);
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += v[i];
        }
        setResults(c, sum);
    };
}

// The functions that fill the shared query: a formula's own SELECT and the month's assessed taxes.
void FormulaLibrary::addQueryFunctions(Handlers &h, script::ClassInfo &qry)
{
    TsysDataModules_Fiscal &f = m_fiscal;
    // Every query function refills the same m_query, so a TQuery returned by an earlier call now
    // shows the newest rows.
    h["ExecSQL"] = [this, &qry](Call &c) {
        ExecSQL(c.text(0));
        c.setResult(qry.wrap(&m_query));
    };
    h["GetImpostoAcumuladoMes"] = [this, &f, &qry](Call &c) {
        const int e = int(c.integer(0));
        // Branch 0, so the check covers every branch of the company.
        CheckAccess(e, 0);
        f.Abrir_ApuracaoImpostoMes(*m_query.rows, e, c.date(1));
        c.setResult(qry.wrap(&m_query));
    };
    h["GetImpostoServicoRetencao"] = [this, &f, &qry](Call &c) {
        const int e = int(c.integer(0));
        CheckAccess(e, 0);
        f.Abrir_ApuracaoServicoRetencao(*m_query.rows, e, c.date(1));
        c.setResult(qry.wrap(&m_query));
    };
}

void FormulaLibrary::addDateFunctions(Handlers &h)
{
    h["DaysPerMonth"] = [](Call &c) { c.setResult(Value::fromInteger(DaysPerMonth(int(c.integer(0)), int(c.integer(1))))); };
    h["ExtractDay"] = [](Call &c) { c.setResult(Value::fromInteger(c.date(0).day())); };
    h["ExtractMonth"] = [](Call &c) { c.setResult(Value::fromInteger(c.date(0).month())); };
    h["ExtractYear"] = [](Call &c) { c.setResult(Value::fromInteger(c.date(0).year())); };
    // Returned as a float: whole months plus a quarter-step fraction.
    h["MonthsBetween"] = [](Call &c) { c.setResult(Value::fromFloat(MonthsBetween(c.date(0), c.date(1)))); };
    h["DaysBetween"] = [](Call &c) { c.setResult(Value::fromInteger(DaysBetween(c.date(0), c.date(1)))); };
    h["IncDay"] = [](Call &c) { c.setResult(Value::fromDate(c.date(0).addDays(c.integer(1)))); };
    h["IncMonth"] = [](Call &c) { c.setResult(Value::fromDate(c.date(0).addMonths(int(c.integer(1))))); };
    h["IncYear"] = [](Call &c) { c.setResult(Value::fromDate(c.date(0).addYears(int(c.integer(1))))); };
}

// -------------------------------------------------------------------------- dates

int DaysPerMonth(int year, int month)
{
    // Raises for a month or year that makes no valid first day, such as month 13.
    const QDate d(year, month, 1);
    if (!d.isValid())
        RaiseSysError(QStringLiteral("DaysPerMonth: mês [%1/%2] inválido !").arg(month).arg(year));
    return d.daysInMonth();
}

// Counts whole months from the earlier to the later date, then turns the days left into a
// fraction: 2 to 6 days give 0.25, 7 to 14 give 0.5, 15 to 20 give 0.75, more than 20 a full
// month. Example: the 10th of month 1 to the 28th of month 3 gives 2 whole months and 18 days
// left, so 2.75.
double MonthsBetween(const QDate &a, const QDate &b)
{
    const QDate from = qMin(a, b);
    const QDate to = qMax(a, b);
    int months = 0;
    // Counts forward from the earlier date instead of dividing days, so month lengths and Qt's
    // clamping of the day at a short month's end are respected.
    while (from.addMonths(months + 1) <= to)
        ++months;
    const qint64 left = from.addMonths(months).daysTo(to);
    double part = 0;
    // 0 or 1 day left adds nothing.
    if (left > 20)
        part = 1;
    else if (left >= 15)
        part = 0.75;
    else if (left >= 7)
        part = 0.5;
    else if (left >= 2)
        part = 0.25;
    return months + part;
}

int DaysBetween(const QDate &start, const QDate &end)
{
    // Counts both ends: the same day gives 1, and an end before the start gives 0.
    if (end < start)
        return 0;
    return int(start.daysTo(end)) + 1;
}

} // namespace assessment
