#include "fiscal/exchange/IntegrationCentre.h"

#include "fiscal/common/ImportProblemDialog.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "fiscal/exchange/AccountingIntegration.h"
#include "fiscal/exchange/ManagementIntegration.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/DisplayFormats.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char *const kPages[] = {"Dados", "Pelmora", "Pagon", "Zimber"};

// The five options of page "Pelmora", stored in the user's settings under the check boxes'
// names: settings files already written hold them under these keys.
const char *const kStoredOptions[] = {"chkApuracao", "chkCompra", "chkServico", "chkServicoTomado", "chkVenda"};

std::unique_ptr<QSettings> integrationSettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Valtri"),
                                       QStringLiteral("Integracao"));
}

// A code combo and a name combo over the same rows, kept on the same row.
void pair(QComboBox *code, QComboBox *name)
{
    QObject::connect(code, &QComboBox::currentIndexChanged, name, [name](int i) {
        if (name->currentIndex() != i)
            name->setCurrentIndex(i);
    });
    QObject::connect(name, &QComboBox::currentIndexChanged, code, [code](int i) {
        if (code->currentIndex() != i)
            code->setCurrentIndex(i);
    });
}

void fill(QComboBox *code, QComboBox *name, db::Statement &q)
{
    const QSignalBlocker b1(code), b2(name);
    code->clear();
    name->clear();
    for (q.open(); q.next();) {
        const int id = int(q.value(0).toInt());
        code->addItem(QString::number(id), id);
        name->addItem(q.value(1).toString(), id);
    }
    code->setCurrentIndex(-1);
    name->setCurrentIndex(-1);
}

void select(QComboBox *code, int id)
{
    const int i = code->findData(id);
    if (i >= 0)
        code->setCurrentIndex(i);
}

int selectedId(const QComboBox *code)
{
    return code->currentIndex() >= 0 ? code->currentData().toInt() : 0;
}

} // namespace

std::function<void(TsysDatabase &)> TsysDlgCentralIntegracao::OpenConnection = [](TsysDatabase &d) { d.Open(); };

std::function<void(QWidget *)> TsysDlgCentralIntegracao::ShowProblems = [](QWidget *list) {
    if (auto *d = qobject_cast<QDialog *>(list))
        d->exec();
};

