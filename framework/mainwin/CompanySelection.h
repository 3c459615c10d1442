#pragma once
// CompanySelection: rules of the company and branch pick after each log-in and from the menu: which
// companies and branches the user may choose, what is preselected from the context object, when
// OK may be pressed, the years offered, and the description the main window shows
// ("00007 - ACME [ 00012 - MATRIZ ]"). The dialog (CompanyPickDialog.h) only shows it.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

class TsysControl;

namespace db {
class Connection;
}

struct CompanyRow
{
    int id = 0;
    QString name;
};

struct BranchRow
{
    int id = 0;
    QString name;
    int companyId = 0;
};

// What the user may see: the companies in which he may work on some branch, and those branches.
class CompanyListSource
{
public:
    virtual ~CompanyListSource() = default;
    virtual QList<CompanyRow> Companies(int userId) = 0;
    virtual QList<BranchRow> Branches(int userId, int companyId) = 0;
};

// Through the stored procedures sp_list_emp_acesso and sp_list_filial_acesso.
class DatabaseCompanyListSource : public CompanyListSource
{
public:
    explicit DatabaseCompanyListSource(db::Connection &c) : m_conn(c) {}
    QList<CompanyRow> Companies(int userId) override;
    QList<BranchRow> Branches(int userId, int companyId) override;

private:
    db::Connection &m_conn;
};

class CompanySelection
{
public:
    CompanySelection(CompanyListSource &source, int userId);

    // Fills the lists and preselects the stored company and branch when the user may see them,
    // the working month and the working year (today's when none is stored). With none stored
    // (or none the user may see), the only company offered is preselected, and the only branch
    // of the preselected company.
    void Load(int storedCompany, int storedBranch, int workYear, int workMonth, const QDate &today);

    const QList<CompanyRow> &Companies() const { return m_companies; }
    const QList<BranchRow> &Branches() const { return m_branches; }
    // The years offered, oldest first.
    const QList<int> &Years() const { return m_years; }

    // Choosing a company lists its branches and forgets the branch; 0 (or one the user may not
    // see) chooses none and empties the branch list. False when nothing was chosen.
    bool ChooseCompany(int companyId);
    // A branch of the chosen company; false (and none chosen) for any other.
    bool ChooseBranch(int branchId);
    void SetMonth(int month);   // 1 to 12
    void SetYear(int year);     // one of Years()

    int CompanyId() const { return m_company; }   // 0 when none
    QString CompanyName() const;
    int BranchId() const { return m_branch; }     // 0 when none
    QString BranchName() const;
    int Month() const { return m_month; }
    int Year() const { return m_year; }           // 0 when none

    // OK only with a company, one of its branches and a year.
    bool OkEnabled() const;
    // A company was stored in the configuration, but it is not among those the user may see
    // (deleted, or its access taken away).
    bool StoredCompanyUnavailable() const { return m_storedUnavailable; }

    // "00007 - ACME [ 00012 - MATRIZ ]"
    QString Description() const;
    static QString Describe(int companyId, const QString &companyName, int branchId, const QString &branchName);
    // Writes the choice into the context object: company, branch, year and month.
    void Apply(TsysControl &control) const;

    // From twenty years before the earlier of the working and the current year to the year after
    // the later one.
    static QList<int> YearList(int workYear, int currentYear);
    static QStringList MonthNames();

private:
    CompanyListSource &m_source;
    int m_user;
    QList<CompanyRow> m_companies;
    QList<BranchRow> m_branches;
    QList<int> m_years;
    int m_company = 0;
    int m_branch = 0;
    int m_month = 1;
    int m_year = 0;
    bool m_storedUnavailable = false;
};
