// The in-memory dataset under every screen: states and hooks, strict values, the change log
// of cached details, and the grid model.

#include "framework/dataset/DataSetModel.h"
#include "framework/dataset/MemoryDataSet.h"

#include <QAbstractItemModelTester>
#include <climits>
#include <QCoreApplication>
#include <QStringList>
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Collects the item-model checker's complaints (it reports them as warnings).
QStringList modelFailures;
void collectModelFailures(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    if (msg.contains(QLatin1String("FAIL")))
        modelFailures << msg;
}

struct Items : MemoryDataSet
{
    Items()
    {
        addField("ID_ITEM", FieldType::Integer);
        addField("IT_NOME", FieldType::String, 40);
        addField("IT_VALOR", FieldType::Bcd).setScale(2);
        addField("IT_DATA", FieldType::Date);
    }
    void add(int id, const QString &name, const char *value = "0")
    {
        append();
        field(0).setValue(id);
        field(1).setValue(name);
        field(2).setValue(QVariant::fromValue(Money::parse(value)));
        post();
    }
};

TEST(MemoryDataSet, HooksRunInThePlatformsOrderAndAbortLeavesTheStateAlone)
{
    Items ds;
    QStringList log;
    ds.beforeInsertHandler = [&](MemoryDataSet &) { log << "beforeInsert"; };
    ds.newRecordHandler = [&](MemoryDataSet &) { log << "newRecord"; };
    ds.afterInsertHandler = [&](MemoryDataSet &d) {
        log << QString("afterInsert:%1").arg(d.state() == DataSetState::Insert);
    };
    ds.beforePostHandler = [&](MemoryDataSet &d) {
        log << "beforePost";
        if (d.field(1).isNull())
            throw SilentAbort();
    };
    ds.afterPostHandler = [&](MemoryDataSet &) { log << "afterPost"; };
    ds.open();
    ds.append();
    EXPECT_THROW(ds.post(), SilentAbort);
    EXPECT_EQ(ds.state(), DataSetState::Insert);   // the refused post left the new row pending
    ds.field(1).setValue("Caneta");
    ds.post();
    EXPECT_EQ(log, QStringList({"beforeInsert", "newRecord", "afterInsert:1", "beforePost",
                                "beforePost", "afterPost"}));
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(ds.recordCount(), 1);
}

TEST(MemoryDataSet, CancelRestoresTheRowAndDropsANewOne)
{
    Items ds;
    ds.open();
    ds.add(1, "Lápis");
    ds.edit();
    ds.field(1).setValue("Borracha");
    ds.cancel();
    EXPECT_EQ(ds.field(1).asString(), "Lápis");
    ds.append();
    ds.cancel();
    EXPECT_EQ(ds.recordCount(), 1);
    EXPECT_EQ(ds.currentRow(), 0);
}

TEST(MemoryDataSet, SettingAFieldOutsideAnEditIsRefused)
{
    Items ds;
    ds.open();
    ds.add(1, "Lápis");
    EXPECT_THROW(ds.field(1).setValue("x"), DataSetError);
}

