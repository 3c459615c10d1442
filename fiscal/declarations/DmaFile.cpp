/*
 * Writes the DMA fixed-width declaration file: one block of records per branch, followed by a "99"
 * trailer. Static tables give the class lines, stock rows and the stored fields of the declaration
 * and its stock records; RecordLayout builders give each record type's columns, and DmaLayoutOf
 * maps type codes to them. DmaFile::Write runs every branch inside one RunRead and has a
 * BranchBlock emit records 00 to 22, then 30/31 for some activities, then 40 to 88, always in that
 * order. Class totals are read in batches and cached per movement in m_acf, and municipality codes
 * per block; ComputeDmaAssessment turns the stored assessment into the 14/15 figures.
 */
#include "fiscal/declarations/DmaFile.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "framework/routines/FixedWidth.h"
#include "framework/routines/TextRoutines.h"

#include <deque>
#include <QDir>
#include <QHash>
#include <QMap>

using fixedwidth::Field;
using fixedwidth::Kind;
using fixedwidth::Record;
using fixedwidth::RecordLayout;
using fiscal::Region;
using Totais = TsysDataModules_Fiscal::Totais;

// ---------------------------------------------------------------------------- tables

const QList<DmaClassLine> &DmaClassLines()
{
    static const QList<DmaClassLine> lines = {
        {"00", {1, 1, 1}}, {"01", {7, 7, 4}}, {"02", {8, 8, 5}}, {"03", {2, 2, 2}},
        {"04", {7, 7, 7}}, {"05", {8, 8, 8}}, {"06", {3, 3, 2}}, {"07", {6, 6, 6}},
        {"08", {4, 4, 4}}, {"09", {5, 5, 3}}, {"10", {9, 9, 9}}, {"11", {9, 9, 6}},
    };
    // A function-local static, built once on first call and shared by every later call.
    return lines;
}

const QList<DmaClassLine> &DmaClassLinesExits()
{
    static const QList<DmaClassLine> lines = {
        {"00", {1, 1, 1}}, {"01", {7, 7, 7}}, {"03", {2, 2, 2}}, {"04", {7, 7, 7}},
        {"05", {7, 7, 7}}, {"06", {3, 3, 2}}, {"07", {6, 6, 6}}, {"08", {4, 4, 4}},
        {"09", {5, 5, 3}}, {"10", {7, 7, 7}}, {"11", {7, 7, 4}},
    };
    return lines;
}

const QList<DmaStockRow> &DmaStockFields()
{
    // Each row holds a caption and its taxed, exempt and other money fields; the row's position
    // gives the line number 1 to 7 of record 12.
    static const QList<DmaStockRow> rows = {
        {"Mercadorias :", "ET_MERC_TRIBUTADAS", "ET_MERC_ISENTAS", "ET_MERC_OUTRAS"},
        {"Materiais de Consumo :", "ET_CONSUMO_TRIBUTADAS", "ET_CONSUMO_ISENTAS", "ET_CONSUMO_OUTRAS"},
        {"Matérias Primas :", "ET_PRIMA_TRIBUTADA", "ET_PRIMA_ISENTAS", "ET_PRIMA_OUTRAS"},
        {"Meteriais Secundários :", "ET_SEC_TRIBUTADAS", "ET_SEC_ISENTAS", "ET_SEC_OUTRAS"},
        {"Meteriais de Embalagens :", "ET_EMBALA_TRIBUTADAS", "ET_EMBALA_ISENTAS", "ET_EMBALA_OUTRAS"},
        {"Pruduto em Andamento :", "ET_PROD_ANDA_TRIBUTADAS", "ET_PROD_ANDA_ISENTAS", "ET_PROD_ANDA_OUTRAS"},
        {"Produto Acabado :", "ET_PROD_ACABA_TRIBUTADAS", "ET_PROD_ACABA_ISENTAS", "ET_PROD_ACABA_OUTRAS"},
    };
    return rows;
}

// The stored declaration's fields: the key, the header edits, the money fields typed on the
// screen, then two integers read by record 17.
const DeclarationFields &DmaFields()
{
    static const DeclarationFields fields = [] {
        using T = DeclarationFieldType;
        DeclarationFields f = {{"ID_EMPRESA", T::Integer},      {"ID_FILIAL", T::Integer},
                               {"DMA_EXERCICIO", T::Date},      {"DMA_PERIODO", T::Text},
                               {"ID_CONTADOR", T::Integer},     {"DM_LAYOUT", T::Integer},
                               {"DMA_BALANCO", T::Date},        {"DMA_REFITICADORA", T::Text},
                               {"DMA_BAIXA", T::Text},          {"DMA_INSCR_UNICA", T::Text},
                               {"DMA_MUDANCA", T::Text}};
        // Records 18 to 20 look these up by their layouts' field names, so each layout field
        // starting with "DMA_" must carry one of these names exactly.
        for (const char *m : {"DMA_SD_ANT_EXPORTACAO", "DMA_EXPORTA_DIRETA", "DMA_EXPORTA_INDIRETA",
                              "DMA_PAG_ICMS_EXPORTA", "DMA_EXPORTA_TRANS_FILIAL", "DMA_EXPORTA_IMPORT_EXTERIOR",
                              "DMA_EXPORTA_AUTUA_FISCAL", "DMA_EXPORTA_TRANS_TERCEIRO", "DMA_SD_ANT_OUTROS",
                              "DMA_DEFERIMENTO_OUTROS", "DMA_ISENCAO_OUTROS", "DMA_REDUZ_BASE_OUTROS",
                              "DMA_OUTROS_OUTROS", "DMA_IMPORT_EXTERIOR_OUTROS", "DMA_PAG_ICMS_OUTROS",
                              "DMA_DENUN_ESPOT_OUTROS", "DMA_AUTUA_FISCAL_OUTROS", "DMA_TRANSFERIDO_OUTROS",
                              "DMA_EXPORTA_DENUNC_ESP", "DMA_DIFERIMENTO"})
            f.append({QString::fromLatin1(m), T::Money});
        f.append({QStringLiteral("DMA_EMPREGADOS"), T::Integer});
        f.append({QStringLiteral("DMA_KWH_MES"), T::Integer});
        return f;
    }();
    return fields;
}

const DeclarationFields &DmaStockTableFields()
{
    // Key fields plus ET_TIPO, then three money fields per stock row: 5 + 7 × 3 = 26 fields.
    static const DeclarationFields fields = [] {
        using T = DeclarationFieldType;
        DeclarationFields f = {{"ID_EMPRESA", T::Integer}, {"ID_FILIAL", T::Integer}, {"DMA_EXERCICIO", T::Date},
                               {"DMA_PERIODO", T::Text},   {"ET_TIPO", T::Text}};
        for (const DmaStockRow &r : DmaStockFields())
            for (const char *m : {r.taxed, r.exempt, r.other})
                f.append({QString::fromLatin1(m), T::Money});
        return f;
    }();
    return fields;
}

// A new declaration's values: layout year 2000, the month's last day as balance date, and "N" for
// each of the four flags.
void ApplyDmaDefaults(DeclarationRecord &dma, const QDate &monthLastDay)
{
    dma.SetValue(QStringLiteral("DM_LAYOUT"), 2000);
    dma.SetValue(QStringLiteral("DMA_BALANCO"), monthLastDay);
    for (const char *flag : {"DMA_REFITICADORA", "DMA_BAIXA", "DMA_INSCR_UNICA", "DMA_MUDANCA"})
        dma.SetValue(QString::fromLatin1(flag), QStringLiteral("N"));
}

// The stored declaration's key: company, branch, the month's first day and the one-letter period.
DeclarationKey DmaKey(int empresa, int filial, const QDate &month, QChar periodo)
{
    return {{QStringLiteral("ID_EMPRESA"), empresa},
            {QStringLiteral("ID_FILIAL"), filial},
            {QStringLiteral("DMA_EXERCICIO"), month},
            {QStringLiteral("DMA_PERIODO"), QString(periodo)}};
}

// The stock key adds ET_TIPO; BranchBlock::write reads '0' for the opening stock and '1' for the
// closing one.
DeclarationKey DmaStockKey(int empresa, int filial, const QDate &month, QChar periodo, QChar tipo)
{
    DeclarationKey k = DmaKey(empresa, filial, month, periodo);
    k.append({QStringLiteral("ET_TIPO"), QString(tipo)});
    return k;
}

// ------------------------------------------------------------------ 14/15 arithmetic

