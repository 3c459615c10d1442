// The windows: what a person sees, and that they only show and ask.

#include "backup/PathPicker.h"
#include "backup/OptionsForm.h"
#include "backup/RestoreForm.h"
#include "backup/MainWindow.h"

#include "SorvikTestKit.h"
#include "tests/support/TestPaths.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

// The window is built over a settings path inside a fresh temporary folder, so it starts from no
// saved settings. It is shown before any visibility check because isVisible reports false for
// every child of a hidden window, which would let the wait label and progress bar checks pass for
// the wrong reason.
TEST(SorvikWindow, MainWindowAtRest)
{
    QTemporaryDir dir;
    FakeMessages boxes;
    TfrmPrincipal w(dir.filePath(QStringLiteral("backup.ini")), &boxes);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Vt Sorvik 1.0"));
    ASSERT_EQ(w.lstBackup->count(), 2);
    EXPECT_EQ(w.lstBackup->item(0)->text(), QStringLiteral("Backup"));
    EXPECT_EQ(w.lstBackup->item(1)->text(), QStringLiteral("Restaurar"));
    EXPECT_FALSE(w.labWait->isVisible());
    EXPECT_FALSE(w.prgBackup->isVisible());
    QStringList menus;
    // Top-level menu bar actions are read in order, so the comparison checks both the two menu
    // titles and their order.
    for (QAction *a : w.menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, QStringList({"Arquivo", "Configuração"}));
    EXPECT_TRUE(SaveScreenshot(&w, QStringLiteral("sorvik_main.png")));

    // Double click with nothing selected starts nothing.
    w.lstBackupDblClick();
    // FakeMessages records each box the window raises as its kind and text, such as the info:
    // prefix used below, so an empty list shows that no message or question was raised.
    EXPECT_TRUE(boxes.shown.isEmpty());
}

namespace {

// The main window with its options dialog shown, not run: the test fills it as a person would.
class FirstStartWindow : public TfrmPrincipal
{
public:
    using TfrmPrincipal::TfrmPrincipal;
    std::function<void(TfrmOpcoes &)> fill;
    int optionsShown = 0;
    // Loads the window's own settings into the dialog, shows it, lets fill act as the person
    // would, then stores the fields back into those same settings. Storing before fill would save
    // the loaded values unchanged, and isConfigured() reads the settings this writes.
    void OpenOptionsDialog() override
    {
        ++optionsShown;
        TfrmOpcoes dlg(this);
        dlg.load(settings());
        dlg.show();
        if (fill)
            fill(dlg);
        dlg.store(&settings());
    }
};

} // namespace

// A new user started VtSorvik with nothing configured and was asked to start a backup of
// nothing: it says so and opens its options first, before any question.
TEST(SorvikWindow, FirstStartSaysNothingIsConfiguredAndOpensTheOptions)
{
    QTemporaryDir dir;
    FakeMessages boxes;
    FirstStartWindow w(dir.filePath(QStringLiteral("backup.ini")), &boxes);
    w.show();
    // fill is set before FirstStart, the call that reaches OpenOptionsDialog, so the default-state
    // checks run while the dialog still holds only the loaded empty settings.
    w.fill = [&](TfrmOpcoes &dlg) {
        EXPECT_FALSE(dlg.chkMultiplosDiscos->isChecked()) << "no diskette volumes by default";
        EXPECT_FALSE(dlg.edtNumBytes->isEnabled());
        QApplication::processEvents();
        EXPECT_TRUE(SaveScreenshot(&dlg, QStringLiteral("sorvik_first_start_options.png")));
        EXPECT_TRUE(SaveScreenshot(&w, QStringLiteral("sorvik_first_start.png")));
        // Only the database path and the archive path are filled, and that is enough for
        // isConfigured() to hold after the store.
        dlg.edtFileNamePelmora->setText(dir.filePath(QStringLiteral("PELMORA.FDB")));
        dlg.edtFileBackup->setText(dir.filePath(QStringLiteral("copia.zip")));
    };
    EXPECT_TRUE(w.FirstStart());
    // The expected text is taken from BackupController instead of being repeated, and the list
    // holds exactly one entry, so no question is asked on a first start.
    EXPECT_EQ(boxes.shown, QStringList(QStringLiteral("info: ") + BackupController::notConfiguredText()));
    // The box as the program shows it.
    QMessageBox told(QMessageBox::Information, QStringLiteral("Informação"),
                     BackupController::notConfiguredText().replace(QLatin1Char('\r'), QLatin1Char('\n')));
    // The stored text separates its lines with carriage returns, which are swapped for newlines
    // above so this box breaks them. The box is only shown and captured, never executed, so
    // nothing waits for a click.
    told.show();
    QApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(&told, QStringLiteral("sorvik_first_start_message.png")));
    EXPECT_EQ(w.optionsShown, 1);
    EXPECT_TRUE(w.settings().isConfigured());
    // Configured, the next start asks nothing.
    boxes.shown.clear();
    EXPECT_FALSE(w.FirstStart());
    EXPECT_TRUE(boxes.shown.isEmpty());
}

