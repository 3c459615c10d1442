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

Money LineAccountingValue(const PostingLine &l)
{
    return fiscal::LineAccountingValue({l.base, l.valorImposto, l.isentas, l.outras},
                                       {QString(l.flags.base), QString(l.flags.imposto), QString(l.flags.isentas),
                                        QString(l.flags.outras)});
}

bool RegimeTaxFlags(MemoryDataSet &table, int taxId, TaxFlags &flags)
{
    if (taxId == 0 || !table.isActive())
        return false;
    const int id = table.fieldByName(QStringLiteral("ID_IMPOSTO")).index();
    auto flag = [&](int row, const char *name) {
        // The literal's own bytes: the table finds the field again by their address.
        const QString v = table.valueAt(row, table.fieldByName(QLatin1StringView(name)).index()).toString();
        return v.isEmpty() ? QChar(u'0') : v.at(0);
    };
    for (int row = 0; row < table.recordCount(); ++row)
        if (table.valueAt(row, id).toInt() == taxId) {
            flags = {flag(row, "IM_BASE"), flag(row, "IM_IMPOSTO"), flag(row, "IM_ISENTAS"), flag(row, "IM_OUTRAS")};
            return true;
        }
    return false;
}

int FirstInt(db::Statement &q)
{
    int id = 0;
    q.open();
    if (q.next())
        id = q.value(0).toInt32();
    q.close();
    return id;
}

struct DocumentPoster::Statements
{
    std::unique_ptr<db::Statement> find, totals, mergeLine;
    QSet<qint64> created;   // the documents this poster created, which later lines may join
};

Book BookOf(const DocumentKind &kind)
{
    return &kind == &DocumentKind::Sale() ? Book::Saida : Book::Entrada;
}

namespace {

// The books' insert procedures and header tables: the poster is the one caller of the procedures.
struct BookNames
{
    const char *header, *line, *table;
};

const BookNames &NamesOf(Book book)
{
    static const BookNames names[] = {
        {"SP_INSERT_LANCAMENTO_ENTRADA", "SP_INSERT_ITEM_ENTRADA", "LANCAMENTO_ENTRADA"},
        {"SP_INSERT_LANCAMENTO_SAIDA", "SP_INSERT_ITEM_SAIDA", "LANCAMENTO_SAIDA"},
        {"SP_INSERT_LANCAMENTO_SERVICO", "SP_INSERT_ITEM_SERVICO", "LANCAMENTO_SERVICO"},
        {"SP_INSERT_LANCAMENTO_SERVICO_EN", "SP_INSERT_ITEM_SERVICO_EN", "LANCAMENTO_SERVICO_ENT"}};
    return names[int(book)];
}

} // namespace

