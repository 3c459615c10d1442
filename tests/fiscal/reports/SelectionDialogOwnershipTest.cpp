// Every report screen that keeps a selection dialog, used as a person does: the screen opened as
// the program opens it (freed when closed), a filter chosen in its dialog ("Ok"), the screen
// closed. A user reported that closing the entries conference after "Imposto..." ended the
// program: the dialog was freed by Qt when it closed and again by the screen. Now the dialog
// lives until its screen goes, and goes once.

#include "fiscal/declarations/DmaScreen.h"
#include "fiscal/exchange/DeleteEntriesScreen.h"
#include "fiscal/reports/ConferenceReport.h"
#include "fiscal/reports/GuideScreen.h"
#include "fiscal/reports/RegisterListings.h"
#include "fiscal/reports/ServicePaymentsConference.h"
#include "fiscal/reports/WithholdingConference.h"
#include "tests/fiscal/reports/ConferenceTestDb.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The modal dialog open now, with its first row checked and "Ok" clicked, as a person would.
void ChooseFirstRowAndOk()
{
    auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!modal)
        return;
    static bool shot = false;
    if (!shot) {
        shot = true;
        EXPECT_TRUE(SaveScreenshot(modal, QStringLiteral("selection_dialog.png")));
    }
    if (auto *tree = modal->findChild<QTreeWidget *>()) {
        QTreeWidgetItemIterator it(tree);
        for (; *it; ++it)
            if ((*it)->flags() & Qt::ItemIsUserCheckable && (*it)->childCount() == 0) {
                (*it)->setCheckState(0, Qt::Checked);
                break;
            }
    }
    for (QPushButton *b : modal->findChildren<QPushButton *>())
        if (b->objectName() == QLatin1String("btnOk")) {
            b->click();
            return;
        }
    modal->accept();
}

// Clicks the button with the dialog's answer queued; gives the dialog the screen opened.
QPointer<QDialog> ClickAndChoose(QPushButton *button)
{
    QPointer<QDialog> shown;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            shown = modal;
            ChooseFirstRowAndOk();
        }
    });
    poll.start();
    button->click();
    poll.stop();
    return shown;
}

void DeliverDeletes()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

class SelectionDialogOwnership : public ::testing::Test
{
protected:
    void SetUp() override { db.seedConferenceMonth(); }
    books::BookEnv env() { return books::BookEnv{&db.dm, db.fiscal.get(), &db.ctl}; }

    ConferenceTestDb db;
    TestHooks hooks;
};

} // namespace

