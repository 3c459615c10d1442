#include "framework/register/RecordFieldsPanel.h"

#include "framework/register/RegisterScreen.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/dataset/RegisterTable.h"

#include <QAction>
#include <QFormLayout>
#include <QGridLayout>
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
    auto *inspector = new FieldInspector(m_source, this);
    inspector->setObjectName(QStringLiteral("Inspector"));
    inspector->AddVisibleFields();
    if (dataSet)
        for (const QString &name : inspector->Fields())
            if (const DataField *f = dataSet->findField(name); f && f->tag() == 999)
                inspector->Editor(name)->setEnabled(false);
    layout->addWidget(inspector, 1);
    // Tall enough for every row without a scroll bar: the rows' own height, not a fixed guess
    // (a guessed 26 pixels a row left the last row under a scroll bar).
    const int rowsHeight = inspector->RowCount() ? inspector->widget()->sizeHint().height() : 32;
    resize(360, bar->sizeHint().height() + rowsHeight + 2 * inspector->frameWidth());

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

// ------------------------------------------------------------------------- the embeddable list

FieldInspector::FieldInspector(TDataSource *source, QWidget *parent)
    : QScrollArea(parent), m_source(source), m_rows(new QWidget(this)), m_grid(new QGridLayout(m_rows))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::StyledPanel);
    m_grid->setContentsMargins(6, 6, 6, 6);
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(3);
    m_grid->setColumnStretch(1, 1);
    m_grid->setRowStretch(0, 1);   // moved down as rows come, so the rows stay at the top
    setWidget(m_rows);
}

QString FieldInspector::captionFor(const QString &fieldName, const QString &caption) const
{
    if (!caption.isEmpty())
        return caption;
    const MemoryDataSet *ds = m_source ? m_source->DataSet.data() : nullptr;
    const DataField *f = ds ? ds->findField(fieldName) : nullptr;
    return f ? f->displayLabel() : fieldName;
}

void FieldInspector::AddRow(const QString &fieldName, const QString &caption, QWidget *editor)
{
    const int row = int(m_fields.size());
    auto *label = new QLabel(captionFor(fieldName, caption), m_rows);
    label->setObjectName(QStringLiteral("lbl") + fieldName);
    label->setBuddy(editor);
    editor->setParent(m_rows);
    m_grid->setRowStretch(row, 0);
    m_grid->addWidget(label, row, 0);
    m_grid->addWidget(editor, row, 1);
    m_grid->setRowStretch(row + 1, 1);
    m_fields << fieldName;
    m_editors.insert(fieldName.toUpper(), editor);
    m_captions.insert(fieldName.toUpper(), label);
}

FieldEdit *FieldInspector::AddEdit(const QString &fieldName, const QString &caption, const QString &editMask)
{
    auto *edit = new FieldEdit(m_source, fieldName, m_rows);
    if (!editMask.isEmpty())
        edit->SetEditMask(editMask);
    AddRow(fieldName, caption, edit);
    return edit;
}

FieldComboBox *FieldInspector::AddPickList(const QString &fieldName, const QString &caption, const PickList &items)
{
    auto *combo = new FieldComboBox(m_source, fieldName, m_rows);
    combo->SetItems(items);
    AddRow(fieldName, caption, combo);
    return combo;
}

LookupCombo *FieldInspector::AddLookup(const QString &fieldName, const QString &caption, MemoryDataSet *list,
                                       const QString &keyField, const QStringList &displayFields)
{
    auto *combo = new LookupCombo(m_rows);
    combo->SetLookup(list, keyField, displayFields);
    combo->Bind(m_source, fieldName);
    AddRow(fieldName, caption, combo);
    return combo;
}

void FieldInspector::AddVisibleFields()
{
    MemoryDataSet *ds = m_source ? m_source->DataSet.data() : nullptr;
    for (int i = 0; ds && i < ds->fieldCount(); ++i) {
        const DataField &f = ds->field(i);
        if (f.isVisible())
            AddEdit(f.fieldName());
    }
}

QWidget *FieldInspector::Editor(const QString &fieldName) const { return m_editors.value(fieldName.toUpper()); }

QLabel *FieldInspector::Caption(const QString &fieldName) const { return m_captions.value(fieldName.toUpper()); }
