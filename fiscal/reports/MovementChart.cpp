/*
 * A chart dialog for a year's entries, exits or services. The tab picks the movement; the left
 * pane picks year, period kind, bar or pie page and value or quantity. "&Gerar" copies these into
 * m_query and runs the statistics procedure through openQuery. It then refills both charts and the
 * memory pipeline and prints the report with a PNG of the visible chart. Later tab changes rerun
 * the same m_query for the new movement, while ChartByValue is shared by every instance.
 */
#include "fiscal/reports/MovementChart.h"

#include "fiscal/reports/ListingRules.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Statement.h"
#include "framework/report/Report.h"
#include "framework/report/ReportForm.h"
#include "framework/routines/MessageBoxes.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

using movement::Movement;
using movement::PeriodKind;

// False at start: the first opening in a run counts documents.
bool TsysFormGrafMovimento::ChartByValue = false;

// Built once; the order matches both the tab order and the Movement values used as indexes.
const QStringList &TsysFormGrafMovimento::ChartPanelCaptions()
{
    static const QStringList captions{QStringLiteral("GRÁFICO DAS ENTRADAS"), QStringLiteral("GRÁFICO DAS SAÍDAS"),
                                      QStringLiteral("GRÁFICO DOS SERVIÇOS")};
    return captions;
}

