#pragma once
// FieldInspector and TDlgDataInspector: the current row of a dataset as a list of captions and
// values.
//
// FieldInspector is the list itself, a widget a screen embeds in one of its pages (the
// companies register's branch details). Each row is a caption and an editor bound to one field
// of the source's current row: a plain edit (with an edit mask when one is given), a pick list
// of fixed (caption, value) pairs, or a look-up of another query (the key stored, the
// description shown). Rows appear in the order they are added; an asterisk in a caption is the
// screen's own mark of a required field.
//
//   auto *inspector = new FieldInspector(dsFilial, tabDetalhe);
//   inspector->AddEdit("FL_CGC", "C.N.P.J.", "99.999.999/9999-99;0; ");
//   inspector->AddPickList("FL_MATRIZ", "É Matriz ?", {{"SIM", "S"}, {"NÃO", "N"}});
//   inspector->AddLookup("ID_REGIME", "Regime Tributário *", qryRegime, "ID_REGIME", {"RE_DESCRICAO"});
//
// TDlgDataInspector ("Data Inspector") is a small always-on-top window around one, showing the
// visible fields of one detail dataset of a register screen with the actions to add, edit,
// save, cancel and delete a row. The actions follow the screen's rights and run the owning
// screen's detail steps, so that touching a detail puts the record into edit as any other
// change does. The window frees itself when closed.

#include "framework/register/FieldControls.h"
#include "framework/register/LookupCombo.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QScrollArea>

class QAction;
class QGridLayout;
class QLabel;
class QToolBar;
class TDlgDefault;

class FieldInspector : public QScrollArea
{
    Q_OBJECT
public:
    explicit FieldInspector(TDataSource *source, QWidget *parent = nullptr);

    TDataSource *Source() const { return m_source; }

    FieldEdit *AddEdit(const QString &fieldName, const QString &caption = {}, const QString &editMask = {});
    FieldComboBox *AddPickList(const QString &fieldName, const QString &caption, const PickList &items);
    LookupCombo *AddLookup(const QString &fieldName, const QString &caption, MemoryDataSet *list,
                           const QString &keyField, const QStringList &displayFields);
    // A row with any editor the screen made itself.
    void AddRow(const QString &fieldName, const QString &caption, QWidget *editor);
    // A plain edit for every visible field of the source's dataset, captioned by its label.
    void AddVisibleFields();

    int RowCount() const { return int(m_fields.size()); }
    QStringList Fields() const { return m_fields; }
    // The editor and the caption of a field's row (null when the field has no row).
    QWidget *Editor(const QString &fieldName) const;
    QLabel *Caption(const QString &fieldName) const;

private:
    QString captionFor(const QString &fieldName, const QString &caption) const;

    TDataSource *m_source;
    QWidget *m_rows;
    QGridLayout *m_grid;
    QStringList m_fields;
    QHash<QString, QWidget *> m_editors;   // by upper-case field name
    QHash<QString, QLabel *> m_captions;
};

class TDlgDataInspector : public QDialog
{
    Q_OBJECT
public:
    TDlgDataInspector(MemoryDataSet *dataSet, int rights, TDlgDefault *owner);
    ~TDlgDataInspector() override;

    MemoryDataSet *DataSet() const { return m_dataSet; }
    TDlgDefault *OwnerScreen() const { return m_owner; }

    QAction *acNovo, *acEditar, *acSalvar, *acCancelar, *acExcluir, *acPesquisar, *acFechar;

    // The action states by the dataset's state and the rights.
    void UpdateActions();

private:
    QPointer<MemoryDataSet> m_dataSet;
    QPointer<TDlgDefault> m_owner;
    TDataSource *m_source;
    int m_rights;
};

// The open inspector of that dataset, or a new one; shown modally (then null is returned, the
// window being gone) or left open.
TDlgDataInspector *OpenDataInspector(MemoryDataSet *dataSet, int rights, TDlgDefault *owner, bool modal);
