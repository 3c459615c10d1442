// The five book screens as a user meets them: their captions and options, screenshots, the
// commands that open them, and what each refuses before printing (a regime without the book's
// tax, no numbering, a month without a period of the tax, an observation too long, an amount too
// wide, a final month before the start month) and what it only warns about (months not
// assessed). And the ICMS book read after a real assessment: 013 and 014 are what it stored.

#include "fiscal/assessment/AssessmentRun.h"
#include "fiscal/books/AssessmentBookScreens.h"
#include "fiscal/books/BooksCommands.h"
#include "fiscal/core/mainwin/FiscalCommandModule.h"
#include "framework/textprint/TextPrinter.h"
#include "tests/fiscal/books/BooksTestDb.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

using namespace books;

namespace {

class Screens : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hooks.setTextPreview([this](const textprint::TRDprint &job) { pages = job.pages(); });
    }
    BookEnv env() { return {&db.dm, db.fiscal.get(), &db.ctl}; }
    void printText(TRpt_ApuracaoLivro &form)
    {
        pages.clear();
        hooks.boxes.shown.clear();
        form.chkModoTexto->setChecked(true);
        form.chkModoTextoClick();
        form.def_btnPrinterClick();
    }
    QString boxes() { return hooks.boxes.texts().join(QLatin1Char('|')); }

    BooksTestDb db;
    TestHooks hooks;
    std::vector<textprint::TextPage> pages;
};

} // namespace

TEST_F(Screens, FiveScreensTheirOptionsAndScreenshots)
{
    struct Case { BookKindId book; const char *shot; const char *caption; const char *period; bool text; bool finalMonth; };
    const Case cases[] = {
        {BookKindId::Icms, "book_icms.png", "Registro de ICMS", "Mensal", true, false},
        {BookKindId::Subst, "book_subst.png", "Registro de ICMS SUBSTITUIDO", "Mensal", true, false},
        {BookKindId::Ipi, "book_ipi.png", "Registro de IPI", "Mensal", true, false},
        {BookKindId::Grouped, "book_icms_agrupado.png", "Livro de Registro de ICMS Agrupado", "Mensal", true, true},
        {BookKindId::Special, "book_especial_credito.png", "Livro Especial de Créditos Acumulados", "Mensal", false, false},
    };
    for (const Case &c : cases) {
        TRpt_ApuracaoLivro form(c.book, env());
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(form.cbo_Periodo->currentText(), QString::fromUtf8(c.period));
        EXPECT_EQ(form.def_cboMes->currentText(), QStringLiteral("Março"));
        EXPECT_EQ(form.chkModoTexto->isVisibleTo(&form), c.text) << c.shot;
        EXPECT_EQ(form.rgTipoRel->isVisibleTo(&form), c.text) << c.shot;
        EXPECT_EQ(form.def_GroupBoxMesFinal->isVisibleTo(&form), c.finalMonth) << c.shot;
        EXPECT_EQ(form.menObservacao != nullptr, c.book == BookKindId::Icms);
        if (form.menObservacao)
            form.menObservacao->setPlainText(QStringLiteral("Saldo credor transportado do livro anterior."));
        form.resize(720, c.book == BookKindId::Icms ? 430 : 330);
        form.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(SaveScreenshot(&form, QString::fromLatin1(c.shot)));
    }
}

TEST_F(Screens, CommandsOpenTheBooks)
{
    RegisterBooksCommands();
    for (const char *name : {"PluginRegistroICMS", "PluginRegistroSUBST", "PluginRegistroIPI", "PluginRegistroICMSAgrupado",
                             "PluginLivroEspecialCredito"}) {
        const FiscalCommand *row = FiscalCommandTable::Instance().Find(QString::fromLatin1(name));
        ASSERT_TRUE(row && row->Create) << name;
        std::unique_ptr<QWidget> w(row->Create(nullptr));
        EXPECT_TRUE(qobject_cast<TRpt_ApuracaoLivro *>(w.get())) << name;
        FiscalCommandTable::Instance().Remove(QString::fromLatin1(name));
    }
}

