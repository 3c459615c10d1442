#pragma once
// RegistersTest: the registers of this area on a fresh database, as the program runs them: the
// context of user "ana" working on company 1, branch 1, in March 2024; municipalities Salvador
// (1, BA) and São Paulo (2, SP); tax office 1; the regime "NORMAL" (ICMS 5 and IPI 40) and the
// regime "SIMPLES" (ICMS 5 only); company 1 "EMPRESA UM" with its head office, branch 1 "MATRIZ",
// valid from January 2020. Screens open with every right.

#include "framework/register/RegisterScreen.h"
#include "framework/routines/Errors.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/db/Statement.h"
#include "tests/support/FrameworkDbTest.h"
#include "tests/support/TestPaths.h"
#include "tests/support/QtPrinters.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <gtest/gtest.h>
#include <memory>


class RegistersTest : public FrameworkDbTest
{
protected:
    void SetUp() override
    {
        FrameworkDbTest::SetUp();
        for (const auto &[id, name, uf] : {std::tuple{1, "SALVADOR", "BA"}, {2, "SAO PAULO", "SP"}})
            call(QStringLiteral("SP_INSERT_MUNICIPIO"), {{QStringLiteral("PID_MUNICIPIO"), id},
                                                         {QStringLiteral("PMU_DESCRICAO"), QString::fromLatin1(name)},
                                                         {QStringLiteral("PID_UF"), QString::fromLatin1(uf)}});
        call(QStringLiteral("SP_INSERT_INFAZ"), {{QStringLiteral("PID_INFAZ"), 1},
                                                 {QStringLiteral("PIN_DESCRICAO"), QStringLiteral("INFAZ SALVADOR")}});
        call(QStringLiteral("SP_INSERT_IMPOSTO"), {{QStringLiteral("PID_IMPOSTO"), 40},
                                                   {QStringLiteral("PIM_DESCRICAO"), QStringLiteral("IPI")},
                                                   {QStringLiteral("PIM_TIPO"), QStringLiteral("03")}});
        normal = regime(QStringLiteral("NORMAL"), {5, 40});
        simples = regime(QStringLiteral("SIMPLES"), {5});
        addCompany(1, QStringLiteral("EMPRESA UM"));
        exec(QStringLiteral("update empresa set em_fantasia = 'UM' where id_empresa = 1"));
        addBranch(1, 1, QStringLiteral("MATRIZ"), branchInputs(normal));
        exec(QStringLiteral("set generator gen_filial to 1"));
        exec(QStringLiteral("set generator gen_empresa to 1"));
        const int group = addUser(QStringLiteral("fiscal"), 0);
        ana = addUser(QStringLiteral("ana"), group);
        logInAs(QStringLiteral("ana"), group);
        sysControl->Empresa = 1;
        sysControl->Estabelecimento = 1;
        sysControl->Ano = 2024;
        sysControl->Mes = 3;
    }

    void TearDown() override
    {
        screens.clear();
        accesses.clear();
        delete sysDataModules_Fiscal;
        sysDataModules_Fiscal = nullptr;
        FrameworkDbTest::TearDown();
    }

    int regime(const QString &name, const QList<int> &taxes)
    {
        const int id = call(QStringLiteral("SP_INSERT_REGIME_TRIBUTARIO"), {{QStringLiteral("PRE_DESCRICAO"), name}})
                           .value(QStringLiteral("RID_REGIME"))
                           .toInt32();
        int order = 1;
        for (int tax : taxes)
            call(QStringLiteral("SP_INSERT_IMPOSTO_REGIME"), {{QStringLiteral("PID_REGIME"), id},
                                                              {QStringLiteral("PID_IMPOSTO"), tax},
                                                              {QStringLiteral("PIR_VIGORA"), QDate(2000, 1, 1)},
                                                              {QStringLiteral("PIR_DEPENDE"), order++}});
        return id;
    }

