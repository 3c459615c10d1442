#include "framework/mainwin/CompanyPickDialog.h"
#include "framework/mainwin/DialogRunner.h"

#include "framework/mainwin/CompanySelection.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

QComboBox *combo(QWidget *parent, const char *name, int tag)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setProperty("Tag", tag);
    return c;
}
} // namespace

TsysDlgSelecaoEmpresa::TsysDlgSelecaoEmpresa(CompanySelection &selection, QWidget *owner)
    : TsysFormDialogo(owner), m_sel(selection)
{
    setObjectName(QStringLiteral("sysDlgSelecaoEmpresa"));
    setWindowTitle(QStringLiteral("Selecionando EMPRESA / FILIAL"));
    def_labComentario->setText(QStringLiteral("Opções para selecionar uma Empresa"));
    def_labDescComentario->setText(
        QStringLiteral("Informe o código ou nome da EMPRESA, selecione uma FILIAL em seguida clique em OK."));
    // Picked here, it is never docked.
    setModal(true);

    editEmp = combo(ClientArea(), "editEmp", 0);
    cboNomeEmpresa = combo(ClientArea(), "cboNomeEmpresa", 0);
    editFilial = combo(ClientArea(), "editFilial", 1);
    cboNomeFilial = combo(ClientArea(), "cboNomeFilial", 1);
    cboMes = combo(ClientArea(), "cboMes", 0);
    cboAno = combo(ClientArea(), "cboAno", 0);
    for (QComboBox *c : {editEmp, editFilial})
        c->setMinimumWidth(70);
    for (QComboBox *c : {cboNomeEmpresa, cboNomeFilial})
        c->setMinimumContentsLength(30);

    auto *grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(12, 8, 12, 8);
    grid->addWidget(new QLabel(QStringLiteral("Cód. Empresa"), ClientArea()), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Nome Empresa"), ClientArea()), 0, 1);
    grid->addWidget(editEmp, 1, 0);
    grid->addWidget(cboNomeEmpresa, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Cód."), ClientArea()), 2, 0);
    grid->addWidget(new QLabel(QStringLiteral("Nome Filial"), ClientArea()), 2, 1);
    grid->addWidget(editFilial, 3, 0);
    grid->addWidget(cboNomeFilial, 3, 1);
    auto *period = new QHBoxLayout;
    period->addWidget(new QLabel(QStringLiteral("Mês"), ClientArea()));
    period->addWidget(cboMes);
    period->addSpacing(16);
    period->addWidget(new QLabel(QStringLiteral("Ano"), ClientArea()));
    period->addWidget(cboAno);
    period->addStretch(1);
    grid->addLayout(period, 4, 0, 1, 2);
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(1, 1);

    btnOk = new QPushButton(QStringLiteral("&Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    ButtonBar()->addWidget(btnOk);
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (m_sel.OkEnabled())
            accept();
    });

    cboMes->addItems(CompanySelection::MonthNames());
    for (int y : m_sel.Years())
        cboAno->addItem(QString::number(y), y);
    cboMes->setCurrentIndex(m_sel.Month() - 1);
    cboAno->setCurrentIndex(m_sel.Years().indexOf(m_sel.Year()));
    connect(cboMes, &QComboBox::activated, this, [this](int i) { m_sel.SetMonth(i + 1); });
    connect(cboAno, &QComboBox::activated, this, [this](int i) {
        m_sel.SetYear(cboAno->itemData(i).toInt());
        btnOk->setEnabled(m_sel.OkEnabled());
    });
    connect(editEmp, &QComboBox::activated, this, &TsysDlgSelecaoEmpresa::ChooseCompanyRow);
    connect(cboNomeEmpresa, &QComboBox::activated, this, &TsysDlgSelecaoEmpresa::ChooseCompanyRow);
    connect(editFilial, &QComboBox::activated, this, &TsysDlgSelecaoEmpresa::ChooseBranchRow);
    connect(cboNomeFilial, &QComboBox::activated, this, &TsysDlgSelecaoEmpresa::ChooseBranchRow);

    showCompanies();
    showBranches();
    showChoice();
}

void TsysDlgSelecaoEmpresa::showCompanies()
{
    m_filling = true;
    editEmp->clear();
    cboNomeEmpresa->clear();
    for (const CompanyRow &c : m_sel.Companies()) {
        editEmp->addItem(QString::number(c.id), c.id);
        cboNomeEmpresa->addItem(c.name.left(60), c.id);
    }
    m_filling = false;
}

void TsysDlgSelecaoEmpresa::showBranches()
{
    m_filling = true;
    editFilial->clear();
    cboNomeFilial->clear();
    for (const BranchRow &b : m_sel.Branches()) {
        editFilial->addItem(QString::number(b.id), b.id);
        cboNomeFilial->addItem(b.name.left(60), b.id);
    }
    const bool any = m_sel.CompanyId() != 0;
    editFilial->setEnabled(any);
    cboNomeFilial->setEnabled(any);
    m_filling = false;
}

// Shows the selection's company and branch in the combos (none shown when none is chosen).
void TsysDlgSelecaoEmpresa::showChoice()
{
    m_filling = true;
    const int c = editEmp->findData(m_sel.CompanyId());
    editEmp->setCurrentIndex(c);
    cboNomeEmpresa->setCurrentIndex(c);
    const int b = editFilial->findData(m_sel.BranchId());
    editFilial->setCurrentIndex(b);
    cboNomeFilial->setCurrentIndex(b);
    m_filling = false;
    btnOk->setEnabled(m_sel.OkEnabled());
}

void TsysDlgSelecaoEmpresa::ChooseCompanyRow(int row)
{
    if (m_filling)
        return;
    btnOk->setEnabled(false);
    m_sel.ChooseCompany(row >= 0 ? editEmp->itemData(row).toInt() : 0);
    showBranches();
    showChoice();
}

void TsysDlgSelecaoEmpresa::ChooseBranchRow(int row)
{
    if (m_filling)
        return;
    btnOk->setEnabled(false);
    m_sel.ChooseBranch(row >= 0 ? editFilial->itemData(row).toInt() : 0);
    showChoice();
}

int TsysDlgSelecaoEmpresa::Run()
{
    return DialogRunner<TsysDlgSelecaoEmpresa>::run(*this);
}

void TsysDlgSelecaoEmpresa::SetRunner(Runner r)
{
    DialogRunner<TsysDlgSelecaoEmpresa>::set(std::move(r));
}

QString SelectCompany(QWidget *owner)
{
    if (!sysDataModules)
        RaiseSysError(QStringLiteral("Módulo de dados não criado"));
    DatabaseCompanyListSource source(sysDataModules->conn());
    return SelectCompany(owner, source);
}

QString SelectCompany(QWidget *owner, CompanyListSource &source)
{
    if (!sysControl)
        RaiseSysError(QStringLiteral("Objeto de controle não criado"));
    CompanySelection sel(source, sysControl->UserId);
    sel.Load(sysControl->Empresa, sysControl->Estabelecimento, sysControl->Ano, sysControl->Mes,
             QDate::currentDate());
    if (sel.Companies().isEmpty()) {
        // Empty lists would leave only Cancel: say why instead.
        ShowWarning(FormatMessage(QStringLiteral("O usuário [%s] não tem acesso a nenhuma empresa/filial.\n"
                                                 "Peça ao supervisor do sistema a liberação de uma empresa e filial."),
                                  {sysControl->UserLogin}));
        return {};
    }
    if (sel.StoredCompanyUnavailable())
        ShowWarning(FormatMessage(QStringLiteral("A empresa [%d] da última seleção não está disponível para este "
                                                 "usuário.\nSelecione uma empresa e filial."),
                                  {int(sysControl->Empresa)}));
    QPointer<TsysDlgSelecaoEmpresa> dlg = new TsysDlgSelecaoEmpresa(sel, owner);
    const int result = dlg->Run();
    delete dlg.data();   // it refers to the selection, which ends here
    if (result != QDialog::Accepted || !sel.OkEnabled())
        return {};
    sel.Apply(*sysControl);
    return sel.Description();
}
