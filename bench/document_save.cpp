// Saving fiscal documents of the four kinds through the system's path against raw statements,
// in one run, on a fresh embedded database. Each document has 10 tax lines and 5 products or
// services (an issued service document also its withholding parcel).
// The month is a trading company's of Salvador (BA): its documents go to 12 persons in turn,
// companies with valid CNPJs and state registrations of their states, a quarter of them in
// Bahia (CFOPs 1.102 / 5.102) and the rest in SP, PE and MG (2.102 / 6.102); a document's ten
// ICMS lines are at ten rates of the states' tables (4 to 27 %), a services document's ten ISS
// lines at ten rates from 2 to 5 %, every base in cents (from R$ 100,00 to R$ 9.700,00 and some
// cents); the products carry PIS 1,65 % and COFINS 7,6 %.
//   purchases and sales: the entry engine over the register save engine (entry::DocumentRecord):
//     every line posted with its rules and the totals walk, then one save transaction with the
//     validation, the header's insert procedure, the change log, the lines through their insert
//     procedure, the products, the month status and the commit;
//   issued and taken services: the services screen offscreen (TDlgServico, TDlgServicoEnt), shown
//     as a person has it, the lines, items and parcel typed into its datasets, then its save;
//   raw: the same writes through the same procedures, prepared once: header and line insert
//     procedures, product (and parcel) inserts, the change-log line, the month status, one
//     transaction per document.
// Each path saves a kind's documents through one session, opened once as an office keeps the
// screen open while it types a month (the entry engine, the shown screen, the prepared statements),
// after a warm-up session of its own. Each kind runs five rounds of both paths, a round's two runs
// of `--size` documents each following each other, the order turning each round
// (CompareInRounds); the ratio is the median of the rounds' own system ÷ raw times.
// Two lines per kind: "<kind> system=<docs/s> raw=<docs/s> time ratio=<system ÷ raw>", then how
// long each session took to open and to close, and the ratio of a round with its session's
// opening and closing counted in it; last line document_save_vs_raw_time_ratio=<the highest
// kind's ratio> (lower is better).
// Then the same system path over a private loopback server (tools/fbserver.sh) on a copy of the
// database against the embedded engine again, a session on each, five rounds as above, in CPU
// time: the bench's and the server process's over the server, the bench's embedded (the engine
// runs in it); wall time over a server in a process session of its own measures how the
// scheduler hands the core over. First the settings both engines save under (forced writes, page
// cache), then "<kind> server=<docs/s> embedded=<docs/s> (wall) CPU time ratio=<server ÷
// embedded>", the requests a save sends to the server, a document's average time and CPU in each
// case, and before the last line document_save_server_vs_embedded_cpu_time_ratio=<the highest
// kind's ratio> (lower is better).
// Arguments: --size N documents per round (150 by default), then the kinds to run by digit.
// Run it pinned (taskset), away from the load; the server inherits the pinning. With the bench
// and its server on one core the two take turns on it, as a request and its answer do; on two
// cores each request moves the work to the other core and back, and the server's figure varies
// more from run to run.

#include "bench/BenchDatabase.h"
#include "bench/BenchOptions.h"
#include "bench/BenchServer.h"
#include "tests/support/ReferenceRows.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/entry/DocumentRecord.h"
#include "fiscal/entry/ServicesIssuedScreen.h"
#include "fiscal/entry/ServicesTakenScreen.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kDocs = 150;   // per round; a first argument gives another count (instruction counts under callgrind)
constexpr int kLines = 10;
constexpr int kItems = 5;
constexpr int kEmbeddedRounds = 5;

constexpr int kPersons = 12;
const char *const kStates[] = {"BA", "SP", "PE", "MG"};   // person p lives in kStates[p % 4]

// A document holds one line per tax, rate and CFOP: its ten lines have ten rates of the states'
// tables (ICMS) or of the municipalities' (ISS, 2 to 5 %).
Money rateOf(int k)
{
    static const char *const rates[] = {"18", "12", "7", "4", "17", "25", "20", "19", "22", "27"};
    return Money::parse(QString::fromLatin1(rates[k % 10]));
}
Money issRateOf(int k)
{
    static const char *const rates[] = {"5", "2", "3", "2.5", "4", "3.5", "4.5", "2.75", "3.25", "4.75"};
    return Money::parse(QString::fromLatin1(rates[k % 10]));
}
// A base in cents: R$ 100,00 .. R$ 9.700,00 and some cents.
Money baseOf(int doc, int k) { return Money::fromRaw((int64_t(doc % 97 + 1) * 10000 + k * 137 + doc % 89) * 100); }
int personOf(int doc) { return 1 + doc % kPersons; }
bool sameState(int doc) { return personOf(doc) % 4 == 0; }
QString cfopOf(bool purchase, int doc)
{
    return QString::fromLatin1(purchase ? (sameState(doc) ? "1.102" : "2.102") : (sameState(doc) ? "5.102" : "6.102"));
}

