#include "fiscal/books/BookRows.h"

#include <algorithm>

#include "fiscal/core/datamodule/AccountingValue.h"

#include "framework/db/Statement.h"
#include "framework/routines/TextRoutines.h"

#include <QHash>


namespace books {

QString BookProcedure(LedgerKind kind, bool grouped)
{
    switch (kind) {
    case LedgerKind::Entries: return QString();   // read by the book's own statement of the month's lines
    case LedgerKind::Exits:
        return grouped ? QStringLiteral("SP_LIST_REGISTRO_SAIDA_AGRUPADO") : QStringLiteral("SP_LIST_REGISTRO_SAIDA");
    case LedgerKind::Services:
        return grouped ? QStringLiteral("SP_LIST_REGISTRO_ISS_AGRUPADO") : QStringLiteral("SP_LIST_REGISTRO_SERVICO");
    }
    return {};
}

namespace {

Money money(const db::Statement &st, int i) { return i < 0 ? Money() : st.value(i).toMoney(); }
QString text(const db::Statement &st, int i) { return i < 0 ? QString() : st.value(i).toString().trimmed(); }
qint64 integer(const db::Statement &st, int i) { return i < 0 || st.isNull(i) ? 0 : st.value(i).toInt(); }
QDate date(const db::Statement &st, int i) { return i < 0 ? QDate() : st.value(i).toDate(); }

} // namespace

// Column positions looked up once per call; -1 for a column the book's procedure lacks.
struct BookMonthReader::Columns
{
    Columns(const db::Statement &st, LedgerKind kind)
    {
        auto at = [&](const char *name) { return st.columnIndex(QString::fromLatin1(name)); };
        cId = at("ID_LANCAMENTO");
        cData = kind == LedgerKind::Entries ? at("LA_ENTRADA") : at("LA_SAIDA");
        cEsp = at("LA_ESPECIE");
        cSer = at("LA_SERIE");
        cIni = kind == LedgerKind::Entries ? at("LA_NOTA_FISCAL") : at("LA_NOTA_FISCAL_INICIAL");
        cFim = kind == LedgerKind::Entries ? cIni : at("LA_NOTA_FISCAL_FINAL");
        cEmi = at("LA_EMISSAO");
        cPes = at("ID_REPRESENTANTE");
        cUf = at("ID_UF");
        cMun = at("ID_MUNICIPIO");
        cVal = at("LA_VALOR_CONTABIL");
        cCfop = at("ID_CODIGO_FISCAL");
        cImp = at("ID_IMPOSTO");
        cIcmsIpi = at("IT_ICMS_IPI");
        cCod = at("IT_COD123");
        cBase = at("IT_VALOR_BASE");
        cAliq = at("IT_ALIQUOTA");
        cVImp = at("IT_VALOR_IMPOSTO");
        cIse = at("IT_VALOR_ISENTAS");
        cOut = at("IT_VALOR_OUTRAS");
        cObs = at("IT_OBSERVACAO");
        cBS = at("IT_BASE_SUBST");
        cIS = at("IT_IMPOSTO_SUBST");
        cBD = at("IT_BASE_DIF_ALIQ");
        cID = at("IT_IMPOSTO_DIF_ALIQ");
        cTot = at("TOT_VALOR_CONTABIL");
        cIcmsCod[0] = at("TOT_ICMS_COD_1");
        cIcmsCod[1] = at("TOT_ICMS_COD_2");
        cIcmsCod[2] = at("TOT_ICMS_COD_3");
        cIpiCod[0] = at("TOT_IPI_COD_1");
        cIpiCod[1] = at("TOT_IPI_COD_2");
        cIpiCod[2] = at("TOT_IPI_COD_3");
        cIcmsImp1 = at("TOT_ICMS_IMPOSTO_COD_1");
        cIpiImp1 = at("TOT_IPI_IMPOSTO_COD_1");
        cIB = at("TOT_ICMS_BASE");
        cII = at("TOT_ICMS_IMPOSTO");
        cIIs = at("TOT_ICMS_ISENTAS");
        cIO = at("TOT_ICMS_OUTRAS");
        cPB = at("TOT_IPI_BASE");
        cPI = at("TOT_IPI_IMPOSTO");
        cPIs = at("TOT_IPI_ISENTAS");
        cPO = at("TOT_IPI_OUTRAS");
        cTImp = at("TOT_IMPOSTO");
        cSit = at("LA_SITUACAO");
        cRet = at("TOT_VALOR_RETIDO");
        cCfContabil = at("CF_VALOR_CONTABIL");
    }
    int cId, cData, cEsp, cSer, cIni, cFim, cEmi, cPes, cUf, cMun, cVal, cCfop, cImp, cIcmsIpi, cCod, cBase, cAliq,
        cVImp, cIse, cOut, cObs, cBS, cIS, cBD, cID, cTot, cIcmsCod[3], cIpiCod[3], cIcmsImp1, cIpiImp1, cIB, cII,
        cIIs, cIO, cPB, cPI, cPIs, cPO, cTImp, cSit, cRet, cCfContabil;
};

namespace {

// The book of entries' lines of a branch's period: the documents by the index of the
// book's order (no sort of the period before the first row), every other table an outer join
// reached by key from them (so that the optimizer never starts from the few taxes or the
// persons); a document's lines are put in their order as they are read (sortLines). Every line of a document
// comes, whatever its tax: a CFOP's accounting value takes lines of every kind. Plain columns
// only: the engine works out an expression of the list on every row it hands over, and the
// reader does those sums itself.
const char *const kEntryLinesSql =
    "SELECT L.ID_LANCAMENTO, L.LA_ENTRADA, L.LA_ESPECIE, L.LA_SERIE, L.LA_NOTA_FISCAL, L.LA_EMISSAO,"
    " L.ID_REPRESENTANTE, M.ID_UF, R.ID_MUNICIPIO, L.LA_VALOR_CONTABIL, R.RE_CONTRIBUINTE,"
    " I.ID_CODIGO_FISCAL, I.ID_IMPOSTO, I.IT_ALIQUOTA, I.IT_VALOR_BASE, I.IT_VALOR_IMPOSTO,"
    " I.IT_VALOR_ISENTAS, I.IT_VALOR_OUTRAS, I.IT_OBSERVACAO, I.IT_VALOR_CONTABIL"
    " FROM LANCAMENTO_ENTRADA L"
    " LEFT JOIN REPRESENTANTE R ON R.ID_EMPRESA = L.ID_EMPRESA AND R.ID_REPRESENTANTE = L.ID_REPRESENTANTE"
    " LEFT JOIN MUNICIPIO M ON M.ID_MUNICIPIO = R.ID_MUNICIPIO"
    " LEFT JOIN ITEM_LANCAMENTO_ENTRADA I ON I.ID_EMPRESA = L.ID_EMPRESA AND I.ID_FILIAL = L.ID_FILIAL"
    "  AND I.ID_LANCAMENTO = L.ID_LANCAMENTO"
    " LEFT JOIN IMPOSTO T ON T.ID_IMPOSTO = I.ID_IMPOSTO"
    " WHERE L.ID_EMPRESA = :ID_EMPRESA AND L.ID_FILIAL = :ID_FILIAL AND L.LA_ENTRADA BETWEEN :DT_INICIAL AND :DT_FINAL"
    " ORDER BY L.ID_EMPRESA, L.ID_FILIAL, L.LA_ENTRADA, L.LA_NOTA_FISCAL, L.ID_LANCAMENTO";

enum EntryColumn {
    eId, eEntrada, eEspecie, eSerie, eNota, eEmissao, ePessoa, eUf, eMunicipio, eValorContabil, eContribuinte, eCfop,
    eImposto, eAliquota, eBase, eValorImposto, eIsentas, eOutras, eObservacao, eLineContabil
};

// What the book of entries needs of a tax: its kind ("00".."03" as 0..3, -1 another), and its
// type as stored, by which a line's share counts in its document.
struct EntryTax
{
    int tipo = -1;
    QString tipoText;
};

} // namespace

// The book of entries' rows made from its lines: one row
// per code of fiscal values of an ICMS or IPI line ("1" base and tax, also a line without
// amounts; "2" exempt; "3" other; the code's amount in the base, exempt and other zero). A
// document's accounting value and its substitution and rate-difference sums count once, on its
// first row; the TOT_ amounts and the pairs are the month's running totals; the first ICMS row of
// each of a document's CFOPs carries that CFOP's accounting value. A document's lines are read
// whole before its rows, as its CFOPs' values take lines that come after their first ICMS row.
struct BookMonthReader::Entries
{
    struct Line
    {
        int tipo = -1;   // 0..3 for "00".."03", -1 another kind of tax
        QString tipoText;  // the tax's type as stored, which orders the lines
        int imposto = 0;
        QString cfop, observacao;
        Money aliquota, base, valorImposto, isentas, outras, cfParte;
    };

