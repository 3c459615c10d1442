// The widget binding: controls follow the record, typing starts an edit only when allowed,
// and a text that does not fit the field is refused.

#include "QtPrinters.h"

#include "framework/dataset/FieldLink.h"
#include "framework/sysTable.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Bound : ::testing::Test
{
    void SetUp() override
    {
        t.addField("ID", FieldType::Integer);
        t.addField("NOME", FieldType::String, 20);
        t.addField("ATIVO", FieldType::String, 1);
        t.AccessItem = &rights;
        t.open();
        t.Loading = true;
        for (int i = 1; i <= 2; ++i) {
            t.append();
            t.field(0).setValue(i);
            t.field(1).setValue(QString("Nome %1").arg(i));
            t.field(2).setValue(i == 1 ? "S" : "N");
            t.post();
        }
        t.Loading = false;
        t.first();
    }
    TSysTable t;
    FixedAccessRights rights{31};
    QWidget form;
};

TEST_F(Bound, ControlsFollowTheRecordAndWriteThroughTheDataset)
{
    auto *id = new QLineEdit(&form);
    auto *nome = new QLineEdit(&form);
    auto *ativo = new QCheckBox(&form);
    FieldLink idLink(id, &t, "ID"), nomeLink(nome, &t, "NOME"), ativoLink(ativo, &t, "ATIVO");
    EXPECT_EQ(nome->text(), "Nome 1");
    EXPECT_TRUE(ativo->isChecked());
    t.next();
    EXPECT_EQ(nome->text(), "Nome 2");
    EXPECT_FALSE(ativo->isChecked());

    QTest::keyClicks(nome, "x");
    EXPECT_EQ(t.state(), DataSetState::Edit);
    emit nome->editingFinished();
    EXPECT_EQ(t.fieldByName("NOME").asString(), "Nome 2x");
    EXPECT_TRUE(t.Modified());
    ativo->setChecked(true);
    EXPECT_EQ(t.fieldByName("ATIVO").asString(), "S");

    QSignalSpy refused(&idLink, &FieldLink::editRefused);
    id->setText("");
    QTest::keyClicks(id, "doze");
    emit id->editingFinished();
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(t.fieldByName("ID").asInteger(), 2);
    EXPECT_EQ(id->text(), "2");

    t.cancel();
    EXPECT_EQ(nome->text(), "Nome 2");
    EXPECT_EQ(id->property("dataField").toString(), "ID");
}

TEST_F(Bound, WithoutTheEditRightTypingChangesNothing)
{
    rights.Options = accessright::Browse;
    auto *nome = new QLineEdit(&form);
    FieldLink link(nome, &t, "NOME");
    QSignalSpy refused(&link, &FieldLink::editRefused);
    QTest::keyClicks(nome, "x");
    EXPECT_EQ(t.state(), DataSetState::Browse);
    EXPECT_EQ(refused.count(), 1);   // "Acesso negado !"
    EXPECT_EQ(nome->text(), "Nome 1");

    link.setAutoEdit(false);   // the screens turn auto-edit off without the right
    EXPECT_TRUE(nome->isReadOnly());
}

} // namespace
