// The editors the registers share: edit masks in the system's notation (typed -> stored ->
// shown), the look-up combo that follows its query, the grid columns that show a description
// and store a key, and the embeddable caption/value inspector.

#include "framework/register/EditGrid.h"
#include "framework/register/FieldControls.h"
#include "framework/register/GridLookups.h"
#include "framework/register/LookupCombo.h"
#include "framework/register/RecordFieldsPanel.h"
#include "framework/register/RegisterScreen.h"
#include "framework/routines/EditMask.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"
#include "tests/support/QtPrinters.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {


// A dataset of one row with the fields the masks and look-ups are tried on.
struct Record
{
    MemoryDataSet ds;
    TDataSource source{&ds};
    Record()
    {
        ds.addField(QStringLiteral("CNPJ"), FieldType::String, 14).setDisplayLabel(QStringLiteral("C.N.P.J."));
        ds.addField(QStringLiteral("CFOP"), FieldType::String, 5);
        ds.addField(QStringLiteral("CPF"), FieldType::String, 11).setDisplayLabel(QStringLiteral("CPF Responsável"));
        ds.addField(QStringLiteral("CEP"), FieldType::String, 8);
        ds.addField(QStringLiteral("UF"), FieldType::String, 2);
        ds.addField(QStringLiteral("ID_REGIME"), FieldType::Integer);
        ds.addField(QStringLiteral("TIPO"), FieldType::String, 1);
        ds.open();
        ds.append();
        ds.post();
    }
};

// A look-up query stand-in: (key, description, extra) rows.
struct LookupList
{
    MemoryDataSet ds;
    explicit LookupList(QList<std::tuple<int, QString, QString>> rows)
    {
        ds.addField(QStringLiteral("ID_REGIME"), FieldType::Integer);
        ds.addField(QStringLiteral("RE_DESCRICAO"), FieldType::String, 60);
        ds.addField(QStringLiteral("RE_TIPO"), FieldType::String, 2);
        load(rows);
    }
    void load(const QList<std::tuple<int, QString, QString>> &rows)
    {
        // As a query reopening: closed, then opened with its rows.
        ds.close();
        ds.open();
        for (const auto &[id, name, tipo] : rows)
            ds.appendLoadedRow({id, name, tipo});
        ds.first();
    }
};

// Typing goes where a user's keys go: into the focused edit of the active window, from its start.
void focus(QLineEdit &e)
{
    e.show();
    e.activateWindow();
    QApplication::setActiveWindow(&e);
    e.setFocus();
    e.setCursorPosition(0);
}

} // namespace

// ----------------------------------------------------------------------------- masks

