/*
 * Writes the fixed-width export file: a header record, then for each selected branch a "00"
 * record, its document lines and, when asked, its assessed months. The record tables in
 * exportlayout are built once and handed to FileWriter, which refuses any value that breaks a
 * field. RunExport opens the writer and a read-only snapshot transaction, then ExportData drives
 * WriteDocumentLines and WriteAssessment branch by branch. A cancel callback is polled between
 * rows and months. A FixedWidthError from a record is raised again as a SysError that names the
 * record, so the user can find it.
 */
#include "fiscal/exchange/FiscalExport.h"

#include "fiscal/exchange/AccountingChart.h"
#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/FiscalRules.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/StoredProc.h"
#include "framework/db/Connection.h"
#include "framework/db/DbError.h"
#include "framework/db/Statement.h"

#include <QDir>
#include <QStandardPaths>

using fixedwidth::Field;
using fixedwidth::FileWriter;
using fixedwidth::FixedWidthError;
using fixedwidth::Kind;
using fixedwidth::Record;
using fixedwidth::RecordLayout;

namespace {

// Qt date format of day, month and four-digit year, which fills exactly the 8 columns every date
// field gets.
const char *const kDate = "ddMMyyyy";

} // namespace

// The first 439 columns of the document records; service records add three fields. As the
// accounting product reads the file: names, titles and notes are cut to their columns (numbers,
// codes and identifiers are refused, never cut), and every amount may be negative, its sign
// behind the zeros ("0000000000-2550").
#define VT_EXPORT_DOCUMENT_FIELDS                                                                    \
    {"TIPO", 1, 2, Kind::Digits}, {"AGRUPAMENTO", 3, 1, Kind::Digits}, {"EMPRESA", 4, 5, Kind::Digits}, \
        {"FILIAL", 9, 5, Kind::Digits}, Field::CutText("RE_RAZAO_SOCIAL", 14, 60),                     \
        {"ID_UF", 74, 2, Kind::Text}, {"LA_ESPECIE", 76, 3, Kind::Text}, {"LA_SERIE", 79, 3, Kind::Text}, \
        {"LA_EMISSAO", 82, 8, Kind::Date, kDate}, {"LA_ENTRADA", 90, 8, Kind::Date, kDate},         \
        {"LA_SAIDA", 98, 8, Kind::Date, kDate}, {"LA_TIPO", 106, 1, Kind::Text},                      \
        {"NOTA_INICIAL", 107, 10, Kind::Digits}, {"NOTA_FINAL", 117, 10, Kind::Digits},               \
        {"BRANCOS", 127, 3, Kind::Text}, {"IM_TIPO", 130, 2, Kind::Text}, Field::CutText("IM_TITULO", 132, 60), \
        Field::ZeroSignedAmount("IT_VALOR_BASE", 192, 15), Field::ZeroSignedAmount("IT_ALIQUOTA", 207, 15),            \
        Field::ZeroSignedAmount("IT_VALOR_IMPOSTO", 222, 15), Field::ZeroSignedAmount("IT_VALOR_ISENTAS", 237, 15),     \
        Field::ZeroSignedAmount("IT_VALOR_OUTRAS", 252, 15), Field::CutText("IT_OBSERVACAO", 267, 100),          \
        {"ID_DETALHE_FISCAL", 367, 4, Kind::Digits}, Field::CutText("DE_DESCRICAO", 371, 60),           \
        {"ID_REPRESENTANTE", 431, 5, Kind::Digits}, {"ID_CODIGO_FISCAL", 436, 4, Kind::Text}

