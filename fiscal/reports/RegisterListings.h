#pragma once
// The register listings: TRpt_Detalhe_Fiscal (per fiscal detail code, the month's entries and
// exits by CFOP and state), TRpt_Representante (persons), TRpt_Empresa (branches of the
// companies with their regime) and TRpt_CodigoFiscal (fiscal operation codes). The statements
// are built without widgets (PersonsStatement, CompaniesStatement, FiscalCodesStatement), every
// outside value bound; the screens keep the options, the pickers and the print handlers.

#include "fiscal/books/BookBase.h"
#include "fiscal/common/MultiSelectionPicker.h"
#include "fiscal/reports/ConferenceData.h"

#include <QPair>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class SqlQuery;
class TsysDlgSelManyEmp;

namespace listings {

struct PersonsOptions
{
    int company = 0;
    QStringList persons;      // the picker's checked persons; none: every person
    int type = 0;             // 0 "Cliente/Fornecedor", 1 "Fornecedor", 2 "Cliente"
    bool boughtOrSold = false;
    QDate start, end;         // the period of the purchase/sale test
    bool byName = false;      // "Nome"; else "Código"
};
conference::BoundQuery PersonsStatement(const PersonsOptions &o);

using BranchKey = QPair<int, int>;   // company, branch
struct CompaniesOptions
{
    QList<BranchKey> branches;   // the branches listed: the picker's, else the user's own
    int situation = 3;           // 0 "Ativa", 1 "Inativa", 2 "Extinta", 3 "Todos"
    bool byName = false;         // "Razão Social"; else "Código"
    QDate exercise;
};
conference::BoundQuery CompaniesStatement(const CompaniesOptions &o);
// "Ativa", "Inativa", "Extinta" for "0", "1", "2"; empty otherwise.
QString SituationName(const QVariant &situation);

// 0 "Antigo" (codes shorter than five characters once trimmed), 1 "Atual", 2 "Todos".
QString FiscalCodesStatement(int kind);
// The name of a fiscal class ("00" "COMPRA/VENDA" .. "11" "OUTROS"); the class as stored when
// it has no name.
QString FiscalClassName(const QVariant &fiscalClass);

// The entries or exits of a fiscal detail code by CFOP and state, with TOTAL_BASE (base +
// exempt + other) and the code itself for the link to its master row.
conference::BoundQuery FiscalDetailStatement(bool exits, int company, int branch, const QDate &start, const QDate &end);

} // namespace listings

class TRpt_Detalhe_Fiscal : public TRpt_Registro
{
    Q_OBJECT
public:
    explicit TRpt_Detalhe_Fiscal(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);
    ~TRpt_Detalhe_Fiscal() override;

    std::unique_ptr<books::BookQuery> qryDetalhe_Fiscal;   // plDetalhe_Fiscal
    std::unique_ptr<report::FetchPipeline> plDetalhe_Entrada, plDatalhe_Saida;
    report::Report *ppReport1 = nullptr;

    void PrepareReport() override;
};

class TRpt_Representante : public TRpt_Registro
{
    Q_OBJECT
public:
    explicit TRpt_Representante(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);
    ~TRpt_Representante() override;

    QComboBox *cboOrdem = nullptr;
    QComboBox *cboTipo = nullptr;
    QPushButton *btnRepresentante = nullptr;
    QCheckBox *ckbCheckCompraVenda = nullptr;
    QGroupBox *GbPeriodo = nullptr;
    QDateEdit *per_Inicial = nullptr;
    QDateEdit *per_Final = nullptr;
    QSpinBox *editPagina = nullptr;
    QLineEdit *RptName = nullptr;
    SqlQuery *qryPessoas = nullptr;   // the picker's list
    std::unique_ptr<TsysDlgSelMany> FSelRepresentante;
    std::unique_ptr<books::BookQuery> qryRepresentante;   // def_plRepresentante
    report::Report *ppReport1 = nullptr;
    // The first page's number, from "Página Inicial" at each preparation.
    int PageNumber = 1;

    listings::PersonsOptions Options() const;
    void btnRepresentanteClick();
    void ckbCheckCompraVendaClick();
    void PrepareReport() override;
};

class TRpt_Empresa : public TRpt_Registro
{
    Q_OBJECT
public:
    explicit TRpt_Empresa(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);
    ~TRpt_Empresa() override;

    QPushButton *btnEmpresa = nullptr;
    TRadioGroup *rgbOrdem = nullptr;
    TRadioGroup *RdSituacao = nullptr;
    QLineEdit *RptName = nullptr;
    std::unique_ptr<TsysDlgSelManyEmp> FSelEmpresa;   // the screen's, freed with it
    std::unique_ptr<books::BookQuery> qryEmpresa;   // plqryEmpresa
    report::Report *ppReport1 = nullptr;

    // The branches the listing may show: the picker's checked ones, else every branch the user
    // may access.
    QList<listings::BranchKey> Branches() const;
    void btnEmpresaClick();
    void PrepareReport() override;
};

class TRpt_CodigoFiscal : public TRpt_Registro
{
    Q_OBJECT
public:
    explicit TRpt_CodigoFiscal(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);
    ~TRpt_CodigoFiscal() override;

    TRadioGroup *Rcod_fiscal = nullptr;   // "Antigo", "Atual", "Todos"
    std::unique_ptr<books::BookQuery> QryCodigoFiscal;   // ppCodigoFiscal
    report::Report *ppReport1 = nullptr;

    void PrepareReport() override;
};