TEST(EditMaskTest, TypedStoredShownTable)
{
    struct Case
    {
        const char *mask;
        const char *typed;    // what the user types, key by key
        const char *stored;   // what the field then holds
        const char *shown;    // what the edit shows when the stored value is loaded again
    };
    const Case cases[] = {
        // ";0": the digits only.
        {"99.999.999/9999-99;0; ", "12345678000195", "12345678000195", "12.345.678/0001-95"},
        {"000.000.000-00;0; ", "12345678909", "12345678909", "123.456.789-09"},
        {"99.999-999;0; ", "40015970", "40015970", "40.015-970"},
        // ";1": the literals between the typed characters are kept.
        {"9.999;1; ", "1102", "1.102", "1.102"},
        {"(9999)9999-9999;0; ", "071133224455", "071133224455", "(0711)3322-4455"},
        // Partly typed optional places: what was typed, no trailing literal.
        {"99.999-999;0; ", "4001", "4001", "40.01 -   "},
        {"9.999;1; ", "5", "5", "5.   "},
        // Nothing typed stores nothing.
        {"99.999-999;0; ", "", "", "  .   -   "},
        // Case conversion and the default blank.
        {">LL;1", "ba", "BA", "BA"},
        {"99-99", "12", "12", "12-__"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        const EditMask mask(QString::fromUtf8(c.mask));
        // The pure routines.
        EXPECT_EQ(mask.stored(mask.shown(QString::fromUtf8(c.typed))), QString::fromUtf8(c.stored)) << c.typed;
        EXPECT_EQ(mask.shown(QString::fromUtf8(c.stored)), QString::fromUtf8(c.shown));

        // The edit, typed into as a user types.
        MemoryDataSet wide;
        wide.addField(QStringLiteral("V"), FieldType::String, 20);
        wide.open();
        wide.append();
        wide.post();
        TDataSource source(&wide);
        FieldEdit e(&source, QStringLiteral("V"));
        e.SetEditMask(QString::fromUtf8(c.mask));
        focus(e);
        QTest::keyClicks(&e, QString::fromUtf8(c.typed));
        EXPECT_EQ(wide.fieldByName(QStringLiteral("V")).asString(), QString::fromUtf8(c.stored)) << c.typed;
        wide.checkBrowseMode();
        // Loaded again: shown through the mask.
        wide.edit();
        wide.fieldByName(QStringLiteral("V")).setValue(QString::fromUtf8(c.stored));
        wide.post();
        e.clearFocus();
        EXPECT_EQ(e.displayText(), QString::fromUtf8(c.shown));
    }
}

TEST(EditMaskTest, BooksFormatStoredDigits)
{
    EXPECT_EQ(FormatMaskText(QStringLiteral("99.999.999/9999-99;0;"), QStringLiteral("12345678000195")),
              QStringLiteral("12.345.678/0001-95"));
    EXPECT_EQ(FormatMaskText(QStringLiteral("999.999.999-99;0;*"), QStringLiteral("12345678909")),
              QStringLiteral("123.456.789-09"));
    EXPECT_EQ(FormatMaskText(QString(), QStringLiteral("abc")), QStringLiteral("abc"));
    // Letters the mask does not take are dropped, not shifted into the next place.
    EXPECT_EQ(EditMask(QStringLiteral("99.999-999;0; ")).shown(QStringLiteral("40A015970")),
              QStringLiteral("40.015-970"));
}

TEST(EditMaskTest, QtNotationSwapsRequiredAndOptionalDigitsAndEscapesItsOwnLetters)
{
    EXPECT_EQ(EditMask(QStringLiteral("000.999;0; ")).qtInputMask(), QStringLiteral("999.000; "));
    // "D" and "H" are literals here, mask characters for Qt.
    EXPECT_EQ(EditMask(QStringLiteral("D-9H;1;_")).qtInputMask(), QStringLiteral("\\D-0\\H;_"));
    EXPECT_EQ(EditMask(QStringLiteral(">LL<ll;1")).qtInputMask(), QStringLiteral(">AA<aa;_"));
}

TEST(EditMaskTest, IncompleteRequiredPlacesAreRefusedKeepingTheTypedText)
{
    const EditMask cpf(QStringLiteral("000.000.000-00;0; "));
    EXPECT_FALSE(cpf.isComplete(cpf.shown(QStringLiteral("12345"))));
    EXPECT_TRUE(cpf.isComplete(cpf.shown(QString())));   // empty: no value, nothing to refuse
    EXPECT_TRUE(cpf.isComplete(cpf.shown(QStringLiteral("12345678909"))));

    TestHooks hooks;
    RecordingMessageBoxProvider &boxes = hooks.boxes;
    Record r;
    QObject::connect(&r.source, &TDataSource::editFailed, [](const QString &m) { ShowError(m); });
    FieldEdit e(&r.source, QStringLiteral("CPF"));
    e.SetEditMask(QStringLiteral("000.000.000-00;0; "));
    focus(e);
    QTest::keyClicks(&e, QStringLiteral("12345"));
    EXPECT_FALSE(e.commit());
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().first().contains(QStringLiteral("[CPF Responsável]"))) << boxes.texts().first().toStdString();
    EXPECT_EQ(e.displayText(), QStringLiteral("123.45 .   -  "));
    EXPECT_TRUE(r.ds.isEditing());
}

