#pragma once
// A register screen over the test table CADTESTE, built as the program's registers are: the
// fields and commands on defTable, bound edits on the main page, an item detail in cached
// updates, the table's insert procedure.

#include "RegisterFixture.h"

#include "framework/register/RegisterScreen.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

class TDlgCadTeste : public TDlgDefault
{
    Q_OBJECT
public:
    explicit TDlgCadTeste(const AccessRights *access) : TDlgDefault(access)
    {
        setWindowTitle(QStringLiteral("Cadastro de Teste"));
        RegisterTest::declareFields(*defTable);
        defStoredProc_Insert->setStoredProcName(QStringLiteral("SP_INSERT_CADTESTE"));

        auto *page = new QVBoxLayout(MainPage());
        auto *form = new QFormLayout;
        page->addLayout(form);
        for (const char *name : {"ID_CADTESTE", "CT_NOME", "CT_CODIGO", "CT_VALOR", "CT_DATA", "CT_QTDE"}) {
            auto *edit = new FieldEdit(defDataSource, QString::fromLatin1(name), MainPage());
            edits.insert(QString::fromLatin1(name), edit);
            form->addRow(defTable->fieldByName(QString::fromLatin1(name)).displayLabel(), edit);
            const int at = defTable->Commands().IndexOfField(defTable, QString::fromLatin1(name));
            if (at >= 0)
                defTable->Commands().Items(at).SetControl(edit);
        }

        items = new TDetailQuery(&sysDataModules->conn(), this);
        items->setObjectName(QStringLiteral("qryItens"));
        RegisterTest::declareItemFields(*items);
        items->MasterSource = defTable;
        itemsView = new QTableView(MainPage());
        itemsModel = new DataSetModel(items, this);
        itemsView->setModel(itemsModel);
        itemsView->horizontalHeader()->setStretchLastSection(true);
        itemsView->verticalHeader()->hide();
        page->addWidget(itemsView, 1);
    }

    FieldEdit *edit(const char *name) const { return edits.value(QString::fromLatin1(name)); }

    QHash<QString, FieldEdit *> edits;
    TDetailQuery *items;
    QTableView *itemsView;
    DataSetModel *itemsModel;
};
