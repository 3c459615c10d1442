// Closing an entry screen while a tax line is being typed in its grid: the line is never posted
// behind the user's back, whether the screen is closed (the question answered "Não") or freed
// while shown.

#include "fiscal/entry/PurchaseEntryScreen.h"
#include "fiscal/entry/SalesEntryScreen.h"
#include "fiscal/entry/ServicesIssuedScreen.h"
#include "fiscal/entry/ServicesTakenScreen.h"
#include "framework/register/EditGrid.h"
#include "tests/fiscal/entry/SalesServicesFixture.h"

#include <QAction>

namespace {

struct OpenScreen
{
    TDlgDefault *screen;
    TDetailQuery *lines;
    EditGrid *grid;
};

class EntryScreensClosing : public SalesServicesTest
{
protected:
    template <class Screen>
    static OpenScreen make(const AccessRights *rights)
    {
        auto *s = new Screen(rights);
        s->setAttribute(Qt::WA_DeleteOnClose, false);
        s->EnsureCreated();
        s->resize(1000, 700);
        s->show();
        return {s, s->qryItem, s->GridItem};
    }

    struct Case
    {
        const char *name;
        OpenScreen (*open)(const AccessRights *);
    };
    static std::vector<Case> cases()
    {
        return {{"compras", &make<TDlgEntrada>},
                {"vendas", &make<TDlgSaida>},
                {"servicos prestados", &make<TDlgServico>},
                {"servicos tomados", &make<TDlgServicoEnt>}};
    }

    // A new document with a line typed in the grid, the grid holding the focus; the header
    // counts as untouched, so that only the line is in question.
    OpenScreen typing(const Case &c)
    {
        OpenScreen o = c.open(&rights);
        o.screen->acNew->trigger();
        EXPECT_TRUE(o.screen->defTable->isEditing()) << c.name;
        o.screen->AppendDetail(o.lines);
        o.lines->fieldByName(QStringLiteral("IT_VALOR_BASE")).setValue(QVariant::fromValue(BR("100,00")));
        o.screen->defTable->SetModified(false);
        o.screen->activateWindow();
        QApplication::setActiveWindow(o.screen);
        o.grid->setFocus();
        QApplication::processEvents();
        EXPECT_TRUE(o.lines->isEditing()) << c.name;
        return o;
    }

    FixedAccessRights rights{31};
};

} // namespace

TEST_F(EntryScreensClosing, ClosedWithALineTypedAsksAndPostsNothingOnNao)
{
    for (const Case &c : cases()) {
        OpenScreen o = typing(c);
        std::unique_ptr<TDlgDefault> owner(o.screen);
        boxes.shown.clear();
        boxes.answers = {MessageBoxProvider::No};
        EXPECT_TRUE(o.screen->close()) << c.name;
        EXPECT_TRUE(boxes.texts().join(QString()).contains(QStringLiteral("Deseja salvar as modificações ?"))) << c.name;
        EXPECT_FALSE(o.lines->isEditing()) << c.name;
        EXPECT_EQ(o.lines->recordCount(), 0) << c.name;
        EXPECT_FALSE(o.lines->updatesPending()) << c.name;
        EXPECT_FALSE(o.screen->defTable->isEditing()) << c.name;
    }
}

TEST_F(EntryScreensClosing, FreedWhileALineIsTypedThrowsTheLineAway)
{
    for (const Case &c : cases()) {
        OpenScreen o = typing(c);
        int thrownAway = 0, posted = 0;
        QObject watcher;
        QObject::connect(o.lines, &MemoryDataSet::rowRemoved, &watcher, [&] { ++thrownAway; });
        QObject::connect(o.lines, &MemoryDataSet::stateChanged, &watcher, [&](DataSetState s) {
            if (s == DataSetState::Browse && o.lines->recordCount() > 0)
                ++posted;
        });
        boxes.shown.clear();
        delete o.screen;
        EXPECT_EQ(thrownAway, 1) << c.name;
        EXPECT_EQ(posted, 0) << c.name;
        EXPECT_TRUE(boxes.texts().isEmpty()) << c.name << ": " << boxes.texts().join(" | ").toStdString();
    }
}
