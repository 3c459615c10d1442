/*
 * Builds the DME text file. For each branch, a BranchBlock loads the stored declaration record
 * (defaults first), the accountant, the year's accumulated tax and the fiscal book totals from 1
 * January to the end of the chosen month. It writes records 00 to 05, plus 30 and 31 when the
 * transport flag is "S", through one shared FileWriter. Each Record is a set of named values
 * placed by a RecordLayout of 1-based positions, widths and kinds. Every block reuses the
 * DmeFigures and accumulated tax that DmeFile owns, so a run ends with the last branch's values,
 * copied to LastDmeFigures for the report.
 */
#include "fiscal/declarations/DmeFile.h"

#include "fiscal/core/datamodule/FiscalRules.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/dataset/StoredProc.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "framework/routines/FixedWidth.h"
#include "framework/routines/TextRoutines.h"

#include <QDir>

using fixedwidth::Kind;
using fixedwidth::Record;
using fixedwidth::RecordLayout;
using Totais = TsysDataModules_Fiscal::Totais;

// ------------------------------------------------------------------------ dates

QDate YearStart(int kind, const QDate &date)
{
    // Kind 1 starts on 1 January and kind 2 on 1 July of the date's year: 15 March 2023 gives 1
    // January 2023 or 1 July 2023, and kind 3 gives a null QDate.
    if (kind == 1)
        return QDate(date.year(), 1, 1);
    if (kind == 2)
        return QDate(date.year(), 7, 1);
    return {};
}

QDate PeriodEnd(int kind, const QDate &date)
{
    // Built from daysInMonth, so February of a leap year ends on the 29th.
    const QDate monthEnd(date.year(), date.month(), date.daysInMonth());
    // Kind 1 stops at the half-year: 15 March 2023 gives 31 March 2023 and 15 August 2023 gives 30
    // June 2023; June gives 30 June either way.
    if (kind == 1)
        return date.month() < 6 ? monthEnd : QDate(date.year(), 6, 30);
    if (kind == 2)
        return monthEnd;   // 31 December in December
    return {};
}

// ---------------------------------------------------------------------- figures

void DmeFigures::Clear(int fromColumn)
{
    // A negative fromColumn counts as 0, so Clear(0) empties columns 0 to 2 and Clear(1) keeps
    // column 0.
    for (int row = 0; row < 16; ++row) {
        if (row == 10 || row == 11)
            continue;   // set only by the writer
        for (int c = qMax(0, fromColumn); c < 3; ++c)
            value[size_t(row)][size_t(c)] = Money();
    }
}

// Column 0 becomes column 1 plus column 2, e.g. 150.00 and 0.00 give 150.00; rows 10 and 11 keep
// whatever column 0 holds.
void DmeFigures::Total()
{
    for (int row = 0; row < 16; ++row)
        if (row != 10 && row != 11)
            value[size_t(row)][0] = value[size_t(row)][1] + value[size_t(row)][2];
}

// A function-local static, built on the first call and shared by every caller; DmeFile::Write
// overwrites it after each run, failed or not.
DmeFigures &LastDmeFigures()
{
    static DmeFigures figures;
    return figures;
}

// ------------------------------------------------------------------ declaration

const DeclarationFields &DmeFields()
{
    using T = DeclarationFieldType;
    // Built once on the first call; each entry pairs a column of the declaration record with its
    // DeclarationFieldType.
    static const DeclarationFields fields = {
        {QStringLiteral("ID_EMPRESA"), T::Integer},           {QStringLiteral("ID_FILIAL"), T::Integer},
        {QStringLiteral("DME_EXERCICIO"), T::Date},           {QStringLiteral("DME_PERIODO"), T::Text},
        {QStringLiteral("ID_CONTADOR"), T::Integer},          {QStringLiteral("DME_LAYOUT"), T::Integer},
        {QStringLiteral("DME_BALANCO"), T::Date},             {QStringLiteral("DME_REFITICADORA"), T::Text},
        {QStringLiteral("DME_BAIXA"), T::Text},               {QStringLiteral("DME_MUDANCA"), T::Text},
        {QStringLiteral("DME_TRANSPORTE"), T::Text},          {QStringLiteral("DME_ESTOQUE_INICIAL"), T::Money},
        {QStringLiteral("DME_ESTOQUE_FINAL"), T::Money},      {QStringLiteral("DME_UNIDADE_PRODUTIVA"), T::Text},
        {QStringLiteral("DME_UNIDADE_AUXILIAR"), T::Text},    {QStringLiteral("DME_SENHA"), T::Text},
        {QStringLiteral("DME_SALDO_INICIAL"), T::Money},      {QStringLiteral("DME_SALDO_FINAL"), T::Money},
    };
    return fields;
}