    QHash<int, EntryTax> taxes;   // the taxes, read once
    // The document on show and the first line of the next one (held when the cursor passed it).
    BookRow doc;
    bool contribuinte = false;
    std::vector<Line> lines;
    size_t lineCount = 0;
    size_t at = 0;    // the line whose rows come next
    int code = 0;     // the next code of that line's rows: 0 none yet, 1..3, 4 done
    bool counted = false;
    QString lastCfop;
    bool anyCfop = false;
    Money dBaseSubst, dImpostoSubst, dBaseDif, dImpostoDif;
    bool held = false;

    // The month's running totals.
    Money totContabil, totIcmsCod[3], totIcmsImposto1, totIpiCod[3], totIpiImposto1;
    Money baseSubst, impostoSubst, baseDif, impostoDif;
};

namespace {

const QString kIcms = QStringLiteral("ICMS"), kIpi = QStringLiteral("IPI");
const QString kCodes[] = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};

} // namespace

bool BookMonthReader::nextEntry(BookRow &r)
{
    for (;;) {
        if (nextLineRow(r))
            return true;
        if (!readDocument())
            return false;
    }
}

// The next row of the document's ICMS and IPI lines, in their order; false when its lines have
// given every row.
bool BookMonthReader::nextLineRow(BookRow &r)
{
    Entries &e = *m_e;
    while (e.at < e.lineCount) {
        const Entries::Line &l = e.lines[e.at];
        if (l.tipo < 2) {
            ++e.at;
            continue;
        }
        Money cf;
        if (e.code == 0) {
            cf = startLine(e.at);
            e.code = 1;
        }
        const bool icms = l.tipo == 2;
        int code = e.code;
        if (code == 1 && !(l.isentas.isZero() && l.outras.isZero()) && l.base.isZero() && l.valorImposto.isZero())
            code = 2;
        if (code == 2 && l.isentas.isZero())
            code = 3;
        if (code > 3 || (code == 3 && l.outras.isZero())) {
            ++e.at;
            e.code = 0;
            continue;
        }
        e.code = code + 1;
        Money base = l.base, tax = l.valorImposto;
        if (code == 1) {
            (icms ? e.totIcmsCod : e.totIpiCod)[0] += base;
            (icms ? e.totIcmsImposto1 : e.totIpiImposto1) += tax;
        } else {
            base = code == 2 ? l.isentas : l.outras;
            tax = Money();
            (icms ? e.totIcmsCod : e.totIpiCod)[code - 1] += base;
        }
        fillLineRow(r, e.at, code, base, tax, cf);
        return true;
    }
    return false;
}

