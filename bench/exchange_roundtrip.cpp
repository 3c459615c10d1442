// The fiscal exchange of a busy branch month: 20,000 documents (half purchases, half sales;
// three in four NF-e, the rest model 1 invoices) with 60,000 tax lines: ICMS at 7, 12, 17 or
// 18 %, PIS at 1.65 % and COFINS at 7.6 %, every amount in cents, the tax on the base rounded to
// the cent; persons with valid CNPJs.
// Export: written by FiscalExport into its fixed-width file and, in the same run, read by one
// plain SELECT of the same lines and columns; the base amounts read back from the file and summed
// by the raw query are checked equal.
// Import: the same month written as an import file (through the import record tables) and
// imported by FiscalImport into branch 2 (a savepoint per block of lines, look-ups of document
// and item, the month reopened), against the raw path of the import's whole job into branch 4:
// the file read line by line and its columns cut and converted, per document the look-up of a
// document already imported under the import's key, the header with the totals of its lines
// and the lines with the columns the import fills, through the insert procedures prepared once,
// in one transaction. The bare raw inserts of the same rows from memory into branch 3 (the raw
// path this bench compared with before) are timed too and given as the *_bare_* lines. The bases
// of every branch are checked equal to the export's, and the import's documents and lines
// counted and their columns summed equal to the raw path's.
// "--server" measures the import alone, over a private server against embedded (serverImport).
// Last lines: export_vs_raw_time_ratio, import_vs_raw_time_ratio (against the raw path of the whole
// job), and exchange_vs_raw_time_ratio=<(export + import time) ÷ (raw select + raw import time)>,
// lower is better.
//
// Each path runs once unmeasured (cold cache), then five rounds of the export's two paths, then
// five of the import's two, the order turning each round (CompareInRounds). Each ratio is the
// median of the rounds' own, the exchange's of round r made of the r-th export and import rounds:
// a round's two runs follow each other within seconds, where a sum over the whole run let a fast
// or slow spell of the machine fall on one path's runs only. The per-run times told are the
// medians over the rounds. --size N sets the month's documents;
// VT_BENCH_DIVISOR=n in the environment runs the n-th part of it (for a profiler). The memory
// lines cover the export and the import runs.

#include "bench/BenchDatabase.h"
#include "bench/BenchOptions.h"
#include "bench/BenchServer.h"
#include "tests/support/ReferenceRows.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/common/ImportProblemList.h"
#include "fiscal/exchange/FiscalExport.h"
#include "fiscal/exchange/FiscalImport.h"
#include "fiscal/entry/DocumentPoster.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/routines/Cp1252.h"
#include "framework/routines/FixedWidth.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// A profile's smaller run: VT_BENCH_DIVISOR=n takes the n-th part of the month.
// --size N sets the month's documents (20,000 by default).
int kDocuments = 20000;
constexpr int kLinesPerDocument = 3;
constexpr int kRounds = 5;
constexpr int kPersons = 200;

// The same lines and columns the export reads, straight from the tables.
const char *kRawSql =
    "select l.id_lancamento, l.la_especie, l.la_serie, l.la_nota_fiscal, l.la_emissao, l.la_entrada, l.la_tipo, "
    "       r.re_razao_social, m.id_uf, t.im_tipo, t.im_titulo, i.id_codigo_fiscal, i.it_aliquota, i.it_valor_base, "
    "       i.it_valor_imposto, i.it_valor_isentas, i.it_valor_outras, i.it_observacao, i.id_detalhe_fiscal "
    "  from lancamento_entrada l join item_lancamento_entrada i on i.id_empresa = l.id_empresa "
    "   and i.id_filial = l.id_filial and i.id_lancamento = l.id_lancamento "
    "  join imposto t on t.id_imposto = i.id_imposto "
    "  join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
    "  join municipio m on m.id_municipio = r.id_municipio "
    " where l.id_empresa = 1 and l.id_filial = 1 and l.la_entrada between '2024-05-01' and '2024-05-31' "
    "union all "
    "select l.id_lancamento, l.la_especie, l.la_serie, l.la_nota_fiscal_inicial, l.la_saida, l.la_saida, l.la_tipo, "
    "       r.re_razao_social, m.id_uf, t.im_tipo, t.im_titulo, i.id_codigo_fiscal, i.it_aliquota, i.it_valor_base, "
    "       i.it_valor_imposto, i.it_valor_isentas, i.it_valor_outras, i.it_observacao, i.id_detalhe_fiscal "
    "  from lancamento_saida l join item_lancamento_saida i on i.id_empresa = l.id_empresa "
    "   and i.id_filial = l.id_filial and i.id_lancamento = l.id_lancamento "
    "  join imposto t on t.id_imposto = i.id_imposto "
    "  join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
    "  join municipio m on m.id_municipio = r.id_municipio "
    " where l.id_empresa = 1 and l.id_filial = 1 and l.la_saida between '2024-05-01' and '2024-05-31'";