void ApplyDmeDefaults(DeclarationRecord &dme, const QDate &monthLastDay)
{
    // Callers run this before LoadDeclaration, so stored values replace these and a month with
    // nothing stored keeps them.
    dme.SetValue(QStringLiteral("DME_LAYOUT"), 2000);
    dme.SetValue(QStringLiteral("DME_BALANCO"), monthLastDay);
    for (const char *flag : {"DME_REFITICADORA", "DME_BAIXA", "DME_MUDANCA", "DME_TRANSPORTE", "DME_UNIDADE_AUXILIAR",
                             "DME_UNIDADE_PRODUTIVA"})
        dme.SetValue(QString::fromLatin1(flag), QStringLiteral("N"));
    for (const char *amount : {"DME_ESTOQUE_INICIAL", "DME_ESTOQUE_FINAL", "DME_SALDO_INICIAL", "DME_SALDO_FINAL"})
        dme.SetValue(QString::fromLatin1(amount), QVariant::fromValue(Money()));
}

// The four columns that pick one declaration; the period character goes in as a one-character
// string.
DeclarationKey DmeKey(int empresa, int filial, const QDate &month, QChar periodo)
{
    return {{QStringLiteral("ID_EMPRESA"), empresa},
            {QStringLiteral("ID_FILIAL"), filial},
            {QStringLiteral("DME_EXERCICIO"), month},
            {QStringLiteral("DME_PERIODO"), QString(periodo)}};
}

// ---------------------------------------------------------------------- layouts

