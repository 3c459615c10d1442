#include "fiscal/books/BookRows.h"

#include "framework/db/Statement.h"
#include "framework/routines/TextRoutines.h"

#include <map>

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

// Column positions looked up once per call; -1 for a column the book's procedure lacks.
struct Columns
{
    explicit Columns(const db::Statement &st) : m_st(st) {}
    int at(const char *name) const { return m_st.columnIndex(QString::fromLatin1(name)); }
    const db::Statement &m_st;
};

Money money(const db::Statement &st, int i) { return i < 0 ? Money() : st.value(i).toMoney(); }
QString text(const db::Statement &st, int i) { return i < 0 ? QString() : st.value(i).toString().trimmed(); }
qint64 integer(const db::Statement &st, int i) { return i < 0 || st.isNull(i) ? 0 : st.value(i).toInt(); }
QDate date(const db::Statement &st, int i) { return i < 0 ? QDate() : st.value(i).toDate(); }

} // namespace

std::vector<BookRow> ReadBookMonth(db::Connection &conn, LedgerKind kind, bool grouped, int empresa, int filial,
                                   const QDate &inicio, const QDate &fim)
{
    db::Statement st(conn, QStringLiteral("select * from %1(:id_empresa, :id_filial, :dt_inicial, :dt_final)")
                               .arg(BookProcedure(kind, grouped)));
    st.bind("id_empresa", empresa);
    st.bind("id_filial", filial);
    st.bind("dt_inicial", inicio);
    st.bind("dt_final", fim);
    st.open();
    const Columns c(st);
    const int cId = c.at("ID_LANCAMENTO");
    const int cData = kind == LedgerKind::Entries ? c.at("LA_ENTRADA") : c.at("LA_SAIDA");
    const int cEsp = c.at("LA_ESPECIE"), cSer = c.at("LA_SERIE");
    const int cIni = kind == LedgerKind::Entries ? c.at("LA_NOTA_FISCAL") : c.at("LA_NOTA_FISCAL_INICIAL");
    const int cFim = kind == LedgerKind::Entries ? cIni : c.at("LA_NOTA_FISCAL_FINAL");
    const int cEmi = c.at("LA_EMISSAO"), cPes = c.at("ID_REPRESENTANTE"), cUf = c.at("ID_UF");
    const int cMun = c.at("ID_MUNICIPIO"), cVal = c.at("LA_VALOR_CONTABIL"), cCfop = c.at("ID_CODIGO_FISCAL");
    const int cImp = c.at("ID_IMPOSTO"), cIcmsIpi = c.at("IT_ICMS_IPI"), cCod = c.at("IT_COD123");
    const int cBase = c.at("IT_VALOR_BASE"), cAliq = c.at("IT_ALIQUOTA"), cVImp = c.at("IT_VALOR_IMPOSTO");
    const int cIse = c.at("IT_VALOR_ISENTAS"), cOut = c.at("IT_VALOR_OUTRAS"), cObs = c.at("IT_OBSERVACAO");
    const int cBS = c.at("IT_BASE_SUBST"), cIS = c.at("IT_IMPOSTO_SUBST");
    const int cBD = c.at("IT_BASE_DIF_ALIQ"), cID = c.at("IT_IMPOSTO_DIF_ALIQ");
    const int cTot = c.at("TOT_VALOR_CONTABIL");
    const int cIcmsCod[3] = {c.at("TOT_ICMS_COD_1"), c.at("TOT_ICMS_COD_2"), c.at("TOT_ICMS_COD_3")};
    const int cIpiCod[3] = {c.at("TOT_IPI_COD_1"), c.at("TOT_IPI_COD_2"), c.at("TOT_IPI_COD_3")};
    const int cIcmsImp1 = c.at("TOT_ICMS_IMPOSTO_COD_1"), cIpiImp1 = c.at("TOT_IPI_IMPOSTO_COD_1");
    const int cIB = c.at("TOT_ICMS_BASE"), cII = c.at("TOT_ICMS_IMPOSTO"), cIIs = c.at("TOT_ICMS_ISENTAS");
    const int cIO = c.at("TOT_ICMS_OUTRAS"), cPB = c.at("TOT_IPI_BASE"), cPI = c.at("TOT_IPI_IMPOSTO");
    const int cPIs = c.at("TOT_IPI_ISENTAS"), cPO = c.at("TOT_IPI_OUTRAS"), cTImp = c.at("TOT_IMPOSTO");
    const int cSit = c.at("LA_SITUACAO"), cRet = c.at("TOT_VALOR_RETIDO");
    const int cCfContabil = c.at("CF_VALOR_CONTABIL");

    std::vector<BookRow> rows;
    while (st.next()) {
        BookRow r;
        r.idLancamento = int(integer(st, cId));
        r.data = date(st, cData);
        r.especie = text(st, cEsp);
        r.serie = text(st, cSer);
        r.notaInicial = integer(st, cIni);
        r.notaFinal = cFim < 0 || st.isNull(cFim) ? r.notaInicial : integer(st, cFim);
        r.emissao = date(st, cEmi);
        r.pessoa = int(integer(st, cPes));
        r.uf = text(st, cUf);
        r.municipio = int(integer(st, cMun));
        r.valorContabil = money(st, cVal);
        r.cfop = text(st, cCfop);
        r.imposto = int(integer(st, cImp));
        r.icmsIpi = text(st, cIcmsIpi);
        r.cod123 = text(st, cCod);
        r.base = money(st, cBase);
        r.aliquota = money(st, cAliq);
        r.valorImposto = money(st, cVImp);
        r.isentas = money(st, cIse);
        r.outras = money(st, cOut);
        r.observacao = cObs < 0 ? QString() : st.value(cObs).toString();
        r.baseSubst = money(st, cBS);
        r.impostoSubst = money(st, cIS);
        r.baseDifAliq = money(st, cBD);
        r.impostoDifAliq = money(st, cID);
        r.cfContabil = money(st, cCfContabil);
        r.hasCfContabil = cCfContabil >= 0;
        r.totContabil = money(st, cTot);
        for (int k = 0; k < 3; ++k) {
            r.totIcmsCod[k] = money(st, cIcmsCod[k]);
            r.totIpiCod[k] = money(st, cIpiCod[k]);
        }
        r.totIcmsImpostoCod1 = money(st, cIcmsImp1);
        r.totIpiImpostoCod1 = money(st, cIpiImp1);
        r.totIcmsBase = money(st, cIB);
        r.totIcmsImposto = money(st, cII);
        r.totIcmsIsentas = money(st, cIIs);
        r.totIcmsOutras = money(st, cIO);
        r.totIpiBase = money(st, cPB);
        r.totIpiImposto = money(st, cPI);
        r.totIpiIsentas = money(st, cPIs);
        r.totIpiOutras = money(st, cPO);
        r.totImposto = money(st, cTImp);
        r.situacao = text(st, cSit);
        r.totRetido = money(st, cRet);
        rows.push_back(std::move(r));
    }
    st.close();
    return rows;
}