DmaAssessment ComputeDmaAssessment(const DmaAssessmentInputs &raw)
{
    // Every figure as the file writes it, in cents, before any of them is added: a total or a
    // balance is then the sum or difference of the figures written beside it.
    DmaAssessmentInputs in = raw;
    // All twelve input amounts are replaced by their cents value on the local copy; the caller's
    // inputs are left as they were.
    for (Money *m : {&in.adjustments.estornoDebito, &in.adjustments.outroCredito, &in.adjustments.outroDebito,
                     &in.adjustments.estornoCredito, &in.icms.valor, &in.icms.saldoAnterior, &in.icms.saldo,
                     &in.difAliq.valor, &in.difAliq.saldoAnterior, &in.difAliq.saldo, &in.debitTax, &in.creditTax})
        *m = m->inCents();
    DmaAssessment a;
    a.debitTax = in.debitTax;
    a.creditReversals = in.adjustments.estornoCredito;
    // The full other debits count here; with other debits 150.00 and a rate difference of 40.00,
    // the record shows 110.00 while the total still holds 150.00.
    a.totalDebits = in.debitTax + in.adjustments.outroDebito + in.adjustments.estornoCredito;
    a.otherDebits = in.adjustments.outroDebito;
    // The rate difference is declared on its own line: the other debits written leave it out,
    // while the total debits keep it.
    if (a.otherDebits > Money() && in.difAliq.valor > Money())
        a.otherDebits = a.otherDebits - in.difAliq.valor;
    a.creditTax = in.creditTax;
    a.otherCredits = in.adjustments.outroCredito;
    a.debitReversals = in.adjustments.estornoDebito;
    // The credits carry ICMS's own balance of the month before, whether or not the rate
    // difference was read first (reading it used to slip its balance in here).
    a.totalCredits = in.icms.saldoAnterior + in.creditTax + in.adjustments.outroCredito + in.adjustments.estornoDebito;
    a.difPrevious = in.difAliq.saldoAnterior;
    a.difValue = in.difAliq.valor;
    // A credit position never reaches SALDO_DEVEDOR: totals of 1000.00 debits and 1200.00 credits
    // give a balance of -200.00 and a payable of zero, while the credit balance written is the
    // stored ICMS saldo.
    const Money balance = a.totalDebits - a.totalCredits;
    a.toPay = balance.isNegative() ? Money() : balance;
    a.icmsBalance = in.icms.saldo;
    // A zero or negative rate difference gives nothing to pay.
    a.difToPay = in.difAliq.valor > Money() ? in.difAliq.valor : Money();
    return a;
}

// -------------------------------------------------------------------------- layouts

