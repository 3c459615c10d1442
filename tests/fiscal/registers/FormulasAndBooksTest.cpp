// The formulas register (the source edited in the formula editor: an empty or blank source
// refused, typing without the edit right changes nothing, accents kept) and the books register
// (a new numbering row in the current year, a year changed on a stored row carried by its old
// year, two rows of one year refused).

#include "RegistersFixture.h"

#include "fiscal/registers/BooksRegister.h"
#include "fiscal/registers/FormulaRegister.h"
#include "framework/editor/FormulaEditor.h"
#include "framework/routines/Errors.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QCoreApplication>
#include <QDate>
#include <QTableView>
#include <QTest>

namespace {

class FormulasAndBooks : public RegistersTest
{
protected:
    int formula(const QString &name, const QString &source)
    {
        return call(QStringLiteral("SP_INSERT_FORMULA"),
                    {{QStringLiteral("PFO_DESCRICAO"), name}, {QStringLiteral("PFO_FORMULA"), source}})
            .value(QStringLiteral("RID_FORMULA"))
            .toInt32();
    }
};

const QString kSource = QStringLiteral("begin\n\t// Apuração do ICMS: crédito e débito\n\tResultado := Débito - Crédito;\nend.");

} // namespace

TEST_F(FormulasAndBooks, AFormulaNeedsItsSourceAndKeepsItsAccents)
{
    const int stored = count("select count(*) from formula");
    TDlgCadFormula *s = open<TDlgCadFormula>();
    const QString required = FormatMessage(QString::fromUtf8(sysmsg::FieldRequired), {QStringLiteral("Fórmula")});
    for (const QString &blank : {QString(), QStringLiteral("  \n\t \n")}) {
        s->acNew->trigger();
        set(s->defTable, "FO_DESCRICAO", QStringLiteral("ICMS NORMAL"));
        s->editSourceCode->setText(blank);
        EXPECT_FALSE(save(s));
        EXPECT_EQ(listed(*s), QStringList{required});
        EXPECT_EQ(count("select count(*) from formula"), stored);
        boxes.answers = {MessageBoxProvider::Yes};
        s->acCancel->trigger();
    }
    // Typed into the editor, the text is the formula's.
    s->acNew->trigger();
    set(s->defTable, "FO_DESCRICAO", QStringLiteral("ICMS NORMAL"));
    s->editSourceCode->edit()->setFocus();
    QTest::keyClicks(s->editSourceCode->edit(), QStringLiteral("begin end."));
    EXPECT_EQ(s->editSourceCode->text(), QStringLiteral("begin end."));
    ASSERT_TRUE(save(s)) << listed(*s).join(" | ").toStdString();
    const int id = s->defTable->fieldByName(QStringLiteral("ID_FORMULA")).asInteger();
    EXPECT_EQ(text(QStringLiteral("select fo_formula from formula where id_formula = %1").arg(id)), QStringLiteral("begin end."));
    // Accents and tabs go and come back as they were.
    load(*s, QStringLiteral("ID_FORMULA"), id);
    s->acEdit->trigger();
    s->editSourceCode->setText(kSource);
    ASSERT_TRUE(save(s)) << listed(*s).join(" | ").toStdString();
    EXPECT_EQ(text(QStringLiteral("select fo_formula from formula where id_formula = %1").arg(id)), kSource);
    TDlgCadFormula *again = open<TDlgCadFormula>();
    load(*again, QStringLiteral("ID_FORMULA"), id);
    EXPECT_EQ(again->editSourceCode->text(), kSource);
    shoot(again, QStringLiteral("formulas_register.png"));
}

TEST_F(FormulasAndBooks, TypingInTheEditorEditsTheFormulaOnlyWithTheRight)
{
    const int id = formula(QStringLiteral("PIS"), QStringLiteral("begin end."));
    // Browse rights only: the editor is read-only and typing changes nothing.
    TDlgCadFormula *reader = open<TDlgCadFormula>(accessright::Browse);
    load(*reader, QStringLiteral("ID_FORMULA"), id);
    EXPECT_TRUE(reader->editSourceCode->isReadOnly());
    reader->editSourceCode->edit()->setFocus();
    QTest::keyClicks(reader->editSourceCode->edit(), QStringLiteral("xyz"));
    EXPECT_EQ(reader->editSourceCode->text(), QStringLiteral("begin end."));
    EXPECT_EQ(reader->defTable->state(), DataSetState::Browse);
    // With the right, the first key puts the formula into edit.
    TDlgCadFormula *writer = open<TDlgCadFormula>();
    load(*writer, QStringLiteral("ID_FORMULA"), id);
    EXPECT_FALSE(writer->editSourceCode->isReadOnly());
    writer->editSourceCode->edit()->setFocus();
    writer->editSourceCode->setCaret(1, 6);
    QTest::keyClicks(writer->editSourceCode->edit(), QStringLiteral(" x;"));
    EXPECT_EQ(writer->defTable->state(), DataSetState::Edit);
    EXPECT_EQ(writer->editSourceCode->text(), QStringLiteral("begin x; end."));
    // Cancelled, the stored text comes back.
    boxes.answers = {MessageBoxProvider::Yes};
    writer->acCancel->trigger();
    EXPECT_EQ(writer->editSourceCode->text(), QStringLiteral("begin end."));
    // A caret move clears the marked line.
    writer->editSourceCode->markLine(1);
    ASSERT_EQ(writer->editSourceCode->markedLine(), 1);
    QTest::keyClick(writer->editSourceCode->edit(), Qt::Key_End);
    // The editor tells of the move when it next updates its view.
    QCoreApplication::processEvents();
    EXPECT_EQ(writer->editSourceCode->markedLine(), 0);
}

