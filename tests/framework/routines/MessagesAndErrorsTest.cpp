#include "framework/routines/Application.h"
#include "framework/routines/Errors.h"
#include "framework/routines/SystemErrors.h"
#include "framework/routines/MessageBoxParent.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTranslator>
#include <cerrno>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using Icon = MessageBoxProvider::Icon;
using Sound = MessageBoxProvider::Sound;

TEST(MessageBoxes, NoticesCarryTheirCaptionIconAndBeep)
{
    TestHooks hooks;
    RecordingMessageBoxProvider &rec = hooks.boxes;

    ShowError("falhou");
    ShowWarning("cuidado\r\nlinha 2");
    ShowInfo("");   // an empty message still shows the box

    ASSERT_EQ(rec.shown.size(), 3);
    EXPECT_EQ(rec.shown[0].icon, Icon::Error);
    EXPECT_EQ(rec.shown[0].caption, "Erro");
    EXPECT_EQ(rec.shown[0].text, "falhou");
    EXPECT_EQ(rec.shown[1].icon, Icon::Warning);
    EXPECT_EQ(rec.shown[1].caption, "Atenção!");
    EXPECT_EQ(rec.shown[1].text, "cuidado\r\nlinha 2");   // shown unchanged
    EXPECT_EQ(rec.shown[2].icon, Icon::Information);
    EXPECT_EQ(rec.shown[2].caption, "Informação");
    EXPECT_EQ(rec.beeps, QList<Sound>({Sound::Short, Sound::Short, Sound::Short}));
}

TEST(MessageBoxes, QuestionsReturnTheSystemsAnswerCodes)
{
    TestHooks hooks;
    RecordingMessageBoxProvider &rec = hooks.boxes;

    rec.answers = {MessageBoxProvider::Yes, MessageBoxProvider::No};
    EXPECT_TRUE(Confirm("apagar?"));
    EXPECT_FALSE(Confirm("apagar?"));
    EXPECT_FALSE(Confirm("apagar?"));   // closed without an answer
    EXPECT_TRUE(rec.beeps.isEmpty());   // Confirm does not beep

    rec.answers = {MessageBoxProvider::Yes, MessageBoxProvider::No, MessageBoxProvider::Cancel};
    EXPECT_EQ(ConfirmCancel("salvar?"), 6);
    EXPECT_EQ(ConfirmCancel("salvar?"), 7);
    EXPECT_EQ(ConfirmCancel("salvar?"), 2);
    EXPECT_EQ(ConfirmCancel("salvar?"), 2);   // the close box
    EXPECT_EQ(rec.beeps, QList<Sound>(4, Sound::Question));
    EXPECT_EQ(rec.shown.last().caption, "Confirmação");
}

namespace {

// Presses Escape on whatever modal box opens, noting its caption and buttons.
struct EscapePresser
{
    QString caption;
    QStringList buttons;
    QWidget *parent = nullptr;
    QTimer timer;

    EscapePresser()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                caption = box->windowTitle();
                parent = box->parentWidget();
                buttons.clear();
                for (QAbstractButton *b : box->buttons())
                    buttons << b->text();
                buttons.sort();
                QTest::keyClick(box, Qt::Key_Escape);
            }
        });
        timer.start();
    }
};

} // namespace

// The real boxes: Escape must answer No to Confirm and Cancel to ConfirmCancel.
TEST(MessageBoxes, QtBoxesAnswerEscapeAsThePartSays)
{
    setMessageBoxProvider(nullptr);   // the program's own boxes
    EscapePresser presser;

    // The messages ask to answer "SIM" or "NÃO": the box says those words.
    EXPECT_FALSE(Confirm("Continuar?"));
    EXPECT_EQ(presser.caption, "Confirmação");
    EXPECT_EQ(presser.buttons, QStringList({"&Não", "&Sim"}));

    EXPECT_EQ(ConfirmCancel("Salvar alterações?"), 2);
    EXPECT_EQ(presser.buttons, QStringList({"&Não", "&Sim", "Cancelar"}));

    ShowWarning("Aviso");
    EXPECT_EQ(presser.caption, "Atenção!");
}