// A valid CNPJ for person p (the import finds its persons by CNPJ).
QString cnpjOf(int p)
{
    QString n = QStringLiteral("%1").arg(10000000 + p, 8, 10, QLatin1Char('0')) + QStringLiteral("0001");
    for (int round = 0; round < 2; ++round) {
        int sum = 0, weight = n.size() - 7;
        for (QChar ch : n) {
            sum += ch.digitValue() * weight;
            weight = weight == 2 ? 9 : weight - 1;
        }
        const int r = sum % 11;
        n += QChar(u'0' + (r < 2 ? 0 : 11 - r));
    }
    return n;
}

void seed(db::Connection &c)
{
    SeedBusyMonthPlaces(c, QStringLiteral("EMPRESA"));
    SeedCfops(c, {{"1.102", "E"}, {"2.102", "E"}, {"3.102", "E"}, {"5.102", "S"}, {"6.102", "S"}, {"7.102", "S"}});
    const int regime = InsertRegime(c, "NORMAL");
    SeedRegimeTax(c, regime, 5, "M", 1);
    // Branch 1 holds the month; the import writes into branch 2, the bare raw inserts into branch
    // 3, the raw path of the import's whole job into branch 4.
    for (int f = 1; f <= 4; ++f)
        db::callProcedure(c, "SP_INSERT_FILIAL", {{"PID_EMPRESA", 1}, {"PID_FILIAL", f},
                                                  {"PFL_EXERCICIO", QDate(2024, 1, 1)}, {"PID_MUNICIPIO", 1},
                                                  {"PFL_NOME", f == 1 ? "MATRIZ" : "FILIAL"}, {"PFL_MATRIZ", f == 1 ? "S" : "N"},
                                                  {"PID_REGIME", regime}});
    c.executeImmediate("insert into centro_custo (id_empresa, id_custo, cu_descricao) values (1, 1, 'GERAL')");
    for (const char *cfop : {"1.102", "2.102", "3.102", "5.102", "6.102", "7.102"})
        c.executeImmediate(QStringLiteral("insert into configuracao_codigo_fiscal (id_empresa, id_codigo_fiscal, "
                                          "id_configuracao_contabil) values (1, '%1', 1)").arg(QLatin1String(cfop)));
    for (int p = 1; p <= kPersons; ++p)
        db::callProcedure(c, "SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", p},
                                                         {"PID_MUNICIPIO", 1 + p % 6},
                                                         {"PRE_RAZAO_SOCIAL", QStringLiteral("PESSOA %1").arg(p)},
                                                         {"PRE_CGC", cnpjOf(p)},
                                                         {"PRE_CONTRIBUINTE", p % 3 ? "S" : "N"}});
    c.startTransaction();
    db::ProcedureCall entrada(c, "SP_INSERT_LANCAMENTO_ENTRADA"), saida(c, "SP_INSERT_LANCAMENTO_SAIDA");
    db::ProcedureCall itemEntrada(c, "SP_INSERT_ITEM_ENTRADA"), itemSaida(c, "SP_INSERT_ITEM_SAIDA");
    const char *rates[] = {"7", "12", "17", "18"};
    for (int i = 0; i < kDocuments; ++i) {
        BusyMonthDocument doc = BusyMonthDocumentOf(i, kPersons);
        doc.base = doc.base.rounded(2);   // a document states its amounts in cents
        db::ProcedureCall &header = doc.sale ? saida : entrada;
        header.clear();
        header.set("PID_EMPRESA", 1);
        header.set("PID_FILIAL", 1);
        header.set("PID_REPRESENTANTE", doc.person);
        header.set("PLA_ESPECIE", i % 4 == 3 ? "NF" : "NFE");
        header.set("PLA_SERIE", "1");
        header.set(doc.sale ? "PLA_NOTA_FISCAL_INICIAL" : "PLA_NOTA_FISCAL", i + 1);
        if (doc.sale) {
            header.set("PLA_NOTA_FISCAL_FINAL", i + 1);
            header.set("PLA_SAIDA", doc.date);
        } else {
            header.set("PLA_EMISSAO", doc.date.addDays(-(i % 3)));
            header.set("PLA_ENTRADA", doc.date);
        }
        header.set("PLA_VALOR_CONTABIL", doc.base);
        header.execute();
        const int id = int(header.output("RID_LANCAMENTO").toInt());
        const QString cfop = QStringLiteral("%1.102").arg(doc.cfopDigit());
        const struct { int tax; const char *rate; } lines[kLinesPerDocument] = {{5, rates[i % 4]}, {13, "1.65"}, {2, "7.6"}};
        db::ProcedureCall &item = doc.sale ? itemSaida : itemEntrada;
        for (const auto &l : lines) {
            const Money rate = Money::parse(QString::fromLatin1(l.rate));
            StartTaxLine(item, 1, id, cfop, l.tax, rate);
            item.set("PIT_VALOR_BASE", doc.base);
            item.set("PIT_VALOR_IMPOSTO", doc.base.percentInCents(rate));
            item.set("PIT_VALOR_ISENTAS", Money::fromRaw(i % 5 * 10100));
            item.set("PIT_VALOR_OUTRAS", Money::fromRaw(i % 3 * 700));
            item.execute();
        }
    }
    c.commit();
}

