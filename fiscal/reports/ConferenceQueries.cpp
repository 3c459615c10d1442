#include "fiscal/reports/ConferenceQueries.h"

#include "fiscal/common/MultiSelectionPicker.h"

#include <QHash>

namespace conference {

namespace {

const QStringList kPerDayAmounts = {
    QStringLiteral("VAL_CONTABIL"),     QStringLiteral("VAL_BASE"),         QStringLiteral("VAL_IMPOSTO"),
    QStringLiteral("VAL_ISENTAS"),      QStringLiteral("VAL_OUTRAS"),       QStringLiteral("TOT_VAL_IMPOSTO"),
    QStringLiteral("TOT_VAL_CONTABIL"), QStringLiteral("TOT_VAL_BASE"),     QStringLiteral("TOT_VAL_ISENTAS"),
    QStringLiteral("TOT_VAL_OUTRAS")};

ConferenceKind purchasesKind()
{
    ConferenceKind k;
    k.id = KindId::Purchases;
    k.caption = QStringLiteral("Conferência de Entradas");
    k.comment = QStringLiteral("Conferência dos Lançamentos Fiscais de Entradas");
    k.docTable = QStringLiteral("Lancamento_Entrada");
    k.itemTable = QStringLiteral("Item_Lancamento_Entrada");
    k.dateColumn = QStringLiteral("LA_ENTRADA");
    k.personTypes = QStringLiteral("('0','1')");
    k.stateGroupingFollowsStates = true;
    k.cfopType = QStringLiteral("E");
    k.masterPipeline = QStringLiteral("plEntrada");
    k.perDayProcedure = QStringLiteral("SP_LIST_TOTAL_DIA_ENTRADA");
    k.perDayTable = QStringLiteral("TableTotalEntrada");
    k.perDayPipeline = QStringLiteral("plTotalEntradaporDia");
    k.perDayColumns = QStringList{QStringLiteral("ID_CODIGO_FISCAL"), QStringLiteral("ESPECIE"), QStringLiteral("SERIE"),
                                  QStringLiteral("DT_ENTRADA")}
                      + kPerDayAmounts
                      + QStringList{QStringLiteral("ID_REPRESENTANTE"), QStringLiteral("RAZAO_SOCIAL"),
                                    QStringLiteral("IM_DESCRICAO"), QStringLiteral("ID_IMPOSTO")};
    k.templateBase = QStringLiteral("ConfEntrada");
    k.perDayTemplate = QStringLiteral("ConfEntradaTotDia.rtm");
    k.groupLabels = QStringList{QStringLiteral("ppLabel28"), QStringLiteral("ppLabel29"), QStringLiteral("ppLabel30"),
                                QStringLiteral("ppLabel31")};
    k.summaryLabel = QStringLiteral("ppLabel32");
    k.municipalityFooterHandler = QStringLiteral("ppGroupFooterBand2BeforePrint");
    k.stateFooterHandler = QStringLiteral("groupbyUF");
    k.termHandlers = {{QStringLiteral("ppDetailBand2BeforePrint"), QStringLiteral("ppLabel27")},
                      {QStringLiteral("ppDetailB"), QStringLiteral("ppLabel27")}};
    k.textTitle = QStringLiteral("CONFERENCIA DOS LANCAMENTOS DE ENTRADA");
    return k;
}

ConferenceKind salesKind()
{
    ConferenceKind k = purchasesKind();
    k.id = KindId::Sales;
    k.caption = QStringLiteral("Conferência de Saída");
    k.comment = QStringLiteral("Conferência dos Lançamentos Fiscais de Saída");
    k.docTable = QStringLiteral("Lancamento_Saida");
    k.itemTable = QStringLiteral("Item_Lancamento_Saida");
    k.dateColumn = QStringLiteral("LA_SAIDA");
    k.numberRange = true;
    k.personTypes = QStringLiteral("('0','2')");
    k.cfopType = QStringLiteral("S");
    k.stateGroupingFollowsStates = false;
    k.masterPipeline = QStringLiteral("plSaida");
    k.perDayProcedure = QStringLiteral("SP_LIST_TOTAL_DIA_SAIDA");
    k.perDayTable = QStringLiteral("TableTotalSaida");
    k.perDayPipeline = QStringLiteral("plTotalSaidaporDia");
    k.perDayColumns = QStringList{QStringLiteral("ESPECIE"), QStringLiteral("SERIE"), QStringLiteral("DT_SAIDA")}
                      + kPerDayAmounts
                      + QStringList{QStringLiteral("ID_REPRESENTANTE"), QStringLiteral("RE_RAZAO_SOCIAL"),
                                    QStringLiteral("ID_IMPOSTO"), QStringLiteral("IM_DESCRICAO"),
                                    QStringLiteral("ID_CODIGO_FISCAL")};
    k.templateBase = QStringLiteral("ConfSaida");
    k.perDayTemplate = QStringLiteral("ConfSAIDATotDia.rtm");
    k.groupLabels = QStringList{QStringLiteral("ppLabel29"), QStringLiteral("ppLabel30"), QStringLiteral("ppLabel31"),
                                QStringLiteral("ppLabel32")};
    k.summaryLabel = QStringLiteral("ppLabel33");
    k.municipalityFooterHandler = QStringLiteral("ppGroupFooterBand1BeforePrint");
    k.stateFooterHandler = QStringLiteral("groupbysaidauf");
    k.termHandlers = {{QStringLiteral("ppDetailBand2BeforePrint"), QStringLiteral("ppLabel28")},
                      {QStringLiteral("ppDetaill"), QStringLiteral("ppLabel27")}};
    k.textTitle = QStringLiteral("CONFERÊNCIA DOS LANCAMENTOS DE SAIDA");
    return k;
}

ConferenceKind servicesKind()
{
    ConferenceKind k = salesKind();
    k.id = KindId::Services;
    k.caption = QStringLiteral("Conferência de Serviços");
    k.comment = QStringLiteral("Conferência dos Lançamentos Fiscais de Serviço");
    k.docTable = QStringLiteral("Lancamento_Servico");
    k.itemTable = QStringLiteral("Item_Lancamento_Servico");
    k.hasCfop = false;
    k.services = true;
    k.hasStateGrouping = false;
    k.hasCostCentres = true;
    
    k.masterPipeline = QStringLiteral("plServico");
    k.perDayProcedure = QStringLiteral("SP_LIST_TOTAL_DIA_SERVICO");
    k.perDayTable = QStringLiteral("TableTotalServico");
    k.perDayPipeline = QStringLiteral("plTotalServicoporDia");
    k.perDayColumns.removeAll(QStringLiteral("ID_CODIGO_FISCAL"));
    k.templateBase = QStringLiteral("ConfServico");
    k.perDayTemplate = QStringLiteral("ConfServicoTotDia.rtm");
    k.groupLabels = QStringList{QStringLiteral("ppLabel27"), QStringLiteral("ppLabel28"), QStringLiteral("ppLabel29"),
                                QStringLiteral("ppLabel30")};
    k.summaryLabel = QStringLiteral("ppLabel31");
    k.municipalityFooterHandler = QStringLiteral("ppGroupFooterBand1BeforePrint");
    k.stateFooterHandler.clear();
    k.termHandlers = {{QStringLiteral("ppDetailBand"), QStringLiteral("ppLabel22")},
                      {QStringLiteral("ppDetailBand1"), QStringLiteral("ppLabel26")}};
    k.textTitle = QStringLiteral("CONFERENCIA DOS LANCAMENTOS DE SERVICO");
    return k;
}

ConferenceKind servicesTakenKind()
{
    ConferenceKind k = servicesKind();
    k.id = KindId::ServicesTaken;
    k.caption = QStringLiteral("Conferência de Serviços Tomados");
    k.comment = QStringLiteral("Conferência dos Lançamentos Fiscais de Serviços Tomados ");
    k.docTable = QStringLiteral("Lancamento_Servico_Ent");
    k.itemTable = QStringLiteral("Item_Lancamento_Servico_Ent");
    k.hasMunicipalities = false;
    k.hasMunicipalityGrouping = false;
    k.statesFilterDocuments = true;
    k.perDayProcedure = QStringLiteral("SP_LIST_TOTAL_DIA_SERVICO_TOM");
    k.templateBase = QStringLiteral("ConfServicoTomado");
    k.perDayTemplate = QStringLiteral("ConfServicoTomadoTotDia.rtm");
    k.groupLabels.clear();
    k.summaryLabel.clear();
    k.municipalityFooterHandler.clear();
    k.termHandlers = {{QStringLiteral("ppDetailBand2BeforePrint"), QStringLiteral("ppLabel26")},
                      {QStringLiteral("ppDet"), QStringLiteral("ppLabel27")}};
    k.textTitle = QStringLiteral("CONFERENCIA DOS LANCAMENTOS DE SERVICO TOMADO");
    return k;
}

} // namespace

const ConferenceKind &ConferenceKind::of(KindId id)
{
    static const ConferenceKind kinds[] = {purchasesKind(), salesKind(), servicesKind(), servicesTakenKind()};
    return kinds[int(id)];
}

void AddFilterGroup(QStringList &lines, QVariantMap &params, const QStringList &keys, const QString &clausePrefix,
                    const QString &paramName)
{
    const SelManyFilterGroup group = BuildSelManyFilter(keys, clausePrefix, paramName);
    lines << group.lines;
    for (const auto &[name, key] : group.params)
        params.insert(name, key);
}

void ConferenceQueries::addPeriod(QStringList &l, QVariantMap &p) const
{
    l << QStringLiteral("where") << QStringLiteral("(%1 = :ID_EMPRESA) AND").arg(docCol(QStringLiteral("ID_EMPRESA")))
      << QStringLiteral("(%1 = :ID_FILIAL) AND").arg(docCol(QStringLiteral("ID_FILIAL")))
      << QStringLiteral("(%1 >= :DT_INICIAL) AND").arg(docCol(k.dateColumn))
      << QStringLiteral("(%1 <= :DT_FINAL)").arg(docCol(k.dateColumn));
    p.insert(QStringLiteral("ID_EMPRESA"), o.company);
    p.insert(QStringLiteral("ID_FILIAL"), o.branch);
    p.insert(QStringLiteral("DT_INICIAL"), o.start);
    p.insert(QStringLiteral("DT_FINAL"), o.end);
}

void ConferenceQueries::addDocumentFilters(QStringList &l, QVariantMap &p) const
{
    AddFilterGroup(l, p, o.persons, QStringLiteral("(%1 = ").arg(docCol(QStringLiteral("ID_REPRESENTANTE"))),
                   QStringLiteral("PESSOA"));
    if (k.hasMunicipalities)
        AddFilterGroup(l, p, o.municipalities, QStringLiteral("(Municipio.ID_MUNICIPIO = "), QStringLiteral("MUNICIPIO"));
    if (k.statesFilterDocuments)
        AddFilterGroup(l, p, o.states, QStringLiteral("(Municipio.ID_UF = "), QStringLiteral("UF"));
    if (k.hasCostCentres)
        AddFilterGroup(l, p, o.costCentres, QStringLiteral("(%1 = ").arg(docCol(QStringLiteral("ID_CUSTO"))),
                       QStringLiteral("CUSTO"));
}

void ConferenceQueries::addLineFilters(QStringList &l, QVariantMap &p) const
{
    AddFilterGroup(l, p, o.taxes, QStringLiteral("(%1 = ").arg(itemCol(QStringLiteral("ID_IMPOSTO"))),
                   QStringLiteral("IMPOSTO"));
    if (k.hasCfop)
        AddFilterGroup(l, p, o.cfops, QStringLiteral("(%1 = ").arg(itemCol(QStringLiteral("ID_CODIGO_FISCAL"))),
                       QStringLiteral("CFOP"));
}

QStringList ConferenceQueries::masterColumns() const
{
    QStringList cols{QStringLiteral("ID_EMPRESA"), QStringLiteral("ID_FILIAL"), QStringLiteral("ID_LANCAMENTO")};
    if (k.numberRange)
        cols << QStringLiteral("LA_NOTA_FISCAL_INICIAL") << QStringLiteral("LA_NOTA_FISCAL_FINAL");
    else
        cols << QStringLiteral("LA_NOTA_FISCAL");
    cols << QStringLiteral("LA_ESPECIE") << QStringLiteral("LA_SERIE") << QStringLiteral("ID_REPRESENTANTE");
    if (k.id == KindId::Purchases)
        cols << QStringLiteral("LA_EMISSAO");
    cols << k.dateColumn << QStringLiteral("LA_VALOR_CONTABIL") << QStringLiteral("LA_TIPO");
    if (k.services)
        cols << QStringLiteral("LA_TIPO_NOTA") << QStringLiteral("LA_SITUACAO") << QStringLiteral("ID_CUSTO");
    QStringList out;
    for (const QString &c : cols)
        out << docCol(c);
    if (k.services)
        out << QStringLiteral("centro_custo.CU_DESCRICAO");
    out << QStringLiteral("Representante.RE_RAZAO_SOCIAL") << QStringLiteral("Municipio.ID_UF")
        << QStringLiteral("Municipio.ID_MUNICIPIO") << QStringLiteral("Municipio.MU_DESCRICAO");
    return out;
}

QStringList ConferenceQueries::masterFrom() const
{
    // Outer joins: as inner joins they let the optimizer start from the persons and read the
    // month's documents once per person. Every document has its person and every person its
    // municipality (foreign keys, not null), so the rows are the same; the person and
    // municipality filters in the WHERE clause still narrow them.
    QStringList l{QStringLiteral("from ") + k.docTable};
    l << personJoins();
    // A service without cost centre (0 or null) is listed all the same: its lines count in the
    // totals, so the listing has to show it.
    if (k.services)
        l << QStringLiteral("left join centro_custo on (centro_custo.ID_EMPRESA = %1 and centro_custo.ID_CUSTO = %2)")
                 .arg(docCol(QStringLiteral("ID_EMPRESA")), docCol(QStringLiteral("ID_CUSTO")));
    return l;
}

QStringList ConferenceQueries::masterOrder() const
{
    QStringList order;
    if (k.hasCostCentres && !o.costCentres.isEmpty())
        order << docCol(QStringLiteral("ID_CUSTO"));
    if (k.hasStateGrouping && o.byState)
        order << QStringLiteral("Municipio.ID_UF");
    if (k.hasMunicipalityGrouping && o.byMunicipality)
        order << QStringLiteral("Municipio.ID_MUNICIPIO");
    order << docCol(QStringLiteral("ID_EMPRESA")) << docCol(QStringLiteral("ID_FILIAL"));
    if (o.dateOrder)
        order << docCol(k.dateColumn);
    order << docCol(QStringLiteral("LA_ESPECIE")) << docCol(QStringLiteral("LA_SERIE"))
          << docCol(k.numberRange ? QStringLiteral("LA_NOTA_FISCAL_INICIAL") : QStringLiteral("LA_NOTA_FISCAL"))
          << docCol(QStringLiteral("ID_LANCAMENTO"));
    return order;
}

QStringList ConferenceQueries::lineColumns() const
{
    // The document's key comes first: the templates link the lines to their document by it.
    QStringList cols{QStringLiteral("ID_EMPRESA"), QStringLiteral("ID_FILIAL"), QStringLiteral("ID_LANCAMENTO")};
    if (k.hasCfop)
        cols << QStringLiteral("ID_CODIGO_FISCAL");
    cols << QStringLiteral("ID_IMPOSTO") << QStringLiteral("IT_ALIQUOTA") << QStringLiteral("IT_VALOR_BASE")
         << QStringLiteral("IT_VALOR_IMPOSTO") << QStringLiteral("IT_VALOR_ISENTAS") << QStringLiteral("IT_VALOR_OUTRAS")
         << QStringLiteral("IT_OBSERVACAO");
    if (k.hasCfop)
        cols << QStringLiteral("IT_TVA") << QStringLiteral("IT_VALOR_ICMS") << QStringLiteral("ID_DETALHE_FISCAL");
    QStringList out;
    for (const QString &c : cols)
        out << itemCol(c);
    out << QStringLiteral("Imposto.IM_DESCRICAO") << QStringLiteral("Imposto.IM_TITULO");
    return out;
}

QStringList ConferenceQueries::lineOrderColumns() const
{
    QStringList order{QStringLiteral("ID_IMPOSTO")};
    if (k.hasCfop)
        order << QStringLiteral("ID_CODIGO_FISCAL");
    order << QStringLiteral("IT_ALIQUOTA");
    return order;
}

QStringList ConferenceQueries::lineOrder() const
{
    QStringList order;
    for (const QString &c : lineOrderColumns())
        order << itemCol(c);
    return order;
}

BoundQuery ConferenceQueries::master() const
{
    QStringList l{QStringLiteral("select"), masterColumns().join(QStringLiteral(",\n"))};
    l << masterFrom();
    QVariantMap p;
    addPeriod(l, p);
    addDocumentFilters(l, p);
    l << QStringLiteral("order by") << masterOrder().join(QStringLiteral(",\n"));
    return {l.join(QLatin1Char('\n')), p};
}

BoundQuery ConferenceQueries::lines() const
{
    QStringList l{QStringLiteral("select"), lineColumns().join(QStringLiteral(",\n"))};
    l << QStringLiteral("from ") + k.itemTable;
    l << QStringLiteral("inner join Imposto on (Imposto.ID_IMPOSTO = %1)").arg(itemCol(QStringLiteral("ID_IMPOSTO")));
    l << QStringLiteral("where") << itemCol(QStringLiteral("ID_EMPRESA")) + QStringLiteral(" = :ID_EMPRESA AND")
      << itemCol(QStringLiteral("ID_FILIAL")) + QStringLiteral(" = :ID_FILIAL AND")
      << itemCol(QStringLiteral("ID_LANCAMENTO")) + QStringLiteral(" = :ID_LANCAMENTO");
    QVariantMap p;
    addLineFilters(l, p);
    l << QStringLiteral("order by ") + lineOrder().join(QStringLiteral(", "));
    return {l.join(QLatin1Char('\n')), p};
}

int ConferenceQueries::masterColumnCount() const
{
    return int(masterColumns().size());
}

namespace {

QStringList unqualified(const QStringList &columns)
{
    QStringList names;
    for (const QString &c : columns)
        names << c.mid(c.lastIndexOf(QLatin1Char('.')) + 1).toUpper();
    return names;
}

QStringList picked(const QStringList &columns, const QList<int> &indexes)
{
    QStringList out;
    for (int i : indexes)
        out << columns.value(i);
    return out;
}

} // namespace

QStringList ConferenceQueries::masterFieldNames() const
{
    return unqualified(masterColumns());
}

QStringList ConferenceQueries::lineFieldNames() const
{
    return unqualified(lineColumns());
}

BoundQuery ConferenceQueries::listing() const
{
    QList<int> documentColumns, lineColumns;
    for (int i = 0; i < masterColumnCount(); ++i)
        documentColumns << i;
    for (int i = 0; i < this->lineColumns().size(); ++i)
        lineColumns << i;
    return listing(documentColumns, lineColumns);
}

BoundQuery ConferenceQueries::listing(const QList<int> &documentColumns, const QList<int> &lineColumns) const
{
    QStringList l{QStringLiteral("select"),
                  (picked(masterColumns(), documentColumns) + picked(this->lineColumns(), lineColumns)).join(QStringLiteral(",\n"))};
    l << masterFrom();
    // The lines join as the lines' statement reads them: a line of a tax or CFOP not picked is
    // left out, and a document without matching lines keeps its row (its line columns null).
    QVariantMap p;
    QStringList on{QStringLiteral("left join ") + k.itemTable + QStringLiteral(" on"),
                   QStringLiteral("(%1 = %2 AND %3 = %4 AND %5 = %6")
                       .arg(itemCol(QStringLiteral("ID_EMPRESA")), docCol(QStringLiteral("ID_EMPRESA")),
                            itemCol(QStringLiteral("ID_FILIAL")), docCol(QStringLiteral("ID_FILIAL")),
                            itemCol(QStringLiteral("ID_LANCAMENTO")), docCol(QStringLiteral("ID_LANCAMENTO")))};
    addLineFilters(on, p);
    on << QStringLiteral(")");
    l << on;
    // Every line's tax exists (a foreign key), so the outer join keeps the lines the inner
    // join of the lines' statement keeps.
    l << QStringLiteral("left join Imposto on (Imposto.ID_IMPOSTO = %1)").arg(itemCol(QStringLiteral("ID_IMPOSTO")));
    addPeriod(l, p);
    addDocumentFilters(l, p);
    // Ordered by the documents alone, which an index of the date order reads as they print (no
    // sort of the period's rows before the first); DocumentCursor puts each document's few lines
    // in the lines' order.
    l << QStringLiteral("order by") << masterOrder().join(QStringLiteral(",\n"));
    return {l.join(QLatin1Char('\n')), p};
}

QStringList ConferenceQueries::sumsFrom() const
{
    // Outer joins, so the period's documents are read first through the date index and their
    // lines, person and municipality by key: as inner joins they let the optimizer start from
    // a small table and read the lines of every month of the branch (where the index statistics
    // were never computed, as in a database made by the scripts). Every document has its person
    // and every person its municipality (foreign keys, not null); a document without lines adds
    // one row of nulls, which the sums leave out, so the totals are the same.
    return QStringList{QStringLiteral("from ") + k.docTable, QStringLiteral("left join ") + k.itemTable + QStringLiteral(" on"),
                       QStringLiteral("(%1 = %2 AND %3 = %4 AND %5 = %6)")
                           .arg(itemCol(QStringLiteral("ID_EMPRESA")), docCol(QStringLiteral("ID_EMPRESA")),
                                itemCol(QStringLiteral("ID_FILIAL")), docCol(QStringLiteral("ID_FILIAL")),
                                itemCol(QStringLiteral("ID_LANCAMENTO")), docCol(QStringLiteral("ID_LANCAMENTO")))}
        + personJoins();
}

QStringList ConferenceQueries::personJoins() const
{
    return {QStringLiteral("left join Representante on"),
            QStringLiteral("(Representante.ID_EMPRESA = %1 and Representante.ID_REPRESENTANTE = %2)")
                .arg(docCol(QStringLiteral("ID_EMPRESA")), docCol(QStringLiteral("ID_REPRESENTANTE"))),
            QStringLiteral("left join Municipio on (Municipio.ID_MUNICIPIO = Representante.ID_MUNICIPIO)")};
}

QStringList ConferenceQueries::lineSums(const QString &prefix, QVariantMap &p) const
{
    QStringList l{QStringLiteral("select")};
    const char *const sums[][2] = {{"IT_VALOR_BASE", "_BASE,"},
                                   {"IT_VALOR_IMPOSTO", "_IMPOSTO,"},
                                   {"IT_VALOR_ISENTAS", "_ISENTAS,"},
                                   {"IT_VALOR_OUTRAS", "_OUTRAS"}};
    for (const auto &[column, name] : sums)
        l << QStringLiteral("coalesce(sum(%1), 0) as ").arg(itemCol(QLatin1String(column))) + prefix + QLatin1String(name);
    l << sumsFrom();
    addPeriod(l, p);
    addDocumentFilters(l, p);
    addLineFilters(l, p);
    return l;
}

BoundQuery ConferenceQueries::totals() const
{
    // SUM is a reserved word: the sums take their own names here and the pipeline plTotais
    // offers them as SUM, SUM_1, SUM_2 and SUM_3, the names the templates read.
    QVariantMap p;
    const QStringList l = lineSums(QStringLiteral("SUM"), p);
    return {l.join(QLatin1Char('\n')), p};
}

BoundQuery ConferenceQueries::totalsByTax() const
{
    QVariantMap p;
    QStringList l = lineSums(QStringLiteral("SUM"), p);
    const QString tax = itemCol(QStringLiteral("ID_IMPOSTO"));
    l.insert(1, QStringLiteral("%1 as ID_IMPOSTO, (select TX.IM_TITULO from IMPOSTO TX where TX.ID_IMPOSTO = %1) as IM_TITULO,")
                    .arg(tax));
    // A document without lines gives a row of nulls: no tax, no total.
    l << QStringLiteral("and %1 is not null").arg(tax) << QStringLiteral("group by %1 order by %1").arg(tax);
    return {l.join(QLatin1Char('\n')), p};
}

BoundQuery ConferenceQueries::groupTotals(bool byState) const
{
    QVariantMap p;
    QStringList l = lineSums(QStringLiteral("VALOR"), p);
    l << (byState ? QStringLiteral("AND Municipio.ID_UF = :ID_UF") : QStringLiteral("AND Municipio.ID_MUNICIPIO = :ID_MUNICIPIO"));
    return {l.join(QLatin1Char('\n')), p};
}

BoundQuery ConferenceQueries::perDay() const
{
    // Persons (or municipalities, states, cost centres) picked narrow the days as they narrow
    // the listing: the same sums, read from the picked documents.
    const bool filtered = !o.persons.isEmpty() || (k.hasMunicipalities && !o.municipalities.isEmpty())
                          || (k.statesFilterDocuments && !o.states.isEmpty()) || (k.hasCostCentres && !o.costCentres.isEmpty());
    if (filtered) {
        const QString day = k.dateColumn.compare(QLatin1String("LA_ENTRADA"), Qt::CaseInsensitive) == 0
                                ? QStringLiteral("DT_ENTRADA") : QStringLiteral("DT_SAIDA");
        // Each document's lines are summed before the day's sum, so its accounting value counts once.
        QStringList l{QStringLiteral("select %1 as ESPECIE, %2 as SERIE, %3 as %4,")
                          .arg(docCol(QStringLiteral("LA_ESPECIE")), docCol(QStringLiteral("LA_SERIE")), docCol(k.dateColumn), day),
                      QStringLiteral("sum(coalesce(%1, 0)) as VAL_CONTABIL,").arg(docCol(QStringLiteral("LA_VALOR_CONTABIL"))),
                      QStringLiteral("sum(coalesce(I.BASE, 0)) as VAL_BASE, sum(coalesce(I.IMPOSTO, 0)) as VAL_IMPOSTO,"),
                      QStringLiteral("sum(coalesce(I.ISENTAS, 0)) as VAL_ISENTAS, sum(coalesce(I.OUTRAS, 0)) as VAL_OUTRAS"),
                      QStringLiteral("from ") + k.docTable,
                      QStringLiteral("left join (select ID_EMPRESA, ID_FILIAL, ID_LANCAMENTO, sum(coalesce(IT_VALOR_BASE, 0)) as BASE,"),
                      QStringLiteral("sum(coalesce(IT_VALOR_IMPOSTO, 0)) as IMPOSTO, sum(coalesce(IT_VALOR_ISENTAS, 0)) as ISENTAS,"),
                      QStringLiteral("sum(coalesce(IT_VALOR_OUTRAS, 0)) as OUTRAS from ") + k.itemTable,
                      QStringLiteral("where ID_EMPRESA = :ID_EMPRESA and ID_FILIAL = :ID_FILIAL group by ID_EMPRESA, ID_FILIAL, ID_LANCAMENTO) I"),
                      QStringLiteral("on (I.ID_EMPRESA = %1 and I.ID_FILIAL = %2 and I.ID_LANCAMENTO = %3)")
                          .arg(docCol(QStringLiteral("ID_EMPRESA")), docCol(QStringLiteral("ID_FILIAL")),
                               docCol(QStringLiteral("ID_LANCAMENTO")))};
        l << personJoins();
        QVariantMap p;
        addPeriod(l, p);
        addDocumentFilters(l, p);
        l << QStringLiteral("group by %1, %2, %3 order by 3, 1, 2")
                 .arg(docCol(k.dateColumn), docCol(QStringLiteral("LA_ESPECIE")), docCol(QStringLiteral("LA_SERIE")));
        return {l.join(QLatin1Char('\n')), p};
    }
    QVariantMap p{{QStringLiteral("PID_EMPRESA"), o.company},
                  {QStringLiteral("PID_FILIAL"), o.branch},
                  {QStringLiteral("PDT_INICIAL"), o.start},
                  {QStringLiteral("PDT_FINAL"), o.end}};
    return {QStringLiteral("select * from %1(:PID_EMPRESA, :PID_FILIAL, :PDT_INICIAL, :PDT_FINAL)").arg(k.perDayProcedure), p};
}

QString ChosenTemplate(const ConferenceKind &kind, const ConferenceOptions &options, const QString &rptName)
{
    if (kind.hasStateGrouping && options.byState)
        return kind.templateBase + QStringLiteral("_agrupado_uf.rtm");
    if (kind.hasMunicipalityGrouping && options.byMunicipality)
        return kind.templateBase + QStringLiteral("_agrupado.rtm");
    return rptName;
}

QString DefaultTemplate(const ConferenceKind &kind, bool analytic, bool perDay, bool costCentres)
{
    if (perDay)
        return kind.perDayTemplate;
    if (kind.hasCostCentres && costCentres)
        return kind.templateBase + QStringLiteral("CentroCusto.rtm");
    return kind.templateBase + (analytic ? QStringLiteral("2.rtm") : QStringLiteral(".rtm"));
}

QString NoteTypeText(const QString &code)
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("01"), QStringLiteral("Prestação de Serviços")},
        {QStringLiteral("02"), QStringLiteral("Fatura Prestação Serviço")},
        {QStringLiteral("03"), QStringLiteral("Simplificada de Prestação de Serviços")},
        {QStringLiteral("04"), QStringLiteral("Conjugada com o Estado")},
        {QStringLiteral("05"), QStringLiteral("Fatura Conjugada com o Estado")},
        {QStringLiteral("06"), QStringLiteral("Recibo (Somente alíquota fixa)")},
        {QStringLiteral("09"), QStringLiteral("Prestação de Serviço Avulsa")}};
    return texts.value(code.trimmed());
}

QString SituationText(const QString &code)
{
    static const QHash<QString, QString> texts{{QStringLiteral("P"), QStringLiteral("ISS Próprio")},
                                               {QStringLiteral("R"), QStringLiteral("ISS Retido por Terceiro")},
                                               {QStringLiteral("C"), QStringLiteral("Cancelada")}};
    return texts.value(code.trimmed());
}

} // namespace conference
