#include "framework/dataset/ValidationCommands.h"

#include "framework/config/Configuration.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/dataset/RegisterTable.h"

#include <QCoreApplication>

TValidCommand::TValidCommand(TValidCommands *owner) : m_owner(owner) {}

TValidCommand::~TValidCommand() = default;

TSysTable *TValidCommand::table() const { return m_owner ? m_owner->owner() : nullptr; }

DataField *TValidCommand::field() const
{
    const MemoryDataSet *ds = DataSet.data();
    if (!ds)
        return nullptr;
    // The name as kept shares its text with FieldName while FieldName was not set again.
    FoundField &k = m_found;
    if (k.dataSet == ds && k.structure == ds->structureId() && k.name.constData() == FieldName.constData()
        && k.name.size() == FieldName.size())
        return k.field;
    k = {ds, ds->structureId(), FieldName, ds->findField(FieldName)};
    return k.field;
}

QString TValidCommand::label() const
{
    const DataField *f = field();
    return f ? f->displayLabel() : FieldName;
}

void TValidCommand::SetValidOptions(TValidOptions options)
{
    if (options == m_options)
        return;
    if (options.has(voKey)) {
        options.add(voOnlyInsert);
        if (!options.has(voCanIgnore))
            options.add(voCheckDuplic);
    }
    if (options.has(voNotEmpty))
        options.remove(voAlertEmpty);
    if (options.has(voMultiFilial))
        options.add(voMultiEmpresa);
    m_options = options;
    UpdateControl();
}

void TValidCommand::SetControl(QWidget *control)
{
    if (control == m_control)
        return;
    m_control = control;
    if (!control)
        return;   // the field and dataset stay as they were
    const QVariant dataField = control->property("dataField");
    if (dataField.isValid())
        FieldName = dataField.toString();
    const QVariant dataSet = control->property("dataSet");
    if (dataSet.isValid())
        DataSet = qobject_cast<MemoryDataSet *>(dataSet.value<QObject *>());
    Name = FieldName;
    UpdateControl();
}

void TValidCommand::SetUseDefault(bool on)
{
    if (on == m_useDefault)
        return;
    m_useDefault = on;
    if (TSysTable *t = table())
        t->DuplicatesChanged = true;
}

void TValidCommand::SetCarried(bool on)
{
    if (on == m_carried)
        return;
    m_carried = on;
    if (TSysTable *t = table())
        t->DuplicatesChanged = true;
}

void TValidCommand::UpdateControl()
{
    if (!m_control || !field())
        return;
    const TSysTable *t = table();
    const bool inserting = t && t->CommandState() == csInsert;
    m_control->setEnabled(!(m_options.has(voOnlyInsert) && !inserting));
}

int TValidCommand::nextFromGenerator(SqlQuery &q)
{
    TSysTable *t = table();
    QString generator = Generator;
    if (generator.isEmpty() && m_options.has(voKey) && !ValidTable.isEmpty() && t)
        generator = QStringLiteral("GEN_") + ValidTable.toUpper();
    if (generator.isEmpty() || !t || !t->GeneratorExists(q, generator))
        return 0;
    q.clearSql();
    BuildSQLNextValue(generator).assignTo(q);
    q.open();
    const qlonglong next = q.isEmpty() ? 0 : q.field(0).asLargeInt();
    q.close();
    return int(next);
}

int TValidCommand::nextFromTable(SqlQuery &q)
{
    const DataField *f = field();
    QStringList groupFields;
    QVariantList groupValues;
    // Grouped codes count within the record's own group (the other members' current values).
    if (GroupIndex != 0 && m_owner) {
        for (int i = 0; i < m_owner->Count(); ++i) {
            const TValidCommand &c = m_owner->Items(i);
            if (&c == this || c.GroupIndex != GroupIndex)
                continue;
            const DataField *g = c.field();
            if (g && !IsFieldEmpty(*g)) {
                groupFields << c.FieldName;
                groupValues << g->value();
            }
        }
    }
    const bool textField = f && fieldtypes::isText(f->dataType());
    const CompanyScope scope = CompanyScope::current(m_options.has(voMultiEmpresa),
                                                     m_options.has(voMultiFilial));
    q.clearSql();
    BuildSQLMaxCode(ValidTable, scope, FieldName, textField, groupFields, groupValues).assignTo(q);
    q.open();
    const qlonglong highest = q.isEmpty() ? 0 : q.field(0).asLargeInt();
    q.close();
    return int(highest + 1);
}