// The records of the declaration and the writer of a branch's block.
namespace dme {
namespace {

// Positions 1 to 15 of every record but 00 and 99: type, year, state registration. Bahia's
// registrations have nine digits (the older ones, eight, are written with a leading zero), and
// the registration takes nine positions, as in the state's DMA.
#define DME_HEAD {"REGISTRO", 1, 2, Kind::Text}, {"ANO", 3, 4, Kind::Digits}, {"INSCRICAO_ESTADUAL", 7, 9, Kind::Digits}

// The header record has no DME_HEAD; DME_LAYOUT takes four digits at positions 71 to 74, which the
// default 2000 fills exactly.
const RecordLayout &Layout00()
{
    static const RecordLayout l(QStringLiteral("00"), {
        {"REGISTRO", 1, 2, Kind::Text},
        {"DECLARACAO", 3, 5, Kind::Text},
        {"ORIGEM", 8, 1, Kind::Text},
        {"CO_CPF", 9, 11, Kind::Digits},
        {"CO_NOME", 20, 35, Kind::Text},
        {"CO_TELEFONE", 55, 16, Kind::Digits},
        {"DME_LAYOUT", 71, 4, Kind::Digits},
    });
    return l;
}

const RecordLayout &Layout01()
{
    // Fields run without gaps from 16 to 129; DME_SENHA has seven positions, the same length the
    // password edits on the screen accept.
    static const RecordLayout l(QStringLiteral("01"), {
        DME_HEAD,
        {"DME_REFITICADORA", 16, 1, Kind::Text},
        {"DME_BAIXA", 17, 1, Kind::Text},
        {"EM_NOMERAZAO", 18, 50, Kind::Text},
        {"ID_MUNICIPIO", 68, 5, Kind::Digits},
        {"BRANCOS", 73, 2, Kind::Text},
        {"DME_BALANCO", 75, 8, Kind::Date, "ddMMyyyy"},
        {"DME_MUDANCA", 83, 1, Kind::Text},
        {"DME_ESTOQUE_INICIAL", 84, 12, Kind::Amount},
        {"DME_ESTOQUE_FINAL", 96, 12, Kind::Amount},
        {"IMPOSTO_ACUMULADO", 108, 12, Kind::Amount},
        {"DME_TRANSPORTE", 120, 1, Kind::Text},
        {"DME_UNIDADE_AUXILIAR", 121, 1, Kind::Text},
        {"DME_UNIDADE_PRODUTIVA", 122, 1, Kind::Text},
        {"DME_SENHA", 123, 7, Kind::Text},
    });
    return l;
}

// The rows of the figures each record carries, column 1 then column 2.
const int kRows02[] = {0, 5, 2, 4, 6};
// Rows 5 and 6 also appear in kRows02; rows 10 and 11 are the two that Clear and Total pass over.
const int kRows03[] = {7, 5, 8, 6, 9, 10, 11};
// Rows 14 and 15 are not set in write(), so after Clear(1) record 04 carries zero for them.
const int kRows04[] = {12, 13, 14, 15};

QString figureField(int column, int row)
{
    // Gives the field name of a figure cell with the row padded to two digits: column 1, row 5
    // gives "C1_L05" and column 2, row 12 gives "C2_L12". These names must match the layouts'
    // fields.
    return QStringLiteral("C%1_L%2").arg(column).arg(row, 2, 10, QLatin1Char('0'));
}

const RecordLayout &Layout02()
{
    // Ten twelve-position amounts: column 1 of rows 0, 5, 2, 4, 6 at 16 to 75, the same rows of
    // column 2 at 76 to 135, then seven digits at 136.
    static const RecordLayout l(QStringLiteral("02"), {
        DME_HEAD,
        {"C1_L00", 16, 12, Kind::Amount}, {"C1_L05", 28, 12, Kind::Amount}, {"C1_L02", 40, 12, Kind::Amount},
        {"C1_L04", 52, 12, Kind::Amount}, {"C1_L06", 64, 12, Kind::Amount},
        {"C2_L00", 76, 12, Kind::Amount}, {"C2_L05", 88, 12, Kind::Amount}, {"C2_L02", 100, 12, Kind::Amount},
        {"C2_L04", 112, 12, Kind::Amount}, {"C2_L06", 124, 12, Kind::Amount},
        {"PAR_ATIVIDADE_ESTADUAL", 136, 7, Kind::Digits},
    });
    return l;
}

const RecordLayout &Layout03()
{
    // Column 1 of the seven rows at 16 to 99 and column 2 at 100 to 183, both in the order of
    // kRows03.
    static const RecordLayout l(QStringLiteral("03"), {
        DME_HEAD,
        {"C1_L07", 16, 12, Kind::Amount}, {"C1_L05", 28, 12, Kind::Amount}, {"C1_L08", 40, 12, Kind::Amount},
        {"C1_L06", 52, 12, Kind::Amount}, {"C1_L09", 64, 12, Kind::Amount}, {"C1_L10", 76, 12, Kind::Amount},
        {"C1_L11", 88, 12, Kind::Amount},
        {"C2_L07", 100, 12, Kind::Amount}, {"C2_L05", 112, 12, Kind::Amount}, {"C2_L08", 124, 12, Kind::Amount},
        {"C2_L06", 136, 12, Kind::Amount}, {"C2_L09", 148, 12, Kind::Amount}, {"C2_L10", 160, 12, Kind::Amount},
        {"C2_L11", 172, 12, Kind::Amount},
    });
    return l;
}

const RecordLayout &Layout04()
{
    // Column 1 from 16 and column 2 from 64. Then come the window's start and end as ddMMyyyy,
    // each followed by a cash balance from the declaration record.
    static const RecordLayout l(QStringLiteral("04"), {
        DME_HEAD,
        {"C1_L12", 16, 12, Kind::Amount}, {"C1_L13", 28, 12, Kind::Amount}, {"C1_L14", 40, 12, Kind::Amount},
        {"C1_L15", 52, 12, Kind::Amount},
        {"C2_L12", 64, 12, Kind::Amount}, {"C2_L13", 76, 12, Kind::Amount}, {"C2_L14", 88, 12, Kind::Amount},
        {"C2_L15", 100, 12, Kind::Amount},
        {"INICIO", 112, 8, Kind::Date, "ddMMyyyy"},
        {"DME_SALDO_INICIAL", 120, 12, Kind::Amount},
        {"FIM", 132, 8, Kind::Date, "ddMMyyyy"},
        {"DME_SALDO_FINAL", 140, 12, Kind::Amount},
    });
    return l;
}

const RecordLayout &Layout05()
{
    // Four zero-filled digit fields at 16 to 44, which write() fills with fixed text.
    static const RecordLayout l(QStringLiteral("05"), {
        DME_HEAD,
        {"CONSTANTE1", 16, 2, Kind::Digits},
        {"CONSTANTE2", 18, 8, Kind::Digits},
        {"CONSTANTE3", 26, 12, Kind::Digits},
        {"CONSTANTE4", 38, 7, Kind::Digits},
    });
    return l;
}

// 30 (entries) and 31 (exits): one record per municipality of the state.
const RecordLayout &LayoutMunicipality(bool entries)
{
    // The two tables differ only in their type code. Both are built on the first call, whichever
    // is asked for, and the returned reference stays valid for the program's life.
    static const RecordLayout l30(QStringLiteral("30"), {
        DME_HEAD,
        {"MOVIMENTO", 16, 1, Kind::Text},
        {"ID_MUNICIPIO", 17, 5, Kind::Digits},
        {"VALOR_CONTABIL", 22, 12, Kind::Amount},
    });
    static const RecordLayout l31(QStringLiteral("31"), {
        DME_HEAD,
        {"MOVIMENTO", 16, 1, Kind::Text},
        {"ID_MUNICIPIO", 17, 5, Kind::Digits},
        {"VALOR_CONTABIL", 22, 12, Kind::Amount},
    });
    return entries ? l30 : l31;
}

const RecordLayout &Layout99()
{
    // The trailer has no DME_HEAD: only its type and a five-digit count.
    static const RecordLayout l(QStringLiteral("99"), {
        {"REGISTRO", 1, 2, Kind::Text},
        {"EMPRESAS", 3, 5, Kind::Digits},
    });
    return l;
}

#undef DME_HEAD

Money moneyOf(const QVariant &v)
{
    // A null value gives a zero Money, a value already holding Money is returned as it is, and
    // anything else goes through Money::parse of its text.
    if (v.isNull())
        return {};
    if (v.metaType() == QMetaType::fromType<Money>())
        return v.value<Money>();
    return Money::parse(v.toString());
}

// The state of the declaration: its municipalities are the ones records 30 and 31 list.
constexpr char DmeState[] = "BA";

// One branch's block.
class BranchBlock
{
public:
    // The window is fixed from the month: m_start is 1 January (YearStart kind 1) and m_end is the
    // month's last day (PeriodEnd kind 2), so September 2023 gives 1 January to 30 September 2023.
    // The writer, figures and accumulated tax are the caller's objects and must outlive the block.
    BranchBlock(TsysDataModules &dm, TsysDataModules_Fiscal &fiscal, fixedwidth::FileWriter &out, const TDME &node,
                const QDate &month, bool withService, const DeclarationBranch &branch, DmeFigures &figures,
                Money &accumulated)
        : m_dm(dm), m_fiscal(fiscal), m_out(out), m_node(node), m_month(month), m_start(YearStart(1, month)),
          m_end(PeriodEnd(2, month)), m_withService(withService), m_branch(branch), m_figures(figures), m_accumulated(accumulated),
          m_empresa(branch.value(QStringLiteral("ID_EMPRESA")).toInt()),
          m_filial(branch.value(QStringLiteral("ID_FILIAL")).toInt())
    {
    }