// A line's first row: the document counts in the month's totals at its first; an ICMS line whose
// CFOP differs from the last one's gives back the CFOP's accounting value (zero otherwise).
Money BookMonthReader::startLine(size_t line)
{
    Entries &e = *m_e;
    const Entries::Line &l = e.lines[line];
    if (!e.counted) {
        e.counted = true;
        e.totContabil += e.doc.valorContabil;
        e.baseSubst += e.dBaseSubst;
        e.impostoSubst += e.dImpostoSubst;
        e.baseDif += e.dBaseDif;
        e.impostoDif += e.dImpostoDif;
    }
    Money cf;
    if (l.tipo == 2 && (!e.anyCfop || e.lastCfop != l.cfop)) {
        e.anyCfop = true;
        e.lastCfop = l.cfop;
        for (size_t k = 0; k < e.lineCount; ++k)
            if (e.lines[k].cfop == l.cfop)
                cf += e.lines[k].cfParte;
    }
    return cf;
}

// The row of a line's code: the document's heading, the line, the code's amounts and the month's
// running totals.
void BookMonthReader::fillLineRow(BookRow &r, size_t line, int code, const Money &base, const Money &tax,
                                  const Money &cf)
{
    const Entries &e = *m_e;
    const Entries::Line &l = e.lines[line];
    const bool icms = l.tipo == 2;
    r.idLancamento = e.doc.idLancamento;
    r.data = e.doc.data;
    r.especie = e.doc.especie;
    r.serie = e.doc.serie;
    r.notaInicial = r.notaFinal = e.doc.notaInicial;
    r.emissao = e.doc.emissao;
    r.pessoa = e.doc.pessoa;
    r.uf = e.doc.uf;
    r.municipio = e.doc.municipio;
    r.valorContabil = e.doc.valorContabil;
    r.cfop = l.cfop;
    r.imposto = l.imposto;
    r.icmsIpi = icms ? kIcms : kIpi;
    r.cod123 = kCodes[code - 1];
    r.base = base;
    r.aliquota = l.aliquota;
    r.valorImposto = tax;
    r.isentas = r.outras = Money();
    r.observacao = l.observacao;
    r.baseSubst = e.baseSubst;
    r.impostoSubst = e.impostoSubst;
    r.baseDifAliq = e.baseDif;
    r.impostoDifAliq = e.impostoDif;
    r.cfContabil = cf;
    r.hasCfContabil = true;
    r.totContabil = e.totContabil;
    for (int k = 0; k < 3; ++k) {
        r.totIcmsCod[k] = e.totIcmsCod[k];
        r.totIpiCod[k] = e.totIpiCod[k];
    }
    r.totIcmsImpostoCod1 = e.totIcmsImposto1;
    r.totIpiImpostoCod1 = e.totIpiImposto1;
    r.totIcmsBase = r.totIcmsImposto = r.totIcmsIsentas = r.totIcmsOutras = Money();
    r.totIpiBase = r.totIpiImposto = r.totIpiIsentas = r.totIpiOutras = Money();
    r.totImposto = r.totRetido = Money();
    r.situacao.clear();
}

