/*
 * Screens of the monthly books of entries, exits and services, printed either through report
 * templates or as text pages. For templates, MonthRowsPipeline opens one BookMonthReader per month
 * when the report reaches that month's master row. It hands the rows to the template one by one
 * and feeds each row to a MonthSummarizer. When the cursor runs out, it passes the summary and the
 * last row to monthEnded, which fills the totals pipelines TotalUF, Codigo, plTotais and
 * plEntradaTotal. Band handlers show or hide the carried-over footer, and the group footer stores
 * each month's page count. printText reads the same rows through MonthBookWriter inside one
 * transaction and stores the pages only after the whole job.
 */
#include "fiscal/books/LedgerScreens.h"

#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/report/Pipeline.h"
#include "framework/routines/AmountCell.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/TextRoutines.h"

#include <QCheckBox>
#include <QDateTime>
#include <deque>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

using namespace books;

namespace books {
namespace {

// The fields the templates read of a row of the month (DT_INICIAL links the rows to their month).
const QStringList kMonthRowFields = {
    QStringLiteral("DT_INICIAL"), QStringLiteral("ID_LANCAMENTO"), QStringLiteral("DATA"), QStringLiteral("LA_ESPECIE"),
    QStringLiteral("LA_SERIE"), QStringLiteral("NUMERO"), QStringLiteral("LA_EMISSAO"), QStringLiteral("ID_REPRESENTANTE"),
    QStringLiteral("ID_UF"), QStringLiteral("LA_VALOR_CONTABIL"), QStringLiteral("ID_CODIGO_FISCAL"),
    QStringLiteral("IT_ICMS_IPI"), QStringLiteral("IT_COD123"), QStringLiteral("IT_VALOR_BASE"), QStringLiteral("IT_ALIQUOTA"),
    QStringLiteral("IT_VALOR_IMPOSTO"), QStringLiteral("IT_VALOR_ISENTAS"), QStringLiteral("IT_VALOR_OUTRAS"),
    QStringLiteral("IT_OBSERVACAO")};

// plTotais builds its single row with its values in this same order, so a field added here needs
// its value at the same position there.
const QStringList kTotalFields = {
    QStringLiteral("TOT_VALOR_CONTABIL"), QStringLiteral("TOT_ICMS_COD_1"), QStringLiteral("TOT_ICMS_COD_2"),
    QStringLiteral("TOT_ICMS_COD_3"), QStringLiteral("TOT_ICMS_IMPOSTO_COD_1"), QStringLiteral("TOT_IPI_COD_1"),
    QStringLiteral("TOT_IPI_COD_2"), QStringLiteral("TOT_IPI_COD_3"), QStringLiteral("TOT_IPI_IMPOSTO_COD_1"),
    QStringLiteral("TOT_ICMS_BASE"), QStringLiteral("TOT_ICMS_IMPOSTO"), QStringLiteral("TOT_ICMS_ISENTAS"),
    QStringLiteral("TOT_ICMS_OUTRAS"), QStringLiteral("TOT_IPI_BASE"), QStringLiteral("TOT_IPI_IMPOSTO"),
    QStringLiteral("TOT_IPI_ISENTAS"), QStringLiteral("TOT_IPI_OUTRAS"), QStringLiteral("TOT_IMPOSTO"),
    QStringLiteral("IT_BASE_SUBST"), QStringLiteral("IT_IMPOSTO_SUBST"), QStringLiteral("IT_BASE_DIF_ALIQ"),
    QStringLiteral("IT_IMPOSTO_DIF_ALIQ"), QStringLiteral("ALIQUOTA_ISS"), QStringLiteral("VALOR_ISS")};

// A failure of the print, as the report host shows it.
[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

} // namespace

// The month's rows for the templates, read from the book's cursor as the report steps
// through them: each row is read once and let go. The rows of the document ahead are read in
// advance, so a row knows whether it belongs to the month's last document.
class MonthRowsPipeline : public report::Pipeline
{
public:
    // The book owns this pipeline (m_plRows), so the reference stays valid for the pipeline's
    // whole life.
    MonthRowsPipeline(QString name, TRpt_LivroRegistro &book) : report::Pipeline(std::move(name)), m_book(book) {}