// The raw path reads every column of every line, as the export does, and sums the bases in cents.
Money rawRun(db::Connection &c, int *rows)
{
    db::Statement q(c, QString::fromLatin1(kRawSql));
    Money base;
    int n = 0;
    QString sink;
    for (q.open(); q.next(); ++n) {
        for (int col = 0; col < q.columnCount(); ++col)
            if (col != 13)
                sink = q.value(col).toString();
        base += q.value(13).toMoney().rounded(2);
    }
    *rows = n;
    return base;
}

// The bases read back from the written file (not timed).
Money fileBases(const ExportOptions &options, int *rows)
{
    Money base;
    int n = 0;
    for (const QString &line : fixedwidth::readLines(options.path)) {
        const QString type = line.left(2);
        if (type != QLatin1String("01") && type != QLatin1String("02"))
            continue;
        base += exportlayout::Document().read(line).amount(QStringLiteral("IT_VALOR_BASE"));
        ++n;
    }
    *rows = n;
    return base;
}

// One tax line of the month as the import carries it.
struct ImportLine
{
    bool sale;
    QString cnpj, cfop;
    qint64 nota;
    QDate date;
    Money base, aliquota, imposto, isentas, outras;
};

// The month's lines from branch 1 (not timed), amounts rounded to the file's two decimals.
std::vector<ImportLine> monthLines(db::Connection &c)
{
    db::Statement q(c, QStringLiteral(
        "select 'E', r.re_cgc, i.id_codigo_fiscal, l.la_nota_fiscal, l.la_entrada, i.it_valor_base, i.it_aliquota, "
        "       i.it_valor_imposto, i.it_valor_isentas, i.it_valor_outras, l.id_lancamento "
        "  from lancamento_entrada l join item_lancamento_entrada i on i.id_empresa = l.id_empresa "
        "   and i.id_filial = l.id_filial and i.id_lancamento = l.id_lancamento "
        "  join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
        " where l.id_empresa = 1 and l.id_filial = 1 "
        "union all "
        "select 'S', r.re_cgc, i.id_codigo_fiscal, l.la_nota_fiscal_inicial, l.la_saida, i.it_valor_base, i.it_aliquota, "
        "       i.it_valor_imposto, i.it_valor_isentas, i.it_valor_outras, l.id_lancamento "
        "  from lancamento_saida l join item_lancamento_saida i on i.id_empresa = l.id_empresa "
        "   and i.id_filial = l.id_filial and i.id_lancamento = l.id_lancamento "
        "  join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
        " where l.id_empresa = 1 and l.id_filial = 1 order by 4, 1, 7"));
    std::vector<ImportLine> out;
    for (q.open(); q.next();)
        out.push_back({q.value(0).toString() == QLatin1String("S"), q.value(1).toString(), q.value(2).toString(),
                       q.value(3).toInt(), q.value(4).toDate(), q.value(5).toMoney().rounded(2),
                       q.value(6).toMoney().rounded(2), q.value(7).toMoney().rounded(2), q.value(8).toMoney().rounded(2),
                       q.value(9).toMoney().rounded(2)});
    return out;
}

// The import file of the month: header, branch record, one ICMS record ("02") per tax line.
void writeImportFile(const QString &path, const std::vector<ImportLine> &lines)
{
    using fixedwidth::Record;
    fixedwidth::FileWriter out(path);
    out.write(importlayout::Header(), Record{{"SISTEMA", QStringLiteral("Pelmora")}, {"DATA_INICIAL", QDate(2024, 5, 1)},
                                             {"DATA_FINAL", QDate(2024, 5, 31)}, {"EXPORTADOR", QStringLiteral("BENCH")}});
    out.write(importlayout::Branch(), Record{{"TIPO", QStringLiteral("00")}, {"EMPRESA", qint64(1)}, {"FILIAL", qint64(1)},
                                             {"EMPRESA_NOME", QStringLiteral("EMPRESA")}, {"FILIAL_NOME", QStringLiteral("MATRIZ")}});
    for (const ImportLine &l : lines) {
        QString text = importlayout::Document().write(Record{
            {"TIPO", QStringLiteral("02")}, {"FILIAL", qint64(1)}, {"CNPJ", l.cnpj}, {"EMISSAO", l.date},
            {"ENTRADA_SAIDA", l.date}, {"SERIE", QStringLiteral("1")}, {"NOTA", l.nota}, {"CFOP1", l.cfop.left(1)},
            {"CFOP3", l.cfop.mid(2)}, {"SITUACAO", QStringLiteral("N")}, {"MOVIMENTO", l.sale ? QStringLiteral("S") : QStringLiteral("E")},
            {"BASE", l.base}, {"VALOR_IMPOSTO", l.imposto}, {"ALIQUOTA", l.aliquota}, {"ISENTAS", l.isentas},
            {"OUTRAS", l.outras}, {"TVA", Money()}, {"ICMS_RETIDO", Money()}, {"CODIGO", qint64(0)},
            {"TIPO_DOCUMENTO", QStringLiteral("1")}, {"ESPECIE", QStringLiteral("NF")}, {"NUMERO", l.nota}});
        text.replace(117, 5, QStringLiteral("00001"));   // the cost centre over TVA and retained ICMS
        out.writeLine(text, QStringLiteral("02"));
    }
    out.commit();
}

