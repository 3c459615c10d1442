#include "fiscal/exchange/ExportImportWizard.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Connection.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/mainwin/ScreenFactory.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

// ------------------------------------------------------------------------------ steps

namespace wizardsteps {

PagePath MakePath(std::initializer_list<int> pages)
{
    PagePath p;
    p.fill(kNoPage);
    int i = 0;
    for (int page : pages)
        if (i < kSteps)
            p[size_t(i++)] = page;
    return p;
}

int NextStep(const PagePath &path, int step)
{
    int s = step + 1;
    while (s < kSteps && path[size_t(s)] == kNoPage)
        ++s;
    return s >= kSteps ? step : s;
}

int PriorStep(const PagePath &path, int step)
{
    int s = step - 1;
    while (s >= 0 && path[size_t(s)] == kNoPage)
        --s;
    return s < 0 ? step : s;
}

} // namespace wizardsteps

// ------------------------------------------------------------------------------ base

TsysDlgExport_Import::TsysDlgExport_Import(QWidget *parent) : TsysFormDialogo(parent)
{
    setObjectName(QStringLiteral("sysDlgExport_Import"));
    setWindowTitle(QStringLiteral("Assistente de Exportação e Importação"));
    def_labComentario->setText(QStringLiteral("Exportando e Importando dados"));
    def_labDescComentario->setText(QStringLiteral("Selecione abaixo as opções e clique em Avançar."));

    auto *row = new QHBoxLayout(ClientArea());
    row->setContentsMargins(8, 4, 8, 4);
    auto *side = new QVBoxLayout;
    auto *picture = new QLabel(ClientArea());
    picture->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(64, 64));
    picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto *brand = new QLabel(QStringLiteral("Assistente Valtri®"), ClientArea());
    brand->setEnabled(false);
    side->addWidget(picture);
    side->addStretch(1);
    side->addWidget(brand);
    row->addLayout(side);
    Guia = new QStackedWidget(ClientArea());
    Guia->setObjectName(QStringLiteral("Guia"));
    row->addWidget(Guia, 1);

    btnVoltar = new QPushButton(QStringLiteral("< &Voltar"), this);
    btnVoltar->setObjectName(QStringLiteral("btnVoltar"));
    btnAvancar = new QPushButton(QStringLiteral("&Avançar >"), this);
    btnAvancar->setObjectName(QStringLiteral("btnAvancar"));
    btnVoltar->setEnabled(false);
    btnAvancar->setEnabled(false);
    ButtonBar()->addWidget(btnVoltar);
    ButtonBar()->addWidget(btnAvancar);
    connect(btnVoltar, &QPushButton::clicked, this, &TsysDlgExport_Import::btnVoltarClick);
    connect(btnAvancar, &QPushButton::clicked, this, &TsysDlgExport_Import::btnAvancarClick);
}

void TsysDlgExport_Import::AddPage(int number, QWidget *page)
{
    m_pages.insert(number, page);
    Guia->addWidget(page);
}

void TsysDlgExport_Import::ShowPage(int page)
{
    if (QWidget *w = m_pages.value(page)) {
        m_page = page;
        Guia->setCurrentWidget(w);
    }
}

void TsysDlgExport_Import::SetPagePath(int row, std::initializer_list<int> pages)
{
    m_paths.insert(row, wizardsteps::MakePath(pages));
}

void TsysDlgExport_Import::NextPage()
{
    if (!m_paths.contains(m_action))
        return;
    const auto &path = m_paths[m_action];
    const int s = wizardsteps::NextStep(path, m_step);
    if (s != m_step) {
        m_step = s;
        ShowPage(path[size_t(s)]);
    }
    UpdateButtons();
}

void TsysDlgExport_Import::PriorPage()
{
    if (!m_paths.contains(m_action))
        return;
    const auto &path = m_paths[m_action];
    const int s = wizardsteps::PriorStep(path, m_step);
    if (s != m_step) {
        m_step = s;
        ShowPage(path[size_t(s)]);
    }
    UpdateButtons();
}

void TsysDlgExport_Import::UpdateButtons()
{
    btnVoltar->setEnabled(m_step > 0);
    btnAvancar->setText(m_page == m_lastPage ? QStringLiteral("&Concluir") : QStringLiteral("&Avançar >"));
}

void TsysDlgExport_Import::btnVoltarClick()
{
    PriorPage();
    UpdateButtons();
}

void TsysDlgExport_Import::btnAvancarClick()
{
    try {
        ExecuteStep();
    } catch (const SilentAbort &) {
        return;   // a cancelled action: nothing to say
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
        return;
    }
    if (m_page == m_lastPage) {
        close();
        return;
    }
    NextPage();
}

