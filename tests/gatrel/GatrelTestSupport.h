#pragma once
// Driving the library's modal windows from a test: nothing waits for a person.

#include <QApplication>
#include "tests/support/TestPaths.h"
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QListWidget>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <functional>

namespace gatreltest {

inline QWidget *visibleTopLevel(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

// Runs `step` on the modal dialog once it shows.
inline void whenShown(std::function<void(QDialog &)> step)
{
    QTimer::singleShot(0, [step] {
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dlg) {
            ADD_FAILURE() << "no modal dialog";
            return;
        }
        step(*dlg);
    });
}

// Types text key by key, as a keyboard would (QTest's key clicks know only ASCII).
inline void typeInto(QWidget *edit, const QString &text)
{
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &release);
    }
}

inline QStringList itemTexts(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace gatreltest