// The raw path: the same headers and lines through the insert procedures, prepared once, in
// one transaction, into branch 3.
// The persons' ids by CNPJ, each looked up once (a prepared select) and kept for the run.
class PersonIds
{
public:
    explicit PersonIds(db::Connection &c)
        : m_query(c, QStringLiteral("select id_representante from representante where id_empresa = 1 and re_cgc = :c"))
    {
    }
    int of(const QString &cnpj)
    {
        int &p = m_ids[cnpj];
        if (!p) {
            m_query.bind(QStringLiteral("c"), cnpj);
            m_query.open();
            m_query.next();
            p = m_query.value(0).toInt32();
            m_query.close();
        }
        return p;
    }

private:
    db::Statement m_query;
    QHash<QString, int> m_ids;
};

void rawInsert(db::Connection &c, const std::vector<ImportLine> &lines)
{
    c.startTransaction();
    db::ProcedureCall entrada(c, "SP_INSERT_LANCAMENTO_ENTRADA"), saida(c, "SP_INSERT_LANCAMENTO_SAIDA");
    db::ProcedureCall itemEntrada(c, "SP_INSERT_ITEM_ENTRADA"), itemSaida(c, "SP_INSERT_ITEM_SAIDA");
    PersonIds persons(c);
    qint64 lastNota = -1;
    bool lastSale = false;
    int id = 0;
    for (const ImportLine &l : lines) {
        if (l.nota != lastNota || l.sale != lastSale) {
            const int p = persons.of(l.cnpj);
            db::ProcedureCall &h = l.sale ? saida : entrada;
            h.clear();
            h.set("PID_EMPRESA", 1);
            h.set("PID_FILIAL", 3);
            h.set("PID_REPRESENTANTE", p);
            h.set("PLA_SERIE", "1");
            h.set("PLA_ESPECIE", "NF");
            h.set(l.sale ? "PLA_NOTA_FISCAL_INICIAL" : "PLA_NOTA_FISCAL", l.nota);
            if (l.sale)
                h.set("PLA_NOTA_FISCAL_FINAL", l.nota);
            h.set(l.sale ? "PLA_SAIDA" : "PLA_ENTRADA", l.date);
            h.set("PLA_IMPORTACAO", "S");
            h.execute();
            id = h.output("RID_LANCAMENTO").toInt32();
            lastNota = l.nota;
            lastSale = l.sale;
        }
        db::ProcedureCall &item = l.sale ? itemSaida : itemEntrada;
        StartTaxLine(item, 3, id, l.cfop, 5, l.aliquota);
        item.set("PIT_VALOR_BASE", l.base);
        item.set("PIT_VALOR_IMPOSTO", l.imposto);
        item.set("PIT_VALOR_ISENTAS", l.isentas);
        item.set("PIT_VALOR_OUTRAS", l.outras);
        item.execute();
    }
    c.commit();
}

