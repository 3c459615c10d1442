#pragma once
// MonthReopener: the months whose documents a run changed, per branch, set back to not assessed
// ("0") inside the run's transaction before it commits. Runs that write or delete many documents
// (the import file, the NF-e import, the bulk deletion, the withholdings, the integration runs)
// collect every company x branch x month they touch, so that no month, branch or year-crossing
// range is missed.

#include <QDate>
#include <set>
#include <tuple>
#include <vector>

class TsysDataModules_Fiscal;

class MonthReopener
{
public:
    struct Month
    {
        int empresa, filial;
        QDate month;   // the first day
        auto key() const { return std::tuple(empresa, filial, month.toJulianDay()); }
        bool operator<(const Month &o) const { return key() < o.key(); }
        bool operator==(const Month &o) const { return key() == o.key(); }
    };

    // The month of the date.
    void Add(int empresa, int filial, const QDate &date);
    // Every month from the month of `from` to the month of `to` (none when to is before from).
    void AddRange(int empresa, int filial, const QDate &from, const QDate &to);
    bool IsEmpty() const { return m_months.empty(); }
    std::vector<Month> Months() const { return {m_months.begin(), m_months.end()}; }
    void Clear() { m_months.clear(); }

    // Writes status "0" for every collected month (by branch, then month) in the open
    // transaction; the data module's rule also resets the later months of each year.
    void Apply(TsysDataModules_Fiscal &fiscal) const;

private:
    std::set<Month> m_months;
};
