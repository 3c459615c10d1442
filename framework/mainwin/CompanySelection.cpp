#include "framework/mainwin/CompanySelection.h"

#include "framework/routines/DisplayFormats.h"
#include "framework/db/Statement.h"
#include "framework/config/Configuration.h"

#include <algorithm>

QList<CompanyRow> DatabaseCompanyListSource::Companies(int userId)
{
    QList<CompanyRow> rows;
    db::Statement st(m_conn, QStringLiteral("select * from sp_list_emp_acesso( :usuario )"));
    st.bind(QStringLiteral("usuario"), userId);
    for (st.open(); st.next();)
        rows.append({int(st.value(QStringLiteral("ID_EMPRESA")).toInt()), st.value(QStringLiteral("EM_NOMERAZAO")).toString()});
    return rows;
}

QList<BranchRow> DatabaseCompanyListSource::Branches(int userId, int companyId)
{
    QList<BranchRow> rows;
    db::Statement st(m_conn, QStringLiteral("select * from sp_list_filial_acesso( :usuario, :empresa )"));
    st.bind(QStringLiteral("usuario"), userId);
    st.bind(QStringLiteral("empresa"), companyId);
    for (st.open(); st.next();)
        rows.append({int(st.value(QStringLiteral("ID_FILIAL")).toInt()), st.value(QStringLiteral("FL_NOME")).toString(),
                     int(st.value(QStringLiteral("ID_EMPRESA")).toInt())});
    return rows;
}

CompanySelection::CompanySelection(CompanyListSource &source, int userId) : m_source(source), m_user(userId) {}

void CompanySelection::Load(int storedCompany, int storedBranch, int workYear, int workMonth, const QDate &today)
{
    m_years = YearList(workYear, today.year());
    m_year = m_years.contains(workYear) ? workYear : today.year();
    m_month = (workMonth >= 1 && workMonth <= 12) ? workMonth : today.month();

    m_companies = m_source.Companies(m_user);
    m_company = 0;
    m_branch = 0;
    m_branches.clear();
    // Only a company the user may still see is preselected, and only its branches are listed:
    // a branch of a company that is not offered must not make the pick complete.
    m_storedUnavailable = storedCompany != 0 && !ChooseCompany(storedCompany);
    if (m_company != 0 && storedBranch != 0)
        ChooseBranch(storedBranch);
    // Nothing to choose from: the only company and its only branch are taken (a new user's
    // first pick had OK disabled over one company and one branch).
    if (m_company == 0 && m_companies.size() == 1)
        ChooseCompany(m_companies.first().id);
    if (m_company != 0 && m_branch == 0 && m_branches.size() == 1)
        ChooseBranch(m_branches.first().id);
}

bool CompanySelection::ChooseCompany(int companyId)
{
    m_company = 0;
    m_branch = 0;
    m_branches.clear();
    const bool known = std::any_of(m_companies.cbegin(), m_companies.cend(),
                                   [&](const CompanyRow &r) { return r.id == companyId; });
    if (companyId == 0 || !known)
        return false;
    m_company = companyId;
    m_branches = m_source.Branches(m_user, companyId);
    return true;
}

bool CompanySelection::ChooseBranch(int branchId)
{
    m_branch = 0;
    for (const BranchRow &b : m_branches)
        if (b.id == branchId && branchId != 0 && m_company != 0) {
            m_branch = branchId;
            return true;
        }
    return false;
}

void CompanySelection::SetMonth(int month)
{
    if (month >= 1 && month <= 12)
        m_month = month;
}

void CompanySelection::SetYear(int year)
{
    m_year = m_years.contains(year) ? year : 0;
}

QString CompanySelection::CompanyName() const
{
    for (const CompanyRow &c : m_companies)
        if (c.id == m_company)
            return c.name;
    return {};
}

QString CompanySelection::BranchName() const
{
    for (const BranchRow &b : m_branches)
        if (b.id == m_branch)
            return b.name;
    return {};
}

bool CompanySelection::OkEnabled() const
{
    return m_company != 0 && m_branch != 0 && m_year != 0;
}

QString CompanySelection::Describe(int companyId, const QString &companyName, int branchId, const QString &branchName)
{
    return QStringLiteral("%1 - %2 [ %3 - %4 ]")
        .arg(companyId, 5, 10, QLatin1Char('0'))
        .arg(companyName)
        .arg(branchId, 5, 10, QLatin1Char('0'))
        .arg(branchName);
}

QString CompanySelection::Description() const
{
    if (!OkEnabled())
        return {};
    return Describe(m_company, CompanyName(), m_branch, BranchName());
}

void CompanySelection::Apply(TsysControl &control) const
{
    control.Empresa = quint16(m_company);
    control.Estabelecimento = quint16(m_branch);
    control.Ano = quint16(m_year);
    control.Mes = quint16(m_month);
}

QList<int> CompanySelection::YearList(int workYear, int currentYear)
{
    int first = currentYear, last = currentYear;
    // A working year far outside any sensible range (a damaged configuration) is not offered.
    if (workYear >= 1900 && workYear <= 9998) {
        first = std::min(first, workYear);
        last = std::max(last, workYear);
    }
    QList<int> years;
    for (int y = first - 20; y <= last + 1; ++y)
        years.append(y);
    return years;
}

QStringList CompanySelection::MonthNames()
{
    QStringList names;
    for (int m = 1; m <= 12; ++m) {
        const QString name = display::monthName(m);
        names << name.left(1).toUpper() + name.mid(1);
    }
    return names;
}
