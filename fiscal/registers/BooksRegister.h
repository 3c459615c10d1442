#pragma once
// TDlgCadLivroFiscal ("Numeração dos Livros Fiscais"): the fiscal books of the current company and
// branch (table LIVRO_FISCAL) with their type, and in a grid the book's page numbering per year
// (table NUMERO_FISCAL): the book number, the first page and the pages used in each month (which
// the book printing writes). New numbering rows go through SP_INSERT_NUMERO_FISCAL and start in
// the current calendar year; entering the grid puts the book into edit.
//
// The year of a stored row may be changed: the change is written keyed by the row's old year, so
// it is never lost; two rows of one year are refused on the grid before anything is written.

#include "fiscal/registers/DescribedRegister.h"
#include "fiscal/registers/DetailGrid.h"

class QTableView;

// The book types (LV_TIPO), as (caption, code).
const PickList &BookTypes();
RegisterDescriptor LivroFiscalDescriptor();

class TDlgCadLivroFiscal : public DescribedRegister
{
    Q_OBJECT
public:
    explicit TDlgCadLivroFiscal(const AccessRights *accessItem = nullptr, QWidget *parent = nullptr);
    ~TDlgCadLivroFiscal() override;

    TDetailQuery *qryNumeroFiscal = nullptr;
    StoredProc *spInsertNumeroFiscal = nullptr;
    DetailGrid *Numeracao = nullptr;
    QTableView *gridNumeracao = nullptr;

    void SaveRecord() override;

protected:
    void defTableBeforePost() override;
};