TsysDlgCentralIntegracao::TsysDlgCentralIntegracao(const QString &startPage, QWidget *parent) : TsysFormDialogo(parent)
{
    setObjectName(QStringLiteral("sysDlgCentralIntegracao"));
    setWindowTitle(QStringLiteral("Central de Integração Davedove Valtri"));
    def_labComentario->setText(QStringLiteral("Central de Integração"));
    def_labDescComentario->setText(QStringLiteral(
        "Traz a movimentação do Zimber para os livros fiscais e lança as compras no Kolvar."));
    btnFechar = def_btnCancelar;
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnFechar->setText(QStringLiteral("Fechar"));

    QWidget *body = ClientArea();
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(8, 8, 8, 4);
    auto *row = new QHBoxLayout;
    outer->addLayout(row, 1);

    // --- the module column
    auto *panel = new QFrame(body);
    panel->setObjectName(QStringLiteral("Panel2"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto *col = new QVBoxLayout(panel);
    auto *title = new QLabel(QStringLiteral("Módulo"), panel);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    grpModulos = new QButtonGroup(this);
    grpModulos->setExclusive(true);
    struct ButtonDef { QToolButton **button; const char *name, *caption, *hint; int tag; };
    const ButtonDef buttons[] = {
        {&btnDados, "btnDados", "Dados", "Importar dados gerais", 0},
        {&btnPelmora, "btnPelmora", "Pelmora", "Importar movimentação do Pelmora", 0},
        {&btnPagon, "btnPagon", "Pagon", "Importar movimentação do Pagon", 1},
        {&btnZimber, "btnZimber", "Zimber", "Importar movimentação do Zimber ", 2},
        {&btnKolvar, "btnKolvar", "Kolvar", "Importar movimentação do Kolvar", 2},
    };
    for (const ButtonDef &b : buttons) {
        auto *t = new QToolButton(panel);
        t->setObjectName(QString::fromLatin1(b.name));
        t->setText(QString::fromLatin1(b.caption));
        t->setToolTip(QString::fromUtf8(b.hint));
        t->setCheckable(true);
        t->setToolButtonStyle(Qt::ToolButtonTextOnly);
        t->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        t->setMinimumSize(96, 40);
        t->setProperty("Tag", b.tag);
        grpModulos->addButton(t);
        col->addWidget(t);
        *b.button = t;
    }
    col->addStretch(1);
    connect(grpModulos, &QButtonGroup::buttonClicked, this, &TsysDlgCentralIntegracao::btnClick);
    row->addWidget(panel);

    // --- the pages
    auto *right = new QVBoxLayout;
    labModulo = new QLabel(QStringLiteral("Módulo Dados"), body);
    labModulo->setObjectName(QStringLiteral("labModulo"));
    QFont big = labModulo->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    labModulo->setFont(big);
    right->addWidget(labModulo);
    ntbModulos = new QStackedWidget(body);
    ntbModulos->setObjectName(QStringLiteral("ntbModulos"));
    for (const char *name : kPages) {
        auto *page = new QWidget(ntbModulos);
        page->setObjectName(QString::fromLatin1(name));
        ntbModulos->addWidget(page);
    }
    auto *dados = new QVBoxLayout(ntbModulos->widget(0));
    auto *hint = new QLabel(QStringLiteral("Escolha um módulo à esquerda."), ntbModulos->widget(0));
    hint->setAlignment(Qt::AlignCenter);
    hint->setEnabled(false);
    dados->addWidget(hint);
    buildPelmoraPage(ntbModulos->widget(1));
    buildZimberPage(ntbModulos->widget(3));
    right->addWidget(ntbModulos, 1);
    row->addLayout(right, 1);

    // --- the period
    auto *period = new QHBoxLayout;
    auto dateEdit = [&](const char *name, const char *caption) {
        auto *label = new QLabel(QString::fromUtf8(caption), body);
        auto *e = new QDateEdit(body);
        e->setObjectName(QString::fromLatin1(name));
        e->setDisplayFormat(display::DateMask);
        e->setCalendarPopup(true);
        label->setBuddy(e);
        period->addWidget(label);
        period->addWidget(e);
        return e;
    };
    dt_Inicial = dateEdit("dt_Inicial", "Data &Inicial:");
    period->addSpacing(16);
    dt_Final = dateEdit("dt_Final", "Data &Final :");
    period->addStretch(1);
    outer->addLayout(period);

    btnIniciar = new QPushButton(QStringLiteral("Iniciar Integração"), this);
    btnIniciar->setObjectName(QStringLiteral("btnIniciar"));
    btnIniciar->setEnabled(false);
    ButtonBar()->addWidget(btnIniciar);
    connect(btnIniciar, &QPushButton::clicked, this, &TsysDlgCentralIntegracao::btnIniciarClick);

    setMinimumSize(687, 460);

    // The starting page: "Dados", as the form has always opened; the accounting options'
    // menu item opens it on "Pelmora".
    dt_Inicial->setDate(PeriodDate(false));
    dt_Final->setDate(PeriodDate(true));
    const bool pelmora = sysControl && sysControl->SystemName.compare(QLatin1String("Kolvar"), Qt::CaseInsensitive) == 0;
    const bool zimber = !sysControl || sysControl->SystemName.isEmpty() ||
                        sysControl->SystemName.compare(QLatin1String("Pelmora"), Qt::CaseInsensitive) == 0;
    btnPelmora->setEnabled(pelmora);
    btnPagon->setEnabled(false);
    btnZimber->setEnabled(zimber);
    btnKolvar->setEnabled(false);
    readSettings();
    if (startPage == QLatin1String("Pelmora")) {
        btnPelmora->setChecked(true);
        ShowPage(QStringLiteral("Pelmora"), 0);
    } else {
        btnDados->setChecked(true);
        ShowPage(QStringLiteral("Dados"), 0);
    }
}

TsysDlgCentralIntegracao::~TsysDlgCentralIntegracao()
{
    writeSettings();
}

void TsysDlgCentralIntegracao::FormCreate()
{
    TsysFormDialogo::FormCreate();
}

void TsysDlgCentralIntegracao::buildPelmoraPage(QWidget *page)
{
    auto *grid = new QGridLayout(page);
    auto *lab = new QLabel(QStringLiteral("Empresa do Kolvar"), page);
    grid->addWidget(lab, 0, 0, 1, 2);
    editEmpFiscal = new QComboBox(page);
    editEmpFiscal->setObjectName(QStringLiteral("editEmpFiscal"));
    editEmpFiscal->setToolTip(QStringLiteral("Cód. Empresa"));
    editEmpFiscal->setMinimumWidth(80);
    cboNomeEmpresaFiscal = new QComboBox(page);
    cboNomeEmpresaFiscal->setObjectName(QStringLiteral("cboNomeEmpresaFiscal"));
    cboNomeEmpresaFiscal->setToolTip(QStringLiteral("Nome Empresa"));
    cboNomeEmpresaFiscal->setMinimumContentsLength(30);
    pair(editEmpFiscal, cboNomeEmpresaFiscal);
    grid->addWidget(editEmpFiscal, 1, 0);
    grid->addWidget(cboNomeEmpresaFiscal, 1, 1, 1, 3);

    auto *group = new QGroupBox(QStringLiteral("Importar"), page);
    auto *g = new QGridLayout(group);
    auto check = [&](const char *name, const char *caption) {
        auto *c = new QCheckBox(QString::fromUtf8(caption), group);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    chkCompra = check("chkCompra", "Importar Compras");
    chkVenda = check("chkVenda", "Importar Vendas");
    chkServico = check("chkServico", "Importar Serviços");
    chkServicoTomado = check("chkServicoTomado", "Importar Tomados");
    chkApuracao = check("chkApuracao", "Importar Apuração");
    auto combo = [&](const char *name) {
        auto *c = new QComboBox(group);
        c->setObjectName(QString::fromLatin1(name));
        c->addItem(QStringLiteral("Não agrupar"), 0);
        c->addItem(QStringLiteral("Agrupar por Dia"), 1);
        c->setEnabled(false);
        return c;
    };
    comboCompra = combo("comboCompra");
    comboVenda = combo("comboVenda");
    comboServico = combo("comboServico");
    g->addWidget(chkCompra, 0, 0);
    g->addWidget(comboCompra, 0, 1);
    g->addWidget(chkVenda, 1, 0);
    g->addWidget(comboVenda, 1, 1);
    g->addWidget(chkServico, 2, 0);
    g->addWidget(comboServico, 2, 1);
    g->addWidget(chkServicoTomado, 3, 0);
    g->addWidget(chkApuracao, 4, 0);
    // Only the purchases are posted: the other options would end in "Integração Concluída"
    // having posted nothing.
    for (QCheckBox *c : {chkVenda, chkServico, chkServicoTomado, chkApuracao}) {
        c->setChecked(false);
        c->setEnabled(false);
        c->setToolTip(QStringLiteral("Ainda não lançado pela integração"));
    }
    grid->addWidget(group, 2, 0, 1, 4);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(3, 1);
}

void TsysDlgCentralIntegracao::buildZimberPage(QWidget *page)
{
    auto *grid = new QGridLayout(page);
    auto combo = [&](const char *name, int width) {
        auto *c = new QComboBox(page);
        c->setObjectName(QString::fromLatin1(name));
        if (width > 0)
            c->setMinimumContentsLength(width);
        return c;
    };
    grid->addWidget(new QLabel(QStringLiteral("Empresa"), page), 0, 0, 1, 2);
    wwLkupId_empresa = combo("wwLkupId_empresa", 5);
    wwLkupNomeRazao = combo("wwLkupNomeRazao", 30);
    grid->addWidget(wwLkupId_empresa, 1, 0);
    grid->addWidget(wwLkupNomeRazao, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Filial"), page), 2, 0, 1, 2);
    wwLkupId_filial = combo("wwLkupId_filial", 5);
    wwLkNome_filial = combo("wwLkNome_filial", 30);
    grid->addWidget(wwLkupId_filial, 3, 0);
    grid->addWidget(wwLkNome_filial, 3, 1, 1, 2);
    pair(wwLkupId_empresa, wwLkupNomeRazao);
    pair(wwLkupId_filial, wwLkNome_filial);
    connect(wwLkupId_empresa, &QComboBox::currentIndexChanged, this, [this] { loadManagementBranches(); });

    auto *exportar = new QGroupBox(QStringLiteral("Exportar "), page);
    auto *ev = new QVBoxLayout(exportar);
    auto check = [](QWidget *parent, QVBoxLayout *l, const char *name, const char *caption, bool on) {
        auto *c = new QCheckBox(QString::fromUtf8(caption), parent);
        c->setObjectName(QString::fromLatin1(name));
        c->setChecked(on);
        l->addWidget(c);
        return c;
    };
    chkRepresentantesFical = check(exportar, ev, "chkRepresentantesFical", "Pessoas", true);
    chkComprasFiscal = check(exportar, ev, "chkComprasFiscal", "Compra", true);
    chkVendasFiscal = check(exportar, ev, "chkVendasFiscal", "Venda", true);
    chkServicoFiscal = check(exportar, ev, "chkServicoFiscal", "Serviço", true);
    chkCupomFiscal = check(exportar, ev, "chkCupomFiscal", "Cupom Fiscal", true);
    auto *mov = new QGroupBox(QStringLiteral("Movimentação: "), page);
    auto *mv = new QVBoxLayout(mov);
    chkLancadoFiscal = check(mov, mv, "chkLancadoFiscal", "Venda/Compra", true);
    chkDevolucaoFiscal = check(mov, mv, "chkDevolucaoFiscal", "Devolução", true);
    chkTransferenciaFiscal = check(mov, mv, "chkTransferenciaFiscal", "Transferência", true);
    chkTransporteFiscal = check(mov, mv, "chkTransporteFiscal", "Transporte", true);
    chkSaidaEntradaFiscal = check(mov, mv, "chkSaidaEntradaFiscal", "Saída/Entrada", false);
    chkConsumoFiscal = check(mov, mv, "chkConsumoFiscal", "Consumo", false);
    grid->addWidget(exportar, 4, 0, 1, 2);
    grid->addWidget(mov, 4, 2);

    auto *dep = new QHBoxLayout;
    dep->addWidget(new QLabel(QStringLiteral("Departamento"), page));
    cboDepartamentoFiscal = new QComboBox(page);
    cboDepartamentoFiscal->setObjectName(QStringLiteral("cboDepartamentoFiscal"));
    cboDepartamentoFiscal->addItem(QStringLiteral("Loja"), QStringLiteral("L"));
    cboDepartamentoFiscal->addItem(QStringLiteral("Depósito"), QStringLiteral("D"));
    cboDepartamentoFiscal->addItem(QStringLiteral("Geral"), QStringLiteral("G"));
    cboDepartamentoFiscal->setCurrentIndex(0);
    dep->addWidget(cboDepartamentoFiscal);
    dep->addStretch(1);
    grid->addLayout(dep, 5, 0, 1, 3);
    grid->setRowStretch(6, 1);
    grid->setColumnStretch(2, 1);
}

void TsysDlgCentralIntegracao::readSettings()
{
    auto s = integrationSettings();
    // Only "Importar Compras" can be ticked here; the other four stay off whatever was stored.
    chkCompra->setChecked(s->value(QStringLiteral("chkCompra"), false).toBool());
}

void TsysDlgCentralIntegracao::writeSettings() const
{
    auto s = integrationSettings();
    const QCheckBox *boxes[] = {chkApuracao, chkCompra, chkServico, chkServicoTomado, chkVenda};
    for (int i = 0; i < 5; ++i)
        s->setValue(QString::fromLatin1(kStoredOptions[i]), boxes[i]->isChecked());
}

void TsysDlgCentralIntegracao::btnClick(QAbstractButton *button)
{
    if (!button || !button->isEnabled())
        return;
    button->setChecked(true);
    ShowPage(button->objectName().mid(3), button->property("Tag").toInt());
}

void TsysDlgCentralIntegracao::ShowPage(const QString &page, int tag)
{
    for (int i = 0; i < ntbModulos->count(); ++i)
        if (ntbModulos->widget(i)->objectName() == page)
            ntbModulos->setCurrentIndex(i);
    labModulo->setText(QStringLiteral("Módulo ") + page);
    m_module = tag;
    // The accounting run starts only from its own page: from the empty "Dados" page it would
    // run with options nobody saw.
    const bool runnable = (tag == 0 && page == QLatin1String("Pelmora")) || tag == 2;
    btnIniciar->setEnabled(runnable && page != QLatin1String("Kolvar"));
    if (!sysDataModules)
        return;
    if (page == QLatin1String("Pelmora")) {
        if (openProduct(*sysDataModules->ValtriKolvar, QStringLiteral("Kolvar")))
            loadAccountingCompanies();
    } else if (page == QLatin1String("Zimber")) {
        if (openProduct(*sysDataModules->ValtriZimber, QStringLiteral("Zimber")))
            loadManagementCompanies();
    }
}

// Opens the product's connection when it is closed; the page is filled only once, the first
// time. False when it was open already or could not be opened.
bool TsysDlgCentralIntegracao::openProduct(TsysDatabase &database, const QString &product)
{
    if (database.Connected() && property(qPrintable(QStringLiteral("filled") + product)).toBool())
        return false;
    try {
        if (!database.Connected())
            OpenConnection(database);
        setProperty(qPrintable(QStringLiteral("filled") + product), true);
        return true;
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("Erro ao conectar a base do %1 \r").arg(product) + errorText(e));
        return false;
    }
}

void TsysDlgCentralIntegracao::loadAccountingCompanies()
{
    try {
        db::Statement q(sysDataModules->ValtriKolvar->connection(),
                        QStringLiteral("select id_empresa, em_nomerazao, id_empresa_fiscal from empresa order by em_nomerazao"));
        fill(editEmpFiscal, cboNomeEmpresaFiscal, q);
        // The accounting company linked to this one by an earlier run, else the one of the
        // same code.
        const int current = sysControl ? sysControl->Empresa : 0;
        db::Statement link(sysDataModules->ValtriKolvar->connection(),
                           QStringLiteral("select id_empresa from empresa where id_empresa_fiscal = :e order by id_empresa"));
        link.bind("e", current);
        link.open();
        const int linked = link.next() ? int(link.value(0).toInt()) : current;
        link.close();
        select(editEmpFiscal, linked);
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("Erro ao conectar a base do Kolvar \r") + errorText(e));
    }
}

void TsysDlgCentralIntegracao::loadManagementCompanies()
{
    try {
        db::Statement q(sysDataModules->ValtriZimber->connection(),
                        QStringLiteral("select id_empresa, em_nomerazao from empresa order by em_nomerazao"));
        fill(wwLkupId_empresa, wwLkupNomeRazao, q);
        // The management company last linked to the current company.
        db::Statement link(sysDataModules->conn(),
                           QStringLiteral("select id_empresa_zimber from empresa where id_empresa = :id_empresa"));
        link.bind("id_empresa", sysControl ? int(sysControl->Empresa) : 0);
        link.open();
        const int linked = link.next() ? int(link.value(0).toInt()) : 0;
        link.close();
        if (linked > 0)
            select(wwLkupId_empresa, linked);
        loadManagementBranches();
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("Erro ao conectar a base do Zimber \r") + errorText(e));
    }
}

void TsysDlgCentralIntegracao::loadManagementBranches()
{
    if (!sysDataModules || !sysDataModules->ValtriZimber->Connected())
        return;
    db::Statement q(sysDataModules->ValtriZimber->connection(),
                    QStringLiteral("select id_filial, fl_nome from filial where id_empresa =:id_empresa order by id_filial"));
    q.bind("id_empresa", selectedId(wwLkupId_empresa));
    fill(wwLkupId_filial, wwLkNome_filial, q);
    if (wwLkupId_filial->count() == 1)
        wwLkupId_filial->setCurrentIndex(0);
}

ManagementOptions TsysDlgCentralIntegracao::ManagementOptionsOfScreen() const
{
    ManagementOptions o;
    o.EmpresaZimber = selectedId(wwLkupId_empresa);
    o.FilialZimber = selectedId(wwLkupId_filial);
    o.Departamento = cboDepartamentoFiscal->currentData().toString();
    o.Compras = chkComprasFiscal->isChecked();
    o.Vendas = chkVendasFiscal->isChecked();
    o.Servico = chkServicoFiscal->isChecked();
    o.Cupom = chkCupomFiscal->isChecked();
    o.Pessoas = chkRepresentantesFical->isChecked();
    o.Lancado = chkLancadoFiscal->isChecked();
    o.Devolucao = chkDevolucaoFiscal->isChecked();
    o.Transferencia = chkTransferenciaFiscal->isChecked();
    o.Transporte = chkTransporteFiscal->isChecked();
    o.SaidaEntrada = chkSaidaEntradaFiscal->isChecked();
    o.Consumo = chkConsumoFiscal->isChecked();
    return o;
}

AccountingOptions TsysDlgCentralIntegracao::AccountingOptionsOfScreen() const
{
    AccountingOptions o;
    o.EmpresaContabil = selectedId(editEmpFiscal);
    o.Compras = chkCompra->isChecked();
    o.Vendas = chkVenda->isChecked();
    o.Servicos = chkServico->isChecked();
    o.Tomados = chkServicoTomado->isChecked();
    o.Apuracao = chkApuracao->isChecked();
    return o;
}

void TsysDlgCentralIntegracao::btnIniciarClick()
{
    if (m_running || !sysDataModules || !sysControl)
        return;
    m_running = true;
    // The run lets nothing else in: the screen is disabled until it ends.
    setEnabled(false);
    if (m_module == 0)
        runAccounting();
    else if (m_module == 2)
        runManagement();
    setEnabled(true);
    m_running = false;
}

void TsysDlgCentralIntegracao::runAccounting()
{
    const AccountingOptions options = AccountingOptionsOfScreen();
    if (options.EmpresaContabil <= 0) {
        ShowWarning(QStringLiteral("Selecione a Empresa do Kolvar !!!"));
        return;
    }
    if (!options.Compras) {
        ShowWarning(AccountingNeedsPurchasesText());
        return;
    }
    TsysDatabase &kolvar = *sysDataModules->ValtriKolvar;
    if (!kolvar.Connected()) {
        ShowError(QStringLiteral("Erro ao conectar a base do Kolvar \r"));
        return;
    }
    const QDate from = dt_Inicial->date(), to = dt_Final->date();
    runAndReport(kolvar.connection(), [&] {
        auto run = std::make_unique<TIntegracaoContabil>(sysDataModules->conn(), kolvar.connection(), *sysControl,
                                                         LastChartGrade());
        run->Options = options;
        run->DataInicial = from;
        run->DataFinal = to;
        return run;
    });
}

void TsysDlgCentralIntegracao::runManagement()
{
    const ManagementOptions options = ManagementOptionsOfScreen();
    if (options.EmpresaZimber <= 0 || options.FilialZimber <= 0) {
        ShowWarning(QStringLiteral("Selecione Empresa e Filial !!!"));
        return;
    }
    TsysDatabase &zimber = *sysDataModules->ValtriZimber;
    if (!zimber.Connected() || !sysDataModules_Fiscal) {
        ShowError(QStringLiteral("Erro ao conectar a base do Zimber \r"));
        return;
    }
    const QDate from = dt_Inicial->date(), to = dt_Final->date();
    runAndReport(sysDataModules->conn(), [&] {
        auto run = std::make_unique<TIntegracaoZimberFiscal>(zimber.connection(), sysDataModules->conn(),
                                                             *sysDataModules_Fiscal, *sysControl);
        run->Options = options;
        run->DataInicial = from;
        run->DataFinal = to;
        return run;
    });
}

void TsysDlgCentralIntegracao::runAndReport(db::Connection &writes,
                                            const std::function<std::unique_ptr<TIntegracao>()> &make)
{
    TsysDlgErroImportacao *problems = NewImportProblemDialog(this);
    try {
        std::unique_ptr<TIntegracao> run;
        // A new run over an empty list for each attempt (another user's conflicting
        // transaction runs it again).
        auto attempt = [&] {
            problems->List().Clear();
            run = make();
            run->ErroImportacao = &problems->List();
            run->Execute();
        };
        const db::RetryPolicy policy = sysDataModules_Fiscal ? sysDataModules_Fiscal->Retry : db::RetryPolicy{};
        if (RunIntegration(writes, problems->List(), attempt, policy) == IntegrationOutcome::Committed) {
            ShowWarning(IntegrationDoneMessage(run->Skipped()));
        } else if (ShowProblems) {
            problems->Refresh();
            ShowProblems(problems);
        }
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("Ocorreu um erro durante a importação! ") + errorText(e));
    }
    FreeImportProblemDialog();
}

QWidget *NewCentralIntegracao()
{
    return new TsysDlgCentralIntegracao;
}

QWidget *NewCentralIntegracaoContabil()
{
    return new TsysDlgCentralIntegracao(QStringLiteral("Pelmora"));
}
