#pragma once
// TListingYearForm, the base of the listings chosen by year (the quarter's federal taxes, the
// year's ICMS by month): the "Ano" combo, the company and branch rows of the page heading
// (def_plEmpresa over sp_locate_filial, def_plParamEmpresa) and the environment they run on.
// MonthStartOf and FillYears, shared by every listing screen of this folder.

#include "fiscal/books/BookBase.h"

#include <QDate>
#include <memory>

class QComboBox;
class QGroupBox;
class QHBoxLayout;

namespace listings {

// Fills a year combo from firstYear to the later of the working and the current year and
// selects the working year (none when it lies before firstYear).
void FillYears(QComboBox *combo, int firstYear, int workingYear);
// The year chosen in the combo; raises "Selecione o ano da listagem !" when none is.
int ChosenYear(const QComboBox *combo);

} // namespace listings

class TListingYearForm : public TsysFormReport
{
    Q_OBJECT
public:
    TListingYearForm(books::BookEnv env, int firstYear, QWidget *parent);
    ~TListingYearForm() override;

    books::BookEnv Env;
    QGroupBox *GroupBoxAno = nullptr;
    QComboBox *cboAno = nullptr;
    QHBoxLayout *OptionsRow = nullptr;
    std::unique_ptr<books::BookQuery> def_plEmpresa;
    std::unique_ptr<books::BookQuery> def_plParamEmpresa;

    int ChosenYear() const { return listings::ChosenYear(cboAno); }
    // Opens the branch rows for the current company and branch as of 1 December of the year.
    void OpenBranch(int year);
    // The branch pipelines for a report.
    void AddBranchPipelines(report::Report *report);
};
