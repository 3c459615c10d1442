#pragma once
// TRpt_NotasFaltantes (the numbers missing from the exit or service documents of a month
// range), TRpt_MensalApuracao (the year's ICMS assessment by month) and TRpt_Estorno (the
// adjustments and reversals of one tax in one month): three listings whose rows come straight
// from the database.

#include "fiscal/reports/ListingForms.h"

class QComboBox;

class TRpt_NotasFaltantes : public TRpt_Registro
{
    Q_OBJECT
public:
    explicit TRpt_NotasFaltantes(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);
    ~TRpt_NotasFaltantes() override;

    TRadioGroup *RadioGroup1 = nullptr;   // "Saída", "Serviço"
    std::unique_ptr<books::BookQuery> qryNotasFaltantes;   // pipeline plNotasFaltantes
    report::Report *ppReport1 = nullptr;

    bool Services() const;
    void PrepareReport() override;
};

class TRpt_MensalApuracao : public TListingYearForm
{
    Q_OBJECT
public:
    explicit TRpt_MensalApuracao(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);
    ~TRpt_MensalApuracao() override;

    std::unique_ptr<books::BookQuery> qryMensalApuracao;   // pipeline ppBDEMensal
    report::Report *ppMensal = nullptr;

    void PrepareReport() override;
};

class TRpt_Estorno : public TRpt_Registro
{
    Q_OBJECT
public:
    explicit TRpt_Estorno(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);
    ~TRpt_Estorno() override;

    // The taxes, searched as the user types; the list shows description and code.
    QComboBox *wwDBLookupComboImposto = nullptr;
    std::unique_ptr<books::BookQuery> qryEstorno;   // pipeline ppBDEPipeline1
    report::Report *ppReport1 = nullptr;

    // ID_IMPOSTO of the tax the combo stands on; 0 when none (or the text names none).
    int ChosenTax() const;
    void PrepareReport() override;
};