QString seed(db::Connection &c)
{
    auto call = [&](const char *proc, const QHash<QString, db::Value> &in) { db::callProcedure(c, QString::fromLatin1(proc), in); };
    c.executeImmediate(QStringLiteral("insert into empresa (id_empresa, em_nomerazao) values (1, 'EMPRESA UM')"));
    const char *cities[] = {"SALVADOR", "SAO PAULO", "RECIFE", "BELO HORIZONTE"};
    for (int m = 0; m < 4; ++m)
        call("SP_INSERT_MUNICIPIO", {{"PID_MUNICIPIO", m + 1}, {"PMU_DESCRICAO", cities[m]}, {"PID_UF", kStates[m]}});
    call("SP_INSERT_IMPOSTO", {{"PID_IMPOSTO", 61}, {"PIM_DESCRICAO", "ISS TOMADO"}, {"PIM_TITULO", "ISS TOMADO"},
                               {"PIM_TIPO", "15"}, {"PIM_VISUALIZAR_LANCAMENTO", "5"}, {"PIM_BASE", "3"},
                               {"PIM_IMPOSTO", "0"}, {"PIM_ISENTAS", "3"}, {"PIM_OUTRAS", "3"}});
    const int regime =
        db::callProcedure(c, QStringLiteral("SP_INSERT_REGIME_TRIBUTARIO"), {{QStringLiteral("PRE_DESCRICAO"), QStringLiteral("NORMAL")}})
            .value(QStringLiteral("RID_REGIME"))
            .toInt32();
    int order = 1;
    for (int tax : {5, 12, 61})
        call("SP_INSERT_IMPOSTO_REGIME", {{"PID_REGIME", regime}, {"PID_IMPOSTO", tax}, {"PIR_VIGORA", QDate(2000, 1, 1)},
                                          {"PIR_PERIODO", "M"}, {"PIR_DEPENDE", order++}});
    call("SP_INSERT_FILIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PFL_EXERCICIO", QDate(2024, 1, 1)},
                              {"PID_REGIME", regime}, {"PID_MUNICIPIO", 1}, {"PFL_NOME", "MATRIZ"}, {"PFL_MATRIZ", "S"},
                              {"PFL_CGC", ValidCnpj(34567890)}, {"PFL_INSCRICAOESTADUAL", ValidIe("BA", 77)}});
    for (int p = 1; p <= kPersons; ++p) {
        const auto [cnpj, ie] = PartyIds(p, kStates[p % 4]);
        call("SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", p}, {"PID_MUNICIPIO", 1 + p % 4},
                                         {"PRE_RAZAO_SOCIAL", QStringLiteral("PESSOA %1 LTDA").arg(p)},
                                         {"PRE_CGC", cnpj}, {"PRE_INSCRICAO_ESTADUAL", ie},
                                         {"PRE_TIPO", "0"}, {"PRE_CONTRIBUINTE", "S"}});
    }
    for (const auto &[cfop, tipo] : {std::pair{"1.102", "E"}, {"2.102", "E"}, {"5.102", "S"}, {"6.102", "S"}})
        testrows::PutCodigoFiscal(c, {{"PID_CODIGO_FISCAL", cfop}, {"PCF_DESCRICAO", cfop}, {"PCF_CLASSE_FISCAL", "00"},
                                         {"PCF_TIPO", tipo}});
    for (int p = 1; p <= kItems; ++p)
        call("SP_INSERT_PRODUTO", {{"PID_EMPRESA", 1}, {"PID_PRODUTO", p}, {"PPR_NOME", QStringLiteral("PRODUTO %1").arg(p)},
                                   {"PPR_PIS_E", Money::parse(QStringLiteral("1.65"))}, {"PPR_PIS_S", Money::parse(QStringLiteral("1.65"))},
                                   {"PPR_COFINS_E", Money::parse(QStringLiteral("7.6"))},
                                   {"PPR_COFINS_S", Money::parse(QStringLiteral("7.6"))}});
    return QStringLiteral("1 company, 1 branch, %1 persons, 3 taxes, %2 products").arg(kPersons).arg(kItems);
}

struct Prompts : entry::MessageBoxPrompts
{
    bool RedoCfop() override { return false; }
};

// ------------------------------------------------------------------ system paths