TEST(MemoryDataSet, ValuesAreCoercedStrictly)
{
    Items ds;
    ds.open();
    ds.append();
    struct Case { int field; QVariant in; bool ok; QVariant out; };
    const Case cases[] = {
        {0, QString("12"), true, 12},
        {0, QString(" 7 "), true, 7},
        {0, QString("12a"), false, {}},
        {0, QString("1,5"), false, {}},
        {0, 2.5, false, {}},
        {0, QString(""), true, {}},
        {2, QString("1.234,56"), true, QVariant::fromValue(Money::parse("1234.56"))},
        {2, QString("1,5"), true, QVariant::fromValue(Money::parse("1.5"))},
        {2, QString("1.5"), true, QVariant::fromValue(Money::parse("1.5"))},
        {2, QString("abc"), false, {}},
        {2, 3, true, QVariant::fromValue(Money::parse("3"))},
        {3, QString("31/12/2024"), true, QDate(2024, 12, 31)},
        {3, QString("2024-12-31"), true, QDate(2024, 12, 31)},
        {3, QString("31/02/2024"), false, {}},
        {3, QString("01/02/49"), true, QDate(2049, 2, 1)},
        {3, QString("01/02/50"), true, QDate(1950, 2, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.toString().toStdString());
        if (c.ok) {
            ds.field(c.field).setValue(c.in);
            EXPECT_EQ(ds.field(c.field).value(), c.out);
        } else {
            EXPECT_THROW(ds.field(c.field).setValue(c.in), DataSetError);
        }
    }
}

// The typed readers give the stored value as it is, convert what another type holds, read
// NULL as zero, and refuse what does not convert, naming the field.
TEST(MemoryDataSet, TypedReadersGiveTheStoredValueOrItsConversion)
{
    MemoryDataSet ds;
    ds.addField("N", FieldType::Integer);
    ds.addField("V", FieldType::Bcd);
    ds.addField("D", FieldType::Date);
    DataField &t = ds.addField("T", FieldType::String, 20);
    t.setDisplayLabel("Texto");
    ds.open();
    ds.append();
    EXPECT_EQ(ds.field(0).asInteger(), 0);
    EXPECT_EQ(ds.field(1).asMoney(), Money());
    EXPECT_FALSE(ds.field(2).asDate().isValid());
    ds.field(0).setValue(-42);
    ds.field(1).setValue(QVariant::fromValue(Money::parse("1234.5678")));
    ds.field(2).setValue(QDate(2024, 2, 29));
    EXPECT_EQ(ds.field(0).asInteger(), -42);
    EXPECT_EQ(ds.field(0).asMoney(), Money::fromInt(-42));
    EXPECT_EQ(ds.field(1).asMoney(), Money::parse("1234.5678"));
    EXPECT_EQ(ds.field(1).asString(), "1234,5678");
    EXPECT_THROW(ds.field(1).asInteger(), DataSetError);   // not a whole number
    ds.post();
    // Any row's value read in place, as valueAt copies it; NULL outside the rows and fields.
    EXPECT_EQ(ds.valueRefAt(0, 1), ds.valueAt(0, 1));
    EXPECT_EQ(ds.valueRefAt(0, 1).value<Money>(), Money::parse("1234.5678"));
    for (auto [row, index] : {std::pair{1, 0}, {-1, 0}, {0, 4}, {0, -1}})
        EXPECT_FALSE(ds.valueRefAt(row, index).isValid()) << row << ' ' << index;
    // An amount read in place likewise: 0 for NULL and outside the rows and fields.
    EXPECT_EQ(ds.moneyAt(0, 1), Money::parse("1234.5678"));
    for (auto [row, index] : {std::pair{1, 1}, {-1, 1}, {0, 4}, {0, -1}})
        EXPECT_EQ(ds.moneyAt(row, index), Money()) << row << ' ' << index;
    ds.edit();
    EXPECT_EQ(ds.field(2).asDate(), QDate(2024, 2, 29));
    EXPECT_EQ(ds.field(2).asString(), "29/02/2024");
    t.setValue("17");
    EXPECT_EQ(t.asInteger(), 17);
    EXPECT_EQ(t.asMoney(), Money::fromInt(17));
    t.setValue("dezessete");
    try {
        (void)t.asMoney();
        ADD_FAILURE() << "a text that is no amount was read as one";
    } catch (const DataSetError &e) {
        EXPECT_TRUE(e.message().contains("Texto")) << e.message().toStdString();
    }
}

// An amount field that holds two decimals rounds what is set into it half away from zero, and
// keeps an amount already within them as it is; an amount field without them keeps all four.
TEST(MemoryDataSet, HeldDecimalsRoundWhatIsSet)
{
    MemoryDataSet ds;
    ds.addField("V", FieldType::Bcd).setHeldDecimals(2);
    ds.addField("W", FieldType::Bcd);
    ds.open();
    ds.append();
    const struct
    {
        QVariant in;
        const char *held, *all;
    } cases[] = {
        {QVariant::fromValue(Money::parse("1.005")), "1.01", "1.005"},
        {QVariant::fromValue(Money::parse("-1.005")), "-1.01", "-1.005"},
        {QVariant::fromValue(Money::parse("1.004")), "1", "1.004"},
        {QVariant::fromValue(Money::parse("12.5")), "12.5", "12.5"},
        {QVariant(QStringLiteral("2,3456")), "2.35", "2.3456"},
        {QVariant(7), "7", "7"},
    };
    for (const auto &c : cases) {
        ds.field(0).setValue(c.in);
        ds.field(1).setValue(c.in);
        EXPECT_EQ(ds.field(0).asMoney(), Money::parse(c.held)) << c.held;
        EXPECT_EQ(ds.field(1).asMoney(), Money::parse(c.all)) << c.all;
    }
}

TEST(MemoryDataSet, WholeNumbersOutsideTheirFieldsRangeAreRefused)
{
    MemoryDataSet ds;
    ds.addField("PEQUENO", FieldType::SmallInt);
    ds.addField("PALAVRA", FieldType::Word);
    ds.addField("INTEIRO", FieldType::Integer);
    ds.addField("GRANDE", FieldType::LargeInt);
    ds.open();
    ds.append();
    struct Case { int field; QVariant in; bool ok; };
    const Case cases[] = {
        {0, -32768, true}, {0, 32767, true}, {0, 32768, false}, {0, -32769, false},
        {1, 0, true}, {1, 65535, true}, {1, -1, false}, {1, 65536, false},
        {2, INT_MIN, true}, {2, INT_MAX, true}, {2, qlonglong(INT_MAX) + 1, false},
        {3, INT_MIN, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.toString().toStdString() + " in " + ds.field(c.field).fieldName().toStdString());
        ds.field(c.field).clear();
        if (!c.ok) {
            EXPECT_THROW(ds.field(c.field).setValue(c.in), DataSetError);
            EXPECT_TRUE(ds.field(c.field).isNull());
            continue;
        }
        ds.field(c.field).setValue(c.in);
        EXPECT_EQ(ds.field(c.field).value().toLongLong(), c.in.toLongLong());
        // A large integer field keeps its own kind of number.
        EXPECT_EQ(ds.field(c.field).value().typeId(),
                  c.field == 3 ? QMetaType::LongLong : QMetaType::Int);
    }
}

TEST(MemoryDataSet, ANameAskedForAgainFindsTheFieldTheDatasetHasNow)
{
    // The same name objects asked for record after record, while the fields are replaced in
    // another order, with fewer of them, and in another case.
    const QString nome = QStringLiteral("IT_NOME"), data = QStringLiteral("IT_DATA");
    MemoryDataSet ds;
    ds.addField("ID_ITEM", FieldType::Integer);
    ds.addField("IT_NOME", FieldType::String, 40);
    ds.addField("IT_DATA", FieldType::Date);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ds.fieldByName(nome).index(), 1);
        EXPECT_EQ(ds.fieldByName(data).index(), 2);
    }
    ds.clearFields();
    ds.addField("IT_NOME", FieldType::String, 40);
    ds.addField("IT_DATA", FieldType::Date);
    ds.addField("ID_ITEM", FieldType::Integer);
    EXPECT_EQ(ds.fieldByName(nome).index(), 0);
    EXPECT_EQ(ds.fieldByName(data).index(), 1);
    ds.clearFields();
    ds.addField("it_nome", FieldType::String, 40);
    EXPECT_EQ(ds.findField(data), nullptr);
    EXPECT_EQ(ds.fieldByName(nome).fieldName(), "it_nome");   // any case finds it
    ds.open();
    ds.append();
    ds.fieldByName(nome).setValue(QStringLiteral("Caneta"));
    EXPECT_EQ(ds.field(0).asString(), "Caneta");
}