TEST_F(Screens, ARegimeWithoutTheBooksTaxRefusesToOpen)
{
    const int other = db.addRegime(QStringLiteral("SO ICMS"));
    db.addRegimeTax(other, db.icms, QStringLiteral("M"), 1);
    db.fiscal->LoadRegimeTaxes(other, false);
    struct Case { BookKindId book; const char *tax; };
    for (const Case &c : {Case{BookKindId::Subst, "ICMS SUBSTITUTO"}, Case{BookKindId::Ipi, "IPI"}}) {
        try {
            TRpt_ApuracaoLivro form(c.book, env());
            ADD_FAILURE() << c.tax;
        } catch (const std::exception &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Não foi encontrado o imposto do tipo %1 na lista de impostos !\n\r"
                                                                  "Verifique no cadastro de regime tributário ").arg(QLatin1String(c.tax)));
        }
    }
    db.fiscal->LoadRegimeTaxes(db.addRegime(QStringLiteral("VAZIO")), false);
    EXPECT_THROW(TRpt_RegistroICMS form(env()), std::exception);
    EXPECT_THROW(TRpt_RegistroICMSAgrupado form(env()), std::exception);
}

TEST_F(Screens, WhatStopsAPrintBeforeAnythingIsPrinted)
{
    db.seedBookMonth();
    TRpt_RegistroICMS form(env());

    // An observation longer than the book's two lines.
    form.menObservacao->setPlainText(QString(300, QLatin1Char('x')).replace(QRegularExpression(QStringLiteral("(x{9})")), QStringLiteral("\\1 ")));
    printText(form);
    EXPECT_TRUE(pages.empty());
    EXPECT_TRUE(boxes().contains(QStringLiteral("120 e 130 caracteres"))) << boxes().toStdString();
    form.menObservacao->clear();

    // No numbering for the book that year.
    db.exec(QStringLiteral("delete from numero_fiscal where id_livro = %1").arg(db.books03));
    printText(form);
    EXPECT_TRUE(pages.empty());
    EXPECT_EQ(boxes(), QStringLiteral("Nao existe numeração fiscal para este relatório !\r\nVerifique no \"Cadastro de Numeração Fiscal\"."));
    db.books03 = db.addBook(QStringLiteral("03"), 1, 3, {2, 2});

    // An amount too wide for its cell even without separators.
    db.addTotal('S', db.icms, QDate(2024, 3, 1), u'1', QStringLiteral("M"), QStringLiteral("5.949"), QStringLiteral("BA"), true,
                Money(), Money::parse(QStringLiteral("999999999999.99")), Money(), Money(), Money());
    printText(form);
    EXPECT_TRUE(boxes().startsWith(QStringLiteral("O valor 999.999.999.999,99 não cabe no campo [5.949 IMPOSTO] de \"Registro de ICMS\", página 2, linha ")))
        << boxes().toStdString();
    EXPECT_FALSE(db.monthPages(db.books03, 3).isValid()) << "nothing stored";
    EXPECT_FALSE(form.def_TextPrint->isOpen());

    // A quarterly tax in a month that ends no quarter has no period: refused, nothing stored.
    db.exec(QStringLiteral("delete from apuracao_detalhe where id_codigo_fiscal = '5.949'"));
    db.setTaxKind(db.icms, QStringLiteral("T"));
    form.def_cboMes->setCurrentIndex(4);
    EXPECT_EQ(form.cbo_Periodo->count(), 0);
    printText(form);
    EXPECT_TRUE(pages.empty());
    EXPECT_EQ(boxes(), QStringLiteral("O imposto é apurado por trimestre: escolha o último mês do trimestre (Março, Junho, Setembro ou Dezembro)."));
}

TEST_F(Screens, TheGroupedBookWarnsOfEachMonthNotAssessedAndChecksTheRange)
{
    db.seedBookMonth();
    TRpt_RegistroICMSAgrupado form(env());
    form.def_cboMes->setCurrentIndex(0);
    form.def_cboMesFinal->setCurrentIndex(2);
    printText(form);
    EXPECT_EQ(hooks.boxes.texts(), (QStringList{QStringLiteral("O mês de [Janeiro] não está apurado !\r\nValores poderão sair inválidos."),
                                                QStringLiteral("O mês de [Fevereiro] não está apurado !\r\nValores poderão sair inválidos.")}));
    EXPECT_FALSE(pages.empty());

    form.def_cboMes->setCurrentIndex(3);
    printText(form);
    EXPECT_TRUE(pages.empty());
    EXPECT_EQ(boxes(), QStringLiteral("Mês inicial deve ser menor ou igual ao mês final !"));
}

