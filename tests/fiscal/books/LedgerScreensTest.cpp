// The screens of the books of entries, exits and services, the term and the listings: a range of
// months stores each month's pages (text pages and template), bad input gives a clear message
// with nothing printed or stored, the templates load, render and keep the footer rules, and each
// screen is photographed for a person to look at.

#include "tests/support/SourceTree.h"
#include "tests/fiscal/books/LedgersTestDb.h"

#include "fiscal/books/LedgerScreens.h"
#include "fiscal/books/ListingScreens.h"
#include "fiscal/books/TermScreen.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Statement.h"
#include "framework/report/DocumentExport.h"
#include "framework/report/Report.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace books;

namespace {

class LedgerScreens : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        db = new LedgersTestDb;
        db->seedThreeMonths();
        db->ctl.Reports = SourcePath("/reports/");
        db->ctl.Mes = 1;
        for (const char *code : {"00", "01", "02"})
            livro[QString::fromLatin1(code)] = db->addBook(QString::fromLatin1(code), 2, 1);
    }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    void SetUp() override
    {
        // Another database of a test may have taken the program's globals.
        sysControl = &db->ctl;
        sysDataModules = &db->dm;
        sysDataModules_Fiscal = db->fiscal.get();
        // Each test starts from a book without stored pages.
        db->exec("update numero_fiscal set lv_mes_01 = null, lv_mes_02 = null, lv_mes_03 = null, lv_mes_04 = null");
        hooks.setTextPreview([this](const textprint::TRDprint &job) { printed.push_back(job.pages()); });
        hooks.setRawPrint([this](const QString &, const QByteArray &) { printed.push_back({}); });
    }
    BookEnv env() { return {&db->dm, db->fiscal.get(), &db->ctl}; }
    std::vector<QVariant> stored(const QString &code)
    {
        std::vector<QVariant> pages;
        for (int m = 1; m <= 4; ++m)
            pages.push_back(db->monthPages(livro[code], m));
        return pages;
    }
    static void range(TRpt_Registro &form, int first, int last)
    {
        form.def_cboMes->setCurrentIndex(first - 1);
        form.def_cboMesFinal->setCurrentIndex(last - 1);
    }
    static bool has(const report::ReportDocument &doc, int page, const QString &text)
    {
        for (const report::PageItem &it : doc.pages[size_t(page)].items)
            if (it.text == text)
                return true;
        return false;
    }
    static void toPng(const report::ReportDocument &doc, const QString &name)
    {
        const QString pdf = ScreenshotPath(name + QStringLiteral(".pdf"));
        report::exportDocument(doc, report::Device::PDF, pdf);
        const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        if (!pdftoppm.isEmpty())
            QProcess::execute(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-f"),
                                         QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("2"), pdf,
                                         ScreenshotPath(name)});
    }

    static LedgersTestDb *db;
    static QHash<QString, int> livro;
    TestHooks hooks;
    std::vector<std::vector<textprint::TextPage>> printed;
};

LedgersTestDb *LedgerScreens::db = nullptr;
QHash<QString, int> LedgerScreens::livro;

} // namespace

TEST_F(LedgerScreens, TextPagesOfARangeStoreEachMonthsPages)
{
    TRpt_RegistroEntrada form(env());
    range(form, 1, 4);
    form.chkModoTexto->setChecked(true);
    form.def_btnVisualizarClick();
    EXPECT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join("|").toStdString();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].size(), 7u);
    EXPECT_EQ(stored("00"), (std::vector<QVariant>{2, 3, 1, 1}));

    // The exits and services book of the same months, analytic.
    TRpt_RegistroSaida saida(env());
    range(saida, 1, 3);
    saida.chkModoTexto->setChecked(true);
    saida.rgTipoRel->setItemIndex(1);
    saida.ckbAgruparLancamento->setChecked(true);
    saida.def_btnVisualizarClick();
    EXPECT_TRUE(hooks.boxes.texts().isEmpty()) << hooks.boxes.texts().join("|").toStdString();
    EXPECT_EQ(saida.MonthPages().size(), 3u);
    EXPECT_EQ(stored("01")[0], saida.MonthPages()[0]);
}