TEST(MemoryDataSet, ALatinNameFindsTheFieldItSpellsWhateverBufferHoldsIt)
{
    // Latin-1 names are remembered by the address of their bytes: a buffer that later spells
    // another name, or a name missing, is still answered by what it spells.
    MemoryDataSet ds;
    ds.addField("ID_ITEM", FieldType::Integer);
    ds.addField("IT_NOME", FieldType::String, 40);
    ds.addField("IT_DATA", FieldType::Date);
    QByteArray buffer("IT_NOME");
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(ds.fieldByName(QLatin1StringView(buffer.constData())).index(), 1);
    buffer.replace(0, 7, "IT_DATA");   // the same bytes' address, another name
    EXPECT_EQ(ds.fieldByName(QLatin1StringView(buffer.constData())).index(), 2);
    buffer.replace(0, 7, "IT_XXXX");
    EXPECT_EQ(ds.findField(QLatin1StringView(buffer.constData())), nullptr);
    buffer.replace(0, 7, "it_nome");   // any case finds it
    EXPECT_EQ(ds.findField(QLatin1StringView(buffer.constData())), &ds.field(1));
    EXPECT_THROW(ds.fieldByName(QLatin1StringView("IT_VALOR")), DataSetError);
    ds.clearFields();
    ds.addField("IT_DATA", FieldType::Date);
    EXPECT_EQ(ds.findField(QLatin1StringView("IT_NOME")), nullptr);   // a field gone is not found by its hint
    EXPECT_EQ(ds.fieldByName(QLatin1StringView("IT_DATA")).index(), 0);
}

