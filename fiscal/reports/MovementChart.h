#pragma once
// TsysFormGrafMovimento: the movement chart of the current branch's year (entries, exits or
// services; value or number of documents; by month, quarter or half-year; bars or a pie), and
// "&Gerar", which prints it through grafico.rtm with the chart's picture in the template's image
// "ppImage_grafico". The picture goes to the template in memory: no shared file is written, so
// two users never print each other's chart and a read-only reports folder does not matter.

#include "fiscal/books/BookBase.h"
#include "fiscal/reports/MovementStatistics.h"
#include "framework/mainwin/DialogForm.h"

#include <QByteArray>
#include <memory>

class QChartView;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace report { class MemoryPipeline; class Report; }

class TsysFormGrafMovimento : public TsysFormDialogo
{
    Q_OBJECT
public:
    explicit TsysFormGrafMovimento(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);
    ~TsysFormGrafMovimento() override;

    QTabBar *TabSet1 = nullptr;
    QLabel *panelMes = nullptr;
    QComboBox *cboAnoEstatistica = nullptr;
    QComboBox *cboTipo = nullptr;
    QListWidget *lstTipoGrafico = nullptr;
    QToolButton *btnEstatisticaQuantidade = nullptr;
    QToolButton *btnEstatisticaValor = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QStackedWidget *ntbGraficoEstatistica = nullptr;
    QChartView *DBChart1 = nullptr;   // bars
    QChartView *DBChart3 = nullptr;   // pie
    report::Report *ppReport1 = nullptr;
    std::unique_ptr<report::MemoryPipeline> ppBDEGrafico;   // RMES, RVALOR, Mes

    // Which speed button was pressed last: kept for the whole run (every later opening of the
    // screen sums values after "&Valor" until "&Quantidade" is pressed).
    static bool ChartByValue;
    static const QStringList &ChartPanelCaptions();

    // The statistics query of the tab: its movement, whether it is open, and its rows.
    movement::Movement QueryMovement() const { return m_movement; }
    bool QueryOpen() const { return m_open; }
    const QList<movement::StatisticsRow> &Rows() const { return m_rows; }
    movement::StatisticsQuery LastQuery() const { return m_query; }
    // The picture the last "&Gerar" put into the template (PNG); empty before.
    const QByteArray &ChartPicture() const { return m_picture; }

    void TabSet1Change(int index);
    void lstTipoGraficoClick();
    void btnEstatisticaValorClick();
    void btnEstatisticaQuantidadeClick();
    void BitBtn1Click();
    // The picture of the chart on the page shown (bars or pie), as PNG bytes in memory.
    void SaveChartBitmap();

private:
    void openQuery();
    void showRows();

    books::BookEnv m_env;
    movement::Movement m_movement = movement::Movement::Entries;
    movement::StatisticsQuery m_query;
    QList<movement::StatisticsRow> m_rows;
    bool m_open = false;
    QByteArray m_picture;
    QString m_companyName;
};