// The next document: its heading from its first line, then its lines; false past the month's
// last document (the cursor is then closed).
bool BookMonthReader::readDocument()
{
    Entries &e = *m_e;
    const db::Statement &st = *m_st;
    if (!e.held && (m_done || !m_st->next())) {
        m_done = true;
        if (m_st->isActive())
            m_st->close();
        return false;
    }
    e.held = false;
    BookRow &d = e.doc;
    d.idLancamento = int(integer(st, eId));
    d.data = date(st, eEntrada);
    d.especie = text(st, eEspecie);
    d.serie = text(st, eSerie);
    d.notaInicial = integer(st, eNota);
    d.emissao = date(st, eEmissao);
    d.pessoa = int(integer(st, ePessoa));
    d.uf = text(st, eUf);
    d.municipio = int(integer(st, eMunicipio));
    d.valorContabil = money(st, eValorContabil);
    e.contribuinte = text(st, eContribuinte) == QLatin1String("S");
    e.lineCount = 0;
    e.at = 0;
    e.code = 0;
    e.counted = false;
    e.anyCfop = false;
    e.dBaseSubst = e.dImpostoSubst = e.dBaseDif = e.dImpostoDif = Money();
    for (;;) {
        if (!st.isNull(eImposto))
            readLine();
        if (!m_st->next()) {
            m_done = true;
            break;
        }
        if (int(integer(st, eId)) != d.idLancamento) {
            e.held = true;
            break;
        }
    }
    sortLines();
    return true;
}

// The document's lines in the book's order: by the tax's type (substitution "00" and rate
// difference "01" before ICMS "02" and IPI "03"), CFOP, rate and tax, ascending as the engine
// sorts them (equal keys keep the order they came in).
void BookMonthReader::sortLines()
{
    Entries &e = *m_e;
    std::stable_sort(e.lines.begin(), e.lines.begin() + std::ptrdiff_t(e.lineCount),
                     [](const Entries::Line &a, const Entries::Line &b) {
                         if (const int c = a.tipoText.compare(b.tipoText); c != 0)
                             return c < 0;
                         if (const int c = a.cfop.compare(b.cfop); c != 0)
                             return c < 0;
                         if (a.aliquota != b.aliquota)
                             return a.aliquota < b.aliquota;
                         return a.imposto < b.imposto;
                     });
}

