#pragma once
// The payment guides' rules without screens: template names, instalments and their due dates,
// the quota split, the zero test, the due date of a revenue code and the SIMBAHIA amounts.

#include "framework/routines/Money.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

namespace GuideRules {

enum class GuideType { Dae, Darf, DarfSimples, Dam };

struct TemplateOptions
{
    bool continuous = false; // "_continuo": continuous form paper
    bool zeroed = false;     // "_zerado": printed without values
    bool byPeriod = false;   // "_periodo": guide of a date range
};
// "Dae", "Darf", "Darf_simples", "Dam" + "_continuo" + "_zerado" + "_periodo", then "Parcela"
// for a DARF of more than one quota, then ".rtm" (Darf.rtm, Dae_continuo_zerado.rtm, DarfParcela.rtm).
QString TemplateName(GuideType type, const TemplateOptions &options, int quotas);
// Every name TemplateName can build (the templates the reports folder must hold).
QStringList AllTemplateNames();

// Instalments apply to DARF and DARF - SIMPLES of IRPJ ("08") or CSLL ("09") in two or more
// quotas; no quota chosen behaves as one.
bool IsInstalment(GuideType type, const QString &taxTypeCode, int quotas);
// Due dates of the quotas: the last day of the due date's month, then the last day of each
// following month.
QList<QDate> QuotaDueDates(const QDate &dueDate, int quotas);
// The total split to the cent into quotas that add up to it; the first takes the remainder
// (100.00 in 3 → 33.34, 33.33, 33.33).
QList<Money> SplitQuotas(Money total, int quotas);
// A quota of a DARF in instalments: its share of the principal (box 07), of the fine (08) and of
// the interest (09), each split to the cent as SplitQuotas splits an amount, and its total (10),
// the sum of the three: every quota's boxes add up to its total, and the quotas to the whole.
struct QuotaShare
{
    Money principal, fine, interest, total;
};
QuotaShare QuotaShareOf(Money principal, Money fine, Money interest, int quotas, int quota);

// A DARF whose assessed, guide-period and taken-service values are all zero is left out unless
// the user forces zeroed printing.
bool SkipsZeroGuide(GuideType type, bool forceZero, const QList<Money> &values);

// The due date of a tax assessed in startMonth of year with the revenue code's due day: that day
// of the following month, clamped to its last day (March/31 → 30 April). Null for no due day.
QDate DueDate(int year, int startMonth, int dueDay);

// The complementary SIMBAHIA guide completes the company's total to the minimum of 460.00:
// below it, the difference; at or above it, no value.
Money SimbahiaMinimum();
std::optional<Money> SimbahiaComplement(Money companyTotal);
// The tax due shown on a complementary guide: the complement, or the company's total when none.
Money SimbahiaComplementaryDue(Money companyTotal);
// The tax due shown on a normal SIMBAHIA guide: the assessed value plus the employment deduction.
Money SimbahiaNormalDue(Money assessed, Money employmentDeduction);

// A guide's total: valor1 + value + valor2; the value is the persons' total when that filter is on.
Money GuideTotal(Money extra1, Money value, Money extra2);

} // namespace GuideRules
