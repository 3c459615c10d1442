#include "fiscal/common/ImportProblemDialog.h"
#include "fiscal/common/ImportProblemList.h"
#include "framework/routines/Cp1252.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"
#include "tests/support/TestHooks.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(ImportProblemList, KeysAreCaseBlindAndTheFirstLineOfAKeyWins)
{
    struct Add { const char *key, *text; int kind; };
    const Add adds[] = {
        {"abc", "primeiro", ImportProblemList::Error},
        {"ABC", "repetido em maiúsculas", ImportProblemList::Warning},   // same key
        {"abc", "repetido", ImportProblemList::Warning},                 // same key
        {"", "chave vazia", ImportProblemList::Warning},
        {"", "outra chave vazia", ImportProblemList::Error},             // same (empty) key
        {"k2", "tipo dois", 2},                                          // neither kind
        {"k3", "aviso", ImportProblemList::Warning},
    };
    ImportProblemList list;
    EXPECT_EQ(list.ErrorCount(), 0);
    EXPECT_EQ(list.WarningCount(), 0);
    for (const Add &a : adds)
        list.AddMessage(QString::fromUtf8(a.key), QString::fromUtf8(a.text), a.kind);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Lines()[0].text, QStringLiteral("primeiro"));
    EXPECT_EQ(list.Lines()[0].kind, ImportProblemList::Error);
    EXPECT_EQ(list.Lines()[1].text, QStringLiteral("chave vazia"));
    EXPECT_EQ(list.Lines()[2].text, QStringLiteral("tipo dois"));
    EXPECT_EQ(list.Lines()[3].text, QStringLiteral("aviso"));
    EXPECT_EQ(list.ErrorCount(), 1);
    EXPECT_EQ(list.WarningCount(), 2);
}

TEST(ImportProblemList, SavesTheTextsInOrderAsCodePage1252AndReportsAFailedSave)
{
    QTemporaryDir dir;
    ImportProblemList list;
    const QString empty = dir.filePath("vazio.txt");
    list.SaveToFile(empty);
    EXPECT_EQ(fileBytes(empty), QByteArray());   // an empty list gives an empty file

    list.AddMessage("1", QStringLiteral("Nota 45 já está lançada !"), ImportProblemList::Error);
    list.AddMessage("2", QStringLiteral("segunda"), 2);
    const QString path = dir.filePath("Erros.txt");
    list.SaveToFile(path);
    EXPECT_EQ(fileBytes(path), cp1252::encode(QStringLiteral("Nota 45 já está lançada !\r\nsegunda\r\n")));

    // A folder that does not exist: the failure is raised, not swallowed.
    EXPECT_THROW(list.SaveToFile(dir.filePath("nao/existe/Erros.txt")), SysError);
}

TEST(ImportProblemDialog, ShowsTheListHidesOnCloseAndReportsAFailedSave)
{
    TestHooks hooks;
    TsysDlgErroImportacao *dlg = NewImportProblemDialog();
    ASSERT_EQ(sysDlgErroImportacao, dlg);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Resumo da validação"));
    EXPECT_EQ(dlg->def_btnCancelar->text(), QStringLiteral("&Fechar"));
    dlg->List().AddMessage("7", QStringLiteral("[7]Código do imposto não existe! No regime Tributário"), 0);
    dlg->AddMessage("a", QStringLiteral("Nota 45 de 11222333000181 em 05/03/2024 já está lançada !"), 0);
    dlg->AddMessage("w", QStringLiteral("CFOP 9.999 da nota 46 não indica entrada nem saída: linha ignorada"), 1);
    dlg->show();
    QApplication::processEvents();
    EXPECT_EQ(dlg->lstErros->count(), 3);
    EXPECT_EQ(dlg->ErrorCount(), 2);
    EXPECT_EQ(dlg->WarningCount(), 1);
    EXPECT_TRUE(SaveScreenshot(dlg, "import_problem_list.png"));

    QTemporaryDir dir;
    TsysDlgErroImportacao::ChooseSaveFile = [&](QWidget *) { return dir.filePath("sem/pasta/Erros.txt"); };
    dlg->btnSalvarClick();
    ASSERT_EQ(hooks.boxes.shown.size(), 1);
    EXPECT_TRUE(hooks.boxes.shown.first().text.contains(QStringLiteral("Erros.txt")));
    TsysDlgErroImportacao::ChooseSaveFile = [&](QWidget *) { return dir.filePath("Erros.txt"); };
    dlg->btnSalvarClick();
    EXPECT_TRUE(QFile::exists(dir.filePath("Erros.txt")));

    dlg->def_btnCancelar->click();   // "&Fechar" hides, never frees
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(sysDlgErroImportacao, dlg);
    FreeImportProblemDialog();
    EXPECT_EQ(sysDlgErroImportacao, nullptr);
}