namespace exportlayout {

const RecordLayout &Header()
{
    // A function-local static is built on the first call and shared by all later calls; the same
    // holds for every layout below. The header's five fields end at column 86.
    static const RecordLayout l(QStringLiteral("cabeçalho"),
                                {{"DATA", 1, 8, Kind::Date, kDate}, {"TIPO", 9, 2, Kind::Digits},
                                 {"SISTEMA", 11, 60, Kind::Text}, {"DT_INICIAL", 71, 8, Kind::Date, kDate},
                                 {"DT_FINAL", 79, 8, Kind::Date, kDate}});
    return l;
}

const RecordLayout &Branch()
{
    // Its TIPO is always written "00" by ExportData, the same code the header carries.
    static const RecordLayout l(QStringLiteral("00"),
                                {{"TIPO", 1, 2, Kind::Digits}, {"EMPRESA", 3, 5, Kind::Digits},
                                 {"FILIAL", 8, 5, Kind::Digits}, Field::CutText("EM_NOMERAZAO", 13, 60),
                                 Field::CutText("FL_NOME", 73, 60)});
    return l;
}

const RecordLayout &Document()
{
    // Used for purchases and sales ("01", "02"); WriteDocumentLines picks it whenever the kind is
    // not a service.
    static const RecordLayout l(QStringLiteral("01/02"), {VT_EXPORT_DOCUMENT_FIELDS});
    return l;
}

const RecordLayout &Service()
{
    // TOTAL_RETIDO, LA_SITUACAO and RETENCAO, which start right after the shared 439 columns, are
    // set only in the service branch of WriteDocumentLines.
    static const RecordLayout l(QStringLiteral("03/15"),
                                {VT_EXPORT_DOCUMENT_FIELDS, Field::ZeroSignedAmount("TOTAL_RETIDO", 440, 15),
                                 {"LA_SITUACAO", 455, 1, Kind::Text}, {"RETENCAO", 456, 1, Kind::Text}});
    return l;
}

const RecordLayout &Assessment()
{
    // WriteAssessment fills the E_, S_ and V_ groups by joining a prefix to BASE, IMPOSTO, ISENTAS
    // and OUTRAS, so those names must keep that shape.
    static const RecordLayout l(
        QStringLiteral("04"),
        {{"TIPO", 1, 2, Kind::Digits}, {"EMPRESA", 3, 5, Kind::Digits}, {"FILIAL", 8, 5, Kind::Digits},
         {"DATA", 13, 8, Kind::Date, kDate}, {"IM_TIPO", 21, 2, Kind::Text}, {"TIPO_PERIODO", 23, 1, Kind::Text},
         Field::CutText("IM_TITULO", 24, 60), {"PERIODO", 84, 1, Kind::Text},
         // Balances may be negative (a credit carried forward).
         Field::ZeroSignedAmount("AP_SD_ANTERIOR", 85, 15), Field::ZeroSignedAmount("AP_VALOR", 100, 15),
         Field::ZeroSignedAmount("AP_SALDO", 115, 15), Field::ZeroSignedAmount("ESTORNO_DEBITO", 130, 15),
         Field::ZeroSignedAmount("OUTRO_CREDITO", 145, 15), Field::ZeroSignedAmount("OUTRO_DEBITO", 160, 15),
         Field::ZeroSignedAmount("ESTORNO_CREDITO", 175, 15), Field::ZeroSignedAmount("E_BASE", 190, 15),
         Field::ZeroSignedAmount("E_IMPOSTO", 205, 15), Field::ZeroSignedAmount("E_ISENTAS", 220, 15),
         Field::ZeroSignedAmount("E_OUTRAS", 235, 15), Field::ZeroSignedAmount("S_BASE", 250, 15), Field::ZeroSignedAmount("S_IMPOSTO", 265, 15),
         Field::ZeroSignedAmount("S_ISENTAS", 280, 15), Field::ZeroSignedAmount("S_OUTRAS", 295, 15),
         Field::ZeroSignedAmount("V_BASE", 310, 15), Field::ZeroSignedAmount("V_IMPOSTO", 325, 15),
         Field::ZeroSignedAmount("V_ISENTAS", 340, 15), Field::ZeroSignedAmount("V_OUTRAS", 355, 15),
         {"ID_IMPOSTO", 370, 2, Kind::Digits}, Field::ZeroSignedAmount("RETIDO", 372, 15)});
    return l;
}

const RecordLayout &OtherRevenue()
{
    // Its ten amount names are the same strings WriteAssessment loops over for the "05" record.
    static const RecordLayout l(
        QStringLiteral("05"),
        {{"TIPO", 1, 2, Kind::Digits}, {"EMPRESA", 3, 5, Kind::Digits}, {"FILIAL", 8, 5, Kind::Digits},
         {"DATA", 13, 8, Kind::Date, kDate}, Field::ZeroSignedAmount("OR_VAL_MERCADORIA", 21, 15),
         Field::ZeroSignedAmount("OR_VAL_COMBUSTIVEL", 36, 15), Field::ZeroSignedAmount("OR_VAL_SERVICO1", 51, 15),
         Field::ZeroSignedAmount("OR_VAL_SERVICO2", 66, 15), Field::ZeroSignedAmount("OR_VAL_OUTRAS_RECEITAS", 81, 15),
         Field::ZeroSignedAmount("OR_VAL_IRRF", 96, 15), Field::ZeroSignedAmount("OR_LUCRO_PRESUMIDO", 111, 15),
         Field::ZeroSignedAmount("OR_VAL_RECEITA_FINANCEIRA", 126, 15), Field::ZeroSignedAmount("OR_VAL_DEVOLUCAO_VENDA", 141, 15),
         Field::ZeroSignedAmount("OR_VAL_DEVOLUCAO_COMPRA", 156, 15)});
    return l;
}

} // namespace exportlayout

QString DefaultExportPath()
{
    // QStandardPaths gives an empty string when it cannot determine the folder; the home folder is
    // then used instead.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QDir(folder).filePath(QStringLiteral("Pelmora.exp"));
}