// ------------------------------------------------------------------------------ fiscal wizard

namespace {

constexpr int RecordRole = Qt::UserRole + 1;

QWidget *page(QWidget *parent, const QString &caption, QVBoxLayout *&layout)
{
    auto *w = new QWidget(parent);
    layout = new QVBoxLayout(w);
    layout->setContentsMargins(6, 4, 6, 4);
    auto *title = new QLabel(caption, w);
    title->setWordWrap(true);
    layout->addWidget(title);
    return w;
}

} // namespace

TsysDlgExport_ImportFiscal::TsysDlgExport_ImportFiscal(QWidget *parent) : TsysDlgExport_Import(parent)
{
    setObjectName(QStringLiteral("sysDlgExport_ImportFiscal"));
    disconnect(def_btnCancelar, nullptr, this, nullptr);
    connect(def_btnCancelar, &QPushButton::clicked, this, &TsysDlgExport_ImportFiscal::cancelClicked);
    QVBoxLayout *l = nullptr;

    // 0 "Ação"
    QWidget *p0 = page(Guia, QStringLiteral("&Escolha uma ação a ser executada :"), l);
    ExportType = new QListWidget(p0);
    ExportType->setObjectName(QStringLiteral("ExportType"));
    for (const QString &caption : {QStringLiteral("Exportar para o Valtri® Kolvar"), QStringLiteral("Importar Pessoas ")})
        new QListWidgetItem(style()->standardIcon(QStyle::SP_FileDialogDetailedView), caption, ExportType);
    l->addWidget(ExportType, 1);
    // The captions carry mnemonics: each label names the control it leads to.
    qobject_cast<QLabel *>(l->itemAt(0)->widget())->setBuddy(ExportType);
    auto *desc = new QGroupBox(QStringLiteral("Descrição"), p0);
    auto *dl = new QVBoxLayout(desc);
    LabelDesc = new QLabel(desc);
    LabelDesc->setWordWrap(true);
    dl->addWidget(LabelDesc);
    l->addWidget(desc);
    AddPage(0, p0);

    // 1 "Empresa"
    QWidget *p1 = page(Guia, QStringLiteral("&Escolha a(s) empresa(s) origem dos dados  :"), l);
    EmpList = new QTreeWidget(p1);
    EmpList->setObjectName(QStringLiteral("EmpList"));
    EmpList->setHeaderHidden(true);
    l->addWidget(EmpList, 1);
    qobject_cast<QLabel *>(l->itemAt(0)->widget())->setBuddy(EmpList);
    AddPage(1, p1);

    // 2 "Período"
    QWidget *p2 = page(Guia, QStringLiteral("Escolha o período da exportação :"), l);
    auto *form = new QFormLayout;
    dt_Inicial = new QDateEdit(p2);
    dt_Final = new QDateEdit(p2);
    for (QDateEdit *d : {dt_Inicial, dt_Final}) {
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setCalendarPopup(true);
        connect(d, &QDateEdit::dateChanged, this, [this] { UpdateButtons(); });
    }
    form->addRow(QStringLiteral("Período &Inicial :"), dt_Inicial);
    form->addRow(QStringLiteral("Período &Final :"), dt_Final);
    l->addLayout(form);
    l->addStretch(1);
    AddPage(2, p2);

    // 3 "Agrupamento"
    QWidget *p3 = page(Guia, QStringLiteral("Escolha o tipo de agrupamento dos lançamentos fiscais :"), l);
    auto *groups = new QFormLayout;
    comboCompra = new QComboBox(p3);
    comboVenda = new QComboBox(p3);
    comboServico = new QComboBox(p3);
    for (QComboBox *c : {comboCompra, comboVenda, comboServico}) {
        c->addItems({QStringLiteral("Não agrupar"), QStringLiteral("Agrupar por Dia")});
        c->setEnabled(false);
    }
    groups->addRow(QStringLiteral("&Compras :"), comboCompra);
    groups->addRow(QStringLiteral("Ven&das :"), comboVenda);
    groups->addRow(QStringLiteral("Serv&iços :"), comboServico);
    l->addLayout(groups);
    chkCompraVenda = new QCheckBox(QStringLiteral("Exportar Compras e Vendas"), p3);
    chkServico = new QCheckBox(QStringLiteral("Exportar Serviços"), p3);
    chkServicoTomado = new QCheckBox(QStringLiteral("Exportar Serviços Tomados"), p3);
    chkApuracao = new QCheckBox(QStringLiteral("Exportar Apuração"), p3);
    for (QCheckBox *c : {chkCompraVenda, chkServico, chkServicoTomado, chkApuracao}) {
        c->setChecked(true);
        l->addWidget(c);
    }
    l->addStretch(1);
    AddPage(3, p3);

    // 4 "Arquivo"
    QWidget *p4 = page(Guia, QStringLiteral("Escolha o local e o nome do arquivo para exportação :"), l);
    auto *fileRow = new QHBoxLayout;
    auto *fileLabel = new QLabel(QStringLiteral("A&rquivo"), p4);
    fileRow->addWidget(fileLabel);
    editArquivo = new QLineEdit(p4);
    fileLabel->setBuddy(editArquivo);
    editArquivo->setObjectName(QStringLiteral("editArquivo"));
    btnArquivo = new QPushButton(QStringLiteral("..."), p4);
    btnArquivo->setMaximumWidth(32);
    fileRow->addWidget(editArquivo, 1);
    fileRow->addWidget(btnArquivo);
    l->addLayout(fileRow);
    l->addStretch(1);
    connect(editArquivo, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    connect(btnArquivo, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getSaveFileName(
            this, QStringLiteral("Arquivo para Exportação"), editArquivo->text(),
            QStringLiteral("Todos os arquivos (*.*);;Arquivos de Exportação(*.exp)"));
        if (!f.isEmpty())
            editArquivo->setText(f.endsWith(QLatin1String(".exp"), Qt::CaseInsensitive) || f.contains(u'.')
                                     ? f
                                     : f + QStringLiteral(".exp"));
    });
    AddPage(4, p4);

    // 5 "Exportar"
    QWidget *p5 = page(Guia,
                       QStringLiteral("O sistema está pronto para executar o processamento clique em Avançar para executar."), l);
    labAguarde = new QLabel(QStringLiteral("Por favor aguarde...isso pode levar alguns minutos."), p5);
    labAguarde->hide();
    l->addWidget(labAguarde);
    l->addStretch(1);
    AddPage(5, p5);

    // 6 "Representante"
    QWidget *p6 = page(Guia, QStringLiteral("Especifique o tipo de Importação dos Representantes"), l);
    rgRepresentante = new QGroupBox(p6);
    auto *rl = new QVBoxLayout(rgRepresentante);
    rbSobrepor = new QRadioButton(QStringLiteral("Sobrepor &TODOS representantes"), rgRepresentante);
    rbSincronizar = new QRadioButton(QStringLiteral("Sincronizar &Representantes"), rgRepresentante);
    rbSincronizar->setChecked(true);
    rl->addWidget(rbSobrepor);
    rl->addWidget(rbSincronizar);
    l->addWidget(rgRepresentante);
    l->addStretch(1);
    AddPage(6, p6);

    // 9 "Stop"
    QWidget *p9 = page(Guia, QStringLiteral("O sistema concluiu o processamento."), l);
    l->addStretch(1);
    AddPage(9, p9);

    connect(ExportType, &QListWidget::currentRowChanged, this, &TsysDlgExport_ImportFiscal::ExportTypeSelectItem);
    connect(Guia, &QStackedWidget::currentChanged, this, [this] { pageChanged(); });
    connect(EmpList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) {
        if (m_fillingTree)
            return;
        const QVariant v = item->data(0, RecordRole);
        if (v.isValid())
            m_records[size_t(v.toInt())].Checked = item->checkState(0) == Qt::Checked;
        UpdateButtons();
    });
    resize(620, 420);
}

