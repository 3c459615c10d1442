// The company and branch pick: what is offered and preselected, when OK may be pressed, and what
// reaches the context object.

#include "MainWinFixture.h"
#include "framework/mainwin/CompanySelection.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class FakeCompanies : public CompanyListSource
{
public:
    QList<CompanyRow> companies = {{7, QStringLiteral("ACME")}, {9, QStringLiteral("BETA")}};
    QHash<int, QList<BranchRow>> branches = {
        {7, {{12, QStringLiteral("MATRIZ"), 7}, {13, QStringLiteral("NORTE"), 7}}},
        {9, {{1, QStringLiteral("CENTRO"), 9}}},
        {8, {{12, QStringLiteral("DE OUTRA EMPRESA"), 8}}},   // a company the user may not see
    };
    QList<int> branchQueries;
    QList<CompanyRow> Companies(int) override { return companies; }
    QList<BranchRow> Branches(int, int company) override
    {
        branchQueries << company;
        return branches.value(company);
    }
};

TEST(CompanySelectionRules, PreselectionAndOk)
{
    const QDate today(2026, 5, 10);
    struct Case { const char *name; int company, branch, year, month; int expCompany, expBranch, expYear, expMonth; bool ok, unavailable; };
    const Case cases[] = {
        {"both stored", 7, 13, 2024, 3, 7, 13, 2024, 3, true, false},
        {"branch of another company", 7, 1, 2024, 3, 7, 0, 2024, 3, false, false},
        {"company no longer offered", 8, 12, 2024, 3, 0, 0, 2024, 3, false, true},
        {"nothing stored yet", 0, 0, 0, 0, 0, 0, 2026, 5, false, false},
        {"damaged year", 7, 12, 3, 13, 7, 12, 2026, 5, true, false},
    };
    for (const Case &c : cases) {
        FakeCompanies source;
        CompanySelection sel(source, 2);
        sel.Load(c.company, c.branch, c.year, c.month, today);
        EXPECT_EQ(sel.CompanyId(), c.expCompany) << c.name;
        EXPECT_EQ(sel.BranchId(), c.expBranch) << c.name;
        EXPECT_EQ(sel.Year(), c.expYear) << c.name;
        EXPECT_EQ(sel.Month(), c.expMonth) << c.name;
        EXPECT_EQ(sel.OkEnabled(), c.ok) << c.name;
        EXPECT_EQ(sel.StoredCompanyUnavailable(), c.unavailable) << c.name;
        // A company the user may not see is never asked for its branches.
        EXPECT_FALSE(source.branchQueries.contains(8)) << c.name;
    }

    FakeCompanies source;
    CompanySelection sel(source, 2);
    sel.Load(7, 12, 2024, 3, today);
    EXPECT_EQ(sel.Description(), QStringLiteral("00007 - ACME [ 00012 - MATRIZ ]"));
    // Another company forgets the branch until one of its own is chosen.
    EXPECT_TRUE(sel.ChooseCompany(9));
    EXPECT_FALSE(sel.OkEnabled());
    EXPECT_FALSE(sel.ChooseBranch(12));
    EXPECT_TRUE(sel.ChooseBranch(1));
    EXPECT_TRUE(sel.OkEnabled());
    EXPECT_FALSE(sel.ChooseCompany(8));
    EXPECT_TRUE(sel.Branches().isEmpty());
    EXPECT_FALSE(sel.OkEnabled());
}

