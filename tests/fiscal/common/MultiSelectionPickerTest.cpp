#include "fiscal/common/MultiSelectionPicker.h"

#include "framework/dataset/MemoryDataSet.h"
#include "framework/dataset/SqlQuery.h"
#include "tests/support/FrameworkDbTest.h"
#include "tests/support/TestPaths.h"

#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Persons as a report offers them: id and name, one name null.
void fillPersons(MemoryDataSet &ds, const QList<QPair<int, QVariant>> &rows)
{
    ds.close();
    ds.clearFields();
    ds.addField(QStringLiteral("ID_REPRESENTANTE"), FieldType::Integer);
    ds.addField(QStringLiteral("RE_RAZAO_SOCIAL"), FieldType::String, 60);
    ds.open();
    for (const auto &[id, name] : rows)
        ds.appendLoadedRow({id, name});
}

void check(TsysDlgSelMany &p, int index, bool on)
{
    p.SelList->topLevelItem(0);
    QTreeWidgetItem *all = p.SelList->topLevelItem(0)->child(0);
    QTreeWidgetItem *node = index == 1 ? all : all->child(index - 2);
    node->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}

} // namespace

TEST(MultiSelectionPicker, CaptionsKeysAndHeaders)
{
    MemoryDataSet ds;
    fillPersons(ds, {{7, QStringLiteral("ACME LTDA")}, {12, QVariant()}, {30, QStringLiteral("BETA")}});
    std::unique_ptr<TsysDlgSelMany> picker;
    PrepareSelMany(picker, &ds, QStringLiteral("ID_REPRESENTANTE"),
                   QStringLiteral("ID_REPRESENTANTE;RE_RAZAO_SOCIAL"));
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->NodeCount(), 5);

    struct Row { int index; const char *caption; const char *key; };
    const Row rows[] = {{2, "7 - ACME LTDA", "7"}, {3, "12 - ", "12"}, {4, "30 - BETA", "30"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.index);
        ASSERT_NE(picker->GetRecordSelect(r.index), nullptr);
        EXPECT_EQ(picker->GetRecordSelect(r.index)->Caption, QString::fromUtf8(r.caption));
        EXPECT_EQ(picker->GetRecordSelect(r.index)->KeyValue, QString::fromUtf8(r.key));
        EXPECT_FALSE(picker->IsSelected(r.index));
    }
    EXPECT_EQ(picker->SelList->topLevelItem(0)->text(0), QStringLiteral("Informações"));
    EXPECT_EQ(picker->SelList->topLevelItem(0)->child(0)->text(0), QStringLiteral("Selecionar Tudo"));
    EXPECT_FALSE(picker->AnySelected());

    // Select all, then clear one row: the others stay, the headers are never rows.
    check(*picker, 1, true);
    EXPECT_EQ(picker->SelectedKeys(), (QStringList{"7", "12", "30"}));
    check(*picker, 3, false);
    EXPECT_EQ(picker->SelectedKeys(), (QStringList{"7", "30"}));
    EXPECT_TRUE(picker->AnySelected());
    for (int header : {0, 1}) {
        EXPECT_FALSE(picker->IsSelected(header));
        EXPECT_EQ(picker->GetRecordSelect(header), nullptr);
    }
    EXPECT_EQ(picker->SelList->topLevelItem(0)->child(0)->checkState(0), Qt::PartiallyChecked);
    EXPECT_FALSE(picker->IsSelected(99));

    picker->SelList->expandAll();
    picker->show();
    EXPECT_TRUE(SaveScreenshot(picker.get(), QStringLiteral("multi_selection_picker.png")));

    // Ok hides it and keeps it; preparing again reuses it with every row unchecked and the
    // dataset's current rows.
    TsysDlgSelMany *first = picker.get();
    picker->btnOk->click();
    EXPECT_FALSE(picker->isVisible());
    fillPersons(ds, {{7, QStringLiteral("ACME LTDA")}, {40, QStringLiteral("GAMA")}});
    PrepareSelMany(picker, &ds, QStringLiteral("ID_REPRESENTANTE"), QStringLiteral("RE_RAZAO_SOCIAL"));
    EXPECT_EQ(picker.get(), first);
    EXPECT_EQ(picker->NodeCount(), 4);
    EXPECT_EQ(picker->GetRecordSelect(3)->Caption, QStringLiteral("GAMA"));
    EXPECT_FALSE(picker->AnySelected());
}