// ----------------------------------------------------------------------------- bound controls

TEST(BoundControlsTest, NewRowIsShownOnceWithItsDefaultsAndHeldChangesAtTheEnd)
{
    Record r;
    FieldEdit uf(&r.source, QStringLiteral("UF"));
    FieldEdit cfop(&r.source, QStringLiteral("CFOP"));
    FieldComboBox tipo(&r.source, QStringLiteral("TIPO"));
    tipo.SetItems({{QStringLiteral("Entrada"), QStringLiteral("E")}, {QStringLiteral("Saída"), QStringLiteral("S")}});
    r.ds.edit();
    r.ds.fieldByName(QStringLiteral("UF")).setValue(QStringLiteral("BA"));
    r.ds.fieldByName(QStringLiteral("CFOP")).setValue(QStringLiteral("5.102"));
    r.ds.post();
    ASSERT_EQ(uf.text(), QStringLiteral("BA"));

    // The new row takes the state and a code by default: the state's edit is never cleared on
    // the way, the code's is cleared once, each ends with the row's value.
    r.ds.afterInsertHandler = [](MemoryDataSet &d) {
        d.fieldByName(QStringLiteral("UF")).setValue(QStringLiteral("BA"));
        d.fieldByName(QStringLiteral("TIPO")).setValue(QStringLiteral("S"));
    };
    QSignalSpy ufTexts(&uf, &QLineEdit::textChanged), cfopTexts(&cfop, &QLineEdit::textChanged);
    r.ds.append();
    EXPECT_EQ(ufTexts.count(), 0);
    EXPECT_EQ(cfopTexts.count(), 1);
    EXPECT_EQ(uf.text(), QStringLiteral("BA"));
    EXPECT_TRUE(cfop.text().isEmpty());
    EXPECT_EQ(tipo.currentText(), QStringLiteral("Saída"));
    EXPECT_FALSE(uf.isReadOnly());   // shown in the insert state

    // Held (and nested), the controls wait; the last release shows the final values.
    r.ds.holdControls();
    r.ds.holdControls();
    r.ds.fieldByName(QStringLiteral("CFOP")).setValue(QStringLiteral("1.1"));
    r.ds.fieldByName(QStringLiteral("CFOP")).setValue(QStringLiteral("1.102"));
    r.ds.releaseControls();
    EXPECT_TRUE(cfop.text().isEmpty());
    r.ds.releaseControls();
    EXPECT_EQ(cfop.text(), QStringLiteral("1.102"));
    EXPECT_EQ(cfopTexts.count(), 2);
    // Not held: each value is shown as it is set.
    r.ds.fieldByName(QStringLiteral("UF")).setValue(QStringLiteral("SE"));
    EXPECT_EQ(uf.text(), QStringLiteral("SE"));

    // The same value asked again leaves the text alone, unless the text is no longer the
    // value's: typed and not kept, or set from outside.
    r.ds.post();
    const int shown = ufTexts.count();
    uf.showValue();
    EXPECT_EQ(ufTexts.count(), shown);
    uf.setText(QStringLiteral("XX"));
    uf.showValue();
    EXPECT_EQ(uf.text(), QStringLiteral("SE"));
    uf.setModified(true);
    uf.showValue();
    EXPECT_FALSE(uf.isModified());
    EXPECT_EQ(uf.text(), QStringLiteral("SE"));
}