    // Writes the branch's records in file order: 00, 01, 02, 03, 04, 05, then 30 and 31 when the
    // transport flag is "S".
    void write(const QList<Accountant> &accountants);

private:
    // Starts every record except 00 and 99; ANO is the month's year, so any month of 2023 writes
    // 2023.
    Record head(const char *type) const
    {
        Record r;
        r.set(QStringLiteral("REGISTRO"), QString::fromLatin1(type));
        r.set(QStringLiteral("ANO"), qint64(m_month.year()));
        // The registration's digits, zero-filled: cutting a longer one would name another
        // taxpayer, so the field refuses it.
        r.set(QStringLiteral("INSCRICAO_ESTADUAL"),
              DigitsField(m_branch.value(QStringLiteral("FL_INSCRICAOESTADUAL")).toString()));
        return r;
    }
    // The accounting value accumulated from 1 January to the end date.
    Money acf(int movimento, const char *classes, fiscal::RegionSet regions) const
    {
        // Asks the fiscal module for the totals of the regime's ICMS tax between m_start and
        // m_end, for one movement, a string of class codes and a set of regions, and keeps only
        // the contabil part.
        return m_fiscal
            .Total_AcfPeriodo(m_empresa, m_filial, m_node.IdIcms, movimento, QString::fromLatin1(classes), m_end, regions,
                              true, m_node.Periodo, m_start)
            .contabil;
    }
    // Writes column 1 only. No code in this file sets column 2, so after Clear(1) it stays zero
    // and Total makes column 0 equal to column 1.
    void set(int row, Money value) { m_figures.value[size_t(row)][1] = value; }
    // Values are set by field name, so the layout, not the order of rows, decides where each
    // lands. The record arrives already headed and is written at once.
    void writeFigures(const RecordLayout &layout, const int *rows, int count, Record r)
    {
        for (int i = 0; i < count; ++i)
            for (int c = 1; c <= 2; ++c)
                r.set(figureField(c, rows[i]), m_figures.at(rows[i], c));
        m_out.write(layout, r);
    }
    void writeMunicipalities(bool entries);