TEST(MemoryDataSet, CachedChangesAreWrittenDeletionsFirstWithOldAndNewValues)
{
    Items ds;
    ds.open();
    ds.add(1, "A");
    ds.add(2, "B");
    ds.add(3, "C");
    ds.commitUpdates();
    ds.setCachedUpdates(true);
    ds.setCurrentRow(0);
    ds.edit();
    ds.field(1).setValue("A2");
    ds.post();
    ds.setCurrentRow(1);
    ds.remove();
    ds.add(4, "D");
    ASSERT_TRUE(ds.updatesPending());

    QStringList written;
    auto writer = [&](UpdateKind k) {
        const char *kind = k == UpdateKind::Delete ? "del" : k == UpdateKind::Modify ? "mod" : "ins";
        written << QString("%1 %2 %3->%4")
                       .arg(kind)
                       .arg(ds.field(0).asInteger())
                       .arg(ds.field(1).oldValue().toString(), ds.field(1).newValue().toString());
    };
    ds.applyUpdates(writer);
    EXPECT_EQ(written, QStringList({"del 2 B->B", "mod 1 A->A2", "ins 4 ->D"}));
    // Until the transaction commits nothing is forgotten: a retry writes the same again.
    written.clear();
    ds.applyUpdates(writer);
    EXPECT_EQ(written.size(), 3);
    ds.commitUpdates();
    EXPECT_FALSE(ds.updatesPending());
}

TEST(MemoryDataSet, CancelledCachedChangesBringBackTheLoadedRows)
{
    Items ds;
    ds.open();
    ds.add(1, "A");
    ds.add(2, "B");
    ds.setCachedUpdates(true);
    ds.commitUpdates();
    ds.first();
    ds.remove();
    ds.edit();
    ds.field(1).setValue("X");
    ds.post();
    ds.add(3, "C");
    ds.cancelUpdates();
    QStringList names;
    for (ds.first(); !ds.eof(); ds.next())
        names << ds.field(1).asString();
    names.sort();
    EXPECT_EQ(names, QStringList({"A", "B"}));
}