// The current row's tax line, added to the document's lines and its substitution and
// rate-difference sums.
void BookMonthReader::readLine()
{
    Entries &e = *m_e;
    const db::Statement &st = *m_st;
    if (e.lines.size() <= e.lineCount)
        e.lines.resize(e.lineCount + 1);
    Entries::Line &l = e.lines[e.lineCount++];
    l.imposto = int(integer(st, eImposto));
    const EntryTax tax = e.taxes.value(l.imposto);
    l.tipo = tax.tipo;
    l.tipoText = tax.tipoText;
    l.cfop = text(st, eCfop);
    l.aliquota = money(st, eAliquota);
    l.base = money(st, eBase);
    l.valorImposto = money(st, eValorImposto);
    l.isentas = money(st, eIsentas);
    l.outras = money(st, eOutras);
    l.observacao = st.value(eObservacao).toString();
    // The line's part of its CFOP's accounting value: its share of the document's
    // (fiscal::DocumentValue, as SP_VALOR_CONTABIL_CFOP sums it).
    fiscal::DocumentValue share(e.contribuinte ? QStringLiteral("S") : QStringLiteral("N"));
    share.add(tax.tipoText, money(st, eLineContabil));
    l.cfParte = share.sum();
    if (l.tipo == 0) {
        e.dBaseSubst += l.base;
        e.dImpostoSubst += l.valorImposto;
    } else if (l.tipo == 1) {
        e.dBaseDif += l.base;
        e.dImpostoDif += l.valorImposto;
    }
}

BookMonthReader::BookMonthReader(db::Connection &conn, LedgerKind kind, bool grouped, int empresa, int filial,
                                 const QDate &inicio, const QDate &fim)
    : m_kind(kind)
{
    const bool entries = kind == LedgerKind::Entries;
    m_st = std::make_unique<db::Statement>(
        conn, entries ? QString::fromLatin1(kEntryLinesSql)
                      : QStringLiteral("select * from %1(:id_empresa, :id_filial, :dt_inicial, :dt_final)")
                            .arg(BookProcedure(kind, grouped)));
    m_st->bind("id_empresa", empresa);
    m_st->bind("id_filial", filial);
    m_st->bind("dt_inicial", inicio);
    m_st->bind("dt_final", fim);
    m_st->open();
    if (entries) {
        m_e = std::make_unique<Entries>();
        db::Statement taxes(conn, QStringLiteral("SELECT ID_IMPOSTO, IM_TIPO FROM IMPOSTO"));
        for (taxes.open(); taxes.next();) {
            EntryTax t;
            t.tipoText = taxes.value(1).toString().trimmed();
            const QString &tipo = t.tipoText;
            t.tipo = tipo == fiscal::taxtype::Subst ? 0 : tipo == fiscal::taxtype::DifAliquota ? 1
                   : tipo == fiscal::taxtype::Icms ? 2 : tipo == fiscal::taxtype::Ipi ? 3 : -1;
            m_e->taxes.insert(int(taxes.value(0).toInt()), t);
        }
        taxes.close();
    } else
        m_c = std::make_unique<Columns>(*m_st, kind);
}

BookMonthReader::~BookMonthReader() = default;