// The raw path of the import's whole job, into branch 4: the file read line by line, each
// document record's columns cut and converted; per document (its lines follow one another) the
// person by CNPJ (kept for the run), the look-up of a document imported under the import's key
// (person, series, number, movement, booking month) by a prepared select through the number's
// index, the header with the totals of its lines and its lines with the columns the import
// fills (cost centre, accounting configuration, the accounting value from the tax's flags, the
// sale's substitution flags), every statement prepared once, in one transaction.
void rawImport(db::Connection &c, const QString &path, const entry::TaxFlags &flags)
{
    struct Column { int start, width; };
    auto column = [](const char *name) {
        const fixedwidth::Field *f = importlayout::Document().field(QString::fromLatin1(name));
        return Column{f->start - 1, f->width};
    };
    const Column tipo{0, 2}, cnpj = column("CNPJ"), entradaSaida = column("ENTRADA_SAIDA"), serie = column("SERIE"),
                 nota = column("NOTA"), cfop1 = column("CFOP1"), cfop3 = column("CFOP3"), movimento = column("MOVIMENTO"),
                 base = column("BASE"), imposto = column("VALOR_IMPOSTO"), aliquota = column("ALIQUOTA"),
                 isentas = column("ISENTAS"), outras = column("OUTRAS");
    struct Line
    {
        bool sale;
        QString cnpj, serie, cfop;
        qint64 nota;
        QDate date;
        Money base, aliquota, imposto, isentas, outras, contabil;
    };
    auto contabil = [&flags](const Line &l) {
        Money v;
        for (const auto &[flag, amount] : {std::pair{flags.base, l.base}, std::pair{flags.imposto, l.imposto},
                                          std::pair{flags.isentas, l.isentas}, std::pair{flags.outras, l.outras}})
            if (entry::TaxFlags::Counts(flag))
                v += amount;
        return v;
    };

    c.startTransaction();
    db::ProcedureCall entrada(c, "SP_INSERT_LANCAMENTO_ENTRADA"), saida(c, "SP_INSERT_LANCAMENTO_SAIDA");
    db::ProcedureCall itemEntrada(c, "SP_INSERT_ITEM_ENTRADA"), itemSaida(c, "SP_INSERT_ITEM_SAIDA");
    PersonIds persons(c);
    db::Statement foundEntrada(c, QStringLiteral(
        "select first 1 id_lancamento from lancamento_entrada where id_empresa = 1 and id_filial = 4 "
        "and la_nota_fiscal = :n and id_representante = :p and la_serie = :s and la_importacao = 'S' "
        "and la_entrada between :a and :b plan (lancamento_entrada index (ix_lanc_entrada_nota))"));
    db::Statement foundSaida(c, QStringLiteral(
        "select first 1 id_lancamento from lancamento_saida where id_empresa = 1 and id_filial = 4 "
        "and la_nota_fiscal_inicial = :n and la_nota_fiscal_final = :n and id_representante = :p and la_serie = :s "
        "and la_importacao = 'S' and la_saida between :a and :b plan (lancamento_saida index (ix_lanc_saida_nota))"));
    std::vector<Line> document;
    auto write = [&] {
        if (document.empty())
            return;
        const Line &l = document.front();
        const int p = persons.of(l.cnpj);
        db::Statement &found = l.sale ? foundSaida : foundEntrada;
        const QDate month(l.date.year(), l.date.month(), 1);
        found.bind(QStringLiteral("n"), l.nota);
        found.bind(QStringLiteral("p"), p);
        found.bind(QStringLiteral("s"), l.serie);
        found.bind(QStringLiteral("a"), month);
        found.bind(QStringLiteral("b"), month.addMonths(1).addDays(-1));
        found.open();
        const bool booked = found.next();
        found.close();
        if (booked) {
            document.clear();
            return;
        }
        Money icms, outro, total;
        for (const Line &t : document) {
            icms += t.imposto;
            outro += t.outras;
            total += t.contabil;
        }
        db::ProcedureCall &h = l.sale ? saida : entrada;
        h.clear();
        h.set("PID_EMPRESA", 1);
        h.set("PID_FILIAL", 4);
        h.set("PID_LANCAMENTO", 0);
        h.set("PID_USUARIO", 1);
        h.set("PDT_UPDATE", QDateTime::currentDateTime());
        h.set("PLA_IMPORTACAO", "S");
        h.set(l.sale ? "PLA_NOTA_FISCAL_INICIAL" : "PLA_NOTA_FISCAL", l.nota);
        if (l.sale)
            h.set("PLA_NOTA_FISCAL_FINAL", l.nota);
        h.set("PLA_ESPECIE", "NF");
        h.set("PLA_SERIE", l.serie);
        h.set("PID_REPRESENTANTE", p);
        // The file's issue and booking dates, where the book's header takes them.
        for (const char *date : {"PLA_EMISSAO", "PLA_ENTRADA", "PLA_SAIDA"})
            if (h.info().inputIndex(QLatin1String(date)) >= 0)
                h.set(date, l.date);
        h.set("PLA_TIPO", "1");
        h.set("PLA_TOT_ICMS", icms);
        h.set("PLA_TOT_IPI", Money());
        h.set("PLA_TOT_SUBST", Money());
        h.set("PLA_TOT_OUTRO", outro);
        h.set("PLA_VALOR_CONTABIL", total);
        h.set("PID_REMETENTE_DESTINATARIO", 0);
        h.execute();
        const int id = h.output("RID_LANCAMENTO").toInt32();
        db::ProcedureCall &item = l.sale ? itemSaida : itemEntrada;
        for (const Line &t : document) {
            StartTaxLine(item, 4, id, t.cfop, 5, t.aliquota);
            item.set("PIT_VALOR_BASE", t.base);
            item.set("PIT_VALOR_IMPOSTO", t.imposto);
            item.set("PIT_VALOR_ISENTAS", t.isentas);
            item.set("PIT_VALOR_OUTRAS", t.outras);
            item.set("PIT_OBSERVACAO", QString());
            item.set("PIT_TVA", Money());
            item.set("PIT_VALOR_ICMS", Money());
            item.set("PID_DETALHE_FISCAL", 0);
            item.set("PID_CUSTO", 1);
            item.set("PID_CONFIGURACAO_CONTABIL", 1);
            item.set("PIT_VALOR_CONTABIL", t.contabil);
            if (t.sale) {
                item.set("PIT_SUB_COFINS", "N");
                item.set("PIT_SUB_PIS", "N");
                item.set("PIT_SUB_IPI", "S");
            }
            item.execute();
        }
        document.clear();
    };

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (QByteArray bytes; !(bytes = file.readLine()).isEmpty();) {
        const QString text = cp1252::decode(bytes.trimmed());
        const QStringView v(text);
        if (v.mid(tipo.start, tipo.width) != u"02")
            continue;
        auto field = [&v](Column f) { return v.mid(f.start, f.width); };
        auto amount = [&](Column f) { return Money::fromScaled(field(f).toLongLong(), 2); };
        Line l;
        l.sale = field(movimento) == u"S";
        l.cnpj = field(cnpj).toString();
        l.serie = field(serie).trimmed().toString();
        l.nota = field(nota).toLongLong();
        l.date = QDate::fromString(field(entradaSaida).toString(), QStringLiteral("ddMMyyyy"));
        l.cfop = field(cfop1).toString() + u'.' + field(cfop3).toString();
        l.base = amount(base);
        l.aliquota = amount(aliquota);
        l.imposto = amount(imposto);
        l.isentas = amount(isentas);
        l.outras = amount(outras);
        l.contabil = contabil(l);
        if (!document.empty() && (document.front().nota != l.nota || document.front().sale != l.sale))
            write();
        document.push_back(std::move(l));
    }
    write();
    c.commit();
}