// A new user with one company and one branch found OK disabled over the only choice there was.
TEST(CompanySelectionRules, TheOnlyCompanyAndItsOnlyBranchArePreselected)
{
    const QDate today(2026, 5, 10);
    struct Case { const char *name; QList<CompanyRow> companies; int company, branch; int expCompany, expBranch; bool ok; };
    const QList<CompanyRow> onlyBeta = {{9, QStringLiteral("BETA")}};
    const QList<CompanyRow> onlyAcme = {{7, QStringLiteral("ACME")}};
    const Case cases[] = {
        {"first pick, one company, one branch", onlyBeta, 0, 0, 9, 1, true},
        {"first pick, one company, two branches", onlyAcme, 0, 0, 7, 0, false},
        {"stored company gone, the only other one", onlyBeta, 8, 12, 9, 1, true},
        {"stored branch gone, the company's only one", onlyBeta, 9, 5, 9, 1, true},
        {"stored branch kept among two", onlyAcme, 7, 13, 7, 13, true},
        {"two companies: nothing guessed", {{7, QStringLiteral("ACME")}, {9, QStringLiteral("BETA")}}, 0, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        FakeCompanies source;
        source.companies = c.companies;
        CompanySelection sel(source, 2);
        sel.Load(c.company, c.branch, 2026, 5, today);
        EXPECT_EQ(sel.CompanyId(), c.expCompany) << c.name;
        EXPECT_EQ(sel.BranchId(), c.expBranch) << c.name;
        EXPECT_EQ(sel.OkEnabled(), c.ok) << c.name;
    }
}

TEST(CompanySelectionRules, YearsAroundTheWorkingAndTheCurrentYear)
{
    struct Case { int work, current, first, last; };
    const Case cases[] = {
        {2024, 2026, 2004, 2027},
        {2030, 2026, 2006, 2031},
        {0, 2026, 2006, 2027},   // no working year stored
        {1980, 2026, 1960, 2027},
    };
    for (const Case &c : cases) {
        const QList<int> years = CompanySelection::YearList(c.work, c.current);
        EXPECT_EQ(years.first(), c.first) << c.work;
        EXPECT_EQ(years.last(), c.last) << c.work;
        EXPECT_EQ(years.size(), c.last - c.first + 1) << c.work;
    }
    EXPECT_EQ(CompanySelection::MonthNames().size(), 12);
    EXPECT_EQ(CompanySelection::MonthNames().at(2), QStringLiteral("Março"));
}

using CompanyPick = MainWinTest;

TEST_F(CompanyPick, ListsWhatTheUsersGroupMaySee)
{
    addCompany(8, QStringLiteral("SEM FILIAL"));          // no branch: not offered
    addCompany(9, QStringLiteral("OUTRA"));
    addBranch(9, 1, QStringLiteral("CENTRO"));            // no right on it
    DatabaseCompanyListSource source(sysDataModules->conn());
    const QList<CompanyRow> companies = source.Companies(ana);
    ASSERT_EQ(companies.size(), 1);
    EXPECT_EQ(companies[0].id, 7);
    EXPECT_EQ(companies[0].name, QStringLiteral("ACME"));
    const QList<BranchRow> branches = source.Branches(ana, 7);
    ASSERT_EQ(branches.size(), 2);
    EXPECT_EQ(branches[0].name, QStringLiteral("MATRIZ"));
    EXPECT_TRUE(source.Branches(ana, 9).isEmpty());
}

TEST_F(CompanyPick, DialogWritesTheChoiceIntoTheContext)
{
    sysControl->UserId = quint16(ana);
    sysControl->UserLogin = QStringLiteral("ana");
    sysControl->Empresa = 0;
    sysControl->Estabelecimento = 0;
    bool shot = false;
    onPick = [&](TsysDlgSelecaoEmpresa &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Selecionando EMPRESA / FILIAL"));
        EXPECT_EQ(d.def_labComentario->text(), QStringLiteral("Opções para selecionar uma Empresa"));
        EXPECT_EQ(d.cboMes->currentText(), QStringLiteral("Março"));
        EXPECT_EQ(d.cboAno->currentText(), QStringLiteral("2024"));
        EXPECT_FALSE(d.btnOk->isEnabled());
        // ACME is the only company ana may see: it is preselected, its two branches wait.
        EXPECT_EQ(d.cboNomeEmpresa->currentText(), QStringLiteral("ACME"));
        EXPECT_TRUE(d.editFilial->isEnabled());
        EXPECT_EQ(d.editFilial->currentIndex(), -1);
        d.ChooseCompanyRow(d.cboNomeEmpresa->findText(QStringLiteral("ACME")));
        EXPECT_TRUE(d.editFilial->isEnabled());
        EXPECT_FALSE(d.btnOk->isEnabled()) << "no branch yet";
        d.ChooseBranchRow(d.cboNomeFilial->findText(QStringLiteral("FILIAL NORTE")));
        EXPECT_TRUE(d.btnOk->isEnabled());
        EXPECT_EQ(d.editEmp->currentText(), QStringLiteral("7"));
        EXPECT_EQ(d.editFilial->currentText(), QStringLiteral("13"));
        d.cboMes->setCurrentIndex(10);
        emit d.cboMes->activated(10);
        d.show();
        const ::testing::AssertionResult saved = SaveScreenshot(&d, QStringLiteral("company_selection.png"));
        EXPECT_TRUE(saved);
        shot = static_cast<bool>(saved);
    };
    branches = {-1};
    EXPECT_EQ(SelectCompany(nullptr), QStringLiteral("00007 - ACME [ 00013 - FILIAL NORTE ]"));
    EXPECT_TRUE(shot);
    EXPECT_EQ(sysControl->Empresa, 7);
    EXPECT_EQ(sysControl->Estabelecimento, 13);
    EXPECT_EQ(sysControl->Mes, 11);
    EXPECT_EQ(sysControl->Ano, 2024);

    // Cancelled: the context stays as it was.
    onPick = {};
    branches = {0};
    EXPECT_TRUE(SelectCompany(nullptr).isEmpty());
    EXPECT_EQ(sysControl->Estabelecimento, 13);
    EXPECT_EQ(sysControl->Mes, 11);
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(CompanyPick, BadInputGetsAClearMessage)
{
    // A user without any company right: no dialog with empty lists, a message.
    const int carla = addUser(QStringLiteral("carla"), 0);
    sysControl->UserId = quint16(carla);
    sysControl->UserLogin = QStringLiteral("carla");
    branches = {-1};
    EXPECT_TRUE(SelectCompany(nullptr).isEmpty());
    EXPECT_EQ(companyDialogs, 0);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("O usuário [carla] não tem acesso a nenhuma empresa/filial.\n"
                                                  "Peça ao supervisor do sistema a liberação de uma empresa e filial."));

    // The configuration names a deleted company: said so, and nothing of it is preselected.
    boxes.shown.clear();
    sysControl->UserId = quint16(ana);
    sysControl->Empresa = 5;
    sysControl->Estabelecimento = 12;
    branches = {-1};
    EXPECT_TRUE(SelectCompany(nullptr).isEmpty()) << "OK stays off without a company";
    EXPECT_FALSE(lastPickOkEnabled);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("A empresa [5] da última seleção não está disponível")));
    EXPECT_EQ(sysControl->Empresa, 5);
}

} // namespace
