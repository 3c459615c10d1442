#pragma once
// WithholdingEntries: the general parameters' withholding percentages (table PARAMETRO_GERAL)
// and the runs that post, or delete, the federal withholding lines (IRRF per document; social
// contribution, PIS, COFINS and INSS per customer once its ISS bases reach 5,000.00) on the
// service documents of a range of months. Each run is one transaction with the month statuses;
// progress and cancel reach the screen (TsysDlgParametro_geral, GeneralParametersScreen.h)
// through callbacks.

#include "framework/routines/Errors.h"
#include "framework/routines/Money.h"

#include <functional>

class TsysDataModules;
class TsysDataModules_Fiscal;

struct WithholdingRates
{
    Money irrf, contSocial, pis, cofins, inss;
    int parcelaImobilizado = 0;
};

struct WithholdingRequest
{
    int empresa = 0, filial = 0, ano = 0;
    int mesInicial = 1, mesFinal = 1;
    bool irrf = false, contSocial = false, pis = false, cofins = false, inss = false;
    WithholdingRates rates;
};

// A run the user cancelled: rolled back, with the message the screens have always shown.
class UserAborted : public SysError
{
public:
    UserAborted() : SysError(QStringLiteral("UserAborted")) {}
};

// A run refused before it starts (nothing chosen, a tax not configured): shown as it is.
class WithholdingRefused : public SysError
{
public:
    using SysError::SysError;
};

class WithholdingEntries
{
public:
    WithholdingEntries(TsysDataModules &dm, TsysDataModules_Fiscal &fiscal) : m_dm(dm), m_fiscal(fiscal) {}

    // The progress bar: called with the maximum (position 0) and after every document.
    std::function<void(int position, int maximum)> Progress;
    // Asked after every document: true when the user confirmed a cancel (the run then rolls
    // back and raises UserAborted).
    std::function<bool()> CancelConfirmed;

    static WithholdingRates LoadRates(TsysDataModules &dm);
    // Saves the five percentages and the instalments; PAR_MATERIA_PRIMA goes back to 0.
    static void SaveRates(TsysDataModules &dm, const WithholdingRates &rates);

    // The first refusal of the request ("Selecione um imposto a lançar!"...), or empty.
    static QString Validate(const WithholdingRequest &r);
    // tax base x percentage / 100, rounded once, half away from zero, to cents.
    static Money Withheld(Money base, Money percentage);

    // Deletes the lines of the checked taxes from the period's service documents and reopens
    // its months, in a transaction of its own.
    void ExcluirRetencoes(const WithholdingRequest &r);
    // Deletes the same lines, then posts them afresh, and reopens the months: one
    // transaction, so posting twice gives what posting once gives. A missing tax refuses
    // the run ("IRRF não configurado para serviço!"...).
    void LancarRetencoes(const WithholdingRequest &r);

private:
    struct Taxes { int irrf, contSocial, pis, cofins, inss, iss; };
    Taxes lookUpTaxes() const;
    void removeLines(const WithholdingRequest &r, const Taxes &t);
    void postLines(const WithholdingRequest &r, const Taxes &t);
    void step(int position, int maximum);

    TsysDataModules &m_dm;
    TsysDataModules_Fiscal &m_fiscal;
};