TEST_F(SelectionDialogOwnership, ClosingAScreenAfterAFilterFreesItsDialogOnce)
{
    struct Case
    {
        const char *name;
        std::function<QWidget *()> make;
        std::function<QPushButton *(QWidget *)> button;
        // The withholding conferences share their dialogs among their screens for the run.
        bool sharedForTheRun = false;
        // A dialog listing what another one chose (the guides' persons of the chosen companies,
        // the municipalities of the chosen states) is made anew each time.
        bool newEachTime = false;
    };
    auto conference = [this](conference::KindId kind) {
        return [this, kind]() -> QWidget * {
            switch (kind) {
            case conference::KindId::Purchases: return new TRpt_ConfEntrada(env());
            case conference::KindId::Sales: return new TRpt_ConfSaida(env());
            case conference::KindId::Services: return new TRpt_ConfServico(env());
            case conference::KindId::ServicesTaken: return new TRpt_ConfServicoTomado(env());
            }
            return nullptr;
        };
    };
    using conference::KindId;
    const Case cases[] = {
        {"entries conference, Imposto", conference(KindId::Purchases),
         [](QWidget *w) { return static_cast<TRpt_Conferencia *>(w)->btnImposto; }},
        {"entries conference, Pessoa", conference(KindId::Purchases),
         [](QWidget *w) { return static_cast<TRpt_Conferencia *>(w)->btnRepresentante; }},
        {"entries conference, Código Fiscal", conference(KindId::Purchases),
         [](QWidget *w) { return static_cast<TRpt_Conferencia *>(w)->btnCodFiscal; }},
        {"entries conference, UF", conference(KindId::Purchases),
         [](QWidget *w) { return static_cast<TRpt_Conferencia *>(w)->BtnUF; }},
        {"exits conference, Imposto", conference(KindId::Sales),
         [](QWidget *w) { return static_cast<TRpt_Conferencia *>(w)->btnImposto; }},
        {"exits conference, Município (after a state)", conference(KindId::Sales),
         [](QWidget *w) {
             auto *f = static_cast<TRpt_Conferencia *>(w);
             ClickAndChoose(f->BtnUF);
             return f->Btmunicipio;
         }, false, true},
        {"services conference, Centro de Custo", conference(KindId::Services),
         [](QWidget *w) { return static_cast<TRpt_Conferencia *>(w)->BtCentroCusto; }},
        {"services taken conference, Pessoa", conference(KindId::ServicesTaken),
         [](QWidget *w) { return static_cast<TRpt_Conferencia *>(w)->btnRepresentante; }},
        {"service payments, Pessoa", [this]() -> QWidget * { return new TRpt_ConfPagServicos(env()); },
         [](QWidget *w) { return static_cast<TRpt_ConfPagServicos *>(w)->btnRepresentante; }},
        {"federal taxes, Pessoa", [this]() -> QWidget * { return new TRpt_RegistroConfImposto(env()); },
         [](QWidget *w) { return static_cast<TRpt_RegistroConfImposto *>(w)->btnRepresentante; }, true},
        {"federal taxes, UF", [this]() -> QWidget * { return new TRpt_RegistroConfImposto(env()); },
         [](QWidget *w) { return static_cast<TRpt_RegistroConfImposto *>(w)->BtnUF; }, true},
        {"federal taxes taken, Pessoa", [this]() -> QWidget * { return new TRpt_RegistroConfImpostoTomado(env()); },
         [](QWidget *w) { return static_cast<TRpt_RegistroConfImposto *>(w)->btnRepresentante; }, true},
        {"persons listing, Pessoa", [this]() -> QWidget * { return new TRpt_Representante(env()); },
         [](QWidget *w) { return static_cast<TRpt_Representante *>(w)->btnRepresentante; }},
        {"companies listing, Empresa", [this]() -> QWidget * { return new TRpt_Empresa(env()); },
         [](QWidget *w) { return static_cast<TRpt_Empresa *>(w)->btnEmpresa; }},
        {"guides, Empresa", [this]() -> QWidget * { return new TRpt_Guia(env()); },
         [](QWidget *w) { return static_cast<TRpt_Guia *>(w)->btnEmp; }},
        {"guides, Pessoa", [this]() -> QWidget * { return new TRpt_Guia(env()); },
         [](QWidget *w) { return static_cast<TRpt_Guia *>(w)->btnRep; }, false, true},
        {"DMA, Empresas", []() -> QWidget * { return new TRpt_DMA; },
         [](QWidget *w) {
             // A month picked in the screen's tree enables the button.
             auto *b = static_cast<TRpt_DMA *>(w)->btnSelEmp;
             b->setEnabled(true);
             return b;
         }},
        {"entries deletion, Filiais", []() -> QWidget * { return new TsysDeleteLancamentos; },
         [](QWidget *w) { return static_cast<TsysDeleteLancamentos *>(w)->BtnSelFilial; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QWidget> screen = c.make();
        // As the program opens a screen: nobody owns it, it frees itself when closed.
        screen->setAttribute(Qt::WA_DeleteOnClose);
        screen->show();
        hooks.boxes.shown.clear();   // what a screen says when it opens is not this test's
        QPushButton *button = c.button(screen);
        ASSERT_TRUE(button && button->isEnabled());
        const QPointer<QDialog> dialog = ClickAndChoose(button);
        ASSERT_TRUE(dialog) << "no dialog was shown";
        DeliverDeletes();
        EXPECT_TRUE(dialog) << "the dialog went when it closed; the screen still reads it";
        // The same filter again: the screen shows its kept dialog.
        const QPointer<QDialog> again = ClickAndChoose(c.button(screen));
        ASSERT_TRUE(again);
        if (!c.newEachTime)
            EXPECT_EQ(again, dialog);
        DeliverDeletes();
        ASSERT_TRUE(screen);
        screen->close();
        DeliverDeletes();
        EXPECT_FALSE(screen) << "the screen was not freed when closed";
        if (c.sharedForTheRun) {
            // Kept for the next screen, which shows the same dialog over its own rows.
            ASSERT_TRUE(dialog);
            QPointer<QWidget> next = c.make();
            next->setAttribute(Qt::WA_DeleteOnClose);
            next->show();
            hooks.boxes.shown.clear();
            EXPECT_EQ(ClickAndChoose(c.button(next)), dialog);
            next->close();
            DeliverDeletes();
            EXPECT_FALSE(next);
            EXPECT_TRUE(dialog);
        } else {
            EXPECT_FALSE(dialog) << "the dialog outlived its screen";
            EXPECT_FALSE(again) << "the dialog outlived its screen";
        }
        EXPECT_EQ(hooks.boxes.texts(), QStringList());
        hooks.boxes.shown.clear();
    }
}