    TsysDataModules &m_dm;
    TsysDataModules_Fiscal &m_fiscal;
    fixedwidth::FileWriter &m_out;
    const TDME &m_node;
    QDate m_month, m_start, m_end;
    bool m_withService;
    const DeclarationBranch &m_branch;
    DmeFigures &m_figures;
    // Refers to DmeFile's m_accumulated, so the value left by the last branch is the one
    // AccumulatedTax returns.
    Money &m_accumulated;
    int m_empresa, m_filial;
};

void BranchBlock::write(const QList<Accountant> &accountants)
{
    using fiscal::Regions;
    // The region sets handed to acf; inside joins the state and the other states but leaves out
    // abroad.
    const fiscal::RegionSet state = Regions({fiscal::rgEstado}), other = Regions({fiscal::rgForaEstado}),
                            abroad = Regions({fiscal::rgExterior}),
                            inside = Regions({fiscal::rgEstado, fiscal::rgForaEstado});
    // Clearing before the month check means a branch that fails the check leaves none of the
    // previous branch's values in columns 1 and 2.
    m_figures.Clear(1);
    // Runs before anything of this branch is written, so a month not assessed stops the block with
    // no partial record.
    CheckMonthAssessed(m_fiscal, m_branch, m_month);

    DeclarationRecord dme(DmeFields());
    // The balance date defaults to m_end, the month's last day; the stored record for the key then
    // replaces any default it holds.
    ApplyDmeDefaults(dme, m_end);
    LoadDeclaration(m_dm, QStringLiteral("SP_DME"), DmeKey(m_empresa, m_filial, m_month, m_node.Periodo), dme);
    // The message passed here is the one raised when no accountant matches the record's
    // ID_CONTADOR.
    const Accountant &accountant =
        CheckContador(accountants, dme.Value(QStringLiteral("ID_CONTADOR")), QStringLiteral("DME sem contador !"));

    // 00.
    Record r00;
    r00.set(QStringLiteral("REGISTRO"), QStringLiteral("00"));
    r00.set(QStringLiteral("DECLARACAO"), QStringLiteral("DME"));
    r00.set(QStringLiteral("ORIGEM"), QStringLiteral("O"));
    r00.set(QStringLiteral("CO_CPF"), DigitsField(accountant.cpf));
    // Names are cut to their fields; numbers and identifiers never are.
    r00.set(QStringLiteral("CO_NOME"), accountant.nome.left(35));
    r00.set(QStringLiteral("CO_TELEFONE"), DigitsField(accountant.telefone));
    // Read back as an integer, so the four-digit field gets a number, 2000 by default.
    r00.set(QStringLiteral("DME_LAYOUT"), qint64(dme.AsInteger(QStringLiteral("DME_LAYOUT"))));
    m_out.write(Layout00(), r00);

    // 01, with the tax accumulated in the year (SimBahia's, else ICMS's).
    Money &accumulated = m_accumulated;
    // Reset first, so a branch with no row or a null ap_valor writes zero rather than the previous
    // branch's tax.
    accumulated = Money();
    {
        db::Statement q(m_dm.conn(), QStringLiteral(
            "select ap_valor from sp_imposto_acumulado(:empresa, :filial, :imposto, :exercicio, :periodo, :ano)"));
        q.bind(QStringLiteral("empresa"), m_empresa);
        q.bind(QStringLiteral("filial"), m_filial);
        // A regime with a SimBahia tax (id 1 or above) asks for that tax; with IdSimbahia 0 the
        // ICMS id is used.
        q.bind(QStringLiteral("imposto"), m_node.IdSimbahia >= 1 ? m_node.IdSimbahia : m_node.IdIcms);
        q.bind(QStringLiteral("exercicio"), m_month);
        q.bind(QStringLiteral("periodo"), QString(m_node.Periodo));
        // ano carries 1 January of the month's year, while exercicio carries the month's first
        // day.
        q.bind(QStringLiteral("ano"), m_start);
        q.open();
        if (q.next() && !q.value(0).isNull())
            accumulated = q.value(0).toMoney();
        q.close();
    }
    Record r01 = head("01");
    for (const char *f : {"DME_REFITICADORA", "DME_BAIXA", "DME_MUDANCA", "DME_TRANSPORTE", "DME_UNIDADE_AUXILIAR",
                          "DME_UNIDADE_PRODUTIVA", "DME_SENHA"})
        r01.set(QString::fromLatin1(f), dme.AsString(QString::fromLatin1(f)));
    // Cut to the field's 50 positions.
    r01.set(QStringLiteral("EM_NOMERAZAO"), m_branch.value(QStringLiteral("EM_NOMERAZAO")).toString().left(50));
    r01.set(QStringLiteral("ID_MUNICIPIO"),
            StateMunicipalityCode(m_dm, m_branch.value(QStringLiteral("ID_MUNICIPIO")).toInt(), QStringLiteral("DME"),
                                  QStringLiteral("da filial")));
    r01.set(QStringLiteral("DME_BALANCO"), dme.AsDate(QStringLiteral("DME_BALANCO")));
    r01.set(QStringLiteral("DME_ESTOQUE_INICIAL"), dme.AsMoney(QStringLiteral("DME_ESTOQUE_INICIAL")));
    r01.set(QStringLiteral("DME_ESTOQUE_FINAL"), dme.AsMoney(QStringLiteral("DME_ESTOQUE_FINAL")));
    r01.set(QStringLiteral("IMPOSTO_ACUMULADO"), accumulated);
    m_out.write(Layout01(), r01);

    // 02: the other revenues (read by name) and the transfers out.
    m_fiscal.Existe_OutraReceitaAno(m_empresa, m_filial, m_end, m_start, true);
    StoredProc &revenues = m_fiscal.spLocateOutraReceita();
    // The third argument is a null QVariant, and any null that comes back becomes a zero amount
    // through moneyOf.
    auto revenue = [&](const char *name) { return moneyOf(GetProcResult(revenues, QString::fromLatin1(name), QVariant())); };
    set(0, revenue("OR_PER_SERVICO2"));
    set(1, revenue("OR_VAL_MERCADORIA"));
    set(2, m_withService ? revenue("OR_VAL_COMBUSTIVEL") + revenue("OR_VAL_MATERIA_PRIMA") : Money());
    set(3, revenue("OR_VAL_SERVICO1"));
    set(4, revenue("OR_VAL_IRRF"));
    set(5, acf(fiscal::mvSaida, "03", state));
    set(6, acf(fiscal::mvSaida, "03", other));
    // When this record goes out, rows 5 and 6 hold the exits of class "03" inside the state and
    // outside it.
    Record r02 = head("02");
    r02.set(QStringLiteral("PAR_ATIVIDADE_ESTADUAL"),
            DigitsField(m_branch.value(QStringLiteral("PAR_ATIVIDADE_ESTADUAL")).toString()));
    // Must come before rows 5 and 6 are replaced with the entry totals below, or record 02 would
    // carry entries.
    writeFigures(Layout02(), kRows02, 5, r02);

    // 03: the entries.
    set(5, acf(fiscal::mvEntrada, "03", state));
    set(6, acf(fiscal::mvEntrada, "03", other));
    set(7, acf(fiscal::mvEntrada, "00", state) - acf(fiscal::mvSaida, "06", state));
    set(8, acf(fiscal::mvEntrada, "00", other) - acf(fiscal::mvSaida, "06", other));
    set(9, acf(fiscal::mvEntrada, "00", abroad) - acf(fiscal::mvSaida, "06", abroad));
    set(10, m_withService ? acf(fiscal::mvEntrada, "07", inside) : Money());
    set(11, acf(fiscal::mvEntrada, "0102040508091011", inside));
    // Fills column 0, which writeFigures never writes to the file; it serves the report only.
    m_figures.Total();
    // Record 03 carries only the head and the figures, so a fresh head is passed.
    writeFigures(Layout03(), kRows03, 7, head("03"));

    // 04: fixed assets and material for use.
    set(12, acf(fiscal::mvEntrada, "01", inside));
    set(13, acf(fiscal::mvEntrada, "02", inside));
    Record r04 = head("04");
    // The window written is the block's own, e.g. 01012023 and 30092023 for September 2023.
    r04.set(QStringLiteral("INICIO"), m_start);
    r04.set(QStringLiteral("DME_SALDO_INICIAL"), dme.AsMoney(QStringLiteral("DME_SALDO_INICIAL")));
    r04.set(QStringLiteral("FIM"), m_end);
    r04.set(QStringLiteral("DME_SALDO_FINAL"), dme.AsMoney(QStringLiteral("DME_SALDO_FINAL")));
    writeFigures(Layout04(), kRows04, 4, r04);

    // 05: constants.
    Record r05 = head("05");
    // Fixed texts whose lengths match their fields: 2, 8, 12 and 7 positions.
    r05.set(QStringLiteral("CONSTANTE1"), QStringLiteral("00"));
    r05.set(QStringLiteral("CONSTANTE2"), QStringLiteral("00000000"));
    r05.set(QStringLiteral("CONSTANTE3"), QStringLiteral("000000000000"));
    r05.set(QStringLiteral("CONSTANTE4"), QStringLiteral("0000003"));
    m_out.write(Layout05(), r05);

    // Only the exact text "S" turns on the municipality records; 30 is written before 31.
    if (dme.AsString(QStringLiteral("DME_TRANSPORTE")) == QLatin1String("S")) {
        writeMunicipalities(true);
        writeMunicipalities(false);
    }
    // Recomputes column 0 for the report from the latest values: rows 5 and 6 now hold the
    // entries, and rows 12 and 13 are included.
    m_figures.Total();
}

void BranchBlock::writeMunicipalities(bool entries)
{
    // The accounting value of the documents with a counterpart in the state, by the counterpart's
    // municipality: a document with the tax counts once, however many lines of it it has.
    const QString table = entries ? QStringLiteral("lancamento_entrada") : QStringLiteral("lancamento_saida");
    // %1 is the movement's document table and item_%1 its item table, and %2 is that movement's
    // date column. The join to municipio on :uf leaves out counterparts in other states.
    db::Statement q(m_dm.conn(), QStringLiteral(
        "select r.id_municipio, sum(l.la_valor_contabil) from %1 l "
        "join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
        "join municipio m on m.id_municipio = r.id_municipio and m.id_uf = :uf "
        "where l.id_empresa = :id_empresa and l.id_filial = :id_filial and l.%2 >= :ano and l.%2 <= :exercicio "
        "and exists (select 1 from item_%1 i where i.id_empresa = l.id_empresa and i.id_filial = l.id_filial "
        "and i.id_lancamento = l.id_lancamento and i.id_imposto = :id_imposto) "
        "group by r.id_municipio order by r.id_municipio")
                                    .arg(table, entries ? QStringLiteral("la_entrada") : QStringLiteral("la_saida")));
    q.bind(QStringLiteral("uf"), QString::fromLatin1(DmeState));
    q.bind(QStringLiteral("id_empresa"), m_empresa);
    q.bind(QStringLiteral("id_filial"), m_filial);
    q.bind(QStringLiteral("ano"), m_start);
    q.bind(QStringLiteral("exercicio"), m_end);
    q.bind(QStringLiteral("id_imposto"), m_node.IdIcms);
    // One record per row, in ascending municipality order; a query with no rows writes no record.
    for (q.open(); q.next();) {
        Record r = head(entries ? "30" : "31");
        r.set(QStringLiteral("MOVIMENTO"), QString::fromLatin1(entries ? "E" : "S"));
        r.set(QStringLiteral("ID_MUNICIPIO"),
              StateMunicipalityCode(m_dm, q.value(0).toInt(), QStringLiteral("DME"),
                                    (entries ? QStringLiteral("de um fornecedor") : QStringLiteral("de um cliente"))));
        // A null sum becomes zero.
        r.set(QStringLiteral("VALOR_CONTABIL"), q.value(1).isNull() ? Money() : q.value(1).toMoney());
        m_out.write(LayoutMunicipality(entries), r);
    }
}

} // namespace
} // namespace dme

