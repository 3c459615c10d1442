#pragma once
// The simple registers of the reference data, each its descriptor (DescribedRegister.h) plus the
// little code its rules add:
//
//   TDlgCadUf              "Cadastro de UF´S"                 states; both ICMS rates from 0 to 100
//   TDlgCadMunicipio       "Cadastro de Municípios"           municipalities; the state by look-up
//   TDlgCadInfaz           "Cadastro de Infaz"                state tax offices
//   TDlgCadReceita         "Tabela de Receitas"               federal revenue codes
//   TDlgCadPais            "Cadastro de Países"               countries
//   TDlgCadDetalhe_Fiscal  "Cadastro de Detalhamento Fiscal"  fiscal details of the CFOPs
//   TDlgCadContador        "Cadastro de Contador"             accountants; the municipality by
//                                                             look-up, a filled CPF must be valid,
//                                                             the number must be of the Tipo Pessoa
//   TDlgCadCentroCusto     "Cadastro de Centro de Custos"     a company's cost centres; a new one
//                                                             shows the accounting cost centre the
//                                                             insert procedure gave it
//
// Each descriptor is a function of its own, so tests read a register's rules without a window.
// A record that another table still names is not deleted: the descriptors list those tables,
// and the user reads the framework's "Existem registros referenciados ao campo [..] na tabela
// [..]" instead of the database's refusal.

#include "fiscal/registers/DescribedRegister.h"

RegisterDescriptor UfDescriptor();
RegisterDescriptor MunicipioDescriptor();
RegisterDescriptor InfazDescriptor();
RegisterDescriptor ReceitaDescriptor();
RegisterDescriptor PaisDescriptor();
RegisterDescriptor DetalheFiscalDescriptor();
RegisterDescriptor ContadorDescriptor();
RegisterDescriptor CentroCustoDescriptor();

// The states. The two ICMS rates are percentages from 0 to 100: the framework's range check
// covers only whole-number fields, so the descriptor's number range is checked by the engine
// with the framework's texts, before the database's own check would refuse the record.
using TDlgCadUf = PlainRegister<UfDescriptor>;
using TDlgCadMunicipio = PlainRegister<MunicipioDescriptor>;
using TDlgCadInfaz = PlainRegister<InfazDescriptor>;
using TDlgCadReceita = PlainRegister<ReceitaDescriptor>;
using TDlgCadPais = PlainRegister<PaisDescriptor>;
using TDlgCadDetalhe_Fiscal = PlainRegister<DetalheFiscalDescriptor>;

class TDlgCadContador : public DescribedRegister
{
    Q_OBJECT
public:
    explicit TDlgCadContador(const AccessRights *accessItem = nullptr, QWidget *parent = nullptr);

protected:
    // A filled CPF that is not a valid one: "C.P.F. Inválido !" on the CPF (blocking); a number
    // that is not of the Tipo Pessoa (ContadorTipoMismatch) on the Tipo (blocking).
    void defTableBeforePost() override;
};

// An accountant's Tipo Pessoa ("1" CNPJ, "2" CEI, "3" CPF; blank: not said) against the numbers
// typed: the message when the Tipo's own number is missing or is another kind of number (a CPF
// saved as "CNPJ" went to the declarations as a company), empty when they agree.
QString ContadorTipoMismatch(const QString &tipo, const QString &cpf, const QString &cnpj, const QString &cei);

class TDlgCadCentroCusto : public DescribedRegister
{
    Q_OBJECT
public:
    explicit TDlgCadCentroCusto(const AccessRights *accessItem = nullptr, QWidget *parent = nullptr);

    // The accounting cost centre the insert procedure returned (RID_CUSTO_CONTABIL).
    void AfterWriteInsert() override;
};