void TsysDlgExport_ImportFiscal::FormCreate()
{
    TsysDlgExport_Import::FormCreate();
    ShowPage(0);
    m_lastPage = 9;
    dt_Inicial->setDate(PeriodDate(false));
    dt_Final->setDate(PeriodDate(true));
    editArquivo->setText(DefaultExportPath());
}

void TsysDlgExport_ImportFiscal::ExportTypeSelectItem(int row)
{
    btnAvancar->setEnabled(row >= 0);
    if (row < 0)
        return;
    static const char *const kDescriptions[] = {
        "Permite que os dados do Pelmora® sejam exportados para o Kolvar®.",
        "Importa Pessoas do próprio Pelmora® de uma Empresa para outra."};
    LabelDesc->setText(QString::fromUtf8(kDescriptions[row]));
    m_action = row;
    if (row == Exportar)
        SetPagePath(row, {0, 1, 2, 3, 4, 5, 9});
    else
        SetPagePath(row, {0, 1, 6, 5, 9});
    ClearTrees();
}

void TsysDlgExport_ImportFiscal::ClearTrees()
{
    m_fillingTree = true;
    EmpList->clear();
    m_records.clear();
    m_fillingTree = false;
}

void TsysDlgExport_ImportFiscal::FillCompanyTree(bool persons, bool withoutCurrentCompany)
{
    if (EmpList->topLevelItemCount() && !persons)
        return;
    db::Connection &c = sysDataModules->conn();
    // A read of its own: it ends only the transaction it started.
    db::TransactionScope tx(c);
    m_fillingTree = true;
    EmpList->clear();
    m_records.clear();
    struct Done
    {
        TsysDlgExport_ImportFiscal *w;
        ~Done()
        {
            w->EmpList->expandAll();
            w->m_fillingTree = false;
        }
    } done{this};
    auto *root = new QTreeWidgetItem(EmpList, {QStringLiteral("Empresa(s)")});
    root->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    root->setCheckState(0, Qt::Unchecked);
    auto *all = new QTreeWidgetItem(root, {QStringLiteral("Selecionar Todas")});
    all->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    all->setCheckState(0, Qt::Unchecked);

    db::Statement companies(c, QStringLiteral("SELECT ID_EMPRESA, EM_NOMERAZAO FROM SP_LIST_EMP_ACESSO(:USUARIO)"));
    companies.bind(QStringLiteral("USUARIO"), int(sysControl->UserId));
    db::Statement branches(c, QStringLiteral("SELECT ID_FILIAL, FL_NOME FROM SP_LIST_FILIAL_ACESSO(:USUARIO, :EMPRESA)"));
    db::Statement people(c, QStringLiteral("SELECT ID_REPRESENTANTE, RE_RAZAO_SOCIAL FROM REPRESENTANTE "
                                           "WHERE ID_EMPRESA = :EMPRESA ORDER BY RE_RAZAO_SOCIAL"));
    QList<std::pair<int, QString>> list;
    for (companies.open(); companies.next();)
        list.append({int(companies.value(0).toInt()), companies.value(1).toString()});
    for (const auto &[empresa, nome] : list) {
        if (withoutCurrentCompany && empresa == sysControl->Empresa)
            continue;
        auto *company = new QTreeWidgetItem(all, {nome});
        company->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        company->setCheckState(0, Qt::Unchecked);
        db::Statement &q = persons ? people : branches;
        if (!persons)
            q.bind(QStringLiteral("USUARIO"), int(sysControl->UserId));
        q.bind(QStringLiteral("EMPRESA"), empresa);
        for (q.open(); q.next();) {
            TRecordEmp rec;
            rec.Empresa = empresa;
            rec.EmpresaCaption = nome;
            const int id = int(q.value(0).toInt());
            (persons ? rec.Representante : rec.Filial) = id;
            rec.Caption = QStringLiteral("%1 - %2").arg(id).arg(q.value(1).toString());
            auto *leaf = new QTreeWidgetItem(company, {rec.Caption});
            leaf->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            leaf->setCheckState(0, Qt::Unchecked);
            leaf->setData(0, RecordRole, int(m_records.size()));
            m_records.push_back(rec);
        }
    }
    tx.commit();
}