// An amount, a number or a date is laid out without shaping (it costs half as much at each
// value shown) and looks exactly as the edit's own layout would draw it; a text keeps the
// font's shaping, and an edit given a font of its own keeps it.
TEST(BoundControlsTest, NumbersAndDatesLookTheSameWithoutShapingAndTextsKeepIt)
{
    MemoryDataSet ds;
    TDataSource source(&ds);
    ds.addField(QStringLiteral("VALOR"), FieldType::Bcd).setScale(2);
    ds.addField(QStringLiteral("NUMERO"), FieldType::Integer);
    ds.addField(QStringLiteral("DATA"), FieldType::Date);
    ds.addField(QStringLiteral("NOME"), FieldType::String, 40);
    ds.open();
    ds.append();
    ds.fieldByName(QStringLiteral("VALOR")).setValue(QVariant::fromValue(Money::parse(QStringLiteral("-12345678.9"))));
    ds.fieldByName(QStringLiteral("NUMERO")).setValue(1520);
    ds.fieldByName(QStringLiteral("DATA")).setValue(QDate(2024, 3, 5));
    ds.fieldByName(QStringLiteral("NOME")).setValue(QStringLiteral("AVATAR Waffle"));
    ds.post();

    QWidget window;
    FieldEdit bold(&source, QStringLiteral("NUMERO"), &window);
    QFont boldFont;
    boldFont.setBold(true);
    bold.setFont(boldFont);
    bold.showValue();
    EXPECT_TRUE(bold.font().bold());
    EXPECT_FALSE(bold.font().styleStrategy() & QFont::PreferNoShaping);

    for (const char *name : {"VALOR", "NUMERO", "DATA", "NOME"}) {
        SCOPED_TRACE(name);
        FieldEdit edit(&source, QString::fromLatin1(name), &window);
        QLineEdit plain(&window);
        plain.setText(edit.text());
        for (QLineEdit *e : {static_cast<QLineEdit *>(&edit), &plain}) {
            e->resize(220, 24);
            e->setReadOnly(true);
        }
        ASSERT_FALSE(edit.text().isEmpty());
        const bool text = QLatin1String(name) == QLatin1String("NOME");
        EXPECT_EQ(bool(edit.font().styleStrategy() & QFont::PreferNoShaping), !text);
        if (!text)
            EXPECT_EQ(edit.grab().toImage(), plain.grab().toImage()) << edit.text().toStdString();
        // The rest of the font still follows the window's.
        QFont big = window.font();
        big.setPointSize(big.pointSize() + 5);
        window.setFont(big);
        EXPECT_EQ(edit.font().pointSize(), big.pointSize());
        window.setFont(QFont());
    }
}

// Totals written after every line: shown once control returns to the event loop, and at once
// when the record is browsed again (saved, cancelled); the read-only state follows at once.
TEST(BoundControlsTest, ValueShownLaterWaitsForTheEventLoopOrTheBrowsedRecord)
{
    Record r;
    FieldEdit total(&r.source, QStringLiteral("CFOP"));
    FieldEdit uf(&r.source, QStringLiteral("UF"));
    total.SetValueShownLater(true);
    QSignalSpy texts(&total, &QLineEdit::textChanged);
    r.ds.edit();
    for (const char *v : {"1.1", "1.10", "1.102"})
        r.ds.fieldByName(QStringLiteral("CFOP")).setValue(QString::fromLatin1(v));
    r.ds.fieldByName(QStringLiteral("UF")).setValue(QStringLiteral("BA"));
    EXPECT_TRUE(total.text().isEmpty());
    EXPECT_EQ(uf.text(), QStringLiteral("BA"));   // an edit not asked to wait shows each value
    QApplication::processEvents();
    EXPECT_EQ(total.text(), QStringLiteral("1.102"));
    EXPECT_EQ(texts.count(), 1);
    QApplication::processEvents();
    EXPECT_EQ(texts.count(), 1);

    r.ds.fieldByName(QStringLiteral("CFOP")).setValue(QStringLiteral("5.102"));
    r.ds.post();
    EXPECT_EQ(total.text(), QStringLiteral("5.102"));
    EXPECT_EQ(texts.count(), 2);
    r.ds.edit();
    r.ds.fieldByName(QStringLiteral("CFOP")).setValue(QStringLiteral("6.102"));
    r.ds.cancel();
    EXPECT_EQ(total.text(), QStringLiteral("5.102"));
    QApplication::processEvents();
    EXPECT_EQ(total.text(), QStringLiteral("5.102"));
    EXPECT_EQ(texts.count(), 2);

    // A new row: writable at once, blank from the event loop on.
    r.source.AutoEdit = false;
    total.showValue();
    ASSERT_TRUE(total.isReadOnly());
    r.ds.append();
    EXPECT_FALSE(total.isReadOnly());
    EXPECT_EQ(total.text(), QStringLiteral("5.102"));
    QApplication::processEvents();
    EXPECT_TRUE(total.text().isEmpty());
    r.ds.cancel();
    EXPECT_EQ(total.text(), QStringLiteral("5.102"));
    EXPECT_TRUE(total.isReadOnly());
}

