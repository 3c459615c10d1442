// The company and branch multi-picker: captions, the initial choice, the walk once per chosen
// branch, and the check tree that changes the choice.

#include "fiscal/common/CompanyBranchPicker.h"
#include "framework/mainwin/CompanySelection.h"
#include "framework/routines/Errors.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QHash>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class FakeCompanies : public CompanyListSource
{
public:
    QList<CompanyRow> companies = {{7, QStringLiteral("ACME")}, {123456, QStringLiteral("GRANDE")},
                                   {9, QStringLiteral("SEM FILIAL")}};
    QHash<int, QList<BranchRow>> branches = {
        {7, {{2, QStringLiteral("MATRIZ"), 7}, {3, QStringLiteral("NORTE"), 7}}},
        {123456, {{1, QStringLiteral("CENTRO"), 123456}}},
    };
    QList<CompanyRow> Companies(int) override { return companies; }
    QList<BranchRow> Branches(int, int company) override { return branches.value(company); }
};

struct Walked
{
    int company, branch;
    bool operator==(const Walked &o) const { return company == o.company && branch == o.branch; }
};

QList<Walked> Walk(const CompanyBranchSelection *sel, int curCompany, int curBranch)
{
    QList<Walked> out;
    int pos = 0, emp = 0, fil = 0;
    while (NextSelectedBranch(sel, pos, emp, fil, curCompany, curBranch))
        out.append({emp, fil});
    // Every further call also ends the run.
    EXPECT_FALSE(NextSelectedBranch(sel, pos, emp, fil, curCompany, curBranch));
    return out;
}

int IndexOf(const CompanyBranchSelection &sel, const QString &caption)
{
    for (int i = 0; i < sel.Items().size(); ++i)
        if (sel.Items()[i].caption == caption)
            return i;
    return -1;
}

} // namespace

TEST(CompanyBranchSelection, CaptionsAndInitialCheck)
{
    EXPECT_EQ(CompanyBranchSelection::CompanySuffix(7), QStringLiteral("[00007]"));
    EXPECT_EQ(CompanyBranchSelection::CompanySuffix(12345), QStringLiteral("[12345]"));
    EXPECT_EQ(CompanyBranchSelection::CompanySuffix(123456), QStringLiteral("[123456]"));   // written whole

    FakeCompanies src;
    CompanyBranchSelection sel;
    sel.Load(src, 1, 7, 3);
    const QStringList expected = {"Empresa(s)", "Selecionar Todas", "ACME[00007]", "2 - MATRIZ[00007]",
                                  "3 - NORTE[00007]", "GRANDE[123456]", "1 - CENTRO[123456]",
                                  "SEM FILIAL[00009]"};
    QStringList captions;
    for (const PickerItem &i : sel.Items())
        captions << i.caption;
    EXPECT_EQ(captions, expected);
    const PickerItem &matriz = sel.Items()[3];
    EXPECT_TRUE(matriz.isBranch);
    EXPECT_EQ(matriz.NomeFilial, QStringLiteral("2 - MATRIZ"));
    EXPECT_EQ(matriz.NomeEmpresa, QStringLiteral("ACME[00007]"));
    // Only the current branch starts checked; only branches carry a record.
    for (int i = 0; i < sel.Items().size(); ++i) {
        EXPECT_EQ(sel.Items()[i].Checked, i == 4) << i;
        EXPECT_EQ(sel.Items()[i].isBranch, i == 3 || i == 4 || i == 6) << i;
    }
    EXPECT_TRUE(sel.AnySelected());

    // Built once: a second load changes nothing.
    src.companies.clear();
    sel.Load(src, 1, 7, 2);
    EXPECT_EQ(sel.Items().size(), expected.size());
    EXPECT_TRUE(sel.Items()[4].Checked);
}