int TsysDlgExport_ImportFiscal::CheckedCount() const
{
    int n = 0;
    for (const TRecordEmp &r : m_records)
        n += r.Checked ? 1 : 0;
    return n;
}

QList<TRecordEmp> TsysDlgExport_ImportFiscal::CheckedLeaves() const
{
    QList<TRecordEmp> out;
    for (const TRecordEmp &r : m_records)
        if (r.Checked)
            out << r;
    return out;
}

void TsysDlgExport_ImportFiscal::pageChanged()
{
    if (m_page == 1)
        FillCompanyTree(m_action == ImportarPessoas, m_action == ImportarPessoas);
    if (m_page == 6) {
        const bool many = CheckedCount() >= 2;
        if (many)
            rbSincronizar->setChecked(true);
        rgRepresentante->setEnabled(!many);
    }
    UpdateButtons();
}

void TsysDlgExport_ImportFiscal::UpdateButtons()
{
    TsysDlgExport_Import::UpdateButtons();
    if (m_running) {
        btnVoltar->setEnabled(false);
        return;
    }
    switch (m_page) {
    case 0:
        btnAvancar->setEnabled(ExportType->currentRow() >= 0);
        break;
    case 1:
        btnAvancar->setEnabled(CheckedCount() > 0);
        break;
    case 2: {
        const QDate a = dt_Inicial->date(), b = dt_Final->date();
        btnAvancar->setEnabled(a.isValid() && b.isValid() && a <= b && a.year() == b.year());
        break;
    }
    case 3:
        btnAvancar->setEnabled(!comboCompra->currentText().isEmpty() && !comboVenda->currentText().isEmpty()
                               && !comboServico->currentText().isEmpty());
        break;
    case 4:
        btnAvancar->setEnabled(!editArquivo->text().trimmed().isEmpty());
        break;
    default:
        btnAvancar->setEnabled(true);
        break;
    }
}