// What a path opens once and saves a kind's documents through, as an office keeps it open while
// it types a month: the entry engine, the services screen shown, or the raw path's statements.
struct Session
{
    virtual ~Session() = default;
    virtual void save(int docs, int firstNumber) = 0;
};

class GoodsSession : public Session
{
public:
    explicit GoodsSession(const entry::DocumentKind &kind)
        : m_purchase(&kind == &entry::DocumentKind::Purchase()),
          r(kind, {*sysDataModules_Fiscal, *sysDataModules, *sysControl}, m_prompts, &m_rights)
    {
    }

    void save(int docs, int firstNumber) override
    {
        for (int d = 0; d < docs; ++d) {
            r.New();
            TSysTable &t = r.table;
            t.fieldByName(QStringLiteral("LA_ESPECIE")).setValue(QStringLiteral("NF"));
            t.fieldByName(QStringLiteral("LA_SERIE")).setValue(QStringLiteral("1"));
            if (m_purchase) {
                t.fieldByName(QStringLiteral("LA_NOTA_FISCAL")).setValue(firstNumber + d);
                t.fieldByName(QStringLiteral("LA_EMISSAO")).setValue(QDate(2024, 3, 5));
                t.fieldByName(QStringLiteral("LA_ENTRADA")).setValue(QDate(2024, 3, 5));
            } else {
                t.fieldByName(QStringLiteral("LA_NOTA_FISCAL_INICIAL")).setValue(firstNumber + d);
                t.fieldByName(QStringLiteral("LA_NOTA_FISCAL_FINAL")).setValue(firstNumber + d);
                t.fieldByName(QStringLiteral("LA_SAIDA")).setValue(QDate(2024, 3, 5));
            }
            t.fieldByName(QStringLiteral("LA_TIPO")).setValue(QStringLiteral("0"));
            t.fieldByName(QStringLiteral("ID_REPRESENTANTE")).setValue(personOf(d));
            for (int k = 0; k < kLines; ++k) {
                r.lines.append();
                r.lines.fieldByName(QStringLiteral("ID_IMPOSTO")).setValue(5);
                r.lines.fieldByName(QStringLiteral("ID_CODIGO_FISCAL")).setValue(cfopOf(m_purchase, d));
                r.lines.fieldByName(QStringLiteral("IT_ALIQUOTA")).setValue(QVariant::fromValue(rateOf(k)));
                r.lines.fieldByName(QStringLiteral("IT_VALOR_BASE")).setValue(QVariant::fromValue(baseOf(d, k)));
                r.entry->ColumnLeft(QStringLiteral("IT_VALOR_BASE"));
                r.lines.post();
            }
            for (int p = 1; p <= kItems; ++p) {
                r.products.append();
                r.products.fieldByName(QStringLiteral("ID_PRODUTO")).setValue(p);
                r.products.fieldByName(QStringLiteral("IT_VALOR")).setValue(QVariant::fromValue(baseOf(d, p)));
                r.products.post();
            }
            r.Save();
        }
    }

private:
    const bool m_purchase;
    Prompts m_prompts;
    FixedAccessRights m_rights{31};
    entry::DocumentRecord r;
};

template <class Screen>
class ServicesSession : public Session
{
public:
    ServicesSession() : s(&m_rights)
    {
        s.setAttribute(Qt::WA_DeleteOnClose, false);
        s.EnsureCreated();
        s.show();
        m_tax = s.Kind().rules.issType == QLatin1String("06") ? 12 : 61;
    }

    void save(int docs, int firstNumber) override
    {
        for (int d = 0; d < docs; ++d) {
            s.defTable->insert();
            MemoryDataSet &h = *s.defTable;
            h.fieldByName(QStringLiteral("LA_ESPECIE")).setValue(QStringLiteral("NFS"));
            h.fieldByName(QStringLiteral("LA_SERIE")).setValue(QStringLiteral("1"));
            h.fieldByName(QStringLiteral("LA_NOTA_FISCAL_INICIAL")).setValue(firstNumber + d);
            h.fieldByName(QStringLiteral("ID_REPRESENTANTE")).setValue(personOf(d));
            h.fieldByName(QStringLiteral("LA_SAIDA")).setValue(QDate(2024, 3, 5));
            h.fieldByName(QStringLiteral("LA_SITUACAO")).setValue(QStringLiteral("P"));
            for (int k = 0; k < kLines; ++k) {
                s.AppendDetail(s.qryItem);
                s.qryItem->fieldByName(QStringLiteral("ID_IMPOSTO")).setValue(m_tax);
                s.qryItem->fieldByName(QStringLiteral("IT_ALIQUOTA")).setValue(QVariant::fromValue(issRateOf(k)));
                s.qryItem->fieldByName(QStringLiteral("IT_VALOR_BASE")).setValue(QVariant::fromValue(baseOf(d, k)));
                s.qryItem->post();
            }
            for (int p = 1; p <= kItems; ++p) {
                s.AppendDetail(s.qryServicos);
                s.qryServicos->fieldByName(QStringLiteral("ID_PRODUTO")).setValue(p);
                s.qryServicos->fieldByName(QStringLiteral("IT_VALOR")).setValue(QVariant::fromValue(baseOf(d, p)));
                s.qryServicos->post();
            }
            s.SaveRecord();
        }
    }

private:
    FixedAccessRights m_rights{31};
    Screen s;
    int m_tax = 0;
};

