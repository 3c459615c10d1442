#include "fiscal/registers/DescribedRegister.h"

#include "framework/datamodule/DataModule.h"
#include "framework/register/LocateDialog.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

db::Connection *mainConnection() { return sysDataModules ? &sysDataModules->conn() : nullptr; }

QString key(const QString &fieldName) { return fieldName.toUpper(); }

// A number with decimals and a range (min != max): the engine checks it, not the framework.
bool rangedNumber(const RegisterFieldSpec &spec)
{
    return spec.minValue != spec.maxValue && !fieldtypes::isInteger(spec.type) && fieldtypes::isFloatLike(spec.type);
}

} // namespace

// ------------------------------------------------------------------ descriptor

RegisterFieldSpec &RegisterDescriptor::add(const char *name, FieldType type, int size, const char *caption)
{
    RegisterFieldSpec spec;
    spec.name = QString::fromLatin1(name);
    spec.type = type;
    spec.size = size;
    spec.caption = QString::fromUtf8(caption);
    fields.append(spec);
    return fields.last();
}

const RegisterFieldSpec *RegisterDescriptor::find(const QString &fieldName) const
{
    for (const RegisterFieldSpec &f : fields)
        if (f.name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

// ------------------------------------------------------------------ the screen

DescribedRegister::DescribedRegister(const RegisterDescriptor &descriptor, const AccessRights *accessItem,
                                     QWidget *parent)
    : TDlgDefault(accessItem, parent), m_descriptor(descriptor)
{
    setObjectName(m_descriptor.objectName);
    setWindowTitle(m_descriptor.caption);
    m_descriptionQuery = new SqlQuery(mainConnection(), this);
    m_descriptionQuery->setObjectName(QStringLiteral("qryDescricao"));
    buildFields();
    buildControls();
    buildCommands();
    resize(m_descriptor.size);
}

void DescribedRegister::buildFields()
{
    TSysTable &t = *defTable;
    t.TableName = m_descriptor.table;
    t.MultiFilial = m_descriptor.multiFilial;
    t.MultiEmpresa = m_descriptor.multiEmpresa || m_descriptor.multiFilial;
    if (t.MultiEmpresa)
        t.addField(QStringLiteral("ID_EMPRESA"), FieldType::Integer).setVisible(false);
    if (t.MultiFilial)
        t.addField(QStringLiteral("ID_FILIAL"), FieldType::Integer).setVisible(false);
    for (const RegisterFieldSpec &spec : std::as_const(m_descriptor.fields)) {
        DataField &f = t.addField(spec.name, spec.type, spec.size);
        f.setDisplayLabel(spec.caption);
        f.setScale(spec.scale);
        // A field without a control is no search column either; it is still read and written
        // back with the record.
        if (!spec.hasControl)
            f.setVisible(false);
    }
    t.addField(QStringLiteral("ID_USUARIO"), FieldType::Integer).setVisible(false);
    t.addField(QStringLiteral("DT_UPDATE"), FieldType::DateTime).setVisible(false);
    if (!m_descriptor.insertProc.isEmpty())
        defStoredProc_Insert->setStoredProcName(m_descriptor.insertProc);
}

void DescribedRegister::buildControls()
{
    QWidget *pageWidget = buildScrollingPage();
    QList<QWidget *> ordered;
    for (const QString &title : controlGroups())
        ordered << buildGroup(title, pageWidget);
    applyTabOrder(ordered);
    connectDescriptions();
}

// The page scrolls: a register of many fields (the products) stays usable in a main window
// lower than its form. Returns the widget the groups go on (m_page is its layout).
QWidget *DescribedRegister::buildScrollingPage()
{
    auto *scroll = new QScrollArea(MainPage());
    scroll->setObjectName(QStringLiteral("scrPagina"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *pageWidget = new QWidget;
    pageWidget->setObjectName(QStringLiteral("pnlPagina"));
    scroll->setWidget(pageWidget);
    auto *outer = new QVBoxLayout(MainPage());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    m_page = new QVBoxLayout(pageWidget);
    m_page->setContentsMargins(6, 6, 6, 6);
    m_page->setSpacing(6);
    return pageWidget;
}

// The groups in the order their first field names them; the page's own grid (no title) first.
QStringList DescribedRegister::controlGroups() const
{
    QStringList groups{QString()};
    for (const RegisterFieldSpec &spec : std::as_const(m_descriptor.fields))
        if (spec.hasControl && !groups.contains(spec.groupTitle))
            groups << spec.groupTitle;
    return groups;
}

// One group's fields, in pairs of label and control per row as the descriptor's columns say;
// returns the controls in the fields' order.
QList<QWidget *> DescribedRegister::buildGroup(const QString &title, QWidget *pageWidget)
{
    QWidget *host = pageWidget;
    QGridLayout *grid = nullptr;
    if (title.isEmpty()) {
        grid = new QGridLayout;
    } else {
        auto *box = new QGroupBox(title, pageWidget);
        box->setObjectName(QStringLiteral("grp") + QString(title).remove(QLatin1Char(' ')));
        host = box;
        grid = new QGridLayout(box);
    }
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(5);
    const int pairs = qMax(1, m_descriptor.groupColumns.value(title, 1));
    QList<QWidget *> placed;
    for (const RegisterFieldSpec &spec : std::as_const(m_descriptor.fields)) {
        if (!spec.hasControl || spec.groupTitle != title)
            continue;
        QWidget *cell = nullptr;
        QWidget *control = buildControl(spec, host, cell);
        placeControl(grid, spec, control, cell, host, int(placed.size()) / pairs, (int(placed.size()) % pairs) * 2);
        m_controls.insert(key(spec.name), control);
        placed << control;
    }
    for (int c = 0; c < pairs; ++c)
        grid->setColumnStretch(c * 2 + 1, 1);
    if (title.isEmpty()) {
        if (!placed.isEmpty())
            m_page->addLayout(grid);
        else
            delete grid;
    } else {
        m_page->addWidget(host);
    }
    return placed;
}

// The field's control: a check box, a pick list or an edit (with its look-up button and
// description beside it when it has one). `cell` is what goes into the grid.
QWidget *DescribedRegister::buildControl(const RegisterFieldSpec &spec, QWidget *host, QWidget *&cell)
{
    QWidget *control = nullptr;
    if (spec.checkBox) {
        control = new FieldCheckBox(spec.screenLabel.isEmpty() ? spec.caption : spec.screenLabel, defDataSource,
                                    spec.name, host);
        cell = control;
    } else if (!spec.pickList.isEmpty()) {
        auto *combo = new FieldComboBox(defDataSource, spec.name, host);
        combo->SetItems(spec.pickList);
        // The long wordings of the tax code lists would widen the screen past the main
        // window: the box takes its column's width and its list shows them whole.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(12);
        combo->view()->setMinimumWidth(combo->view()->sizeHintForColumn(0) + 24);
        control = combo;
        cell = combo;
    } else {
        auto *edit = new FieldEdit(defDataSource, spec.name, host);
        if (!spec.editMask.isEmpty())
            edit->SetEditMask(spec.editMask);
        control = edit;
        cell = spec.lookup.table.isEmpty() ? edit : buildLookupCell(spec, edit, host);
    }
    if (spec.controlWidth > 0)
        control->setFixedWidth(spec.controlWidth);
    if (spec.readOnly)
        control->setEnabled(false);
    return control;
}

// A looked-up code: its edit, the button that searches and, when the descriptor names one,
// the description of the code found.
QWidget *DescribedRegister::buildLookupCell(const RegisterFieldSpec &spec, QWidget *edit, QWidget *host)
{
    auto *cell = new QWidget(host);
    auto *row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(edit);
    auto *button = new QToolButton(cell);
    button->setObjectName(QStringLiteral("btn") + spec.name);
    button->setText(QStringLiteral("..."));
    button->setToolTip(QStringLiteral("Pesquisar"));
    button->setFocusPolicy(Qt::NoFocus);
    const QString field = spec.name;
    connect(button, &QToolButton::clicked, this, [this, field] { RunLookup(field); });
    row->addWidget(button);
    m_buttons.insert(key(spec.name), button);
    if (!spec.lookup.descriptionField.isEmpty()) {
        auto *description = new QLabel(cell);
        description->setObjectName(QStringLiteral("lab") + spec.name);
        description->setMinimumWidth(120);
        row->addWidget(description, 1);
        m_descriptions.insert(key(spec.name), description);
    } else {
        row->addStretch(1);
    }
    return cell;
}

// The label (a check box carries its own) and the cell at their place in the group's grid.
void DescribedRegister::placeControl(QGridLayout *grid, const RegisterFieldSpec &spec, QWidget *control,
                                     QWidget *cell, QWidget *host, int row, int column)
{
    if (!spec.checkBox) {
        auto *label = new QLabel(spec.screenLabel.isEmpty() ? spec.caption : spec.screenLabel, host);
        label->setObjectName(QStringLiteral("lab_") + spec.name);
        label->setBuddy(control);
        grid->addWidget(label, row, column, Qt::AlignLeft | Qt::AlignVCenter);
    }
    const bool fixed = spec.controlWidth > 0 && spec.lookup.table.isEmpty();
    grid->addWidget(cell, row, column + 1, fixed ? Qt::AlignLeft | Qt::AlignVCenter : Qt::Alignment());
}

// The tab order the descriptor names, else the fields' order.
void DescribedRegister::applyTabOrder(QList<QWidget *> ordered)
{
    if (!m_descriptor.tabOrder.isEmpty()) {
        ordered.clear();
        for (const QString &name : std::as_const(m_descriptor.tabOrder))
            if (QWidget *w = Control(name))
                ordered << w;
    }
    for (int i = 1; i < ordered.size(); ++i)
        QWidget::setTabOrder(ordered[i - 1], ordered[i]);
}

// The descriptions beside looked-up codes follow the record.
void DescribedRegister::connectDescriptions()
{
    if (m_descriptions.isEmpty())
        return;
    connect(defTable, &MemoryDataSet::fieldValueChanged, this, [this](DataField *f) {
        if (f && m_descriptions.contains(key(f->fieldName())))
            showDescription(f->fieldName());
    });
    auto all = [this] {
        for (auto it = m_descriptions.constBegin(); it != m_descriptions.constEnd(); ++it)
            showDescription(it.key());
    };
    connect(defTable, &MemoryDataSet::currentRowChanged, this, all);
    connect(defTable, &MemoryDataSet::dataReset, this, all);
    connect(defTable, &MemoryDataSet::stateChanged, this, all);
}

void DescribedRegister::buildCommands()
{
    TSysTable &t = *defTable;
    for (const RegisterFieldSpec &spec : std::as_const(m_descriptor.fields)) {
        if (!spec.hasCommand && !spec.carried && spec.referencedBy.isEmpty())
            continue;
        TValidCommand &c = t.Commands().Add();
        if (QWidget *control = Control(spec.name)) {
            c.SetControl(control);
        } else {
            c.FieldName = spec.name;
            c.Name = spec.name;
            c.DataSet = defTable;
        }
        TValidOptions options = spec.options;
        // The framework counts a zero number as empty; a ranged number (a rate) may well be 0:
        // the engine itself requires only that it is filled (CheckNumberRange).
        if (rangedNumber(spec))
            options.remove(voNotEmpty);
        if (spec.carried)
            options.add(voDuplicate);
        // Look-ups of a table kept per company (and branch) see only the current one's rows:
        // a code or a description is unique there, and a reference to a record is sought there.
        if (m_descriptor.multiFilial)
            options.add(voMultiFilial);
        else if (m_descriptor.multiEmpresa)
            options.add(voMultiEmpresa);
        c.SetValidOptions(options);
        c.ValidTable = m_descriptor.table;
        if (fieldtypes::isInteger(spec.type)) {
            c.MinValue = spec.minValue;
            c.MaxValue = spec.maxValue;
        }
        c.GroupIndex = spec.groupIndex;
        c.SetCarried(spec.carried);
        if (spec.carried)
            c.DefaultValue = spec.defaultValue;
        for (const QString &reference : spec.referencedBy) {
            // "TABLE" refers by a column of the field's name, "TABLE.COLUMN" by another one.
            const QString table = reference.section(QLatin1Char('.'), 0, 0);
            const QString column = reference.section(QLatin1Char('.'), 1, 1);
            auto *q = new SqlQuery(mainConnection(), this);
            q->setObjectName(QStringLiteral("qryRef") + table + column);
            c.ReferentialIntegrity.append({column.isEmpty() ? spec.name : column, q, table});
        }
    }
}

QWidget *DescribedRegister::Control(const QString &fieldName) const { return m_controls.value(key(fieldName)); }

QToolButton *DescribedRegister::LookupButton(const QString &fieldName) const
{
    return m_buttons.value(key(fieldName));
}

QLabel *DescribedRegister::LookupDescription(const QString &fieldName) const
{
    return m_descriptions.value(key(fieldName));
}

TValidCommand *DescribedRegister::Command(const QString &fieldName) const
{
    const int at = defTable->Commands().IndexOfField(defTable, fieldName);
    return at >= 0 ? &defTable->Commands().Items(at) : nullptr;
}

bool DescribedRegister::RunLookup(const QString &fieldName)
{
    const RegisterFieldSpec *spec = m_descriptor.find(fieldName);
    QWidget *edit = Control(fieldName);
    if (!spec || spec->lookup.table.isEmpty() || !edit)
        return false;
    bool chosen = false;
    RunGuarded([&] {
        // The offered columns, described by a dataset of their own (the dialog reads its fields).
        MemoryDataSet offered;
        for (const auto &[name, caption] : spec->lookup.fields)
            offered.addField(name, FieldType::String, 0).setDisplayLabel(caption);
        chosen = LocateDialog(edit, &offered, spec->lookup.table, false, false, false, {spec->name},
                              {spec->lookup.resultField}, {}, {}, {}, {}, spec->lookup.proposedField);
    });
    return chosen;
}

void DescribedRegister::showDescription(const QString &fieldName)
{
    QLabel *label = LookupDescription(fieldName);
    const RegisterFieldSpec *spec = m_descriptor.find(fieldName);
    if (!label || !spec)
        return;
    const DataField *f = defTable->findField(fieldName);
    QString text;
    if (f && defTable->isActive() && !defTable->isEmpty() && !f->isNull() && !f->asString().trimmed().isEmpty()) {
        try {
            m_descriptionQuery->clearSql();
            m_descriptionQuery->setSql(QStringLiteral("select %1 from %2 where %3 = :CHAVE")
                                           .arg(spec->lookup.descriptionField, spec->lookup.table,
                                                spec->lookup.resultField));
            m_descriptionQuery->setParam(QStringLiteral("CHAVE"), toDbValue(f->value()));
            m_descriptionQuery->open();
            const bool known = !m_descriptionQuery->isEmpty();
            text = known ? m_descriptionQuery->field(0).asString() : QStringLiteral("(não cadastrado)");
            m_descriptionQuery->close();
            if (!known && !spec->lookup.alternateField.isEmpty() && defTable->isEditing()) {
                // Typed by its other code (a municipality by its IBGE code): the field takes the
                // row's own code, and that change shows its description.
                m_descriptionQuery->clearSql();
                m_descriptionQuery->setSql(QStringLiteral("select %1 from %2 where %3 = :CHAVE")
                                               .arg(spec->lookup.resultField, spec->lookup.table,
                                                    spec->lookup.alternateField));
                m_descriptionQuery->setParam(QStringLiteral("CHAVE"), toDbValue(f->value()));
                m_descriptionQuery->open();
                const QVariant own = m_descriptionQuery->isEmpty() ? QVariant() : m_descriptionQuery->field(0).value();
                m_descriptionQuery->close();
                if (own.isValid() && !own.isNull()) {
                    defTable->fieldByName(fieldName).setValue(own);
                    return;
                }
            }
        } catch (const std::exception &) {
            // A description is a courtesy: a value the database refuses shows none.
            text.clear();
        }
    }
    label->setText(text);
}

void DescribedRegister::CheckNumberRange(TSysTable &table, const RegisterFieldSpec &spec, QWidget *control)
{
    if (!rangedNumber(spec))
        return;
    const DataField *f = table.findField(spec.name);
    if (!f)
        return;
    if (f->isNull()) {
        if (spec.options.has(voNotEmpty))
            table.AddError(FormatMessage(QString::fromUtf8(sysmsg::FieldRequired), {f->displayLabel()}), control, false,
                           rekEmptyField);
        return;
    }
    const Money v = f->asMoney();
    if (v < Money::fromInt(spec.minValue))
        table.AddError(FormatMessage(QString::fromUtf8(sysmsg::BelowMinimum), {f->displayLabel(), spec.minValue}),
                       control, false, rekBelowMinimum);
    if (v > Money::fromInt(spec.maxValue))
        table.AddError(FormatMessage(QString::fromUtf8(sysmsg::AboveMaximum), {f->displayLabel(), spec.maxValue}),
                       control, false, rekAboveMaximum);
}

void DescribedRegister::showEvent(QShowEvent *e)
{
    // The fields keep their rows together at the top unless a screen added a part that takes
    // the page's height (a grid, the editor).
    if (!m_pageClosed) {
        m_pageClosed = true;
        bool grows = false;
        for (int i = 0; i < m_page->count(); ++i)
            grows = grows || m_page->stretch(i) > 0;
        if (!grows)
            m_page->addStretch(1);
    }
    TDlgDefault::showEvent(e);
}

void DescribedRegister::defTableBeforePost()
{
    TDlgDefault::defTableBeforePost();
    for (const RegisterFieldSpec &spec : std::as_const(m_descriptor.fields))
        CheckNumberRange(*defTable, spec, Control(spec.name));
}