TEST(MultiSelectionPicker, EmptyDataSetAndMissingField)
{
    MemoryDataSet ds;
    fillPersons(ds, {});
    std::unique_ptr<TsysDlgSelMany> picker;
    PrepareSelMany(picker, &ds, QStringLiteral("ID_REPRESENTANTE"), QStringLiteral("RE_RAZAO_SOCIAL"));
    EXPECT_EQ(picker->NodeCount(), 2);
    EXPECT_FALSE(picker->AnySelected());
    for (int i = -1; i < 4; ++i)
        EXPECT_FALSE(picker->IsSelected(i));

    fillPersons(ds, {{1, QStringLiteral("A")}});
    EXPECT_ANY_THROW(PrepareSelMany(picker, &ds, QStringLiteral("ID_REPRESENTANTE"),
                                    QStringLiteral("RE_FANTASIA")));
    // The tree is usable again after the failure: the checked event is attached.
    PrepareSelMany(picker, &ds, QStringLiteral("ID_REPRESENTANTE"), QStringLiteral("RE_RAZAO_SOCIAL"));
    check(*picker, 2, true);
    EXPECT_TRUE(picker->IsSelected(2));
}

TEST(MultiSelectionPicker, FilterGroupBindsEveryKey)
{
    EXPECT_TRUE(BuildSelManyFilter({}, QStringLiteral("(E.ID_IMPOSTO = "), QStringLiteral("F")).lines.isEmpty());
    // A key that would break a pasted statement travels as a value.
    const SelManyFilterGroup g = BuildSelManyFilter({"1", "2) OR (1=1"}, QStringLiteral("(E.ID_IMPOSTO = "),
                                                    QStringLiteral("FIMP"));
    EXPECT_EQ(g.lines, (QStringList{"AND (", "(E.ID_IMPOSTO = :FIMP1) OR", "(E.ID_IMPOSTO = :FIMP2)", ")"}));
    ASSERT_EQ(g.params.size(), 2);
    EXPECT_EQ(g.params[1].first, QStringLiteral("FIMP2"));
    EXPECT_EQ(g.params[1].second, QStringLiteral("2) OR (1=1"));
}

class MultiSelectionPickerDb : public FrameworkDbTest
{
};

TEST_F(MultiSelectionPickerDb, FilterRunsBoundAndCallerTransactionStays)
{
    addCompany(1, QStringLiteral("UM"));
    addCompany(2, QStringLiteral("DOIS"));
    addCompany(3, QStringLiteral("TRES"));
    SqlQuery companies(&dm().conn());
    companies.setSql(QStringLiteral("SELECT ID_EMPRESA, EM_NOMERAZAO FROM EMPRESA ORDER BY ID_EMPRESA"));

    // A caller's open transaction is neither committed nor rolled back by the fill.
    dm().conn().startTransaction();
    std::unique_ptr<TsysDlgSelMany> picker;
    PrepareSelMany(picker, &companies, QStringLiteral("ID_EMPRESA"), QStringLiteral("EM_NOMERAZAO"));
    EXPECT_TRUE(dm().conn().inTransaction());
    dm().conn().rollback();
    // With none open, the fill leaves none behind.
    PrepareSelMany(picker, &companies, QStringLiteral("ID_EMPRESA"), QStringLiteral("EM_NOMERAZAO"));
    EXPECT_FALSE(dm().conn().inTransaction());

    check(*picker, 2, true);
    check(*picker, 4, true);
    SqlQuery report(&dm().conn());
    report.sql() << QStringLiteral("SELECT ID_EMPRESA FROM EMPRESA WHERE 1 = 1");
    AddSelManyFilter(report, picker.get(), QStringLiteral("(ID_EMPRESA = "), QStringLiteral("FEMP"));
    report.sql() << QStringLiteral("ORDER BY ID_EMPRESA");
    report.open();
    QList<int> ids;
    for (report.first(); !report.eof(); report.next())
        ids << report.field(0).asInteger();
    EXPECT_EQ(ids, (QList<int>{1, 3}));

    // Never prepared: no group.
    SqlQuery all(&dm().conn());
    all.sql() << QStringLiteral("SELECT COUNT(*) FROM EMPRESA WHERE 1 = 1");
    AddSelManyFilter(all, nullptr, QStringLiteral("(ID_EMPRESA = "), QStringLiteral("FEMP"));
    all.open();
    EXPECT_EQ(all.field(0).asInteger(), 3);
}
