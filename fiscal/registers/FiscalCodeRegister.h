#pragma once
// TDlgCadCodigoFiscal ("Tabela de Código Fiscal"): the fiscal operation codes (CFOP, table
// CODIGO_FISCAL, shared by all companies), written with the point after the first digit
// ("1.102"), each with its direction, fiscal class and whether the entries must detail it; and,
// in grid "Configuração Kolvar", the current company's accounting configurations of the code
// (table CONFIGURACAO_CODIGO_FISCAL), cached and written with the code by statements keyed by
// the row's old company, code and id. The grid is read-only until the code is edited. Only where
// the accounting integration is in use (the accounting product's alias "kolvar" names a
// database) is a code saved only with at least one configuration of the company; elsewhere a
// code saves without one.
//
// A configuration that document lines still name is not removed, nor is a code that documents,
// assessments or tax bindings still name.

#include "fiscal/registers/DescribedRegister.h"
#include "fiscal/registers/DetailGrid.h"

#include <functional>

class QTableView;

// The fiscal classes (CF_CLASSE_FISCAL), as (caption, code).
const PickList &FiscalClasses();
RegisterDescriptor CodigoFiscalDescriptor();

class TDlgCadCodigoFiscal : public DescribedRegister
{
    Q_OBJECT
public:
    explicit TDlgCadCodigoFiscal(const AccessRights *accessItem = nullptr, QWidget *parent = nullptr);
    ~TDlgCadCodigoFiscal() override;

    TDetailQuery *qryConfiguracao = nullptr;
    DetailGrid *Configuracoes = nullptr;
    QTableView *gridConfiguracao = nullptr;

    void SaveRecord() override;

    // Whether a code needs a configuration of the company: the accounting integration is in use.
    // Tests set it; by default it follows the alias "kolvar".
    std::function<bool()> AccountingInUse;
    static bool AccountingProductConfigured();
    // The message of a code saved without a configuration where one is needed.
    static QString MissingConfigurationMessage();

protected:
    // A code without a configuration of the company where the accounting integration is in use.
    void defTableBeforePost() override;
};