// ----------------------------------------------------------------------------- look-up combo

TEST(LookupComboTest, SelectsByKeyAndKeepsItWhenTheQueryReopens)
{
    LookupList list({{1, QStringLiteral("SIMPLES"), QStringLiteral("00")},
                     {3, QStringLiteral("LUCRO REAL"), QStringLiteral("02")}});
    LookupCombo combo;
    combo.SetLookup(&list.ds, QStringLiteral("ID_REGIME"), {QStringLiteral("RE_DESCRICAO"), QStringLiteral("RE_TIPO")});
    ASSERT_EQ(combo.count(), 2);
    combo.SetKeyValue(3);
    EXPECT_EQ(combo.currentText(), QStringLiteral("LUCRO REAL"));
    EXPECT_EQ(combo.ListValue(QStringLiteral("RE_TIPO")).toString(), QStringLiteral("02"));
    // Through the property, as the report host sets it without knowing the class.
    combo.setProperty("keyValue", QStringLiteral("1"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("SIMPLES"));
    EXPECT_EQ(combo.property("keyValue").toInt(), 1);

    // A record saved in another register shows up when the query reopens; the key stays.
    list.load({{1, QStringLiteral("SIMPLES"), QStringLiteral("00")},
               {2, QStringLiteral("PRESUMIDO"), QStringLiteral("01")},
               {3, QStringLiteral("LUCRO REAL"), QStringLiteral("02")}});
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.KeyValue().toInt(), 1);
    // A key that is not there selects nothing; it is picked when the list brings it.
    combo.SetKeyValue(9);
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_FALSE(combo.KeyValue().isValid());
    list.load({{9, QStringLiteral("NOVO"), QStringLiteral("99")}});
    EXPECT_EQ(combo.currentText(), QStringLiteral("NOVO"));
    // A key listed twice selects its first row.
    list.load({{5, QStringLiteral("PRIMEIRO"), QStringLiteral("05")}, {5, QStringLiteral("SEGUNDO"), QStringLiteral("05")}});
    combo.SetKeyValue(5);
    EXPECT_EQ(combo.currentText(), QStringLiteral("PRIMEIRO"));
    list.load({{9, QStringLiteral("NOVO"), QStringLiteral("99")}});
    combo.SetKeyValue(9);

    // The open list shows the description columns side by side, the chosen row still chosen,
    // and follows the query afterwards too.
    list.load({{1, QStringLiteral("SIMPLES"), QStringLiteral("00")}, {9, QStringLiteral("NOVO"), QStringLiteral("99")}});
    combo.showPopup();
    auto *table = qobject_cast<QTableView *>(combo.view());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->model()->columnCount(), 2);
    EXPECT_EQ(table->model()->index(1, 1).data().toString(), QStringLiteral("99"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("NOVO"));
    EXPECT_GT(table->minimumWidth(), table->columnWidth(0) + 24);   // both columns, as wide as they read
    combo.hidePopup();
    list.load({{3, QStringLiteral("LUCRO REAL"), QStringLiteral("02")}, {9, QStringLiteral("NOVO"), QStringLiteral("99")}});
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), QStringLiteral("LUCRO REAL"));
    EXPECT_EQ(combo.KeyValue().toInt(), 9);
}

