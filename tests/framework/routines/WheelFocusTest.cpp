// A user scrolling a long form with the wheel changed the combo that passed under the pointer
// ("Aliquota Fixa ISS ?" went to "Sim"): a combo, spin box or date edit takes the wheel only while
// it has the focus, and otherwise the form scrolls.

#include "framework/routines/Application.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <functional>

namespace {

// One notch of the wheel, down, over the middle of the widget: to the part of it under there (a
// spin box's line edit), as the platform delivers it, or to the widget itself (where Qt takes a
// platform's wheel event up to when the part leaves it).
void wheelOver(QWidget *w, bool toThePart)
{
    const QPoint at = w->rect().center();
    QWidget *under = toThePart ? w->childAt(at) : nullptr;
    QWidget *target = under ? under : w;
    const QPointF local = target->mapFrom(w, at);
    QWheelEvent e(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

} // namespace

TEST(WheelFocus, AnUnfocusedComboSpinBoxOrDateEditLeavesTheWheelToTheForm)
{
    QScrollArea area;
    auto *form = new QWidget;
    auto *l = new QVBoxLayout(form);
    auto *first = new QLineEdit;
    l->addWidget(first);
    l->addWidget(new QLabel(QStringLiteral("Aliquota Fixa ISS ?")));
    auto *combo = new QComboBox;
    combo->addItems({QStringLiteral("Não"), QStringLiteral("Sim")});
    l->addWidget(combo);
    auto *spin = new QSpinBox;
    spin->setValue(5);
    l->addWidget(spin);
    auto *date = new QDateEdit(QDate(2024, 3, 10));
    // The day, as where a click would leave it (focused by the program, it has no section).
    date->setCurrentSection(QDateTimeEdit::DaySection);
    l->addWidget(date);
    l->addSpacing(1500);   // a long form
    area.setWidget(form);
    area.setWidgetResizable(true);
    area.resize(360, 300);
    area.show();
    QApplication::setActiveWindow(&area);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    first->setFocus();
    QApplication::processEvents();
    ASSERT_FALSE(combo->hasFocus());

    const struct
    {
        const char *name;
        QWidget *field;
        std::function<QString()> value;
    } fields[] = {{"combo", combo, [&] { return combo->currentText(); }},
                  {"spin box", spin, [&] { return spin->text(); }},
                  {"date edit", date, [&] { return date->text(); }}};
    for (const auto &f : fields) {
        SCOPED_TRACE(f.name);
        QScrollBar *bar = area.verticalScrollBar();
        bar->setValue(0);
        const QString before = f.value();
        first->setFocus();
        wheelOver(f.field, true);
        // Unfocused: the value stays and the form scrolls.
        EXPECT_EQ(f.value(), before);
        EXPECT_GT(bar->value(), 0);
        // Focused, the field takes the wheel as it always did.
        bar->setValue(0);
        f.field->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(f.field->hasFocus());
        wheelOver(f.field, false);
        EXPECT_NE(f.value(), before);
        EXPECT_EQ(bar->value(), 0);
    }
    EXPECT_EQ(WheelTakerWithoutFocus(first), nullptr);
    first->setFocus();
    EXPECT_EQ(WheelTakerWithoutFocus(combo), combo);
    EXPECT_TRUE(SaveScreenshot(&area, QStringLiteral("wheel_long_form.png")));
}
