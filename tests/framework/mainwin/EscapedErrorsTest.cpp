// Errors that escape a docked screen's handlers: the application object shows each one in the
// "Erro" box (none for SilentAbort), the message loop goes on and no open tab is lost.
// Reported: a dialog button raising the framework's database error ended the whole program.

#include "MainWinFixture.h"
#include "framework/mainwin/DialogForm.h"
#include "framework/mainwin/MainWindowBase.h"
#include "framework/mainwin/ScreenFactory.h"
#include "framework/routines/Application.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using EscapedErrors = MainWinTest;

QWidget *dockDialog(Tdef_sysMain &w, const QString &caption)
{
    TCreateFormFactory f(nullptr, &w);
    f.FormClass = [caption](TMenuSecurity *) {
        auto *d = new TsysFormDialogo;
        d->setWindowTitle(caption);
        return d;
    };
    return f.CreateDockedForm(true);
}

TEST_F(EscapedErrors, AreShownOnceEachAndTheProgramGoesOnWithEveryTab)
{
    ASSERT_TRUE(qobject_cast<GuardedApplication *>(QCoreApplication::instance()))
        << "the tests run on the program's application object";

    Tdef_sysMain w;
    w.EnsureCreated();
    w.resize(1024, 700);
    w.show();
    dockDialog(w, QStringLiteral("Outra Tela"));
    dockDialog(w, QStringLiteral("Mais Uma Tela"));
    QPointer<QWidget> screen = dockDialog(w, QStringLiteral("Tela com Falhas"));
    ASSERT_EQ(w.def_PageControl->count(), 3);

    const struct
    {
        const char *caption;
        std::function<void()> raise;
        const char *shown;   // nullptr: nothing is shown
    } rows[] = {
        {"Erro do sistema", [] { RaiseSysError(QStringLiteral("Mês inicial deve ser menor ou igual ao mês final !")); },
         "Mês inicial deve ser menor ou igual ao mês final !"},
        {"Erro do banco",
         [this] {
             db::Statement st(conn(), QStringLiteral("select * from tabela_inexistente"));
             st.open();
         },
         "TABELA_INEXISTENTE"},
        {"Interrompido", [] { throw SilentAbort(); }, nullptr},
        {"Outra falha", [] { throw std::runtime_error("falha de leitura do arquivo"); }, "falha de leitura do arquivo"},
        {"Falha sem texto", [] { throw 42; }, "Ocorreu um erro não identificado."},
    };
    QList<QPushButton *> buttons;
    auto *dialog = static_cast<TsysFormDialogo *>(screen.data());
    for (const auto &r : rows) {
        auto *b = new QPushButton(QString::fromUtf8(r.caption), dialog);
        QObject::connect(b, &QPushButton::clicked, b, r.raise);
        dialog->ButtonBar()->insertWidget(0, b);
        buttons << b;
    }
    QCoreApplication::processEvents();

    // Each click arrives through the running message loop, as a user's would.
    QList<QStringList> shownPerClick;
    QEventLoop loop;
    for (int i = 0; i < buttons.size(); ++i)
        QTimer::singleShot(0, &loop, [&, i] {
            boxes.shown.clear();
            QTest::mouseClick(buttons[i], Qt::LeftButton);
            shownPerClick << boxes.texts();
            for (const auto &s : boxes.shown) {
                EXPECT_EQ(s.caption, QStringLiteral("Erro"));
                EXPECT_EQ(s.icon, MessageBoxProvider::Icon::Error);
            }
        });
    QTimer::singleShot(0, &loop, [&] { loop.exit(7); });
    EXPECT_EQ(loop.exec(), 7) << "the loop ran to its own end";

    ASSERT_EQ(shownPerClick.size(), int(std::size(rows)));
    for (int i = 0; i < shownPerClick.size(); ++i) {
        SCOPED_TRACE(rows[i].caption);
        if (!rows[i].shown) {
            EXPECT_TRUE(shownPerClick[i].isEmpty());
            continue;
        }
        ASSERT_EQ(shownPerClick[i].size(), 1);
        EXPECT_TRUE(shownPerClick[i][0].contains(QString::fromUtf8(rows[i].shown)))
            << shownPerClick[i][0].toStdString();
    }
    EXPECT_EQ(w.def_PageControl->count(), 3);
    EXPECT_FALSE(screen.isNull());
    EXPECT_TRUE(w.isVisible());
}

} // namespace
