#pragma once
// TDlgCadRepresentante ("Cadastro de Pessoas"): the persons a company trades with (table
// REPRESENTANTE, one set per company: the current company fills every new person and bounds
// every search) and, on tab "Dependente", the dependents of a customer who is an individual
// (table DEPENDENTE, cached and written with the person; new ones numbered by GEN_DEPENDENTE).
//
// The municipality is chosen by its code, by its name or by its state (three controls on the one
// field ID_MUNICIPIO); the country by its name. A duplicate name, CNPJ or state registration
// inside the company is an ignorable message; a CNPJ or CPF that is filled must be valid (the
// CNPJ of fourteen zeros only for a party abroad, state "EX"), and a state registration must
// follow its state's rule ("ISENTO" passes; a party abroad takes none other). Each dependent needs
// its relation to the person (the codes of DependentRelation.h), and a CPF that is filled must be
// valid.
//
// DependentsTabVisible is the rule of the dependents tab, kept apart so that it is tested alone.

#include "framework/register/RegisterScreen.h"

class QTableView;
class FieldComboBox;
class LookupCombo;

// The dependents tab shows for a person with a CPF who is a customer ("0" customer and
// supplier, "2" customer).
bool DependentsTabVisible(const QString &cpf, const QString &tipo);

class TDlgCadRepresentante : public TDlgDefault
{
    Q_OBJECT
public:
    explicit TDlgCadRepresentante(const AccessRights *accessItem = nullptr, QWidget *parent = nullptr);
    ~TDlgCadRepresentante() override;

    // --- components
    QWidget *tabDependente = nullptr;
    TDetailQuery *qryDependente = nullptr;
    QTableView *gridDependente = nullptr;
    DataSetModel *gridDependenteModel = nullptr;
    StoredProc *spInsertDependente = nullptr;
    SqlQuery *qryRegime = nullptr;
    SqlQuery *qryMunicipio = nullptr;
    SqlQuery *qryMunicipioUf = nullptr;
    SqlQuery *qryPais = nullptr;
    FieldEdit *edtCgc = nullptr;
    FieldEdit *edtCpf = nullptr;
    FieldEdit *edtInscricaoEstadual = nullptr;
    FieldEdit *edtCep = nullptr;
    FieldEdit *edtCodigoMunicipio = nullptr;
    LookupCombo *cboMunicipio = nullptr;
    LookupCombo *cboUf = nullptr;
    LookupCombo *cboPais = nullptr;
    LookupCombo *cboRegime = nullptr;

    // The tab rule applied to the record shown.
    void ApplyDependentsTab();
    // "Deseja Excluir o Dependente": the selected dependent, while the person is in edit.
    void DeleteDependent();
    // The state of the person's municipality ("" when the municipality is not found).
    QString StateOfPerson() const;

    void SaveRecord() override;
    void ReopenDetails() override;

protected:
    void FormCreate() override;
    void defTableBeforePost() override;

private:
    // The main page's controls that are not components of their own.
    struct MainPageControls
    {
        FieldEdit *codigo = nullptr;
        FieldEdit *nome = nullptr;
        FieldComboBox *tipo = nullptr;
        FieldComboBox *contribuinte = nullptr;
        FieldEdit *endereco = nullptr;
        FieldEdit *bairro = nullptr;
        FieldEdit *complemento = nullptr;
        FieldEdit *telefone = nullptr;
        FieldEdit *cnpjId = nullptr;
    };
    // The constructor's steps.
    void defineTable();
    void buildLookups();
    MainPageControls buildMainPageControls();
    void placeMainPageControls(const MainPageControls &c);
    void addMainPageCommands(const MainPageControls &c);
    void nameSearchGridCodes();
    void buildDependentsQuery();
    void buildDependentsTab();
    // The dependents tab follows the person's type and CPF; a municipality typed by its IBGE code
    // takes the municipality's own code.
    void followRecordFields();

    // A message per dependent without its relation or with a CPF the Receita refuses.
    void CheckDependents();
};