db::Value FieldOrDefault(const db::Statement &row, const QString &name, const db::Value &def)
{
    // columnIndex gives -1 for a column the statement lacks, which the positional overload turns
    // into def.
    return FieldOrDefault(row, row.columnIndex(name), def);
}

namespace {

// Whether a value counts as empty for the export's defaults: null, blank text, a zero number or
// the zero date.
bool isEmptyValue(const db::Value &v)
{
    // Any type not listed counts as a real value, so it is never replaced by a default.
    switch (v.type()) {
    case db::Value::Type::Null:
        return true;
    case db::Value::Type::String:
        return v.toString().trimmed().isEmpty();
    case db::Value::Type::Int:
        // A stored 0 counts as empty too, so a true zero also yields the default.
        return v.toInt() == 0;
    case db::Value::Type::Decimal:
        return v.toMoney().isZero();
    case db::Value::Type::Date:
    case db::Value::Type::DateTime:
        // Both dates and timestamps compare only their date part against the accounting zero date.
        return v.toDate() == kAccountingZeroDate;
    default:
        return false;
    }
}

} // namespace

db::Value FieldOrDefault(const db::Statement &row, int i, const db::Value &def)
{
    // A negative position means the column is missing; def is returned without touching the row.
    if (i < 0)
        return def;
    db::Value v = row.value(i);
    return isEmptyValue(v) ? def : v;
}

bool IsAssessmentMonth(int month, QChar periodKind, QChar periodDigit)
{
    // The kind is upper-cased, so 'm' and 'M' agree; monthly, bimonthly and 'Q' taxes count as
    // assessed in every month.
    switch (periodKind.toUpper().unicode()) {
    case 'D':
    case 'M':
    case 'Q':
        return true;
    // Quarterly taxes are assessed only in their quarter's last month, matched to the digit: digit
    // '2' gives true for month 6 and false for month 5.
    case 'T':
        return (month == 3 && periodDigit == u'1') || (month == 6 && periodDigit == u'2')
            || (month == 9 && periodDigit == u'3') || (month == 12 && periodDigit == u'4');
    default:
        return false;
    }
}

int PeriodStartMonth(int month, QChar periodKind)
{
    const QChar k = periodKind.toUpper();
    // For a quarterly tax ending in month 9 this gives 7; a month that ends no quarter, such as 8,
    // is returned unchanged.
    if (k == u'T' && month % 3 == 0 && month >= 3 && month <= 12)
        return month - 2;
    // For a bimonthly tax, month 4 gives 3; an odd month is returned unchanged.
    if (k == u'D' && month % 2 == 0 && month >= 2 && month <= 12)
        return month - 1;
    return month;
}

void FiscalExport::checkCancel()
{
    // An empty std::function is tested before the call, so no callback means the run is never
    // cancelled.
    if (Cancelled && Cancelled())
        throw ExportCancelled();
}

void FiscalExport::RunExport(const ExportOptions &options)
{
    // Records go through this writer; per the header, nothing reaches the user's path until its
    // commit.
    FileWriter out(options.path);
    // One stable view of the books for the whole file; the data module's look-ups join it.
    db::TransactionOptions snapshot;
    snapshot.isolation = db::TransactionOptions::Isolation::Snapshot;
    snapshot.readOnly = true;
    // Every query in the run, including the data module's own look-ups on the same connection,
    // sees the same books.
    db::TransactionScope tx(m_dm.conn(), snapshot);
    ExportData(out, options);
    // An exception from ExportData skips both commits, so a refused record, an unassessed month or
    // a cancel publishes no file.
    tx.commit();
    // The file is committed last, after the reads have ended without error.
    out.commit();
}

void FiscalExport::ExportData(FileWriter &out, const ExportOptions &o)
{
    // The header is written once, before any branch, with the run's date and the chosen period.
    out.write(exportlayout::Header(), {{"DATA", o.today}, {"TIPO", QStringLiteral("00")},
                                       {"SISTEMA", o.systemName}, {"DT_INICIAL", o.inicial},
                                       {"DT_FINAL", o.final}});
    for (const ExportBranch &b : o.branches) {
        // A cancel between branches stops before that branch's "00" record is written.
        checkCancel();
        // The caption is "id - name": the field takes what follows the first "-".
        const int dash = b.nodeCaption.indexOf(u'-');
        out.write(exportlayout::Branch(), {{"TIPO", QStringLiteral("00")}, {"EMPRESA", qint64(b.empresa)},
                                           {"FILIAL", qint64(b.filial)}, {"EM_NOMERAZAO", b.empresaCaption},
                                           {"FL_NOME", dash >= 0 ? b.nodeCaption.mid(dash + 1) : b.nodeCaption}});
        // Purchases come before sales, then services rendered, taken and the assessment, so each
        // branch's records follow that order in the file.
        if (o.compraVenda) {
            WriteDocumentLines(out, DocumentKind::Compra, b.empresa, b.filial, o.inicial, o.final);
            WriteDocumentLines(out, DocumentKind::Venda, b.empresa, b.filial, o.inicial, o.final);
        }
        if (o.servico)
            WriteDocumentLines(out, DocumentKind::Servico, b.empresa, b.filial, o.inicial, o.final);
        if (o.servicoTomado)
            WriteDocumentLines(out, DocumentKind::ServicoTomado, b.empresa, b.filial, o.inicial, o.final);
        if (o.apuracao)
            WriteAssessment(out, b.empresa, b.filial, o.inicial, o.final);
    }
}