// The purchases' and sales' documents and lines of a branch, and the sums of the columns the
// import fills, as text (documents, lines, then each kind's sums).
QString branchRows(db::Connection &c, int filial)
{
    QStringList out;
    for (const char *kind : {"entrada", "saida"}) {
        db::Statement q(c, QStringLiteral(
            "select (select count(*) from lancamento_%1 where id_filial = :f), "
            "(select count(*) from item_lancamento_%1 where id_filial = :f), "
            "(select sum(la_tot_icms) || '/' || sum(la_tot_ipi) || '/' || sum(la_tot_subst) || '/' || sum(la_tot_outro) "
            "|| '/' || sum(la_valor_contabil) || '/' || sum(id_usuario) || '/' || count(nullif(la_importacao, 'N')) "
            "|| '/' || sum(id_representante) || '/' || count(nullif(la_tipo, '0')) from lancamento_%1 where id_filial = :f), "
            "(select sum(it_valor_base) || '/' || sum(it_aliquota) || '/' || sum(it_valor_imposto) || '/' || "
            "sum(it_valor_isentas) || '/' || sum(it_valor_outras) || '/' || sum(it_valor_contabil) || '/' || sum(id_custo) "
            "|| '/' || sum(id_configuracao_contabil) || '/' || sum(id_imposto) from item_lancamento_%1 where id_filial = :f) "
            "from rdb$database").arg(QLatin1String(kind)));
        q.bind(QStringLiteral("f"), filial);
        q.open();
        q.next();
        for (int col = 0; col < 4; ++col)
            out << q.value(col).toString();
    }
    return out.join(QStringLiteral(" "));
}

Money branchBases(db::Connection &c, int filial)
{
    db::Statement q(c, QStringLiteral("select (select coalesce(sum(it_valor_base), 0) from item_lancamento_entrada "
                                      "where id_filial = :f) + (select coalesce(sum(it_valor_base), 0) from "
                                      "item_lancamento_saida where id_filial = :f) from rdb$database"));
    q.bind(QStringLiteral("f"), filial);
    q.open();
    q.next();
    return q.value(0).toMoney();
}

void clearBranch(db::Connection &c, int filial)
{
    c.startTransaction();
    for (const char *table : {"item_lancamento_entrada", "lancamento_entrada", "item_lancamento_saida", "lancamento_saida"}) {
        db::Statement d(c, QStringLiteral("delete from %1 where id_empresa = 1 and id_filial = :f").arg(QLatin1String(table)));
        d.bind(QStringLiteral("f"), filial);
        d.execute();
    }
    c.commit();
    // The deleted rows' versions are collected now, by a reading of every row, not by the next
    // run's look-ups in the time measured.
    c.startTransaction();
    for (const char *table : {"item_lancamento_entrada", "lancamento_entrada", "item_lancamento_saida", "lancamento_saida"}) {
        db::Statement q(c, QStringLiteral("select count(*) from %1").arg(QLatin1String(table)));
        q.open();
        q.next();
    }
    c.commit();
}

