/*
 * Lists the ICMS credit instalments of fixed-asset purchases due in the chosen months, with a
 * summary row for each calendar month. LoadFixedAssetListing reads the instalments once and then
 * runs three per-row lookups to build one FixedAssetFigures per row and twelve FixedAssetMonth
 * totals. PrepareReport copies the month totals into the in-memory dataset and tags each
 * instalment row with its index. The detail handler uses that index to print the figures from the
 * matching position, so the rows, the figures and ROW_INDEX have to stay in the same order.
 */
#include "fiscal/reports/FixedAssetCreditListing.h"
#include "fiscal/core/datamodule/FixedAssetCredit.h"

#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/db/Statement.h"
#include "framework/report/Report.h"
#include "framework/report/ReportEngine.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace conference {

BoundQuery FixedAssetInstalmentsStatement(const FixedAssetRange &r)
{
    // The document and person are joined by their whole keys: an id alone meets the documents of
    // every branch and the persons of every company.
    const QStringList l{
        QStringLiteral("select  p.*, l.la_especie, l.la_nota_fiscal, l.la_entrada, r.re_razao_social"),
        QStringLiteral("from parcela_imobilizado p"),
        QStringLiteral("  inner join lancamento_entrada l on (l.id_empresa = p.id_empresa and l.id_filial = p.id_filial "
                       "and l.id_lancamento = p.id_lancamento)"),
        QStringLiteral(" inner join representante r on (r.id_empresa = l.id_empresa and r.id_representante = l.id_representante)"),
        QStringLiteral("where"),
        QStringLiteral("p.id_empresa = :id_empresa"),
        QStringLiteral("and p.id_filial = :id_filial"),
        QStringLiteral("and p.pi_vencimento between :dt_inicial and :dt_final"),
        QStringLiteral("order by p.id_lancamento, p.pi_vencimento, p.id_parcela")};
    // The SQL and its four named values travel together, so callers bind nothing themselves; the
    // constructor also passes this SQL to ColumnsOf to learn the column list.
    return {l.join(QLatin1Char('\n')),
            {{QStringLiteral("id_empresa"), r.company}, {QStringLiteral("id_filial"), r.branch},
             {QStringLiteral("dt_inicial"), r.start}, {QStringLiteral("dt_final"), r.end}}};
}

QString FixedAssetMonthName(int month)
{
    static const char *const names[] = {"janeiro", "Fevereiro", "Março",    "Abril",    "Maio",     "Junho",
                                        "Julho",   "Agosto",    "Setembro", "Outubro", "Novembro", "Dezembro"};
    // Anything outside 1..12 returns an empty string, so an index below 1 never reaches the array.
    return month >= 1 && month <= 12 ? QString::fromUtf8(names[month - 1]) : QString();
}

FixedAssetListing LoadFixedAssetListing(db::Connection &conn, const FixedAssetRange &r)
{
    FixedAssetListing out;
    // Row order is document, due date, instalment, and the month summary below depends on that
    // order.
    out.rows = RunQuery(conn, FixedAssetInstalmentsStatement(r));
    // All twelve months get a name even when none of their instalments fall in the range, so the
    // summary always has twelve rows.
    for (int m = 1; m <= 12; ++m)
        out.months[size_t(m - 1)].mes = FixedAssetMonthName(m);
    for (int i = 0; i < out.rows.size(); ++i) {
        const QDate due = out.rows.at(i, QStringLiteral("PI_VENCIMENTO")).toDate();
        out.months[size_t(due.month() - 1)].vencimento = due;   // the last of the month wins
    }
    // The instalment taken ("S") on a date, the count and the total of an asset; bound values
    // (a double-quoted "S" would be a column name).
    db::Statement taken(conn, QStringLiteral("select first 1 pi_valor, id_parcela from parcela_imobilizado "
                                             "where id_empresa = :e and id_filial = :f and id_lancamento = :l "
                                             "and pi_vencimento = :v and pi_situacao = :s order by id_parcela"));
    // Counts every instalment of the asset regardless of its situation or due date; this becomes
    // "parcelas".
    db::Statement count(conn, QStringLiteral("select count(*) from parcela_imobilizado "
                                             "where id_empresa = :e and id_filial = :f and id_lancamento = :l"));
    // The asset's total is read from its lowest-numbered instalment, whatever row is being
    // processed.
    db::Statement total(conn, QStringLiteral("select first 1 pi_valor_total_parcela from parcela_imobilizado "
                                             "where id_empresa = :e and id_filial = :f and id_lancamento = :l "
                                             "order by id_parcela"));
    // Each statement is prepared once and rebound for every row; each is closed after use so the
    // next row can reopen it.
    for (int i = 0; i < out.rows.size(); ++i) {
        const QVariant e = out.rows.at(i, QStringLiteral("ID_EMPRESA")), f = out.rows.at(i, QStringLiteral("ID_FILIAL")),
                       l = out.rows.at(i, QStringLiteral("ID_LANCAMENTO"));
        const QDate due = out.rows.at(i, QStringLiteral("PI_VENCIMENTO")).toDate();
        auto bindKey = [&](db::Statement &q) {
            q.bind(QStringLiteral("e"), e.toInt());
            q.bind(QStringLiteral("f"), f.toInt());
            q.bind(QStringLiteral("l"), l.toInt());
        };
        FixedAssetFigures fig;
        bindKey(taken);
        taken.bind(QStringLiteral("v"), due);
        taken.bind(QStringLiteral("s"), QStringLiteral("S"));
        taken.open();
        // If nothing was taken on the row's date, numero and valor stay 0, so restante() equals
        // the whole total.
        if (taken.next()) {
            fig.valor = taken.value(0).toMoney();
            fig.numero = taken.value(1).toInt32();
        }
        taken.close();
        bindKey(count);
        count.open();
        // A count(*) always returns a row, so next() is not tested here.
        count.next();
        fig.parcelas = count.value(0).toInt32();
        count.close();
        bindKey(total);
        total.open();
        if (total.next())
            fig.total = total.value(0).toMoney();
        total.close();
        FixedAssetMonth &month = out.months[size_t(due.month() - 1)];
        // Only rows due on the date the month kept are added to it. Example: asset 1 due 25 March
        // is listed before asset 2 due 10 March, so March keeps 10 March and sums only asset 2's
        // figures.
        if (month.vencimento == due) {
            month.estorno += fig.valor;
            month.valor += fig.total;
        }
        // figures[i] belongs to rows[i]; the detail handler relies on this through ROW_INDEX.
        out.figures.push_back(fig);
    }
    for (FixedAssetMonth &m : out.months)
        if (m.vencimento.isValid() && !m.estorno.isZero())
            m.creditado = fiscal::ReadFixedAssetMonthCredit(conn, r.company, r.branch, m.vencimento).credit();
    return out;
}

} // namespace conference