namespace {

// Builds the query shared by services rendered and taken: %1 is the document table and %2 its
// items table. Inner joins mean a document with no items, or whose representative or municipality
// is missing, gives no line. Each row is one item, sorted by exit date, note number, entry and
// tax.
QString serviceSql(const char *header, const char *items)
{
    return QStringLiteral(
               "SELECT L.ID_EMPRESA, L.ID_FILIAL, L.ID_LANCAMENTO, L.LA_NOTA_FISCAL_INICIAL, L.LA_NOTA_FISCAL_FINAL,\n"
               "  L.LA_ESPECIE, L.LA_SERIE, L.ID_REPRESENTANTE, L.LA_SAIDA, L.LA_TIPO, L.LA_TOT_ISS, L.LA_TOT_IRPF,\n"
               "  L.LA_TOT_OUTRO, L.LA_SITUACAO, R.RE_RAZAO_SOCIAL, M.ID_UF, T.IM_TIPO, T.IM_TITULO,\n"
               "  I.IT_VALOR_BASE, I.IT_ALIQUOTA, I.IT_VALOR_IMPOSTO, I.IT_VALOR_ISENTAS, I.IT_VALOR_OUTRAS\n"
               "FROM %1 L\n"
               "JOIN %2 I ON I.ID_EMPRESA = L.ID_EMPRESA AND I.ID_FILIAL = L.ID_FILIAL AND I.ID_LANCAMENTO = L.ID_LANCAMENTO\n"
               "JOIN IMPOSTO T ON T.ID_IMPOSTO = I.ID_IMPOSTO\n"
               "JOIN REPRESENTANTE R ON R.ID_EMPRESA = L.ID_EMPRESA AND R.ID_REPRESENTANTE = L.ID_REPRESENTANTE\n"
               "JOIN MUNICIPIO M ON M.ID_MUNICIPIO = R.ID_MUNICIPIO\n"
               "WHERE L.ID_EMPRESA = :ID_EMPRESA AND L.ID_FILIAL = :ID_FILIAL\n"
               "  AND L.LA_SAIDA >= :DT_INICIAL AND L.LA_SAIDA <= :DT_FINAL\n"
               "ORDER BY L.ID_EMPRESA, L.ID_FILIAL, L.LA_SAIDA, L.LA_NOTA_FISCAL_INICIAL, L.ID_LANCAMENTO, I.ID_IMPOSTO")
        .arg(QLatin1String(header), QLatin1String(items));
}

// The position of a column the layout requires: a statement without it is refused as a
// missing column is (DbError naming it), once, before the first row.
int required(const db::Statement &row, const QString &name)
{
    // A missing column yields -1, and reading it by name raises the error before any row is
    // written.
    const int i = row.columnIndex(name);
    if (i < 0)
        (void)row.value(name);
    return i;
}

fixedwidth::Value text(const db::Value &v)
{
    // Null stays the empty value so the field is written as blanks; any other value is trimmed on
    // both sides.
    return v.isNull() ? fixedwidth::Value() : fixedwidth::Value(v.toString().trimmed());
}

fixedwidth::Value money(const db::Value &v)
{
    // Null becomes a zero amount; this is used for required amount columns, where null is the only
    // empty case.
    return v.isNull() ? fixedwidth::Value(Money()) : fixedwidth::Value(v.toMoney());
}

// A row's columns as the document record takes them, each read once: a column the statement
// lacks (-1) or whose value is empty gives the field's empty form, as FieldOrDefault's default
// (nothing) does.
struct RowReader
{
    const db::Statement &q;