bool BookMonthReader::next(BookRow &r)
{
    if (m_e)
        return nextEntry(r);
    if (m_done)
        return false;
    const db::Statement &st = *m_st;
    if (!m_st->next()) {
        m_done = true;
        m_st->close();
        return false;
    }
    const Columns &c = *m_c;
    r.idLancamento = int(integer(st, c.cId));
    r.data = date(st, c.cData);
    r.especie = text(st, c.cEsp);
    r.serie = text(st, c.cSer);
    r.notaInicial = integer(st, c.cIni);
    r.notaFinal = c.cFim < 0 || st.isNull(c.cFim) ? r.notaInicial : integer(st, c.cFim);
    r.emissao = date(st, c.cEmi);
    r.pessoa = int(integer(st, c.cPes));
    r.uf = text(st, c.cUf);
    r.municipio = int(integer(st, c.cMun));
    r.valorContabil = money(st, c.cVal);
    r.cfop = text(st, c.cCfop);
    r.imposto = int(integer(st, c.cImp));
    r.icmsIpi = text(st, c.cIcmsIpi);
    r.cod123 = text(st, c.cCod);
    r.base = money(st, c.cBase);
    r.aliquota = money(st, c.cAliq);
    r.valorImposto = money(st, c.cVImp);
    r.isentas = money(st, c.cIse);
    r.outras = money(st, c.cOut);
    r.observacao = c.cObs < 0 ? QString() : st.value(c.cObs).toString();
    r.baseSubst = money(st, c.cBS);
    r.impostoSubst = money(st, c.cIS);
    r.baseDifAliq = money(st, c.cBD);
    r.impostoDifAliq = money(st, c.cID);
    r.cfContabil = money(st, c.cCfContabil);
    r.hasCfContabil = c.cCfContabil >= 0;
    r.totContabil = money(st, c.cTot);
    for (int k = 0; k < 3; ++k) {
        r.totIcmsCod[k] = money(st, c.cIcmsCod[k]);
        r.totIpiCod[k] = money(st, c.cIpiCod[k]);
    }
    r.totIcmsImpostoCod1 = money(st, c.cIcmsImp1);
    r.totIpiImpostoCod1 = money(st, c.cIpiImp1);
    r.totIcmsBase = money(st, c.cIB);
    r.totIcmsImposto = money(st, c.cII);
    r.totIcmsIsentas = money(st, c.cIIs);
    r.totIcmsOutras = money(st, c.cIO);
    r.totIpiBase = money(st, c.cPB);
    r.totIpiImposto = money(st, c.cPI);
    r.totIpiIsentas = money(st, c.cPIs);
    r.totIpiOutras = money(st, c.cPO);
    r.totImposto = money(st, c.cTImp);
    r.situacao = text(st, c.cSit);
    r.totRetido = money(st, c.cRet);
    return true;
}

std::vector<BookRow> ReadBookMonth(db::Connection &conn, LedgerKind kind, bool grouped, int empresa, int filial,
                                   const QDate &inicio, const QDate &fim)
{
    BookMonthReader reader(conn, kind, grouped, empresa, filial, inicio, fim);
    std::vector<BookRow> rows;
    BookRow r;
    while (reader.next(r))
        rows.push_back(r);
    return rows;
}

void MonthSummarizer::add(const BookRow &r)
{
    // The running total grows by a document's value on its first row only.
    m_byState[r.uf] += r.totContabil - m_previous;
    m_previous = r.totContabil;
    if (r.imposto == m_icms) {
        // The CFOP's accounting value (with the documents' IPI and ST) where the procedure
        // gives it, as the assessment book and the SINTEGRA file count it.
        m_byCfop[r.cfop] += r.hasCfContabil ? r.cfContabil : r.base + r.isentas + r.outras;
        return;
    }
    TaxTotals &t = m_other[r.imposto];
    t.imposto = r.imposto;
    // Rows of the book of entries carry each code's amount in the base: "2" is exempt,
    // "3" other; exits keep the amounts in their own columns.
    if (r.cod123 == QLatin1String("2"))
        t.isentas += r.base;
    else if (r.cod123 == QLatin1String("3"))
        t.outras += r.base;
    else
        t.base += r.base;
    t.valorImposto += r.valorImposto;
    t.isentas += r.isentas;
    t.outras += r.outras;
    auto last = m_lastDocOfTax.find(r.imposto);
    if (last == m_lastDocOfTax.end() || last->second != r.idLancamento) {
        t.contabil += r.valorContabil;
        m_lastDocOfTax[r.imposto] = r.idLancamento;
    }
}

MonthSummary MonthSummarizer::result() const
{
    MonthSummary s;
    for (const auto &[uf, v] : m_byState)
        s.byState.append({uf, v});
    for (const auto &[cfop, v] : m_byCfop)
        s.byCfop.append({cfop, v});
    for (const auto &[id, t] : m_other)
        s.otherTaxes.append(t);
    return s;
}

MonthSummary SummarizeMonth(const std::vector<BookRow> &rows, int icmsTaxId)
{
    MonthSummarizer s(icmsTaxId);
    for (const BookRow &r : rows)
        s.add(r);
    return s.result();
}

QString DocumentNumberText(qint64 inicial, qint64 final)
{
    const auto six = [](qint64 n) { return ZeroPadText(QString::number(n), 6); };
    if (final <= inicial || inicial > 999999 || final > 999999)
        return six(inicial);
    return six(inicial) + QStringLiteral(" A ") + six(final);
}

} // namespace books
