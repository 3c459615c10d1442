#include "fiscal/books/BookRows.h"

#include "framework/db/Statement.h"
#include "framework/routines/TextRoutines.h"


namespace books {

QString BookProcedure(LedgerKind kind, bool grouped)
{
    switch (kind) {
    case LedgerKind::Entries: return QStringLiteral("SP_LIST_REGISTRO_ENTRADA");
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

BookMonthReader::BookMonthReader(db::Connection &conn, LedgerKind kind, bool grouped, int empresa, int filial,
                                 const QDate &inicio, const QDate &fim)
    : m_kind(kind)
{
    m_st = std::make_unique<db::Statement>(conn, QStringLiteral("select * from %1(:id_empresa, :id_filial, :dt_inicial, :dt_final)")
                                                     .arg(BookProcedure(kind, grouped)));
    m_st->bind("id_empresa", empresa);
    m_st->bind("id_filial", filial);
    m_st->bind("dt_inicial", inicio);
    m_st->bind("dt_final", fim);
    m_st->open();
    m_c = std::make_unique<Columns>(*m_st, kind);
}

BookMonthReader::~BookMonthReader() = default;

bool BookMonthReader::next(BookRow &r)
{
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
