/*
 * Books imported fiscal documents into the purchase, sales and two services books, using their
 * insert procedures and plain update statements. DocumentPoster keeps one procedure call per
 * procedure name, one statement per distinct update text, and per document kind a find, totals and
 * merge statement prepared on the kind's first use; Inputs resolves each (call, input name) pair
 * to a position once. Post takes one posted line: it looks up the kind's document of the same
 * identity and stops if that document was booked by someone else; otherwise it opens a header or
 * adds to the header's totals, then adds to the matching tax line or inserts one, and records the
 * line's month. ResetTouchedMonths later reopens every recorded month. While m_batch is set,
 * InsertHeaderAs, InsertLine and setTotals queue their statements, but InsertHeader, UpdateHeader
 * and SetLineValues still execute at once.
 */
#include "fiscal/entry/DocumentPoster.h"
#include "fiscal/entry/AmountColumns.h"

#include "fiscal/common/ImportDbErrorText.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/entry/DocumentKind.h"
#include "fiscal/entry/TaxLineRules.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/db/StatementBatch.h"
#include "framework/dataset/MemoryDataSet.h"

#include <QDateTime>

namespace entry {

// Passes the four amounts and their four flags, each flag as a one-character string, to
// fiscal::LineAccountingValue; Post adds the result to both the header's and the line's accounting
// value.
Money LineAccountingValue(const PostingLine &l)
{
    return fiscal::LineAccountingValue({l.base, l.valorImposto, l.isentas, l.outras},
                                       {QString(l.flags.base), QString(l.flags.imposto), QString(l.flags.isentas),
                                        QString(l.flags.outras)});
}

// Reads the four IM_ flags from the first row whose ID_IMPOSTO equals taxId, taking the first
// character of each. Returns false and leaves flags untouched for a zero tax, an inactive table or
// a tax with no row.
bool RegimeTaxFlags(MemoryDataSet &table, int taxId, TaxFlags &flags)
{
    if (taxId == 0 || !table.isActive())
        return false;
    const int id = table.fieldByName(QStringLiteral("ID_IMPOSTO")).index();
    auto flag = [&](int row, const char *name) {
        // The literal's own bytes: the table finds the field again by their address.
        const QString v = table.valueAt(row, table.fieldByName(QLatin1StringView(name)).index()).toString();
        // An empty flag counts as '0', so a row with blank flags still fills every member.
        return v.isEmpty() ? QChar(u'0') : v.at(0);
    };
    // A linear scan: if the tax appears on several rows, the first one wins.
    for (int row = 0; row < table.recordCount(); ++row)
        if (table.valueAt(row, id).toInt() == taxId) {
            flags = {flag(row, "IM_BASE"), flag(row, "IM_IMPOSTO"), flag(row, "IM_ISENTAS"), flag(row, "IM_OUTRAS")};
            return true;
        }
    return false;
}

// Returns the first column of the first row as an int, or 0 when there is no row; callers read 0
// as "not found". The statement is closed again so it can be rebound and reopened on the next
// call.
int FirstInt(db::Statement &q)
{
    int id = 0;
    q.open();
    if (q.next())
        id = q.value(0).toInt32();
    q.close();
    return id;
}

// The calls an import makes line after line: each name's position in its call is found once,
// and the inputs are set by position; an input the procedure lacks is not given.
class DocumentPoster::Inputs
{
public:
    // The cache keys on the address of name rather than its text, so each input must be named
    // through a pointer that stays the same from call to call, as a literal does.
    struct Input
    {
        const char *name;   // a literal
        db::Value value;
    };
    // Clears the call and sets the inputs the procedure has.
    void set(db::ProcedureCall &call, const Input *begin, const Input *end)
    {
        // Clearing first stops values set for the previous document, for inputs this list leaves
        // out, from being sent again.
        call.clear();
        add(call, begin, end);
    }
    // As set, keeping what the call already holds.
    void add(db::ProcedureCall &call, const Input *begin, const Input *end)
    {
        for (const Input *in = begin; in != end; ++in) {
            // The key pairs the call's address with the name's address, so one literal used with
            // two procedures gets a separate index for each procedure.
            const auto key = std::make_pair(static_cast<const void *>(&call), static_cast<const void *>(in->name));
            auto at = m_index.find(key);
            if (at == m_index.end())
                at = m_index.emplace(key, call.info().inputIndex(QLatin1String(in->name))).first;
            if (at->second >= 0)
                call.set(at->second, in->value);
        }
    }
    // Not cached: asks the procedure's description every time.
    bool has(db::ProcedureCall &call, const char *name) { return call.info().inputIndex(QLatin1String(name)) >= 0; }

private:
    std::map<std::pair<const void *, const void *>, int> m_index;   // (call, name) -> input
};

namespace {

// An absent optional sends null; a present one sends its value even when that value is empty text
// or zero.
template <class T>
db::Value givenInput(const std::optional<T> &v)
{
    return v ? db::Value(*v) : db::Value();
}

// An invalid date, including a default-constructed QDate, is sent as null.
db::Value dateInput(const QDate &d)
{
    return d.isValid() ? db::Value(d) : db::Value();
}

// The substitution flags travel as "S" or "N" text.
const char *flagInput(bool on)
{
    return on ? "S" : "N";
}

} // namespace

// Per kind, the statements Post needs, prepared once by statements().
struct DocumentPoster::Statements
{
    std::unique_ptr<db::Statement> find, totals, mergeLine;
    // A document found by identity that is in this set was opened earlier in the same run, so Post
    // adds to it instead of reporting it as already booked.
    QSet<qint64> created;   // the documents this poster created, which later lines may join
};

// Compares addresses: only the very object Sale() returns books as a sale, and any other kind,
// including a copy of Sale, books as a purchase.
Book BookOf(const DocumentKind &kind)
{
    return &kind == &DocumentKind::Sale() ? Book::Saida : Book::Entrada;
}

namespace {

// The books' insert procedures and header tables, as their kinds name them: the poster is the
// one caller of the procedures.
struct BookNames
{
    // The header insert procedure, the line insert procedure and the header table of one book.
    QString header, line, table;
};

const BookNames &NamesOf(Book book)
{
    // Built once, on the first call, from the four kinds; NamesOf indexes it by int(book), so its
    // rows must follow the order of Book's values.
    static const BookNames names[] = {
        {DocumentKind::Purchase().headerInsertProc, DocumentKind::Purchase().lineInsertProc,
         DocumentKind::Purchase().headerTable},
        {DocumentKind::Sale().headerInsertProc, DocumentKind::Sale().lineInsertProc, DocumentKind::Sale().headerTable},
        {ServiceDocumentKind::Issued().headerInsertProc, ServiceDocumentKind::Issued().lineInsertProc,
         ServiceDocumentKind::Issued().headerTable},
        {ServiceDocumentKind::Taken().headerInsertProc, ServiceDocumentKind::Taken().lineInsertProc,
         ServiceDocumentKind::Taken().headerTable}};
    return names[int(book)];
}

} // namespace

// Sums the lines with ImportedLinesValue. If the header value comes from the lines, or the stated
// value in cents equals that sum, the result is returned unchanged. Otherwise AccountingDifference
// decides whether the difference may go into the other amount of the first line of ruleType. If it
// may, that line is changed and the result reports changed; if not, ok becomes false and a
// mismatch message is set. For example, stated 100.00 against lines of 99.50 reaches
// AccountingDifference, while stated 100.00 against 100.00 returns at once.
SettleResult CheckHeaderAgainstLines(QVector<CheckedLine> &lines, const HeaderCheck &check)
{
    const QString &parameter = check.parameter, &letter = check.letter, &ruleType = check.ruleType,
                  &contribuinte = check.contribuinte;
    SettleResult r;
    r.linesSum = ImportedLinesValue(lines, contribuinte);
    if (check.value == HeaderCheck::Value::FromLines)
        return r;
    // The stated value is brought to cents before the comparison, because the lines' sum is
    // compared in cents.
    const Money stated = check.stated.inCents();
    if (stated == r.linesSum)
        return r;
    // first stays -1 when no line has the rule's tax type; AccountingDifference is then told there
    // is no line, and no line is touched.
    int first = -1;
    for (int i = 0; i < lines.size() && first < 0; ++i)
        if (lines[i].tax.type.trimmed() == ruleType)
            first = i;
    // The line's other amount counts only if its flag counts on entries and the line counts in the
    // document for this contributor and CFOP.
    const bool outrasCount = first >= 0 && fiscal::FlagCountsOnEntries(lines[first].tax.outras)
                             && LineCountsInDocument(lines[first].tax.type, contribuinte, lines[first].cfop);
    const DifferenceResult d = AccountingDifference(parameter, letter, stated, r.linesSum, first >= 0,
                                                    first >= 0 ? lines[first].outras : Money(), outrasCount);
    if (d.change) {
        lines[first].outras = d.newOutras;
        // Run again over the changed lines; its result is not stored, so linesSum keeps the sum
        // found before the change.
        ImportedLinesValue(lines, contribuinte);
        r.changed = true;
        return r;
    }
    r.ok = false;
    // A typed value would be told apart ("digitado"); an import names the document's own value.
    r.message = ContabilMismatchMessage(stated, r.linesSum);
    return r;
}

QString RefusalText(const QString &what, const db::DbError &error)
{
    // Without a name (a refusal of the whole run) the refusal alone.
    if (what.isEmpty())
        return ImportDbErrorText(error);
    // Puts the refused item's name before the database's own text.
    return QStringLiteral("%1: %2").arg(what, ImportDbErrorText(error));
}

// A series with any non-blank character is booked exactly as given. A blank one follows the
// option: with Unica "   " becomes "U", with Null it becomes null, with Keep it stays "   ".
db::Value BookedSeries(const QString &serie, const PostingOptions &options)
{
    if (!serie.trimmed().isEmpty())
        return serie;
    switch (options.blankSeries) {
    case PostingOptions::BlankSeries::Unica:
        return QStringLiteral("U");
    case PostingOptions::BlankSeries::Null:
        return db::Value();
    case PostingOptions::BlankSeries::Keep:
        break;
    }
    return serie;
}

// Only the accounting-configuration look-up is prepared here; every other statement is prepared on
// first use.
DocumentPoster::DocumentPoster(db::Connection &conn, int empresa, int filial, int usuario, PostingOptions options)
    : m_conn(conn), m_empresa(empresa), m_filial(filial), m_usuario(usuario), m_options(options),
      m_inputs(std::make_unique<Inputs>())
{
    // The look-ups take min(key + 0): "first 1 ... order by key" and a bare min(key) both walk
    // the primary key's index over every row of the company instead of using the filter's index.
    m_config = std::make_unique<db::Statement>(m_conn, QStringLiteral(
        "select min(id_configuracao_contabil + 0) from configuracao_codigo_fiscal "
        "where id_empresa = :e and id_codigo_fiscal = :c"));
}

DocumentPoster::~DocumentPoster()
{
    // m_st holds raw pointers released by statements(), so they are deleted here.
    qDeleteAll(m_st);
}

// The statements of a kind, prepared at its first line. Table and column names are the kind's
// own constants, never outside text.
DocumentPoster::Statements &DocumentPoster::statements(const DocumentKind &kind)
{
    // The cache is keyed by the kind's address, so two equal kinds at different addresses each
    // prepare their own statements.
    if (Statements *st = m_st.value(&kind))
        return *st;
    auto st = std::make_unique<Statements>();
    // FindBooked binds these six parameters by position 0 to 5 in this order: company, branch,
    // person, number, model, series.
    st->find = std::make_unique<db::Statement>(
        m_conn, FindDocumentSelect(kind, QStringLiteral(":e"), QStringLiteral(":f"), QStringLiteral(":p"),
                                   QStringLiteral(":n"), QStringLiteral(":m"), QStringLiteral(":s")));
    // Adds to the header's totals and accounting value instead of overwriting them; coalesce makes
    // a null total start at zero. The user and update time are stamped as well.
    st->totals = std::make_unique<db::Statement>(m_conn, QStringLiteral(
        "update %1 set %2 = coalesce(%2, 0) + :icms, %3 = coalesce(%3, 0) + :subst, "
        "%4 = coalesce(%4, 0) + :ipi, %5 = coalesce(%5, 0) + :outro, %6 = coalesce(%6, 0) + :contabil, "
        "id_usuario = :u, dt_update = current_timestamp "
        "where id_empresa = :e and id_filial = :f and id_lancamento = :l")
        .arg(kind.headerTable, kind.totIcmsField, kind.totSubstField, kind.totIpiField, kind.totOutroField,
             kind.contabilField));
    // Adds to the line of the same tax, CFOP and rate; when no row is affected, Post knows no such
    // line exists yet.
    st->mergeLine = std::make_unique<db::Statement>(m_conn, QStringLiteral(
        "update %1 set it_valor_base = coalesce(it_valor_base, 0) + :b, "
        "it_valor_imposto = coalesce(it_valor_imposto, 0) + :i, "
        "it_valor_isentas = coalesce(it_valor_isentas, 0) + :s, "
        "it_valor_outras = coalesce(it_valor_outras, 0) + :o, "
        "it_valor_contabil = coalesce(it_valor_contabil, 0) + :c "
        "where id_empresa = :e and id_filial = :f and id_lancamento = :l and id_imposto = :t "
        "and id_codigo_fiscal = :cf and it_aliquota = :a")
        .arg(kind.lineTable));
    // The reference is taken before release, and m_st then owns the Statements.
    Statements &ref = *st;
    m_st.insert(&kind, st.release());
    return ref;
}

// One ProcedureCall per procedure name, created on first use and kept; Inputs' position cache
// relies on each call keeping its address, which the unique_ptr in the map ensures.
db::ProcedureCall &DocumentPoster::call(const QString &procedure)
{
    auto &p = m_calls[procedure];
    if (!p)
        p = std::make_unique<db::ProcedureCall>(m_conn, procedure);
    return *p;
}

// Passes key 0 so the procedure chooses the key and returns it in RID_LANCAMENTO. The call always
// executes at once, even while a batch is open, because that output is read right after.
int DocumentPoster::InsertHeader(Book book, const ImportedHeader &h, int filial)
{
    db::ProcedureCall &c = boundHeader(book, 0, h, filial);
    c.execute();
    const int id = c.output(QStringLiteral("RID_LANCAMENTO")).toInt32();
    headerKeys(book, id, h, c, filial);
    return id;
}

// Advances the book's generator by count in one step and returns the first key of the reserved
// range. For example, with the generator at 500 and a count of 3, gen_id returns 503 and the
// method returns 501, reserving 501 to 503 for InsertHeaderAs.
int DocumentPoster::ReserveDocumentIds(Book book, int count)
{
    if (book != Book::Entrada && book != Book::Saida)
        throw std::logic_error("ReserveDocumentIds: only the purchase and sales books");
    // One statement per book, indexed by int(book) and prepared on first use.
    auto &q = m_reserve[int(book)];
    if (!q)
        q = std::make_unique<db::Statement>(
            m_conn, QStringLiteral("select gen_id(%1, cast(? as integer)) from rdb$database")
                        .arg(book == Book::Entrada ? QStringLiteral("GEN_LANCAMENTO_ENTRADA") : QStringLiteral("GEN_LANCAMENTO_SAIDA")));
    q->bind(0, count);
    return FirstInt(*q) - count + 1;
}

// The caller supplies the key, for example from ReserveDocumentIds, so no output needs to be read
// and the insert can be queued in a batch.
void DocumentPoster::InsertHeaderAs(Book book, int documento, const ImportedHeader &h, int filial)
{
    db::ProcedureCall &c = boundHeader(book, documento, h, filial);
    if (m_batch)
        m_batch->add(c.statement());
    else
        c.execute();
    headerKeys(book, documento, h, c, filial);
}

// Writes the header keys that the insert procedure did not take: the access key only when the
// procedure lacks PLA_CHAVE_NFE, and the source key always, since no insert input carries it.
void DocumentPoster::headerKeys(Book book, int id, const ImportedHeader &h, db::ProcedureCall &c, int filial)
{
    // A procedure of an older layout that takes no key has it written beside the header.
    if (!h.chaveNfe.isEmpty() && !m_inputs->has(c, "PLA_CHAVE_NFE"))
        UpdateHeader(book, id, {{"LA_CHAVE_NFE", h.chaveNfe}}, filial);
    if (!h.chaveOrigem.isEmpty())
        UpdateHeader(book, id, {{"LA_CHAVE_ORIGEM", h.chaveOrigem}}, filial);
}

// Builds every header input any book's procedure might take; Inputs drops the ones this book's
// procedure lacks. PID_USUARIO is the poster's user when h.usuario is unset, null when it is set
// to 0, and that user otherwise. PDT_UPDATE is the current time when h.atualizado is unset, null
// when it is invalid, and that time otherwise. PLA_NOTA_FISCAL_FINAL falls back to the document's
// number.
db::ProcedureCall &DocumentPoster::boundHeader(Book book, int documento, const ImportedHeader &h, int filial)
{
    using Input = Inputs::Input;
    // A branch of 0 means the poster's own branch; every method here follows the same rule.
    const int branch = filial ? filial : m_filial;
    // Every field of the document record; each book's procedure takes its own (a purchase its
    // number, emission and entry dates; a sale its first and last numbers and exit date; a
    // service its note kind, situation and configuration).
    const Input in[] = {
        {"PID_EMPRESA", m_empresa}, {"PID_FILIAL", branch}, {"PID_LANCAMENTO", documento},
        {"PID_USUARIO", h.usuario ? (*h.usuario ? db::Value(*h.usuario) : db::Value()) : db::Value(m_usuario)},
        {"PDT_UPDATE", h.atualizado ? (h.atualizado->isValid() ? db::Value(*h.atualizado) : db::Value())
                                    : db::Value(QDateTime::currentDateTime())},
        {"PLA_IMPORTACAO", m_options.imported ? "S" : "N"},
        {"PLA_NOTA_FISCAL", h.numero}, {"PLA_NOTA_FISCAL_INICIAL", h.numero},
        {"PLA_NOTA_FISCAL_FINAL", h.numeroFinal.value_or(h.numero)},
        {"PLA_ESPECIE", h.especie}, {"PLA_SERIE", BookedSeries(h.serie, m_options)}, {"PID_REPRESENTANTE", h.pessoa},
        {"PLA_EMISSAO", dateInput(h.emissao)}, {"PLA_ENTRADA", dateInput(h.entrada)},
        {"PLA_SAIDA", dateInput(h.saida)}, {"PLA_TIPO", db::Value::textOrNull(h.tipo)},
        {"PLA_VALOR_CONTABIL", h.totais.contabil}, {"PLA_TOT_ICMS", h.totais.icms},
        {"PLA_TOT_SUBST", h.totais.subst}, {"PLA_TOT_IPI", h.totais.ipi}, {"PLA_TOT_OUTRO", h.totais.outro},
        {"PLA_TOT_ISS", h.totais.iss}, {"PLA_CHAVE_NFE", db::Value::textOrNull(h.chaveNfe)},
        {"PLA_FILIAL", h.filialOrigem}, {"PID_ECF", h.ecf}, {"PID_CENTRO_CUSTO", h.centroCusto},
        {"PID_REMETENTE_DESTINATARIO", h.remetente}, {"PLA_DATA_EMISSAO_CARGA", dateInput(h.cargaEmissao)},
        {"PLA_SERIE_CARGA", givenInput(h.cargaSerie)}, {"PLA_MODELO_CARGA", givenInput(h.cargaModelo)},
        {"PLA_NOTA_CARGA", h.cargaNota}, {"PLA_VALOR_CARGA", givenInput(h.cargaValor)},
        {"PID_CUSTO", givenInput(h.custo)}, {"PID_CONFIGURACAO_SERVICO", givenInput(h.configuracaoServico)},
        {"PLA_TIPO_NOTA", givenInput(h.tipoNota)}, {"PLA_SITUACAO", givenInput(h.situacao)},
        {"PLA_MOTIVO_CANC", givenInput(h.motivoCanc)}, {"PLA_OUTRO_MOTICO_CANC", givenInput(h.outroMotivoCanc)},
        {"PLA_NUM_OCORRENCIA", givenInput(h.numOcorrencia)}};
    RefuseOverflowingInputs(std::begin(in), std::end(in));
    // The header procedure of the book, from NamesOf.
    db::ProcedureCall &c = call(NamesOf(book).header);
    // set clears the call first, so no input of the previous header stays behind.
    m_inputs->set(c, std::begin(in), std::end(in));
    return c;
}

// Sends every line input any book's procedure might take, with the three substitution flags as "S"
// or "N". The line is queued while a batch is open and executed at once otherwise.
void DocumentPoster::InsertLine(Book book, int documento, const ImportedLine &l, int filial)
{
    using Input = Inputs::Input;
    // Every field of a tax line; the services books take neither CFOP nor the goods' columns,
    // and only a sale's take the three substitution flags.
    const Input in[] = {
        {"PID_EMPRESA", m_empresa}, {"PID_FILIAL", filial ? filial : m_filial}, {"PID_LANCAMENTO", documento},
        {"PID_CODIGO_FISCAL", l.cfop}, {"PID_IMPOSTO", l.imposto}, {"PIT_VALOR_BASE", l.base},
        {"PIT_ALIQUOTA", l.aliquota}, {"PIT_VALOR_IMPOSTO", l.valorImposto}, {"PIT_VALOR_ISENTAS", l.isentas},
        {"PIT_VALOR_OUTRAS", l.outras}, {"PIT_OBSERVACAO", givenInput(l.observacao)}, {"PIT_TVA", givenInput(l.tva)},
        {"PIT_VALOR_ICMS", givenInput(l.valorIcms)}, {"PID_DETALHE_FISCAL", givenInput(l.detalhe)},
        {"PID_CONFIGURACAO_CONTABIL", givenInput(l.configuracao)}, {"PID_CUSTO", givenInput(l.custo)},
        {"PIT_VALOR_CONTABIL", l.contabil}, {"PIT_SUB_COFINS", flagInput(l.subCofins)}, {"PIT_SUB_PIS", flagInput(l.subPis)},
        {"PIT_SUB_IPI", flagInput(l.subIpi)}};
    RefuseOverflowingInputs(std::begin(in), std::end(in));
    db::ProcedureCall &c = call(NamesOf(book).line);
    m_inputs->set(c, std::begin(in), std::end(in));
    if (m_batch)
        m_batch->add(c.statement());
    else
        c.execute();
}

// One prepared statement per distinct SQL text, so each combination of columns that setTotals,
// UpdateHeader or SetLineValues writes is prepared only once.
db::Statement &DocumentPoster::updateStatement(const QString &sql)
{
    auto &p = m_totals[sql];
    if (!p)
        p = std::make_unique<db::Statement>(m_conn, sql);
    return *p;
}

// Overwrites the header's totals: the services books get ISS, other and accounting value, and the
// goods books get ICMS, substitution, IPI, other and accounting value.
void DocumentPoster::SetTotals(Book book, int documento, const ImportedTotals &t, int filial)
{
    if (book == Book::ServicoPrestado || book == Book::ServicoTomado)
        setTotals(book, documento, {{"LA_TOT_ISS", t.iss}, {"LA_TOT_OUTRO", t.outro}, {"LA_VALOR_CONTABIL", t.contabil}},
                  filial);
    else
        setTotals(book, documento,
                  {{"LA_TOT_ICMS", t.icms}, {"LA_TOT_SUBST", t.subst}, {"LA_TOT_IPI", t.ipi}, {"LA_TOT_OUTRO", t.outro},
                   {"LA_VALOR_CONTABIL", t.contabil}},
                  filial);
}

void DocumentPoster::setTotals(Book book, int documento, std::initializer_list<std::pair<const char *, Money>> totals,
                               int filial)
{
    QStringList columns;
    // Every value is checked for overflow before any SQL is built or bound.
    for (const auto &[column, value] : totals)
        RefuseOverflow(QLatin1String(column), value);
    // Each column name doubles as its parameter's name.
    for (const auto &[column, value] : totals)
        columns << QStringLiteral("%1 = :%1").arg(QLatin1String(column));
    // Column names are the callers' literals, never outside text.
    const QString sql = QStringLiteral("update %1 set %2 where id_empresa = :id_empresa and id_filial = :id_filial "
                                       "and id_lancamento = :id_lancamento")
                            .arg(NamesOf(book).table, columns.join(QStringLiteral(", ")));
    db::Statement &u = updateStatement(sql);
    for (const auto &[column, value] : totals)
        u.bind(QLatin1String(column), value);
    u.bind(QStringLiteral("id_empresa"), m_empresa);
    u.bind(QStringLiteral("id_filial"), filial ? filial : m_filial);
    u.bind(QStringLiteral("id_lancamento"), documento);
    if (m_batch)
        m_batch->add(u);
    else
        u.execute();
}

// With f.add set, a field adds to its column, a null column counting as 0; otherwise it overwrites
// the column. The update always executes at once, even while a batch is open.
void DocumentPoster::UpdateHeader(Book book, int documento, std::initializer_list<HeaderField> fields, int filial)
{
    QStringList columns;
    for (const HeaderField &f : fields)
        columns << (f.add ? QStringLiteral("%1 = coalesce(%1, 0) + :%1") : QStringLiteral("%1 = :%1"))
                       .arg(QLatin1String(f.column));
    // Column names are the callers' literals, never outside text.
    const QString sql = QStringLiteral("update %1 set %2 where id_empresa = :id_empresa and id_filial = :id_filial "
                                       "and id_lancamento = :id_lancamento")
                            .arg(NamesOf(book).table, columns.join(QStringLiteral(", ")));
    db::Statement &u = updateStatement(sql);
    for (const HeaderField &f : fields)
        u.bind(QLatin1String(f.column), f.value);
    u.bind(QStringLiteral("id_empresa"), m_empresa);
    u.bind(QStringLiteral("id_filial"), filial ? filial : m_filial);
    u.bind(QStringLiteral("id_lancamento"), documento);
    u.execute();
}

// Overwrites the named columns of one line, found by document, tax and rate, plus CFOP on the
// goods books. lineTables is indexed by int(book), like NamesOf, so its order must match Book's
// values.
void DocumentPoster::SetLineValues(Book book, int documento, int imposto, const QString &cfop, const Money &aliquota,
                                   std::initializer_list<std::pair<const char *, Money>> values, int filial)
{
    QStringList columns;
    for (const auto &[column, value] : values)
        columns << QStringLiteral("%1 = :%1").arg(QLatin1String(column));
    static const char *const lineTables[] = {"ITEM_LANCAMENTO_ENTRADA", "ITEM_LANCAMENTO_SAIDA",
                                             "ITEM_LANCAMENTO_SERVICO", "ITEM_LANCAMENTO_SERVICO_ENT"};
    // A services line has no CFOP: its tax and rate are its key.
    const bool services = book == Book::ServicoPrestado || book == Book::ServicoTomado;
    const QString sql = QStringLiteral("update %1 set %2 where id_empresa = :id_empresa and id_filial = :id_filial "
                                       "and id_lancamento = :id_lancamento and id_imposto = :id_imposto "
                                       "and it_aliquota = :it_aliquota%3")
                            .arg(QLatin1String(lineTables[int(book)]), columns.join(QStringLiteral(", ")),
                                 services ? QString() : QStringLiteral(" and id_codigo_fiscal = :id_codigo_fiscal"));
    db::Statement &u = updateStatement(sql);
    for (const auto &[column, value] : values)
        u.bind(QLatin1String(column), value);
    u.bind(QStringLiteral("id_empresa"), m_empresa);
    u.bind(QStringLiteral("id_filial"), filial ? filial : m_filial);
    u.bind(QStringLiteral("id_lancamento"), documento);
    u.bind(QStringLiteral("id_imposto"), imposto);
    u.bind(QStringLiteral("it_aliquota"), aliquota);
    if (!services)
        u.bind(QStringLiteral("id_codigo_fiscal"), cfop);
    u.execute();
}

// Fills a BookedKey with the kind and the identity and returns the id FindBooked finds, 0 when
// there is none.
int DocumentPoster::FindDocument(const DocumentKind &kind, const fiscal::DocumentIdentity &id)
{
    BookedKey key;
    key.kind = &kind;
    key.pessoa = id.pessoa;
    key.numero = id.numero;
    key.modelo = id.modelo;
    key.serie = id.serie;
    return FindBooked(key).id;
}

// The parameters are text placed as written, so the same condition works with placeholders, as
// statements() uses it, or with any other expressions.
QString DocumentPoster::FindDocumentSelect(const DocumentKind &kind, const QString &empresa, const QString &filial,
                                           const QString &pessoa, const QString &numero, const QString &modelo,
                                           const QString &serie)
{
    return QStringLiteral("select min(id_lancamento + 0) from %1 where id_empresa = %2 and id_filial = %3 and %4")
        .arg(kind.headerTable, empresa, filial,
             fiscal::IdentityCondition(kind.numberFields.value(0), pessoa, numero, modelo, serie));
}

// Joins one exists clause per book with or. Any "%1" in a parameter's text becomes that book's
// index, 0 to 3, so each subquery can have its own parameter. For example, ":k%1" becomes ":k0" to
// ":k3", while ":k" stays the same in all four.
QString DocumentPoster::AccessKeyCondition(const QString &empresa, const QString &filial, const QString &chave)
{
    static const char *const tables[] = {"LANCAMENTO_ENTRADA", "LANCAMENTO_SAIDA", "LANCAMENTO_SERVICO",
                                         "LANCAMENTO_SERVICO_ENT"};
    QStringList exists;
    for (int t = 0; t < 4; ++t) {
        const QString n = QString::number(t);
        auto named = [&](const QString &p) { return QString(p).replace(QLatin1String("%1"), n); };
        exists << QStringLiteral("exists (select 1 from %1 where id_empresa = %2 and id_filial = %3 and la_chave_nfe = %4)")
                      .arg(QLatin1String(tables[t]), named(empresa), named(filial), named(chave));
    }
    return exists.join(QStringLiteral(" or "));
}

// The key's by decides the look-up. Identity finds the kind's header, a purchase when no kind is
// given. ReductionDay finds a sale by exit date and ECF. AccessKey and SourceKey only test whether
// the key exists, so their id is 1 when found rather than a document's key. PartyNumberSeriesMonth
// also returns the found document's totals. Every case returns 0 when nothing is found.
BookedDocument DocumentPoster::FindBooked(const BookedKey &key)
{
    const int filial = key.filial ? key.filial : m_filial;
    BookedDocument found;
    switch (key.by) {
    case BookedKey::By::Identity: {
        const DocumentKind &kind = key.kind ? *key.kind : DocumentKind::Purchase();
        db::Statement &q = *statements(kind).find;
        q.bind(0, m_empresa);
        q.bind(1, filial);
        q.bind(2, key.pessoa);
        q.bind(3, key.numero);
        q.bind(4, fiscal::IdentityPart(key.modelo));
        q.bind(5, fiscal::IdentityPart(key.serie));
        found.id = FirstInt(q);
        break;
    }
    case BookedKey::By::ReductionDay: {
        // Prepared on first use and kept for the rest of the run, like the access-key and
        // source-key statements.
        if (!m_reductionDay)
            m_reductionDay = std::make_unique<db::Statement>(m_conn, QStringLiteral(
                "select min(id_lancamento + 0) from lancamento_saida "
                "where id_empresa = :e and id_filial = :f and la_saida = :d and id_ecf = :c"));
        m_reductionDay->bind(0, m_empresa);
        m_reductionDay->bind(1, filial);
        m_reductionDay->bind(2, key.data);
        m_reductionDay->bind(3, key.ecf);
        found.id = FirstInt(*m_reductionDay);
        break;
    }
    case BookedKey::By::AccessKey: {
        // A blank key identifies nothing.
        if (key.chave.trimmed().isEmpty())
            break;
        if (!m_accessKey)
            m_accessKey = std::make_unique<db::Statement>(m_conn, QStringLiteral(
                "select 1 from rdb$database where %1")
                .arg(AccessKeyCondition(QStringLiteral(":e"), QStringLiteral(":f"), QStringLiteral(":k"))));
        m_accessKey->bind(QStringLiteral("e"), m_empresa);
        m_accessKey->bind(QStringLiteral("f"), filial);
        m_accessKey->bind(QStringLiteral("k"), key.chave);
        found.id = FirstInt(*m_accessKey);
        break;
    }
    case BookedKey::By::SourceKey: {
        // The source key is looked for in the purchase, sales and services-rendered books only.
        if (!m_sourceKey)
            m_sourceKey = std::make_unique<db::Statement>(m_conn, QStringLiteral(
                "select 1 from rdb$database where"
                " exists (select 1 from lancamento_entrada where id_empresa=:e and id_filial=:f and la_chave_origem=:k)"
                " or exists (select 1 from lancamento_saida where id_empresa=:e and id_filial=:f and la_chave_origem=:k)"
                " or exists (select 1 from lancamento_servico where id_empresa=:e and id_filial=:f and la_chave_origem=:k)"));
        m_sourceKey->bind(QStringLiteral("e"), m_empresa);
        m_sourceKey->bind(QStringLiteral("f"), filial);
        m_sourceKey->bind(QStringLiteral("k"), key.chave);
        found.id = FirstInt(*m_sourceKey);
        break;
    }
    case BookedKey::By::PartyNumberSeriesMonth: {
        // The procedure searches the whole month of key.data: first is the month's 1st, and
        // first.addMonths(1).addDays(-1) is its last day, the 30th for a 30-day month.
        const QDate first(key.data.year(), key.data.month(), 1);
        db::ProcedureCall &p = call(QStringLiteral("SP_LOCATE_LANCAMENTO"));
        p.clear();
        p.set(QStringLiteral("PID_EMPRESA"), m_empresa);
        p.set(QStringLiteral("PID_FILIAL"), filial);
        p.set(QStringLiteral("PID_REPRESENTANTE"), key.pessoa);
        p.set(QStringLiteral("PLA_SERIE"), key.serie);
        p.set(QStringLiteral("PLA_NOTA_FISCAL_INICIAL"), key.numero);
        p.set(QStringLiteral("PLA_NOTA_FISCAL_FINAL"), key.numero);
        p.set(QStringLiteral("PTIPO"), key.movimento);
        p.set(QStringLiteral("PLA_IMPORTACAO"), QStringLiteral("S"));
        p.set(QStringLiteral("PLA_PRIMEIRO_DIA"), first);
        p.set(QStringLiteral("PLA_ULTIMO_DIA"), first.addMonths(1).addDays(-1));
        // A document is of its species as well (fiscal::DocumentIdentity); none given, any.
        if (!key.modelo.trimmed().isEmpty())
            p.set(QStringLiteral("PLA_ESPECIE"), fiscal::IdentityPart(key.modelo));
        // The outputs are read straight after execution, so the call never goes into a batch.
        p.execute();
        found.id = p.output(QStringLiteral("RID_LANCAMENTO")).toInt32();
        found.icms = p.output(QStringLiteral("RLA_TOT_ICMS")).toMoney();
        found.ipi = p.output(QStringLiteral("RLA_TOT_IPI")).toMoney();
        found.subst = p.output(QStringLiteral("RLA_TOT_SUBST")).toMoney();
        found.outro = p.output(QStringLiteral("RLA_TOT_OUTRO")).toMoney();
        found.iss = p.output(QStringLiteral("RLA_TOT_ISS")).toMoney();
        found.contabil = p.output(QStringLiteral("RLA_VALOR_CONTABIL")).toMoney();
        break;
    }
    }
    return found;
}

// Only the Sale() object is described as "saída"; every other kind is described as "entrada".
QString DocumentPoster::BookedText(const DocumentKind &kind, int documento, int filial)
{
    // The entry and exit books number their documents each on its own.
    return bookedText(kind.headerTable, kind.bookingDateField,
                      BookOf(kind) == Book::Saida ? QStringLiteral("saída") : QStringLiteral("entrada"), documento,
                      filial);
}

// Prepares a new statement on every call. A missing row or a null date gives the text without its
// date.
QString DocumentPoster::bookedText(const QString &table, const QString &dateColumn, const QString &book, int documento,
                                   int filial)
{
    // Table and column are the books' constants.
    db::Statement q(m_conn, QStringLiteral("select %1 from %2 where id_empresa = :e and id_filial = :f and id_lancamento = :l")
                                .arg(dateColumn, table));
    q.bind(0, m_empresa);
    q.bind(1, filial ? filial : m_filial);
    q.bind(2, documento);
    q.open();
    const QDate data = q.next() && !q.value(0).isNull() ? q.value(0).toDate() : QDate();
    q.close();
    return data.isValid() ? QStringLiteral("lançamento de %1 %2 de %3").arg(book).arg(documento)
                                .arg(data.toString(QStringLiteral("dd/MM/yyyy")))
                          : QStringLiteral("lançamento de %1 %2").arg(book).arg(documento);
}

// The first book holding the key gives the description; if none does, only the key itself is
// returned.
QString DocumentPoster::BookedKeyText(const QString &chave, int filial)
{
    // The four books in the order the access key is looked for, each with the date it books by.
    static const char *const tables[][3] = {{"LANCAMENTO_ENTRADA", "LA_ENTRADA", "entrada"},
                                            {"LANCAMENTO_SAIDA", "LA_SAIDA", "saída"},
                                            {"LANCAMENTO_SERVICO", "LA_SAIDA", "serviço prestado"},
                                            {"LANCAMENTO_SERVICO_ENT", "LA_SAIDA", "serviço tomado"}};
    for (const auto &t : tables) {
        db::Statement q(m_conn, QStringLiteral("select min(id_lancamento + 0) from %1 "
                                               "where id_empresa = :e and id_filial = :f and la_chave_nfe = :k")
                                    .arg(QLatin1String(t[0])));
        q.bind(0, m_empresa);
        q.bind(1, filial ? filial : m_filial);
        q.bind(2, chave);
        // FirstInt returns 0 when the book has no such key, so the search moves on to the next
        // book.
        if (const int id = FirstInt(q))
            return bookedText(QLatin1String(t[0]), QLatin1String(t[1]), QString::fromUtf8(t[2]), id, filial);
    }
    return QStringLiteral("chave %1").arg(chave);
}

// The lowest configuration of this company for the CFOP, or 0 when there is none.
int DocumentPoster::AccountingConfiguration(const QString &cfop)
{
    db::Statement &q = *m_config;
    q.bind(0, m_empresa);   // :e
    q.bind(1, cfop);        // :c
    return FirstInt(q);
}

namespace {

// The header of a document a posted line opens.
ImportedHeader PostedHeader(const PostingLine &l, const Money &contabil)
{
    ImportedHeader h;
    h.especie = l.especie;
    h.serie = l.serie;
    h.pessoa = l.pessoa;
    // A line sold on credit (aPrazo) books type "1"; any other line books "0".
    h.tipo = l.aPrazo ? QStringLiteral("1") : QStringLiteral("0");
    // The first line's other amount belongs to the total as every later line's does.
    h.totais = {l.icms, l.subst, l.ipi, l.outras, Money(), contabil};
    // The optionals are set to empty values rather than left unset, so givenInput sends the empty
    // text and zero instead of null.
    h.cargaSerie = h.cargaModelo = QString();
    h.cargaValor = Money();
    // The kind's number and dates: a purchase's number, entry and emission dates, a sale's
    // first and last numbers and exit date (each book takes its own).
    h.numero = l.numero;
    // All three dates take the line's date; each book's procedure uses only the dates it accepts.
    h.emissao = h.entrada = h.saida = l.data;
    // A sale carries the run's cost centre; a purchase keeps it on its tax lines only.
    h.centroCusto = l.centroCusto;
    return h;
}

// The tax line a posted line opens in its document.
ImportedLine PostedLine(const PostingLine &l, const Money &contabil, int configuracao)
{
    ImportedLine line;
    line.cfop = l.cfop;
    line.imposto = l.imposto;
    line.base = l.base;
    line.aliquota = l.aliquota;
    line.valorImposto = l.valorImposto;
    line.isentas = l.isentas;
    line.outras = l.outras;
    line.contabil = contabil;
    line.observacao = QString();
    line.tva = Money();
    // The line's ICMS value is ICMS plus substitution; for example, 18.00 and 5.00 give 23.00.
    line.valorIcms = l.icms + l.subst;
    // Set to 0 rather than left unset, so the procedure receives 0 and not null.
    line.detalhe = 0;
    // 0 when AccountingConfiguration finds no configuration for the CFOP.
    line.configuracao = configuracao;
    line.custo = l.centroCusto;
    return line;
}

} // namespace

PostResult DocumentPoster::Post(const PostingLine &posted)
{
    // What an import books is what a document states: its amounts in cents.
    PostingLine l = posted;
    // Every amount is rounded to cents first, so the accounting value, the totals and the merged
    // line all use the same rounded figures.
    for (Money *m : {&l.base, &l.valorImposto, &l.isentas, &l.outras, &l.icms, &l.ipi, &l.subst})
        *m = m->inCents();
    // A line without a kind books as a purchase.
    const DocumentKind &kind = l.kind ? *l.kind : DocumentKind::Purchase();
    Statements &st = statements(kind);
    const Money contabil = LineAccountingValue(l);
    // The duplicate check of a posted line: the kind's document of the same identity (party,
    // model, series and number).
    BookedKey same;
    same.kind = &kind;
    same.pessoa = l.pessoa;
    same.numero = l.numero;
    same.modelo = l.especie;
    same.serie = l.serie;
    // The same kind's document of the same party, model, series and number, in the poster's own
    // branch.
    int documento = FindBooked(same).id;
    PostResult result = PostResult::AddedToDocument;
    // A document booked outside this run is left untouched: nothing is written, and m_lastDocument
    // points at the existing document.
    if (documento != 0 && !st.created.contains(documento)) {
        m_lastDocument = documento;
        return PostResult::AlreadyBooked;
    }

    // A new header already carries this first line's totals, so only later lines go through the
    // totals update. InsertHeader executes at once, so the new key is ready for the line.
    if (documento == 0) {
        documento = InsertHeader(BookOf(kind), PostedHeader(l, contabil));
        st.created.insert(documento);
        result = PostResult::Created;
    } else {
        // Adds this line's amounts to the document this poster opened earlier.
        db::Statement &u = *st.totals;
        u.bind(QStringLiteral("icms"), l.icms);
        u.bind(QStringLiteral("subst"), l.subst);
        u.bind(QStringLiteral("ipi"), l.ipi);
        u.bind(QStringLiteral("outro"), l.outras);
        u.bind(QStringLiteral("contabil"), contabil);
        u.bind(QStringLiteral("u"), m_usuario);
        u.bind(QStringLiteral("e"), m_empresa);
        u.bind(QStringLiteral("f"), m_filial);
        u.bind(QStringLiteral("l"), documento);
        u.execute();
    }

    // Runs for new documents too, where it finds no line and the insert follows. Two lines with
    // the same tax, CFOP and rate become one: bases of 100.00 and 50.00 give 150.00.
    db::Statement &merge = *st.mergeLine;
    merge.bind(QStringLiteral("b"), l.base);
    merge.bind(QStringLiteral("i"), l.valorImposto);
    merge.bind(QStringLiteral("s"), l.isentas);
    merge.bind(QStringLiteral("o"), l.outras);
    merge.bind(QStringLiteral("c"), contabil);
    merge.bind(QStringLiteral("e"), m_empresa);
    merge.bind(QStringLiteral("f"), m_filial);
    merge.bind(QStringLiteral("l"), documento);
    merge.bind(QStringLiteral("t"), l.imposto);
    merge.bind(QStringLiteral("cf"), l.cfop);
    merge.bind(QStringLiteral("a"), l.aliquota);
    merge.execute();
    if (merge.rowsAffected() == 0) {
        // The first line of a tax, CFOP and rate is inserted, with the CFOP's accounting
        // configuration.
        InsertLine(BookOf(kind), documento, PostedLine(l, contabil, AccountingConfiguration(l.cfop)));
    }
    // Records the line's month for ResetTouchedMonths.
    m_months.insert(QDate(l.data.year(), l.data.month(), 1));
    m_lastDocument = documento;
    return result;
}

void DocumentPoster::ResetTouchedMonths(TsysDataModules_Fiscal &fiscal)
{
    // Sorted so that the earliest month is reopened first.
    QList<QDate> months(m_months.begin(), m_months.end());
    std::sort(months.begin(), months.end());
    // The earliest month reopens the later ones of its year; each year's first month is enough,
    // but every month is set so that a month of a later year is reopened as well.
    for (const QDate &month : months)
        fiscal.Set_SituacaoApuracao(m_empresa, m_filial, month, u'0');
    // Cleared so the next call reopens only the months posted after this one.
    m_months.clear();
}

} // namespace entry
