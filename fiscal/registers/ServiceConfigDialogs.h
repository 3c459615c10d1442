#pragma once
// GridEditDialog: a dialog (TsysFormDialogo) that edits a whole small table in a grid. The rows
// are kept in cached updates; "&OK" writes every change in one transaction and closes; when a
// change fails nothing is written, the dialog stays open with the user's changes and tells why;
// Cancel throws the changes away and closes. Rows that lack a required column, repeat a key or
// hold a text the database cannot store are told before anything is written, and a row that
// documents still name is not removed.
//
// The two dialogs on it:
//
//   TsysDlgConfigServico                 "Configuração Kolvar Para Serviço": the current company's
//                                        accounting configurations of service documents
//                                        (CONFIGURACAO_SERVICO); new rows get the company
//   TsysDlgVinculacaoImpostoCfopTabela   "Vinculação Imposto, Código Fiscal e Tabela": every binding
//                                        of a tax and a CFOP to a rate table (IMPOSTO_CODIGO_FISCAL,
//                                        the SUPER SIMPLES calculation), the CFOP, tax and table
//                                        chosen by name; new rows through
//                                        SP_INSERT_IMPOSTO_CODIGO_FISCAL, and a change writes every
//                                        column, IC_SUB_COFINS and IC_SUB_PIS included
//
// Keys of the grid: Insert adds a row, Ctrl+Del removes the selected one, Enter confirms the row.

#include "fiscal/registers/DetailGrid.h"
#include "framework/mainwin/DialogForm.h"
#include "framework/register/RecordSaver.h"

#include <QHash>
#include <QStringList>

class QPushButton;
class QTableView;

struct GridDialogSpec
{
    QString objectName;
    QString caption;
    QString comment;                          // the header's title
    QString description;                      // the header's text
    QString select;                           // the rows (":EMPRESA_ATUAL" for the company's)
    QString table;
    QStringList keyFields;                    // located by their old values
    QString insertProc;                       // empty: a generated insert
    QList<QPair<QString, QString>> columns;   // shown, with their titles
    QHash<QString, int> minimumWidths;        // columns that name a row of another table
    QStringList requiredFields;
    QStringList uniqueFields;
    bool perCompany = false;                  // a new row takes the current company
    // Tables whose rows name a row by these columns (with the company when per company).
    QStringList referencedBy;
    QStringList referenceColumns;
    QSize size{640, 420};
};

class GridEditDialog : public TsysFormDialogo
{
    Q_OBJECT
public:
    GridEditDialog(const GridDialogSpec &spec, QWidget *parent = nullptr);

    const GridDialogSpec &Spec() const { return m_spec; }
    TDetailQuery *qryGrade = nullptr;
    StoredProc *spInsert = nullptr;
    DetailGrid *Grade = nullptr;
    QTableView *gridGrade = nullptr;
    QPushButton *def_btnOK = nullptr;

    // Writes the cached changes in one transaction. False (a message told, the changes kept)
    // when a row is refused or the database fails.
    bool ApplyChanges();
    // "&OK": the changes written, then the dialog closes; on failure it stays open.
    void btnOKClick();
    // Reads the rows again (the changes are thrown away).
    void Reload();

protected:
    void FormCreate() override;
    // Opens the look-ups a dialog's columns need (before the rows).
    virtual void OpenLookups() {}

private:
    void writeRow(UpdateKind kind);
    QString failureMessage(const std::exception &e) const;
    GridDialogSpec m_spec;
};

GridDialogSpec ConfigServicoSpec();
GridDialogSpec VinculacaoImpostoCfopTabelaSpec();

class TsysDlgConfigServico : public GridEditDialog
{
    Q_OBJECT
public:
    explicit TsysDlgConfigServico(QWidget *parent = nullptr);
};

class TsysDlgVinculacaoImpostoCfopTabela : public GridEditDialog
{
    Q_OBJECT
public:
    explicit TsysDlgVinculacaoImpostoCfopTabela(QWidget *parent = nullptr);

    SqlQuery *qryCodigoFiscal = nullptr;
    SqlQuery *qryImposto = nullptr;
    SqlQuery *qryTabela = nullptr;

protected:
    void OpenLookups() override;
};
