// What a new user met in the document grids: no way to add a line but the Insert key, and a CFOP
// typed "1102" taken for 1.101 by the list's type-ahead. The grid's line actions (keys, context
// menu, double click, the hint) and the typed codes of a look-up of codes.

#include "framework/register/EditGrid.h"
#include "framework/register/GridLookups.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A document's lines (a CFOP and an amount) and the CFOPs they may take, with descriptions.
struct CfopLines
{
    MemoryDataSet cfops;
    MemoryDataSet lines;
    CfopLines()
    {
        cfops.addField(QStringLiteral("ID_CODIGO_FISCAL"), FieldType::String, 5);
        cfops.addField(QStringLiteral("CF_DESCRICAO"), FieldType::String, 60);
        cfops.open();
        for (const auto &[code, description] :
             {std::pair{"1.101", "Compra para industrialização"}, {"1.102", "Compra para comercialização"},
              {"2.102", "Compra para comercialização (fora do estado)"}})
            cfops.appendLoadedRow({QString::fromUtf8(code), QString::fromUtf8(description)});
        lines.addField(QStringLiteral("ID_CODIGO_FISCAL"), FieldType::String, 5).setDisplayLabel(QStringLiteral("C.Fiscal"));
        lines.addField(QStringLiteral("IT_VALOR"), FieldType::String, 20).setDisplayLabel(QStringLiteral("Valor"));
        lines.open();
    }
};

QString cfopOf(MemoryDataSet &lines) { return lines.fieldByName(QStringLiteral("ID_CODIGO_FISCAL")).asString().trimmed(); }

} // namespace

TEST(TypedCodes, ACfopTypedWithOrWithoutItsDotsIsThatCodeOrIsRefused)
{
    const PickList choices = {{QStringLiteral("1.101 - Compra para industrialização"), QStringLiteral("1.101")},
                              {QStringLiteral("1.102 - Compra para comercialização"), QStringLiteral("1.102")}};
    const struct
    {
        const char *typed;
        int found;
    } cases[] = {{"1102", 1},  {"1.102", 1}, {" 1102 ", 1}, {"1-102", 1}, {"1101", 0},
                 {"1.102 - Compra para comercialização", 1}, {"1109", -1}, {"110", -1}, {"", -1}, {"..", -1}};
    for (const auto &c : cases)
        EXPECT_EQ(FindTypedCode(choices, QString::fromUtf8(c.typed)), c.found) << c.typed;
}

