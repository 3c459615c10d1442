#pragma once
// ConferenceKind, ConferenceOptions, ConferenceQueries: the one engine of the conference reports
// of purchases, sales, services rendered and services taken. A kind describes the tables, the
// date column, the number (one, or a first and last), the pickers and groupings its screen
// offers, its per-day procedure and its template, label and handler names; the options are what
// the user chose; the queries are the statements (with every key, date, company and branch
// bound as a parameter) of the listing, its tax lines, its totals and its group totals.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace conference {

enum class KindId { Purchases, Sales, Services, ServicesTaken };

struct ConferenceKind
{
    KindId id = KindId::Purchases;
    QString caption;          // "Conferência de Entradas"
    QString comment;          // "Conferência dos Lançamentos Fiscais de Entradas"
    QString docTable;         // Lancamento_Entrada
    QString itemTable;        // Item_Lancamento_Entrada
    QString dateColumn;       // LA_ENTRADA
    bool numberRange = false; // LA_NOTA_FISCAL_INICIAL / _FINAL instead of LA_NOTA_FISCAL
    bool hasCfop = true;      // the lines carry CFOP, TVA, ICMS value and fiscal detail
    bool services = false;    // note type, situation and cost centre on the document
    bool hasMunicipalities = true;
    bool hasStateGrouping = true;
    bool hasMunicipalityGrouping = true;
    // Services taken: the checked states filter the documents; elsewhere states only narrow the
    // municipality picker.
    bool statesFilterDocuments = false;
    bool hasCostCentres = false;
    bool stateGroupingFollowsStates = false;   // purchases: a state pick leaving none checked disables "Agrupar por Estado"
    QString personTypes;      // "('0','1')"
    QString cfopType;         // "E"
    QString masterPipeline;   // plEntrada
    QString perDayProcedure;  // SP_LIST_TOTAL_DIA_ENTRADA
    QString perDayTable;      // TableTotalEntrada
    QString perDayPipeline;   // plTotalEntradaporDia
    QStringList perDayColumns;
    QString templateBase;     // "ConfEntrada"
    QString perDayTemplate;   // "ConfEntradaTotDia.rtm"
    // Labels of the group totals (base, tax, exempt, other) and of the summary's running total;
    // empty when the kind has no group totals.
    QStringList groupLabels;
    QString summaryLabel;
    QString municipalityFooterHandler;
    QString stateFooterHandler;
    // Detail handlers writing "À Vista" / "À Prazo": handler name -> label name.
    QList<QPair<QString, QString>> termHandlers;
    QString textTitle;        // title of the text pages

    static const ConferenceKind &of(KindId id);
};

struct ConferenceOptions
{
    int company = 0;
    int branch = 0;
    QDate start;
    QDate end;
    QStringList taxes, persons, cfops, states, municipalities, costCentres;   // checked keys
    bool byState = false;
    bool byMunicipality = false;
    bool perDay = false;
    bool dateOrder = true;    // "Data, Espécie, Série, Número"; else "Espécie, Série, Número"
    bool analytic = false;
};

// A statement with its named parameters (":NAME" in the text).
struct BoundQuery
{
    QString sql;
    QVariantMap params;
};

// Adds the picker's report filter group (BuildSelManyFilter) to a statement's lines and named
// parameters: every key is bound (a CFOP "1.102" stays a text, a state id never becomes an
// identifier); no key, no group.
void AddFilterGroup(QStringList &lines, QVariantMap &params, const QStringList &keys,
                    const QString &clausePrefix, const QString &paramName);

class ConferenceQueries
{
public:
    ConferenceQueries(const ConferenceKind &kind, const ConferenceOptions &options)
        : k(kind), o(options) {}

    // The documents of the period, with their person, state, municipality (and cost centre).
    BoundQuery master() const;
    // The tax lines of one document (:ID_EMPRESA, :ID_FILIAL, :ID_LANCAMENTO from the master
    // row), narrowed by the tax and CFOP selections: a document keeps its place in the listing
    // with only its matching lines.
    BoundQuery lines() const;
    // The listing with its lines in one statement: the master's documents in the master's order,
    // one row per matching line (a document's lines in no set order: lineOrderColumns() tells
    // theirs) or one row with null line columns for a document without any. The first
    // masterColumnCount() columns are the master's, the others the lines'.
    BoundQuery listing() const;
    // The same listing reading only some columns: `documentColumns` of the master's and
    // `lineColumns` of the lines' (indexes into masterFieldNames() and lineFieldNames(), in
    // their order, each a document's key first).
    BoundQuery listing(const QList<int> &documentColumns, const QList<int> &lineColumns) const;
    // The master's and the lines' column names as their statements give them (upper case,
    // without their table).
    QStringList masterFieldNames() const;
    QStringList lineFieldNames() const;
    int masterColumnCount() const;
    // The columns that order a document's lines (lines() orders by them).
    QStringList lineOrderColumns() const;
    // The period totals: SUM (base), SUM_1 (tax), SUM_2 (exempt), SUM_3 (other). They take the
    // listing's document filters and the lines' tax and CFOP filters, so the totals are the sum
    // of what the listing shows.
    BoundQuery totals() const;
    // The same totals tax by tax (ID_IMPOSTO, IM_TITULO and the four sums), in the tax's order:
    // the bases and values of different taxes do not add up to anything.
    BoundQuery totalsByTax() const;
    // The totals of one state (:ID_UF) or one municipality (:ID_MUNICIPIO): VALOR_BASE,
    // VALOR_IMPOSTO, VALOR_ISENTAS, VALOR_OUTRAS.
    BoundQuery groupTotals(bool byState) const;
    // The per-day totals: one row per day, species and series (the kind's procedure; with
    // persons, municipalities, states or cost centres picked, the same sums over the documents
    // the listing shows).
    BoundQuery perDay() const;

private:
    QString docCol(const QString &c) const { return k.docTable + QLatin1Char('.') + c; }
    QStringList masterColumns() const;
    QStringList masterFrom() const;
    QStringList masterOrder() const;
    QStringList lineColumns() const;
    QStringList lineOrder() const;
    QString itemCol(const QString &c) const { return k.itemTable + QLatin1Char('.') + c; }
    void addPeriod(QStringList &l, QVariantMap &p) const;
    void addDocumentFilters(QStringList &l, QVariantMap &p) const;
    void addLineFilters(QStringList &l, QVariantMap &p) const;
    QStringList sumsFrom() const;
    // The document's person and the person's municipality, joined as outer joins.
    QStringList personJoins() const;
    // The four sums of the filtered lines, named prefix + "_BASE", "_IMPOSTO", "_ISENTAS" and
    // "_OUTRAS", with the period and the document and line filters.
    QStringList lineSums(const QString &prefix, QVariantMap &p) const;

    const ConferenceKind &k;
    ConferenceOptions o;
};

// The template a run prints with: the grouped templates when a grouping is checked, else the
// file in RptName.
QString ChosenTemplate(const ConferenceKind &kind, const ConferenceOptions &options, const QString &rptName);
// The template RptName offers by default: per day, the cost-centre listing, the analytic or the
// synthetic one (file names only).
QString DefaultTemplate(const ConferenceKind &kind, bool analytic, bool perDay, bool costCentres);

// Texts of a service document's codes; empty for an unknown code.
QString NoteTypeText(const QString &code);
QString SituationText(const QString &code);

} // namespace conference