namespace {

// The four leading columns of most records, positions 1 to 17: type, year, month and the
// nine-digit state registration; each record's own fields start at 18.
#define DMA_HEAD                                                                                         \
    {"REGISTRO", 1, 2, Kind::Digits}, {"ANO", 3, 4, Kind::Digits}, {"MES", 7, 2, Kind::Digits},          \
    {                                                                                                    \
        "INSCRICAO_ESTADUAL", 9, 9, Kind::Digits                                                         \
    }

const RecordLayout &Layout00()
{
    // The block header has no DMA_HEAD: type, declaration name, accountant and layout year, padded
    // to column 74.
    static const RecordLayout l(QStringLiteral("00"), {
        {"REGISTRO", 1, 2, Kind::Digits}, {"DECLARACAO", 3, 5, Kind::Text}, {"TIPO", 8, 1, Kind::Text},
        {"CONTADOR_CPF", 9, 11, Kind::Digits}, {"CONTADOR_NOME", 20, 35, Kind::Text},
        {"LAYOUT", 55, 4, Kind::Digits}, {"BRANCOS", 59, 12, Kind::Text}, {"VERSAO", 71, 4, Kind::Text}});
    return l;
}

const RecordLayout &Layout01()
{
    // The four one-letter flags sit at 18 to 21, the balance date as ddMMyyyy at 22.
    static const RecordLayout l(QStringLiteral("01"), {
        DMA_HEAD, {"RETIFICADORA", 18, 1, Kind::Text}, {"BAIXA", 19, 1, Kind::Text},
        {"INSCRICAO_UNICA", 20, 1, Kind::Text}, {"MUDANCA", 21, 1, Kind::Text},
        {"BALANCO", 22, 8, Kind::Date, "ddMMyyyy"}, {"RAZAO_SOCIAL", 30, 50, Kind::Text},
        {"MUNICIPIO", 80, 5, Kind::Digits}, {"ATIVIDADE", 85, 7, Kind::Digits}, {"INFAZ", 92, 2, Kind::Digits},
        {"FIXO", 94, 1, Kind::Text}});
    return l;
}

const RecordLayout &Layout08()
{
    // Record 08, one per state of origin for entries; record 09 splits exits by contributor and
    // non-contributor.
    static const RecordLayout l(QStringLiteral("08"), {
        DMA_HEAD, {"UF", 18, 2, Kind::Text}, {"VALOR_CONTABIL", 20, 12, Kind::Amount}, {"BASE", 32, 12, Kind::Amount},
        {"OUTRAS", 44, 12, Kind::Amount}, {"SUBST_ENERGIA", 56, 12, Kind::Amount},
        {"SUBST_OUTROS", 68, 12, Kind::Amount}});
    return l;
}

const RecordLayout &Layout09()
{
    static const RecordLayout l(QStringLiteral("09"), {
        DMA_HEAD, {"UF", 18, 2, Kind::Text}, {"CONTABIL_NAO_CONTRIBUINTE", 20, 12, Kind::Amount},
        {"CONTABIL_CONTRIBUINTE", 32, 12, Kind::Amount}, {"BASE_NAO_CONTRIBUINTE", 44, 12, Kind::Amount},
        {"BASE_CONTRIBUINTE", 56, 12, Kind::Amount}, {"OUTRAS", 68, 12, Kind::Amount},
        {"SUBST_OUTROS", 80, 12, Kind::Amount}});
    return l;
}

// Built on each call rather than kept static; DmaLayoutOf calls it once per type and keeps the
// result.
RecordLayout classLayout(const char *name)
{
    return RecordLayout(QString::fromLatin1(name), {
        DMA_HEAD, {"MOVIMENTO", 18, 1, Kind::Text}, {"REGIAO", 19, 1, Kind::Digits}, {"LINHA", 20, 2, Kind::Digits},
        {"VALOR_CONTABIL", 22, 12, Kind::Amount}, {"BASE", 34, 12, Kind::Amount}, {"ISENTAS", 46, 12, Kind::Amount},
        {"OUTRAS", 58, 12, Kind::Amount}});
}

// Record 12, one per stock row: taxed, exempt, other and their total.
const RecordLayout &Layout12()
{
    static const RecordLayout l(QStringLiteral("12"), {
        DMA_HEAD, {"ESTOQUE", 18, 1, Kind::Text}, {"LINHA", 19, 2, Kind::Digits},
        {"TRIBUTADAS", 21, 12, Kind::Amount}, {"ISENTAS", 33, 12, Kind::Amount}, {"OUTRAS", 45, 12, Kind::Amount},
        {"TOTAL", 57, 12, Kind::Amount}});
    return l;
}

// Record 13 carries six class sums and their total, in the order WriteClassSummary fills them.
const RecordLayout &Layout13()
{
    static const RecordLayout l(QStringLiteral("13"), {
        DMA_HEAD, {"MOVIMENTO", 18, 1, Kind::Text}, {"CLASSE_01", 19, 12, Kind::Amount},
        {"CLASSE_02", 31, 12, Kind::Amount}, {"CLASSE_04", 43, 12, Kind::Amount}, {"CLASSE_05", 55, 12, Kind::Amount},
        {"CLASSE_10", 67, 12, Kind::Amount}, {"CLASSE_11", 79, 12, Kind::Amount}, {"TOTAL", 91, 12, Kind::Amount}});
    return l;
}


// Records 14 and 15 take the figures of ComputeDmaAssessment, column for column.
const RecordLayout &Layout14()
{
    static const RecordLayout l(QStringLiteral("14"), {
        DMA_HEAD, {"DEBITO_IMPOSTO", 18, 12, Kind::Amount}, {"OUTROS_DEBITOS", 30, 12, Kind::Amount},
        {"ESTORNO_CREDITOS", 42, 12, Kind::Amount}, {"CREDITO_IMPOSTO", 54, 12, Kind::Amount},
        {"OUTROS_CREDITOS", 66, 12, Kind::Amount}, {"ESTORNO_DEBITOS", 78, 12, Kind::Amount},
        {"SALDO_ANTERIOR_DIF_ALIQ", 90, 12, Kind::Amount}});
    return l;
}

const RecordLayout &Layout15()
{
    static const RecordLayout l(QStringLiteral("15"), {
        DMA_HEAD, {"ZERO", 18, 12, Kind::Amount}, {"DIF_ALIQ", 30, 12, Kind::Amount},
        {"TOTAL_DEBITOS", 42, 12, Kind::Amount}, {"TOTAL_CREDITOS", 54, 12, Kind::Amount},
        {"SALDO_DEVEDOR", 66, 12, Kind::Amount}, {"SALDO_CREDOR", 78, 12, Kind::Amount},
        {"DIF_ALIQ_RECOLHER", 90, 12, Kind::Amount}});
    return l;
}

const RecordLayout &Layout16()
{
    static const RecordLayout l(QStringLiteral("16"), {
        DMA_HEAD, {"SUBST_ENTRADAS", 18, 12, Kind::Amount}, {"SUBST_SAIDAS", 30, 12, Kind::Amount},
        {"IMPORTACAO_MERCADORIAS", 42, 12, Kind::Amount}, {"IMPORTACAO_ATIVO_CONSUMO", 54, 12, Kind::Amount},
        {"DIFERIMENTO", 66, 12, Kind::Amount}, {"ICMS", 78, 12, Kind::Amount}});
    return l;
}

const RecordLayout &Layout17()
{
    static const RecordLayout l(QStringLiteral("17"), {
        DMA_HEAD, {"EMPREGADOS", 18, 6, Kind::Digits}, {"KWH_MES", 24, 7, Kind::Digits},
        {"COFINS", 31, 11, Kind::Amount}, {"ATIVO_SUL_SUDESTE", 42, 12, Kind::Amount},
        {"ATIVO_NORTE_CENTRO_OESTE", 54, 12, Kind::Amount}, {"ATIVO_ESTADO_EXTERIOR", 66, 12, Kind::Amount},
        {"CONSUMO_SUL_SUDESTE", 78, 12, Kind::Amount}, {"CONSUMO_NORTE_CENTRO_OESTE", 90, 12, Kind::Amount}});
    return l;
}

const RecordLayout &Layout18()
{
    static const RecordLayout l(QStringLiteral("18"), {
        DMA_HEAD, {"CONSUMO_ESTADO_EXTERIOR", 18, 12, Kind::Amount}, {"DMA_SD_ANT_EXPORTACAO", 30, 12, Kind::Amount},
        {"DMA_EXPORTA_DIRETA", 42, 12, Kind::Amount}, {"DMA_EXPORTA_INDIRETA", 54, 12, Kind::Amount},
        {"DMA_PAG_ICMS_EXPORTA", 66, 12, Kind::Amount}, {"DMA_EXPORTA_TRANS_FILIAL", 78, 12, Kind::Amount},
        {"DMA_EXPORTA_TRANS_TERCEIRO", 90, 12, Kind::Amount}});
    return l;
}

const RecordLayout &Layout19()
{
    static const RecordLayout l(QStringLiteral("19"), {
        DMA_HEAD, {"DMA_EXPORTA_IMPORT_EXTERIOR", 18, 12, Kind::Amount},
        {"DMA_EXPORTA_DENUNC_ESP", 30, 12, Kind::Amount}, {"DMA_EXPORTA_AUTUA_FISCAL", 42, 12, Kind::Amount},
        {"DMA_SD_ANT_OUTROS", 54, 12, Kind::Amount}, {"DMA_DEFERIMENTO_OUTROS", 66, 12, Kind::Amount},
        {"DMA_ISENCAO_OUTROS", 78, 12, Kind::Amount}, {"DMA_REDUZ_BASE_OUTROS", 90, 12, Kind::Amount}});
    return l;
}

const RecordLayout &Layout20()
{
    static const RecordLayout l(QStringLiteral("20"), {
        DMA_HEAD, {"DMA_OUTROS_OUTROS", 18, 12, Kind::Amount}, {"DMA_PAG_ICMS_OUTROS", 30, 12, Kind::Amount},
        {"DMA_IMPORT_EXTERIOR_OUTROS", 42, 12, Kind::Amount}, {"DMA_DENUN_ESPOT_OUTROS", 54, 12, Kind::Amount},
        {"DMA_AUTUA_FISCAL_OUTROS", 66, 12, Kind::Amount}, {"DMA_TRANSFERIDO_OUTROS", 78, 12, Kind::Amount}});
    return l;
}

const RecordLayout &Layout21()
{
    static const RecordLayout l(QStringLiteral("21"), {
        DMA_HEAD, {"CONTADOR_CRC", 18, 7, Kind::Digits}, {"CONTADOR_UF", 25, 2, Kind::Text},
        {"CONTADOR_NOME", 27, 35, Kind::Text}, {"TIPO", 62, 3, Kind::Text}, {"CONTADOR_ENDERECO", 65, 30, Kind::Text},
        {"CONTADOR_UF_ENDERECO", 95, 2, Kind::Text}});
    return l;
}

const RecordLayout &Layout22()
{
    static const RecordLayout l(QStringLiteral("22"), {
        DMA_HEAD, {"CONTADOR_BAIRRO", 18, 16, Kind::Text}, {"CONTADOR_NUMERO", 34, 9, Kind::Digits},
        {"CONTADOR_TELEFONE", 43, 16, Kind::Text}, {"CONTADOR_CEP", 59, 8, Kind::Text},
        {"CONTADOR_MUNICIPIO", 67, 5, Kind::Digits}, {"MUNICIPIO_NOME", 72, 30, Kind::Text}});
    return l;
}

// Records 30 and 31: base, exempt and other summed by municipality.
RecordLayout municipalityLayout(const char *name)
{
    return RecordLayout(QString::fromLatin1(name), {
        DMA_HEAD, {"MOVIMENTO", 18, 1, Kind::Text}, {"MUNICIPIO", 19, 5, Kind::Digits},
        {"BASE", 24, 12, Kind::Amount}, {"ISENTAS", 36, 12, Kind::Amount}, {"OUTRAS", 48, 12, Kind::Amount}});
}

// Records 40 to 88 share this shape: base, exempt and other only.
RecordLayout otherLayout(const char *name)
{
    return RecordLayout(QString::fromLatin1(name), {
        DMA_HEAD, {"BASE", 18, 12, Kind::Amount}, {"ISENTAS", 30, 12, Kind::Amount}, {"OUTRAS", 42, 12, Kind::Amount}});
}

// The trailer: type and a five-digit count, filled by Write with the number of branches.
const RecordLayout &Layout99()
{
    static const RecordLayout l(QStringLiteral("99"), {{"REGISTRO", 1, 2, Kind::Digits},
                                                       {"EMPRESAS", 3, 5, Kind::Digits}});
    return l;
}

#undef DMA_HEAD

} // namespace

// Returns null for a type with no layout; the callers in this file ask only for codes registered
// below.
const RecordLayout *DmaLayoutOf(const QString &type)
{
    // The layouts made from a pattern are owned here (a deque keeps their addresses), so they
    // go with the program like the fixed ones.
    static std::deque<RecordLayout> made;
    // Filled on the first call; every fixed layout is a static object, so its address stays valid.
    static const QHash<QString, const RecordLayout *> layouts = [] {
        QHash<QString, const RecordLayout *> h;
        for (const RecordLayout *l : {&Layout00(), &Layout01(), &Layout08(), &Layout09(), &Layout12(), &Layout13(),
                                      &Layout14(), &Layout15(), &Layout16(), &Layout17(), &Layout18(), &Layout19(),
                                      &Layout20(), &Layout21(), &Layout22(), &Layout99()})
            h.insert(l->name(), l);
        const auto keep = [&h](const char *t, RecordLayout layout) {
            made.push_back(std::move(layout));
            h.insert(QString::fromLatin1(t), &made.back());
        };
        for (const char *t : {"10", "11"})
            keep(t, classLayout(t));
        for (const char *t : {"30", "31"})
            keep(t, municipalityLayout(t));
        for (const char *t : {"40", "50", "60", "66", "77", "88"})
            keep(t, otherLayout(t));
        return h;
    }();
    // QHash::value returns nullptr for an unknown type.
    return layouts.value(type);
}