// A list read in batches with a window keeps the values of a few rows: the others are read back
// as they were (texts, amounts, dates, nulls), in whatever order they are asked for; the current
// row stays; an edit reads every row back first, so no change is lost to the file.
TEST(MemoryDataSet, ARowWindowKeepsAFewRowsAndReadsTheOthersBackAsTheyWere)
{
    MemoryDataSet ds;
    ds.addField(QStringLiteral("ID"), FieldType::Integer);
    ds.addField(QStringLiteral("NOME"), FieldType::String, 40);
    ds.addField(QStringLiteral("VALOR"), FieldType::Bcd);
    ds.addField(QStringLiteral("DATA"), FieldType::Date);
    ds.addField(QStringLiteral("ALTERADO"), FieldType::DateTime);
    ds.addField(QStringLiteral("ATIVO"), FieldType::Boolean);
    ds.addField(QStringLiteral("CODIGO"), FieldType::LargeInt);
    ds.addField(QStringLiteral("OBS"), FieldType::String, 40);
    auto rowOf = [](int i) {
        return QVector<QVariant>{i, QStringLiteral("Nome %1 ção").arg(i),
                                 i % 5 ? QVariant::fromValue(Money::fromRaw(qint64(i) * 12345)) : QVariant(),
                                 QDate(2024, 1, 1).addDays(i), QDateTime(QDate(2024, 2, 1), QTime(8, i % 60, 30)),
                                 i % 2 == 0, qlonglong(i) << 40, i % 3 ? QVariant(QString()) : QVariant(QStringLiteral(""))};
    };
    auto text = [](const QVector<QVariant> &v) {
        QStringList out;
        for (const QVariant &x : v)
            out << (!x.isValid() ? QStringLiteral("null")
                    : QString::fromLatin1(x.typeName()) + QLatin1Char(':')
                          + (x.metaType() == QMetaType::fromType<Money>() ? x.value<Money>().toString(4) : x.toString())
                          + (x.metaType().id() == QMetaType::QString && x.toString().isNull() ? QStringLiteral("(nulo)") : QString()));
        return out.join(QLatin1Char('|'));
    };
    ds.open();
    for (int i = 0; i < 10; ++i)
        ds.appendLoadedRow(rowOf(i));
    ds.setRowWindow(5);   // rows already there go to the file first
    std::vector<QVector<QVariant>> batch;
    for (int i = 10; i < 60; ++i)
        batch.push_back(rowOf(i));
    ds.appendLoadedRows(std::move(batch));
    ASSERT_EQ(ds.recordCount(), 60);
    EXPECT_LE(ds.residentRows(), 6);

    auto rowAt = [&](int r) {
        QVector<QVariant> v;
        for (int f = 0; f < ds.fieldCount(); ++f)
            v << ds.valueAt(r, f);
        return v;
    };
    for (int r : {0, 59, 1, 30, 0, 58, 7, 7, 45, 2, 3, 4, 5, 6, 59})
        EXPECT_EQ(text(rowAt(r)), text(rowOf(r))) << "row " << r;
    EXPECT_LE(ds.residentRows(), 6);
    EXPECT_TRUE(ds.locate(QStringLiteral("ID"), 33));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("NOME")).asString(), QStringLiteral("Nome 33 ção"));
    for (int r = 0; r < 60; r += 3)
        rowAt(r);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("NOME")).asString(), QStringLiteral("Nome 33 ção"));   // the current row stays

    ds.edit();
    EXPECT_EQ(ds.rowWindow(), 0);
    EXPECT_EQ(ds.residentRows(), 60);
    ds.fieldByName(QStringLiteral("NOME")).setValue(QStringLiteral("mudado"));
    ds.post();
    for (int r = 0; r < 60; ++r)
        EXPECT_EQ(ds.valueAt(r, 1).toString(), r == 33 ? QStringLiteral("mudado") : QStringLiteral("Nome %1 ção").arg(r)) << r;
}

TEST(DataSetModel, FollowsTheDatasetAndEditsThroughIt)
{
    modelFailures.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectModelFailures);
    Items ds;
    ds.field(3).setVisible(false);
    ds.field(1).setDisplayLabel("Nome");
    DataSetModel model(&ds);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    ds.open();
    ds.add(1, "A", "1234.5");
    ds.add(2, "B");
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Nome");
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), "1.234,50");

    EXPECT_TRUE(model.setData(model.index(1, 1), "Bx"));
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    EXPECT_FALSE(model.setData(model.index(1, 0), "letras"));
    EXPECT_FALSE(model.lastError().isEmpty());
    ds.post();
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "Bx");
    ds.first();
    ds.remove();
    EXPECT_EQ(model.rowCount(), 1);
    ds.close();
    EXPECT_EQ(model.rowCount(), 0);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(modelFailures.isEmpty()) << modelFailures.join('\n').toStdString();
}

// A detail opened again for the next record keeps its columns: its rows go and come without a
// reset of the model (views keep their columns as laid out); other columns reset it.
TEST(DataSetModel, RowsUnderTheSameColumnsComeAgainWithoutAReset)
{
    modelFailures.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectModelFailures);
    Items ds;
    ds.open();
    ds.add(1, "A", "10");
    ds.add(2, "B", "20");
    DataSetModel model(&ds);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    int resets = 0, removed = 0, inserted = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });

    ds.reopen();   // the same fields, no rows
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(removed, 1);
    ds.add(3, "C", "30");
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "C");
    ds.close();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(resets, 0);

    ds.field(3).setVisible(false);   // another set of columns
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(model.columnCount(), 3);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(modelFailures.isEmpty()) << modelFailures.join('\n').toStdString();
}