// A box opens over the window its caller names, whichever window is active; unnamed, over the
// active one.
TEST(MessageBoxes, AQtBoxOpensOverTheWindowNamedNotTheActiveOne)
{
    setMessageBoxProvider(nullptr);
    QWidget active, named;
    active.show();
    named.show();
    QApplication::setActiveWindow(&active);
    EscapePresser presser;

    ShowInfo(&named, QStringLiteral("Importação gerada com sucesso !"));
    EXPECT_EQ(presser.caption, "Informação");
    EXPECT_EQ(presser.parent, &named);
    ShowError(&named, QStringLiteral("Não foi possivel Carregar o arquivo xml"));
    EXPECT_EQ(presser.parent, &named);
    {
        MessageBoxParent over(&named);
        EXPECT_FALSE(Confirm(QStringLiteral("Continuar?")));
        EXPECT_EQ(presser.parent, &named);
        EXPECT_EQ(MessageBoxParent::Current(), &named);
    }
    EXPECT_EQ(MessageBoxParent::Current(), nullptr);
    QApplication::setActiveWindow(&active);
    ShowWarning(QStringLiteral("Aviso"));
    EXPECT_NE(presser.parent, &named);
}

// A new user met "Yes", "Cancel" and "Open" in the file dialogs and standard boxes: Qt's own
// Brazilian Portuguese texts are loaded at start-up.
TEST(MessageBoxes, QtsOwnTextsArePortuguese)
{
    // The test's own set of translators goes at its end; the ones the tests' start installed
    // stay, as the later tests of this program expect them.
    const QList<QTranslator *> before = qApp->findChildren<QTranslator *>();
    ASSERT_GE(InstallPortugueseTranslations(*qApp), 1) << "qt6-translations-l10n is not installed";
    struct Uninstall
    {
        QList<QTranslator *> keep;
        ~Uninstall()
        {
            for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
                if (keep.contains(t))
                    continue;
                QCoreApplication::removeTranslator(t);
                delete t;
            }
        }
    } uninstall{before};

    // A box with Qt's standard buttons, as VtSorvik's questions have.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmação"),
                    QStringLiteral("Deseja iniciar a operação de BACKUP ???\nResponda SIM ou NÃO."),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.show();
    QApplication::processEvents();
    QStringList buttons;
    for (QAbstractButton *b : box.buttons())
        buttons << b->text();
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"&Não", "&Sim", "Cancelar"}));
    EXPECT_TRUE(SaveScreenshot(&box, QStringLiteral("question_box_pt.png")));

    // The file dialog Qt draws itself (the one offscreen and on desktops without a portal).
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Backups"));
    QFileDialog dialog(nullptr, QStringLiteral("Abrir Fórmula"), dir.path(),
                       QStringLiteral("Arquivos Fontes de Apuração (*.apu);;Todos os Arquivos (*.*)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.resize(640, 400);
    dialog.show();
    QApplication::processEvents();
    QStringList texts;
    for (QLabel *l : dialog.findChildren<QLabel *>())
        texts << l->text();
    for (QAbstractButton *b : dialog.findChild<QDialogButtonBox *>()->buttons())
        texts << b->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("&Abrir"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Cancelar"))) << texts.join('|').toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("&Open")));
    // The kinds in the list, which Qt's catalogue lacks.
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms"), QStringLiteral("Pasta"));
    EXPECT_TRUE(SaveScreenshot(&dialog, QStringLiteral("file_dialog_pt.png")));
    dialog.close();
}

// "No such file or directory" inside a Portuguese message: the errors of file operations are
// told in Portuguese.
TEST(SysErrors, SystemErrorTextsArePortuguese)
{
    const struct { int errnum; const char *text; } cases[] = {
        {ENOENT, "arquivo ou pasta não encontrado"}, {EACCES, "acesso negado"}, {ENOSPC, "disco cheio"},
        {EROFS, "disco somente para leitura"}, {EEXIST, "o arquivo já existe"}, {ENOTDIR, "não é uma pasta"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SystemErrorText(c.errnum), QString::fromUtf8(c.text)) << c.errnum;
        // The C library's (and Qt's) English text of the same error.
        EXPECT_EQ(PortugueseErrorText(QString::fromLocal8Bit(strerror(c.errnum))), QString::fromUtf8(c.text)) << c.errnum;
    }
    EXPECT_EQ(PortugueseErrorText(QStringLiteral("Permission denied")), QStringLiteral("acesso negado"));
    // A text the table does not know is kept.
    EXPECT_EQ(PortugueseErrorText(QStringLiteral("algo diferente")), QStringLiteral("algo diferente"));

    QTemporaryDir dir;
    QFile missing(dir.filePath(QStringLiteral("nao_existe/arquivo.txt")));
    EXPECT_FALSE(missing.open(QIODevice::ReadOnly));
    // The tests run with Qt's Portuguese texts, as the program: Qt's own wording of the error
    // comes through.
    EXPECT_EQ(FileErrorText(missing), QStringLiteral("Não existe o arquivo ou pasta"));
}

TEST(SysErrors, FormatAndRaise)
{
    EXPECT_EQ(FormatMessage(sysmsg::CodeReplaced, {"CODIGO", "1", "2"}),
              "O valor no campo [CODIGO] estava duplicado e foi alterado de [1] para [2]");
    EXPECT_EQ(FormatMessage(sysmsg::InvalidPasswordAttemptsLeft, {2}), "Senha inválida falta(m) [2] tentativa(s) !");
    EXPECT_EQ(FormatMessage("100%% de [%s] e [%s]", {"a"}), "100% de [a] e [%s]");   // a missing argument stays
    EXPECT_EQ(FormatMessage("fim %", {}), "fim %");

    try {
        RaiseSysErrorFmt(sysmsg::BelowMinimum, {"QTD", 5});
        FAIL();
    } catch (const EsysDatabaseError &e) {
        EXPECT_EQ(e.message(), "O contéudo no campo [QTD] deve ser maior ou igual a [5]");
        EXPECT_STREQ(e.what(), "O contéudo no campo [QTD] deve ser maior ou igual a [5]");
    }
    EXPECT_THROW(RaiseSysError(sysmsg::AccessDenied), EsysDatabaseError);
}

TEST(SysErrors, PicturesOfTheKinds)
{
    EXPECT_EQ(RecordErrorPicture(rekEmptyField, true), "GREEN");
    EXPECT_EQ(RecordErrorPicture(rekEmptyField, false), "EDIT");
    EXPECT_EQ(RecordErrorPicture(rekDatabase, false), "RED");
    EXPECT_EQ(RecordErrorPicture(rekCodeReplaced, true), "USER_CHANGED");
    EXPECT_EQ(RecordErrorPicture(rekDuplicate, false), "KEY_ERROR");
    EXPECT_EQ(RecordErrorPicture(rekStillReferenced, false), "DEPENDE");
    EXPECT_EQ(RecordErrorPicture(rekAboveMaximum, true), "GREEN");
}

// Validation lists an advisable (ignorable) and an obligatory message; the user ignores the
// errors; validation runs again; only the obligatory one still blocks the save.
TEST(ErrorLists, IgnoreCycle)
{
    ErrorLists lists;
    QLineEdit nome, cidade;
    const QString advisable = FormatMessage(sysmsg::FieldAdvisable, {"Fone"});
    const QString required = FormatMessage(sysmsg::FieldRequired, {"Nome"});

    auto validate = [&] {
        lists.Errors.Clear();
        lists.AddError(advisable, &cidade, true, rekEmptyField);
        lists.AddError(required, &nome, false, rekEmptyField);
        lists.AddError(required, &nome, false, rekEmptyField);   // the same message twice: once
        lists.AddError("   ", &nome, false, rekEmptyField);      // blank: never added
    };

    validate();
    EXPECT_EQ(lists.Errors.Count(), 2);
    EXPECT_EQ(lists.PendingErrorCount(), 2);
    EXPECT_EQ(lists.Errors.Items(0).Control, &cidade);

    lists.IgnoreErrors();
    EXPECT_EQ(lists.IgnoredErrors.Count(), 1);
    EXPECT_EQ(lists.IgnoredErrors.Items(0).Message, advisable);
    EXPECT_EQ(lists.IgnoredErrors.Items(0).Kind, int(rekEmptyField));
    EXPECT_EQ(lists.PendingErrorCount(), 1);

    validate();   // the save runs again
    EXPECT_EQ(lists.Errors.Count(), 1);
    EXPECT_EQ(lists.Errors.Items(0).Message, required);
    EXPECT_EQ(lists.PendingErrorCount(), 1);   // the save stays refused

    lists.IgnoreErrors();   // the obligatory message cannot be ignored
    EXPECT_EQ(lists.PendingErrorCount(), 1);

    // A text that differs only in case is another message.
    lists.AddError(advisable.toUpper(), nullptr, true, rekEmptyField);
    EXPECT_EQ(lists.Errors.Count(), 2);
    EXPECT_EQ(lists.Errors.IndexOfMessage(advisable), -1);

    lists.ClearErrors();   // back to browse: ignoring ends
    EXPECT_EQ(lists.Errors.Count(), 0);
    EXPECT_EQ(lists.IgnoredErrors.Count(), 0);
    validate();
    EXPECT_EQ(lists.PendingErrorCount(), 2);

    EXPECT_THROW(lists.Errors.Items(5), SysError);
}