    QStringList fieldNames() const override { return kMonthRowFields; }

    void open(const QVariantMap &link) override
    {
        // Each master row links one month through its DT_INICIAL. Everything is reset here, so
        // nothing from the previous month's reader, look-ahead or summary carries over.
        const QDate month = link.value(QStringLiteral("DT_INICIAL")).toDate();
        m_ahead.clear();
        m_hasCurrent = false;
        // A fresh summarizer per month, so the state and CFOP sums start from zero.
        m_summary = std::make_unique<MonthSummarizer>(m_book.IcmsTaxId);
        // openMonth also clears the book's month totals, so the totals pipelines show an empty
        // month until monthEnded fills them.
        m_reader = m_book.openMonth(month);
        m_monthText = QVariant(QDateTime(month, QTime(0, 0)));
        // The first row is read now, so value() can show it before next() is called. An empty
        // month ends at once, and the totals pipelines then get a zero summary.
        readAhead(1);
        if (m_ahead.empty())
            finishMonth();
    }

    bool next() override
    {
        if (m_ahead.empty()) {
            m_hasCurrent = false;
            return false;
        }
        // Rows leave the queue in cursor order, and each is kept only until the next call replaces
        // it.
        m_current = std::move(m_ahead.front());
        m_ahead.pop_front();
        m_hasCurrent = true;
        // Up to the first row of another document (or the month's end).
        while (m_reader && (m_ahead.empty() || m_ahead.back().idLancamento == m_current.idLancamento))
            if (!readAhead(1))
                break;
        return true;
    }

    QVariant value(int field) const override
    {
        // Before the first next() a field shows the first row, as the other pipelines do.
        const BookRow *r = m_hasCurrent ? &m_current : m_ahead.empty() ? nullptr : &m_ahead.front();
        if (!r)
            return QVariant();
        const bool entries = m_book.m_kind == LedgerKind::Entries;
        switch (field) {
        case 0: return m_monthText;
        case 1: return r->idLancamento;
        case 2: return r->data;
        case 3: return r->especie;
        case 4: return r->serie;
        // Entries show the initial number padded to seven digits. Exits and services show a range
        // or a single number, as DocumentNumberText decides.
        case 5: return entries ? ZeroPad(int(r->notaInicial), 7) : DocumentNumberText(r->notaInicial, r->notaFinal);
        case 6: return r->emissao;
        case 7: return r->pessoa;
        case 8: return r->uf;
        case 9: return MoneyValue(r->valorContabil);
        case 10: return r->cfop;
        case 11: return r->icmsIpi;
        case 12: return r->cod123;
        case 13: return MoneyValue(r->base);
        case 14: return MoneyValue(r->aliquota);
        case 15: return MoneyValue(r->valorImposto);
        case 16: return MoneyValue(r->isentas);
        case 17: return MoneyValue(r->outras);
        case 18: return r->observacao;
        default: return QVariant();
        }
    }
    using report::Pipeline::value;

    // The row on show belongs to the month's last document: no row of another document follows.
    bool inLastDocument() const
    {
        // While the cursor is open, unread rows may belong to other documents, so the answer is
        // no. Once it is closed, every remaining row is in m_ahead and can be checked.
        if (!m_hasCurrent || m_reader)
            return false;
        for (const BookRow &r : m_ahead)
            if (r.idLancamento != m_current.idLancamento)
                return false;
        return true;
    }

private:
    bool readAhead(int n)
    {
        for (int i = 0; i < n; ++i) {
            if (!m_reader)
                return false;
            BookRow r;
            // Every row goes to the summarizer as it is read, not when it is shown, so the summary
            // is complete when the cursor ends, even with rows still queued.
            if (!m_reader->next(r)) {
                finishMonth();
                return false;
            }
            m_summary->add(r);
            // The running totals of the last row read are the month's totals (BookRow's rule), so
            // only the latest row is kept.
            m_last = r;
            m_any = true;
            m_ahead.push_back(std::move(r));
        }
        return true;
    }

    void finishMonth()
    {
        // Dropping the reader closes the month: later readAhead calls return false at once, and
        // inLastDocument can then answer.
        m_reader.reset();
        // A month without rows passes null, and the book then prints zero totals.
        m_book.monthEnded(*m_summary, m_any ? &m_last : nullptr);
        m_any = false;
    }