    // Position -1 yields a null value, which every helper below treats as empty.
    db::Value at(int column) const { return column < 0 ? db::Value() : q.value(column); }
    // Text trimmed on both sides; a blank text is empty.
    fixedwidth::Value textOrEmpty(int column) const
    {
        const db::Value v = at(column);
        if (v.type() == db::Value::Type::String) {
            QString s = v.toString().trimmed();
            return s.isEmpty() ? fixedwidth::Value() : fixedwidth::Value(std::move(s));
        }
        // A non-text value such as an integer 0 also becomes empty rather than "0".
        return isEmptyValue(v) ? fixedwidth::Value() : text(v);
    }
    // The zero date when missing or empty.
    fixedwidth::Value dateOrZero(int column) const
    {
        const db::Value v = at(column);
        // A missing or zero date is written as the accounting zero date, so date fields are never
        // blank.
        return isEmptyValue(v) ? fixedwidth::Value(kAccountingZeroDate) : fixedwidth::Value(v.toDate());
    }
    // Zero when missing or empty.
    qint64 numberOrZero(int column) const
    {
        const db::Value v = at(column);
        return isEmptyValue(v) ? 0 : qint64(v.toInt());
    }
    fixedwidth::Value moneyOrZero(int column) const
    {
        const db::Value v = at(column);
        return isEmptyValue(v) ? fixedwidth::Value(Money()) : fixedwidth::Value(v.toMoney());
    }
};

} // namespace

