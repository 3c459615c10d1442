/*
 * Reads one branch's bookings for a period from the database to feed the SINTEGRA records. The SQL
 * is assembled from tables of column expressions whose order is checked at compile time against
 * the column enums, so col(X) is the result index of column X. readRegisters must run before
 * readMovement, because startDocument looks up persons and takeLine looks up taxes and codes; if
 * those maps are empty, every lookup misses. readMovement walks the documents statement and the
 * lines statement forward together by date. It gathers one day's documents, keeps the lines that
 * DocumentPasses assigns to some record, sorts them in file order and passes each day to the
 * callback. cargoOf and readPrinterDays read their own statements: cargoOf lazily, one day at a
 * time and only forward, and readPrinterDays by grouping consecutive rows of a document.
 */
#include "fiscal/declarations/SintegraMonthReader.h"

#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/db/Statement.h"
#include "framework/routines/Cp1252.h"

#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>

namespace sintegra {

// A margin of zero or less leaves the base unchanged. Otherwise the result is the base plus
// base.percentInCents(margem).
Money SubstitutionBase(Money base, Money margem)
{
    return margem > Money() ? base + base.percentInCents(margem) : base;
}

namespace {

// One column of a movement's statement: its expression over the purchases and over the sales.
template <class Column>
struct ColumnSql
{
    // The enum value that this entry must sit at, which the inOrder check verifies.
    Column column;
    // The SQL for the purchase statement (lancamento_entrada).
    const char *entries;
    // The SQL for the sale statement (lancamento_saida). Where a purchase has no counterpart, the
    // other side selects a typed null so both statements have the same shape.
    const char *exits;
};

// The documents' columns, in the order of DocumentColumn.
constexpr ColumnSql<DocumentColumn> kDocumentColumns[] = {
    {DocumentColumn::Documento, "l.id_lancamento", "l.id_lancamento"},
    {DocumentColumn::Numero, "coalesce(l.la_nota_fiscal, 0)", "coalesce(l.la_nota_fiscal_inicial, 0)"},
    {DocumentColumn::Especie, "l.la_especie", "l.la_especie"},
    {DocumentColumn::Serie, "coalesce(trim(l.la_serie), '')", "coalesce(trim(l.la_serie), '')"},
    {DocumentColumn::Data, "l.la_entrada", "l.la_saida"},
    {DocumentColumn::ValorContabil, "l.la_valor_contabil", "l.la_valor_contabil"},
    {DocumentColumn::Representante, "l.id_representante", "l.id_representante"},
    {DocumentColumn::NumeroFinal, "cast(null as integer)", "l.la_nota_fiscal_final"},
    {DocumentColumn::NotaCarga, "cast(null as integer)", "l.la_nota_carga"},
    // A sale is the branch's own issue whatever its key.
    {DocumentColumn::ChaveNfe, "l.la_chave_nfe", "cast(null as char(1))"},
};

// The lines' columns, in the order of LineColumn.
constexpr ColumnSql<LineColumn> kLineColumns[] = {
    {LineColumn::Documento, "l.id_lancamento", "l.id_lancamento"},
    {LineColumn::Data, "l.la_entrada", "l.la_saida"},
    {LineColumn::IdImposto, "i.id_imposto", "i.id_imposto"},
    {LineColumn::Cfop, "i.id_codigo_fiscal", "i.id_codigo_fiscal"},
    {LineColumn::Base, "i.it_valor_base", "i.it_valor_base"},
    {LineColumn::Aliquota, "i.it_aliquota", "i.it_aliquota"},
    {LineColumn::Imposto, "i.it_valor_imposto", "i.it_valor_imposto"},
    {LineColumn::Isentas, "i.it_valor_isentas", "i.it_valor_isentas"},
    {LineColumn::Outras, "i.it_valor_outras", "i.it_valor_outras"},
    {LineColumn::Tva, "i.it_tva", "i.it_tva"},
    {LineColumn::Contabil, "i.it_valor_contabil", "i.it_valor_contabil"},
};

// Each table of columns names every column of its list once, in the list's order.
template <class Column, std::size_t N>
constexpr bool inOrder(const ColumnSql<Column> (&table)[N])
{
    // Passes only when entry k holds enum value k for every k and the table covers the enum up to
    // Count. Swapping two rows or leaving one out breaks the static_assert at compile time.
    int i = 0;
    for (const ColumnSql<Column> &c : table)
        if (int(c.column) != i++)
            return false;
    return i == int(Column::Count);
}
static_assert(inOrder(kDocumentColumns));
static_assert(inOrder(kLineColumns));

// Joins one side's expressions with ", " in table order, so result column k of the statement is
// the column whose enum value is k.
template <class Column, std::size_t N>
QString columnList(const ColumnSql<Column> (&table)[N], bool exits)
{
    QStringList columns;
    for (const ColumnSql<Column> &c : table)
        columns << QLatin1String(exits ? c.exits : c.entries);
    return columns.join(QStringLiteral(", "));
}

// The same check for the pair tables, whose single expression serves their one statement.
template <class Column, std::size_t N>
constexpr bool inOrder(const std::pair<Column, const char *> (&table)[N])
{
    int i = 0;
    for (const auto &[column, sql] : table)
        if (int(column) != i++)
            return false;
    return i == int(Column::Count);
}

// The columns of the cargo notes' statement, in its order.
enum class CargoColumn { Documento, DataCarga, SerieCarga, NotaCarga, ValorCarga, RemCgc, RemCpf, RemIe, RemUf, Data,
                         Count };

constexpr std::pair<CargoColumn, const char *> kCargoColumns[] = {
    {CargoColumn::Documento, "l.id_lancamento"},
    {CargoColumn::DataCarga, "l.la_data_emissao_carga"},
    {CargoColumn::SerieCarga, "l.la_serie_carga"},
    {CargoColumn::NotaCarga, "l.la_nota_carga"},
    {CargoColumn::ValorCarga, "l.la_valor_carga"},
    {CargoColumn::RemCgc, "rd.re_cgc"},
    {CargoColumn::RemCpf, "rd.re_cpf"},
    {CargoColumn::RemIe, "rd.re_inscricao_estadual"},
    {CargoColumn::RemUf, "md.id_uf"},
    {CargoColumn::Data, "l.la_saida"},
};
static_assert(inOrder(kCargoColumns));

// The columns of the printer days' statement, in its order.
enum class DayColumn { Documento, Inicial, Final, Especie, Data, ValorContabil, Ecf, Uf, ImTipo, Aliquota, Base,
                       Isentas, Outras, Observacao, Count };

constexpr std::pair<DayColumn, const char *> kDayColumns[] = {
    {DayColumn::Documento, "l.id_lancamento"},
    {DayColumn::Inicial, "l.la_nota_fiscal_inicial"},
    {DayColumn::Final, "l.la_nota_fiscal_final"},
    {DayColumn::Especie, "l.la_especie"},
    {DayColumn::Data, "l.la_saida"},
    {DayColumn::ValorContabil, "l.la_valor_contabil"},
    {DayColumn::Ecf, "l.id_ecf"},
    {DayColumn::Uf, "m.id_uf"},
    {DayColumn::ImTipo, "im.im_tipo"},
    {DayColumn::Aliquota, "i.it_aliquota"},
    {DayColumn::Base, "i.it_valor_base"},
    {DayColumn::Isentas, "i.it_valor_isentas"},
    {DayColumn::Outras, "i.it_valor_outras"},
    {DayColumn::Observacao, "i.it_observacao"},
};
static_assert(inOrder(kDayColumns));

// The result index of a column, which equals its position in its table because of the inOrder
// checks.
constexpr int col(DocumentColumn c)
{
    return int(c);
}

constexpr int col(LineColumn c)
{
    return int(c);
}

constexpr int col(CargoColumn c)
{
    return int(c);
}

constexpr int col(DayColumn c)
{
    return int(c);
}

template <class Column, std::size_t N>
QString columnList(const std::pair<Column, const char *> (&table)[N])
{
    QStringList columns;
    for (const auto &[column, sql] : table)
        columns << QLatin1String(sql);
    return columns.join(QStringLiteral(", "));
}

// Texts as the database sorts them: code by code (the bytes of its character set, or the
// characters of a code of plain letters and digits), the shorter one as if filled with blanks
// ("1" and "1 " are equal, "" comes before "1").
int paddedCompare(const QByteArray &a, const QByteArray &b)
{
    // Positions past the end of the shorter array count as a blank (32). For example, "" against
    // "1" compares 32 with 49 and returns −1. Bytes are compared as unsigned, so values of 128 and
    // above sort after ASCII.
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype k = 0; k < n; ++k) {
        const unsigned ca = k < a.size() ? static_cast<unsigned char>(a.at(k)) : unsigned(' ');
        const unsigned cb = k < b.size() ? static_cast<unsigned char>(b.at(k)) : unsigned(' ');
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

int paddedCompare(const QString &a, const QString &b)
{
    // Works as the byte version does, but compares UTF-16 code units, which is how cfop codes are
    // ordered in putInFileOrder.
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype k = 0; k < n; ++k) {
        const unsigned ca = k < a.size() ? a.at(k).unicode() : unsigned(' ');
        const unsigned cb = k < b.size() ? b.at(k).unicode() : unsigned(' ');
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

// Blanks as the database trims them, on both sides.
QString trimBlanks(const QString &s)
{
    // Only U+0020 is removed, unlike QString::trimmed, so " NF\t" becomes "NF\t".
    qsizetype from = 0, to = s.size();
    while (from < to && s.at(from) == u' ')
        ++from;
    while (to > from && s.at(to - 1) == u' ')
        --to;
    return s.mid(from, to - from);
}

} // namespace

QString DocumentsStatement(bool exits)
{
    // The order is the date index's own, walked without a sort; the reader puts each day in the
    // file's order.
    const QString movement = exits
        ? QStringLiteral("from lancamento_saida l "
                         "where l.id_empresa = :e and l.id_filial = :f and l.la_saida between :d1 and :d2 "
                         "order by l.id_empresa, l.id_filial, l.la_saida")
        : QStringLiteral("from lancamento_entrada l "
                         "where l.id_empresa = :e and l.id_filial = :f and l.la_entrada between :d1 and :d2 "
                         "order by l.id_empresa, l.id_filial, l.la_entrada");
    // The named parameters :e, :f, :d1 and :d2 are the ones bindPeriod fills.
    return QStringLiteral("select %1 %2").arg(columnList(kDocumentColumns, exits), movement);
}

QString LinesStatement(bool exits)
{
    // The lines are an outer join, so the month's documents are read first through the date
    // index and their lines by key. As an inner join the optimizer may start from the lines of
    // the branch, reading every month the branch holds on each run; it did so wherever the index
    // statistics had never been computed, as in a database made by the scripts. A document
    // without lines is left out by the condition on the line, so the rows are those of an inner
    // join. The order is the date index's own, as the documents'.
    const QString movement = exits
        ? QStringLiteral(
              "from lancamento_saida l "
              "left join item_lancamento_saida i on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial "
              " and i.id_lancamento = l.id_lancamento "
              "where l.id_empresa = :e and l.id_filial = :f and l.la_saida between :d1 and :d2 "
              "and i.id_lancamento is not null "
              "order by l.id_empresa, l.id_filial, l.la_saida")
        : QStringLiteral(
              "from lancamento_entrada l "
              "left join item_lancamento_entrada i on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial "
              " and i.id_lancamento = l.id_lancamento "
              "where l.id_empresa = :e and l.id_filial = :f and l.la_entrada between :d1 and :d2 "
              "and i.id_lancamento is not null "
              "order by l.id_empresa, l.id_filial, l.la_entrada");
    // The first columns in column order, then the join and the order for the chosen movement.
    return QStringLiteral("select %1 %2").arg(columnList(kLineColumns, exits), movement);
}

QString PersonsStatement()
{
    // The union deduplicates persons across purchases and sales in the period. The left joins keep
    // a person id even when its representante or municipio row is absent.
    return QStringLiteral(
        "select p.id_representante, r.re_cgc, r.re_cpf, r.re_inscricao_estadual, m.id_uf, r.re_contribuinte "
        "from (select l.id_representante from lancamento_entrada l "
        "  where l.id_empresa = :e and l.id_filial = :f and l.la_entrada between :d1 and :d2 "
        "  union select l.id_representante from lancamento_saida l "
        "  where l.id_empresa = :e and l.id_filial = :f and l.la_saida between :d1 and :d2) p "
        "left join representante r on r.id_empresa = :e and r.id_representante = p.id_representante "
        "left join municipio m on m.id_municipio = r.id_municipio");
}

QString TaxesStatement()
{
    return QStringLiteral("select id_imposto, im_tipo from imposto");
}

QString CodesStatement()
{
    return QStringLiteral("select id_codigo_fiscal, cf_classe_fiscal from codigo_fiscal");
}

QString CargoStatement()
{
    // Only sales carrying a cargo note (la_nota_carga > 0) are read, with the sender taken from
    // id_remetente_destinatario. Rows are ordered by la_saida so that cargoOf can walk them
    // forward.
    return QStringLiteral("select %1 from lancamento_saida l "
                          "left join representante rd on rd.id_empresa = l.id_empresa "
                          " and rd.id_representante = l.id_remetente_destinatario "
                          "left join municipio md on md.id_municipio = rd.id_municipio "
                          "where l.id_empresa = :e and l.id_filial = :f and l.la_saida between :d1 and :d2 "
                          "and l.la_nota_carga > 0 order by l.id_empresa, l.id_filial, l.la_saida")
        .arg(columnList(kCargoColumns));
}

QString PrinterDaysStatement()
{
    // The order puts all rows of one document next to each other within its day, which is what
    // lets readPrinterDays group by document.
    return QStringLiteral(
               "select %1 from lancamento_saida l "
               "left join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
               "left join municipio m on m.id_municipio = r.id_municipio "
               "left join item_lancamento_saida i on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial "
               " and i.id_lancamento = l.id_lancamento "
               "left join imposto im on im.id_imposto = i.id_imposto "
               "where l.id_empresa = :e and l.id_filial = :f and l.la_saida between :d1 and :d2 "
               "and l.la_especie in ('ECF', 'PDV', 'PV', 'CF') "
               "order by l.la_saida, l.id_lancamento, i.id_imposto, i.it_aliquota, i.id_codigo_fiscal")
        .arg(columnList(kDayColumns));
}

DocumentPasses::DocumentPasses(bool sale, const QString &especie, bool especieNull, const QString &serie,
                               qint64 notaCarga)
    : exits(sale)
{
    // Any D in the series counts, in either case, so "1D" and "d1" both mark series D.
    seriesD = serie.contains(u'D', Qt::CaseInsensitive);
    // When especie is null, only seriesD, cargo and invoices are set; printer, cfe and notes61
    // stay as initialised.
    if (!especieNull) {
        // These codes are compared with especie exactly as stored (untrimmed, case kept), while
        // notes61 below compares the blank-trimmed, upper-cased text.
        for (const char *code : {"ECF", "PDV", "PV", "CF", "CMR", "BPR"})
            printer = printer || especie == QLatin1String(code);
        cfe = exits && especie.toUpper() == u"CFE";
        const QString bare = trimBlanks(especie).toUpper();
        // For example, a sale with especie "NF  " and series "d1" gives bare "NF" and series "D1",
        // so notes61 is true, and seriesD is true as well.
        notes61 = exits && serie.toUpper() == u"D1" && (bare == u"NF" || bare == u"BPR");
    }
    // A CFe sale is also a consumer note, so it takes the 61 path together with the D1 notes.
    notes61 = notes61 || cfe;
    cargo = exits && notaCarga > 0;
    invoices = !seriesD && !cfe && !printer;
}

unsigned DocumentPasses::of(const QString &imTipo, const QString &classe) const
{
    // The mask of record passes for one line. in() picks the purchase or sale bit according to the
    // movement. imTipo and classe arrive as stored, so "07" has to match exactly, untrimmed.
    const auto in = [&](MonthPass entries, MonthPass sales) { return bit(exits ? sales : entries); };
    const bool is07 = classe == u"07", icms = imTipo == fiscal::taxtype::Icms;
    const unsigned p70 = in(MonthPass::Transport70Entries, MonthPass::Transport70Exits);
    const unsigned p71 = bit(MonthPass::Cargo71);
    const unsigned p61 = bit(cfe ? MonthPass::ConsumerNotesCfe : MonthPass::ConsumerNotesD1);
    unsigned passes = 0;
    // The main record: series D goes to 61, or for class 07 to 70, or else to 71. CFe goes to 61,
    // class 07 to 70, a printer document only to 71 for cargo, and everything else to 50. For
    // example, an ICMS purchase line with class "05" gets Invoices50Entries.
    if (seriesD)
        passes = notes61 ? p61 : is07 ? (icms ? p70 : 0) : (icms && cargo ? p71 : 0);
    else if (cfe)
        passes = bit(MonthPass::ConsumerNotesCfe);
    else if (is07)
        passes = icms ? p70 : 0;
    else if (printer)
        passes = icms && cargo ? p71 : 0;
    else
        passes = in(MonthPass::Invoices50Entries, MonthPass::Invoices50Exits);
    // The extra record: an IPI or substitution line of an invoice adds 51 or 53. For example, an
    // IPI sale line with class "05" gets Invoices50Exits | Ipi51Exits. An ICMS line with class 07,
    // or a cargo invoice line, adds 70 or 71.
    const bool lineInvoices = invoices && !is07;
    if (imTipo == fiscal::taxtype::Ipi && lineInvoices)
        passes |= in(MonthPass::Ipi51Entries, MonthPass::Ipi51Exits);
    else if (imTipo == fiscal::taxtype::Subst && lineInvoices)
        passes |= in(MonthPass::Substitution53Entries, MonthPass::Substitution53Exits);
    else if (icms && is07)
        passes |= notes61 ? p70 : cargo ? p71 : 0;
    else if (icms && cargo && lineInvoices)
        passes |= p71;
    return passes;
}

MonthReader::MonthReader(db::Connection &conn, int empresa, int filial, QDate inicio, QDate fim,
                         std::function<void()> check)
    : m_conn(conn), m_empresa(empresa), m_filial(filial), m_inicio(inicio), m_fim(fim), m_check(std::move(check))
{
}

MonthReader::~MonthReader() = default;

// Binds the four names that the period statements share. The tax and code statements take no
// parameters and are never bound.
void MonthReader::bindPeriod(db::Statement &q) const
{
    q.bind(QStringLiteral("e"), m_empresa);
    q.bind(QStringLiteral("f"), m_filial);
    q.bind(QStringLiteral("d1"), m_inicio);
    q.bind(QStringLiteral("d2"), m_fim);
}

// These maps are used by startDocument and takeLine, so this call must come before readMovement.
void MonthReader::readRegisters()
{
    readPersons();
    readTaxesAndCodes();
}

void MonthReader::readPersons()
{
    db::Statement q(m_conn, PersonsStatement());
    bindPeriod(q);
    for (q.open(); q.next();) {
        m_check();
        // operator[] means a repeated person id overwrites the earlier row's values.
        Person &p = m_persons[q.value(0).toInt()];
        p.cnpj = q.value(1).toString();
        p.cpf = q.value(2).toString();
        p.ie = q.value(3).toString();
        p.uf = q.value(4).toString().trimmed();
        // Only a trimmed "S" marks a taxpayer; anything else, null included, gives false.
        p.contribuinte = q.value(5).toString().trimmed() == u"S";
    }
}

void MonthReader::readTaxesAndCodes()
{
    db::Statement t(m_conn, TaxesStatement());
    for (t.open(); t.next();) {
        Code &x = m_taxes[int(t.value(0).toInt())];
        // The stored text is what DocumentPasses::of compares, and the trimmed text is what goes
        // into each MonthLine.
        x.stored = t.value(1).toString();
        x.trimmed = x.stored.trimmed();
    }
    db::Statement c(m_conn, CodesStatement());
    for (c.open(); c.next();) {
        const QString stored = c.value(1).toString();
        // Keyed by the code as text, because takeLine reads the line's cfop with toString before
        // the lookup.
        m_codes.insert(c.value(0).toString(), Code{stored, stored.trimmed()});
    }
}

void MonthReader::readMovement(bool exits, const std::function<void(std::vector<DayDocument> &)> &takeDay)
{
    db::Statement documents(m_conn, DocumentsStatement(exits)), lines(m_conn, LinesStatement(exits));
    bindPeriod(documents);
    bindPeriod(lines);
    // The day being read, its documents in the order read.
    std::vector<DayDocument> day;
    // Maps a document id to its slot in day, so each line finds its document without a search.
    QHash<qint64, int> dayIndex;
    const auto endDay = [&] {
        // A document without lines makes no record.
        day.erase(std::remove_if(day.begin(), day.end(), [](const DayDocument &d) { return d.lines.empty(); }),
                  day.end());
        if (!day.empty()) {
            putInFileOrder(day);
            takeDay(day);
        }
        day.clear();
        dayIndex.clear();
    };
    documents.open();
    bool documentRow = documents.next();
    QDate date;
    // The lines drive the walk. When the date changes, the previous day is finished and the
    // documents statement is advanced to the new date, so a date with documents but no lines is
    // skipped entirely.
    for (lines.open(); lines.next();) {
        m_check();
        const QDate lineDate = lines.value(col(LineColumn::Data)).toDate();
        if (lineDate != date) {
            endDay();
            date = lineDate;
            takeDocuments(documents, documentRow, exits, date, day, dayIndex);
        }
        // Both statements read in one stable view: a line's document is in its day.
        const auto found = dayIndex.constFind(lines.value(col(LineColumn::Documento)).toInt());
        // A line whose document was not taken for this date is dropped.
        if (found != dayIndex.constEnd())
            takeLine(lines, day[*found]);
    }
    // Flushes the last day, which no later date change would trigger.
    endDay();
    if (documentRow)
        documents.close();
}

void MonthReader::takeDocuments(db::Statement &q, bool &row, bool exits, const QDate &day,
                                std::vector<DayDocument> &documents, QHash<qint64, int> &index) const
{
    // row carries across calls: the first document of a later date stops the loop without being
    // consumed, and it becomes the first one taken when that date is asked for. Earlier dates,
    // which have no lines, are stepped over.
    for (; row; row = q.next()) {
        m_check();
        const QDate date = q.value(col(DocumentColumn::Data)).toDate();
        if (date > day)
            break;
        if (date < day)
            continue;
        // The index records the slot before emplace_back adds the document, so it equals the new
        // element's position.
        index.insert(q.value(col(DocumentColumn::Documento)).toInt(), int(documents.size()));
        startDocument(q, exits, documents.emplace_back());
    }
}

void MonthReader::startDocument(const db::Statement &q, bool exits, DayDocument &d) const
{
    using C = DocumentColumn;
    auto v = [&](C c) { return q.value(col(c)); };
    MonthDocument &g = d.head;
    g.documento = v(C::Documento).toInt();
    g.numero = v(C::Numero).toInt();
    const QString especie = v(C::Especie).toString();
    g.especie = especie.trimmed();
    const QString serie = v(C::Serie).toString();
    // The untrimmed series, encoded to bytes, is what putInFileOrder sorts on, so its order
    // follows the bytes of the database's character set.
    d.serieOrder = cp1252::encodeLossy(serie);
    g.serie = serie.trimmed();
    g.data = v(C::Data).toDate();
    g.valorContabil = v(C::ValorContabil).toMoney();
    // When the person is missing, the party fields keep their defaults and contribuinte stays at
    // its initial value.
    if (const auto p = m_persons.constFind(v(C::Representante).toInt()); p != m_persons.constEnd()) {
        g.cnpj = p->cnpj;
        g.cpf = p->cpf;
        g.ie = p->ie;
        g.uf = p->uf;
        g.contribuinte = p->contribuinte;
    }
    g.numeroFinal = v(C::NumeroFinal).toInt();
    g.chave = q.isNull(col(C::ChaveNfe)) ? QString() : v(C::ChaveNfe).toString();
    // The passes get the untrimmed especie and series together with the null flag, so a null
    // especie cannot be mistaken for an empty one.
    d.passes = DocumentPasses(exits, especie, q.isNull(col(C::Especie)), serie, v(C::NotaCarga).toInt());
}

void MonthReader::takeLine(const db::Statement &q, DayDocument &d) const
{
    using C = LineColumn;
    auto v = [&](C c) { return q.value(col(c)); };
    // A line's tax or code the tables do not hold (none there) has no kind, flags or class.
    static const Code none;
    const int idImposto = int(v(C::IdImposto).toInt());
    const auto foundTax = m_taxes.constFind(idImposto);
    // An unknown tax or code yields an empty stored text, which matches neither ICMS, IPI,
    // substitution nor "07".
    const Code &tax = foundTax == m_taxes.constEnd() ? none : *foundTax;
    const QString cfop = v(C::Cfop).toString();
    const auto foundCode = m_codes.constFind(cfop);
    const Code &code = foundCode == m_codes.constEnd() ? none : *foundCode;
    const unsigned linePasses = d.passes.of(tax.stored, code.stored);
    // Dropping these lines can leave a document with no lines at all, and endDay then removes it.
    if (!linePasses)
        return;   // a line no record takes
    MonthLine &l = d.lines.emplace_back();
    l.passes = linePasses;
    l.imTipo = tax.trimmed;
    l.classe = code.trimmed;
    l.idImposto = idImposto;
    l.cfop = cfop;
    l.base = v(C::Base).toMoney();
    l.aliquota = v(C::Aliquota).toMoney();
    l.imposto = v(C::Imposto).toMoney();
    l.isentas = v(C::Isentas).toMoney();
    l.outras = v(C::Outras).toMoney();
    // The line's share of its document's value, as the books add it.
    fiscal::DocumentValue share(d.head.contribuinte ? QStringLiteral("S") : QStringLiteral("N"));
    // A null amount counts as zero. The sum goes through fiscal::DocumentValue, keyed by whether
    // the party is a taxpayer.
    share.add(l.imTipo, q.isNull(col(C::Contabil)) ? Money() : v(C::Contabil).toMoney());
    l.contabil = share.sum();
    // The substitution base as the line books it: its base raised by its margin, to the
    // cent, as the substitution tax is worked out; a line without a margin holds the ST base.
    const Money margem = q.isNull(col(C::Tva)) ? Money() : v(C::Tva).toMoney();
    // A null margin counts as zero, so baseSt equals base.
    l.baseSt = SubstitutionBase(l.base, margem);
}

void MonthReader::putInFileOrder(std::vector<DayDocument> &day)
{
    // The day's documents in the file's order: series, number, document; each document's lines
    // by tax, fiscal code and rate.
    std::sort(day.begin(), day.end(), [](const DayDocument &x, const DayDocument &y) {
        // Series are compared padded with blanks, so "1" and "1 " tie and the comparison moves on
        // to the number.
        if (const int c = paddedCompare(x.serieOrder, y.serieOrder))
            return c < 0;
        if (x.head.numero != y.head.numero)
            return x.head.numero < y.head.numero;
        // The document id breaks every remaining tie, so the order of documents is total. Lines
        // that tie on tax, code and rate may come out in any order.
        return x.head.documento < y.head.documento;
    });
    for (DayDocument &d : day)
        std::sort(d.lines.begin(), d.lines.end(), [](const MonthLine &x, const MonthLine &y) {
            if (x.idImposto != y.idImposto)
                return x.idImposto < y.idImposto;
            if (const int c = paddedCompare(x.cfop, y.cfop))
                return c < 0;
            return x.aliquota < y.aliquota;
        });
}

const CargoNote *MonthReader::cargoOf(qint64 documento, const QDate &day)
{
    // The statement is opened on the first call and then read only forward through the period.
    if (!m_cargo) {
        m_cargo = std::make_unique<db::Statement>(m_conn, CargoStatement());
        bindPeriod(*m_cargo);
        m_cargo->open();
        m_cargoRow = m_cargo->next();
    }
    using C = CargoColumn;
    db::Statement &c = *m_cargo;
    // Calls must arrive in non-decreasing date order. For an earlier day, the current row is
    // already later, so the loop breaks at once and the map stays empty.
    if (day != m_cargoDay) {
        m_cargoDay = day;
        m_dayCargo.clear();
        for (; m_cargoRow; m_cargoRow = c.next()) {
            const QDate date = c.value(col(C::Data)).toDate();
            if (date > day)
                break;
            if (date < day)
                continue;
            // When two rows share a document id, the later row's values win.
            CargoNote &n = m_dayCargo[c.value(col(C::Documento)).toInt()];
            n.data = c.value(col(C::DataCarga)).toDate();
            n.serie = c.value(col(C::SerieCarga)).toString();
            n.nota = c.value(col(C::NotaCarga)).toInt();
            n.valor = c.value(col(C::ValorCarga)).toMoney();
            // A sender counts as present when any of CGC, CPF or UF is non-null, so a missing
            // representante row counts as no sender.
            n.temRemetente = !c.isNull(col(C::RemCgc)) || !c.isNull(col(C::RemCpf)) || !c.isNull(col(C::RemUf));
            n.cnpj = c.value(col(C::RemCgc)).toString();
            n.cpf = c.value(col(C::RemCpf)).toString();
            n.ie = c.value(col(C::RemIe)).toString();
            n.uf = c.value(col(C::RemUf)).toString().trimmed();
        }
    }
    const auto n = m_dayCargo.constFind(documento);
    // The pointer refers into m_dayCargo and stays valid only until the next call with another day
    // clears that map.
    return n == m_dayCargo.constEnd() ? nullptr : &*n;
}

void MonthReader::readPrinterDays(const std::function<void(const PrinterDay &)> &takeDay)
{
    db::Statement q(m_conn, PrinterDaysStatement());
    bindPeriod(q);
    using C = DayColumn;
    std::optional<PrinterDay> day;
    for (q.open(); q.next();) {
        m_check();
        const qint64 id = q.value(col(C::Documento)).toInt();
        // Rows arrive grouped by document, so a new id closes the previous day and passes it on
        // before starting the next.
        if (!day || day->documento != id) {
            if (day)
                takeDay(*day);
            PrinterDay &d = day.emplace();
            d.documento = id;
            d.inicial = q.value(col(C::Inicial)).toInt();
            d.final_ = q.value(col(C::Final)).toInt();
            d.especie = q.value(col(C::Especie)).toString().trimmed();
            d.uf = q.value(col(C::Uf)).toString().trimmed();
            d.data = q.value(col(C::Data)).toDate();
            d.contabil = q.value(col(C::ValorContabil)).toMoney();
            d.ecf = int(q.value(col(C::Ecf)).toInt());
            d.temEcf = !q.isNull(col(C::Ecf));
        }
        PrinterDay &d = *day;
        // The day's summary: the first of its lines whose note holds a grand total.
        if (d.resumo.isEmpty()) {
            const QString note = q.value(col(C::Observacao)).toString();
            if (note.contains(QStringLiteral("GT="), Qt::CaseInsensitive))
                d.resumo = note;
        }
        // The tax kind exactly "02", as stored.
        if (q.value(col(C::ImTipo)).toString() == fiscal::taxtype::Icms) {
            // Sums are kept per rate, keyed by the aliquota amount. A document with no item row
            // has a null tax kind, so it adds no sums but is still passed to takeDay.
            PrinterDay::RateSums &sums = d.rates[q.value(col(C::Aliquota)).toMoney()];
            sums.base += q.value(col(C::Base)).toMoney();
            sums.isentas += q.value(col(C::Isentas)).toMoney();
            sums.outras += q.value(col(C::Outras)).toMoney();
        }
    }
    // The last document has no following id to close it, so it is passed on here.
    if (day)
        takeDay(*day);
}

} // namespace sintegra