    TRpt_LivroRegistro &m_book;
    std::unique_ptr<BookMonthReader> m_reader;
    std::unique_ptr<MonthSummarizer> m_summary;
    std::deque<BookRow> m_ahead;
    BookRow m_current, m_last;
    bool m_hasCurrent = false, m_any = false;
    QVariant m_monthText;
};

} // namespace books

// ---------------------------------------------------------------- TRpt_LivroRegistro

TRpt_LivroRegistro::TRpt_LivroRegistro(LedgerKind kind, const QString &bookCode, const QString &caption,
                                       const QString &rowsPipeline, const QString &templateSynthetic,
                                       const QString &templateAnalytic, BookEnv env, QWidget *parent)
    : TRpt_Registro(env, parent), m_kind(kind), m_bookCode(bookCode), m_templateSynthetic(templateSynthetic),
      m_templateAnalytic(templateAnalytic)
{
    setWindowTitle(caption);
    def_labComentario->setText(QStringLiteral("Livro de ") + caption);
    def_GroupBoxMesFinal->setVisible(true);
    chkModoTexto->setVisible(true);
    // Exits and services may print runs of consecutive documents as one row.
    if (kind != LedgerKind::Entries) {
        // Only exits and services get this checkbox; grouped() treats its absence as unchecked. It
        // goes before the last item of the options row.
        ckbAgruparLancamento = new QCheckBox(QStringLiteral("Agrupar Lançamentos"), clientArea);
        ckbAgruparLancamento->setObjectName(QStringLiteral("ckbAgruparLancamento"));
        OptionsRow->insertWidget(OptionsRow->count() - 1, ckbAgruparLancamento);
    }

    // One read of the book's rows per month, when the template reaches the month.
    m_plRows = std::make_unique<MonthRowsPipeline>(rowsPipeline, *this);
    m_plTotalUF = std::make_unique<report::FetchPipeline>(
        QStringLiteral("TotalUF"), QStringList{QStringLiteral("uf"), QStringLiteral("valor")}, [this](const QVariantMap &) {
            std::vector<QVariantList> out;
            // Lists the summary that monthEnded stored, so it holds values only after the month's
            // cursor has ended.
            for (const auto &[uf, v] : m_summary.byState)
                out.push_back({uf, MoneyValue(v)});
            return out;
        });
    m_plCodigo = std::make_unique<report::FetchPipeline>(
        QStringLiteral("Codigo"), QStringList{QStringLiteral("codigofiscal"), QStringLiteral("valorCodigo")},
        [this](const QVariantMap &) {
            std::vector<QVariantList> out;
            for (const auto &[cfop, v] : m_summary.byCfop)
                out.push_back({cfop, MoneyValue(v)});
            return out;
        });
    m_plTotais = std::make_unique<report::FetchPipeline>(QStringLiteral("plTotais"), kTotalFields, [this](const QVariantMap &) {
        const BookRow zero;
        // The last row's running totals are the month's totals. A month without rows prints all
        // zeros.
        const BookRow &t = m_monthHasRows ? m_lastRow : zero;
        const IssRate iss = issRate();
        // The withheld value (totRetido) is taken off the accounting total before the ISS due is
        // worked out, since that revenue carries no tax of the provider.
        return std::vector<QVariantList>{{MoneyValue(t.totContabil), MoneyValue(t.totIcmsCod[0]),
                                          MoneyValue(t.totIcmsCod[1]), MoneyValue(t.totIcmsCod[2]),
                                          MoneyValue(t.totIcmsImpostoCod1), MoneyValue(t.totIpiCod[0]),
                                          MoneyValue(t.totIpiCod[1]), MoneyValue(t.totIpiCod[2]),
                                          MoneyValue(t.totIpiImpostoCod1), MoneyValue(t.totIcmsBase),
                                          MoneyValue(t.totIcmsImposto), MoneyValue(t.totIcmsIsentas),
                                          MoneyValue(t.totIcmsOutras), MoneyValue(t.totIpiBase),
                                          MoneyValue(t.totIpiImposto), MoneyValue(t.totIpiIsentas),
                                          MoneyValue(t.totIpiOutras), MoneyValue(t.totImposto), MoneyValue(t.baseSubst),
                                          MoneyValue(t.impostoSubst), MoneyValue(t.baseDifAliq),
                                          MoneyValue(t.impostoDifAliq), iss.rateText(),
                                          MoneyValue(iss.taxDue(t.totContabil - t.totRetido, t.totImposto))}};
    });
    m_plEntradaTotal = std::make_unique<report::FetchPipeline>(
        QStringLiteral("plEntradaTotal"),
        QStringList{QStringLiteral("ID_IMPOSTO"), QStringLiteral("VALOR_IMPOSTO"), QStringLiteral("VALOR_ISENTAS"),
                    QStringLiteral("VALOR_OUTRAS"), QStringLiteral("VALOR_CONTABIL"), QStringLiteral("IM_DESCRICAO")},
        [this](const QVariantMap &) {
            // One row per tax other than the ICMS, computed once for the month; the book names
            // each tax (its code alone told the reader nothing).
            std::vector<QVariantList> out;
            for (const TaxTotals &t : m_summary.otherTaxes) {
                // The tax is named by its description. Without the fiscal module, or with a blank
                // description, the numeric code is shown instead.
                QString name = Env.fiscal ? Env.fiscal->Get_Imposto(t.imposto, QStringLiteral("IM_DESCRICAO"), QString())
                                                .toString()
                                                .trimmed()
                                          : QString();
                if (name.isEmpty())
                    name = QString::number(t.imposto);
                out.push_back({t.imposto, MoneyValue(t.valorImposto), MoneyValue(t.isentas), MoneyValue(t.outras),
                               MoneyValue(t.contabil), name});
            }
            return out;
        });

    ppReport1 = new report::Report(this);
    ppReport1->setObjectName(QStringLiteral("ppReport1"));
    ppReport1->setTemplateFileName(m_templateSynthetic);
    AddBaseBindings(ppReport1);
    // All five pipelines are registered with the report, so the templates can find them by name.
    for (report::Pipeline *p : {static_cast<report::Pipeline *>(m_plRows.get()), static_cast<report::Pipeline *>(m_plTotalUF.get()),
                                static_cast<report::Pipeline *>(m_plCodigo.get()), static_cast<report::Pipeline *>(m_plTotais.get()),
                                static_cast<report::Pipeline *>(m_plEntradaTotal.get())})
        ppReport1->addPipeline(p);
    ppReport1->addHandler(QStringLiteral("ppHeaderBand1BeforePrint"), [this](report::ReportEvent &ev) { ppHeaderBand1BeforePrint(ev); });
    ppReport1->addHandler(QStringLiteral("bandRodapeBeforePrint"), [this](report::ReportEvent &ev) { bandRodapeBeforePrint(ev); });
    ppReport1->addHandler(QStringLiteral("bandSummaryBeforePrint"), [this](report::ReportEvent &ev) { bandSummaryBeforePrint(ev); });
    ppReport1->addHandler(QStringLiteral("bandSummaryAfterPrint"), [this](report::ReportEvent &ev) { bandSummaryAfterPrint(ev); });
    ppReport1->addHandler(QStringLiteral("ppGroupFooterBand1AfterPrint"),
                          [this](report::ReportEvent &ev) { ppGroupFooterBand1AfterPrint(ev); });
    // The month of the page: the master row on show (a month's first page prints its heading
    // before the month's rows are read).
    ppReport1->addHandler(QStringLiteral("MesAnoPrint"), [this](report::ReportEvent &ev) {
        // The master pipeline's DT_INICIAL gives the month of the page. The fallbacks are the
        // month last opened, then the start date of the print.
        const report::Pipeline *master = ev.pipeline(QStringLiteral("def_plmemRegistro"));
        QDate m = master ? master->value(QStringLiteral("DT_INICIAL")).toDate() : QDate();
        if (!m.isValid())
            m = m_month.isValid() ? m_month : StartDate();   // the first heading comes before the first month
        if (ev.component)
            ev.component->text = MonthNames().value(m.month() - 1) + QLatin1Char('/') + QString::number(m.year());
    });
    SetReport(ppReport1);
    // A click on the report type switches between the synthetic and the analytic template.
    connect(rgTipoRel, &TRadioGroup::clicked, this, [this] { rgTipoClick(); });
}

TRpt_LivroRegistro::~TRpt_LivroRegistro() = default;

bool TRpt_LivroRegistro::grouped() const
{
    return ckbAgruparLancamento && ckbAgruparLancamento->isChecked();
}

void TRpt_LivroRegistro::rgTipoClick()
{
    // Index 1 picks the analytic template, and any other index picks the synthetic one. Either way
    // the name is joined to the reports folder.
    ppReport1->setTemplateFileName(reportsFolder() + (rgTipoRel->itemIndex() == 1 ? m_templateAnalytic : m_templateSynthetic));
}

void TRpt_LivroRegistro::PrepareReport()
{
    // Runs first, so a book with invalid options (the services' fixed rate) stops before any
    // counter or numbering is touched.
    checkOptions();
    SummaryPrinted = false;
    LastDocumentPrinting = false;
    FooterBand = nullptr;
    PagesBefore = 0;
    m_groupsEnded = 0;
    m_monthPages.clear();
    LoadBookNumbering(m_bookCode);
    // The ICMS tax id lets the summarizer separate ICMS rows from the other taxes. It is 0 when
    // there is no fiscal module.
    IcmsTaxId = Env.fiscal ? Env.fiscal->GetImpostoByTipo(fiscal::taxtype::Icms) : 0;
    TRpt_Registro::PrepareReport();
}

std::unique_ptr<BookMonthReader> TRpt_LivroRegistro::openMonth(const QDate &month)
{
    // The month changed, so the footer band hidden under the previous month's totals is shown
    // again.
    def_plmemRegistroRecordPositionChange(month);
    m_month = month;
    m_monthHasRows = false;
    m_lastRow = BookRow();
    m_summary = MonthSummary();
    LastDocumentId = 0;
    // The end date is the month's last day: a first day of a 28-day month plus 27 days gives the
    // 28th. This relies on month being the first day.
    return std::make_unique<BookMonthReader>(Env.dm->conn(), m_kind, grouped(), Env.ctl->Empresa,
                                             Env.ctl->Estabelecimento, month, month.addDays(month.daysInMonth() - 1));
}

void TRpt_LivroRegistro::monthEnded(const MonthSummarizer &summary, const BookRow *last)
{
    // Called once per month, by MonthRowsPipeline when the cursor runs out.
    m_summary = summary.result();
    m_monthHasRows = last != nullptr;
    m_lastRow = last ? *last : BookRow();
    LastDocumentId = last ? last->idLancamento : 0;
}

void TRpt_LivroRegistro::def_plmemRegistroRecordPositionChange(const QDate &)
{
    if (FooterBand)
        FooterBand->visible = true;
}

void TRpt_LivroRegistro::ppHeaderBand1BeforePrint(report::ReportEvent &)
{
    if (FooterBand)
        FooterBand->visible = true;
}

void TRpt_LivroRegistro::bandRodapeBeforePrint(report::ReportEvent &ev)
{
    // Kept so that later handlers can show this band again on the next page.
    FooterBand = ev.band;
    // The carried-over totals make no sense under the month's own totals, nor under the
    // month's last document of the exits.
    ev.band->visible = !SummaryPrinted && !LastDocumentPrinting;
    // Reset here, so only the footer right after a summary is hidden.
    SummaryPrinted = false;
}

void TRpt_LivroRegistro::bandSummaryBeforePrint(report::ReportEvent &ev)
{
    // SummaryPrinted is set after the group footer and after the summary itself, so the summary
    // band prints only once.
    ev.band->visible = !SummaryPrinted;
}

void TRpt_LivroRegistro::bandSummaryAfterPrint(report::ReportEvent &)
{
    // The months stored their pages as each ended; the report's end stores nothing more.
    SummaryPrinted = true;
}

void TRpt_LivroRegistro::ppGroupFooterBand1AfterPrint(report::ReportEvent &ev)
{
    // One store per month, when its group ends: the pages since the previous month's end.
    m_monthPages.push_back(ev.pageNo - PagesBefore);
    PagesBefore = ev.pageNo;
    SummaryPrinted = true;
    // The Nth group footer belongs to the Nth month from the first month, since the months print
    // in order.
    const int month = Month() + m_groupsEnded++;
    try {
        Numbering.load(Env.ctl->Empresa, Env.ctl->Estabelecimento, m_bookCode, Year(), month);
        Numbering.store(m_monthPages.back());
    } catch (const std::exception &e) {
        // A failed store is shown and does not stop the print; the later months still try to store
        // theirs.
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TRpt_LivroRegistro::printText(bool analytic)
{
    const MonthBookLayout l = layout(analytic);
    PrepareReport();
    SetTextPageSize(l.lines, l.columns);
    textprint::TRDprint &tp = *def_TextPrint;
    tp.TamanhoQteLPP = l.linesPerInch;
    // The branch's rows and the months' rows are read in one transaction (each month's cursor
    // and the taxes' settings with no transaction of their own).
    db::Connection &conn = Env.dm->conn();
    // The months' cursors and the taxes' settings all read inside this one transaction, which is
    // committed only when every month has printed.
    db::TransactionScope reads(conn, conn.autoTransactionOptions());
    BookHeading h;
    ReadBranchHeading(h);
    tp.open();
    try {
        MonthBookWriter writer(tp, l, h, Numbering.firstPage(), BookNumber());
        for (int m = Month(); m <= LastMonth(); ++m) {
            // The month's rows go from the cursor to the pages one at a time.
            const std::unique_ptr<BookMonthReader> reader = openMonth(QDate(Year(), m, 1));
            MonthSummarizer summary(IcmsTaxId);
            // Each row the writer pulls is added to the summary first. By the time the writer
            // calls the summary callback, the rows read so far are counted.
            const BookRowSource rows = [&](BookRow &r) {
                if (!reader->next(r))
                    return false;
                summary.add(r);
                return true;
            };
            // m_month was set by openMonth just above; the page count the writer returns is stored
            // later by storeMonthPages.
            m_monthPages.push_back(writer.printMonth(m_month, rows, [&] { return summary.result(); }));
        }
        LastPageNo = writer.pagesPrinted();
        reads.commit();
    } catch (const AmountTooWideError &e) {
        reads.rollback();
        tp.abort();
        fail(e.message());
    } catch (...) {
        reads.rollback();
        tp.abort();
        throw;
    }
    // Stored only once the whole job is printed: a run that stops stores nothing.
    storeMonthPages();
    tp.close();
}

void TRpt_LivroRegistro::storeMonthPages()
{
    // Month i is the start month plus i, so the list must hold the months in print order.
    for (size_t i = 0; i < m_monthPages.size(); ++i) {
        try {
            // The month's numbering read and its pages stored in one transaction.
            db::Connection &conn = Env.dm->conn();
            // Each month is stored in its own transaction. The first failure is shown and the
            // later months are left unstored.
            db::TransactionScope work(conn, Env.dm->ValtriServer->TransactionOptions);
            Numbering.load(Env.ctl->Empresa, Env.ctl->Estabelecimento, m_bookCode, Year(), Month() + int(i));
            Numbering.store(m_monthPages[i]);
            work.commit();
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()));
            return;
        }
    }
}

// ---------------------------------------------------------------- the three books

TRpt_RegistroEntrada::TRpt_RegistroEntrada(BookEnv env, QWidget *parent)
    : TRpt_LivroRegistro(LedgerKind::Entries, BookEntradas, QStringLiteral("Registro de Entradas"),
                         QStringLiteral("plRegEntrada"), QStringLiteral("RegEntrada.rtm"), QStringLiteral("RegEntrada2.rtm"),
                         env, parent)
{
    setObjectName(QStringLiteral("TRpt_RegistroEntrada"));
    clientLayout->addStretch(1);
}

MonthBookLayout TRpt_RegistroEntrada::layout(bool analytic) const
{
    return analytic ? EntriesAnalyticLayout() : EntriesSyntheticLayout();
}

TRpt_RegistroSaida::TRpt_RegistroSaida(BookEnv env, QWidget *parent)
    : TRpt_LivroRegistro(LedgerKind::Exits, BookSaidas, QStringLiteral("Registro de Saídas"), QStringLiteral("plRegSaida"),
                         QStringLiteral("RegSaida.rtm"), QStringLiteral("RegSaida2.rtm"), env, parent)
{
    setObjectName(QStringLiteral("TRpt_RegistroSaida"));
    clientLayout->addStretch(1);
    // Only the exits check, on each detail row, whether it belongs to the month's last document.
    ppReport1->addHandler(QStringLiteral("ppDetailBand3BeforePrint"),
                          [this](report::ReportEvent &ev) { ppDetailBand3BeforePrint(ev); });
}

void TRpt_RegistroSaida::ppDetailBand3BeforePrint(report::ReportEvent &ev)
{
    // Read by bandRodapeBeforePrint to hide the carried-over totals under the month's last
    // document.
    LastDocumentPrinting = m_plRows->inLastDocument();
}

MonthBookLayout TRpt_RegistroSaida::layout(bool analytic) const
{
    return analytic ? ExitsAnalyticLayout() : ExitsSyntheticLayout();
}

TRpt_RegistroServico::TRpt_RegistroServico(BookEnv env, QWidget *parent)
    : TRpt_LivroRegistro(LedgerKind::Services, BookServicos, QStringLiteral("Registro de Serviço"),
                         QStringLiteral("plRegServico"), QStringLiteral("RegISS.rtm"), QStringLiteral("RegISS2.rtm"), env, parent)
{
    setObjectName(QStringLiteral("TRpt_RegistroServico"));
    auto *rateBox = new QGroupBox(QStringLiteral("ISS"), clientArea);
    auto *rateLayout = new QHBoxLayout(rateBox);
    ckbAliq = new QCheckBox(QStringLiteral("Alíquota Fixa"), rateBox);
    ckbAliq->setObjectName(QStringLiteral("ckbAliq"));
    Aliq = new QLineEdit(rateBox);
    Aliq->setObjectName(QStringLiteral("Aliq"));
    Aliq->setPlaceholderText(QStringLiteral("0,00 %"));
    Aliq->setMinimumWidth(90);
    Aliq->setMaximumWidth(110);
    // Takes up to three digits, then optionally a comma or dot and up to two decimals ("5", "5,5",
    // "12.75"). The field is enabled only while the fixed-rate box is checked.
    Aliq->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}([,.]\\d{0,2})?")), Aliq));
    Aliq->setEnabled(false);
    connect(ckbAliq, &QCheckBox::toggled, Aliq, &QWidget::setEnabled);
    rateLayout->addWidget(ckbAliq);
    rateLayout->addWidget(Aliq);
    OptionsRow->insertWidget(OptionsRow->count() - 1, rateBox);
    clientLayout->addStretch(1);
    // The template's ISS cells use the rate as typed now, and the last row's totals less the
    // withheld value.
    ppReport1->addHandler(QStringLiteral("AliqISSCalc"), [this](report::ReportEvent &ev) { ev.value = Rate().rateText(); });
    ppReport1->addHandler(QStringLiteral("ValISSCalc"), [this](report::ReportEvent &ev) {
        const BookRow zero;
        const BookRow &t = m_monthHasRows ? m_lastRow : zero;
        ev.value = QVariant::fromValue(Rate().taxDue(t.totContabil - t.totRetido, t.totImposto));
    });
}

IssRate TRpt_RegistroServico::Rate() const
{
    Money rate;
    const QString typed = Aliq->text().trimmed();
    // Read as every typed amount is ("5,5" or "5.5"); what is not a rate leaves none.
    if (!typed.isEmpty() && !display::parseAmount(typed, rate))
        rate = Money();
    return IssRate{ckbAliq->isChecked(), rate};
}

void TRpt_RegistroServico::checkOptions()
{
    // Stops the print with the fixed-rate message when Rate() is not valid.
    if (!Rate().isValid())
        fail(QString::fromUtf8(kFixedIssRateMissing));
}

MonthBookLayout TRpt_RegistroServico::layout(bool analytic) const
{
    // The services pages depend on the fixed rate, so the layout is built from the rate currently
    // typed.
    return analytic ? ServicesAnalyticLayout(Rate()) : ServicesSyntheticLayout(Rate());
}
