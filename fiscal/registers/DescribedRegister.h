#pragma once
// RegisterDescriptor and DescribedRegister: the engine of the registers that differ only by their
// data. A descriptor tells a register's table, caption, company and branch scope, insert
// procedure and fields (caption, type and size, control width, edit mask, pick list or look-up
// button, validation options, number range, carried values, the tables that may still refer
// to a record); DescribedRegister builds from it a register screen on TDlgDefault: the record's
// fields, one validation command per checked field with its referential entries, the controls
// in their groups and tab order, the look-up buttons, and the range check of number fields.
//
//   RegisterDescriptor d(QStringLiteral("DlgCadInfaz"), QStringLiteral("Cadastro de Infaz"), QStringLiteral("INFAZ"));
//   d.insertProc = QStringLiteral("SP_INSERT_INFAZ");
//   d.add("ID_INFAZ", FieldType::Integer, 0, "Código").check({voKey, voNotEmpty}).width(70).refs({"FILIAL"});
//   d.add("IN_DESCRICAO", FieldType::String, 60, "Descrição").check({voCheckDuplic, voNotEmpty});
//
// A named register is its descriptor plus, in a class of its own, only the code its rules add
// (a grid, an editor, a check); it reaches its controls through Control(field) and adds
// widgets below the fields through PageLayout().
//
// Every table of these registers carries the audit fields ID_USUARIO and DT_UPDATE, and the
// company (and branch) fields when it is kept per company (and branch): the engine adds them,
// hidden.

#include "framework/register/RegisterScreen.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>

class QGridLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The look-up button beside a code field: the framework's look-up dialog over another table,
// whose chosen row's key is written into the field.
struct LookupButtonSpec
{
    QString table;                            // searched table ("UF")
    QList<QPair<QString, QString>> fields;    // offered columns and their captions, in order
    QString resultField;                      // the column written into the field
    QString proposedField;                    // the column preselected and ordering the result
    QString descriptionField;                 // shown beside the edit (empty: nothing shown)
    // A second code the row is also known by ("MU_CODIGO_IBGE"): a typed value that is no
    // resultField but is this column's is replaced by the row's resultField.
    QString alternateField;
};

struct RegisterFieldSpec
{
    QString name;
    FieldType type = FieldType::String;
    int size = 0;
    QString caption;        // the field's display label (messages, search columns)
    QString screenLabel;    // the label beside the control when it differs from the caption
    QString groupTitle;     // the group box holding the control; empty: the page's own grid
    int controlWidth = 0;   // fixed width of the control; 0 stretches it
    QString editMask;
    PickList pickList;      // not empty: a drop-down of these (caption, value) pairs
    bool hasCommand = false;
    TValidOptions options;
    int minValue = 0;       // a range when min != max: integers by the framework's command,
    int maxValue = 0;       // numbers by the engine, with the framework's texts
    int groupIndex = 0;
    bool carried = false;   // carried into the next new record (voDuplicate)
    QVariant defaultValue;  // the first new record's value when carried
    QStringList referencedBy;   // tables that may still refer to a record by this field
                                // ("TABLE", or "TABLE.COLUMN" when their column has another name)
    LookupButtonSpec lookup;
    bool hasControl = true;
    bool checkBox = false;  // a "S"/"N" flag shown as a check box captioned by the label
    bool readOnly = false;
    int scale = 2;          // decimals shown of a number

    RegisterFieldSpec &check(TValidOptions o) { hasCommand = true; options = o; return *this; }
    RegisterFieldSpec &label(const QString &text) { screenLabel = text; return *this; }
    RegisterFieldSpec &in(const QString &group) { groupTitle = group; return *this; }
    RegisterFieldSpec &width(int w) { controlWidth = w; return *this; }
    RegisterFieldSpec &mask(const QString &m) { editMask = m; return *this; }
    RegisterFieldSpec &pick(const PickList &items) { pickList = items; return *this; }
    RegisterFieldSpec &range(int min, int max) { minValue = min; maxValue = max; return *this; }
    RegisterFieldSpec &group(int index) { groupIndex = index; return *this; }
    RegisterFieldSpec &carry(const QVariant &firstValue = {}) { carried = true; defaultValue = firstValue; return *this; }
    RegisterFieldSpec &refs(const QStringList &tables) { referencedBy = tables; return *this; }
    RegisterFieldSpec &button(const LookupButtonSpec &spec) { lookup = spec; return *this; }
    RegisterFieldSpec &noControl() { hasControl = false; return *this; }
    RegisterFieldSpec &flag() { checkBox = true; return *this; }
    RegisterFieldSpec &locked() { readOnly = true; return *this; }
    RegisterFieldSpec &decimals(int d) { scale = d; return *this; }
};

