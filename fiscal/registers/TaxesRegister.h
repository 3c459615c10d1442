#pragma once
// TDlgCadImposto ("Manutenção dos Impostos/Fórmulas"): the taxes (table IMPOSTO, shared by all
// companies): their type code (TIPO_IMPOSTO), the entry screens that show them, how their
// amounts form a document's accounting value (tab "Propriedades") and, in group "Configuração
// Kolvar", the current company's accounting accounts of the tax (one IMPOSTO_CONTABIL row,
// edited in place and written with the tax, keyed by company and tax).

#include "framework/register/RegisterScreen.h"

class FieldInspector;

class TDlgCadImposto : public TDlgDefault
{
    Q_OBJECT
public:
    explicit TDlgCadImposto(const AccessRights *accessItem = nullptr, QWidget *parent = nullptr);
    ~TDlgCadImposto() override;

    QWidget *tabPropriedades = nullptr;
    SqlQuery *qryTipoImposto = nullptr;
    TDetailQuery *qryImpostoContabil = nullptr;
    TDataSource *dsImpostoContabil = nullptr;
    FieldInspector *InspectorContabil = nullptr;

protected:
    void FormCreate() override;
};