bool TValidCommand::GenerateCode()
{
    TSysTable *t = table();
    try {
        SqlQuery *q = t ? t->Query() : nullptr;
        if (!q || !DataSet)
            throw SysError(QStringLiteral("sem consulta"));
        q->clearSql();
        int next = 0;
        if (t->OnGenerate)
            t->OnGenerate(*this, next);
        if (next < 1)
            next = nextFromGenerator(*q);
        if (next < 1) {
            // Only a table without a generator falls back to numbering from its stored codes.
            const QString caption = sysControl && !sysControl->Title.isEmpty()
                ? sysControl->Title
                : QCoreApplication::applicationName();
            messageBoxProvider().notify(
                MessageBoxProvider::Icon::Information, caption,
                QStringLiteral("Código para o campo [") + FieldName + QStringLiteral("] da tabela [")
                    + ValidTable + QStringLiteral("] não gerado pela StoredProc no servidor !\r")
                    + QStringLiteral("Será gerado pela aplicação."));
            next = nextFromTable(*q);
        }
        DataSet->fieldByName(FieldName).setValue(next);
    } catch (const std::exception &) {
        RaiseSysErrorFmt(QString::fromUtf8(sysmsg::CodeGenerationFailed), {FieldName});
    }
    return true;
}

void TValidCommand::CheckReferenceItems()
{
    TSysTable *t = table();
    for (const TReferentialIntegrity &item : ReferentialIntegrity) {
        if (!item.ReferentialQuery)
            throw SysError(FormatMessage(QString::fromUtf8(sysmsg::ReferenceQueryNotSet), {FieldName}));
        SqlQuery &q = *item.ReferentialQuery;
        q.clearSql();
        const DataField *f = field();
        if (!f || IsFieldEmpty(*f))
            continue;
        const QString column = item.ReferentialField.isEmpty() ? FieldName : item.ReferentialField;
        const bool found = CreateSQLSelect(q, item.ReferentialTable, m_options.has(voMultiEmpresa),
                                           m_options.has(voMultiFilial), {column}, {column}, {f->value()});
        if (found && t)
            t->AddError(FormatMessage(QString::fromUtf8(sysmsg::StillReferenced),
                                      {f->displayLabel(), item.ReferentialTable}),
                        m_control, false, rekStillReferenced);
    }
}

void TValidCommand::assignFrom(const TValidCommand &o)
{
    Name = o.Name;
    FieldName = o.FieldName;
    m_options = o.m_options;
    m_control = o.m_control;
    DataSet = o.DataSet;
    m_useDefault = o.m_useDefault;
    DefaultValue = o.DefaultValue;
    Reserved = o.Reserved;
    ValidTable = o.ValidTable;
    MaxValue = o.MaxValue;
    MinValue = o.MinValue;
    GroupIndex = o.GroupIndex;
    ReferentialIntegrity = o.ReferentialIntegrity;
    Generator = o.Generator;
    m_carried = o.m_carried;
}

// ---------------------------------------------------------------- TValidCommands

TValidCommand &TValidCommands::Add()
{
    m_items.push_back(std::make_unique<TValidCommand>(this));
    return *m_items.back();
}

int TValidCommands::IndexOfField(const MemoryDataSet *, const QString &fieldName) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i).FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TValidCommands::UpdateControls()
{
    for (const auto &c : m_items)
        c->UpdateControl();
}

void TValidCommands::Assign(const TValidCommands &other)
{
    if (&other == this)
        return;
    m_items.clear();
    for (int i = 0; i < other.Count(); ++i)
        Add().assignFrom(other.Items(i));
}