// Writes one record per row of the kind's query for a branch and period, using the document layout
// or, for services, the longer service layout.
void FiscalExport::WriteDocumentLines(FileWriter &out, DocumentKind kind, int empresa, int filial,
                                      const QDate &inicial, const QDate &final)
{
    // Both tables are indexed by int(kind), so their entries must stay in the order of
    // DocumentKind: Compra, Venda, Servico, ServicoTomado.
    static const QString kSql[] = {
        QStringLiteral("SELECT * FROM SP_LIST_COMPRASEMAGRUPAMENTO(:ID_EMPRESA, :ID_FILIAL, :DT_INICIAL, :DT_FINAL)"),
        QStringLiteral("SELECT * FROM SP_LIST_VENDASEMAGRUPAMENTO(:ID_EMPRESA, :ID_FILIAL, :DT_INICIAL, :DT_FINAL)"),
        serviceSql("LANCAMENTO_SERVICO", "ITEM_LANCAMENTO_SERVICO"),
        serviceSql("LANCAMENTO_SERVICO_ENT", "ITEM_LANCAMENTO_SERVICO_ENT"),
    };
    static const char *const kType[] = {"01", "02", "03", "15"};
    const int k = int(kind);
    const bool service = kind == DocumentKind::Servico || kind == DocumentKind::ServicoTomado;
    const RecordLayout &layout = service ? exportlayout::Service() : exportlayout::Document();

    // The four parameters are bound by name, and every query in kSql declares all four.
    db::Statement q(m_dm.conn(), kSql[k]);
    q.bind(QStringLiteral("ID_EMPRESA"), empresa);
    q.bind(QStringLiteral("ID_FILIAL"), filial);
    q.bind(QStringLiteral("DT_INICIAL"), inicial);
    q.bind(QStringLiteral("DT_FINAL"), final);
    // The columns' positions, found once: a row is read by position.
    auto column = [&](const char *name) { return q.columnIndex(QLatin1String(name)); };
    const int cfop = column("ID_CODIGO_FISCAL"), razao = column("RE_RAZAO_SOCIAL"), uf = column("ID_UF"),
              especie = column("LA_ESPECIE"), serie = column("LA_SERIE"), emissao = column("LA_EMISSAO"),
              entrada = column("LA_ENTRADA"), saida = column("LA_SAIDA"), notaFiscal = column("LA_NOTA_FISCAL"),
              notaInicial = column("LA_NOTA_FISCAL_INICIAL"), notaFinal = column("LA_NOTA_FISCAL_FINAL"),
              aliquota = column("IT_ALIQUOTA"), observacao = column("IT_OBSERVACAO"),
              detalhe = column("ID_DETALHE_FISCAL"), descricao = column("DE_DESCRICAO"),
              representante = column("ID_REPRESENTANTE"), lancamento = column("ID_LANCAMENTO");
    // These columns must exist for every kind; their absence raises before the first row.
    const int laTipo = required(q, QStringLiteral("LA_TIPO")), imTipo = required(q, QStringLiteral("IM_TIPO")),
              imTitulo = required(q, QStringLiteral("IM_TITULO")), base = required(q, QStringLiteral("IT_VALOR_BASE")),
              imposto = required(q, QStringLiteral("IT_VALOR_IMPOSTO")),
              isentas = required(q, QStringLiteral("IT_VALOR_ISENTAS")),
              outras = required(q, QStringLiteral("IT_VALOR_OUTRAS"));
    // The service-only columns stay -1 for purchases and sales, and they are read only under the
    // same service test.
    const int situacaoColumn = service ? required(q, QStringLiteral("LA_SITUACAO")) : -1,
              issColumn = service ? required(q, QStringLiteral("LA_TOT_ISS")) : -1,
              irpfColumn = service ? required(q, QStringLiteral("LA_TOT_IRPF")) : -1,
              outroColumn = service ? required(q, QStringLiteral("LA_TOT_OUTRO")) : -1;
    const RowReader row{q};
    // The fields that are the same on every line of the run.
    const QString tipo = QString::fromLatin1(kType[k]);
    // One record for every row, its fields set in the layout's order.
    Record r;
    // The record is reused across rows: every row sets the same fields, because cfop and service
    // stay fixed for the run, so no value from an earlier row survives.
    for (q.open(); q.next();) {
        checkCancel();
        // TIPO is the kind's code, "01", "02", "03" or "15", taken from kType at the same index as
        // the query.
        r.set(QStringLiteral("TIPO"), tipo);
        r.set(QStringLiteral("AGRUPAMENTO"), QStringLiteral("0"));
        r.set(QStringLiteral("EMPRESA"), qint64(empresa));
        r.set(QStringLiteral("FILIAL"), qint64(filial));
        r.set(QStringLiteral("RE_RAZAO_SOCIAL"), row.textOrEmpty(razao));
        r.set(QStringLiteral("ID_UF"), row.textOrEmpty(uf));
        r.set(QStringLiteral("LA_ESPECIE"), row.textOrEmpty(especie));
        r.set(QStringLiteral("LA_SERIE"), row.textOrEmpty(serie));
        r.set(QStringLiteral("LA_EMISSAO"), row.dateOrZero(emissao));
        r.set(QStringLiteral("LA_ENTRADA"), row.dateOrZero(entrada));
        r.set(QStringLiteral("LA_SAIDA"), row.dateOrZero(saida));
        // Required columns go through text and money, where only null is empty, unlike the
        // RowReader helpers.
        r.set(QStringLiteral("LA_TIPO"), text(q.value(laTipo)));
        // An empty number falls back to the first number.
        db::Value nota = row.at(notaFiscal);
        // With LA_NOTA_FISCAL empty and LA_NOTA_FISCAL_INICIAL 120, the record gets 120; with both
        // empty it gets 0.
        if (isEmptyValue(nota))
            nota = row.at(notaInicial);
        r.set(QStringLiteral("NOTA_INICIAL"), isEmptyValue(nota) ? qint64(0) : qint64(nota.toInt()));
        r.set(QStringLiteral("NOTA_FINAL"), row.numberOrZero(notaFinal));
        r.set(QStringLiteral("IM_TIPO"), text(q.value(imTipo)));
        r.set(QStringLiteral("IM_TITULO"), text(q.value(imTitulo)));
        r.set(QStringLiteral("IT_VALOR_BASE"), money(q.value(base)));
        r.set(QStringLiteral("IT_ALIQUOTA"), row.moneyOrZero(aliquota));
        r.set(QStringLiteral("IT_VALOR_IMPOSTO"), money(q.value(imposto)));
        r.set(QStringLiteral("IT_VALOR_ISENTAS"), money(q.value(isentas)));
        r.set(QStringLiteral("IT_VALOR_OUTRAS"), money(q.value(outras)));
        {
            // The note as stored, untrimmed.
            const db::Value obs = row.at(observacao);
            r.set(QStringLiteral("IT_OBSERVACAO"), isEmptyValue(obs) ? QString() : obs.toString());
        }
        r.set(QStringLiteral("ID_DETALHE_FISCAL"), row.numberOrZero(detalhe));
        r.set(QStringLiteral("DE_DESCRICAO"), row.textOrEmpty(descricao));
        r.set(QStringLiteral("ID_REPRESENTANTE"), row.numberOrZero(representante));
        // Set only when the query has the column; otherwise the field keeps its empty form in
        // every record.
        if (cfop >= 0) {
            // "5.405" is written "5405".
            const QString code = q.value(cfop).toString();
            r.set(QStringLiteral("ID_CODIGO_FISCAL"), code.left(1) + code.mid(2, 3));
        }
        if (service) {
            const QString tipo = q.value(imTipo).toString().trimmed();
            const QString situacao = q.value(situacaoColumn).toString().trimmed();
            const Money iss = q.value(issColumn).toMoney();
            const Money irpf = q.value(irpfColumn).toMoney();
            const Money outro = q.value(outroColumn).toMoney();
            Money retido;
            // Only ISS kinds carry a withholding. With ISS 10, IRPF 5 and other 0, a "P" situation
            // gives 5 and any other gives 15; every other tax kind gives zero.
            if (tipo == fiscal::taxtype::Iss || tipo == fiscal::taxtype::IssTomado)
                retido = situacao == QLatin1String("P") ? irpf + outro : iss + irpf + outro;
            r.set(QStringLiteral("TOTAL_RETIDO"), retido);
            r.set(QStringLiteral("LA_SITUACAO"), situacao);
            // "S" when the IRPF or the other withholding is positive, whatever the tax kind.
            r.set(QStringLiteral("RETENCAO"), (outro > Money() || irpf > Money()) ? QStringLiteral("S") : QStringLiteral("N"));
        }
        try {
            // The writer refuses a value that breaks its field with a FixedWidthError, which is
            // caught just below.
            out.write(layout, r);
        } catch (const FixedWidthError &e) {
            // Name the row too, so that the user finds the document.
            throw SysError(QStringLiteral("%1 (registro %2, lançamento %3, linha %4 do arquivo)")
                               .arg(e.message(), QString::fromLatin1(kType[k]))
                               .arg(q.value(lancamento).toInt())
                               .arg(out.lineCount() + 1));
        }
    }
}