struct RegisterDescriptor
{
    RegisterDescriptor(const QString &objectName, const QString &caption, const QString &table)
        : objectName(objectName), caption(caption), table(table)
    {
    }

    QString objectName;
    QString caption;
    QString table;
    bool multiEmpresa = false;
    bool multiFilial = false;   // implies multiEmpresa
    QString insertProc;
    QList<RegisterFieldSpec> fields;
    // Label-and-control pairs per row of a group (1 when not given).
    QHash<QString, int> groupColumns;
    QStringList groupOrder;     // the groups in the order they were first named
    QStringList tabOrder;       // the controls' tab order by field; empty: field order
    QSize size{620, 420};

    RegisterFieldSpec &add(const char *name, FieldType type, int size, const char *caption);
    const RegisterFieldSpec *find(const QString &fieldName) const;
    void columns(const QString &group, int pairs) { groupColumns.insert(group, pairs); }
};

class DescribedRegister : public TDlgDefault
{
    Q_OBJECT
public:
    DescribedRegister(const RegisterDescriptor &descriptor, const AccessRights *accessItem, QWidget *parent);

    const RegisterDescriptor &Descriptor() const { return m_descriptor; }
    // The control of a field (an edit, a drop-down), null for a field without one.
    QWidget *Control(const QString &fieldName) const;
    // The look-up button of a field, null when it has none.
    QToolButton *LookupButton(const QString &fieldName) const;
    // The text beside a looked-up field's edit (its description).
    QLabel *LookupDescription(const QString &fieldName) const;
    // The validation command of a field, null when it has none.
    TValidCommand *Command(const QString &fieldName) const;
    // The main page's layout (inside a scroll area): the field groups first; screens add their
    // widgets below.
    QVBoxLayout *PageLayout() const { return m_page; }

    // Opens the look-up dialog of the field's button and writes the chosen key into the record.
    bool RunLookup(const QString &fieldName);

    // The number range of a field (min != max) that the framework's integer check leaves out:
    // one message per bound crossed, with the framework's texts; with voNotEmpty only a field
    // left empty is refused (0 is a value: a state abroad has rates of 0).
    static void CheckNumberRange(TSysTable &table, const RegisterFieldSpec &spec, QWidget *control);

protected:
    void defTableBeforePost() override;
    void showEvent(QShowEvent *e) override;

private:
    void buildFields();
    void buildControls();
    QWidget *buildScrollingPage();
    QStringList controlGroups() const;
    QList<QWidget *> buildGroup(const QString &title, QWidget *pageWidget);
    QWidget *buildControl(const RegisterFieldSpec &spec, QWidget *host, QWidget *&cell);
    QWidget *buildLookupCell(const RegisterFieldSpec &spec, QWidget *edit, QWidget *host);
    void placeControl(QGridLayout *grid, const RegisterFieldSpec &spec, QWidget *control, QWidget *cell,
                      QWidget *host, int row, int column);
    void applyTabOrder(QList<QWidget *> ordered);
    void connectDescriptions();
    void buildCommands();
    void showDescription(const QString &fieldName);

    RegisterDescriptor m_descriptor;
    QVBoxLayout *m_page = nullptr;
    QHash<QString, QWidget *> m_controls;        // by upper-case field name
    QHash<QString, QToolButton *> m_buttons;
    QHash<QString, QLabel *> m_descriptions;
    QHash<QString, TValidCommand *> m_commands;
    SqlQuery *m_descriptionQuery = nullptr;
    bool m_pageClosed = false;
};

// The register of a descriptor whose rules add no code of their own: the class the menu opens
// (TDlgCadUf, TDlgCadPais ...).
template <RegisterDescriptor (*describe)()>
class PlainRegister : public DescribedRegister
{
public:
    explicit PlainRegister(const AccessRights *accessItem = nullptr, QWidget *parent = nullptr)
        : DescribedRegister(describe(), accessItem, parent)
    {
    }
};
