#include "framework/register/LogViewer.h"

#include "framework/db/DbError.h"
#include "framework/datamodule/DataModule.h"
#include "framework/mainwin/MainWindowBase.h"
#include "framework/mainwin/ScreenFactory.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/Cp1252.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/SysError.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

LogFilter LogFilter::defaultFor(const QDate &today)
{
    LogFilter f;
    // From the very first instant of the month: nothing of its first minute is hidden.
    f.from = QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0, 0));
    f.to = QDateTime(today, QTime(23, 59, 59, 999));
    return f;
}

SqlCommand BuildLogSQL(const LogFilter &filter)
{
    SqlCommand c;
    // The columns in the order the grid shows them.
    c.lines << QStringLiteral("select id_usuario, lg_data_maq, lg_tabela, lg_historico, id_empresa, id_filial,"
                              " id_log_record from log_record");
    c.lines << QStringLiteral("where lg_data_maq >=:dataini and lg_data_maq <=:datafinal");
    c.params.append({QStringLiteral("dataini"), db::Value(filter.from)});
    c.params.append({QStringLiteral("datafinal"), db::Value(filter.to)});
    if (filter.userId != 0) {
        c.lines << QStringLiteral("and id_usuario=:us");
        c.params.append({QStringLiteral("us"), db::Value(filter.userId)});
    }
    if (!filter.table.isEmpty()) {
        c.lines << QStringLiteral("and lg_tabela=:tb");
        c.params.append({QStringLiteral("tb"), db::Value(filter.table), QueryParam::Match::Equal});
    }
    if (filter.order == LogFilter::DataHora)
        c.lines << QStringLiteral("order by lg_data_maq");
    else if (filter.order == LogFilter::Usuario)
        c.lines << QStringLiteral("order by id_usuario");
    return c;
}

TsysDlgLOG::TsysDlgLOG(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sysDlgLOG"));
    setWindowTitle(QStringLiteral("LOG"));
    setAttribute(Qt::WA_DeleteOnClose);
    SetDockable(this, true);
    if (!sysDataModules)
        throw EsysDatabaseError(QStringLiteral("Módulo de dados não criado"));
    db::Connection *conn = &sysDataModules->conn();
    qryLog = new SqlQuery(conn, this);
    qryLog->setObjectName(QStringLiteral("qryLog"));
    qryUsuarios = new SqlQuery(conn, this);
    qryUsuarios->setObjectName(QStringLiteral("qryUsuarios"));
    qryUsuarios->setSql(QStringLiteral("SELECT * FROM usuario order by us_login"));

    auto *outer = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    outer->addLayout(grid);
    dtpInicial = new QDateTimeEdit(this);
    dtpFinal = new QDateTimeEdit(this);
    for (QDateTimeEdit *d : {dtpInicial, dtpFinal}) {
        d->setDisplayFormat(display::DateTimeMask);
        d->setCalendarPopup(true);
    }
    dtpInicial->setObjectName(QStringLiteral("dtpInicial"));
    dtpFinal->setObjectName(QStringLiteral("dtpFinal"));
    cboUsuario = new QComboBox(this);
    cboUsuario->setObjectName(QStringLiteral("cboUsuario"));
    // The user list and the table box take what is left of the row, so that the filters fit a tab
    // of a 1024-pixel main window beside its side panel.
    cboUsuario->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cboUsuario->setMinimumContentsLength(12);
    edtTabela = new QLineEdit(this);
    edtTabela->setObjectName(QStringLiteral("edtTabela"));
    edtTabela->setMaxLength(60);
    edtTabela->setMinimumWidth(80);
    cboOrdem = new QComboBox(this);
    cboOrdem->setObjectName(QStringLiteral("cboOrdem"));
    cboOrdem->addItems({QStringLiteral("Inclusão"), QStringLiteral("Data/Hora"), QStringLiteral("Usuário")});
    btnPesquisar = new QPushButton(QIcon(QStringLiteral(":/register/LOCATE.png")), QStringLiteral("Pesquisar"), this);
    btnPesquisar->setObjectName(QStringLiteral("btnPesquisar"));
    btnFechar = new QPushButton(QIcon(QStringLiteral(":/register/CLOSE.png")), QStringLiteral("&Fechar"), this);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    grid->addWidget(new QLabel(QStringLiteral("Data/Hora Inicial"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Data/Hora Final"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Usuário"), this), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Tabela"), this), 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Ordem"), this), 0, 4);
    grid->addWidget(dtpInicial, 1, 0);
    grid->addWidget(dtpFinal, 1, 1);
    grid->addWidget(cboUsuario, 1, 2);
    grid->addWidget(edtTabela, 1, 3);
    grid->addWidget(cboOrdem, 1, 4);
    // The two buttons stand one above the other beside the filters.
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(btnPesquisar);
    buttons->addWidget(btnFechar);
    grid->addLayout(buttons, 0, 5, 2, 1);
    grid->setColumnStretch(2, 2);
    grid->setColumnStretch(3, 1);

    gridLog = new QTableView(this);
    gridLog->setObjectName(QStringLiteral("gridLog"));
    gridLog->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridLog->setAlternatingRowColors(true);
    gridLog->verticalHeader()->hide();
    gridLog->verticalHeader()->setDefaultSectionSize(20);
    gridModel = new DataSetModel(qryLog, this);
    gridLog->setModel(gridModel);
    outer->addWidget(gridLog, 1);

    connect(btnPesquisar, &QPushButton::clicked, this, [this] {
        try {
            Pesquisar();
        } catch (const std::exception &e) {
            ShowError(errorText(e));
        }
    });
    connect(btnFechar, &QPushButton::clicked, this, &QWidget::close);

    const LogFilter f = LogFilter::defaultFor(QDate::currentDate());
    dtpInicial->setDateTime(f.from);
    dtpFinal->setDateTime(f.to);
    // The user list: login, name and code of every user.
    qryUsuarios->open();
    cboUsuario->addItem(QString(), 0);
    const int login = qryUsuarios->fieldByName(QStringLiteral("US_LOGIN")).index();
    const int name = qryUsuarios->fieldByName(QStringLiteral("US_NOME")).index();
    const int id = qryUsuarios->fieldByName(QStringLiteral("ID_USUARIO")).index();
    for (int i = 0; i < qryUsuarios->recordCount(); ++i)
        cboUsuario->addItem(QStringLiteral("%1 - %2 (%3)")
                                .arg(qryUsuarios->valueAt(i, login).toString(),
                                     qryUsuarios->valueAt(i, name).toString(),
                                     qryUsuarios->valueAt(i, id).toString()),
                            qryUsuarios->valueAt(i, id));
}