TEST_F(Screens, TheSpecialBooksAccountCarriedFromEarlierMonths)
{
    auto special = [&](const QDate &month, QChar periodo, int credit, int debit) {
        db.exec(QStringLiteral("insert into outro_deb_cre (id_empresa, id_filial, id_imposto, dc_periodo, dc_exercicio, "
                               "dc_esp_val_credito1, dc_esp_val_debito2) values (1, 1, 5, '%1', '%2', %3, %4)")
                    .arg(periodo).arg(month.toString(Qt::ISODate)).arg(credit).arg(debit));
    };
    special(QDate(2023, 11, 1), u'1', 500, 0);
    special(QDate(2023, 12, 1), u'1', 0, 800);   // the account ends December at 0
    special(QDate(2024, 1, 1), u'1', 300, 100);
    special(QDate(2024, 1, 1), u'2', 9000, 0);   // another period: not counted
    special(QDate(2024, 2, 1), u'1', 50, 0);
    db.addBook(QStringLiteral("06"), 1, 1);
    TRpt_LivroEspecialCredito form(env());
    struct Case { int month; const char *previous; const char *l014; };
    for (const Case &c : {Case{1, "0", "200"}, Case{2, "200", "250"}, Case{3, "250", "250"}}) {
        form.def_cboMes->setCurrentIndex(c.month - 1);
        form.chkModoTexto->setChecked(false);
        hooks.boxes.shown.clear();
        db.setMonthStatus(c.month, u'2');
        form.FillParams();
        const AssessmentSummary &s = form.Summary();
        EXPECT_EQ(s.l009, Money::parse(QString::fromLatin1(c.previous))) << c.month;
        EXPECT_EQ(s.l014, Money::parse(QString::fromLatin1(c.l014))) << c.month;
        EXPECT_TRUE(s.l011.isZero() && s.l013.isZero()) << c.month;
    }
}

// The book of a month the sample ICMS formula assessed shows what the assessment stored.
class AfterAssessment : public ::testing::Test
{
protected:
    BooksTestDb db{BooksTestDb::SampleRegime{}};
    TestHooks hooks;
};

TEST_F(AfterAssessment, LinesThirteenAndFourteenAreTheStoredResult)
{
    const int icms = db.icms;
    db.addDocument('E', QDate(2024, 1, 10), 1, {{icms, "1.102", Money::fromInt(2000), Money::fromInt(240), Money::fromInt(12)}});
    db.addDocument('S', QDate(2024, 1, 20), 1, {{icms, "5.102", Money::fromInt(1000), Money::fromInt(180), Money::fromInt(18)}});
    db.addDocument('S', QDate(2024, 2, 20), 1, {{icms, "5.102", Money::fromInt(3000), Money::fromInt(540), Money::fromInt(18)}});
    db.addDocument('E', QDate(2024, 2, 21), 1, {{icms, "1.102", Money::fromInt(1000), Money::fromInt(120), Money::fromInt(12)}});
    assessment::AssessmentRun run(*db.fiscal, db.snapshot());
    run.RunSelection(assessment::AssessmentRun::Selection::root());
    TRpt_RegistroICMS form(BookEnv{&db.dm, db.fiscal.get(), &db.ctl});
    for (int month : {1, 2}) {
        form.def_cboMes->setCurrentIndex(month - 1);
        form.FillParams();
        const AssessmentSummary &s = form.Summary();
        const auto [valor, saldo] = db.stored(month, icms);
        EXPECT_EQ(s.l013, valor) << "month " << month;
        EXPECT_EQ(s.l014, saldo) << "month " << month;
    }
    EXPECT_EQ(db.stored(1, icms).second, Money::fromInt(60));
    EXPECT_EQ(db.stored(2, icms).first, Money::fromInt(360));
}