namespace {

fixedwidth::Value number(qint64 n)
{
    return fixedwidth::Value(n);
}

QString padLeft(const QString &text, QChar fill, int n)
{
    // Pads but never cuts: padLeft("SP", ' ', 4) gives "  SP", and a text of four or more
    // characters comes back unchanged.
    return text.size() >= n ? text : QString(n - text.size(), fill) + text;
}

// The text cut to the field, as the declaration's names are.
QString cut(const QString &text, int n)
{
    return text.left(n);
}

// Four running totals of Totais; any() is true when one of them is nonzero, negative amounts
// included.
struct Sums
{
    Money contabil, base, isentas, outras;
    void add(const Totais &t)
    {
        contabil += t.contabil;
        base += t.base;
        isentas += t.isentas;
        outras += t.outras;
    }
    bool any() const { return !contabil.isZero() || !base.isZero() || !isentas.isZero() || !outras.isZero(); }
};

// What the assessment records (14 to 17) read of the month's stored assessment.
struct MonthFigures
{
    TsysDataModules_Fiscal::OutroDebCre adjustments;
    TsysDataModules_Fiscal::SaldoImposto icms, difAliq;
    Money debitTax, creditTax, substEntries, substExits, cofins;
};

// One branch's block.
class BranchBlock
{
public:
    // month is a first of month, so adding a month and going back a day gives its last day: the
    // first of April gives 30 April.
    BranchBlock(TsysDataModules &dm, TsysDataModules_Fiscal &fiscal, fixedwidth::FileWriter &out, const TDMA &node,
                const QDate &month, const DeclarationBranch &branch)
        : m_dm(dm), m_fiscal(fiscal), m_out(out), m_node(node), m_month(month),
          m_last(month.addMonths(1).addDays(-1)), m_branch(branch),
          m_empresa(branch.value(QStringLiteral("ID_EMPRESA")).toInt()),
          m_filial(branch.value(QStringLiteral("ID_FILIAL")).toInt())
    {
    }

    void write(const QList<Accountant> &accountants);

private:
    Record BeginRecord(const char *type) const
    {
        // Starts every record that uses DMA_HEAD with the block's type, year, month and
        // registration.
        Record r;
        r.set(QStringLiteral("REGISTRO"), QString::fromLatin1(type));
        r.set(QStringLiteral("ANO"), qint64(m_month.year()));
        r.set(QStringLiteral("MES"), qint64(m_month.month()));
        // The registration's digits, zero-filled: cutting a longer one would name another
        // taxpayer, so the field refuses it.
        r.set(QStringLiteral("INSCRICAO_ESTADUAL"), DigitsField(text(QStringLiteral("FL_INSCRICAOESTADUAL"))));
        return r;
    }
    QString text(const QString &field) const { return m_branch.value(field).toString(); }
    Totais acf(int movimento, const QString &classes, fiscal::RegionSet regions);
    // A single-region shortcut for the set-based overload.
    Totais acf(int movimento, const char *classes, Region region)
    {
        return acf(movimento, QString::fromLatin1(classes), fiscal::Regions({region}));
    }

    void writeStates(bool entries);
    void WriteClassLines(bool entries);
    void WriteStockLines(const DeclarationRecord &stock, const char *kind);
    void WriteClassSummary(bool entries);
    void writeAssessment(const DeclarationRecord &dma);
    void writeAccountant(const Accountant &a);
    MonthFigures monthFigures();
    // StateMunicipalityCode, each municipality read once for the block.
    qint64 municipalityCode(int municipio, const QString &whose);
    void WriteMunicipalities(bool entries);
    void WriteOtherClassLines(bool entries);