// ------------------------------------------------------------------ raw path

// The same writes as the system's save, through the same procedures, prepared once: the
// header's insert procedure with the values the system's save computes (tax and PIS/COFINS
// totals, a services document's indicators), each line's insert procedure with the columns the
// system fills, the products (and parcel) by plain inserts, the change-log line with a text as
// long as the system's, and the month status, one transaction per document.
struct RawKind
{
    const char *name;
    const char *headerProc, *lineProc, *table, *itemTable, *parcelTable;
    const char *cfop;   // empty for services (goods: the CFOP of the person's state, cfopOf)
    int tax;
};

const RawKind kRaw[] = {
    {"purchase", "SP_INSERT_LANCAMENTO_ENTRADA", "SP_INSERT_ITEM_ENTRADA", "lancamento_entrada", "item_entrada", "", "1.102", 5},
    {"sale", "SP_INSERT_LANCAMENTO_SAIDA", "SP_INSERT_ITEM_SAIDA", "lancamento_saida", "item_saida", "", "5.102", 5},
    {"services_issued", "SP_INSERT_LANCAMENTO_SERVICO", "SP_INSERT_ITEM_SERVICO", "lancamento_servico", "item_servico",
     "parcela_servico", "", 12},
    {"services_taken", "SP_INSERT_LANCAMENTO_SERVICO_EN", "SP_INSERT_ITEM_SERVICO_EN", "lancamento_servico_ent",
     "item_servico_ent", "", "", 61},
};

// The change-log text of an inserted header, as long as the system's: the header's fields with
// their captions, cut to what the history holds.
QString logText(const RawKind &k, int id, int number, int person, Money total, Money tax)
{
    // An amount as a field gives it to the history.
    auto amount = [](Money m) { return DataField::textOf(QVariant::fromValue(m)); };
    const QString date = QStringLiteral("05/03/2024"), n = QString::number(number);
    QList<LogField> f{{QStringLiteral("Número Interno"), QString::number(id)}};
    const bool goods = *k.cfop != 0;
    f.append({QStringLiteral("Espécie"), goods ? QStringLiteral("NF") : QStringLiteral("NFS")});
    f.append({QStringLiteral("Série"), QStringLiteral("1")});
    if (QLatin1String(k.table) == QLatin1String("lancamento_entrada")) {
        f.append({QStringLiteral("Nota Fiscal"), n});
        f.append({QStringLiteral("Pessoa"), QString::number(person)});
        f.append({QStringLiteral("Emissão"), date});
        f.append({QStringLiteral("Entrada"), date});
    } else {
        const bool taken = QLatin1String(k.table) == QLatin1String("lancamento_servico_ent");
        f.append({QStringLiteral("Número Inicial"), n});
        f.append({QStringLiteral("Número Final"), n});
        f.append({goods ? QStringLiteral("Pessoa") : taken ? QStringLiteral("Código") : QStringLiteral("Cod. Cliente"),
                  QString::number(person)});
        f.append({taken ? QStringLiteral("Data Entrada") : QStringLiteral("Data Saída"), date});
    }
    f.append({QStringLiteral("Valor Contábil"), amount(total)});
    if (goods) {
        f.append({QStringLiteral("Tipo"), QStringLiteral("0")});
        f.append({QStringLiteral("Total ICMS"), amount(tax)});
        for (const char *label : {"Total Subst.", "Total IPI", "Total Outros"})
            f.append({QString::fromUtf8(label), QStringLiteral("0")});
        f.append({QStringLiteral("Importação"), QStringLiteral("N")});
    } else {
        f.append({QStringLiteral("Forma Pagto."), QStringLiteral("0")});
        f.append({QStringLiteral("Valor ISS"), amount(tax)});
        f.append({QStringLiteral("Valor IRRF Retido"), QStringLiteral("0")});
        f.append({QStringLiteral("Outros"), QStringLiteral("0")});
        f.append({QStringLiteral("Imp."), QStringLiteral("N")});
        f.append({QStringLiteral("Situação da Nota"), QStringLiteral("P")});
        f.append({QStringLiteral("Tipo da Nota"), QStringLiteral("01")});
    }
    return TsysDataModules::BuildLogHistory(TsysDataModules::opInsert, QString(), f);
}