namespace {

// Both views start empty; FillBarChart and FillPieChart give them series only after a query runs.
QChartView *newChartView(QWidget *parent, const QString &name)
{
    auto *chart = new QChart;
    chart->setTitle(QString());   // the title is hidden: the panel above names the movement
    chart->setAnimationOptions(QChart::NoAnimation);
    auto *view = new QChartView(chart, parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(420, 260);
    return view;
}

} // namespace

TsysFormGrafMovimento::TsysFormGrafMovimento(books::BookEnv env, QWidget *parent)
    : TsysFormDialogo(parent), m_env(env)
{
    setObjectName(QStringLiteral("TsysFormGrafMovimento"));
    setWindowTitle(QStringLiteral("Gráfico"));
    def_labComentario->setText(QStringLiteral("Gráfico de Movimentações"));
    def_labDescComentario->setText(QStringLiteral("Selecione abaixo o período e pressione 'Calcular'."));
    def_btnCancelar->setText(QStringLiteral("&Fechar"));

    auto *layout = new QVBoxLayout(ClientArea());
    TabSet1 = new QTabBar(ClientArea());
    TabSet1->setObjectName(QStringLiteral("TabSet1"));
    TabSet1->addTab(QStringLiteral("&Entradas"));
    TabSet1->addTab(QStringLiteral("&Saídas"));
    TabSet1->addTab(QStringLiteral("Ser&viços"));
    TabSet1->setShape(QTabBar::RoundedSouth);
    layout->addWidget(TabSet1);

    panelMes = new QLabel(ChartPanelCaptions().first(), ClientArea());
    panelMes->setObjectName(QStringLiteral("panelMes"));
    panelMes->setAlignment(Qt::AlignCenter);
    panelMes->setFrameShape(QFrame::Panel);
    panelMes->setFrameShadow(QFrame::Raised);
    QFont bold = panelMes->font();
    bold.setBold(true);
    panelMes->setFont(bold);
    panelMes->setMinimumHeight(24);
    layout->addWidget(panelMes);

    auto *body = new QHBoxLayout;
    auto *options = new QGridLayout;
    int row = 0;
    options->addWidget(new QLabel(QStringLiteral("Ano")), row++, 0);
    cboAnoEstatistica = new QComboBox(ClientArea());
    cboAnoEstatistica->setObjectName(QStringLiteral("cboAnoEstatistica"));
    options->addWidget(cboAnoEstatistica, row++, 0);
    options->addWidget(new QLabel(QStringLiteral("Período")), row++, 0);
    cboTipo = new QComboBox(ClientArea());
    cboTipo->setObjectName(QStringLiteral("cboTipo"));
    cboTipo->addItems({QStringLiteral("Mensal"), QStringLiteral("Trimestral"), QStringLiteral("Semestral")});
    options->addWidget(cboTipo, row++, 0);
    options->addWidget(new QLabel(QStringLiteral("Tipo Grafíco")), row++, 0);
    lstTipoGrafico = new QListWidget(ClientArea());
    lstTipoGrafico->setObjectName(QStringLiteral("lstTipoGrafico"));
    lstTipoGrafico->addItems({QStringLiteral("Barra"), QStringLiteral("Pizza")});
    lstTipoGrafico->setMaximumHeight(48);
    options->addWidget(lstTipoGrafico, row++, 0);
    btnEstatisticaQuantidade = new QToolButton(ClientArea());
    btnEstatisticaQuantidade->setObjectName(QStringLiteral("btnEstatisticaQuantidade"));
    btnEstatisticaQuantidade->setText(QStringLiteral("&Quantidade"));
    btnEstatisticaValor = new QToolButton(ClientArea());
    btnEstatisticaValor->setObjectName(QStringLiteral("btnEstatisticaValor"));
    btnEstatisticaValor->setText(QStringLiteral("&Valor"));
    // A QButtonGroup is exclusive by default, so checking one speed button unchecks the other.
    auto *speed = new QButtonGroup(this);
    for (QToolButton *b : {btnEstatisticaQuantidade, btnEstatisticaValor}) {
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        speed->addButton(b);
        options->addWidget(b, row++, 0);
    }
    BitBtn1 = new QPushButton(QStringLiteral("&Gerar"), ClientArea());
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    options->addWidget(BitBtn1, row++, 0);
    // The stretch on the row after the last control keeps the options at the top of the pane.
    options->setRowStretch(row, 1);
    auto *optionsPane = new QWidget(ClientArea());
    optionsPane->setLayout(options);
    optionsPane->setFixedWidth(170);
    options->setContentsMargins(0, 0, 0, 0);
    body->addWidget(optionsPane);

    ntbGraficoEstatistica = new QStackedWidget(ClientArea());
    ntbGraficoEstatistica->setObjectName(QStringLiteral("ntbGraficoEstatistica"));
    DBChart1 = newChartView(ntbGraficoEstatistica, QStringLiteral("DBChart1"));
    DBChart3 = newChartView(ntbGraficoEstatistica, QStringLiteral("DBChart3"));
    // Page 0 is bars and page 1 is pie, matching the list rows; lstTipoGraficoClick and
    // SaveChartBitmap rely on this order.
    ntbGraficoEstatistica->addWidget(DBChart1);
    ntbGraficoEstatistica->addWidget(DBChart3);
    body->addWidget(ntbGraficoEstatistica, 1);
    layout->addLayout(body, 1);

    // The columns are the period's first day, its value or count, and its caption, in the order
    // showRows appends them.
    ppBDEGrafico = std::make_unique<report::MemoryPipeline>(
        QStringLiteral("ppBDEGrafico"), QStringList{QStringLiteral("RMES"), QStringLiteral("RVALOR"), QStringLiteral("Mes")});
    ppReport1 = new report::Report(this);
    ppReport1->setObjectName(QStringLiteral("ppReport1"));
    ppReport1->addPipeline(ppBDEGrafico.get());
    ppReport1->addHandler(QStringLiteral("ppDetailBand2BeforePrint"), [this](report::ReportEvent &ev) {
        // The template may lack the picture: then it prints without it.
        if (report::Component *image = ev.findComponent(QStringLiteral("ppImage_grafico")))
            image->image = m_picture;
    });
    ppReport1->addHandler(QStringLiteral("EmpresaCalc"), [this](report::ReportEvent &ev) {
        ev.value = m_companyName;
    });
    ppReport1->addHandler(QStringLiteral("TituloCalc"), [this](report::ReportEvent &ev) {
        // Built from m_query rather than from the combos, so it matches the printed data even if
        // they changed afterwards, e.g. "GRÁFICO DAS SAÍDAS - 2023 - Trimestral".
        ev.value = QStringLiteral("%1 - %2 - %3").arg(ChartPanelCaptions().value(int(m_movement)),
                                                     QString::number(m_query.year), cboTipo->itemText(int(m_query.kind)));
    });
    ppReport1->addHandler(QStringLiteral("ValorGetText"), [this](report::ReportEvent &ev) {
        // A number of documents prints whole.
        if (!m_query.byValue && ev.text.endsWith(QStringLiteral(",00")))
            ev.text.chop(3);
    });
    ppReport1->addHandler(QStringLiteral("ColunaPrint"), [this](report::ReportEvent &ev) {
        ev.component->text = m_query.byValue ? QStringLiteral("VALOR") : QStringLiteral("QUANTIDADE");
    });

    // FormCreate: the working year, monthly bars, the template of the reports folder.
    const int working = m_env.ctl && m_env.ctl->Ano ? int(m_env.ctl->Ano) : QDate::currentDate().year();
    for (int y : ListingRules::ReportYears(1995, working, QDate::currentDate().year()))
        cboAnoEstatistica->addItem(QString::number(y));
    cboAnoEstatistica->setCurrentText(QString::number(working));
    cboTipo->setCurrentIndex(0);
    lstTipoGrafico->setCurrentRow(0);
    (ChartByValue ? btnEstatisticaValor : btnEstatisticaQuantidade)->setChecked(true);
    ppReport1->setTemplateFileName(TsysFormReport::reportsFolder() + QStringLiteral("grafico.rtm"));

    connect(TabSet1, &QTabBar::currentChanged, this, &TsysFormGrafMovimento::TabSet1Change);
    connect(lstTipoGrafico, &QListWidget::currentRowChanged, this, [this] { lstTipoGraficoClick(); });
    connect(btnEstatisticaValor, &QToolButton::clicked, this, &TsysFormGrafMovimento::btnEstatisticaValorClick);
    connect(btnEstatisticaQuantidade, &QToolButton::clicked, this, &TsysFormGrafMovimento::btnEstatisticaQuantidadeClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TsysFormGrafMovimento::BitBtn1Click);
    resize(860, 560);
}

TsysFormGrafMovimento::~TsysFormGrafMovimento() = default;

void TsysFormGrafMovimento::TabSet1Change(int index)
{
    // Indexes outside the three tabs, such as -1 when no tab is current, change nothing.
    if (index < 0 || index > 2)
        return;
    // The movement is kept even when no query is open, so the next "&Gerar" uses this tab.
    m_movement = Movement(index);
    panelMes->setText(ChartPanelCaptions().value(index));
    // The chart follows the tab at once: an open query runs again for the other movement with
    // the same year, period kind and value choice.
    if (m_open) {
        try {
            openQuery();
        } catch (const std::exception &e) {
            ShowError(QStringLiteral("Erro ao exibir o Gráfico !!! \n") + QString::fromUtf8(e.what()));
        }
    }
}

void TsysFormGrafMovimento::lstTipoGraficoClick()
{
    // With no current row (-1), the bars page is shown.
    ntbGraficoEstatistica->setCurrentIndex(qMax(0, lstTipoGrafico->currentRow()));
}

void TsysFormGrafMovimento::btnEstatisticaValorClick()
{
    // Only the shared flag changes; the chart shows values after the next "&Gerar", because
    // m_query.byValue is copied there.
    ChartByValue = true;
    btnEstatisticaValor->setChecked(true);
}

void TsysFormGrafMovimento::btnEstatisticaQuantidadeClick()
{
    ChartByValue = false;
    btnEstatisticaQuantidade->setChecked(true);
}

void TsysFormGrafMovimento::openQuery()
{
    // Cleared first: if RunStatistics throws, m_open stays false, so later tab changes do not
    // rerun a failed query, and m_rows keeps its earlier rows.
    m_open = false;
    m_rows = movement::RunStatistics(m_env.dm->conn(), m_movement, m_query);
    m_open = true;
    showRows();
}

void TsysFormGrafMovimento::showRows()
{
    movement::FillBarChart(*DBChart1->chart(), m_rows);
    movement::FillPieChart(*DBChart3->chart(), m_rows);
    ppBDEGrafico->clear();
    for (const movement::StatisticsRow &r : m_rows) {
        // A count prints as a whole number, a value as an amount.
        const QVariant value = m_query.byValue ? QVariant::fromValue(r.valor) : QVariant(qint64(r.valor.raw() / 10000));
        // The period's first day becomes a date-time at midnight.
        ppBDEGrafico->appendRow({QDateTime(r.mes, QTime(0, 0)), value, r.caption()});
    }
}

void TsysFormGrafMovimento::SaveChartBitmap()
{
    // Page 1 of the stack is the pie, so the picture matches what is on screen.
    const QImage image = movement::RenderChart(m_rows, ntbGraficoEstatistica->currentIndex() == 1);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    m_picture = png;
}

void TsysFormGrafMovimento::BitBtn1Click()
{
    TsysDataModules &dm = *m_env.dm;
    // Remembered so that only a transaction begun here is committed or rolled back.
    const bool wasOpen = dm.ValtriServer->InTransaction();
    try {
        if (!wasOpen)
            dm.ValtriServer->StartTransaction();
        bool yearOk = false;
        // Without a ctl, company and branch are 0.
        m_query.empresa = m_env.ctl ? m_env.ctl->Empresa : 0;
        m_query.filial = m_env.ctl ? m_env.ctl->Estabelecimento : 0;
        // An empty or non-numeric year leaves yearOk false and ends the run through the catch
        // below.
        m_query.year = cboAnoEstatistica->currentText().toInt(&yearOk);
        if (!yearOk)
            throw std::runtime_error("Selecione o ano.");
        // The period index is clamped to 0..2; no selection (-1) gives the first kind.
        m_query.kind = PeriodKind(qBound(0, cboTipo->currentIndex(), 2));
        m_query.byValue = ChartByValue;
        openQuery();
        // An empty result prints nothing, but the charts were still refreshed and the transaction
        // is still committed.
        if (!m_rows.isEmpty()) {
            db::Statement name(dm.conn(), QStringLiteral("select em_nomerazao from empresa where id_empresa = :id"));
            name.bind(QStringLiteral("id"), m_query.empresa);
            name.open();
            // A company id with no row gives an empty name on the report.
            m_companyName = name.next() ? name.value(0).toString() : QString();
            name.close();
            // The picture is stored before printing so the detail band's handler finds it.
            SaveChartBitmap();
            ppReport1->loadTemplate();
            ppReport1->setAllowPrintToFile(true);
            ppReport1->print(this);
        }
        // Committed only if this run opened the transaction and it is still active.
        if (!wasOpen && dm.ValtriServer->InTransaction())
            dm.ValtriServer->Commit();
    } catch (const std::exception &e) {
        // Only the transaction this run started is rolled back; an outer caller's stays open.
        if (!wasOpen && dm.ValtriServer->InTransaction())
            dm.ValtriServer->Rollback();
        ShowError(QStringLiteral("Erro ao exibir o Gráfico !!! \n") + QString::fromUtf8(e.what()));
    }
}
