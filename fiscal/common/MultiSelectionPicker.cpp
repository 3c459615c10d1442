#include "fiscal/common/MultiSelectionPicker.h"

#include "framework/datamodule/DataModule.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/mainwin/MainWindowBase.h"
#include "framework/mainwin/ScreenFactory.h"
#include "framework/db/Connection.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int RecordRole = Qt::UserRole + 1;   // the row's index in m_records, on row nodes

} // namespace

TsysDlgSelMany::TsysDlgSelMany(QWidget *parent) : TsysFormDialogo(parent)
{
    setObjectName(QStringLiteral("sysDlgSelMany"));
    // The caller keeps the picker between shows and frees it with its own screen.
    KeepDialog(this);
    SetDockable(this, false);
    setWindowTitle(QStringLiteral("Seleção"));
    def_labComentario->setText(QStringLiteral("Selecionando Informações.."));
    def_labDescComentario->setText(
        QStringLiteral("Selecione abaixo as informações necessárias e clique em 'Ok'."));
    def_btnCancelar->hide();

    SelList = new QTreeWidget(ClientArea());
    SelList->setObjectName(QStringLiteral("SelList"));
    SelList->setHeaderHidden(true);
    SelList->setRootIsDecorated(true);
    SelList->setIndentation(24);
    SelList->setUniformRowHeights(true);
    SelList->setStyleSheet(QStringLiteral("QTreeView::item { height: 22px; }"));
    SelList->setTextElideMode(Qt::ElideRight);
    auto *body = new QVBoxLayout(ClientArea());
    body->setContentsMargins(8, 4, 8, 4);
    body->addWidget(SelList);

    btnOk = new QPushButton(QStringLiteral("&Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    ButtonBar()->addWidget(btnOk);
    connect(btnOk, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    setMinimumSize(400, 340);
}

TsysDlgSelMany::~TsysDlgSelMany()
{
    attachChecked(false);
}

void TsysDlgSelMany::attachChecked(bool on)
{
    if (on == m_attached)
        return;
    m_attached = on;
    if (on)
        connect(SelList, &QTreeWidget::itemChanged, this, &TsysDlgSelMany::SelListChecked);
    else
        disconnect(SelList, &QTreeWidget::itemChanged, this, &TsysDlgSelMany::SelListChecked);
}

void TsysDlgSelMany::clearTree()
{
    SelList->clear();
    m_root = m_all = nullptr;
    m_records.clear();
}

void TsysDlgSelMany::FillTree()
{
    clearTree();
    const QStringList names = DisplayFields.split(QLatin1Char(';'));

    // Commit only what this fill started: a caller's own transaction stays open, as it was.
    bool started = false;
    if (sysDataModules && sysDataModules->conn().isOpen())
        started = sysDataModules->BeginWork();

    attachChecked(false);
    SelList->setUpdatesEnabled(false);
    struct Restore
    {
        TsysDlgSelMany *self;
        bool started;
        bool ok = false;
        ~Restore()
        {
            self->SelList->setUpdatesEnabled(true);
            self->SelList->expandAll();
            self->attachChecked(true);
            if (started) {
                if (ok)
                    sysDataModules->CommitWork();
                else
                    sysDataModules->RollbackWork();
            }
        }
    } restore{this, started};

    const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
    m_root = new QTreeWidgetItem(SelList, {QStringLiteral("Informações")});
    m_root->setIcon(0, icon);
    m_root->setFlags(Qt::ItemIsEnabled);
    m_all = new QTreeWidgetItem(m_root, {QStringLiteral("Selecionar Tudo")});
    m_all->setIcon(0, icon);
    m_all->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    m_all->setCheckState(0, Qt::Unchecked);

    if (DataSet) {
        DataSet->first();
        while (!DataSet->eof()) {
            auto rec = std::make_unique<TRecordSelect>();
            rec->KeyValue = DataSet->fieldByName(KeyField).asString();
            QStringList parts;
            for (const QString &name : names)
                parts << DataSet->fieldByName(name).asString();
            rec->Caption = parts.join(QStringLiteral(" - "));
            auto *node = new QTreeWidgetItem(m_all, {rec->Caption});
            node->setIcon(0, icon);
            node->setToolTip(0, rec->Caption);
            node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            node->setCheckState(0, Qt::Unchecked);
            node->setData(0, RecordRole, int(m_records.size()));
            m_records.push_back(std::move(rec));
            DataSet->next();
        }
    }
    restore.ok = true;
}

QTreeWidgetItem *TsysDlgSelMany::nodeAt(int index) const
{
    if (index == 0)
        return m_root;
    if (index == 1)
        return m_all;
    if (!m_all || index < 0 || index - 2 >= m_all->childCount())
        return nullptr;
    return m_all->child(index - 2);
}

int TsysDlgSelMany::NodeCount() const
{
    return m_all ? 2 + m_all->childCount() : 0;
}

TRecordSelect *TsysDlgSelMany::GetRecordSelect(int index) const
{
    QTreeWidgetItem *node = nodeAt(index);
    if (!node || node == m_root || node == m_all)
        return nullptr;
    const QVariant v = node->data(0, RecordRole);
    return v.isValid() ? m_records[size_t(v.toInt())].get() : nullptr;
}

bool TsysDlgSelMany::IsSelected(int index) const
{
    const TRecordSelect *rec = GetRecordSelect(index);
    return rec && rec->Selected;
}

bool TsysDlgSelMany::AnySelected() const
{
    for (const auto &rec : m_records)
        if (rec->Selected)
            return true;
    return false;
}

QStringList TsysDlgSelMany::SelectedKeys() const
{
    QStringList keys;
    for (int i = 0; i < NodeCount(); ++i)
        if (IsSelected(i))
            keys << GetRecordSelect(i)->KeyValue;
    return keys;
}

void TsysDlgSelMany::SelListChecked(QTreeWidgetItem *node)
{
    // Detached while it runs; the tree itself moves "Selecionar Tudo" and its rows together.
    attachChecked(false);
    const QVariant v = node ? node->data(0, RecordRole) : QVariant();
    if (v.isValid())
        m_records[size_t(v.toInt())]->Selected = node->checkState(0) == Qt::Checked;
    attachChecked(true);
}

void TsysDlgSelMany::done(int result)
{
    QDialog::done(result);
}

void TsysDlgSelMany::closeEvent(QCloseEvent *e)
{
    // Not a screen of the main window: no after-close step, and not freed.
    QDialog::closeEvent(e);
}

void PrepareSelMany(std::unique_ptr<TsysDlgSelMany> &dialog, MemoryDataSet *dataSet,
                    const QString &keyField, const QString &displayFields)
{
    if (!dialog) {
        dialog = MakeKeptDialog<TsysDlgSelMany>();
        dialog->adjustSize();
    }
    dialog->KeyField = keyField;
    dialog->DisplayFields = displayFields;
    dialog->DataSet = dataSet;
    if (dataSet)
        dataSet->open();
    dialog->FillTree();
}

SelManyFilterGroup BuildSelManyFilter(const QStringList &keys, const QString &clausePrefix,
                                      const QString &paramName)
{
    SelManyFilterGroup group;
    if (keys.isEmpty())
        return group;
    group.lines << QStringLiteral("AND (");
    for (int i = 0; i < keys.size(); ++i) {
        const QString name = paramName + QString::number(i + 1);
        const bool last = i == keys.size() - 1;
        group.lines << clausePrefix + QLatin1Char(':') + name
                           + (last ? QStringLiteral(")") : QStringLiteral(") OR"));
        group.params.append({name, keys[i]});
    }
    group.lines << QStringLiteral(")");
    return group;
}

void AddSelManyFilter(SqlQuery &query, const TsysDlgSelMany *picker, const QString &clausePrefix,
                      const QString &paramName)
{
    if (!picker)
        return;
    const SelManyFilterGroup group = BuildSelManyFilter(picker->SelectedKeys(), clausePrefix, paramName);
    query.sql() << group.lines;
    for (const auto &[name, key] : group.params)
        query.setParam(name, db::Value(key));
}