void TsysDlgExport_ImportFiscal::ExecuteStep()
{
    if (m_page == 5)
        RunSelectedAction();
}

void TsysDlgExport_ImportFiscal::RunSelectedAction()
{
    if (m_action == Exportar)
        RunExport();
    else if (m_action == ImportarPessoas)
        CopyPersons();
}

ExportOptions TsysDlgExport_ImportFiscal::Options() const
{
    ExportOptions o;
    for (const TRecordEmp &r : m_records)
        if (r.Checked)
            o.branches.append({r.Empresa, r.Filial, r.EmpresaCaption, r.Caption});
    o.inicial = dt_Inicial->date();
    o.final = dt_Final->date();
    o.compraVenda = chkCompraVenda->isChecked();
    o.servico = chkServico->isChecked();
    o.servicoTomado = chkServicoTomado->isChecked();
    o.apuracao = chkApuracao->isChecked();
    o.path = editArquivo->text().trimmed();
    o.today = QDate::currentDate();
    if (sysControl && !sysControl->SystemName.isEmpty())
        o.systemName = sysControl->SystemName;
    return o;
}

void TsysDlgExport_ImportFiscal::setRunning(bool on)
{
    m_running = on;
    labAguarde->setVisible(on);
    btnVoltar->setEnabled(!on);
    QCoreApplication::processEvents();
}

void TsysDlgExport_ImportFiscal::RunExport()
{
    FiscalExport exporter(*sysDataModules, *sysDataModules_Fiscal);
    exporter.Cancelled = [this] {
        QCoreApplication::processEvents();
        return !m_running;
    };
    setRunning(true);
    try {
        exporter.RunExport(Options());
    } catch (const ExportCancelled &) {
        setRunning(false);
        throw SilentAbort();
    } catch (...) {
        setRunning(false);
        throw;
    }
    setRunning(false);
    ShowInfo(QStringLiteral("Exportação efetuada com SUCESSO !"));
    close();
}

void TsysDlgExport_ImportFiscal::CopyPersons()
{
    db::Connection &c = sysDataModules->conn();
    db::TransactionScope tx(c);
    setRunning(true);
    try {
        db::ProcedureCall copy(c, QStringLiteral("SP_IMPORT_REPRESENTANTE"));
        for (const TRecordEmp &r : CheckedLeaves()) {
            copy.clear();
            copy.set(QStringLiteral("PID_ORIGEM"), r.Empresa);
            copy.set(QStringLiteral("PID_DESTINO"), int(sysControl->Empresa));
            copy.set(QStringLiteral("PSOBREPOR"), rbSobrepor->isChecked() ? QStringLiteral("S") : QStringLiteral("N"));
            copy.set(QStringLiteral("PID_REPRESENTANTE"), r.Representante);
            copy.set(QStringLiteral("PTIPO"), QStringLiteral("R"));
            copy.execute();
            QCoreApplication::processEvents();
            // A cancel stops the copy, and nothing of it stays.
            if (!m_running)
                throw SilentAbort();
        }
        tx.commit();
    } catch (...) {
        setRunning(false);
        throw;
    }
    setRunning(false);
    ShowInfo(QStringLiteral("Importação efetuada com SUCESSO !"));
    close();
}

void TsysDlgExport_ImportFiscal::cancelClicked()
{
    if (!m_running) {
        reject();
        return;
    }
    const bool yes = ConfirmCancel ? ConfirmCancel() : Confirm(QStringLiteral("Deseja cancelar a operação ?"));
    if (yes)
        m_running = false;
}

void TsysDlgExport_ImportFiscal::closeEvent(QCloseEvent *e)
{
    if (m_running) {
        e->ignore();
        return;
    }
    ClearTrees();
    TsysDlgExport_Import::closeEvent(e);
}

void ShowExportImportFiscal()
{
    TCreateFormFactory factory;
    factory.FormClass = [](TMenuSecurity *) -> QWidget * { return new TsysDlgExport_ImportFiscal; };
    factory.CreateCenteredForm(true);
}