    // What a branch needs to pass the register's row checks.
    QHash<QString, db::Value> branchInputs(int regimeId, bool headOffice = true)
    {
        return {{QStringLiteral("PID_REGIME"), regimeId},
                {QStringLiteral("PID_INFAZ"), 1},
                {QStringLiteral("PID_MUNICIPIO"), 1},
                {QStringLiteral("PFL_EXERCICIO_ABERTURA"), QDate(2020, 1, 1)},
                {QStringLiteral("PFL_RESPONSAVEL"), QStringLiteral("JOSE")},
                {QStringLiteral("PFL_CONTATO"), QStringLiteral("MARIA")},
                {QStringLiteral("PFL_MATRIZ"), QString::fromLatin1(headOffice ? "S" : "N")}};
    }

    void exec(const QString &sql) { conn().executeImmediate(sql); }
    qint64 count(const QString &sql) { return scalar(sql).toInt(); }
    QString text(const QString &sql) { return scalar(sql).toString(); }

    template <class Screen>
    Screen *open(int rights = 31)
    {
        accesses.push_back(std::make_unique<FixedAccessRights>(rights));
        auto s = std::make_unique<Screen>(accesses.back().get());
        s->setAttribute(Qt::WA_DeleteOnClose, false);
        s->EnsureCreated();
        s->resize(820, 600);
        s->show();
        s->activateWindow();
        QApplication::setActiveWindow(s.get());
        Screen *raw = s.get();
        screens.push_back(std::move(s));
        return raw;
    }

    // Loads a stored record as a double click on the search grid does.
    static void load(TDlgDefault &s, const QString &keyField, const QVariant &key)
    {
        s.LocateRecord({keyField}, {key});
        s.CopyQueryToTable(true, true);
    }

    // The messages the screen's message window lists.
    static QStringList listed(TDlgDefault &s)
    {
        QStringList l;
        for (int i = 0; i < s.defTable->Errors().Count(); ++i)
            l << s.defTable->Errors().Items(i).Message;
        return l;
    }

    // A field of a dataset (a record, a detail row) set as a control would set it.
    static void set(MemoryDataSet *d, const char *field, const QVariant &v)
    {
        d->fieldByName(QString::fromLatin1(field)).setValue(v);
    }
    static void set(TDlgDefault *s, const char *field, const QVariant &v) { set(s->defTable, field, v); }

    // Saves the record as the Save button does; true when it was written (the record left edit).
    static bool save(TDlgDefault *s)
    {
        try {
            s->SaveRecord();
        } catch (const SilentAbort &) {
        }
        s->UpdateActions();
        return !s->defTable->isEditing();
    }

    // Types a text into a grid cell as the grid's editor does; true when the cell took it (no
    // box was shown).
    bool typeIntoCell(QTableView *view, int row, const char *field, const QString &text)
    {
        auto *model = qobject_cast<DataSetModel *>(view->model());
        const QModelIndex index = model->index(row, model->columnOf(QString::fromLatin1(field)));
        QAbstractItemDelegate *delegate = view->itemDelegateForIndex(index);
        QWidget *editor = delegate->createEditor(view->viewport(), {}, index);
        auto *edit = qobject_cast<QLineEdit *>(editor);
        if (!edit) {
            delete editor;
            ADD_FAILURE() << "no text editor for " << field;
            return false;
        }
        delegate->setEditorData(edit, index);
        edit->setText(text);
        const qsizetype told = boxes.texts().size();
        delegate->setModelData(edit, model, index);
        delete edit;
        return boxes.texts().size() == told;
    }

    // Saves a screenshot of the widget for a person to look at.
    static void shoot(QWidget *w, const QString &name)
    {
        QApplication::processEvents();
        EXPECT_TRUE(SaveScreenshot(w, name));
    }

    // The rights of each screen opened, kept as long as the screens.
    std::vector<std::unique_ptr<FixedAccessRights>> accesses;
    std::vector<std::unique_ptr<QWidget>> screens;
    int normal = 0;
    int simples = 0;
    int ana = 0;
};