using namespace conference;

namespace {
// The display mask shared by every money label in this report.
constexpr const char *kMask = "###,###,###,##0.00";

void setLabel(report::ReportEvent &ev, const char *name, const QString &text)
{
    // A name the template lacks is ignored, so a renamed label only goes blank.
    if (report::Component *c = ev.findComponent(QString::fromLatin1(name)))
        c->text = text;
}
} // namespace

TRpt_ParcelaImobilizado::TRpt_ParcelaImobilizado(books::BookEnv env, QWidget *parent) : TRpt_Registro(env, parent)
{
    setObjectName(QStringLiteral("Rpt_ParcelaImobilizado"));
    // The trailing space in the title is part of the string and matches the header's title.
    setWindowTitle(QStringLiteral("Listagem de Créditos de ICMS "));
    def_labComentario->setText(QStringLiteral("Listagem de Créditos de ICMS"));
    def_labDescComentario->setText(QStringLiteral("Selecione abaixo os meses para o relatório e clique em 'Imprimir'."));
    def_GroupBoxMesFinal->setVisible(true);
    rgTipoRel->setVisible(false);
    clientLayout->addStretch(1);

    // One row per calendar month after PrepareReport; the summary band reads it through
    // ppDBPipeline2.
    Memory_parcelaImobilizado = new MemoryDataSet(this);
    Memory_parcelaImobilizado->setObjectName(QStringLiteral("Memory_parcelaImobilizado"));
    Memory_parcelaImobilizado->addField(QStringLiteral("valor"), FieldType::Currency);
    Memory_parcelaImobilizado->addField(QStringLiteral("mes"), FieldType::String, 20);
    Memory_parcelaImobilizado->addField(QStringLiteral("estorno"), FieldType::Currency);
    Memory_parcelaImobilizado->addField(QStringLiteral("pi_vencimento"), FieldType::Date);
    Memory_parcelaImobilizado->addField(QStringLiteral("creditado"), FieldType::Currency);
    Memory_parcelaImobilizado->open();

    RptParcela_imobilizado = new report::Report(this);
    RptParcela_imobilizado->setObjectName(QStringLiteral("RptParcela_imobilizado"));
    RptParcela_imobilizado->setTemplateFileName(QStringLiteral("ParcelaImobilizado1.rtm"));
    AddBaseBindings(RptParcela_imobilizado);
    // The column list comes from the statement's SQL with an empty range and gains ROW_INDEX. This
    // matches the column that PrepareReport appends to each row.
    QStringList fields = ColumnsOf(Env.dm->conn(), FixedAssetInstalmentsStatement(Range()).sql);
    fields << QStringLiteral("ROW_INDEX");
    m_instalments = std::make_unique<RowsPipeline>(QStringLiteral("ppDBPipeline1"), fields, m_listing.rows);
    m_summary = std::make_unique<report::DataSetPipeline>(QStringLiteral("ppDBPipeline2"), Memory_parcelaImobilizado);
    RptParcela_imobilizado->addPipeline(m_instalments.get());
    RptParcela_imobilizado->addPipeline(m_summary.get());

    // The header shows the month combos' text as chosen and the working year.
    RptParcela_imobilizado->addHandler(QStringLiteral("ppHeaderBand2BeforePrint"), [this](report::ReportEvent &ev) {
        setLabel(ev, "ppLabel2", def_cboMes->currentText());
        setLabel(ev, "ppLabel4", def_cboMesFinal->currentText());
        setLabel(ev, "ppLabel9", QString::number(Year()));
    });
    RptParcela_imobilizado->addHandler(QStringLiteral("ppDetailBand2BeforePrint"), [this](report::ReportEvent &ev) {
        report::Pipeline *p = ev.pipeline(QStringLiteral("ppDBPipeline1"));
        const int row = p ? p->value(QStringLiteral("ROW_INDEX")).toInt() : -1;
        // A missing pipeline or an index outside the figures returns early and leaves the labels
        // as the template has them.
        if (row < 0 || row >= int(m_listing.figures.size()))
            return;
        const FixedAssetFigures &f = m_listing.figures[size_t(row)];
        const QString mask = QString::fromLatin1(kMask);
        setLabel(ev, "ppLabel58", QString::number(f.numero));
        setLabel(ev, "ppLabel56", display::formatNumber(mask, f.valor));
        setLabel(ev, "ppLabel57", QString::number(f.parcelas));
        setLabel(ev, "ppLabel83", display::formatNumber(mask, f.total));
        // What remains of the asset: total minus the taken instalment's value times its number.
        // Example: total 1200, instalment 3 of 100 leaves 900.
        setLabel(ev, "ppLabel55", display::formatNumber(mask, f.restante()));
    });
    RptParcela_imobilizado->addHandler(QStringLiteral("ppDetailBand3BeforePrint"), [](report::ReportEvent &ev) {
        report::Pipeline *p = ev.pipeline(QStringLiteral("ppDBPipeline2"));
        if (!p)
            return;
        auto money = [p](const char *field) {
            const QVariant v = p->value(QString::fromLatin1(field));
            // A value that cannot convert to Money, such as a null field, counts as 0.
            return v.canConvert<Money>() ? v.value<Money>() : Money();
        };
        // The month's net is the totals counted in the month minus the instalments taken in it.
        const Money net = money("valor") - money("estorno");
        setLabel(ev, "ppLabel18", display::formatNumber(QString::fromLatin1(kMask), net));
    });
    SetReport(RptParcela_imobilizado);
}