TsysDlgLOG::~TsysDlgLOG() = default;

LogFilter TsysDlgLOG::Filter() const
{
    LogFilter f;
    f.from = dtpInicial->dateTime();
    f.to = dtpFinal->dateTime();
    // The picker shows seconds: the final second counts whole.
    if (f.to.time().msec() == 0)
        f.to = f.to.addMSecs(999);
    f.userId = cboUsuario->currentData().toInt();
    f.table = edtTabela->text();
    f.order = LogFilter::Order(qMax(0, cboOrdem->currentIndex()));
    return f;
}

void TsysDlgLOG::Pesquisar()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore
    {
        ~Restore() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    const LogFilter filter = Filter();
    cp1252::requireEncodable(filter.table, QStringLiteral("Tabela"));
    qryLog->clearSql();
    BuildLogSQL(filter).assignTo(*qryLog);
    qryLog->open();
    struct Col
    {
        const char *field;
        const char *label;
    };
    for (const Col &c : {Col{"ID_USUARIO", "Usuário"}, Col{"LG_DATA_MAQ", "Data Maq."}, Col{"LG_TABELA", "Tabela"},
                         Col{"LG_HISTORICO", "Histórico"}, Col{"ID_EMPRESA", "Empresa"}, Col{"ID_FILIAL", "Filial"}})
        if (DataField *f = qryLog->findField(QString::fromLatin1(c.field)))
            f->setDisplayLabel(QString::fromUtf8(c.label));
    if (DataField *f = qryLog->findField(QStringLiteral("ID_LOG_RECORD")))
        f->setVisible(false);
    gridLog->resizeColumnsToContents();
    // The history takes the grid's free width, not the branch column at the end.
    gridLog->horizontalHeader()->setSectionResizeMode(gridModel->columnOf(QStringLiteral("LG_HISTORICO")),
                                                      QHeaderView::Stretch);
}

void TsysDlgLOG::closeEvent(QCloseEvent *e)
{
    QWidget::closeEvent(e);
    if (e->isAccepted())
        AfterDockedFormClose(MainWindow(), this);
}

void ShowLog(QWidget *mainWindow)
{
    ShowDockedForm(mainWindow, [] { return new TsysDlgLOG; });
}

void InstallLogViewer() { mainWindowScreens().openLogViewer = ShowLog; }