SettleResult CheckHeaderAgainstLines(QVector<ImportedLine> &lines, const HeaderCheck &check)
{
    const QString &parameter = check.parameter, &letter = check.letter, &ruleType = check.ruleType,
                  &contribuinte = check.contribuinte;
    SettleResult r;
    r.linesSum = ImportedLinesValue(lines, contribuinte);
    if (check.value == HeaderCheck::Value::FromLines)
        return r;
    const Money stated = check.stated.inCents();
    if (stated == r.linesSum)
        return r;
    int first = -1;
    for (int i = 0; i < lines.size() && first < 0; ++i)
        if (lines[i].tax.type.trimmed() == ruleType)
            first = i;
    const bool outrasCount = first >= 0 && fiscal::FlagCountsOnEntries(lines[first].tax.outras)
                             && LineCountsInDocument(lines[first].tax.type, contribuinte, lines[first].cfop);
    const DifferenceResult d = AccountingDifference(parameter, letter, stated, r.linesSum, first >= 0,
                                                    first >= 0 ? lines[first].outras : Money(), outrasCount);
    if (d.change) {
        lines[first].outras = d.newOutras;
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
    return QStringLiteral("%1: %2").arg(what, ImportDbErrorText(error));
}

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

DocumentPoster::DocumentPoster(db::Connection &conn, int empresa, int filial, int usuario, PostingOptions options)
    : m_conn(conn), m_empresa(empresa), m_filial(filial), m_usuario(usuario), m_options(options)
{
    // The look-ups take min(key + 0): "first 1 ... order by key" and a bare min(key) both walk
    // the primary key's index over every row of the company instead of using the filter's index.
    m_config = std::make_unique<db::Statement>(m_conn, QStringLiteral(
        "select min(id_configuracao_contabil + 0) from configuracao_codigo_fiscal "
        "where id_empresa = :e and id_codigo_fiscal = :c"));
}

DocumentPoster::~DocumentPoster()
{
    qDeleteAll(m_st);
}

// The statements of a kind, prepared at its first line. Table and column names are the kind's
// own constants, never outside text.
DocumentPoster::Statements &DocumentPoster::statements(const DocumentKind &kind)
{
    if (Statements *st = m_st.value(&kind))
        return *st;
    auto st = std::make_unique<Statements>();
    st->find = std::make_unique<db::Statement>(
        m_conn, FindDocumentSelect(kind, QStringLiteral(":e"), QStringLiteral(":f"), QStringLiteral(":p"),
                                   QStringLiteral(":n"), QStringLiteral(":m"), QStringLiteral(":s")));
    st->totals = std::make_unique<db::Statement>(m_conn, QStringLiteral(
        "update %1 set %2 = coalesce(%2, 0) + :icms, %3 = coalesce(%3, 0) + :subst, "
        "%4 = coalesce(%4, 0) + :ipi, %5 = coalesce(%5, 0) + :outro, %6 = coalesce(%6, 0) + :contabil, "
        "id_usuario = :u, dt_update = current_timestamp "
        "where id_empresa = :e and id_filial = :f and id_lancamento = :l")
        .arg(kind.headerTable, kind.totIcmsField, kind.totSubstField, kind.totIpiField, kind.totOutroField,
             kind.contabilField));
    st->mergeLine = std::make_unique<db::Statement>(m_conn, QStringLiteral(
        "update %1 set it_valor_base = coalesce(it_valor_base, 0) + :b, "
        "it_valor_imposto = coalesce(it_valor_imposto, 0) + :i, "
        "it_valor_isentas = coalesce(it_valor_isentas, 0) + :s, "
        "it_valor_outras = coalesce(it_valor_outras, 0) + :o, "
        "it_valor_contabil = coalesce(it_valor_contabil, 0) + :c "
        "where id_empresa = :e and id_filial = :f and id_lancamento = :l and id_imposto = :t "
        "and id_codigo_fiscal = :cf and it_aliquota = :a")
        .arg(kind.lineTable));
    Statements &ref = *st;
    m_st.insert(&kind, st.release());
    return ref;
}

db::ProcedureCall &DocumentPoster::call(const QString &procedure)
{
    auto &p = m_calls[procedure];
    if (!p)
        p = std::make_unique<db::ProcedureCall>(m_conn, procedure);
    return *p;
}

int DocumentPoster::InsertHeader(Book book, const PostingInput *begin, const PostingInput *end, int filial)
{
    db::ProcedureCall &c = boundHeader(book, 0, begin, end, filial);
    c.execute();
    return c.output(QStringLiteral("RID_LANCAMENTO")).toInt32();
}

int DocumentPoster::ReserveDocumentIds(Book book, int count)
{
    if (book != Book::Entrada && book != Book::Saida)
        throw std::logic_error("ReserveDocumentIds: only the purchase and sales books");
    auto &q = m_reserve[int(book)];
    if (!q)
        q = std::make_unique<db::Statement>(
            m_conn, QStringLiteral("select gen_id(%1, cast(? as integer)) from rdb$database")
                        .arg(book == Book::Entrada ? QStringLiteral("GEN_LANCAMENTO_ENTRADA") : QStringLiteral("GEN_LANCAMENTO_SAIDA")));
    q->bind(0, count);
    return FirstInt(*q) - count + 1;
}

void DocumentPoster::InsertHeaderAs(Book book, int documento, const PostingInput *begin, const PostingInput *end, int filial)
{
    db::ProcedureCall &c = boundHeader(book, documento, begin, end, filial);
    if (m_batch)
        m_batch->add(c.statement());
    else
        c.execute();
}

db::ProcedureCall &DocumentPoster::boundHeader(Book book, int documento, const PostingInput *begin,
                                               const PostingInput *end, int filial)
{
    RefuseOverflowingInputs(begin, end);
    db::ProcedureCall &c = call(QLatin1String(NamesOf(book).header));
    const PostingInput stamp[] = {{"PID_EMPRESA", m_empresa}, {"PID_FILIAL", filial ? filial : m_filial},
                                  {"PID_LANCAMENTO", documento}, {"PID_USUARIO", m_usuario},
                                  {"PDT_UPDATE", QDateTime::currentDateTime()},
                                  {"PLA_IMPORTACAO", m_options.imported ? QStringLiteral("S") : QStringLiteral("N")}};
    m_inputs.set(c, std::begin(stamp), std::end(stamp));
    for (const PostingInput *in = begin; in != end; ++in) {
        // A blank series is booked as the importer's option says; any other input as given.
        const bool blankSerie = qstrcmp(in->name, "PLA_SERIE") == 0
                                && (in->value.isNull() || in->value.toString().trimmed().isEmpty())
                                && m_options.blankSeries != PostingOptions::BlankSeries::Keep;
        if (blankSerie) {
            const PostingInput serie{in->name, BookedSeries(QString(), m_options)};
            m_inputs.add(c, &serie, &serie + 1);
        } else {
            m_inputs.add(c, in, in + 1);
        }
    }
    return c;
}

bool DocumentPoster::HeaderHasInput(Book book, const QString &input)
{
    return call(QLatin1String(NamesOf(book).header)).info().inputIndex(input) >= 0;
}

void DocumentPoster::InsertLine(Book book, int documento, const PostingInput *begin, const PostingInput *end,
                                int filial)
{
    RefuseOverflowingInputs(begin, end);
    db::ProcedureCall &c = call(QLatin1String(NamesOf(book).line));
    const PostingInput keys[] = {{"PID_EMPRESA", m_empresa}, {"PID_FILIAL", filial ? filial : m_filial},
                                 {"PID_LANCAMENTO", documento}};
    m_inputs.set(c, std::begin(keys), std::end(keys));
    m_inputs.add(c, begin, end);
    if (m_batch)
        m_batch->add(c.statement());
    else
        c.execute();
}

db::Statement &DocumentPoster::updateStatement(const QString &sql)
{
    auto &p = m_totals[sql];
    if (!p)
        p = std::make_unique<db::Statement>(m_conn, sql);
    return *p;
}

void DocumentPoster::SetTotals(Book book, int documento, std::initializer_list<std::pair<const char *, Money>> totals,
                               int filial)
{
    QStringList columns;
    for (const auto &[column, value] : totals)
        RefuseOverflow(QLatin1String(column), value);
    for (const auto &[column, value] : totals)
        columns << QStringLiteral("%1 = :%1").arg(QLatin1String(column));
    // Column names are the callers' literals, never outside text.
    const QString sql = QStringLiteral("update %1 set %2 where id_empresa = :id_empresa and id_filial = :id_filial "
                                       "and id_lancamento = :id_lancamento")
                            .arg(QLatin1String(NamesOf(book).table), columns.join(QStringLiteral(", ")));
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

void DocumentPoster::UpdateHeader(Book book, int documento, std::initializer_list<HeaderField> fields, int filial)
{
    QStringList columns;
    for (const HeaderField &f : fields)
        columns << (f.add ? QStringLiteral("%1 = coalesce(%1, 0) + :%1") : QStringLiteral("%1 = :%1"))
                       .arg(QLatin1String(f.column));
    // Column names are the callers' literals, never outside text.
    const QString sql = QStringLiteral("update %1 set %2 where id_empresa = :id_empresa and id_filial = :id_filial "
                                       "and id_lancamento = :id_lancamento")
                            .arg(QLatin1String(NamesOf(book).table), columns.join(QStringLiteral(", ")));
    db::Statement &u = updateStatement(sql);
    for (const HeaderField &f : fields)
        u.bind(QLatin1String(f.column), f.value);
    u.bind(QStringLiteral("id_empresa"), m_empresa);
    u.bind(QStringLiteral("id_filial"), filial ? filial : m_filial);
    u.bind(QStringLiteral("id_lancamento"), documento);
    u.execute();
}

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

QString DocumentPoster::FindDocumentSelect(const DocumentKind &kind, const QString &empresa, const QString &filial,
                                           const QString &pessoa, const QString &numero, const QString &modelo,
                                           const QString &serie)
{
    return QStringLiteral("select min(id_lancamento + 0) from %1 where id_empresa = %2 and id_filial = %3 and %4")
        .arg(kind.headerTable, empresa, filial,
             fiscal::IdentityCondition(kind.numberFields.value(0), pessoa, numero, modelo, serie));
}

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

QString DocumentPoster::BookedText(const DocumentKind &kind, int documento, int filial)
{
    // Table and column are the kind's constants.
    db::Statement q(m_conn, QStringLiteral("select %1 from %2 where id_empresa = :e and id_filial = :f and id_lancamento = :l")
                                .arg(kind.bookingDateField, kind.headerTable));
    q.bind(0, m_empresa);
    q.bind(1, filial ? filial : m_filial);
    q.bind(2, documento);
    q.open();
    const QDate data = q.next() && !q.value(0).isNull() ? q.value(0).toDate() : QDate();
    q.close();
    // The entry and exit books number their documents each on its own.
    const QString book = BookOf(kind) == Book::Saida ? QStringLiteral("saída") : QStringLiteral("entrada");
    return data.isValid() ? QStringLiteral("lançamento de %1 %2 de %3").arg(book).arg(documento)
                                .arg(data.toString(QStringLiteral("dd/MM/yyyy")))
                          : QStringLiteral("lançamento de %1 %2").arg(book).arg(documento);
}

int DocumentPoster::AccountingConfiguration(const QString &cfop)
{
    db::Statement &q = *m_config;
    q.bind(0, m_empresa);   // :e
    q.bind(1, cfop);        // :c
    return FirstInt(q);
}

void SetKnownInputs(db::ProcedureCall &call, const QHash<QString, db::Value> &inputs)
{
    call.clear();
    for (auto it = inputs.begin(); it != inputs.end(); ++it)
        if (call.info().inputIndex(it.key()) >= 0)
            call.set(it.key(), it.value());
}

void KnownInputs::set(db::ProcedureCall &call, const Input *begin, const Input *end)
{
    call.clear();
    add(call, begin, end);
}

void KnownInputs::add(db::ProcedureCall &call, const Input *begin, const Input *end)
{
    for (const Input *in = begin; in != end; ++in) {
        const auto key = std::make_pair(static_cast<const void *>(&call), static_cast<const void *>(in->name));
        auto at = m_index.find(key);
        if (at == m_index.end())
            at = m_index.emplace(key, call.info().inputIndex(QLatin1String(in->name))).first;
        if (at->second >= 0)
            call.set(at->second, in->value);
    }
}

PostResult DocumentPoster::Post(const PostingLine &posted)
{
    // What an import books is what a document states: its amounts in cents.
    PostingLine l = posted;
    for (Money *m : {&l.base, &l.valorImposto, &l.isentas, &l.outras, &l.icms, &l.ipi, &l.subst})
        *m = m->inCents();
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
    int documento = FindBooked(same).id;
    PostResult result = PostResult::AddedToDocument;
    if (documento != 0 && !st.created.contains(documento)) {
        m_lastDocument = documento;
        return PostResult::AlreadyBooked;
    }

    if (documento == 0) {
        const PostingInput in[] = {
            {"PLA_ESPECIE", l.especie}, {"PLA_SERIE", l.serie}, {"PID_REPRESENTANTE", l.pessoa},
            {"PLA_VALOR_CONTABIL", contabil}, {"PLA_TIPO", l.aPrazo ? "1" : "0"}, {"PLA_FILIAL", 0},
            {"PLA_TOT_ICMS", l.icms}, {"PLA_TOT_SUBST", l.subst}, {"PLA_TOT_IPI", l.ipi},
            // The first line's other amount belongs to the total as every later line's does.
            {"PLA_TOT_OUTRO", l.outras}, {"PID_REMETENTE_DESTINATARIO", 0},
            {"PLA_SERIE_CARGA", QString()}, {"PLA_NOTA_CARGA", 0}, {"PLA_VALOR_CARGA", Money()},
            // The kind's number and dates: a purchase's number, entry and emission dates, a
            // sale's first and last numbers and exit date (each procedure takes its own).
            {"PLA_NOTA_FISCAL", l.numero}, {"PLA_NOTA_FISCAL_INICIAL", l.numero}, {"PLA_NOTA_FISCAL_FINAL", l.numero},
            {"PLA_ENTRADA", l.data}, {"PLA_EMISSAO", l.data}, {"PLA_SAIDA", l.data},
            // A sale carries the run's cost centre; a purchase keeps it on its tax lines only.
            {"PID_CENTRO_CUSTO", l.centroCusto}, {"PID_FORNECEDOR", 0}, {"PID_ECF", db::Value()},
            {"PLA_DATA_EMISSAO_CARGA", db::Value()}, {"PLA_MODELO_CARGA", QString()}};
        documento = InsertHeader(BookOf(kind), std::begin(in), std::end(in));
        st.created.insert(documento);
        result = PostResult::Created;
    } else {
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
        const PostingInput in[] = {
            {"PID_CODIGO_FISCAL", l.cfop}, {"PID_IMPOSTO", l.imposto}, {"PIT_VALOR_BASE", l.base},
            {"PIT_ALIQUOTA", l.aliquota}, {"PIT_VALOR_IMPOSTO", l.valorImposto}, {"PIT_VALOR_ISENTAS", l.isentas},
            {"PIT_VALOR_OUTRAS", l.outras}, {"PIT_OBSERVACAO", QString()}, {"PIT_TVA", Money()},
            {"PIT_VALOR_ICMS", l.icms + l.subst}, {"PID_DETALHE_FISCAL", 0},
            {"PID_CONFIGURACAO_CONTABIL", AccountingConfiguration(l.cfop)}, {"PID_CUSTO", l.centroCusto},
            {"PIT_VALOR_CONTABIL", contabil}, {"PIT_SUB_COFINS", "N"}, {"PIT_SUB_PIS", "N"}, {"PIT_SUB_IPI", "S"}};
        InsertLine(BookOf(kind), documento, std::begin(in), std::end(in));
    }
    m_months.insert(QDate(l.data.year(), l.data.month(), 1));
    m_lastDocument = documento;
    return result;
}

void DocumentPoster::ResetTouchedMonths(TsysDataModules_Fiscal &fiscal)
{
    QList<QDate> months(m_months.begin(), m_months.end());
    std::sort(months.begin(), months.end());
    // The earliest month reopens the later ones of its year; each year's first month is enough,
    // but every month is set so that a month of a later year is reopened as well.
    for (const QDate &month : months)
        fiscal.Set_SituacaoApuracao(m_empresa, m_filial, month, u'0');
    m_months.clear();
}

} // namespace entry
