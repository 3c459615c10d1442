#include "framework/register/RecordInspector.h"

#include "framework/register/RegisterScreen.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/dataset/RegisterTable.h"

#include <QAction>
#include <QFormLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolBar>
#include <QVBoxLayout>

TDlgDataInspector::TDlgDataInspector(MemoryDataSet *dataSet, int rights, TDlgDefault *owner)
    : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint), m_dataSet(dataSet), m_owner(owner),
      m_source(new TDataSource(dataSet, this)), m_rights(rights)
{
    setObjectName(QStringLiteral("TDlgDataInspector"));
    setWindowTitle(QStringLiteral("Data Inspector"));
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(true);
    m_source->AutoEdit = (rights & accessright::Edit) != 0;
    m_source->EditHandler = [this] {
        if (m_owner && m_dataSet)
            m_owner->EditDetail(m_dataSet);
    };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QToolBar(this);
    bar->setIconSize(QSize(16, 16));
    layout->addWidget(bar);

    auto make = [&](const QString &text, const QKeySequence &key, const QString &icon) {
        auto *a = new QAction(text, this);
        a->setShortcut(key);
        if (!icon.isEmpty())
            a->setIcon(TDlgDefault::RegisterIcon(icon));
        bar->addAction(a);
        return a;
    };
    acNovo = make(QStringLiteral("&Novo"), QKeySequence(QStringLiteral("Ctrl+N")), QStringLiteral("NEW"));
    acEditar = make(QStringLiteral("E&ditar"), QKeySequence(QStringLiteral("Ctrl+D")), QStringLiteral("EDIT"));
    acSalvar = make(QStringLiteral("&Salvar"), QKeySequence(QStringLiteral("Ctrl+S")), QStringLiteral("SAVE"));
    acCancelar = make(QStringLiteral("Cancela&r"), QKeySequence(QStringLiteral("Ctrl+R")), QStringLiteral("CANCEL"));
    acExcluir = make(QStringLiteral("&Excluir"), QKeySequence(QStringLiteral("Ctrl+E")), QStringLiteral("DELETE"));
    acPesquisar = make(QStringLiteral("&Pesquisar"), QKeySequence(QStringLiteral("Ctrl+P")), QStringLiteral("LOCATE"));
    acFechar = make(QStringLiteral("Fechar"), QKeySequence(), QStringLiteral("CLOSE"));

    auto guarded = [this](const std::function<void()> &work) {
        try {
            work();
        } catch (const SilentAbort &) {
        } catch (const SysError &e) {
            ShowError(e.message());
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()));
        }
        UpdateActions();
    };
    connect(acNovo, &QAction::triggered, this, [this, guarded] {
        guarded([this] { if (m_owner && m_dataSet) m_owner->AppendDetail(m_dataSet); });
    });
    connect(acEditar, &QAction::triggered, this, [this, guarded] {
        guarded([this] { if (m_owner && m_dataSet) m_owner->EditDetail(m_dataSet); });
    });
    connect(acSalvar, &QAction::triggered, this, [this, guarded] {
        guarded([this] { if (m_owner && m_dataSet) m_owner->PostDetail(m_dataSet); });
    });
    connect(acCancelar, &QAction::triggered, this, [this, guarded] {
        guarded([this] { if (m_dataSet) m_dataSet->cancel(); });
    });
    connect(acExcluir, &QAction::triggered, this, [this, guarded] {
        guarded([this] { if (m_owner && m_dataSet) m_owner->DeleteDetail(m_dataSet); });
    });
    connect(acFechar, &QAction::triggered, this, &QDialog::close);

    // One row per visible field: caption, value; a field with Tag 999 is only shown.
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto *rows = new QWidget(scroll);
    auto *form = new QFormLayout(rows);
    form->setLabelAlignment(Qt::AlignLeft);
    form->setContentsMargins(6, 6, 6, 6);
    int shown = 0;
    for (int i = 0; dataSet && i < dataSet->fieldCount(); ++i) {
        DataField &f = dataSet->field(i);
        if (!f.isVisible())
            continue;
        auto *caption = new QLabel(f.displayLabel(), rows);
        caption->setMinimumWidth(145);
        auto *edit = new FieldEdit(m_source, f.fieldName(), rows);
        if (f.tag() == 999)
            edit->setEnabled(false);
        form->addRow(caption, edit);
        ++shown;
    }
    scroll->setWidget(rows);
    layout->addWidget(scroll, 1);
    resize(360, bar->sizeHint().height() + qMax(1, shown) * 26 + 16);

    if (dataSet)
        connect(dataSet, &MemoryDataSet::stateChanged, this, &TDlgDataInspector::UpdateActions);
    UpdateActions();
}

TDlgDataInspector::~TDlgDataInspector() = default;

void TDlgDataInspector::UpdateActions()
{
    const DataSetState s = m_dataSet ? m_dataSet->state() : DataSetState::Inactive;
    const bool browse = s == DataSetState::Browse;
    const bool editing = s == DataSetState::Edit || s == DataSetState::Insert;
    acNovo->setEnabled(browse && (m_rights & accessright::Insert));
    acEditar->setEnabled(browse && (m_rights & accessright::Edit));
    acSalvar->setEnabled(editing);
    acExcluir->setEnabled(!acSalvar->isEnabled() && (m_rights & accessright::Delete) && m_dataSet
                          && !m_dataSet->isEmpty());
    acCancelar->setEnabled(acSalvar->isEnabled());
    acPesquisar->setEnabled(browse);
}

TDlgDataInspector *OpenDataInspector(MemoryDataSet *dataSet, int rights, TDlgDefault *owner, bool modal)
{
    TDlgDataInspector *found = nullptr;
    if (owner)
        for (TDlgDataInspector *i : owner->findChildren<TDlgDataInspector *>())
            if (i->DataSet() == dataSet)
                found = i;
    if (!found)
        found = new TDlgDataInspector(dataSet, rights, owner);
    if (modal) {
        found->exec();   // frees itself when closed
        return nullptr;
    }
    found->show();
    return found;
}