TEST(CompanyBranchSelection, Walk)
{
    FakeCompanies src;
    // Without a picker: the current branch once.
    EXPECT_EQ(Walk(nullptr, 7, 2), (QList<Walked>{{7, 2}}));

    CompanyBranchSelection sel;
    sel.Load(src, 1, 7, 3);
    EXPECT_EQ(Walk(&sel, 7, 3), (QList<Walked>{{7, 3}}));
    // Checking a company chooses its branches; a company without branches chooses nothing.
    for (int b : sel.BranchesUnder(IndexOf(sel, "GRANDE[123456]")))
        sel.SetChecked(b, true);
    EXPECT_TRUE(sel.BranchesUnder(IndexOf(sel, "SEM FILIAL[00009]")).isEmpty());
    sel.SetChecked(IndexOf(sel, "2 - MATRIZ[00007]"), true);
    EXPECT_EQ(Walk(&sel, 7, 3), (QList<Walked>{{7, 2}, {7, 3}, {123456, 1}}));   // tree order

    // Nothing chosen: the run stops with the message.
    for (int b : sel.BranchesUnder(1))
        sel.SetChecked(b, false);
    EXPECT_FALSE(sel.AnySelected());
    int pos = 0, emp = 0, fil = 0;
    try {
        NextSelectedBranch(&sel, pos, emp, fil, 7, 3);
        FAIL() << "no exception";
    } catch (const SysError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nenhuma Empresa Selecionada !"));
    }

    // A user with access to no company: the two top items only, and nothing to walk.
    FakeCompanies none;
    none.companies.clear();
    CompanyBranchSelection empty;
    empty.Load(none, 1, 7, 3);
    EXPECT_EQ(empty.Items().size(), 2);
    EXPECT_FALSE(empty.AnySelected());
    EXPECT_THROW(NextSelectedBranch(&empty, pos, emp, fil, 7, 3), SysError);
}

TEST(CompanyBranchPickerDialog, ChecksChooseBranchesAndSurviveReopening)
{
    FakeCompanies src;
    TsysDlgSelManyEmp *picker = new TsysDlgSelManyEmp(src, 1, 7, 3);
    picker->show();
    QApplication::processEvents();
    picker->EmpList->resize(picker->EmpList->size());
    EXPECT_TRUE(SaveScreenshot(picker, QStringLiteral("CompanyBranchPicker.png")));

    auto find = [&](const QString &caption) {
        return picker->EmpList->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    };
    ASSERT_TRUE(find("3 - NORTE[00007]"));
    EXPECT_EQ(find("3 - NORTE[00007]")->checkState(0), Qt::Checked);
    EXPECT_EQ(find("ACME[00007]")->checkState(0), Qt::PartiallyChecked);
    EXPECT_FALSE(picker->btnOk->text().isEmpty());
    EXPECT_FALSE(picker->def_btnCancelar->isVisible());

    // Checking a company chooses all its branches.
    find("GRANDE[123456]")->setCheckState(0, Qt::Checked);
    QList<Walked> walked = Walk(&picker->Selection(), 7, 3);
    EXPECT_EQ(walked, (QList<Walked>{{7, 3}, {123456, 1}}));

    // OK hides the picker; showing it again keeps the choice, and the walk through the picker
    // gives the same branches.
    picker->btnOk->click();
    EXPECT_FALSE(picker->isVisible());
    picker->show();
    EXPECT_EQ(find("1 - CENTRO[123456]")->checkState(0), Qt::Checked);
    std::unique_ptr<TsysDlgSelManyEmp> kept(picker);
    CreateSelManyEmp(kept);   // already there: nothing created
    EXPECT_EQ(kept.get(), picker);
    kept.release();

    // "Selecionar Todas" chooses every branch; unchecking it chooses none.
    find("Selecionar Todas")->setCheckState(0, Qt::Checked);
    EXPECT_EQ(Walk(&picker->Selection(), 7, 3), (QList<Walked>{{7, 2}, {7, 3}, {123456, 1}}));
    find("Selecionar Todas")->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(picker->AnySelected());
    delete picker;
}
