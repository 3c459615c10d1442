#include "fiscal/reports/ListingForms.h"

#include "fiscal/books/AssessmentListings.h"
#include "fiscal/reports/ListingRules.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/routines/Errors.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace listings {

void FillYears(QComboBox *combo, int firstYear, int workingYear)
{
    combo->clear();
    for (int year : ListingRules::ReportYears(firstYear, workingYear, QDate::currentDate().year()))
        combo->addItem(QString::number(year));
    combo->setCurrentIndex(combo->findText(QString::number(workingYear)));
}

int ChosenYear(const QComboBox *combo)
{
    bool ok = false;
    const int year = combo->currentText().toInt(&ok);
    if (combo->currentIndex() < 0 || !ok)
        RaiseSysError(QString::fromUtf8(books::kListingYearMissing));
    return year;
}

} // namespace listings

TListingYearForm::TListingYearForm(books::BookEnv env, int firstYear, QWidget *parent)
    : TsysFormReport(parent), Env(env)
{
    OptionsRow = new QHBoxLayout;
    clientLayout->addLayout(OptionsRow);
    GroupBoxAno = new QGroupBox(QStringLiteral("Ano"), clientArea);
    GroupBoxAno->setObjectName(QStringLiteral("GroupBoxAno"));
    auto *l = new QHBoxLayout(GroupBoxAno);
    cboAno = new QComboBox(GroupBoxAno);
    cboAno->setObjectName(QStringLiteral("cboAno"));
    l->addWidget(cboAno);
    OptionsRow->addWidget(GroupBoxAno);
    OptionsRow->addStretch(1);
    listings::FillYears(cboAno, firstYear, Env.ctl ? int(Env.ctl->Ano) : QDate::currentDate().year());

    def_plEmpresa = books::MakeBranchQuery(Env.dm->conn());
    def_plParamEmpresa = books::MakeBranchParamQuery(Env.dm->conn());
}

TListingYearForm::~TListingYearForm() = default;

void TListingYearForm::OpenBranch(int year)
{
    books::SetBranchQueries(*def_plEmpresa, *def_plParamEmpresa, Env.ctl ? int(Env.ctl->Empresa) : 0,
                            Env.ctl ? int(Env.ctl->Estabelecimento) : 0, QDate(year, 12, 1));
}

void TListingYearForm::AddBranchPipelines(report::Report *report)
{
    report->addPipeline(def_plEmpresa.get());
    report->addPipeline(def_plParamEmpresa.get());
}