    TsysDataModules &m_dm;
    TsysDataModules_Fiscal &m_fiscal;
    fixedwidth::FileWriter &m_out;
    const TDMA &m_node;
    QDate m_month, m_last;
    const DeclarationBranch &m_branch;
    int m_empresa, m_filial;
    // The month's totals of each class, region by region, by movement: read once for every
    // class the records ask for.
    QHash<int, QHash<QString, TsysDataModules_Fiscal::AcfRegions>> m_acf;
    QHash<int, qint64> m_municipalityCodes;
};

qint64 BranchBlock::municipalityCode(int municipio, const QString &whose)
{
    // Each municipality id is looked up once per block; the 01, 22 and 30/31 records reuse it.
    const auto known = m_municipalityCodes.constFind(municipio);
    if (known != m_municipalityCodes.constEnd())
        return known.value();
    // whose names the municipality's owner, passed along with "DMA" to StateMunicipalityCode.
    const qint64 code = StateMunicipalityCode(m_dm, municipio, QStringLiteral("DMA"), whose);
    m_municipalityCodes.insert(municipio, code);
    return code;
}

MonthFigures BranchBlock::monthFigures()
{
    const QChar p = m_node.Periodo;
    const QChar monthly = QLatin1Char('M');
    // Default-constructed, so a query that returns no row leaves every figure at its default.
    MonthFigures out;
    if (m_empresa < 1 || m_filial == 0) {
        // Every branch of the company (or the company's own error): the reads one by one.
        out.adjustments = m_fiscal.Get_TotalOutroDebCre(m_empresa, m_filial, m_node.IdIcms, m_month, p);
        out.icms = m_fiscal.Get_SaldoImposto(m_empresa, m_filial, m_node.IdIcms, m_month, monthly, p);
        out.difAliq = m_fiscal.Get_SaldoImposto(m_empresa, m_filial, m_node.IdDifAliq, m_month, monthly, p);
        out.debitTax = m_fiscal.Get_SaldoApurado(m_empresa, m_filial, m_node.IdIcms, m_month, p, fiscal::mvSaida, false).imposto;
        out.creditTax =
            m_fiscal.Get_SaldoApurado(m_empresa, m_filial, m_node.IdIcms, m_month, p, fiscal::mvEntrada, false).imposto;
        out.substEntries =
            m_fiscal.Get_SaldoApurado(m_empresa, m_filial, m_node.IdSubst, m_month, p, fiscal::mvEntrada, false).imposto;
        out.substExits =
            m_fiscal.Get_SaldoApurado(m_empresa, m_filial, m_node.IdSubst, m_month, p, fiscal::mvSaida, false).imposto;
        out.cofins = m_fiscal.Get_SaldoImposto(m_empresa, m_filial, m_node.IdCofins, m_month, monthly, p).valor;
        return out;
    }
    // The same procedures in one request: each suspends its one row, so the rows joined are one.
    const fiscal::BalanceQuery b = fiscal::BalanceQueryFor(m_month, monthly);
    // Each procedure returns one row, so the cross joins yield one row; the column order here must
    // match the reads by position 0 to 14 below.
    db::Statement q(m_dm.conn(), QStringLiteral(
        "select o.restorno_debito, o.routro_credito, o.routro_debito, o.restorno_credito, "
        "i.rap_valor, i.rap_sd_anterior, i.rap_saldo, d.rap_valor, d.rap_sd_anterior, d.rap_saldo, "
        "xs.rap_imposto, xe.rap_imposto, se.rap_imposto, ss.rap_imposto, c.rap_valor "
        "from sp_total_outro_deb_cre(:e, :f, :icms, :periodo, :mes) o "
        "cross join sp_saldo_imposto(:e, :f, :icms, :exercicio, :anterior, :periodo, :tipo, :inicial) i "
        "cross join sp_saldo_imposto(:e, :f, :dif, :exercicio, :anterior, :periodo, :tipo, :inicial) d "
        "cross join sp_apuracao_saida(:e, :f, :icms, :mes, :periodo, 'N', :ano) xs "
        "cross join sp_apuracao_entrada(:e, :f, :icms, :mes, :periodo, 'N', :ano) xe "
        "cross join sp_apuracao_entrada(:e, :f, :subst, :mes, :periodo, 'N', :ano) se "
        "cross join sp_apuracao_saida(:e, :f, :subst, :mes, :periodo, 'N', :ano) ss "
        "cross join sp_saldo_imposto(:e, :f, :cofins, :exercicio, :anterior, :periodo, :tipo, :inicial) c"));
    q.bind(QStringLiteral("e"), m_empresa);
    q.bind(QStringLiteral("f"), m_filial);
    q.bind(QStringLiteral("icms"), m_node.IdIcms);
    q.bind(QStringLiteral("dif"), m_node.IdDifAliq);
    q.bind(QStringLiteral("subst"), m_node.IdSubst);
    q.bind(QStringLiteral("cofins"), m_node.IdCofins);
    // A null period goes to the procedures as SQL NULL rather than an empty string.
    q.bind(QStringLiteral("periodo"), p.isNull() ? db::Value() : db::Value(QString(p)));
    q.bind(QStringLiteral("tipo"), QString(monthly));
    q.bind(QStringLiteral("mes"), m_month);
    q.bind(QStringLiteral("exercicio"), b.exercicio);
    q.bind(QStringLiteral("anterior"), b.exercicioAnterior);
    q.bind(QStringLiteral("inicial"), b.saldoInicialComoAnterior);
    // The procedures' year argument is the first of January of the month's year.
    q.bind(QStringLiteral("ano"), QDate(m_month.year(), 1, 1));
    q.open();
    if (q.next()) {
        out.adjustments = {q.value(0).toMoney(), q.value(1).toMoney(), q.value(2).toMoney(), q.value(3).toMoney()};
        out.icms = {q.value(4).toMoney(), q.value(5).toMoney(), q.value(6).toMoney()};
        out.difAliq = {q.value(7).toMoney(), q.value(8).toMoney(), q.value(9).toMoney()};
        out.debitTax = q.value(10).toMoney();
        out.creditTax = q.value(11).toMoney();
        out.substEntries = q.value(12).toMoney();
        out.substExits = q.value(13).toMoney();
        out.cofins = q.value(14).toMoney();
    }
    q.close();
    return out;
}

// Sums the cached class totals over the codes named by classes and the regions set; a cache miss
// triggers one batched read.
Totais BranchBlock::acf(int movimento, const QString &classes, fiscal::RegionSet regions)
{
    QHash<QString, TsysDataModules_Fiscal::AcfRegions> &byClass = m_acf[movimento];
    const QStringList codes = fiscal::FiscalClassCodes(classes);
    for (const QString &code : codes)
        if (!byClass.contains(code)) {
            // Every class of the records' tables at once, and the one asked for.
            QStringList wanted{code};
            // On a miss, every code of both class tables not cached yet is requested together with
            // the missing one, so later calls for the block's records hit the cache.
            for (const QList<DmaClassLine> *table : {&DmaClassLines(), &DmaClassLinesExits()})
                for (const DmaClassLine &c : *table)
                    for (const QString &k : fiscal::FiscalClassCodes(QString::fromLatin1(c.classe)))
                        if (!byClass.contains(k) && !wanted.contains(k))
                            wanted << k;
            byClass.insert(m_fiscal.Total_AcfClasses(m_empresa, m_filial, m_node.IdIcms, movimento, wanted, m_month,
                                                     false, m_node.Periodo, QDate(m_month.year(), 1, 1)));
        }
    Totais out;
    // Walks every region index from rgEstado to rgEstadoExterior and adds those whose bit is set
    // in regions.
    for (const QString &code : codes)
        for (int r = fiscal::rgEstado; r <= fiscal::rgEstadoExterior; ++r)
            if (regions & (1u << unsigned(r)))
                out += byClass[code][size_t(r)];
    return out;
}

void BranchBlock::write(const QList<Accountant> &accountants)
{
    // Checked before any record of the branch is written.
    CheckMonthAssessed(m_fiscal, m_branch, m_month);

    // The defaults go into the record before the stored declaration is loaded over it.
    DeclarationRecord dma(DmaFields());
    ApplyDmaDefaults(dma, m_last);
    LoadDeclaration(m_dm, QStringLiteral("SP_DMA"), DmaKey(m_empresa, m_filial, m_month, m_node.Periodo), dma);
    DeclarationRecord stockStart(DmaStockTableFields()), stockEnd(DmaStockTableFields());
    // Opening stock ('0') and closing stock ('1'), written below as "I" and "F".
    LoadDeclaration(m_dm, QStringLiteral("SP_DMA_ESTOQUE"),
                    DmaStockKey(m_empresa, m_filial, m_month, m_node.Periodo, QLatin1Char('0')), stockStart);
    LoadDeclaration(m_dm, QStringLiteral("SP_DMA_ESTOQUE"),
                    DmaStockKey(m_empresa, m_filial, m_month, m_node.Periodo, QLatin1Char('1')), stockEnd);
    // Resolves ID_CONTADOR against the loaded list; DmaWithoutAccountant is the message for a
    // declaration without one.
    const Accountant &accountant =
        CheckContador(accountants, dma.Value(QStringLiteral("ID_CONTADOR")), QString::fromUtf8(DmaWithoutAccountant));

    // 00, block header.
    Record r00;
    // Each branch block starts with its own 00 header.
    r00.set(QStringLiteral("REGISTRO"), QStringLiteral("00"));
    // The name padded with spaces to the five characters of DECLARACAO.
    r00.set(QStringLiteral("DECLARACAO"), QStringLiteral("DMA  "));
    r00.set(QStringLiteral("TIPO"), QStringLiteral("O"));
    r00.set(QStringLiteral("CONTADOR_CPF"), DigitsField(accountant.cpf));
    r00.set(QStringLiteral("CONTADOR_NOME"), cut(accountant.nome, 35));
    // The layout year stored on the declaration, 2000 by default.
    r00.set(QStringLiteral("LAYOUT"), number(dma.AsInteger(QStringLiteral("DM_LAYOUT"))));
    r00.set(QStringLiteral("VERSAO"), QStringLiteral("510w"));
    m_out.write(Layout00(), r00);

    // 01, identification.
    Record r01 = BeginRecord("01");
    r01.set(QStringLiteral("RETIFICADORA"), dma.AsString(QStringLiteral("DMA_REFITICADORA")));
    r01.set(QStringLiteral("BAIXA"), dma.AsString(QStringLiteral("DMA_BAIXA")));
    r01.set(QStringLiteral("INSCRICAO_UNICA"), dma.AsString(QStringLiteral("DMA_INSCR_UNICA")));
    r01.set(QStringLiteral("MUDANCA"), dma.AsString(QStringLiteral("DMA_MUDANCA")));
    r01.set(QStringLiteral("BALANCO"), dma.AsDate(QStringLiteral("DMA_BALANCO")));
    r01.set(QStringLiteral("RAZAO_SOCIAL"), cut(text(QStringLiteral("EM_NOMERAZAO")), 50));
    // The DMA names the branch's municipality by the state's own five-digit code, held beside
    // its IBGE code.
    const qint64 municipio =
        municipalityCode(m_branch.value(QStringLiteral("ID_MUNICIPIO")).toInt(), QStringLiteral("da filial"));
    r01.set(QStringLiteral("MUNICIPIO"), number(municipio));
    r01.set(QStringLiteral("ATIVIDADE"), DigitsField(text(QStringLiteral("PAR_ATIVIDADE_ESTADUAL"))));
    // The tax office's last two digits (7 gives 07, 123 gives 23).
    r01.set(QStringLiteral("INFAZ"), number(m_branch.value(QStringLiteral("ID_INFAZ")).toLongLong() % 100));
    r01.set(QStringLiteral("FIXO"), QStringLiteral("N"));
    m_out.write(Layout01(), r01);

    // The records follow a fixed order: 08, 09, 10, 11, 12 I/F, 13 E/S, 14 to 20, 21, 22, then
    // 30/31 and 40 to 88.
    writeStates(true);
    writeStates(false);
    WriteClassLines(true);
    WriteClassLines(false);
    WriteStockLines(stockStart, "I");
    WriteStockLines(stockEnd, "F");
    WriteClassSummary(true);
    WriteClassSummary(false);
    writeAssessment(dma);
    writeAccountant(accountant);
    // Only the digits of the state activity code are compared against the prefixes below.
    const QString activity = OnlyDigits(text(QStringLiteral("PAR_ATIVIDADE_ESTADUAL")));
    // Records by municipality only for the activities the state asks them of.
    if (activity.startsWith(QLatin1String("60")) || activity.startsWith(QLatin1String("61"))
        || activity.startsWith(QLatin1String("62")) || activity.startsWith(QLatin1String("642"))) {
        WriteMunicipalities(true);
        WriteMunicipalities(false);
    }
    WriteOtherClassLines(true);
    WriteOtherClassLines(false);
}

// Writes record 08 (entries) or 09 (exits): one per state row of the listing, then a "ZZ" total
// when there was any row.
void BranchBlock::writeStates(bool entries)
{
    // Each field of records 08 and 09 is a sum of the list's columns; its total, on the "ZZ"
    // record, the same sum of the last row's running TOTAP_ columns.
    struct Column { const char *field; QList<const char *> row, total; };
    static const QList<Column> entryColumns = {
        {"VALOR_CONTABIL", {"AP_VALOR_CONTABIL_CONTRIBUINTE", "AP_VALOR_CONTABIL_NCONTRIBUINTE"},
         {"TOTAP_VALOR_CONTABIL_CONTRIB", "TOTAP_VALOR_CONTABIL_NCONTRIB"}},
        {"BASE", {"AP_BASE_CONTRIBUINTE", "AP_BASE_NCONTRIBUINTE"}, {"TOTAP_BASE_CONTRIB", "TOTAP_BASE_NCONTRIB"}},
        {"OUTRAS", {"AP_OUTRAS_CONTRIBUINTE", "AP_OUTRAS_NCONTRIBUINTE"},
         {"TOTAP_OUTRAS_CONTRIB", "TOTAP_OUTRAS_NCONTRIB"}},
        {"SUBST_ENERGIA", {"AP_VALOR_SUBST_ENERGIA"}, {"TOTAP_VALOR_SUBST_ENERGIA"}},
        {"SUBST_OUTROS", {"AP_VALOR_SUBST_OUTROS"}, {"TOTAP_VALOR_SUBST_OUTROS"}}};
    static const QList<Column> exitColumns = {
        {"CONTABIL_NAO_CONTRIBUINTE", {"AP_VALOR_CONTABIL_NCONTRIBUINTE"}, {"TOTAP_VALOR_CONTABIL_NCONTRIB"}},
        {"CONTABIL_CONTRIBUINTE", {"AP_VALOR_CONTABIL_CONTRIBUINTE"}, {"TOTAP_VALOR_CONTABIL_CONTRIB"}},
        {"BASE_NAO_CONTRIBUINTE", {"AP_BASE_NCONTRIBUINTE"}, {"TOTAP_BASE_NCONTRIB"}},
        {"BASE_CONTRIBUINTE", {"AP_BASE_CONTRIBUINTE"}, {"TOTAP_BASE_CONTRIB"}},
        {"OUTRAS", {"AP_OUTRAS_CONTRIBUINTE", "AP_OUTRAS_NCONTRIBUINTE"},
         {"TOTAP_OUTRAS_CONTRIB", "TOTAP_OUTRAS_NCONTRIB"}},
        {"SUBST_OUTROS", {"AP_VALOR_SUBST_OUTROS"}, {"TOTAP_VALOR_SUBST_OUTROS"}}};
    const char *type = entries ? "08" : "09";
    const RecordLayout &layout = entries ? Layout08() : Layout09();
    // The listing procedure follows the movement; rows for "EX" are filtered out, and DmaState
    // goes in as puf_ignorar.
    db::Statement q(m_dm.conn(), QStringLiteral(
        "select * from %1( :id_empresa, :id_filial, :id_imposto, :id_subst,"
        ":exercicio, :periodo, :dt_inicial, :dt_final,:puf_ignorar)"
        "where id_uf <> 'EX'").arg(QLatin1String(entries ? "sp_list_entrada_uf" : "sp_list_saida_uf")));
    q.bind(QStringLiteral("id_empresa"), m_empresa);
    q.bind(QStringLiteral("id_filial"), m_filial);
    q.bind(QStringLiteral("id_imposto"), m_node.IdIcms);
    q.bind(QStringLiteral("id_subst"), m_node.IdSubst);
    q.bind(QStringLiteral("exercicio"), m_month);
    q.bind(QStringLiteral("periodo"), QString(m_node.Periodo));
    q.bind(QStringLiteral("dt_inicial"), m_month);
    q.bind(QStringLiteral("dt_final"), m_last);
    q.bind(QStringLiteral("puf_ignorar"), QString::fromLatin1(DmaState));
    // Reads the listing's current row, so it must only be called while q is on a row.
    auto sum = [&](const QList<const char *> &columns) {
        Money m;
        for (const char *c : columns)
            m += q.value(QString::fromLatin1(c)).toMoney();
        return m;
    };
    bool any = false;
    Record total = BeginRecord(type);
    for (q.open(); q.next();) {
        any = true;
        Record r = BeginRecord(type);
        r.set(QStringLiteral("UF"), q.value(QStringLiteral("ID_UF")).toString());
        for (const Column &c : entries ? entryColumns : exitColumns) {
            r.set(QString::fromLatin1(c.field), sum(c.row));
            // Overwritten on every row, so the total ends with the last row's running columns.
            total.set(QString::fromLatin1(c.field), sum(c.total));
        }
        m_out.write(layout, r);
    }
    // With no state row, neither the rows nor the "ZZ" total are written.
    if (any) {
        total.set(QStringLiteral("UF"), QStringLiteral("ZZ"));
        m_out.write(layout, total);
    }
}

void BranchBlock::WriteClassLines(bool entries)
{
    const RecordLayout &layout = *DmaLayoutOf(QString::fromLatin1(entries ? "10" : "11"));
    const char *type = entries ? "10" : "11";
    const QList<DmaClassLine> &table = entries ? DmaClassLines() : DmaClassLinesExits();
    const int movimento = entries ? fiscal::mvEntrada : fiscal::mvSaida;
    // Entries have nine lines and exits seven; byLine has lines + 1 slots, so it is indexed
    // directly by line number and slot 0 stays unused.
    const int lines = entries ? 9 : 7;
    Sums all;
    const Region regions[3] = {fiscal::rgEstado, fiscal::rgForaEstado, fiscal::rgExterior};
    for (int region = 0; region < 3; ++region) {
        // Fresh for each region, so every region's lines carry only that region's amounts.
        QVector<Sums> byLine(lines + 1);
        for (const DmaClassLine &c : table) {
            const Totais t = acf(movimento, c.classe, regions[region]);
            // The table's column for the current region chooses the line the class adds to.
            byLine[c.line[size_t(region)]].add(t);
            // Gathers every class of every region for the closing total record.
            all.add(t);
        }
        for (int line = 1; line <= lines; ++line) {
            const Sums &s = byLine[line];
            // A line without movement is left out; a negative amount is written, and so refused.
            if (!s.any())
                continue;
            Record r = BeginRecord(type);
            r.set(QStringLiteral("MOVIMENTO"), QString::fromLatin1(entries ? "E" : "S"));
            // The region index 0 to 2 of the loop, the same index that picks the table column.
            r.set(QStringLiteral("REGIAO"), qint64(region));
            r.set(QStringLiteral("LINHA"), qint64(line));
            r.set(QStringLiteral("VALOR_CONTABIL"), s.contabil);
            r.set(QStringLiteral("BASE"), s.base);
            r.set(QStringLiteral("ISENTAS"), s.isentas);
            r.set(QStringLiteral("OUTRAS"), s.outras);
            m_out.write(layout, r);
        }
    }
    // The totals of every class and region: always written, "999" in place of region and line.
    Record r = BeginRecord(type);
    r.set(QStringLiteral("MOVIMENTO"), QString::fromLatin1(entries ? "E" : "S"));
    r.set(QStringLiteral("REGIAO"), qint64(9));
    r.set(QStringLiteral("LINHA"), qint64(99));
    r.set(QStringLiteral("VALOR_CONTABIL"), all.contabil);
    r.set(QStringLiteral("BASE"), all.base);
    r.set(QStringLiteral("ISENTAS"), all.isentas);
    r.set(QStringLiteral("OUTRAS"), all.outras);
    m_out.write(layout, r);
}

// The 21 stock amounts are checked first: when all are zero nothing is written, otherwise all
// seven lines are, zero rows included.
void BranchBlock::WriteStockLines(const DeclarationRecord &stock, const char *kind)
{
    bool any = false;
    for (const DmaStockRow &row : DmaStockFields())
        for (const char *f : {row.taxed, row.exempt, row.other})
            any = any || !stock.AsMoney(QString::fromLatin1(f)).isZero();
    if (!any)
        return;
    int line = 0;
    for (const DmaStockRow &row : DmaStockFields()) {
        const Money taxed = stock.AsMoney(QString::fromLatin1(row.taxed));
        const Money exempt = stock.AsMoney(QString::fromLatin1(row.exempt));
        const Money other = stock.AsMoney(QString::fromLatin1(row.other));
        Record r = BeginRecord("12");
        r.set(QStringLiteral("ESTOQUE"), QString::fromLatin1(kind));
        // Line numbers 1 to 7 follow the order of DmaStockFields.
        r.set(QStringLiteral("LINHA"), qint64(++line));
        r.set(QStringLiteral("TRIBUTADAS"), taxed);
        r.set(QStringLiteral("ISENTAS"), exempt);
        r.set(QStringLiteral("OUTRAS"), other);
        // The total is the row's three amounts: 100.00, 0.00 and 25.00 give 125.00.
        r.set(QStringLiteral("TOTAL"), taxed + exempt + other);
        m_out.write(Layout12(), r);
    }
}

// Entries fill all six classes; exits fill only "10" and "11", the first four staying zero.
void BranchBlock::WriteClassSummary(bool entries)
{
    const int mv = entries ? fiscal::mvEntrada : fiscal::mvSaida;
    // Each class is summed over the state, other states and abroad.
    auto all = [&](const char *c) { return acf(mv, QString::fromLatin1(c), fiscal::RegionsStateOtherAbroad); };
    // Classes 01 and 04 count base, exempt and other; 02, 05, 10 and 11 count exempt and other
    // only.
    auto bio = [](const Totais &t) { return t.base + t.isentas + t.outras; };
    auto io = [](const Totais &t) { return t.isentas + t.outras; };
    Money v[6];
    if (entries) {
        v[0] = bio(all("01"));
        v[1] = io(all("02"));
        v[2] = bio(all("04"));
        v[3] = io(all("05"));
    }
    v[4] = io(all("10"));
    v[5] = io(all("11"));
    // The sum of the six values: 100, 20, 0, 5, 0 and 3 give 128.
    Money total;
    for (const Money &m : v)
        total += m;
    Record r = BeginRecord("13");
    r.set(QStringLiteral("MOVIMENTO"), QString::fromLatin1(entries ? "E" : "S"));
    const char *names[6] = {"CLASSE_01", "CLASSE_02", "CLASSE_04", "CLASSE_05", "CLASSE_10", "CLASSE_11"};
    for (int i = 0; i < 6; ++i)
        r.set(QString::fromLatin1(names[i]), v[i]);
    r.set(QStringLiteral("TOTAL"), total);
    m_out.write(Layout13(), r);
}

void BranchBlock::writeAssessment(const DeclarationRecord &dma)
{
    const MonthFigures figures = monthFigures();
    DmaAssessmentInputs in;
    in.adjustments = figures.adjustments;
    in.icms = figures.icms;
    in.difAliq = figures.difAliq;
    in.debitTax = figures.debitTax;
    in.creditTax = figures.creditTax;
    // Only the adjustments, balances and debit and credit tax are filled; the rest of the inputs
    // keep their defaults.
    const DmaAssessment a = ComputeDmaAssessment(in);

    Record r14 = BeginRecord("14");
    r14.set(QStringLiteral("DEBITO_IMPOSTO"), a.debitTax);
    r14.set(QStringLiteral("OUTROS_DEBITOS"), a.otherDebits);
    r14.set(QStringLiteral("ESTORNO_CREDITOS"), a.creditReversals);
    r14.set(QStringLiteral("CREDITO_IMPOSTO"), a.creditTax);
    r14.set(QStringLiteral("OUTROS_CREDITOS"), a.otherCredits);
    r14.set(QStringLiteral("ESTORNO_DEBITOS"), a.debitReversals);
    r14.set(QStringLiteral("SALDO_ANTERIOR_DIF_ALIQ"), a.difPrevious);
    m_out.write(Layout14(), r14);

    Record r15 = BeginRecord("15");
    // A column always written as zero.
    r15.set(QStringLiteral("ZERO"), Money());
    r15.set(QStringLiteral("DIF_ALIQ"), a.difValue);
    r15.set(QStringLiteral("TOTAL_DEBITOS"), a.totalDebits);
    r15.set(QStringLiteral("TOTAL_CREDITOS"), a.totalCredits);
    r15.set(QStringLiteral("SALDO_DEVEDOR"), a.toPay);
    // The month's stored ICMS balance, not the negative of the debit balance.
    r15.set(QStringLiteral("SALDO_CREDOR"), a.icmsBalance);
    r15.set(QStringLiteral("DIF_ALIQ_RECOLHER"), a.difToPay);
    m_out.write(Layout15(), r15);

    const Region abroad = fiscal::rgExterior;
    Record r16 = BeginRecord("16");
    r16.set(QStringLiteral("SUBST_ENTRADAS"), figures.substEntries);
    r16.set(QStringLiteral("SUBST_SAIDAS"), figures.substExits);
    // ICMS on entries from abroad: goods under class "00", asset and consumption under 01, 02, 04
    // and 05.
    r16.set(QStringLiteral("IMPORTACAO_MERCADORIAS"), acf(fiscal::mvEntrada, "00", abroad).imposto);
    r16.set(QStringLiteral("IMPORTACAO_ATIVO_CONSUMO"), acf(fiscal::mvEntrada, "01020405", abroad).imposto);
    r16.set(QStringLiteral("DIFERIMENTO"), dma.AsMoney(QStringLiteral("DMA_DIFERIMENTO")));
    // The ICMS value as read for the month.
    r16.set(QStringLiteral("ICMS"), in.icms.valor);
    m_out.write(Layout16(), r16);

    const Money cofins = figures.cofins;
    Record r17 = BeginRecord("17");
    r17.set(QStringLiteral("EMPREGADOS"), number(dma.AsInteger(QStringLiteral("DMA_EMPREGADOS"))));
    r17.set(QStringLiteral("KWH_MES"), number(dma.AsInteger(QStringLiteral("DMA_KWH_MES"))));
    r17.set(QStringLiteral("COFINS"), cofins);
    // Asset classes 01 and 04, then consumption classes 02 and 05, each by region group; the last
    // consumption group goes on record 18.
    r17.set(QStringLiteral("ATIVO_SUL_SUDESTE"), acf(fiscal::mvEntrada, "0104", fiscal::rgSulSudeste).imposto);
    r17.set(QStringLiteral("ATIVO_NORTE_CENTRO_OESTE"), acf(fiscal::mvEntrada, "0104", fiscal::rgNorteCentroOeste).imposto);
    r17.set(QStringLiteral("ATIVO_ESTADO_EXTERIOR"), acf(fiscal::mvEntrada, "0104", fiscal::rgEstadoExterior).imposto);
    r17.set(QStringLiteral("CONSUMO_SUL_SUDESTE"), acf(fiscal::mvEntrada, "0205", fiscal::rgSulSudeste).imposto);
    r17.set(QStringLiteral("CONSUMO_NORTE_CENTRO_OESTE"),
            acf(fiscal::mvEntrada, "0205", fiscal::rgNorteCentroOeste).imposto);
    m_out.write(Layout17(), r17);

    // 18 to 20: the figures typed on the screen, under their own names.
    Record r18 = BeginRecord("18");
    // Set before the loop because its name does not start with "DMA_", so the loop would not fill
    // it.
    r18.set(QStringLiteral("CONSUMO_ESTADO_EXTERIOR"), acf(fiscal::mvEntrada, "0205", fiscal::rgEstadoExterior).imposto);
    for (const RecordLayout *layout : {&Layout18(), &Layout19(), &Layout20()}) {
        // Record 18 is a copy of r18 with the consumption figure already set; 19 and 20 start
        // empty.
        Record r = layout == &Layout18() ? r18 : BeginRecord(layout == &Layout19() ? "19" : "20");
        // Every "DMA_" column takes the screen amount stored under the same name.
        for (const Field &f : layout->fields())
            if (f.name.startsWith(QLatin1String("DMA_")))
                r.set(f.name, dma.AsMoney(f.name));
        m_out.write(*layout, r);
    }
}

// The accountant's state and municipality name come from the municipality table; when no row
// matches both stay empty.
void BranchBlock::writeAccountant(const Accountant &a)
{
    QString uf, municipio;
    {
        db::Statement q(m_dm.conn(),
                        QStringLiteral("select ID_UF, MU_DESCRICAO from municipio where id_municipio=:id_municipio"));
        q.bind(QStringLiteral("id_municipio"), a.municipio);
        q.open();
        if (q.next()) {
            uf = q.value(0).toString();
            municipio = q.value(1).toString();
        }
    }
    Record r21 = BeginRecord("21");
    r21.set(QStringLiteral("CONTADOR_CRC"), DigitsField(a.crc));
    // The state padded on the left to two characters.
    r21.set(QStringLiteral("CONTADOR_UF"), padLeft(uf, QLatin1Char(' '), 2));
    r21.set(QStringLiteral("CONTADOR_NOME"), cut(a.nome, 35));
    // The three characters of TIPO.
    r21.set(QStringLiteral("TIPO"), QStringLiteral("R  "));
    r21.set(QStringLiteral("CONTADOR_ENDERECO"), cut(a.endereco, 30));
    r21.set(QStringLiteral("CONTADOR_UF_ENDERECO"), uf);
    m_out.write(Layout21(), r21);

    Record r22 = BeginRecord("22");
    r22.set(QStringLiteral("CONTADOR_BAIRRO"), cut(a.bairro, 16));
    r22.set(QStringLiteral("CONTADOR_NUMERO"), DigitsField(a.numero));
    // The telephone's digits, filled with zeros on the right as the layout has it.
    const QString phone = OnlyDigits(a.telefone);
    // Ten digits get six zeros on the right; sixteen or more get none.
    r22.set(QStringLiteral("CONTADOR_TELEFONE"), phone + QString(qMax(0, 16 - int(phone.size())), QLatin1Char('0')));
    // The postal code's digits padded on the left with spaces to eight.
    r22.set(QStringLiteral("CONTADOR_CEP"), padLeft(OnlyDigits(a.cep), QLatin1Char(' '), 8));
    // The name in whose helps the lookup name which accountant's municipality it is.
    r22.set(QStringLiteral("CONTADOR_MUNICIPIO"),
            number(municipalityCode(a.municipio, QStringLiteral("do contador %1").arg(a.nome.trimmed()))));
    r22.set(QStringLiteral("MUNICIPIO_NOME"), cut(municipio, 30));
    m_out.write(Layout22(), r22);
}

void BranchBlock::WriteMunicipalities(bool entries)
{
    // The month's ICMS lines of the branch summed by the person's municipality and state, outside
    // the classes "02" and "10": the book's lists give one row per code of fiscal values (base,
    // exempt, other), whose amounts add up to these sums, but they also work out what only the
    // book prints (running totals, each CFOP's accounting value), and sort the whole month.
    // The period's documents drive the statement through their date index (the "+ 0" keeps the
    // lines from driving it) and their lines are first summed by person, tax and CFOP: the
    // person, municipality, tax and CFOP are then looked up once per sum, not once per line. A
    // line whose CFOP or tax is missing has no class or kind and is left out, as the book's lists
    // leave it out.
    const QString sql = QStringLiteral(
        "select R.ID_MUNICIPIO, M.ID_UF, sum(S.BASE), sum(S.ISENTAS), sum(S.OUTRAS) "
        "from (select L.ID_EMPRESA, L.ID_REPRESENTANTE, I.ID_IMPOSTO, I.ID_CODIGO_FISCAL, "
        "sum(coalesce(I.IT_VALOR_BASE, 0)) as BASE, sum(coalesce(I.IT_VALOR_ISENTAS, 0)) as ISENTAS, "
        "sum(coalesce(I.IT_VALOR_OUTRAS, 0)) as OUTRAS "
        "from %1 L "
        "join %2 I on I.ID_EMPRESA = L.ID_EMPRESA and I.ID_FILIAL = L.ID_FILIAL "
        "and I.ID_LANCAMENTO = L.ID_LANCAMENTO + 0 "
        "where L.ID_EMPRESA = :empresa and L.ID_FILIAL = :filial and L.%3 between :datInicial and :dataFinal "
        "group by 1, 2, 3, 4) S "
        "left join REPRESENTANTE R on R.ID_EMPRESA = S.ID_EMPRESA and R.ID_REPRESENTANTE = S.ID_REPRESENTANTE "
        "left join MUNICIPIO M on M.ID_MUNICIPIO = R.ID_MUNICIPIO "
        "left join IMPOSTO T on T.ID_IMPOSTO = S.ID_IMPOSTO "
        "left join CODIGO_FISCAL CF on CF.ID_CODIGO_FISCAL = S.ID_CODIGO_FISCAL "
        "where T.IM_TIPO = '02' and CF.CF_CLASSE_FISCAL <> '02' and CF.CF_CLASSE_FISCAL <> '10' "
        "group by 1, 2")
                            .arg(QLatin1String(entries ? "LANCAMENTO_ENTRADA" : "LANCAMENTO_SAIDA"),
                                 QLatin1String(entries ? "ITEM_LANCAMENTO_ENTRADA" : "ITEM_LANCAMENTO_SAIDA"),
                                 QLatin1String(entries ? "LA_ENTRADA" : "LA_SAIDA"));
    db::Statement q(m_dm.conn(), sql);
    q.bind(QStringLiteral("empresa"), m_empresa);
    q.bind(QStringLiteral("filial"), m_filial);
    q.bind(QStringLiteral("datInicial"), m_month);
    q.bind(QStringLiteral("dataFinal"), m_last);
    const int own = m_branch.value(QStringLiteral("ID_MUNICIPIO")).toInt();
    // Summed per municipality after the remap, one record each: a row without municipality and
    // an exit to another state count as the branch's own municipality.
    QMap<int, std::array<Money, 3>> sums;
    for (q.open(); q.next();) {
        int municipio = q.value(0).isNull() ? 0 : int(q.value(0).toInt());
        // Entries from another state keep their own municipality; only exits are folded into the
        // branch's one.
        if (municipio <= 0 || (!entries && q.value(1).toString() != QLatin1String(DmaState)))
            municipio = own;
        // Rows that map to the same municipality add into one entry, so a row without municipality
        // and an exit to another state both end in the branch's sums.
        std::array<Money, 3> &s = sums[municipio];
        for (int k = 0; k < 3; ++k)
            s[size_t(k)] += q.value(2 + k).toMoney();
    }
    // QMap iterates in ascending municipality id, so the records come out in that order.
    for (auto it = sums.constBegin(); it != sums.constEnd(); ++it) {
        Record r = BeginRecord(entries ? "30" : "31");
        r.set(QStringLiteral("MOVIMENTO"), QString::fromLatin1(entries ? "E" : "S"));
        const QString whose = it.key() == own ? QStringLiteral("da filial")
                              : entries       ? QStringLiteral("de um fornecedor")
                                              : QStringLiteral("de um cliente");
        r.set(QStringLiteral("MUNICIPIO"), municipalityCode(it.key(), whose));
        r.set(QStringLiteral("BASE"), it.value()[0]);
        r.set(QStringLiteral("ISENTAS"), it.value()[1]);
        r.set(QStringLiteral("OUTRAS"), it.value()[2]);
        m_out.write(*DmaLayoutOf(QString::fromLatin1(entries ? "30" : "31")), r);
    }
}

// For each region with a nonzero base, exempt or other amount, writes one record of class "11".
void BranchBlock::WriteOtherClassLines(bool entries)
{
    const int mv = entries ? fiscal::mvEntrada : fiscal::mvSaida;
    const Region regions[3] = {fiscal::rgEstado, fiscal::rgForaEstado, fiscal::rgExterior};
    for (int region = 0; region < 3; ++region) {
        // Only class "11" (other operations) goes here, into the one line the table gives it.
        const Totais t = acf(mv, "11", regions[region]);
        if (t.base.isZero() && t.isentas.isZero() && t.outras.isZero())
            continue;
        // Region 0, 1 and 2 give 40, 50 and 60 for entries and 66, 77 and 88 for exits.
        const char *type = entries ? (region == 0 ? "40" : region == 1 ? "50" : "60")
                                   : (region == 0 ? "66" : region == 1 ? "77" : "88");
        const RecordLayout &layout = *DmaLayoutOf(QString::fromLatin1(type));
        Record r = BeginRecord(type);
        r.set(QStringLiteral("BASE"), t.base);
        r.set(QStringLiteral("ISENTAS"), t.isentas);
        r.set(QStringLiteral("OUTRAS"), t.outras);
        m_out.write(layout, r);
    }
}

} // namespace