// The database lives in a hidden folder (~/.local/share/Valtri/Pelmora): the choosers show it.
TEST(SorvikWindow, ChoosersShowHiddenFolders)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral(".local/share/Valtri/Pelmora"));
    QDir(dir.path()).mkpath(QStringLiteral("Documentos"));
    for (const PathPicker::Kind kind : {PathPicker::Kind::File, PathPicker::Kind::Folder}) {
        PathPicker picker(kind, QStringLiteral("Todos os arquivos (*)"));
        picker.setStartFolder(dir.path());
        const std::unique_ptr<QFileDialog> chooser(picker.createDialog());
        EXPECT_TRUE(chooser->filter() & QDir::Hidden);
        // The widget dialog is forced so its child list view can be found and read. The start
        // folder is compared by canonical path, so a symbolic link in the temporary path does not
        // make equal folders differ.
        chooser->setOption(QFileDialog::DontUseNativeDialog);
        EXPECT_EQ(QDir(chooser->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
        chooser->show();
        auto *view = chooser->findChild<QListView *>(QStringLiteral("listView"));
        ASSERT_TRUE(view);
        QStringList listed;
        // The dialog fills its model in the background, so the rows under the view's root are read
        // every 20 ms for up to 10 s, stopping once both folders appear. On timeout the last
        // listing is still checked and printed.
        for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QTest::qWait(20)) {
            listed.clear();
            const QAbstractItemModel *model = view->model();
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
                listed << model->index(row, 0, view->rootIndex()).data().toString();
            if (listed.size() >= 2)
                break;
        }
        EXPECT_TRUE(listed.contains(QStringLiteral(".local"))) << listed.join('|').toStdString();
    }
}

TEST(SorvikWindow, BusyWindowRefusesToCloseAndToStartAgain)
{
    QTemporaryDir dir;
    FakeMessages boxes;
    TfrmPrincipal w(dir.filePath(QStringLiteral("backup.ini")), &boxes);
    BackupSettings &s = w.settings();
    s.pelmoraDatabase = dir.filePath(QStringLiteral("pelmora.gdb"));
    // The database file gets 150000 random bytes against a disk size of 65536 with spanning on,
    // which is over two disks' worth if the bytes barely shrink. The run reaches an OK/Cancel
    // question, and the test uses it as its moment to look at the busy window.
    writeBytes(s.pelmoraDatabase, randomBytes(4, 150000));
    s.backupArchive = dir.filePath(QStringLiteral("copia.zip"));
    s.multipleDisks = true;
    s.diskSize = 65536;
    w.show();
    w.lstBackup->setCurrentRow(0);

    bool checked = false;
    boxes.okCancelAnswer = [&](const QString &) {
        // The question may be asked more than once, so the checks run only on the first. Every
        // answer is true so the backup goes on to its end.
        if (!checked) {
            checked = true;
            EXPECT_TRUE(w.labWait->isVisible());
            EXPECT_TRUE(w.prgBackup->isVisible());
            EXPECT_EQ(w.labWait->text(), QStringLiteral("Aguarde, compactando dados..."));
            EXPECT_TRUE(SaveScreenshot(&w, QStringLiteral("sorvik_main_busy.png")));
            // close() returning false shows the busy window refused to close, and the nested
            // double click adds no box, so no second backup was started.
            EXPECT_FALSE(w.close());
            const qsizetype before = boxes.shown.size();
            w.lstBackupDblClick();
            EXPECT_EQ(boxes.shown.size(), before);
        }
        return true;
    };
    w.lstBackupDblClick();
    EXPECT_TRUE(checked);
    EXPECT_EQ(boxes.shown.last(), QStringLiteral("info: Backup Concluído com sucesso !!! "));
    EXPECT_FALSE(w.labWait->isVisible());
    EXPECT_FALSE(w.prgBackup->isVisible());
    EXPECT_EQ(w.prgBackup->value(), 0);

    // Idle again: it closes, and the settings reach the file.
    EXPECT_TRUE(w.close());
    // s was changed through the reference to the window's settings, so the file must hold the
    // database path, archive, spanning flag and disk size set above.
    EXPECT_EQ(BackupSettings::load(dir.filePath(QStringLiteral("backup.ini"))), s);
}