TEST(DataSetModel, RowsChangedWhileHeldAreToldOnceWhenTheHoldEnds)
{
    Items ds;
    DataSetModel model(&ds);
    ds.open();
    ds.add(1, "A");
    ds.add(2, "B");
    ds.add(3, "C");
    QList<std::pair<int, int>> told;   // (first row, last row) of each change told
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex &a, const QModelIndex &b) {
        told.append({a.row(), b.row()});
        EXPECT_EQ(b.column(), model.columnCount() - 1);
    });
    ds.holdControls();
    for (int row : {2, 1}) {
        ds.setCurrentRow(row);
        ds.edit();
        ds.field(2).setValue(QVariant::fromValue(Money::fromInt(row)));
        ds.post();
    }
    EXPECT_TRUE(told.isEmpty());
    ds.releaseControls();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first(), std::make_pair(1, 2));
    EXPECT_EQ(model.data(model.index(2, 2)).toString(), "2,00");

    // A row inserted before a waiting one: the rows from there on are told (insertions at once).
    told.clear();
    ds.holdControls();
    ds.setCurrentRow(2);
    ds.edit();
    ds.field(1).setValue("Cx");
    ds.post();
    ds.first();
    ds.insert();
    ds.field(0).setValue(9);
    ds.post();
    EXPECT_EQ(model.rowCount(), 4);
    ds.releaseControls();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first(), std::make_pair(0, 3));
    EXPECT_EQ(model.data(model.index(3, 1)).toString(), "Cx");
    // The row being edited (a value typed may set others through the rules) is told once, when
    // it is posted, or when control returns to the event loop; its values are current at once.
    told.clear();
    ds.edit();
    ds.field(1).setValue("N");
    ds.field(2).setValue(QVariant::fromValue(Money::fromInt(7)));
    EXPECT_TRUE(told.isEmpty());
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "N");
    ds.post();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first(), std::make_pair(0, 0));
    told.clear();
    ds.edit();
    ds.field(1).setValue("M");
    QCoreApplication::processEvents();
    EXPECT_EQ(told.size(), 1);
    ds.post();   // and the post tells its row
    EXPECT_EQ(told.size(), 2);
    // Cancelled, the row's restored values are told by the event loop at the latest.
    told.clear();
    ds.edit();
    ds.field(1).setValue("X");
    ds.cancel();
    QCoreApplication::processEvents();
    EXPECT_FALSE(told.isEmpty());
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "M");
}

