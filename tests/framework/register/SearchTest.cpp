// The search page: the statement from the typed text or range, run against the database, and
// the order set by clicking column titles, kept in the table's settings file.

#include "CadTesteScreen.h"

#include "framework/config/IniFile.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>

namespace {

class SearchTest : public RegisterTest
{
protected:
    void SetUp() override
    {
        RegisterTest::SetUp();
        const QDateTime t(QDate(2024, 3, 1), QTime(10, 0));
        addRow(1, "ABC", "C1");
        addRow(2, "ABCD", "C2");
        addRow(3, "XABC", "C3");
        addRow(4, "O\"Brien", "C4");
        addRow(5, "O'Neil", "C5");
        addRow(6, "100%", "C6");
        addRow(7, "A_B", "C7");
        addRow(8, "ABC", "C8", 2);   // another company
        conn().executeImmediate("update cadteste set ct_qtde = id_cadteste * 10, "
                                "ct_data = dateadd(id_cadteste day to date '2024-03-01'), "
                                "dt_update = dateadd(id_cadteste day to timestamp '2024-03-01 18:30:00')");
    }

    RegisterSearch request(const QString &field, FieldType type) const
    {
        RegisterSearch s;
        s.table = QStringLiteral("CADTESTE");
        s.scope = CompanyScope::current(true, false);
        s.displayFields = QStringList{QStringLiteral("ct_nome"), QStringLiteral("id_cadteste")};
        s.field = field;
        s.fieldType = type;
        return s;
    }

