#include "fiscal/common/CompanyBranchPicker.h"
#include "framework/mainwin/ScreenFactory.h"

#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/mainwin/CompanySelection.h"
#include "framework/routines/Errors.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

// ---- the selection -------------------------------------------------------------------------

QString CompanyBranchSelection::CompanySuffix(int companyId)
{
    return QLatin1Char('[') + QStringLiteral("%1").arg(companyId, 5, 10, QLatin1Char('0')) + QLatin1Char(']');
}

QString CompanyBranchSelection::CompanyCaption(int companyId, const QString &name)
{
    return name + CompanySuffix(companyId);
}

QString CompanyBranchSelection::BranchName(int branchId, const QString &name)
{
    return QStringLiteral("%1 - %2").arg(branchId).arg(name);
}

void CompanyBranchSelection::Load(CompanyListSource &source, int userId, int currentCompany, int currentBranch)
{
    if (Loaded())
        return;
    m_items.append(PickerItem{PickerItem::Root, QStringLiteral("Empresa(s)")});
    m_items.append(PickerItem{PickerItem::All, QStringLiteral("Selecionar Todas")});
    for (const CompanyRow &c : source.Companies(userId)) {
        PickerItem company{PickerItem::Company, CompanyCaption(c.id, c.name)};
        company.IdEmpresa = c.id;
        m_items.append(company);
        for (const BranchRow &b : source.Branches(userId, c.id)) {
            PickerItem branch{PickerItem::Branch};
            branch.isBranch = true;
            branch.IdEmpresa = c.id;
            branch.IdFilial = b.id;
            branch.NomeEmpresa = company.caption;
            branch.NomeFilial = BranchName(b.id, b.name);
            branch.caption = branch.NomeFilial + CompanySuffix(c.id);
            branch.Checked = c.id == currentCompany && b.id == currentBranch;
            m_items.append(branch);
        }
    }
}

void CompanyBranchSelection::SetChecked(int index, bool checked)
{
    if (index >= 0 && index < m_items.size() && m_items[index].isBranch)
        m_items[index].Checked = checked;
}

bool CompanyBranchSelection::AnySelected() const
{
    for (const PickerItem &i : m_items)
        if (i.isBranch && i.Checked)
            return true;
    return false;
}

QList<int> CompanyBranchSelection::BranchesUnder(int index) const
{
    QList<int> out;
    if (index < 0 || index >= m_items.size())
        return out;
    const PickerItem::Kind kind = m_items[index].kind;
    if (kind == PickerItem::Branch)
        return {index};
    for (int i = index + 1; i < m_items.size(); ++i) {
        if (kind == PickerItem::Company && m_items[i].kind != PickerItem::Branch)
            break;
        if (m_items[i].isBranch)
            out << i;
    }
    return out;
}

bool NextSelectedBranch(const CompanyBranchSelection *selection, int &position, int &idEmpresa, int &idFilial,
                        int currentCompany, int currentBranch)
{
    if (!selection) {
        if (idEmpresa == currentCompany && idFilial == currentBranch)
            return false;
        idEmpresa = currentCompany;
        idFilial = currentBranch;
        return true;
    }
    if (!selection->AnySelected())
        throw SysError(QString::fromUtf8(NoCompanySelected));
    const QList<PickerItem> &items = selection->Items();
    for (int i = qMax(position, 0); i < items.size(); ++i) {
        if (items[i].isBranch && items[i].Checked) {
            idEmpresa = items[i].IdEmpresa;
            idFilial = items[i].IdFilial;
            position = i + 1;
            return true;
        }
    }
    position = int(items.size());
    return false;
}

// ---- the dialog ----------------------------------------------------------------------------

namespace {
constexpr int IndexRole = Qt::UserRole + 1;
}

TsysDlgSelManyEmp::TsysDlgSelManyEmp(CompanyListSource &source, QWidget *parent) : TsysFormDialogo(parent)
{
    Build(source, sysControl ? sysControl->UserId : 0, sysControl ? sysControl->Empresa : 0,
          sysControl ? sysControl->Estabelecimento : 0);
}

TsysDlgSelManyEmp::TsysDlgSelManyEmp(CompanyListSource &source, int userId, int currentCompany, int currentBranch,
                                     QWidget *parent)
    : TsysFormDialogo(parent)
{
    Build(source, userId, currentCompany, currentBranch);
}