TRpt_ParcelaImobilizado::~TRpt_ParcelaImobilizado() = default;

FixedAssetRange TRpt_ParcelaImobilizado::Range() const
{
    FixedAssetRange r;
    // Without a control record, company and branch are 0.
    r.company = Env.ctl ? Env.ctl->Empresa : 0;
    r.branch = Env.ctl ? Env.ctl->Estabelecimento : 0;
    const int year = Year();
    r.start = QDate(year, Month(), 1);
    // Through the final month's last day: an instalment due on the 15th of the final month is part of it.
    const QDate last(year, FinalMonth(), 1);
    // Example: final month February 2024 gives 1 February plus 28 days, which is 29 February.
    r.end = last.addDays(last.daysInMonth() - 1);
    return r;
}

void TRpt_ParcelaImobilizado::PrepareReport()
{
    TRpt_Registro::PrepareReport();   // the month order, the branch rows, the template
    // The range is read when the report is prepared, so a change to the month combos takes effect
    // on the next preparation.
    m_listing = LoadFixedAssetListing(Env.dm->conn(), Range());
    if (m_listing.rows.size() == 0) {
        ShowInfo(QStringLiteral("Não foi encontrado Registro nesse Periodo"));
        // SilentAbort ends the preparation after the message has been shown.
        throw SilentAbort();
    }
    // The index is appended after the load, so figures[i] and rows[i] are already paired.
    m_listing.rows.fields << QStringLiteral("ROW_INDEX");
    for (int i = 0; i < m_listing.rows.size(); ++i)
        m_listing.rows.rows[size_t(i)].append(i);
    // Emptying the table first keeps an earlier run's months from staying in the summary; twelve
    // rows are always posted.
    Memory_parcelaImobilizado->emptyTable();
    for (const FixedAssetMonth &m : m_listing.months) {
        Memory_parcelaImobilizado->append();
        Memory_parcelaImobilizado->fieldByName(QStringLiteral("mes")).setValue(m.mes);
        Memory_parcelaImobilizado->fieldByName(QStringLiteral("valor")).setValue(QVariant::fromValue(m.valor));
        Memory_parcelaImobilizado->fieldByName(QStringLiteral("estorno")).setValue(QVariant::fromValue(m.estorno));
        Memory_parcelaImobilizado->fieldByName(QStringLiteral("creditado")).setValue(QVariant::fromValue(m.creditado));
        // A month without instalments leaves pi_vencimento empty instead of storing an invalid
        // date.
        if (m.vencimento.isValid())
            Memory_parcelaImobilizado->fieldByName(QStringLiteral("pi_vencimento")).setValue(m.vencimento);
        Memory_parcelaImobilizado->post();
    }
    // Rewinds to January so the summary pipeline starts at the first month.
    Memory_parcelaImobilizado->first();
}
