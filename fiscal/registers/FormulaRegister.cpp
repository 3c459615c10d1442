#include "fiscal/registers/FormulaRegister.h"

#include "framework/editor/FormulaEditor.h"

#include <QVBoxLayout>

RegisterDescriptor FormulaDescriptor()
{
    RegisterDescriptor d(QStringLiteral("DlgCadFormula"), QStringLiteral("Fórmula"), QStringLiteral("FORMULA"));
    d.insertProc = QStringLiteral("SP_INSERT_FORMULA");
    d.add("ID_FORMULA", FieldType::Integer, 0, "Código").check({voKey}).width(80)
        .refs({QStringLiteral("IMPOSTO_REGIME")});
    d.add("FO_DESCRICAO", FieldType::String, 60, "Descrição").check({voCheckDuplic, voNotEmpty});
    d.add("FO_FORMULA", FieldType::Memo, 0, "Fórmula").check({voNotEmpty}).noControl();
    d.size = QSize(900, 620);
    return d;
}

TDlgCadFormula::TDlgCadFormula(const AccessRights *accessItem, QWidget *parent)
    : DescribedRegister(FormulaDescriptor(), accessItem, parent)
{
    editSourceCode = new FormulaEditor(MainPage());
    PageLayout()->addWidget(editSourceCode, 1);
    // The editor is the control of the source's messages (a double click on one goes there).
    editSourceCode->setProperty("dataField", QStringLiteral("FO_FORMULA"));
    editSourceCode->setProperty("dataSet", QVariant::fromValue(static_cast<QObject *>(defTable)));
    if (TValidCommand *c = Command(QStringLiteral("FO_FORMULA")))
        c->SetControl(editSourceCode);

    connect(editSourceCode, &FormulaEditor::textEdited, this, [this] { editorTyped(); });
    connect(defTable, &MemoryDataSet::currentRowChanged, this, [this] { showFormula(); });
    connect(defTable, &MemoryDataSet::dataReset, this, [this] { showFormula(); });
    connect(defTable, &MemoryDataSet::stateChanged, this, [this](DataSetState state) {
        // A cancel brings the stored text back, a new record starts from its own; the start of
        // an edit keeps what is being typed.
        if (state != DataSetState::Edit)
            showFormula();
        followRecordState();
    });
    connect(defTable, &MemoryDataSet::fieldValueChanged, this, [this](DataField *f) {
        // The record read again (another user changed it): the editor shows the stored text.
        if (!m_copying && f && f->fieldName() == QLatin1String("FO_FORMULA") && f->asString() != editSourceCode->text())
            showFormula();
    });
    connect(defDataSource, &TDataSource::enabledChanged, this, [this] { followRecordState(); });
    followRecordState();
}

void TDlgCadFormula::showFormula()
{
    const DataField *f = defTable->findField(QStringLiteral("FO_FORMULA"));
    const bool shown = f && defTable->isActive() && !defTable->isEmpty() && defDataSource->Enabled();
    const QString text = shown ? f->asString() : QString();
    if (text != editSourceCode->text() || editSourceCode->isModified())
        editSourceCode->setText(text);
    followRecordState();
}

void TDlgCadFormula::followRecordState()
{
    const bool editable = defDataSource->Enabled() && defTable->isActive()
                          && (defTable->isEditing() || (defDataSource->AutoEdit && !defTable->isEmpty()));
    editSourceCode->setReadOnly(!editable);
}

void TDlgCadFormula::editorTyped()
{
    if (!defTable->isEditing()) {
        const bool started = RunGuarded([this] {
            if (!defDataSource->StartEdit())
                throw SilentAbort();
        });
        if (!started || !defTable->isEditing()) {
            // The record could not be edited: the typing is undone.
            showFormula();
            return;
        }
    }
    defTable->SetModified(true);
}

void TDlgCadFormula::SaveRecord()
{
    if (defTable->isEditing()) {
        m_copying = true;
        try {
            defTable->fieldByName(QStringLiteral("FO_FORMULA")).setValue(editSourceCode->text());
        } catch (...) {
            m_copying = false;
            throw;
        }
        m_copying = false;
    }
    DescribedRegister::SaveRecord();
}