TEST_F(FormulasAndBooks, BookNumberingRowsByYear)
{
    TDlgCadLivroFiscal *s = open<TDlgCadLivroFiscal>();
    s->acNew->trigger();
    set(s->defTable, "LV_DESCRICAO", QStringLiteral("REGISTRO DE ENTRADAS"));
    set(s->defTable, "LV_TIPO", QStringLiteral("00"));
    // A new row starts in the current calendar year.
    s->Numeracao->AppendRow();
    TDetailQuery *n = s->qryNumeroFiscal;
    EXPECT_EQ(n->fieldByName(QStringLiteral("LV_ANO")).asInteger(), QDate::currentDate().year());
    set(n, "LV_ANO", 2023);
    set(n, "LV_NUMERO", 4);
    set(n, "LV_INICIAL", 1);
    n->post();
    s->Numeracao->AppendRow();
    set(n, "LV_ANO", 2024);
    set(n, "LV_NUMERO", 5);
    set(n, "LV_INICIAL", 101);
    n->post();
    ASSERT_TRUE(save(s)) << listed(*s).join(" | ").toStdString();
    const int book = s->defTable->fieldByName(QStringLiteral("ID_LIVRO")).asInteger();
    auto numbering = [&] {
        return text(QStringLiteral("select list(id_empresa || '/' || id_filial || '/' || lv_ano || ':' || lv_numero || ':'"
                                   " || lv_inicial || ':' || coalesce(lv_mes_03, '-'), ',') from (select * from numero_fiscal"
                                   " where id_livro = %1 order by lv_ano)").arg(book));
    };
    EXPECT_EQ(numbering(), QStringLiteral("1/1/2023:4:1:-,1/1/2024:5:101:-"));
    // The printing wrote March's pages meanwhile; a change of the year is carried, keyed by the
    // old year, and keeps the months.
    exec(QStringLiteral("update numero_fiscal set lv_mes_03 = 12 where lv_ano = 2024"));
    load(*s, QStringLiteral("ID_LIVRO"), book);
    ASSERT_TRUE(n->locate(QStringLiteral("LV_ANO"), 2024));
    n->edit();   // touching the numbering edits the book
    EXPECT_EQ(s->defTable->state(), DataSetState::Edit);
    set(n, "LV_ANO", 2025);
    set(n, "LV_NUMERO", 6);
    n->post();
    ASSERT_TRUE(save(s)) << listed(*s).join(" | ").toStdString();
    EXPECT_EQ(numbering(), QStringLiteral("1/1/2023:4:1:-,1/1/2025:6:101:12"));
    // Two rows of one year: told on the grid, nothing written.
    s->acEdit->trigger();
    ASSERT_TRUE(n->locate(QStringLiteral("LV_ANO"), 2025));
    n->edit();
    set(n, "LV_ANO", 2023);
    n->post();
    EXPECT_FALSE(save(s));
    EXPECT_EQ(listed(*s), QStringList{FormatMessage(QString::fromUtf8(sysmsg::DuplicateValue), {QStringLiteral("Ano")})});
    EXPECT_EQ(numbering(), QStringLiteral("1/1/2023:4:1:-,1/1/2025:6:101:12"));
    // The grid keeps the user's rows to mend.
    EXPECT_EQ(n->recordCount(), 2);
    boxes.answers = {MessageBoxProvider::Yes};
    s->acCancel->trigger();
    load(*s, QStringLiteral("ID_LIVRO"), book);
    shoot(s, QStringLiteral("books_register.png"));
    // Removing a year is written with the book.
    s->acEdit->trigger();
    ASSERT_TRUE(n->locate(QStringLiteral("LV_ANO"), 2023));
    s->gridNumeracao->setCurrentIndex(s->Numeracao->Model->index(n->currentRow(), 0));
    s->Numeracao->DeleteSelected();
    ASSERT_TRUE(save(s));
    EXPECT_EQ(numbering(), QStringLiteral("1/1/2025:6:101:12"));
}