// ---------------------------------------------------------------------- the writer

const RecordLayout *DmeLayoutOf(const QString &type)
{
    // Returns the address of a function-local static table, so the pointer stays valid. Any text
    // other than the nine codes gives nullptr.
    if (type == QLatin1String("00"))
        return &dme::Layout00();
    if (type == QLatin1String("01"))
        return &dme::Layout01();
    if (type == QLatin1String("02"))
        return &dme::Layout02();
    if (type == QLatin1String("03"))
        return &dme::Layout03();
    if (type == QLatin1String("04"))
        return &dme::Layout04();
    if (type == QLatin1String("05"))
        return &dme::Layout05();
    if (type == QLatin1String("30") || type == QLatin1String("31"))
        return &dme::LayoutMunicipality(type == QLatin1String("30"));
    if (type == QLatin1String("99"))
        return &dme::Layout99();
    return nullptr;
}

DmeFile::DmeFile(TsysDataModules &dm, TsysDataModules_Fiscal &fiscal) : m_dm(dm), m_fiscal(fiscal) {}

void DmeFile::Write(const TDME &node, int year, bool withService, const QList<DeclarationBranch> &branches,
                    const QList<Accountant> &accountants, const QString &fileName)
{
    // Resets every result of an earlier run, so a failed run reports zero lines and no old tax.
    m_lines = 0;
    // The month's first day; node.Mes must be 1 to 12, or QDate yields an invalid date.
    const QDate month(year, node.Mes, 1);
    m_figures = DmeFigures();
    m_accumulated = Money();
    fixedwidth::FileWriter out(fileName);
    try {
        // All branches run inside one RunRead call. Each branch gets its own BranchBlock, but
        // every block writes to the same FileWriter and updates the same m_figures and
        // m_accumulated.
        m_dm.RunRead([&] {
            for (const DeclarationBranch &branch : branches) {
                dme::BranchBlock block(m_dm, m_fiscal, out, node, month, withService, branch, m_figures, m_accumulated);
                WriteBranchBlock(branch, [&] { block.write(accountants); });
            }
        });
    } catch (...) {
        // On failure, the figures reached so far still go to LastDmeFigures before the error is
        // passed on.
        LastDmeFigures() = m_figures;
        throw;
    }
    LastDmeFigures() = m_figures;
    // The trailer's count is the number of branches given, in the five digits of record 99.
    CloseDeclarationFile(out, dme::Layout99(), int(branches.size()));
    m_lines = out.lineCount();
}

QString DefaultDmeFileName()
{
    // QDir::home() gives the user's home directory, and filePath joins the file name to it.
    return QDir::home().filePath(QStringLiteral("ADME.TXT"));
}
