/*
 * Collects distinct company, branch and month keys in a set, each date cut to its month's first
 * day, then writes status "0" for each through the fiscal data module.
 */
#include "fiscal/exchange/MonthReopener.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/FiscalRules.h"

void MonthReopener::Add(int empresa, int filial, const QDate &date)
{
    // An invalid date adds nothing.
    if (date.isValid())
        m_months.insert({empresa, filial, fiscal::MonthStart(date)});
}

void MonthReopener::AddRange(int empresa, int filial, const QDate &from, const QDate &to)
{
    if (!from.isValid() || !to.isValid())
        return;
    const QDate last = fiscal::MonthStart(to);
    // Stepping from month starts covers a range crossing a year, e.g. Nov to Feb gives four
    // months.
    for (QDate m = fiscal::MonthStart(from); m <= last; m = m.addMonths(1))
        m_months.insert({empresa, filial, m});
}

void MonthReopener::Apply(TsysDataModules_Fiscal &fiscal) const
{
    for (const Month &m : m_months)
        fiscal.Set_SituacaoApuracao(m.empresa, m.filial, m.month, QLatin1Char('0'));
}
