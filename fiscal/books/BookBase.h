#pragma once
// TRpt_Registro, the base of the legal books, their terms, the payment guides and most reports:
// the start month (and a final month where a form shows it) of the working year, the company
// and branch data of the page headings, one row per chosen month (def_memRegistro), the fiscal
// page numbering of a book (BookNumbering), the choice of a tax's assessment period, and the
// split of text-mode printing into a synthetic and an analytic routine. TRadioGroup, the
// "Tipo" choice. BookEnv, the context and data modules a book runs on.

#include "fiscal/books/BookHeading.h"
#include "fiscal/books/BookNames.h"
#include "fiscal/books/BookNumbering.h"
#include "fiscal/books/BookQuery.h"
#include "framework/report/DataPipelines.h"
#include "framework/report/ReportForm.h"

#include <QDate>
#include <QGroupBox>
#include <memory>

class MemoryDataSet;
namespace db { class Connection; }
class QComboBox;
class QHBoxLayout;
class QRadioButton;
class TsysControl;
class TsysDataModules;
class TsysDataModules_Fiscal;

namespace books {

// What a book runs on; by default the program's global instances.
struct BookEnv
{
    TsysDataModules *dm = nullptr;
    TsysDataModules_Fiscal *fiscal = nullptr;
    TsysControl *ctl = nullptr;
    static BookEnv global();
};

// The company and branch row of the page headings (sp_locate_filial, head office "N") and the
// branch's parameters: the pipelines def_plEmpresa and def_plParamEmpresa of every report.
std::unique_ptr<BookQuery> MakeBranchQuery(db::Connection &conn);
std::unique_ptr<BookQuery> MakeBranchParamQuery(db::Connection &conn);
// Points both at a company, branch and month; they are read again on their next use.
void SetBranchQueries(BookQuery &branch, BookQuery &params, int empresa, int filial, const QDate &exercicio);

} // namespace books

// A group of radio buttons with an item index, in columns.
class TRadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    TRadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent = nullptr);
    int itemIndex() const;
    void setItemIndex(int index);
    QRadioButton *button(int i) const { return m_buttons.value(i); }

signals:
    void clicked(int index);

private:
    QList<QRadioButton *> m_buttons;
};

class TRpt_Registro : public TsysFormReport
{
    Q_OBJECT
public:
    explicit TRpt_Registro(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);
    ~TRpt_Registro() override;

    QGroupBox *def_GroupBoxMes = nullptr;
    QComboBox *def_cboMes = nullptr;
    QGroupBox *def_GroupBoxMesFinal = nullptr;
    QComboBox *def_cboMesFinal = nullptr;
    TRadioGroup *rgTipoRel = nullptr;
    // The row of option boxes: forms add theirs here (before the stretch at its end).
    QHBoxLayout *OptionsRow = nullptr;

    // Company and branch (sp_locate_filial, head office "N") and the branch's parameters.
    std::unique_ptr<books::BookQuery> def_plEmpresa;
    std::unique_ptr<books::BookQuery> def_plParamEmpresa;
    // One row per month of the range: DT_INICIAL, DT_FINAL.
    MemoryDataSet *def_memRegistro = nullptr;
    std::unique_ptr<report::DataSetPipeline> def_plmemRegistro;

    int Month() const;
    int FinalMonth() const;
    // The last month of the range: the final month when shown, else the start month.
    int LastMonth() const;
    int Year() const;
    QDate StartDate() const;
    QDate EndDate() const;

    // ID_IMPOSTO of the regime's tax of the type ("02" ICMS ...); -1 when there is none.
    int TaxIdByType(const QString &type) const;
    // Fills the period combo for TaxId (see the .cpp); the combo is enabled only with two or
    // three items, and the first item is chosen when it holds fewer than four.
    void FillPeriods(QComboBox *combo);
    // The period of the combo as the books key it: "1".."4", "0" when the combo is empty.
    QString PeriodText() const;
    void SetTextPageSize(int lines, int columns);

    void LoadBookNumbering(const QString &book);
    // Stores the pages of the start month (and period); a failure is shown, never passed on.
    void SaveBookNumbering(int pages = 0);

    void PrepareReport() override;
    void AfterPrint() override;
    void PrintTextMode() override;
    virtual void PrintTextSynthetic() {}
    virtual void PrintTextAnalytic() {}
    // The family prints its own page headings.
    void def_NewPage() override {}
    void def_BeforeNewPage() override {}

    // The base's pipelines and the four page handlers, offered to the form's report.
    void AddBaseBindings(report::Report *report);

    // A field of the branch row ("REM_NOMERAZAO"); null before PrepareReport.
    QVariant BranchField(const QString &field);
    // The company and branch of the text pages' headings, from the branch row.
    void ReadBranchHeading(books::BookHeading &heading);

    books::BookEnv Env;
    books::BookNumbering Numbering;
    bool NumberingLoaded = false;
    int FirstPage() const { return NumberingLoaded ? Numbering.firstPage() : 0; }
    int BookNumber() const { return NumberingLoaded ? Numbering.bookNumber() : 0; }
    int LastPageNo = 0;
    int RegimeId = 0;
    int TaxId = 0;
    QChar PeriodKind = QLatin1Char('X');
    QComboBox *PeriodCombo = nullptr;

protected:
    // The branch's regime for the first day of a month (forced look-up), 0 when missing.
    int regimeAt(const QDate &day) const;
};

namespace books {
// The screen class of one kind of a screen driven by its kind (the book of ICMS, the conference
// of entries): what the menu opens, on the program's context unless told otherwise.
template <class Screen, auto kind>
class KindScreen : public Screen
{
public:
    explicit KindScreen(BookEnv env = BookEnv::global(), QWidget *parent = nullptr) : Screen(kind, env, parent) {}
};
} // namespace books