MonthSummary SummarizeMonth(const std::vector<BookRow> &rows, int icmsTaxId)
{
    std::map<QString, Money> byState, byCfop;
    std::map<int, TaxTotals> other;
    std::map<int, int> lastDocOfTax;   // a document's value counts once per tax
    Money previous;
    for (const BookRow &r : rows) {
        // The running total grows by a document's value on its first row only.
        byState[r.uf] += r.totContabil - previous;
        previous = r.totContabil;
        if (r.imposto == icmsTaxId) {
            // The CFOP's accounting value (with the documents' IPI and ST) where the procedure
            // gives it, as the assessment book and the SINTEGRA file count it.
            byCfop[r.cfop] += r.hasCfContabil ? r.cfContabil : r.base + r.isentas + r.outras;
            continue;
        }
        TaxTotals &t = other[r.imposto];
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
        auto last = lastDocOfTax.find(r.imposto);
        if (last == lastDocOfTax.end() || last->second != r.idLancamento) {
            t.contabil += r.valorContabil;
            lastDocOfTax[r.imposto] = r.idLancamento;
        }
    }
    MonthSummary s;
    for (const auto &[uf, v] : byState)
        s.byState.append({uf, v});
    for (const auto &[cfop, v] : byCfop)
        s.byCfop.append({cfop, v});
    for (const auto &[id, t] : other)
        s.otherTaxes.append(t);
    return s;
}

QString DocumentNumberText(qint64 inicial, qint64 final)
{
    const auto six = [](qint64 n) { return ZeroPadText(QString::number(n), 6); };
    if (final <= inicial || inicial > 999999 || final > 999999)
        return six(inicial);
    return six(inicial) + QStringLiteral(" A ") + six(final);
}

} // namespace books
