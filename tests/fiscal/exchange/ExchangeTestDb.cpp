/*
 * Builds the exchange test database on top of FiscalTestDb. The constructor saves the three
 * globals the screens read and points two of them at this fixture. It then seeds the world, adds
 * taxes, a regime and two branches, and only afterwards publishes a fiscal data module loaded with
 * that regime. The destructor puts all three globals back. The helpers write documents, service
 * lines and users directly, and read or set a branch's month status through that fiscal module.
 */
#include "tests/fiscal/exchange/ExchangeTestDb.h"

#include "framework/db/Statement.h"

namespace {
// Indexed by the Table enum, so both arrays must keep the enum's order: Saida, Entrada, Servico,
// ServicoTomado.
const char *const kTables[] = {"LANCAMENTO_SAIDA", "LANCAMENTO_ENTRADA", "LANCAMENTO_SERVICO",
                               "LANCAMENTO_SERVICO_ENT"};
// The date column for each table; both service tables are dated by LA_SAIDA, like sales.
const char *const kDates[] = {"LA_SAIDA", "LA_ENTRADA", "LA_SAIDA", "LA_SAIDA"};
} // namespace

ExchangeTestDb::ExchangeTestDb()
{
    // The screens read the working period, the user and the data modules from the globals.
    m_savedControl = sysControl;
    m_savedDm = sysDataModules;
    m_savedFiscal = sysDataModules_Fiscal;
    sysControl = &ctl;
    sysDataModules = &dm;
    seedWorld();
    addTax(IRRF, QStringLiteral("IRRF"), QStringLiteral("07"), QStringLiteral("0"), QStringLiteral("0000"));
    addTax(CSLL, QStringLiteral("CSLL"), QStringLiteral("09"), QStringLiteral("0"), QStringLiteral("0000"));
    addTax(INSS, QStringLiteral("INSS"), QStringLiteral("14"), QStringLiteral("0"), QStringLiteral("0000"));
    regime = addRegime(QStringLiteral("SERVICOS"));
    int order = 1;
    // The regime's taxes take positions 1 to 6 in this list order, ISS first and INSS last.
    for (int tax : {ISS, IRRF, CSLL, PIS, COFINS, INSS})
        addRegimeTax(regime, tax, QStringLiteral("M"), order++);
    addBranch(1, 1, regime);
    addBranch(1, 2, regime);
    fiscal = std::make_unique<TsysDataModules_Fiscal>(nullptr, &dm, &ctl);
    fiscal->LoadRegimeTaxes(regime, true);
    // The module is built and its regime taxes are loaded before the global points at it. The
    // destructor restores the global before the unique_ptr member destroys the module, so the
    // global never points at a destroyed object.
    sysDataModules_Fiscal = fiscal.get();
}

ExchangeTestDb::~ExchangeTestDb()
{
    sysControl = m_savedControl;
    sysDataModules = m_savedDm;
    sysDataModules_Fiscal = m_savedFiscal;
}

int ExchangeTestDb::addDocument(Table t, int filial, const QDate &date, bool imported, int person)
{
    // One counter serves all four tables, so ids never repeat between them within one fixture.
    const int id = m_next++;
    db::Statement ins(conn(), QStringLiteral("INSERT INTO %1 (ID_EMPRESA, ID_FILIAL, ID_LANCAMENTO, ID_REPRESENTANTE, %2, "
                                             "LA_IMPORTACAO) VALUES (1, :F, :ID, :P, :D, :I)")
                                  .arg(QLatin1String(kTables[t]), QLatin1String(kDates[t])));
    ins.bind("F", filial);
    ins.bind("ID", id);
    ins.bind("P", person);
    ins.bind("D", date);
    ins.bind("I", imported ? "S" : "N");
    ins.execute();
    return id;
}

void ExchangeTestDb::addServiceLine(int filial, int lancamento, int imposto, Money base, Money aliquota)
{
    // The tax amount is derived from base and rate and rounded to two places, so a line agrees
    // with its own figures. Exempt and other amounts go in as empty Money.
    call("SP_INSERT_ITEM_SERVICO", {{"PID_EMPRESA", 1}, {"PID_FILIAL", filial}, {"PID_LANCAMENTO", lancamento},
                                    {"PID_IMPOSTO", imposto}, {"PIT_VALOR_BASE", base}, {"PIT_ALIQUOTA", aliquota},
                                    {"PIT_VALOR_IMPOSTO", base.percent(aliquota).rounded(2)},
                                    {"PIT_VALOR_ISENTAS", Money()}, {"PIT_VALOR_OUTRAS", Money()},
                                    {"PIT_OBSERVACAO", QString()}});
}

int ExchangeTestDb::count(const QString &sql)
{
    return int(scalar(sql).toInt());
}

QChar ExchangeTestDb::monthStatus(int filial, const QDate &month)
{
    return fiscal->Get_SituacaoApuracao(1, filial, month);
}

void ExchangeTestDb::setMonthStatus(int filial, const QDate &month, QChar status)
{
    fiscal->Set_SituacaoApuracao(1, filial, month, status);
}

int ExchangeTestDb::addUser(const QString &login, bool super)
{
    return int(call("SP_INSERT_USUARIO", {{"PUS_LOGIN", login}, {"PUS_NOME", login.toUpper()},
                                          {"PUS_SUPER", super ? "S" : "N"}, {"PUS_LOCKUSER", "N"},
                                          {"PUS_LOCKCOUNT", 0}, {"PUS_FORCEPASS", "N"}, {"PUS_LOCKED", "N"}})
                   .value("RID_USUARIO")
                   .toInt());
}