class RawSession : public Session
{
public:
    RawSession(db::Connection &c, const RawKind &k)
        : c(c), k(k), goods(*k.cfop != 0), purchase(QLatin1String(k.table) == QLatin1String("lancamento_entrada")),
          head(c, QString::fromLatin1(k.headerProc)), line(c, QString::fromLatin1(k.lineProc)),
          item(c, QStringLiteral("insert into %1 (id_empresa, id_filial, id_lancamento, id_produto, it_valor,"
                                 " it_base_pis, it_aliq_pis, it_valor_pis, it_base_cofins, it_aliq_cofins,"
                                 " it_valor_cofins) values (1, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                      .arg(QLatin1String(k.itemTable))),
          log(c, QStringLiteral("SP_INSERT_LOG_RECORD")), status(c, QStringLiteral("SP_SITUACAO_APURACAO"))
    {
        if (*k.parcelTable)
            parcel = std::make_unique<db::Statement>(c, QStringLiteral("insert into %1 (id_empresa, id_filial, id_lancamento,"
                                                                       " pr_pagamento, pr_valor) values (1, 1, ?, ?, ?)")
                                                            .arg(QLatin1String(k.parcelTable)));
    }

    void save(int docs, int firstNumber) override
    {
        for (int d = 0; d < docs; ++d) {
            const QDateTime now = QDateTime::currentDateTime();
            c.startTransaction();
            head.clear();
            head.set(QStringLiteral("PID_EMPRESA"), 1);
            head.set(QStringLiteral("PID_FILIAL"), 1);
            head.set(QStringLiteral("PLA_ESPECIE"), goods ? QStringLiteral("NF") : QStringLiteral("NFS"));
            head.set(QStringLiteral("PLA_SERIE"), QStringLiteral("1"));
            head.set(QStringLiteral("PID_REPRESENTANTE"), personOf(d));
            head.set(QStringLiteral("PLA_TIPO"), QStringLiteral("0"));
            head.set(QStringLiteral("PDT_UPDATE"), now);
            head.set(QStringLiteral("PID_USUARIO"), 1);
            if (purchase) {
                head.set(QStringLiteral("PLA_NOTA_FISCAL"), firstNumber + d);
                head.set(QStringLiteral("PLA_EMISSAO"), QDate(2024, 3, 5));
                head.set(QStringLiteral("PLA_ENTRADA"), QDate(2024, 3, 5));
            } else {
                head.set(QStringLiteral("PLA_NOTA_FISCAL_INICIAL"), firstNumber + d);
                head.set(QStringLiteral("PLA_NOTA_FISCAL_FINAL"), firstNumber + d);
                head.set(QStringLiteral("PLA_SAIDA"), QDate(2024, 3, 5));
            }
            // The header holds what the system's save computes from its lines and products: the
            // tax total, and for services the PIS/COFINS totals and the document's indicators.
            Money total, taxTotal, itemsTotal, pisTotal, cofinsTotal;
            for (int n = 0; n < kLines; ++n) {
                total += baseOf(d, n);
                taxTotal += baseOf(d, n).percentInCents(goods ? rateOf(n) : issRateOf(n));
            }
            for (int p = 1; p <= kItems; ++p) {
                itemsTotal += baseOf(d, p);
                pisTotal += baseOf(d, p).percent(pis).rounded(2);
                cofinsTotal += baseOf(d, p).percent(cofins).rounded(2);
            }
            head.set(QStringLiteral("PLA_VALOR_CONTABIL"), total);
            if (goods) {
                head.set(QStringLiteral("PLA_TOT_ICMS"), taxTotal);
                head.set(QStringLiteral("PLA_VALOR_CARGA"), Money());
            } else {
                head.set(QStringLiteral("PLA_TOT_ISS"), taxTotal);
                head.set(QStringLiteral("PLA_SITUACAO"), QStringLiteral("P"));
                head.set(QStringLiteral("PLA_TIPO_NOTA"), QStringLiteral("01"));
                head.set(QStringLiteral("PLA_IND_OPERACAO"), QStringLiteral("1"));
                head.set(QStringLiteral("PLA_IND_EMITENTE"), QStringLiteral("0"));
                head.set(QStringLiteral("PLA_DATA_EXE_SERVICO"), QDate(2024, 3, 5));
                head.set(QStringLiteral("PLA_BASE_PIS"), itemsTotal);
                head.set(QStringLiteral("PLA_VALOR_PIS"), pisTotal);
                head.set(QStringLiteral("PLA_BASE_COFINS"), itemsTotal);
                head.set(QStringLiteral("PLA_VALOR_COFINS"), cofinsTotal);
            }
            head.execute();
            const int id = head.output(QStringLiteral("RID_LANCAMENTO")).toInt32();
            for (int n = 0; n < kLines; ++n) {
                line.clear();
                line.set(QStringLiteral("PID_EMPRESA"), 1);
                line.set(QStringLiteral("PID_FILIAL"), 1);
                line.set(QStringLiteral("PID_LANCAMENTO"), id);
                line.set(QStringLiteral("PID_IMPOSTO"), k.tax);
                if (goods) {
                    line.set(QStringLiteral("PID_CODIGO_FISCAL"), cfopOf(purchase, d));
                    line.set(QStringLiteral("PIT_TVA"), Money());
                    line.set(QStringLiteral("PIT_VALOR_ICMS"), Money());
                    line.set(QStringLiteral("PID_DETALHE_FISCAL"), 0);
                    line.set(QStringLiteral("PID_CUSTO"), 1);
                }
                const Money rate = goods ? rateOf(n) : issRateOf(n);
                line.set(QStringLiteral("PIT_ALIQUOTA"), rate);
                line.set(QStringLiteral("PIT_VALOR_BASE"), baseOf(d, n));
                line.set(QStringLiteral("PIT_VALOR_IMPOSTO"), baseOf(d, n).percentInCents(rate));
                line.set(QStringLiteral("PIT_VALOR_CONTABIL"), baseOf(d, n));
                line.execute();
            }
            for (int p = 1; p <= kItems; ++p) {
                const Money v = baseOf(d, p);
                item.setInt(0, id);
                item.setInt(1, p);
                item.setMoney(2, v);
                item.setMoney(3, v);
                item.setMoney(4, pis);
                item.setMoney(5, v.percent(pis).rounded(2));
                item.setMoney(6, v);
                item.setMoney(7, cofins);
                item.setMoney(8, v.percent(cofins).rounded(2));
                item.execute();
            }
            if (parcel) {
                parcel->setInt(0, id);
                parcel->setDate(1, QDate(2024, 3, 5));
                parcel->setMoney(2, total);
                parcel->execute();
            }
            log.clear();
            log.set(QStringLiteral("PID_EMPRESA"), 1);
            log.set(QStringLiteral("PID_FILIAL"), 1);
            log.set(QStringLiteral("PID_USUARIO"), 1);
            log.set(QStringLiteral("PLG_DATA_MAQ"), now);
            log.set(QStringLiteral("PLG_TABELA"), QString::fromLatin1(k.table).toUpper());
            log.set(QStringLiteral("PLG_HISTORICO"), logText(k, id, firstNumber + d, personOf(d), total, taxTotal));
            log.execute();
            status.clear();
            status.set(QStringLiteral("PID_EMPRESA"), 1);
            status.set(QStringLiteral("PID_FILIAL"), 1);
            status.set(QStringLiteral("PEXERCICIO"), QDate(2024, 3, 1));
            status.set(QStringLiteral("PST_APURADO"), QStringLiteral("0"));
            status.set(QStringLiteral("POPERACAO"), QStringLiteral("U"));
            status.execute();
            c.commit();
        }
    }

private:
    db::Connection &c;
    const RawKind &k;
    const bool goods, purchase;
    db::ProcedureCall head, line;
    db::Statement item;
    std::unique_ptr<db::Statement> parcel;
    db::ProcedureCall log, status;
    const Money pis = Money::parse(QStringLiteral("1.65")), cofins = Money::parse(QStringLiteral("7.6"));
};

qint64 count(db::Connection &c, const QString &sql)
{
    db::Statement q(c, sql);
    q.open();
    const qint64 n = q.next() ? q.value(0).toInt() : 0;
    q.close();
    return n;
}

// The database's settings a save depends on, as the engine the connection reaches has them:
// forced writes and the page cache.
QString conditionsOf(db::Connection &c)
{
    db::Statement q(c, QStringLiteral("select mon$forced_writes, mon$page_buffers, mon$page_size from mon$database"));
    q.open();
    QString out;
    if (q.next())
        out = QStringLiteral("forced_writes=%1 page_buffers=%2 page_size=%3")
                  .arg(q.value(0).toInt())
                  .arg(q.value(1).toInt())
                  .arg(q.value(2).toInt());
    q.close();
    return out;
}

} // namespace

// Opens the system's path for one kind (0 purchase, 1 sale, 2 services issued, 3 services taken)
// on the engine the global modules reach.
std::unique_ptr<Session> openSystem(int kind)
{
    switch (kind) {
    case 0: return std::make_unique<GoodsSession>(entry::DocumentKind::Purchase());
    case 1: return std::make_unique<GoodsSession>(entry::DocumentKind::Sale());
    case 2: return std::make_unique<ServicesSession<TDlgServico>>();
    default: return std::make_unique<ServicesSession<TDlgServicoEnt>>();
    }
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("document_save.fdb"), seed);
    CreateSysControl();
    sysControl->Empresa = 1;
    sysControl->Estabelecimento = 1;
    sysControl->Ano = 2024;
    sysControl->Mes = 3;
    sysControl->UserId = 1;
    sysDataModules = new TsysDataModules;
    sysDataModules->ValtriServer->Open(params);
    CreateFiscalModule();
    db::Connection &c = sysDataModules->conn();

