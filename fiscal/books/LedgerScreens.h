#pragma once
// TRpt_RegistroEntrada, TRpt_RegistroSaida, TRpt_RegistroServico: the screens of the books of
// entries, exits and services over a range of months, printed by template or as line-printer
// pages, each month storing the pages it used in the book's numbering. TRpt_LivroRegistro, their
// common base: one read of the month's rows (BookMonthReader) feeds both the template and the text
// pages.

#include "fiscal/books/BookBase.h"
#include "fiscal/books/BookRows.h"
#include "fiscal/books/MonthBookText.h"
#include "fiscal/books/ServiceTax.h"

#include <memory>
#include <vector>

class QCheckBox;
class QLineEdit;

namespace report { class FetchPipeline; class Report; }
namespace books { class MonthRowsPipeline; }

class TRpt_LivroRegistro : public TRpt_Registro
{
    Q_OBJECT
public:
    ~TRpt_LivroRegistro() override;

    report::Report *ppReport1 = nullptr;
    QCheckBox *ckbAgruparLancamento = nullptr;   // exits and services

    void PrepareReport() override;
    void PrintTextSynthetic() override { printText(false); }
    void PrintTextAnalytic() override { printText(true); }
    // These books store each month's pages as the month ends; nothing more after the print.
    void AfterPrint() override { TsysFormReport::AfterPrint(); }
    void rgTipoClick();

    // The pages each month of the last print used, in month order (for the tests and the
    // numbering).
    const std::vector<int> &MonthPages() const { return m_monthPages; }

    // Template handlers.
    void def_plmemRegistroRecordPositionChange(const QDate &month);
    void ppHeaderBand1BeforePrint(report::ReportEvent &ev);
    void bandRodapeBeforePrint(report::ReportEvent &ev);
    void bandSummaryBeforePrint(report::ReportEvent &ev);
    void bandSummaryAfterPrint(report::ReportEvent &ev);
    void ppGroupFooterBand1AfterPrint(report::ReportEvent &ev);

protected:
    // caption: "Registro de Entradas"; the heading is "Livro de " + caption.
    TRpt_LivroRegistro(books::LedgerKind kind, const QString &bookCode, const QString &caption,
                       const QString &rowsPipeline, const QString &templateSynthetic, const QString &templateAnalytic,
                       books::BookEnv env, QWidget *parent);
    virtual books::MonthBookLayout layout(bool analytic) const = 0;
    // Checks of the form's own options before anything is printed.
    virtual void checkOptions() {}
    // The services' rate choice (the other books have none).
    virtual books::IssRate issRate() const { return {}; }
    bool grouped() const;

    books::LedgerKind m_kind;
    QString m_bookCode;
    QString m_templateSynthetic, m_templateAnalytic;
    int IcmsTaxId = 0;
    bool SummaryPrinted = false;
    bool LastDocumentPrinting = false;
    int LastDocumentId = 0;
    report::Band *FooterBand = nullptr;
    int PagesBefore = 0;

    // The month on show: its rows go by once, straight from the procedure's cursor; what is
    // printed after them (the month's totals, the summaries) is kept as they pass.
    QDate m_month;
    books::BookRow m_lastRow;   // the month's last row: its running totals are the month's
    bool m_monthHasRows = false;
    books::MonthSummary m_summary;
    std::vector<int> m_monthPages;
    int m_groupsEnded = 0;

    std::unique_ptr<books::MonthRowsPipeline> m_plRows;
    std::unique_ptr<report::FetchPipeline> m_plTotalUF, m_plCodigo, m_plTotais, m_plEntradaTotal;

private:
    friend class books::MonthRowsPipeline;
    void printText(bool analytic);
    void storeMonthPages();
    // Starts a month: its rows are read from the cursor the reader opens.
    std::unique_ptr<books::BookMonthReader> openMonth(const QDate &month);
    // The month's rows have all gone by.
    void monthEnded(const books::MonthSummarizer &summary, const books::BookRow *last);
};

class TRpt_RegistroEntrada : public TRpt_LivroRegistro
{
    Q_OBJECT
public:
    explicit TRpt_RegistroEntrada(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);

protected:
    books::MonthBookLayout layout(bool analytic) const override;
};

class TRpt_RegistroSaida : public TRpt_LivroRegistro
{
    Q_OBJECT
public:
    explicit TRpt_RegistroSaida(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);

    void ppDetailBand3BeforePrint(report::ReportEvent &ev);

protected:
    books::MonthBookLayout layout(bool analytic) const override;
};

class TRpt_RegistroServico : public TRpt_LivroRegistro
{
    Q_OBJECT
public:
    explicit TRpt_RegistroServico(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);

    QCheckBox *ckbAliq = nullptr;
    QLineEdit *Aliq = nullptr;   // the fixed rate, "5,00"
    books::IssRate Rate() const;

protected:
    books::MonthBookLayout layout(bool analytic) const override;
    void checkOptions() override;
    books::IssRate issRate() const override { return Rate(); }
};
