#pragma once
// TDlgDataInspector ("Data Inspector"): a small always-on-top window that shows the current
// row of one detail dataset of a register screen as a list of captions and values, with the
// actions to add, edit, save, cancel and delete a row. The actions follow the screen's rights
// and run the owning screen's detail steps, so that touching a detail puts the record into
// edit as any other change does. The window frees itself when closed.

#include "framework/register/FieldControls.h"

#include <QDialog>
#include <QPointer>

class QAction;
class QToolBar;
class TDlgDefault;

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