    const BenchArgs args = ParseBenchArgs(argc, argv, kDocs);
    const int perRound = args.size;
    // An argument names the kinds to run by their digits (0 purchase .. 3 services taken), for
    // instruction counts of one kind; by default all four run.
    const QByteArray kinds = args.positional.isEmpty() ? QByteArray("0123") : args.positional[0].toLatin1();
    PeakMemory memory;
    double highestVsRaw = 0;
    int number = 1;
    // Saves documents through a session, numbered from `number` on (which moves past them).
    auto saveThrough = [&number](Session &s, int docs) {
        s.save(docs, number);
        number += docs;
    };
    // A round's run of a session: `perRound` documents saved, measured (with the server's CPU when
    // a clock is given); the documents of the kind's table must have grown by as many.
    auto runOf = [&](int kind, const std::function<Session &()> &session, std::optional<clockid_t> serverClock = {},
                     const std::function<void()> &before = {}) {
        return [&, kind, session, serverClock, before] {
            if (before)
                before();
            db::Connection &conn = sysDataModules->conn();
            const QString counted = QStringLiteral("select count(*) from %1").arg(QLatin1String(kRaw[kind].table));
            const qint64 was = count(conn, counted);
            return Measured([&] { saveThrough(session(), perRound); }, serverClock, [&] {
                const qint64 written = count(conn, counted) - was;
                if (written != perRound)
                    std::printf("%s: %lld documents written, %d expected\n", kRaw[kind].name, written, perRound);
                return written == perRound;
            });
        };
    };
    for (int kind = 0; kind < 4; ++kind) {
        if (!kinds.contains(char('0' + kind)))
            continue;
        // A warm-up session of each path, then the two measured ones, opened and closed apart
        // from their documents.
        saveThrough(*openSystem(kind), 10);
        {
            RawSession warm(c, kRaw[kind]);
            saveThrough(warm, 10);
        }
        std::unique_ptr<Session> system, raw;
        const double systemOpenMs = WallMs([&] { system = openSystem(kind); });
        const double rawOpenMs = WallMs([&] { raw = std::make_unique<RawSession>(c, kRaw[kind]); });
        const RoundsComparison rounds = CompareInRounds(kEmbeddedRounds, runOf(kind, [&]() -> Session & { return *system; }),
                                                        runOf(kind, [&]() -> Session & { return *raw; }), 0);
        if (rounds.failed)
            return 1;
        const double systemCloseMs = WallMs([&] { system.reset(); }), rawCloseMs = WallMs([&] { raw.reset(); });
        highestVsRaw = std::max(highestVsRaw, rounds.timeRatio());
        std::printf("%s system=%.1f docs/s raw=%.1f docs/s time ratio=%.3f (the rounds' medians)\n", kRaw[kind].name,
                    perRound * 1e3 / rounds.systemMs(), perRound * 1e3 / rounds.rawMs(), rounds.timeRatio());
        // A round's time with its session's opening and closing in it, as when each round of
        // documents had a session of its own.
        const double systemRoundMs = rounds.systemMs() + systemOpenMs + systemCloseMs;
        const double rawRoundMs = rounds.rawMs() + rawOpenMs + rawCloseMs;
        std::printf("%s opened system=%.2f ms raw=%.2f ms, closed system=%.2f ms raw=%.2f ms;"
                    " a round of %d with them: time ratio=%.3f\n",
                    kRaw[kind].name, systemOpenMs, rawOpenMs, systemCloseMs, rawCloseMs, perRound,
                    systemRoundMs / rawRoundMs);
    }
    const QString embeddedConditions = conditionsOf(c);
    // The same saves over a server on this machine, on a copy of the database made while it is
    // closed. The embedded case runs again beside it, in the same rounds, block by block.
    delete sysDataModules_Fiscal;
    sysDataModules_Fiscal = nullptr;
    delete sysDataModules;
    sysDataModules = nullptr;
    const QString copy = dir.filePath(QStringLiteral("server_document_save.fdb"));
    double highest = 0;
    if (!QFile::copy(params.database, copy)) {
        std::printf("could not copy the database for the server\n");
        return 1;
    }
    {
        benchserver::PrivateServer server(dir.filePath(QStringLiteral("server")));
        if (!server.started()) {
            std::printf("the private server did not start: %s\n", qPrintable(server.output()));
            return 1;
        }
        // The screens and the entry engine reach the database through the global modules: each
        // case has its own pair, put in place before its rounds.
        struct Engine
        {
            TsysDataModules *modules = nullptr;
            TsysDataModules_Fiscal *fiscal = nullptr;
        };
        auto openEngine = [](const db::ConnectParams &p) {
            Engine e;
            sysDataModules = e.modules = new TsysDataModules;
            sysDataModules_Fiscal = nullptr;
            e.modules->ValtriServer->Open(p);
            CreateFiscalModule();
            e.fiscal = sysDataModules_Fiscal;
            return e;
        };
        auto use = [](const Engine &e) {
            sysDataModules = e.modules;
            sysDataModules_Fiscal = e.fiscal;
        };
        const std::optional<clockid_t> serverClock = server.cpuClock();
        const Engine embedded = openEngine(params);
        const Engine remote = openEngine(server.params(copy));
        // Both cases on the same settings: the copy keeps the database's own.
        std::printf("embedded %s\nserver %s\n", qPrintable(embeddedConditions),
                    qPrintable(conditionsOf(remote.modules->conn())));
        for (int kind = 0; kind < 4; ++kind) {
            if (!kinds.contains(char('0' + kind)))
                continue;
            for (const Engine *e : {&embedded, &remote}) {
                use(*e);
                saveThrough(*openSystem(kind), 10);   // warm-up
            }
            // Each case's session opened on its own engine.
            use(embedded);
            std::unique_ptr<Session> onEmbedded = openSystem(kind);
            use(remote);
            std::unique_ptr<Session> onServer = openSystem(kind);
            // The server's case counts the CPU of the bench and of the server, the embedded case
            // the bench's (the engine runs in it): wall time over a server would measure how the
            // scheduler hands the core between two processes of their own sessions.
            const qint64 before = benchserver::requestsSentTo(server.port());
            const RoundsComparison rounds = CompareInRounds(
                kEmbeddedRounds, runOf(kind, [&]() -> Session & { return *onServer; }, serverClock, [&] { use(remote); }),
                runOf(kind, [&]() -> Session & { return *onEmbedded; }, std::nullopt, [&] { use(embedded); }), 0);
            const qint64 requests = benchserver::requestsSentTo(server.port()) - before;
            use(embedded);
            onEmbedded.reset();
            use(remote);
            onServer.reset();
            if (rounds.failed)
                return 1;
            highest = std::max(highest, rounds.cpuTimeRatio());
            std::printf("%s server=%.1f docs/s embedded=%.1f docs/s (wall time, the rounds' medians); CPU time ratio=%.3f"
                        " (%.2f requests to the server a document)\n",
                        kRaw[kind].name, perRound * 1e3 / rounds.systemMs(), perRound * 1e3 / rounds.rawMs(),
                        rounds.cpuTimeRatio(), double(requests) / (double(kEmbeddedRounds) * perRound));
            std::printf("%s a document: over the server %.0f us, of CPU %.0f us here and in the server;"
                        " embedded %.0f us, of CPU %.0f us%s\n",
                        kRaw[kind].name, rounds.systemMs() * 1e3 / perRound, rounds.systemCpuMs() * 1e3 / perRound,
                        rounds.rawMs() * 1e3 / perRound, rounds.rawCpuMs() * 1e3 / perRound,
                        serverClock ? "" : " (the server's CPU could not be read: the bench's alone)");
        }
        for (const Engine *e : {&embedded, &remote}) {
            use(*e);
            delete sysDataModules_Fiscal;
            delete sysDataModules;
        }
        sysDataModules_Fiscal = nullptr;
        sysDataModules = nullptr;
    }
    memory.print("document_save");
    std::printf("document_save_server_vs_embedded_cpu_time_ratio=%.3f\n", highest);
    std::printf("document_save_vs_raw_time_ratio=%.3f\n", highestVsRaw);
    return 0;
}
