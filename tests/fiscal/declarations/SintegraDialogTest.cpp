// The SINTEGRA screen: its defaults, a complete run, and a cancel asked for while it runs.

#include "fiscal/declarations/SintegraDialog.h"
#include "tests/fiscal/declarations/SintegraFixture.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Answers like the recording provider, and lets a test act while a box is up (the run is
// under way then).
class ActingProvider : public RecordingMessageBoxProvider
{
public:
    std::function<void(const QString &)> onNotify;
    void notify(Icon icon, const QString &caption, const QString &text) override
    {
        RecordingMessageBoxProvider::notify(icon, caption, text);
        if (onNotify)
            onNotify(text);
    }
};

} // namespace

TEST_F(SintegraTest, TheScreenWritesTheFileAndCancelsWhenAsked)
{
    person(1, 2, "11222333000181", "", "");
    entry(1, 45, "NF", "1", 1, QDate(2024, 3, 5), "100.00", {{Icms, "1.102", "17", "100", "17", "0", "0"}});
    QTemporaryDir dir;

    auto *dlg = new TsysDlgSintegra;
    dlg->show();
    QApplication::processEvents();
    EXPECT_EQ(dlg->dt_Inicial->date(), QDate(2024, 3, 1));
    EXPECT_EQ(dlg->dt_Final->date(), QDate(2024, 3, 31));
    EXPECT_TRUE(dlg->EditArquivo->text().endsWith(QStringLiteral("SINTEGRA.TXT")));
    EXPECT_FALSE(dlg->LabelMsg->isVisible());
    EXPECT_GT(dlg->editUF->count(), 27);
    dlg->EditArquivo->setText(dir.filePath("SINTEGRA.TXT"));
    EXPECT_TRUE(SaveScreenshot(dlg, "sintegra_writer_idle.png"));

    ActingProvider provider;
    setMessageBoxProvider(&provider);
    bool shot = false;
    provider.onNotify = [&](const QString &) {
        if (!shot) {
            shot = true;
            EXPECT_TRUE(dlg->Running());
            EXPECT_FALSE(dlg->btnSintegra->isEnabled());
            EXPECT_TRUE(SaveScreenshot(dlg, "sintegra_writer_running.png"));
            dlg->close();   // refused while running
            EXPECT_TRUE(dlg->isVisible());
        }
    };
    dlg->btnSintegra->click();
    EXPECT_TRUE(provider.texts().contains(QStringLiteral("Sintegra gerado com SUCESSO !")));
    // Good news comes in an information box, not a warning's.
    for (const auto &box : provider.shown)
        if (box.text == QStringLiteral("Sintegra gerado com SUCESSO !"))
            EXPECT_EQ(box.icon, MessageBoxProvider::Icon::Information);
    EXPECT_TRUE(QFile::exists(dir.filePath("SINTEGRA.TXT")));
    EXPECT_FALSE(dlg->Running());
    EXPECT_TRUE(dlg->btnSintegra->isEnabled());

    // A cancel asked for (and confirmed) during the run stops it without the success message.
    provider.shown.clear();
    provider.answers = {MessageBoxProvider::Yes};
    dlg->EditArquivo->setText(dir.filePath("OUTRO.TXT"));
    provider.onNotify = [&](const QString &) { dlg->def_btnCancelar->click(); };
    dlg->btnSintegra->click();
    EXPECT_TRUE(provider.texts().contains(QStringLiteral("Deseja cancelar a operação ?")));
    EXPECT_FALSE(provider.texts().contains(QStringLiteral("Sintegra gerado com SUCESSO !")));
    EXPECT_FALSE(QFile::exists(dir.filePath("OUTRO.TXT")));
    setMessageBoxProvider(&boxes);

    // The file name is kept for the next screen.
    dlg->close();
    QApplication::processEvents();
    TsysDlgSintegra again;
    EXPECT_EQ(again.EditArquivo->text(), dir.filePath("OUTRO.TXT"));
}