// Writes, for each month of the period, one "04" record per tax that qualifies and then one "05"
// record of other revenues, after checking that the month is assessed.
void FiscalExport::WriteAssessment(FileWriter &out, int empresa, int filial, const QDate &inicial,
                                   const QDate &final)
{
    // All months take the final date's year, and the loop runs from the initial month to the final
    // month.
    const int ano = final.year();
    // The branch's regime as of the period date, or 0 when none is found; it is bound on every
    // month's query.
    const int regime = m_fiscal.Get_Filial(empresa, filial, PeriodDate(false), QStringLiteral("ID_REGIME"), 0).toInt();
    StoredProc &outra = m_fiscal.spLocateOutraReceita();
    // After Existe_OutraReceita finds the month's record, the amount is read from outra's
    // parameter named "R" plus the column, for example "ROR_VAL_IRRF". No record, no parameter or
    // a null value gives zero.
    auto revenue = [&](const QDate &month, const char *column) -> Money {
        if (!m_fiscal.Existe_OutraReceita(empresa, filial, month, false))
            return Money();
        StoredProc::Param *p = outra.findParam(QStringLiteral("R") + QLatin1String(column));
        return p && !p->value.isNull() ? p->value.toMoney() : Money();
    };

    // One statement is rebound and reopened for every month.
    db::Statement q(m_dm.conn(), QStringLiteral(
        "SELECT ID_IMPOSTO, IM_TITULO, IM_TIPO, TIPO_PERIODO, PERIODO "
        "FROM SP_LIST_SALDO_IMPOSTO(:ID_EMPRESA, :ID_FILIAL, :ID_REGIME, :DC_EXERCICIO, :DT_FINAL, 'S')"));
    for (int m = inicial.month(); m <= final.month(); ++m) {
        checkCancel();
        const QDate first(ano, m, 1);
        // One month past the first day, less a day, is the month's last day, so February ends on
        // its 28th or 29th.
        const QDate last = first.addMonths(1).addDays(-1);
        // Any month not in situation '2' aborts the whole export with its number, two digits, for
        // example "03".
        if (m_fiscal.Get_SituacaoApuracao(empresa, filial, first) != u'2')
            throw EsysDatabaseError(QStringLiteral("O mês %1 deve estar apurado !").arg(m, 2, 10, QLatin1Char('0')));
        q.bind(QStringLiteral("ID_EMPRESA"), empresa);
        q.bind(QStringLiteral("ID_FILIAL"), filial);
        q.bind(QStringLiteral("ID_REGIME"), regime);
        q.bind(QStringLiteral("DC_EXERCICIO"), first);
        q.bind(QStringLiteral("DT_FINAL"), last);
        struct TaxRow { int id; QString titulo, tipo; QChar tipoPeriodo, periodo; };
        QList<TaxRow> taxes;
        // The tax rows are copied out first, so the per-tax look-ups below run only after this
        // statement has been read to its end. An empty period kind or digit is kept as a null
        // QChar.
        for (q.open(); q.next();) {
            const QString tp = q.value(3).toString(), pe = q.value(4).toString();
            taxes.append({int(q.value(0).toInt()), q.value(1).toString().trimmed(), q.value(2).toString().trimmed(),
                          tp.isEmpty() ? QChar() : tp[0], pe.isEmpty() ? QChar() : pe[0]});
        }
        for (const TaxRow &t : taxes) {
            checkCancel();
            const auto saldo = m_fiscal.Get_SaldoImposto(empresa, filial, t.id, first, t.tipoPeriodo, t.periodo);
            const bool federal = t.tipo == fiscal::taxtype::Irpj || t.tipo == fiscal::taxtype::Cofins
                || t.tipo == fiscal::taxtype::ContSocial || t.tipo == fiscal::taxtype::Pis;
            // A tax is written when its amount for the month is positive, when it is ICMS with a
            // positive balance, or when it is one of the four federal kinds in its assessment
            // month.
            const bool write = saldo.valor > Money() || (saldo.saldo > Money() && t.tipo == fiscal::taxtype::Icms)
                || (federal && IsAssessmentMonth(m, t.tipoPeriodo, t.periodo));
            if (!write)
                continue;
            // DATA is the month's last day here, while the "05" record below takes the first day.
            Record r{{"TIPO", QStringLiteral("04")}, {"EMPRESA", qint64(empresa)}, {"FILIAL", qint64(filial)},
                     {"DATA", last}, {"IM_TIPO", t.tipo}, {"TIPO_PERIODO", QString(t.tipoPeriodo)},
                     {"IM_TITULO", t.titulo}, {"PERIODO", QString(t.periodo)},
                     {"AP_SD_ANTERIOR", saldo.saldoAnterior}, {"AP_VALOR", saldo.valor}, {"AP_SALDO", saldo.saldo}};
            const auto adj = m_fiscal.Get_TotalOutroDebCre(empresa, filial, t.id, first, t.periodo);
            r.set("ESTORNO_DEBITO", adj.estornoDebito);
            r.set("OUTRO_CREDITO", adj.outroCredito);
            r.set("OUTRO_DEBITO", adj.outroDebito);
            r.set("ESTORNO_CREDITO", adj.estornoCredito);
            const char *prefix[] = {"E_", "S_", "V_"};
            // Each movement is one of entrada, saída or serviço; prefix[mv] takes its group name
            // from the movement's value, so the order of the prefixes must follow those values.
            for (int mv : {fiscal::mvEntrada, fiscal::mvSaida, fiscal::mvServico}) {
                const auto tot = m_fiscal.Get_SaldoApurado(empresa, filial, t.id, first, t.periodo, mv, false);
                const QString p = QString::fromLatin1(prefix[mv]);
                r.set(p + QStringLiteral("BASE"), tot.base);
                r.set(p + QStringLiteral("IMPOSTO"), tot.imposto);
                r.set(p + QStringLiteral("ISENTAS"), tot.isentas);
                r.set(p + QStringLiteral("OUTRAS"), tot.outras);
            }
            // The withholding of the tax's kind, over the tax's whole period for bimonthly and
            // quarterly taxes.
            const char *column = t.tipo == fiscal::taxtype::Irpj         ? "OR_VAL_IRRF"
                : t.tipo == fiscal::taxtype::Cofins                       ? "OR_VAL_COFINS"
                : t.tipo == fiscal::taxtype::ContSocial                   ? "OR_VAL_CS"
                : t.tipo == fiscal::taxtype::Pis                          ? "OR_VAL_PIS"
                : t.tipo == fiscal::taxtype::Iss                          ? "OR_VAL_ISS"
                                                                          : nullptr;
            Money retido;
            if (column) {
                // A bimonthly tax in month 4 adds the withholdings of months 3 and 4. A quarterly
                // tax in month 8 ends no quarter, so PeriodStartMonth gives 8 and only that month
                // counts.
                const bool spans = t.tipoPeriodo.toUpper() == u'D' || t.tipoPeriodo.toUpper() == u'T';
                for (int s = spans ? PeriodStartMonth(m, t.tipoPeriodo) : m; s <= m; ++s)
                    retido += revenue(QDate(ano, s, 1), column);
            }
            // A kind outside the five listed gets a zero withholding.
            r.set("RETIDO", retido);
            // The file has two columns for the tax id: a longer id is refused, not cut.
            r.set("ID_IMPOSTO", qint64(t.id));
            try {
                out.write(exportlayout::Assessment(), r);
            } catch (const FixedWidthError &e) {
                // The month is given in two digits, like the unassessed-month error.
                throw SysError(QStringLiteral("%1 (registro 04, imposto %2 - %3, mês %4)")
                                   .arg(e.message()).arg(t.id).arg(t.titulo).arg(m, 2, 10, QLatin1Char('0')));
            }
        }
        // One "05" record is written for every assessed month, even when all its revenues are
        // zero.
        Record o{{"TIPO", QStringLiteral("05")}, {"EMPRESA", qint64(empresa)}, {"FILIAL", qint64(filial)},
                 {"DATA", first}};
        for (const char *c : {"OR_VAL_MERCADORIA", "OR_VAL_COMBUSTIVEL", "OR_VAL_SERVICO1", "OR_VAL_SERVICO2",
                              "OR_VAL_OUTRAS_RECEITAS", "OR_VAL_IRRF", "OR_LUCRO_PRESUMIDO",
                              "OR_VAL_RECEITA_FINANCEIRA", "OR_VAL_DEVOLUCAO_VENDA", "OR_VAL_DEVOLUCAO_COMPRA"})
            o.set(QString::fromLatin1(c), revenue(first, c));
        // Unlike the "04" records, a refusal here is not caught, so it reaches the caller without
        // the month added.
        out.write(exportlayout::OtherRevenue(), o);
    }
}