// A batch of rows posted with the controls held (a screen posting a document's lines, a save
// stamping them) leaves the grid and the dataset's listeners where row-by-row posting leaves
// them; the rows changed are told once each, at the end, inserted or removed rows in between
// moving them.
TEST(DataSetModel, AHeldBatchShowsWhatRowByRowPostingShows)
{
    struct Shown
    {
        Items ds;
        DataSetModel model{&ds};
        QList<int> changed;   // rows told by rowChanged
        QStringList names;    // what a control bound to IT_NOME shows after each change told
        int released = 0;
        QList<DataSetState> states;   // told by stateChanged
        QList<int> moves;             // told by currentRowChanged
        Shown()
        {
            QObject::connect(&ds, &MemoryDataSet::stateChanged, &ds, [this](DataSetState st) { states << st; });
            QObject::connect(&ds, &MemoryDataSet::currentRowChanged, &ds, [this](int row) { moves << row; });
            QObject::connect(&ds, &MemoryDataSet::rowChanged, &ds, [this](int row) {
                changed << row;
                names << ds.valueAt(row, 1).toString();
            });
            QObject::connect(&ds, &MemoryDataSet::controlsReleased, &ds, [this] { ++released; });
            ds.open();
            ds.add(1, "A", "1");
            ds.add(2, "B", "2");
            ds.add(3, "C", "3");
            changed.clear();
            names.clear();
            released = 0;
            states.clear();
            moves.clear();
        }
        void batch()   // new lines, a changed one and a removed one
        {
            for (int k = 0; k < 3; ++k)
                ds.add(10 + k, QStringLiteral("N%1").arg(k), "4.5");
            ds.setCurrentRow(1);
            ds.edit();
            ds.field(1).setValue("Bx");
            ds.field(2).setValue(QVariant::fromValue(Money::parse("7.25")));
            ds.post();
            ds.first();
            ds.insert();   // before the changed row: it moves down
            ds.field(0).setValue(0);
            ds.field(1).setValue("Z");
            ds.post();
            ds.setCurrentRow(3);
            ds.remove();   // the first row of the original ones, after the new one
        }
        QStringList grid() const
        {
            QStringList out;
            for (int r = 0; r < model.rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < model.columnCount(); ++c)
                    cells << model.data(model.index(r, c)).toString();
                out << cells.join('|');
            }
            return out;
        }
    };

    Shown plain, held;
    plain.batch();
    {
        const ControlsHold hold(held.ds);
        held.batch();
        EXPECT_TRUE(held.changed.isEmpty());
        EXPECT_EQ(held.grid(), plain.grid());   // the grid's rows and values are current at once
    }
    EXPECT_EQ(held.grid(), plain.grid());
    EXPECT_EQ(held.ds.recordCount(), 6);
    EXPECT_EQ(held.grid().at(2).section('|', 1, 2), "Bx|7,25");
    EXPECT_EQ(held.released, 1);
    // Each row changed in the batch told once, at its place after the moves, with its values.
    EXPECT_EQ(held.changed, (QList<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(held.names, (QStringList{"Z", "A", "Bx", "N0", "N1", "N2"}));
    EXPECT_GT(plain.changed.size(), held.changed.size());
    EXPECT_EQ(plain.names.last(), "Z");
    // Browse at both ends: no state told; the current row told once, where the batch left it.
    EXPECT_TRUE(held.states.isEmpty());
    EXPECT_EQ(held.moves, (QList<int>{held.ds.currentRow()}));
    EXPECT_EQ(plain.moves.last(), held.ds.currentRow());
    EXPECT_EQ(plain.states.last(), DataSetState::Browse);
    // A batch that leaves a new row open tells the new state once, after the row's values.
    {
        const ControlsHold hold(held.ds);
        held.ds.append();
        held.ds.field(1).setValue("Q");
        EXPECT_TRUE(held.states.isEmpty());
    }
    EXPECT_EQ(held.states, (QList<DataSetState>{DataSetState::Insert}));
    EXPECT_EQ(held.names.last(), "Q");
    held.ds.cancel();
    held.changed.clear();

    // Rows read again wholesale while held are not told one by one.
    {
        const ControlsHold hold(held.ds);
        held.ds.setCurrentRow(0);
        held.ds.edit();
        held.ds.field(1).setValue("Y");
        held.ds.post();
        held.ds.emptyTable();
    }
    EXPECT_TRUE(held.changed.isEmpty());
    EXPECT_EQ(held.model.rowCount(), 0);
}

// A post whose before-post rules set values tells the row and the state once, after the rules,
// its values already those the grid shows; refused, the rules' values are told all the same.
TEST(DataSetModel, APostTellsItsRowOnceAfterItsRules)
{
    Items ds;
    DataSetModel model(&ds);
    ds.open();
    ds.add(1, "A", "1");
    QStringList told;   // what each announcement found
    QObject::connect(&ds, &MemoryDataSet::rowChanged, &ds, [&](int row) {
        told << QStringLiteral("row %1 %2").arg(row).arg(model.data(model.index(row, 2)).toString());
    });
    QObject::connect(&ds, &MemoryDataSet::stateChanged, &ds, [&](DataSetState st) {
        told << QStringLiteral("state %1").arg(int(st));
    });
    bool refuse = false;
    ds.beforePostHandler = [&](MemoryDataSet &d) {
        d.field(2).setValue(QVariant::fromValue(Money::parse("2.5")));
        d.field(1).setValue("Ax");
        if (refuse)
            throw SilentAbort();
    };
    ds.edit();
    told.clear();
    ds.post();
    EXPECT_EQ(told, (QStringList{"row 0 2,50", QStringLiteral("state %1").arg(int(DataSetState::Browse))}));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "Ax");

    refuse = true;
    ds.edit();
    ds.field(2).setValue(QVariant::fromValue(Money::parse("9")));
    told.clear();
    EXPECT_THROW(ds.post(), SilentAbort);
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    EXPECT_EQ(told, (QStringList{"row 0 2,50"}));
}

} // namespace