// A look-up is as large as a combo adjusted to eight characters and an icon, whatever its items,
// font or placeholder, and makes no list of its own until it is opened.
TEST(LookupComboTest, SizedAsAMinimumContentsComboWithoutMakingItsList)
{
    const QString longText = QStringLiteral("UMA DESCRIÇÃO MUITO MAIS LONGA QUE OITO LETRAS");
    const struct
    {
        const char *name;
        QStringList items;
        int pointSize;   // 0: the application's font
        QString placeholder;
    } cases[] = {
        {"no items", {}, 0, {}},
        {"short items", {QStringLiteral("A"), QStringLiteral("BB")}, 0, {}},
        {"long items", {longText}, 0, {}},
        {"larger font", {longText}, 18, {}},
        {"long placeholder", {}, 0, longText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<std::tuple<int, QString, QString>> rows;
        for (int i = 0; i < c.items.size(); ++i)
            rows.append({i + 1, c.items[i], QStringLiteral("00")});
        LookupList list(rows);
        LookupCombo combo;
        QComboBox plain;
        plain.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        plain.setMinimumContentsLength(8);
        for (QComboBox *box : {static_cast<QComboBox *>(&combo), &plain}) {
            if (c.pointSize) {
                QFont f = box->font();
                f.setPointSize(c.pointSize);
                box->setFont(f);
            }
            box->setPlaceholderText(c.placeholder);
        }
        combo.SetLookup(&list.ds, QStringLiteral("ID_REGIME"), {QStringLiteral("RE_DESCRICAO")});
        plain.addItems(c.items);
        EXPECT_EQ(combo.count(), c.items.size());
        EXPECT_EQ(combo.sizeHint(), plain.sizeHint());
        EXPECT_EQ(combo.minimumSizeHint(), plain.minimumSizeHint());
        // (A font of its own gives the list that font: QComboBox makes the list then.)
        if (!c.pointSize)
            EXPECT_TRUE(combo.findChildren<QAbstractItemView *>().isEmpty());
    }
}

// Typing "sao" in the municipality list did not reach "SÃO PAULO".
TEST(LookupComboTest, TypingPicksRegardlessOfCaseAndAccents)
{
    LookupList list({{1, QStringLiteral("RIO DE JANEIRO"), QStringLiteral("RJ")},
                     {2, QStringLiteral("SANTOS"), QStringLiteral("SP")},
                     {3, QStringLiteral("SÃO PAULO"), QStringLiteral("SP")},
                     {4, QStringLiteral("São José"), QStringLiteral("SC")}});
    LookupCombo combo;
    combo.SetLookup(&list.ds, QStringLiteral("ID_REGIME"), {QStringLiteral("RE_DESCRICAO")});
    QVariant chosen;
    QObject::connect(&combo, &LookupCombo::keyValueChanged, [&](const QVariant &k) { chosen = k; });
    combo.show();
    QTest::keyClicks(&combo, QStringLiteral("sao"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("SÃO PAULO"));
    EXPECT_EQ(chosen.toInt(), 3);
    QTest::keyClicks(&combo, QStringLiteral(" j"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("São José"));

    const struct { const char *typed; int from; int row; } cases[] = {
        {"SAO", 0, 2}, {"são j", 0, 3}, {"s", 2, 2}, {"s", 3, 3}, {"rio", 3, 0}, {"x", 0, -1}, {"", 0, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(combo.FindTyped(QString::fromUtf8(c.typed), c.from), c.row) << c.typed << " " << c.from;

    // In the open list too.
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    combo.showPopup();
    QTest::keyClicks(combo.view(), QStringLiteral("rio"));
    EXPECT_EQ(combo.view()->currentIndex().row(), 0);
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClicks(combo.view(), QStringLiteral("sao"));
    EXPECT_EQ(combo.view()->currentIndex().row(), 2);
    combo.hidePopup();
}

TEST(LookupComboTest, BoundComboShowsTheFieldAndWritesTheKey)
{
    LookupList list({{1, QStringLiteral("SIMPLES"), QStringLiteral("00")},
                     {3, QStringLiteral("LUCRO REAL"), QStringLiteral("02")}});
    Record r;
    LookupCombo combo;
    combo.SetLookup(&list.ds, QStringLiteral("ID_REGIME"), {QStringLiteral("RE_DESCRICAO")});
    combo.Bind(&r.source, QStringLiteral("ID_REGIME"));
    EXPECT_EQ(combo.currentIndex(), -1);
    // Choosing starts the record's edit and stores the key.
    emit combo.activated(1);
    EXPECT_TRUE(r.ds.isEditing());
    EXPECT_EQ(r.ds.fieldByName(QStringLiteral("ID_REGIME")).asInteger(), 3);
    r.ds.fieldByName(QStringLiteral("ID_REGIME")).setValue(1);
    EXPECT_EQ(combo.currentText(), QStringLiteral("SIMPLES"));
    // Setting the key of a bound combo is the field's business.
    combo.SetKeyValue(3);
    EXPECT_EQ(combo.currentText(), QStringLiteral("SIMPLES"));
}

// ----------------------------------------------------------------------------- grid columns

TEST(GridChoicesTest, ColumnsShowTheDescriptionAndStoreTheKey)
{
    LookupList list({{1, QStringLiteral("SIMPLES"), QStringLiteral("00")},
                     {3, QStringLiteral("LUCRO REAL"), QStringLiteral("02")}});
    Record r;
    r.ds.edit();
    r.ds.fieldByName(QStringLiteral("ID_REGIME")).setValue(3);
    r.ds.fieldByName(QStringLiteral("TIPO")).setValue(QStringLiteral("M"));
    r.ds.post();
    DataSetModel model(&r.ds);
    model.SetLookupColumn(QStringLiteral("ID_REGIME"), &list.ds, QStringLiteral("ID_REGIME"),
                          QStringLiteral("RE_DESCRICAO"));
    model.SetPickListColumn(QStringLiteral("TIPO"), {{QStringLiteral("Mensal"), QStringLiteral("M")},
                                                     {QStringLiteral("Trimestral"), QStringLiteral("T")}});
    const int regime = model.columnOf(QStringLiteral("ID_REGIME"));
    const int tipo = model.columnOf(QStringLiteral("TIPO"));
    EXPECT_EQ(model.index(0, regime).data().toString(), QStringLiteral("LUCRO REAL"));
    EXPECT_EQ(model.index(0, regime).data(Qt::EditRole).toInt(), 3);
    EXPECT_EQ(model.index(0, tipo).data().toString(), QStringLiteral("Mensal"));
    EXPECT_FALSE(model.HasChoices(model.columnOf(QStringLiteral("CNPJ"))));
    ASSERT_EQ(model.ChoicesOf(regime).size(), 2);

    // The grid's editor offers the choices and writes the chosen key.
    QTableView view;
    view.setModel(&model);
    InstallGridChoices(&view);
    GridChoiceDelegate *delegate = qobject_cast<GridChoiceDelegate *>(view.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    std::unique_ptr<QWidget> editor(delegate->createEditor(view.viewport(), {}, model.index(0, regime)));
    auto *combo = qobject_cast<QComboBox *>(editor.get());
    ASSERT_NE(combo, nullptr);
    delegate->setEditorData(combo, model.index(0, regime));
    EXPECT_EQ(combo->currentText(), QStringLiteral("LUCRO REAL"));
    combo->setCurrentIndex(combo->findText(QStringLiteral("SIMPLES")));
    delegate->setModelData(combo, &model, model.index(0, regime));
    EXPECT_EQ(r.ds.fieldByName(QStringLiteral("ID_REGIME")).asInteger(), 1);
    EXPECT_EQ(model.index(0, regime).data().toString(), QStringLiteral("SIMPLES"));

    // A regime saved in its register shows up when the look-up reopens.
    list.load({{1, QStringLiteral("SIMPLES NACIONAL"), QStringLiteral("00")}});
    EXPECT_EQ(model.index(0, regime).data().toString(), QStringLiteral("SIMPLES NACIONAL"));
    // A key the list does not hold shows as it is.
    r.ds.fieldByName(QStringLiteral("ID_REGIME")).setValue(7);
    EXPECT_EQ(model.index(0, regime).data().toString(), QStringLiteral("7"));
}

// ----------------------------------------------------------------------------- inspector

TEST(FieldInspectorTest, RowsOfEditsPickListsAndLookUpsBoundToTheCurrentRow)
{
    LookupList list({{1, QStringLiteral("SIMPLES"), QStringLiteral("00")}});
    Record r;
    FieldInspector inspector(&r.source);
    auto *cnpj = inspector.AddEdit(QStringLiteral("CNPJ"), QString(), QStringLiteral("99.999.999/9999-99;0; "));
    auto *tipo = inspector.AddPickList(QStringLiteral("TIPO"), QStringLiteral("Período"),
                                       {{QStringLiteral("Mensal"), QStringLiteral("M")}});
    auto *regime = inspector.AddLookup(QStringLiteral("ID_REGIME"), QStringLiteral("Regime Tributário *"), &list.ds,
                                       QStringLiteral("ID_REGIME"), {QStringLiteral("RE_DESCRICAO")});
    EXPECT_EQ(inspector.RowCount(), 3);
    EXPECT_EQ(inspector.Caption(QStringLiteral("CNPJ"))->text(), QStringLiteral("C.N.P.J."));
    EXPECT_EQ(inspector.Caption(QStringLiteral("ID_REGIME"))->text(), QStringLiteral("Regime Tributário *"));
    EXPECT_EQ(inspector.Editor(QStringLiteral("TIPO")), tipo);

    r.ds.edit();
    r.ds.fieldByName(QStringLiteral("CNPJ")).setValue(QStringLiteral("12345678000195"));
    r.ds.fieldByName(QStringLiteral("TIPO")).setValue(QStringLiteral("M"));
    r.ds.fieldByName(QStringLiteral("ID_REGIME")).setValue(1);
    EXPECT_EQ(cnpj->displayText(), QStringLiteral("12.345.678/0001-95"));
    EXPECT_EQ(tipo->currentText(), QStringLiteral("Mensal"));
    EXPECT_EQ(regime->currentText(), QStringLiteral("SIMPLES"));
}

TEST(EditGridColumns, AnAmountColumnSizedBeforeAnyRowShowsAnAmountWhole)
{
    // A grid sized to its contents while empty, as an entry screen opens: the amount's column
    // still shows 1.000,00 and 999.999,99 whole under its short title.
    MemoryDataSet lines;
    lines.addField(QStringLiteral("IT_VALOR_BASE"), FieldType::Bcd).setDisplayLabel(QStringLiteral("Base"));
    lines.addField(QStringLiteral("IT_OBSERVACAO"), FieldType::String, 10).setDisplayLabel(QStringLiteral("Obs"));
    lines.open();
    EditGrid grid(&lines);
    grid.resize(600, 200);
    grid.show();
    grid.resizeColumnsToContents();
    lines.append();
    lines.fieldByName(QStringLiteral("IT_VALOR_BASE")).setValue(QVariant::fromValue(Money::parse(QStringLiteral("999999.99"))));
    lines.post();
    QCoreApplication::processEvents();
    const QModelIndex cell = grid.Model()->index(0, 0);
    const QString shown = grid.Model()->data(cell).toString();
    EXPECT_EQ(shown, QStringLiteral("999.999,99"));
    EXPECT_GE(grid.columnWidth(0), grid.fontMetrics().horizontalAdvance(shown) + 8);
    EXPECT_TRUE(SaveScreenshot(&grid, QStringLiteral("grade_base_valor.png")));
}