void TsysDlgSelManyEmp::Build(CompanyListSource &source, int userId, int currentCompany, int currentBranch)
{
    setObjectName(QStringLiteral("sysDlgSelManyEmp"));
    // Closing only hides the picker so that the checks survive; the calling screen frees it.
    KeepDialog(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Seleção"));
    resize(460, 420);
    def_labComentario->setText(QStringLiteral("Selecionando Empresa(s)"));
    def_labDescComentario->setText(
        QStringLiteral("Selecione abaixo a(s) empresa(s) para o relatório e pressione Ok."));
    def_btnCancelar->hide();

    auto *layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(8, 4, 8, 4);
    EmpList = new QTreeWidget(ClientArea());
    EmpList->setObjectName(QStringLiteral("EmpList"));
    EmpList->setHeaderHidden(true);
    EmpList->setIndentation(24);
    EmpList->setRootIsDecorated(true);
    EmpList->setStyleSheet(QStringLiteral("QTreeWidget::item { height: 22px; }"));
    layout->addWidget(EmpList);

    btnOk = new QPushButton(QStringLiteral("&Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    ButtonBar()->addWidget(btnOk);
    connect(btnOk, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });

    m_selection.Load(source, userId, currentCompany, currentBranch);
    FillTree();
    connect(EmpList, &QTreeWidget::itemChanged, this, &TsysDlgSelManyEmp::EmpListChecked);
}

void TsysDlgSelManyEmp::FillTree()
{
    m_filling = true;
    const QIcon icon = style()->standardIcon(QStyle::SP_DirIcon);
    const QList<PickerItem> &items = m_selection.Items();
    QTreeWidgetItem *root = nullptr;
    QTreeWidgetItem *all = nullptr;
    QTreeWidgetItem *company = nullptr;
    for (int i = 0; i < items.size(); ++i) {
        const PickerItem &it = items[i];
        QTreeWidgetItem *node = nullptr;
        switch (it.kind) {
        case PickerItem::Root: node = root = new QTreeWidgetItem(EmpList); break;
        case PickerItem::All: node = all = new QTreeWidgetItem(root); break;
        case PickerItem::Company: node = company = new QTreeWidgetItem(all); break;
        case PickerItem::Branch: node = new QTreeWidgetItem(company); break;
        }
        node->setText(0, it.caption);
        node->setIcon(0, icon);
        node->setData(0, IndexRole, i);
        // Tri-state nodes show the mixed state of differing children; a leaf is plainly checkable.
        node->setFlags(node->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        node->setCheckState(0, it.Checked ? Qt::Checked : Qt::Unchecked);
    }
    // The parents take the state their children give (the current branch checked, the rest not).
    EmpList->expandAll();
    m_filling = false;
}

void TsysDlgSelManyEmp::EmpListChecked(QTreeWidgetItem *item, int column)
{
    if (m_filling || column != 0)
        return;
    const Qt::CheckState state = item->checkState(0);
    // A company or "Selecionar Todas" checked or unchecked by the user does the same to every
    // branch under it; its mixed state (set by its children) chooses nothing by itself.
    if (state == Qt::PartiallyChecked)
        return;
    const int index = item->data(0, IndexRole).toInt();
    for (int b : m_selection.BranchesUnder(index))
        m_selection.SetChecked(b, state == Qt::Checked);
}

void TsysDlgSelManyEmp::done(int result)
{
    // Hides without closing: the base dialog would free itself.
    QDialog::setResult(result);
    hide();
    if (result == QDialog::Accepted)
        emit accepted();
    else
        emit rejected();
    emit finished(result);
}

void TsysDlgSelManyEmp::closeEvent(QCloseEvent *e)
{
    e->accept();
    hide();
}

void CreateSelManyEmp(std::unique_ptr<TsysDlgSelManyEmp> &picker)
{
    if (picker)
        return;
    if (!sysDataModules)
        RaiseSysError(QStringLiteral("Módulo de dados não criado"));
    DatabaseCompanyListSource source(sysDataModules->conn());
    picker = MakeKeptDialog<TsysDlgSelManyEmp>(source);
}

bool NextSelectedBranch(const TsysDlgSelManyEmp *picker, int &position, int &idEmpresa, int &idFilial)
{
    return NextSelectedBranch(picker ? &picker->Selection() : nullptr, position, idEmpresa, idFilial,
                              sysControl ? sysControl->Empresa : 0, sysControl ? sysControl->Estabelecimento : 0);
}