// ---------------------------------------------------------------------------- writer

DmaFile::DmaFile(TsysDataModules &dm, TsysDataModules_Fiscal &fiscal) : m_dm(dm), m_fiscal(fiscal) {}

// Writes every branch into fileName inside one RunRead, then the 99 trailer, and keeps the line
// count in m_lines.
void DmaFile::Write(const TDMA &node, int year, const QList<DeclarationBranch> &branches,
                    const QList<Accountant> &accountants, const QString &fileName)
{
    m_lines = 0;
    // The declaration month is the first day of node.Mes in year.
    const QDate month(year, node.Mes, 1);
    fixedwidth::FileWriter out(fileName);
    m_dm.RunRead([&] {
        for (const DeclarationBranch &branch : branches) {
            // An empty KeepGoing never cancels; one that returns false stops before the next
            // branch with SysError.
            if (KeepGoing && !KeepGoing())
                throw SysError(QStringLiteral("Operação cancelada."));
            BranchBlock block(m_dm, m_fiscal, out, node, month, branch);
            // block.write runs through WriteBranchBlock.
            WriteBranchBlock(branch, [&] { block.write(accountants); });
        }
    });
    // The trailer's count is the number of branches given, written once all blocks are done.
    CloseDeclarationFile(out, Layout99(), int(branches.size()));
    // Stays 0 when a branch throws, since the exception leaves before this line.
    m_lines = out.lineCount();
}

QString DefaultDmaFileName()
{
    // ADMA.TXT in the user's home directory.
    return QDir::home().filePath(QStringLiteral("ADMA.TXT"));
}
