#pragma once
// TDlgCadFormula ("Fórmula"): the assessment formulas (table FORMULA), scripts of the formula
// language that the assessment runs, edited in the formula editor (framework/editor/FormulaEditor.h)
// below the code and description.
//
// Loading a formula fills the editor with FO_FORMULA; typing in the editor puts the record into
// edit (the editor is read-only while the record cannot be edited: no edit right, nothing shown,
// the search page open); a caret move clears the editor's marked line; saving copies the
// editor's text into FO_FORMULA first, so that an empty or blank source is refused by the field's
// not-empty rule.

#include "fiscal/registers/DescribedRegister.h"

class FormulaEditor;

RegisterDescriptor FormulaDescriptor();

class TDlgCadFormula : public DescribedRegister
{
    Q_OBJECT
public:
    explicit TDlgCadFormula(const AccessRights *accessItem = nullptr, QWidget *parent = nullptr);

    FormulaEditor *editSourceCode = nullptr;

    void SaveRecord() override;

private:
    void showFormula();
    void followRecordState();
    void editorTyped();

    bool m_copying = false;
};