    // The ids the statement finds, in the order it gives them.
    QList<int> run(const RegisterSearch &s)
    {
        SqlQuery q(&sysDataModules->conn());
        BuildSearchSQL(s).assignTo(q);
        q.open();
        QList<int> ids;
        for (int i = 0; i < q.recordCount(); ++i)
            ids << q.valueAt(i, q.fieldByName("ID_CADTESTE").index()).toInt();
        if (s.orderFields.isEmpty())
            std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TEST_F(SearchTest, TextSearchesAreBoundAndKeepTheirMeaning)
{
    using M = RegisterSearch::TextMatch;
    struct Case
    {
        QString text;
        M match;
        QList<int> ids;
    };
    const Case cases[] = {
        {"*", M::StartsWith, {1, 2, 3, 4, 5, 6, 7}},        // every row of the company
        {" * ", M::Exact, {1, 2, 3, 4, 5, 6, 7}},
        {"ABC", M::Exact, {1}},
        {"ABC", M::StartsWith, {1, 2}},
        {"ABC", M::Contains, {1, 2, 3}},
        {"", M::Contains, {1, 2, 3, 4, 5, 6, 7}},           // every non-null value
        {"O\"", M::StartsWith, {4}},                          // quotes are characters
        {"O'Neil", M::Exact, {5}},
        {"x' or 1=1 --", M::Contains, {}},
        {"100%", M::Exact, {6}},
        {"%B", M::StartsWith, {1, 2, 3, 4, 7}},               // a typed % stays a wildcard
        {"A_B", M::StartsWith, {7}},
        {QString(60, QLatin1Char('A')), M::Exact, {}},   // longer than the column
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        RegisterSearch s = request(QStringLiteral("CT_NOME"), FieldType::String);
        s.text = c.text;
        s.match = c.match;
        const SqlCommand cmd = BuildSearchSQL(s);
        // Nothing typed reaches the statement's text.
        if (!s.text.trimmed().isEmpty() && s.text.trimmed() != "*")
            EXPECT_FALSE(cmd.text().contains(s.text)) << cmd.text();
        EXPECT_EQ(run(s), c.ids);
    }
}

TEST_F(SearchTest, TheStatementReadsAsTheSystemBuildsIt)
{
    RegisterSearch s = request(QStringLiteral("CT_NOME"), FieldType::String);
    s.text = QStringLiteral("Ana");
    s.orderFields = QStringList{QStringLiteral("ct_nome")};
    const SqlCommand c = BuildSearchSQL(s);
    EXPECT_EQ(c.lines, (QStringList{"select", "ct_nome", ",", "id_cadteste", ",Id_Empresa", "from CADTESTE where",
                                    "Id_Empresa = :CTX_EMPRESA", "and CT_NOME COLLATE WIN_PTBR starting with :valor",
                                    "order by", "Id_Empresa ", ",ct_nome"}));
    EXPECT_EQ(c.param("valor").toString(), "Ana");
    // A typed wildcard keeps LIKE; "Contendo" always.
    s.text = QStringLiteral("A_a");
    EXPECT_TRUE(BuildSearchSQL(s).lines.contains("and CT_NOME COLLATE WIN_PTBR like :valor"));
    s.match = RegisterSearch::TextMatch::Contains;
    s.text = QStringLiteral("Ana");
    EXPECT_TRUE(BuildSearchSQL(s).lines.contains("and CT_NOME COLLATE WIN_PTBR like :valor"));
    EXPECT_EQ(BuildSearchSQL(s).param("valor").toString(), "%Ana%");
    EXPECT_EQ(c.param("CTX_EMPRESA").toInt(), 1);

    // Without a company column and with rows left out (the users register).
    RegisterSearch u;
    u.table = QStringLiteral("USUARIO");
    u.displayFields = QStringList{QStringLiteral("us_nome")};
    u.exclusions = {{QStringLiteral("us_login"), QStringLiteral("super_vendor_keeper")}};
    u.orderByCompany = false;
    u.orderFields = QStringList{QStringLiteral("us_nome")};
    u.field = QStringLiteral("US_NOME");
    u.text = QStringLiteral("*");
    EXPECT_EQ(BuildSearchSQL(u).lines, (QStringList{"select", "us_nome", "from USUARIO",
                                                    "where us_login <> :EXCLUDE1", "order by", "us_nome"}));
}

TEST_F(SearchTest, RangesOfIntegersNumbersAndDates)
{
    struct Case
    {
        const char *name;
        const char *field;
        FieldType type;
        RegisterSearch::Kind kind;
        QVariant from, to;
        QList<int> ids;
    };
    const Case cases[] = {
        {"integers", "CT_QTDE", FieldType::Integer, RegisterSearch::Integer, 20, 40, {2, 3, 4}},
        {"dates", "CT_DATA", FieldType::Date, RegisterSearch::Date, QDate(2024, 3, 3), QDate(2024, 3, 4), {2, 3}},
        // A date-and-time column: the last day counts whole.
        {"date and time", "DT_UPDATE", FieldType::DateTime, RegisterSearch::Date, QDate(2024, 3, 3),
         QDate(2024, 3, 4), {2, 3}},
        {"empty range", "CT_QTDE", FieldType::Integer, RegisterSearch::Integer, 41, 49, {}},
        // "De 0 até 0", as the boxes start, found nothing: no range given lists every row.
        {"no integer range", "CT_QTDE", FieldType::Integer, RegisterSearch::Integer, 0, 0, {1, 2, 3, 4, 5, 6, 7}},
        {"empty integer boxes", "CT_QTDE", FieldType::Integer, RegisterSearch::Integer, QVariant(), QVariant(),
         {1, 2, 3, 4, 5, 6, 7}},
        {"no amount range", "CT_VALOR", FieldType::Bcd, RegisterSearch::Number, QVariant::fromValue(Money()),
         QVariant::fromValue(Money()), {1, 2, 3, 4, 5, 6, 7}},
        {"no dates", "CT_DATA", FieldType::Date, RegisterSearch::Date, QDate(), QDate(), {1, 2, 3, 4, 5, 6, 7}},
        {"from zero", "CT_QTDE", FieldType::Integer, RegisterSearch::Integer, 0, 20, {1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RegisterSearch s = request(QString::fromLatin1(c.field), c.type);
        s.kind = c.kind;
        s.from = c.from;
        s.to = c.to;
        EXPECT_EQ(run(s), c.ids);
    }
}

// A new user typed "sao" and found nothing of "SÃO PAULO": text searches ignore case and
// accents, whether they start the text or are inside it.
TEST_F(SearchTest, TextsAreFoundRegardlessOfCaseAndAccents)
{
    addRow(11, QStringLiteral("SÃO PAULO"), "S1");
    addRow(12, QStringLiteral("São José dos Campos"), "S2");
    addRow(13, QStringLiteral("SANTOS"), "S3");
    addRow(14, QStringLiteral("Ribeirão Preto"), "S4");
    using M = RegisterSearch::TextMatch;
    struct Case
    {
        QString text;
        M match;
        QList<int> ids;
    };
    const Case cases[] = {
        {"sao", M::StartsWith, {11, 12}},
        {"SAO PAULO", M::StartsWith, {11}},
        {QStringLiteral("são"), M::StartsWith, {11, 12}},
        {"jose", M::Contains, {12}},
        {"RIBEIRAO", M::StartsWith, {14}},
        {"s_o", M::StartsWith, {11, 12}},                   // with a wildcard, still folded
        {"abc", M::StartsWith, {1, 2}},
        {"sao paulo", M::Exact, {}},                         // "Somente" stays exact
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        RegisterSearch s = request(QStringLiteral("CT_NOME"), FieldType::String);
        s.text = c.text;
        s.match = c.match;
        EXPECT_EQ(run(s), c.ids);
    }
}

TEST_F(SearchTest, ARefusedValueNamesItsColumn)
{
    // Typed text compared with a number column: the message named the statement's parameter
    // ("[VALOR]"), which the user never sees.
    RegisterSearch s = request(QStringLiteral("CT_QTDE"), FieldType::Integer);
    s.kind = RegisterSearch::Text;
    s.text = QStringLiteral("dez");
    s.match = RegisterSearch::TextMatch::Exact;
    try {
        run(s);
        FAIL() << "the text was taken for a number";
    } catch (const DataSetError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Valor inválido para o campo [CT_QTDE]: \"dez\""));
    }
}

class SearchPageTest : public SearchTest
{
protected:
    std::unique_ptr<TDlgCadTeste> open()
    {
        auto s = std::make_unique<TDlgCadTeste>(&rights);
        s->setAttribute(Qt::WA_DeleteOnClose, false);
        s->resize(760, 520);
        s->show();
        return s;
    }
    void pick(TDlgDefault &s, const QString &caption)
    {
        const int i = s.cboFieldLocate->findText(caption);
        ASSERT_GE(i, 0) << caption;
        s.cboFieldLocate->setCurrentIndex(i);
    }
    QStringList column(TDlgDefault &s, const char *field)
    {
        QStringList l;
        const int col = s.defQueryLocate->fieldByName(QString::fromLatin1(field)).index();
        for (int i = 0; i < s.defQueryLocate->recordCount(); ++i)
            l << s.defQueryLocate->valueAt(i, col).toString();
        return l;
    }
    FixedAccessRights rights{31};
};

TEST_F(SearchPageTest, PanelsFollowTheFieldTypeAndAFoundRowIsLoaded)
{
    auto s = open();
    s->acLocate->trigger();
    ASSERT_TRUE(s->Searching());
    struct Case
    {
        const char *caption;
        QWidget *panel;
    };
    for (const Case &c : {Case{"Nome", s->def_panelString}, Case{"Quantidade", s->def_panelInteger},
                          Case{"Valor", s->def_panelNumeric}, Case{"Data", s->def_panelDate}}) {
        pick(*s, QString::fromUtf8(c.caption));
        EXPECT_TRUE(c.panel->isVisibleTo(s.get())) << c.caption;
        int shown = 0;
        for (QWidget *p : {s->def_panelString, s->def_panelInteger, s->def_panelNumeric, s->def_panelDate})
            shown += p->isVisibleTo(s.get());
        EXPECT_EQ(shown, 1);
    }
    // A final integer below the initial one takes it.
    s->edtValorInteiroFinal->setText("3");
    s->edtValorInteiroInicial->setText("5");
    EXPECT_EQ(s->edtValorInteiroFinal->text(), "5");

    pick(*s, "Nome");
    s->rbContendo->setChecked(true);
    s->EditLocate->setText("ABC");
    s->acExecuteLocate->trigger();
    EXPECT_EQ(s->defQueryLocate->recordCount(), 3);
    // Captions from the table; columns that are not display fields are hidden.
    EXPECT_EQ(s->defQueryLocate->fieldByName("CT_NOME").displayLabel(), "Nome");
    EXPECT_FALSE(s->defQueryLocate->fieldByName("ID_EMPRESA").isVisible());

    QApplication::processEvents();
    ASSERT_TRUE(SaveScreenshot(s.get(), QStringLiteral("register_search.png")));

    // Double click on the third result: the search ends and the record is loaded.
    s->gridLocate->setCurrentIndex(s->gridLocateModel->index(2, 0));
    s->GridLocateClick();
    EXPECT_FALSE(s->Searching());
    EXPECT_EQ(s->defTable->recordCount(), 1);
    EXPECT_EQ(s->defTable->fieldByName("ID_CADTESTE").asInteger(),
              s->defQueryLocate->isActive() ? s->defQueryLocate->fieldByName("ID_CADTESTE").asInteger() : 3);
    EXPECT_EQ(s->defTable->state(), DataSetState::Browse);
    EXPECT_TRUE(s->acEdit->isEnabled());
}

// The ranges as typed into the search page's boxes, read the Brazilian way; a range that is no
// number is refused with a message and nothing is searched (it was once read as zero).
TEST_F(SearchPageTest, TypedRangesAreReadOrRefused)
{
    conn().executeImmediate("update cadteste set ct_valor = id_cadteste * 617.25");   // 617,25 1.234,50 1.851,75 ...
    auto s = open();
    s->acLocate->trigger();
    struct Case
    {
        const char *field, *from, *to;
        QList<int> ids;        // empty with an error: refused
        const char *error;
    };
    const Case cases[] = {
        {"Valor", "1.234,5", "1.851,75", {2, 3}, nullptr},
        {"Valor", "1234.5", "1851,75", {2, 3}, nullptr},
        {"Valor", "", "700", {1}, nullptr},   // an empty box counts as zero, as the box starts
        {"Valor", "abc", "2000", {}, "Valor inválido para a pesquisa no campo [Valor]: \"abc\""},
        {"Valor", "1", "1.23,4", {}, "Valor inválido para a pesquisa no campo [Valor]: \"1.23,4\""},
        {"Quantidade", "20", "40", {2, 3, 4}, nullptr},
        {"Quantidade", "20", "x", {}, "Valor inválido para a pesquisa no campo [Quantidade]: \"x\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.from + " .. " + c.to);
        pick(*s, QString::fromUtf8(c.field));
        const bool number = QString::fromUtf8(c.field) == QLatin1String("Valor");
        (number ? s->def_edtValorFinal : s->edtValorInteiroFinal)->setText(QString::fromUtf8(c.to));
        (number ? s->def_edtValorInicial : s->edtValorInteiroInicial)->setText(QString::fromUtf8(c.from));
        s->defQueryLocate->close();
        boxes.shown.clear();
        s->acExecuteLocate->trigger();
        if (c.error) {
            EXPECT_EQ(boxes.texts(), QStringList{QString::fromUtf8(c.error)});
            EXPECT_FALSE(s->defQueryLocate->isActive()) << "nothing may be searched";
            continue;
        }
        EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.texts().join(" | ").toStdString();
        QList<int> ids;
        for (const QString &id : column(*s, "ID_CADTESTE"))
            ids << id.toInt();
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(SearchPageTest, AClickOnATitleOrdersByItAndTheOrderIsKept)
{
    const QString defFile = folders.path() + "/user/CADTESTE.def";
    {
        auto s = open();
        s->acLocate->trigger();
        pick(*s, "Nome");
        s->rbIniciado->setChecked(true);
        s->EditLocate->setText("*");
        s->acExecuteLocate->trigger();
        ASSERT_EQ(s->defQueryLocate->recordCount(), 7);

        const int nameColumn = s->gridLocateModel->columnOf("CT_NOME");
        ASSERT_GE(nameColumn, 0);
        s->gridLocateTitleBtnClick(nameColumn);
        EXPECT_EQ(s->OrderFieldArray, QStringList{"ct_nome"});
        EXPECT_EQ(column(*s, "CT_NOME"), (QStringList{"100%", "ABC", "ABCD", "A_B", "O\"Brien", "O'Neil", "XABC"}));
        EXPECT_FALSE(s->gridLocateModel->headerData(s->gridLocateModel->columnOf("CT_NOME"), Qt::Horizontal,
                                                    Qt::DecorationRole)
                         .isNull());

        // A second title joins the order; clicking the first again takes it out.
        s->gridLocateTitleBtnClick(s->gridLocateModel->columnOf("ID_CADTESTE"));
        EXPECT_EQ(s->OrderFieldArray, (QStringList{"ct_nome", "id_cadteste"}));
        s->gridLocateTitleBtnClick(s->gridLocateModel->columnOf("CT_NOME"));
        EXPECT_EQ(s->OrderFieldArray, QStringList{"id_cadteste"});
        s->gridLocateTitleBtnClick(s->gridLocateModel->columnOf("CT_NOME"));
        EXPECT_EQ(s->OrderFieldArray, (QStringList{"id_cadteste", "ct_nome"}));
    }
    // Kept in the table's settings file when the screen goes, read again by the next one.
    const IniFile ini = IniFile::load(defFile);
    EXPECT_TRUE(ini.readBool("OrderBy", "id_cadteste", false));
    EXPECT_TRUE(ini.readBool("OrderBy", "ct_nome", false));
    auto again = open();
    again->EnsureCreated();
    EXPECT_EQ(again->OrderFieldArray, (QStringList{"id_cadteste", "ct_nome"}));
}

// A register of many rows: the search shows its first rows without reading the others, the grid
// reads more as it is scrolled down, and the order, the filter and opening a row deep in the list
// work on the rows read so far.
TEST_F(SearchPageTest, ALongListShowsItsFirstRowsAndReadsTheRestAsTheGridScrolls)
{
    constexpr int kMany = 20000;
    conn().executeImmediate(QStringLiteral("execute block as declare i integer = 1001; begin"
                                           " while (i < %1) do begin"
                                           "  insert into cadteste (id_empresa, id_cadteste, ct_nome, ct_codigo)"
                                           "  values (1, :i, 'NOME ' || (%1 - :i), 'K' || :i);"
                                           "  i = i + 1; end end")
                                .arg(1001 + kMany));
    const int total = kMany + 7;   // and the seven of the fixture
    auto s = open();
    // A code column shown by the name it stands for (here the record's own code, "K<id>").
    s->SearchNameColumns.append({QStringLiteral("ID_CADTESTE"), QStringLiteral("CADTESTE"), QStringLiteral("CT_CODIGO"), true});
    s->acLocate->trigger();
    pick(*s, "Nome");
    s->rbIniciado->setChecked(true);
    s->EditLocate->setText("*");
    s->acExecuteLocate->trigger();
    QApplication::processEvents();
    const int first = s->defQueryLocate->recordCount();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 1000) << "the first rows come without the others read";
    EXPECT_EQ(s->gridLocateModel->rowCount(), first);
    ASSERT_TRUE(s->gridLocateModel->canFetchMore({}));
    ASSERT_TRUE(SaveScreenshot(s.get(), QStringLiteral("register_search_many.png")));

    // Scrolled to its last row, the grid reads the next rows, and only those.
    s->gridLocate->scrollToBottom();
    QApplication::processEvents();
    const int scrolled = s->defQueryLocate->recordCount();
    EXPECT_GT(scrolled, first);
    EXPECT_LT(scrolled, 2 * first + 1);
    ASSERT_TRUE(SaveScreenshot(s.get(), QStringLiteral("register_search_many_scrolled.png")));

    // A row read by the scroll shows its name, and is opened as any other.
    const int deep = scrolled - 3;
    const int deepId = s->defQueryLocate->valueAt(deep, s->defQueryLocate->fieldByName("ID_CADTESTE").index()).toInt();
    EXPECT_EQ(s->gridLocateModel->data(s->gridLocateModel->index(deep, s->gridLocateModel->columnOf("ID_CADTESTE"))).toString(),
              QStringLiteral("K%1").arg(deepId));
    s->gridLocate->setCurrentIndex(s->gridLocateModel->index(deep, 0));
    s->GridLocateClick();
    EXPECT_EQ(s->defTable->fieldByName("ID_CADTESTE").asInteger(), deepId);

    // Read to the end: every row of the company once.
    s->acLocate->trigger();
    while (s->gridLocateModel->canFetchMore({}))
        s->gridLocateModel->fetchMore({});
    QStringList ids = column(*s, "ID_CADTESTE");
    EXPECT_EQ(ids.size(), total);
    ids.removeDuplicates();
    EXPECT_EQ(ids.size(), total);

    // Ordered by a click on the name's title: the first rows are the first of the whole order.
    s->gridLocateTitleBtnClick(s->gridLocateModel->columnOf("CT_NOME"));
    ASSERT_LT(s->defQueryLocate->recordCount(), 1000);
    QStringList firstNames;
    {
        db::Statement q(conn(), "select first 50 ct_nome from cadteste where id_empresa = 1 order by ct_nome");
        for (q.open(); q.next();)
            firstNames << q.value(0).toString();
    }
    EXPECT_EQ(column(*s, "CT_NOME").mid(0, 50), firstNames);
    s->gridLocateTitleBtnClick(s->gridLocateModel->columnOf("CT_NOME"));

    // A filter that finds few rows reads them all at once.
    s->rbContendo->setChecked(true);
    s->EditLocate->setText("NOME 1999");
    s->acExecuteLocate->trigger();
    EXPECT_EQ(column(*s, "CT_NOME").size(), 11);   // 1999 and 19990 to 19999
    EXPECT_FALSE(s->gridLocateModel->canFetchMore({}));
}

// A list scrolled to its end keeps the values of a window of rows, not of every row: the rows
// scrolled back to are read again and show what they showed when first read, and opening one
// opens its record.
TEST_F(SearchPageTest, AListScrolledToItsEndKeepsAWindowAndReadsBackWhatScrollsBack)
{
    constexpr int kMany = 6000;
    conn().executeImmediate(QStringLiteral("execute block as declare i integer = 1001; begin"
                                           " while (i < %1) do begin"
                                           "  insert into cadteste (id_empresa, id_cadteste, ct_nome, ct_codigo, ct_valor, ct_data)"
                                           "  values (1, :i, 'NOME ' || (%1 - :i), 'K' || :i, :i / 7.0,"
                                           "          dateadd(:i day to date '2020-01-01'));"
                                           "  i = i + 1; end end")
                                .arg(1001 + kMany));
    auto s = open();
    s->SearchNameColumns.append({QStringLiteral("ID_CADTESTE"), QStringLiteral("CADTESTE"), QStringLiteral("CT_CODIGO"), true});
    s->acLocate->trigger();
    pick(*s, "Nome");
    s->rbIniciado->setChecked(true);
    s->EditLocate->setText("*");
    s->acExecuteLocate->trigger();
    SqlQuery &q = *s->defQueryLocate;
    const int window = q.rowWindow();
    ASSERT_GT(window, 0);
    // What each row showed as it came in (the name, the code's name, the amount), before any was
    // let go.
    const int name = s->gridLocateModel->columnOf("CT_NOME"), code = s->gridLocateModel->columnOf("ID_CADTESTE");
    const int valor = s->gridLocateModel->columnOf("CT_VALOR"), data = s->gridLocateModel->columnOf("CT_DATA");
    ASSERT_GE(valor, 0);
    ASSERT_GE(data, 0);
    QStringList shown;
    auto remember = [&](int first, int last) {
        for (int r = first; r <= last; ++r)
            shown << QStringLiteral("%1|%2|%3|%4").arg(s->gridLocateModel->index(r, name).data().toString(),
                                                      s->gridLocateModel->index(r, code).data().toString(),
                                                      s->gridLocateModel->index(r, valor).data().toString(),
                                                      s->gridLocateModel->index(r, data).data().toString());
    };
    remember(0, q.recordCount() - 1);
    QObject::connect(&q, &MemoryDataSet::rowsAppended, s.get(), remember);
    for (int steps = 0; s->gridLocateModel->canFetchMore({}) && steps < 1000; ++steps) {
        s->gridLocate->scrollToBottom();
        QApplication::processEvents();
    }
    ASSERT_EQ(q.recordCount(), kMany + 7);
    ASSERT_EQ(shown.size(), q.recordCount());
    EXPECT_LE(q.residentRows(), window + 1);

    auto row = [&](int r) {
        return QStringLiteral("%1|%2|%3|%4").arg(s->gridLocateModel->index(r, name).data().toString(),
                                                s->gridLocateModel->index(r, code).data().toString(),
                                                s->gridLocateModel->index(r, valor).data().toString(),
                                                s->gridLocateModel->index(r, data).data().toString());
    };
    // Back to the top, to the end, and to rows here and there: each shows what it showed.
    s->gridLocate->scrollToTop();
    QApplication::processEvents();
    ASSERT_TRUE(SaveScreenshot(s.get(), QStringLiteral("register_search_window_back_to_top.png")));
    for (int r : {0, 1, 2, q.recordCount() - 1, 3000, 17, q.recordCount() - 2, 4500, 1, 2999})
        EXPECT_EQ(row(r), shown[r]) << "row " << r;
    for (int r = 0; r < q.recordCount(); r += 97)
        EXPECT_EQ(row(r), shown[r]) << "row " << r;
    EXPECT_LE(q.residentRows(), window + 1);

    // A row far behind the window opens its own record.
    const int deep = 10;
    s->gridLocate->setCurrentIndex(s->gridLocateModel->index(deep, 0));
    s->GridLocateClick();
    EXPECT_EQ(QStringLiteral("K%1").arg(s->defTable->fieldByName("ID_CADTESTE").asInteger()),
              shown[deep].section(QLatin1Char('|'), 1, 1));
}

TEST_F(SearchPageTest, ATimeFieldHasNoPanelAndTheRunKeyDoesNothing)
{
    auto s = open();
    s->defTable->close();
    s->defTable->addField("CT_HORA", FieldType::Time).setDisplayLabel("Hora");
    s->defTable->open();
    s->BuildDisplayArrays(true);
    s->acLocate->trigger();
    pick(*s, "Hora");
    EXPECT_EQ(s->VisiblePanelKind(), -1);
    s->acExecuteLocate->trigger();
    EXPECT_FALSE(s->defQueryLocate->isActive());
}

} // namespace