TEST(TypedCodes, TheGridsCfopCellTakesTheTypedCodeAndListsTheDescriptions)
{
    TestHooks hooks;
    CfopLines d;
    d.lines.append();
    d.lines.post();
    EditGrid grid(&d.lines);
    grid.Model()->SetLookupColumn(QStringLiteral("ID_CODIGO_FISCAL"), &d.cfops, QStringLiteral("ID_CODIGO_FISCAL"),
                                  QStringLiteral("ID_CODIGO_FISCAL"), QStringLiteral("CF_DESCRICAO"));
    const int column = grid.Model()->columnOf(QStringLiteral("ID_CODIGO_FISCAL"));
    ASSERT_TRUE(grid.Model()->IsCodeList(column));
    const QModelIndex cell = grid.Model()->index(0, column);
    auto *delegate = qobject_cast<GridChoiceDelegate *>(grid.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    std::unique_ptr<QWidget> editor(delegate->createEditor(grid.viewport(), {}, cell));
    auto *combo = qobject_cast<QComboBox *>(editor.get());
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->isEditable());
    // The list shows each code with its description.
    EXPECT_EQ(combo->itemText(2), QStringLiteral("1.102 - Compra para comercialização"));

    // "1102" is 1.102 (the type-ahead made it 1.101); the cell shows the bare code.
    const struct
    {
        const char *typed;
        const char *stored;
        bool told;
    } cases[] = {{"1102", "1.102", false}, {"2.102", "2.102", false}, {"1109", "2.102", true}, {"1101", "1.101", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        hooks.boxes.shown.clear();
        delegate->setEditorData(combo, cell);
        combo->setEditText(QString::fromUtf8(c.typed));
        delegate->setModelData(combo, grid.Model(), cell);
        EXPECT_EQ(cfopOf(d.lines), QString::fromUtf8(c.stored));
        EXPECT_EQ(hooks.boxes.texts().contains(QStringLiteral("O código \"%1\" não existe na lista.").arg(c.typed)), c.told)
            << hooks.boxes.texts().join(" | ").toStdString();
    }
    EXPECT_EQ(cell.data().toString(), QStringLiteral("1.101"));

    // The open list, as the user sees it.
    grid.resize(520, 220);
    grid.show();
    QApplication::setActiveWindow(&grid);
    grid.setCurrentIndex(cell);
    grid.edit(cell);
    auto *open = grid.viewport()->findChild<QComboBox *>(QStringLiteral("gridCode"));
    ASSERT_NE(open, nullptr);
    open->showPopup();
    QApplication::processEvents();
    QWidget *popup = open->view()->window();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_TRUE(SaveScreenshot(popup, QStringLiteral("grid_cfop_list_with_descriptions.png")));
    open->hidePopup();
}

TEST(GridLines, ALineIsAddedAndRemovedByKeysAndMouseAndTheGridSaysHow)
{
    CfopLines d;
    EditGrid grid(&d.lines);
    int inserted = 0, deleted = 0;
    grid.SetLineActions([&] { ++inserted; d.lines.append(); d.lines.post(); },
                        [&] { ++deleted; d.lines.remove(); });
    grid.resize(560, 200);
    grid.show();
    QApplication::setActiveWindow(&grid);
    QApplication::processEvents();

    // The empty grid says how to add a line; the status bar's tip says it over the grid.
    EXPECT_TRUE(grid.statusTip().contains(QStringLiteral("Insert")));
    EXPECT_TRUE(grid.statusTip().contains(QStringLiteral("Inserir linha")));
    QImage empty;
    ASSERT_TRUE(SaveScreenshot(&grid, QStringLiteral("grid_empty_says_how_to_add.png"), &empty));

    // The context menu offers both; "Excluir linha" is off while there is no line.
    std::unique_ptr<QMenu> menu(grid.NewLineMenu(nullptr));
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Inserir linha"), QStringLiteral("Excluir linha")}));
    EXPECT_FALSE(menu->actions().at(1)->isEnabled());
    menu->actions().at(0)->trigger();
    EXPECT_EQ(inserted, 1);

    // A double click below the last line adds one; on a line it edits it instead.
    const QPoint below(20, grid.viewport()->height() - 5);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, below);
    EXPECT_EQ(inserted, 2);
    const QRect first = grid.visualRect(grid.Model()->index(0, 0));
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    EXPECT_EQ(inserted, 2);
    QApplication::processEvents();
    grid.setFocus();

    // The keys do what the menu does.
    grid.setCurrentIndex(grid.Model()->index(0, 0));
    QTest::keyClick(&grid, Qt::Key_Insert);
    EXPECT_EQ(inserted, 3);
    QTest::keyClick(&grid, Qt::Key_Delete);
    EXPECT_EQ(deleted, 1);
    std::unique_ptr<QMenu> withLines(grid.NewLineMenu(nullptr));
    EXPECT_TRUE(withLines->actions().at(1)->isEnabled());
    withLines->actions().at(1)->trigger();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(d.lines.recordCount(), 1);

    // With lines the hint is gone: the picture differs from the empty grid's.
    QImage filled;
    ASSERT_TRUE(SaveScreenshot(&grid, QStringLiteral("grid_with_a_line.png"), &filled));
    EXPECT_NE(empty, filled);

    // The context menu as it opens on the grid.
    std::unique_ptr<QMenu> shown(grid.NewLineMenu(&grid));
    shown->popup(grid.viewport()->mapToGlobal(QPoint(30, 30)));
    QApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(shown.get(), QStringLiteral("grid_line_menu.png")));
    shown->close();

    // A grid without line actions keeps its old ways: no tip, no menu.
    EditGrid plain(&d.lines);
    EXPECT_TRUE(plain.statusTip().isEmpty());
    EXPECT_EQ(plain.NewLineMenu(nullptr), nullptr);
}