TEST_F(LedgerScreens, BadInputIsToldAndNothingIsPrintedOrStored)
{
    struct Case { const char *what; std::function<void()> run; const char *message; };
    TRpt_RegistroServico servico(env());
    TRpt_RegistroEntrada entrada(env());
    const Case cases[] = {
        {"final month before the start month", [&] { range(entrada, 3, 2); entrada.chkModoTexto->setChecked(true); entrada.def_btnVisualizarClick(); },
         "Mês inicial deve ser menor ou igual ao mês final !"},
        {"fixed rate without a rate", [&] { range(servico, 1, 1); servico.chkModoTexto->setChecked(true); servico.ckbAliq->setChecked(true);
                                            servico.Aliq->setText(""); servico.def_btnVisualizarClick(); },
         "Informe a alíquota fixa do ISS !"},
        {"missing template", [&] { db->ctl.Reports = QStringLiteral("/nowhere/"); range(entrada, 1, 1); entrada.chkModoTexto->setChecked(false);
                                   entrada.rgTipoClick(); entrada.def_btnVisualizarClick(); db->ctl.Reports = SourcePath("/reports/"); },
         "RegEntrada.rtm"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hooks.boxes.shown.clear();
        printed.clear();
        c.run();
        ASSERT_EQ(hooks.boxes.texts().size(), 1);
        EXPECT_TRUE(hooks.boxes.texts()[0].contains(QString::fromUtf8(c.message))) << hooks.boxes.texts()[0].toStdString();
        EXPECT_TRUE(printed.empty());
        EXPECT_EQ(stored("00"), (std::vector<QVariant>{QVariant(), QVariant(), QVariant(), QVariant()}));
        EXPECT_EQ(stored("02"), (std::vector<QVariant>{QVariant(), QVariant(), QVariant(), QVariant()}));
    }
    entrada.rgTipoClick();

    // An amount too wide for its cell stops the run: no page printed, no month stored.
    LedgersTestDb big;
    big.ctl.Mes = 5;
    const int livroBig = big.addBook("00", 1, 1);
    big.addEntry(QDate(2024, 5, 2), 1, 1, "9999999999", {{LedgersTestDb::kIcms, "1.102", "9999999999"}});
    TRpt_RegistroEntrada wide({&big.dm, big.fiscal.get(), &big.ctl});
    wide.chkModoTexto->setChecked(true);
    hooks.boxes.shown.clear();
    printed.clear();
    wide.def_btnVisualizarClick();
    ASSERT_EQ(hooks.boxes.texts().size(), 1);
    EXPECT_TRUE(hooks.boxes.texts()[0].contains("Livro de Registro de Entradas")) << hooks.boxes.texts()[0].toStdString();
    EXPECT_TRUE(hooks.boxes.texts()[0].contains("linha 14")) << hooks.boxes.texts()[0].toStdString();
    EXPECT_TRUE(printed.empty());
    EXPECT_FALSE(big.monthPages(livroBig, 5).isValid() && !big.monthPages(livroBig, 5).isNull());

    // No numbering for the book of services of another year.
    db->ctl.Ano = 2023;
    hooks.boxes.shown.clear();
    TRpt_RegistroServico semLivro(env());
    semLivro.chkModoTexto->setChecked(true);
    semLivro.def_btnVisualizarClick();
    db->ctl.Ano = 2024;
    ASSERT_EQ(hooks.boxes.texts().size(), 1);
    EXPECT_TRUE(hooks.boxes.texts()[0].startsWith("Nao existe numeração fiscal para este relatório !"));
}

TEST_F(LedgerScreens, TemplatesStoreEachMonthAndHideTheFooterUnderTheMonthsTotals)
{
    struct Case { std::function<TRpt_LivroRegistro *()> make; const char *code; int variant; const char *file; };
    const Case cases[] = {
        {[&] { return new TRpt_RegistroEntrada(env()); }, "00", 0, "RegEntrada"},
        {[&] { return new TRpt_RegistroEntrada(env()); }, "00", 1, "RegEntrada2"},
        {[&] { return new TRpt_RegistroSaida(env()); }, "01", 0, "RegSaida"},
        {[&] { return new TRpt_RegistroSaida(env()); }, "01", 1, "RegSaida2"},
        {[&] { return new TRpt_RegistroServico(env()); }, "02", 0, "RegISS"},
        {[&] { return new TRpt_RegistroServico(env()); }, "02", 1, "RegISS2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        SetUp();
        std::unique_ptr<TRpt_LivroRegistro> form(c.make());
        range(*form, 1, 3);
        if (c.variant)
            form->rgTipoRel->setItemIndex(1);
        EXPECT_TRUE(form->ppReport1->templateFileName().endsWith(QString::fromLatin1(c.file) + ".rtm"));
        form->PrepareReport();
        report::DocumentPtr doc = form->ppReport1->generate();
        ASSERT_EQ(form->MonthPages().size(), 3u);
        int total = 0;
        for (int p : form->MonthPages())
            total += p;
        EXPECT_EQ(total, doc->pageCount());
        const std::vector<QVariant> pages = stored(QString::fromLatin1(c.code));
        for (int m = 0; m < 3; ++m)
            EXPECT_EQ(pages[size_t(m)].toInt(), form->MonthPages()[size_t(m)]) << m;
        // The carried-over footer shows on a month's pages but its last (under its totals); the
        // exits also leave it off the page where the month's last document prints.
        int page = 0;
        for (int m = 0; m < 3; ++m) {
            const int pagesOfMonth = form->MonthPages()[size_t(m)];
            const std::vector<BookRow> rows = db->rows(LedgerKind::Exits, m + 1);
            const QString lastExit = DocumentNumberText(rows.back().notaInicial, rows.back().notaFinal);
            for (int i = 0; i < pagesOfMonth; ++i, ++page) {
                const bool lastDocumentHere = QString::fromLatin1(c.code) == "01" && has(*doc, page, lastExit);
                EXPECT_EQ(has(*doc, page, "CONTINUA NA FOLHA SEGUINTE"), i + 1 < pagesOfMonth && !lastDocumentHere)
                    << "page " << page + 1;
            }
        }
        // The taxes other than the ICMS are named under "OUTROS IMPOSTOS", not numbered.
        if (QString::fromLatin1(c.file) == QLatin1String("RegEntrada")) {
            const QString ipiName =
                db->scalar(QStringLiteral("select im_descricao from imposto where id_imposto = %1").arg(db->kIpi))
                    .toString()
                    .trimmed();
            bool named = false, numbered = false;
            for (int pg = 0; pg < doc->pageCount(); ++pg) {
                named = named || has(*doc, pg, ipiName);
                numbered = numbered || has(*doc, pg, QString::number(db->kIpi));
            }
            EXPECT_TRUE(named) << ipiName.toStdString();
            EXPECT_FALSE(numbered);
        }
        toPng(*doc, QStringLiteral("ledger_") + QString::fromLatin1(c.file));
    }
}

TEST_F(LedgerScreens, TermNeedsABookAndDeclaresItsPages)
{
    TRpt_Termo form(env());
    try {
        form.PrepareReport();
        FAIL() << "printed without a book";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Um livro deve ser selecionado !");
    }
    const int termo = db->addBook("06", 1, 3, {10, 10, 10, 10});
    db->exec("update filial set fl_inscricaomunicipal = '998877', fl_responsavel = 'ANA', fl_responsavel_cpf = '12345678909' "
             "where id_empresa = 1 and id_filial = 1");
    db->exec("update parametro_filial set par_cart_juceb = 'C', par_numero_juceb = '555' where id_empresa = 1 and id_filial = 1");
    db->call("SP_INSERT_CONTADOR", {{"PID_CONTADOR", 7}, {"PCO_NOME", "CONTADOR SETE"}, {"PID_MUNICIPIO", 1},
                                    {"PCO_CRC", "BA-123"}, {"PCO_CPF", "98765432100"}});
    TRpt_Termo term(env());
    term.comboNumeracao->setCurrentIndex(term.comboNumeracao->findData(termo));
    term.wwDBLookupCombo1->setCurrentIndex(1);
    term.ckbInscMunicipal->setChecked(true);
    for (int print = 0; print < 2; ++print) {
        term.PrepareReport();
        EXPECT_EQ(term.TotalPages(), 42);
        report::DocumentPtr doc = term.ppReport1->generate();
        EXPECT_TRUE(has(*doc, 0, "com registro no Cartório Nº 555")) << print;
        EXPECT_TRUE(has(*doc, 0, "Inscrição Municipal Nº 998877"));
        EXPECT_TRUE(has(*doc, 0, "42"));
        EXPECT_TRUE(has(*doc, 0, "CONTADOR SETE"));
        EXPECT_TRUE(has(*doc, 0, "987.654.321-00"));
        if (print == 1)
            toPng(*doc, QStringLiteral("ledger_Termo"));
    }
    term.ckbInscEstadual->setChecked(false);
    term.ckbInscMunicipal->setChecked(false);
    db->exec("update parametro_filial set par_cart_juceb = null where id_empresa = 1 and id_filial = 1");
    term.PrepareReport();
    report::DocumentPtr doc = term.ppReport1->generate();
    EXPECT_FALSE(has(*doc, 0, "Inscrição Municipal Nº 998877"));
    EXPECT_TRUE(has(*doc, 0, "com registro Nº 555"));   // the template's own text, once
}

TEST_F(LedgerScreens, ListingsPrintThroughTheirTemplates)
{
    db->call("SP_OUTRA_RECEITA", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"POR_EXERCICIO", QDate(2024, 3, 1)},
                                  {"POR_VAL_MERCADORIA", M("1000")}});
    db->exec("insert into apuracao_imposto (id_empresa, id_filial, id_imposto, ap_exercicio, ap_periodo, ap_tipo_periodo, ap_valor) "
             "values (1, 1, 5, '2024-03-01', '1', 'M', 77)");
    TRpt_OutrasReceitas outras(env());
    range(outras, 1, 3);
    outras.PrepareReport();
    report::DocumentPtr d1 = outras.ppReport1->generate();
    EXPECT_TRUE(has(*d1, 0, "Março/2024"));
    toPng(*d1, QStringLiteral("ledger_OutrasReceitas"));

    TRpt_Apuracao apuracao(env());
    range(apuracao, 1, 3);
    apuracao.PrepareReport();
    report::DocumentPtr d2 = apuracao.ppReport1->generate();
    EXPECT_TRUE(has(*d2, 0, "Mensal"));
    toPng(*d2, QStringLiteral("ledger_Apuracao"));

    TRpt_ApuracaoAnual anual(env());
    EXPECT_EQ(anual.Ano->item(anual.Ano->count() - 1)->text(), QString::number(QDate::currentDate().year()));
    EXPECT_EQ(anual.ChosenYear(), 2024);
    anual.PrepareReport();
    EXPECT_EQ(anual.PrintedRegime, db->regime);
    report::DocumentPtr d3 = anual.ppReport1->generate();
    EXPECT_TRUE(has(*d3, 0, "Período: 2024")) << [&] { QStringList t; for (const auto &it : d3->pages[0].items) t << it.text; return t.join("|").toStdString(); }();
    EXPECT_TRUE(has(*d3, 0, "77,00"));
    toPng(*d3, QStringLiteral("ledger_ApuracaoAnual"));
    {
        // A working year ahead of the calendar is offered, and chosen.
        const int next = QDate::currentDate().year() + 1;
        const auto ano = db->ctl.Ano;
        db->ctl.Ano = next;
        TRpt_ApuracaoAnual ahead(env());
        EXPECT_EQ(ahead.Ano->item(ahead.Ano->count() - 1)->text(), QString::number(next));
        EXPECT_EQ(ahead.ChosenYear(), next);
        db->ctl.Ano = ano;
    }
    anual.Ano->clearSelection();
    anual.Ano->setCurrentItem(nullptr);
    hooks.boxes.shown.clear();
    anual.def_btnVisualizarClick();
    ASSERT_EQ(hooks.boxes.texts().size(), 1);
    EXPECT_EQ(hooks.boxes.texts()[0], "Selecione o ano da listagem !");
}

TEST_F(LedgerScreens, Screenshots)
{
    struct Shot { std::function<QWidget *()> make; const char *file; };
    const Shot shots[] = {
        {[&] { return new TRpt_RegistroEntrada(env()); }, "ledger_entradas.png"},
        {[&] { return new TRpt_RegistroSaida(env()); }, "ledger_saidas.png"},
        {[&] { return new TRpt_RegistroServico(env()); }, "ledger_servicos.png"},
        {[&] { return new TRpt_Termo(env()); }, "ledger_termo.png"},
        {[&] { return new TRpt_OutrasReceitas(env()); }, "ledger_outras_receitas.png"},
        {[&] { return new TRpt_Apuracao(env()); }, "ledger_apuracao.png"},
        {[&] { return new TRpt_ApuracaoAnual(env()); }, "ledger_apuracao_anual.png"},
    };
    for (const Shot &s : shots) {
        std::unique_ptr<QWidget> w(s.make());
        w->resize(760, 420);
        w->show();
        EXPECT_TRUE(SaveScreenshot(w.get(), QString::fromLatin1(s.file))) << s.file;
    }
}