// The import over a private server on this machine against the same import embedded: the same
// file into branch 2 of a copy of the database made while it is closed, the two in turns, round
// by round. A run over the server costs the CPU time of this process and of the server's; an
// embedded run this process's alone (the engine runs in it). Tells the requests a document sends
// to the server and, last, exchange_import_server_vs_embedded_cpu_time_ratio (the rounds' median).
int serverImport(const QTemporaryDir &dir, const db::ConnectParams &params)
{
    const QString copy = dir.filePath(QStringLiteral("server_exchange.fdb"));
    const QString importPath = dir.filePath(QStringLiteral("Importar.exp"));
    {
        BenchProgram seeded(params);
        writeImportFile(importPath, monthLines(seeded.dm.conn()));
        seeded.dm.ValtriServer->Close();
    }
    if (!QFile::copy(params.database, copy)) {
        std::printf("could not copy the database for the server\n");
        return 1;
    }
    benchserver::PrivateServer server(dir.filePath(QStringLiteral("server")));
    if (!server.started()) {
        std::printf("the private server did not start: %s\n", qPrintable(server.output()));
        return 1;
    }
    const std::optional<clockid_t> serverClock = server.cpuClock();
    if (!serverClock) {
        std::printf("the server's CPU time cannot be read\n");
        return 1;
    }
    struct Path
    {
        std::unique_ptr<BenchProgram> program;
        ImportProblemList problems;
        std::unique_ptr<FiscalImport> importer;
        std::vector<double> cpuMs;
    };
    Path paths[2];   // embedded, over the server
    for (int i = 0; i < 2; ++i) {
        Path &path = paths[i];
        path.program = std::make_unique<BenchProgram>(i == 0 ? params : server.params(copy));
        db::Connection &c = path.program->dm.conn();
        db::Statement r(c, QStringLiteral("select first 1 id_regime from filial where id_empresa = 1 and id_filial = 2"));
        r.open();
        r.next();
        const int regime = r.value(0).toInt32();
        r.close();
        path.program->fiscal->LoadRegimeTaxes(regime, false);
        path.importer = std::make_unique<FiscalImport>(*path.program->fiscal, path.problems);
        path.importer->empresa = 1;
        path.importer->usuario = 1;
        path.importer->clientePadrao = 1;
        path.importer->regimePadrao = regime;
        path.importer->header = ReadImportHeader(importPath);
        path.importer->destination = {{1, 2}};
    }
    qint64 requests = 0;
    QString rows[2];
    auto run = [&](int i, bool measured) {
        Path &path = paths[i];
        db::Connection &c = path.program->dm.conn();
        clearBranch(c, 2);
        path.problems.Clear();
        const qint64 sent = benchserver::requestsSentTo(server.port());
        const double own = CpuMs(CLOCK_PROCESS_CPUTIME_ID), served = i == 1 ? CpuMs(*serverClock) : 0;
        const bool ok = path.importer->ImportEntries(importPath) == FiscalImport::Outcome::Committed && path.problems.IsEmpty();
        const double ms = CpuMs(CLOCK_PROCESS_CPUTIME_ID) - own + (i == 1 ? CpuMs(*serverClock) - served : 0);
        if (i == 1)
            requests = benchserver::requestsSentTo(server.port()) - sent;
        if (!ok) {
            std::printf("import refused lines: %s\n", path.problems.IsEmpty() ? "" : qPrintable(path.problems.Lines().first().text));
            return false;
        }
        if (measured)
            path.cpuMs.push_back(ms);
        rows[i] = branchRows(c, 2);
        return true;
    };
    // Each once unmeasured (the caches), then the rounds, the order turning each round.
    for (int i = 0; i < 2; ++i)
        if (!run(i, false))
            return 1;
    for (int round = 0; round < kRounds; ++round)
        for (const int i : {round % 2, 1 - round % 2})
            if (!run(i, true))
                return 1;
    if (rows[0] != rows[1]) {
        std::printf("the import's rows over the server differ from embedded:\n  %s\n  %s\n", qPrintable(rows[1]),
                    qPrintable(rows[0]));
        return 1;
    }
    std::vector<double> ratios;
    double sums[2] = {0, 0};
    for (int round = 0; round < kRounds; ++round) {
        ratios.push_back(paths[1].cpuMs[size_t(round)] / std::max(paths[0].cpuMs[size_t(round)], 1e-3));
        for (int i = 0; i < 2; ++i)
            sums[i] += paths[i].cpuMs[size_t(round)];
    }
    std::printf("import embedded: %.0f ms of CPU per run; over the server: %.0f ms of CPU (this process and the server's)"
                " per run, %.2f requests a document\n",
                sums[0] / kRounds, sums[1] / kRounds, double(requests) / kDocuments);
    for (Path &path : paths) {
        path.importer.reset();
        path.program->dm.ValtriServer->Close();
        path.program.reset();
    }
    std::printf("exchange_import_server_vs_embedded_cpu_time_ratio=%.2f\n", MedianOf(ratios));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchArgs args = ParseBenchArgs(argc, argv, 20000);
    const bool overServer = args.positional.removeAll(QStringLiteral("--server")) > 0;
    kDocuments = args.size / std::max(1, qEnvironmentVariableIntValue("VT_BENCH_DIVISOR"));
    kDocuments = std::max(1, kDocuments);
    QTemporaryDir dir;
    const db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("exchange.fdb"), [](db::Connection &c) {
        seed(c);
        return QStringLiteral("%1 documents, %2 tax lines").arg(kDocuments).arg(kDocuments * kLinesPerDocument);
    });
    if (overServer)
        return serverImport(dir, params);

    BenchProgram program(params);
    TsysDataModules &dm = program.dm;
    TsysDataModules_Fiscal &fiscal = *program.fiscal;
    db::Connection &c = dm.conn();
    FiscalExport exporter(dm, fiscal);
    ExportOptions options;
    options.branches = {{1, 1, QStringLiteral("EMPRESA"), QStringLiteral("1 - MATRIZ")}};
    options.inicial = QDate(2024, 5, 1);
    options.final = QDate(2024, 5, 31);
    options.today = QDate(2024, 6, 3);
    options.servico = options.servicoTomado = options.apuracao = false;
    options.path = dir.filePath(QStringLiteral("Pelmora.exp"));

    int rawRows = 0, exportRows = 0;
    const Money rawBase = rawRun(c, &rawRows);
    exporter.RunExport(options);
    const Money exportBase = fileBases(options, &exportRows);
    if (rawBase != exportBase || rawRows != exportRows) {
        std::printf("paths differ: raw %s in %d rows, export %s in %d lines\n", qPrintable(rawBase.toString()), rawRows,
                    qPrintable(exportBase.toString()), exportRows);
        return 1;
    }
    std::printf("bases %s over %d lines - equal in both paths\n", qPrintable(rawBase.toString(2)), rawRows);

    PeakMemory memory;   // the export and the import, the set-up left out

    // ------------------------------------------------------------------ import half's set-up
    const QString importPath = dir.filePath(QStringLiteral("Importar.exp"));
    writeImportFile(importPath, monthLines(c));
    std::vector<ImportLine> lines;   // the bare inserts' rows, read after the rounds: not held during the export
    int regime = 0;
    {
        db::Statement r(c, QStringLiteral("select first 1 id_regime from filial where id_empresa = 1 and id_filial = 2"));
        r.open();
        r.next();
        regime = r.value(0).toInt32();
        r.close();
    }
    fiscal.LoadRegimeTaxes(regime, false);
    ImportProblemList problems;
    FiscalImport importer(fiscal, problems);
    importer.empresa = 1;
    importer.usuario = 1;
    importer.clientePadrao = 1;
    importer.regimePadrao = regime;
    importer.header = ReadImportHeader(importPath);
    importer.destination = {{1, 2}};
    entry::TaxFlags flags;
    entry::RegimeTaxFlags(*fiscal.tbImposto_Entrada, 5, flags);

    // The export's two paths: the plain SELECT, or the export's file; each checked, untimed,
    // against the month's bases.
    auto exportRun = [&](bool raw) {
        int rows = 0;
        Money base;
        return Measured(
            [&] {
                if (raw)
                    base = rawRun(c, &rows);
                else
                    exporter.RunExport(options);
            },
            std::nullopt,
            [&] {
                if (!raw)
                    base = fileBases(options, &rows);
                if (base != rawBase)
                    std::printf("totals changed between runs\n");
                return base == rawBase;
            });
    };
    enum Path { Import, RawJob, BareInsert };
    auto importRun = [&](Path path) {
        const int filial = path == Import ? 2 : path == RawJob ? 4 : 3;
        clearBranch(c, filial);
        problems.Clear();
        bool refused = false;
        return Measured(
            [&] {
                if (path == RawJob)
                    rawImport(c, importPath, flags);
                else if (path == BareInsert)
                    rawInsert(c, lines);
                else if (importer.ImportEntries(importPath) != FiscalImport::Outcome::Committed || !problems.IsEmpty())
                    refused = true;
            },
            std::nullopt,
            [&] {
                if (refused)
                    std::printf("import refused lines: %s\n",
                                problems.IsEmpty() ? "" : qPrintable(problems.Lines().first().text));
                const Money base = branchBases(c, filial);
                if (base != rawBase)
                    std::printf("branch %d bases %s differ from the month's %s\n", filial, qPrintable(base.toString()),
                                qPrintable(rawBase.toString()));
                return !refused && base == rawBase;
            });
    };
    // The export's rounds, then the import's: the export's memory is measured beside the import's
    // own, not on top of the cache the imports fill. Round r of each makes the round's exchange
    // ratio.
    const RoundsComparison exports = CompareInRounds(kRounds, [&] { return exportRun(false); }, [&] { return exportRun(true); });
    if (exports.failed)
        return 1;
    const RoundsComparison imports =
        CompareInRounds(kRounds, [&] { return importRun(Import); }, [&] { return importRun(RawJob); });
    if (imports.failed)
        return 1;
    lines = monthLines(c);
    std::vector<double> bare;
    for (int run = 0; run < 3; ++run) {
        const RunCost cost = importRun(BareInsert);
        if (cost.changed)
            return 1;
        if (run > 0)   // the first is the warm-up
            bare.push_back(cost.ms);
    }
    if (branchRows(c, 2) != branchRows(c, 4)) {
        std::printf("the import's rows differ from the raw path's:\n  %s\n  %s\n", qPrintable(branchRows(c, 2)),
                    qPrintable(branchRows(c, 4)));
        return 1;
    }
    const double rawMs = exports.rawMs(), exportMs = exports.systemMs();
    const double rawInsertMs = imports.rawMs(), importMs = imports.systemMs();
    const double bareMs = MedianOf(bare);
    std::printf("raw select: %.1f ms per run\n", rawMs);
    std::printf("export: %.1f ms per run\n", exportMs);
    std::printf("import file: %d lines, bases equal to the month's in every path, the import's rows summed as the raw path's\n",
                int(lines.size()));
    std::printf("raw insert of the rows alone, from memory: %.1f ms per run\n", bareMs);
    std::printf("raw import (the file read, the look-up, the import's columns): %.1f ms per run\n", rawInsertMs);
    std::printf("import: %.1f ms per run\n", importMs);
    std::printf("exchange ÷ raw of the medians %.2f\n", (exportMs + importMs) / (rawMs + rawInsertMs));
    // Less work on the bare path (the rows from memory, no file, no look-up): for reference only.
    std::printf("import_vs_bare_insert_time_ratio=%.2f\n", importMs / bareMs);
    std::printf("exchange_vs_bare_raw_time_ratio=%.2f\n", (exportMs + importMs) / (rawMs + bareMs));
    dm.ValtriServer->Close();
    memory.print("exchange");
    std::printf("export_vs_raw_time_ratio=%.2f\n", exports.timeRatio());
    std::printf("import_vs_raw_time_ratio=%.2f\n", imports.timeRatio());
    std::printf("exchange_vs_raw_time_ratio=%.2f\n", JointTimeRatio(exports, imports));
    return 0;
}