TEST(SorvikWindow, RestoreFormNeedsBothFields)
{
    FakeMessages boxes;
    TfrmRestore f(boxes);
    f.show();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Restaurar"));
    f.edtFileBackup->setText(QStringLiteral("/home/ana/Backups/copia-2024-03-15.zip"));
    f.edtDirDestino->setText(QStringLiteral("/home/ana/.local/share/Valtri/Pelmora"));
    EXPECT_TRUE(SaveScreenshot(&f, QStringLiteral("sorvik_restore.png")));
    // The archive is checked before the folder: an empty archive gives its message even with a
    // folder given, and a folder of two spaces is refused like an empty one.
    const struct
    {
        const char *archive, *folder, *message;
    } rows[] = {
        {"", "", "Informe a localização do arquivo de Backup !!!"},
        {"", "/tmp", "Informe a localização do arquivo de Backup !!!"},
        {"/tmp/copia.zip", "  ", "Informe a localização do Diretório de destino !!!"},
    };
    for (const auto &r : rows) {
        boxes.shown.clear();
        f.edtFileBackup->setText(QString::fromLatin1(r.archive));
        f.edtDirDestino->setText(QString::fromLatin1(r.folder));
        f.btnOkClick();
        EXPECT_EQ(boxes.shown, QStringList(QStringLiteral("info: ") + QString::fromUtf8(r.message)));
        EXPECT_TRUE(f.isVisible());
    }
    boxes.shown.clear();
    f.edtFileBackup->setText(QStringLiteral("/tmp/copia.zip"));
    f.edtDirDestino->setText(QStringLiteral("/tmp"));
    f.btnOkClick();
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(f.result(), QDialog::Accepted);
}

TEST(SorvikWindow, OptionsFormShowsAndStoresEverySetting)
{
    BackupSettings s;
    s.kolvarDatabase = QStringLiteral("/srv/valtri/Kolvar/KOLVAR.GDB");
    s.pelmoraDatabase = QStringLiteral("/srv/valtri/Pelmora/PELMORA.GDB");
    s.pagonDatabase = QStringLiteral("/srv/valtri/Pagon/PAGON.GDB");
    s.tessorDatabase = QStringLiteral("/srv/valtri/Tessor/TESSOR.GDB");
    s.backupArchive = QStringLiteral("/media/ana/BACKUP/copia.zip");
    s.multipleDisks = false;
    s.diskSize = 700000;
    s.includeSubfolders = true;
    TfrmOpcoes f;
    f.load(s);
    f.show();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Opções"));
    // The size goes with the spanning box.
    EXPECT_FALSE(f.edtNumBytes->isEnabled());
    EXPECT_FALSE(f.labNumBytes->isEnabled());
    f.chkMultiplosDiscos->setChecked(true);
    EXPECT_TRUE(f.edtNumBytes->isEnabled());
    EXPECT_TRUE(f.labNumBytes->isEnabled());
    EXPECT_TRUE(SaveScreenshot(&f, QStringLiteral("sorvik_options.png")));

    BackupSettings back;
    f.store(&back);
    // Only the ticked box differs from s. Every other field comes back as loaded, including the
    // disk size of 700000, even though its field was disabled when loaded.
    s.multipleDisks = true;
    EXPECT_EQ(back, s);
}

TEST(SorvikWindow, DatabasePickersListTheSystemsDatabaseFiles)
{
    QTemporaryDir dir;
    for (const char *name : {"PELMORA.FDB", "kolvar.fdb", "antigo.gdb", "notas.txt"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TfrmOpcoes form;
    // The field's text is set before createDialog, and the chooser lists this temporary folder
    // from it.
    form.edtFileNamePelmora->setText(dir.filePath(QStringLiteral("PELMORA.FDB")));
    const std::unique_ptr<QFileDialog> chooser(form.edtFileNamePelmora->createDialog());
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(chooser->nameFilters(),
              (QStringList{QStringLiteral("Arquivos do Interbase (*.fdb *.gdb)"), QStringLiteral("Todos os arquivos (*)")}));
    chooser->resize(640, 400);
    chooser->show();

    // The folder is read in the background: wait for the three database files.
    auto *view = chooser->findChild<QListView *>(QStringLiteral("listView"));
    ASSERT_TRUE(view);
    QStringList listed;
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QTest::qWait(20)) {
        listed.clear();
        const QAbstractItemModel *model = view->model();
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
            listed << model->index(row, 0, view->rootIndex()).data().toString();
        if (listed.size() >= 3)
            break;
    }
    // The model's row order is not relied on. After the sort, the upper-case PELMORA.FDB comes
    // first because P sorts before any lower-case letter.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("PELMORA.FDB"), QStringLiteral("antigo.gdb"), QStringLiteral("kolvar.fdb")}));
    EXPECT_TRUE(SaveScreenshot(chooser.get(), QStringLiteral("sorvik_database_chooser.png")));
}
