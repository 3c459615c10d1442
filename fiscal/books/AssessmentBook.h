#pragma once
// BookKind, AssessmentBookData: the five assessment books (ICMS, ICMS substitution, IPI, the
// grouped ICMS book and the special book of accumulated credits) as one descriptor each, and the
// data of one print: the parameter row and the queries under the names their templates bind,
// read back as sections (entries and exits by CFOP group or by state), adjustments, the summary
// and the list of the month's assessed taxes. No widgets: the screens and the tests drive it.

#include "fiscal/books/AssessmentSummary.h"
#include "fiscal/books/BookQuery.h"

#include <QDate>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

class TsysDataModules_Fiscal;
namespace db {
class Connection;
}
namespace report {
class MemoryPipeline;
class Report;
}

namespace books {

enum class BookKindId { Icms, Subst, Ipi, Grouped, Special };
// Where the sections' rows come from: the totals by CFOP (RCF_*) in the three origin groups,
// or the totals by state of the per-rate tables (APURACAO_ALIQ_*).
enum class SectionSource { CfopGroups, States };

struct BookKind
{
    BookKindId id;
    QString taxType;           // "02", "00", "03"
    QString taxName;           // for the message when the regime lacks it
    QString bookCode;          // numbering register code; empty: no numbering
    QString caption;           // the screen's caption
    QString comment;           // def_labComentario
    QString textTitle;         // the text pages' title
    QString templateSynthetic, templateAnalytic;
    QString masterPipeline;    // the parameter row's pipeline
    SectionSource source = SectionSource::CfopGroups;
    bool deduction = false;    // line 012 (ICMS)
    bool observation = false;  // the observation memo (ICMS)
    bool taxList = false;      // the month's assessed taxes on the text pages
    bool summary = true;       // the summary page (not the grouped book)
    bool monthRange = false;   // start and final month (grouped book)
    bool specialCodes = false; // only x.601 and x.602, summary from the special slots
    bool textMode = true;      // text pages offered
    bool assessedFigures = false;   // the summary of an assessed period is the stored result (ST)

    static const BookKind &of(BookKindId id);
    // "Não foi encontrado o imposto do tipo ICMS na lista de impostos !" LF CR "Verifique ..."
    QString missingTaxMessage() const;
};

// One row of a section: a CFOP (or a state) with its five amounts.
struct SectionRow
{
    QString code;
    Money contabil, base, imposto, isentas, outras;
    void add(const SectionRow &r);
};

struct SectionGroup
{
    QString code;            // "1.0" .. "7.0"; empty for the state sections
    std::vector<SectionRow> rows;
    SectionRow sum;
};

struct Section
{
    std::vector<SectionGroup> groups;
    SectionRow total;
    bool hasRecords = false;
};

struct TaxListRow
{
    QString descricao, periodo;
    Money valor;
};

// The parameters of a print (FillParams).
struct BookParams
{
    int empresa = 0, filial = 0, imposto = 0, regime = 0;
    QString periodo;          // "1".."4"
    QChar periodKind;         // the tax's kind ("D", "Q", "M", "T")
    QDate inicio, fim;        // first day of the start month, last day of the final month
    int ano = 0;              // working year
    int impostoIpi = 0, impostoSubst = 0;   // the ICMS book's accounting value adds their contributor lines
};

// A decêndio ("D") or a fortnight ("Q") is a range of days of its month; the other kinds are
// whole months.
bool PeriodHasDays(QChar kind);
// The days of a period of a month: decêndios to the 10th, the 20th and the month's end,
// fortnights to the 15th and the end (the cut days of the month's computation); a month its days.
std::pair<QDate, QDate> PeriodDays(const QDate &month, QChar kind, const QString &periodo);

class AssessmentBookData
{
public:
    AssessmentBookData(const BookKind &kind, db::Connection &conn);
    ~AssessmentBookData();

    const BookKind &kind() const { return m_kind; }
    // The query of that name ("qryEntradaTotal"), offered as its pipeline ("plEntradaTotal");
    // nullptr when the book has none.
    BookQuery *query(const QString &name) const;
    const std::vector<std::unique_ptr<BookQuery>> &queries() const { return m_queries; }
    report::MemoryPipeline &paramRow() { return *m_row; }
    // Every pipeline of the book, for its report.
    void addPipelines(report::Report *report);

    // Fills the parameter row and gives each query the row's values by name.
    void fill(const BookParams &p);
    const BookParams &params() const { return m_params; }

    Section entries() { return section(true); }
    Section exits() { return section(false); }
    AdjustmentSlots adjustments();
    std::vector<TaxListRow> taxList();
    Money servicesRevenue();   // ROR_VAL_SERVICO1 + ROR_VAL_SERVICO2

    // The summary of the print, computed once: previous balance and deduction from the fiscal
    // data module (ICMS, ST, IPI) or the special account carried month by month (special book).
    const AssessmentSummary &summary(TsysDataModules_Fiscal &fiscal);
    // Line 009 of the special book: the special adjustments of the same period of every month
    // before the book's (January takes December of the year before), carried with a floor at 0.
    Money specialPreviousBalance();

private:
    Section section(bool entries);
    BookQuery *add(const QString &name, const QString &sql);

    const BookKind &m_kind;
    db::Connection &m_conn;
    BookParams m_params;
    std::vector<std::unique_ptr<BookQuery>> m_queries;
    std::unique_ptr<report::MemoryPipeline> m_row, m_saida, m_resumo;
    bool m_summaryReady = false;
    AssessmentSummary m_summary;
};

} // namespace books
