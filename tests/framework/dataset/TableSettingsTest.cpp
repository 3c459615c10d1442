// The per-table settings file "<table>.def": search columns and order, and the values carried
// into the next new record, read from and written in the bytes existing installations hold,
// whatever the machine's locale.

#include "tests/support/SourceTree.h"
#include "tests/support/QtPrinters.h"

#include "framework/config/Configuration.h"
#include "tests/support/TestHooks.h"
#include "framework/dataset/RegisterTable.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <clocale>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class TableSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hooks.setConfigFolders({dir.path() + "/", dir.path() + "/sys/", dir.path() + "/maker/"});
        screen.setObjectName("TDlgCadRepresentante");
        t = new TSysTable(&screen);
        t->setObjectName("defTable");
        t->TableName = "Representante";
        t->LoadFromFile = true;
        t->AccessItem = &rights;
        t->addField("ID_REPRESENTANTE", FieldType::Integer);
        t->addField("RE_RAZAO_SOCIAL", FieldType::String, 60).setDisplayLabel("Razão social");
        t->addField("RE_TIPO", FieldType::String, 1).setDisplayLabel("Tipo");
        t->addField("RE_CIDADE", FieldType::String, 40).setDisplayLabel("Cidade");
        t->addField("RE_ALIQUOTA", FieldType::Bcd).setDisplayLabel("Alíquota");
        t->addField("RE_DESDE", FieldType::Date).setDisplayLabel("Desde");
        t->addField("RE_ATIVO", FieldType::Boolean).setDisplayLabel("Ativo");
        t->addField("RE_SENHA", FieldType::String, 20).setVisible(false);
        t->addField("RE_CALC", FieldType::String, 20, FieldKind::Calculated);
        t->open();
    }
    // Each test may set a locale: the program's (the tests' start set it) comes back after it.
    void TearDown() override
    {
        QLocale::setDefault(savedLocale);
        std::setlocale(LC_ALL, savedCLocale.constData());
    }
    const QLocale savedLocale;
    const QByteArray savedCLocale = std::setlocale(LC_ALL, nullptr);
    QString file() const { return t->SettingsFileName(); }
    void useFixture()
    {
        QFile::copy(SourcePath() + "/tests/framework/dataset/fixtures/Representante.def", file());
    }
    TValidCommand &cmd(const char *field) { return t->Commands().Items(t->Commands().IndexOfField(t, field)); }

    QTemporaryDir dir;
    TestHooks hooks;
    QObject screen;
    TSysTable *t = nullptr;
    FixedAccessRights rights{31};
};

TEST_F(TableSettings, AnInstallationsFileIsReadUnderTheCLocale)
{
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, "C");
    useFixture();
    EXPECT_EQ(file(), dir.path() + "/Representante.def");
    t->LoadDisplays();
    EXPECT_EQ(t->DisplayFields, QStringList({"id_representante", "re_razao_social", "re_cidade"}));
    EXPECT_EQ(t->OrderFields, QStringList({"re_cidade"}));   // re_tipo is not a display column

    t->LoadDuplicates();
    EXPECT_FALSE(t->DuplicatesChanged);
    EXPECT_EQ(t->Commands().Count(), 5);   // the missing field and the other screen's dataset are skipped
    EXPECT_EQ(cmd("RE_CIDADE").DefaultValue, QVariant("São Paulo"));
    EXPECT_EQ(cmd("RE_ALIQUOTA").DefaultValue, QVariant::fromValue(Money::parse("1.5")));
    EXPECT_EQ(cmd("RE_DESDE").DefaultValue, QVariant(QDate(2024, 12, 31)));
    EXPECT_FALSE(cmd("RE_DESDE").Carried());
    EXPECT_TRUE(cmd("RE_TIPO").UseDefault());
    EXPECT_TRUE(cmd("RE_TIPO").has(voDuplicate));
    EXPECT_FALSE(cmd("RE_TIPO").Reserved);
}

TEST_F(TableSettings, WritingGivesTheSameBytesUnderAnyLocale)
{
    QByteArray written[2];
    int i = 0;
    for (const char *locale : {"pt_BR", "C"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        std::setlocale(LC_ALL, locale == QByteArray("C") ? "C" : "pt_BR.UTF-8");
        QFile::remove(file());
        useFixture();
        t->Commands().Clear();
        t->LoadDisplays();
        t->LoadDuplicates();
        t->DuplicatesChanged = true;
        t->SaveDuplicates();
        t->SaveDisplays();
        written[i++] = readAll(file());
    }
    EXPECT_EQ(written[0], written[1]);
    const QByteArray &bytes = written[0];
    EXPECT_TRUE(bytes.contains("defTable_RE_ALIQUOTA=1,5\r\n"));
    EXPECT_TRUE(bytes.contains("defTable_RE_DESDE=31/12/2024\r\n"));
    EXPECT_TRUE(bytes.contains("defTable_RE_CIDADE=S\xe3o Paulo\r\n"));
    EXPECT_TRUE(bytes.contains("[Display]\r\nid_representante=1\r\nre_razao_social=1\r\nre_cidade=1\r\n"));
    EXPECT_FALSE(bytes.contains("NAO_EXISTE"));   // dropped: the file is written from the commands
    EXPECT_FALSE(bytes.contains("outraTela"));
}

TEST_F(TableSettings, WithoutAFileEveryVisibleDataFieldIsShownInNoOrder)
{
    t->LoadDisplays();
    EXPECT_EQ(t->DisplayFields, QStringList({"id_representante", "re_razao_social", "re_tipo", "re_cidade",
                                             "re_aliquota", "re_desde", "re_ativo"}));
    EXPECT_TRUE(t->OrderFields.isEmpty());
    t->close();
    try {
        t->LoadDisplays();
        ADD_FAILURE();
    } catch (const EsysDatabaseError &e) {
        EXPECT_EQ(e.message(), "LoadDisplays: base de dados deve estar aberta !");
    }
}

TEST_F(TableSettings, UntouchedSettingsAreNotRewritten)
{
    useFixture();
    t->LoadDisplays();
    t->LoadDuplicates();
    auto duplicates = [](const QByteArray &bytes) {
        const qsizetype start = bytes.indexOf("[Duplicates]");
        const qsizetype end = bytes.indexOf("\n[", start);
        return bytes.mid(start, end < 0 ? -1 : end - start).trimmed();
    };
    const QByteArray before = readAll(file());
    t->OrderFields = QStringList({"re_razao_social"});
    t->SaveDuplicates();
    t->SaveDisplays();
    const QByteArray after = readAll(file());
    EXPECT_EQ(duplicates(after), duplicates(before));
    EXPECT_TRUE(after.contains("[OrderBy]\r\nre_razao_social=1\r\n"));

    // Closed again with the same columns: the file is not written at all.
    const QDateTime old(QDate(2020, 1, 1), QTime(12, 0));
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    t->SaveDisplays();
    EXPECT_EQ(QFileInfo(file()).lastModified(), old);
    EXPECT_EQ(readAll(file()), after);
    // Another order is written.
    t->OrderFields = QStringList({"re_cidade"});
    t->SaveDisplays();
    EXPECT_NE(QFileInfo(file()).lastModified(), old);
    EXPECT_TRUE(readAll(file()).contains("[OrderBy]\r\nre_cidade=1\r\n"));
}

TEST_F(TableSettings, CarriedValuesFillTheNextNewRecord)
{
    useFixture();
    t->LoadDuplicates();
    // RE_ATIVO is carried from the record on screen; RE_TIPO always gets its standard value.
    t->append();
    EXPECT_EQ(t->fieldByName("RE_TIPO").value(), QVariant("0"));
    EXPECT_EQ(t->fieldByName("RE_CIDADE").value(), QVariant("São Paulo"));
    EXPECT_TRUE(t->fieldByName("RE_DESDE").isNull());   // not carried
    t->fieldByName("RE_TIPO").setValue("1");
    t->fieldByName("RE_ATIVO").setValue(true);
    t->SkipValidation = true;
    t->post();
    t->append();
    EXPECT_EQ(t->fieldByName("RE_TIPO").value(), QVariant("0"));
    EXPECT_EQ(t->fieldByName("RE_ATIVO").value(), QVariant(true));
    EXPECT_FALSE(t->Modified());
    t->cancel();
    // A copy of a stored record gets nothing carried.
    t->Loading = true;
    t->append();
    EXPECT_TRUE(t->fieldByName("RE_TIPO").isNull());
    t->cancel();
}

TEST_F(TableSettings, TheDuplicateChoicesOfferVisibleFieldsAndTakeTheUsersAnswers)
{
    t->fieldByName("RE_SENHA").setTag(9999);   // invisible but offered
    std::vector<TSysTable::DuplicateChoice> choices = t->DuplicateChoices();
    QStringList captions;
    for (const auto &c : choices)
        captions << c.caption;
    EXPECT_EQ(captions, QStringList({"ID_REPRESENTANTE", "Razão social", "Tipo", "Cidade", "Alíquota", "Desde",
                                     "Ativo", "RE_SENHA"}));
    EXPECT_FALSE(t->DuplicatesChanged);   // offering them changes no setting

    choices[4].carried = true;
    choices[4].value = "2,25";
    t->ApplyDuplicateChoices(choices);
    EXPECT_TRUE(t->DuplicatesChanged);
    EXPECT_TRUE(cmd("RE_ALIQUOTA").Carried());
    EXPECT_TRUE(cmd("RE_ALIQUOTA").UseDefault());
    EXPECT_EQ(cmd("RE_ALIQUOTA").DefaultValue, QVariant::fromValue(Money::parse("2.25")));
    EXPECT_FALSE(cmd("RE_TIPO").Carried());
    EXPECT_EQ(t->DuplicateChoices()[4].value, "2,25");

    // A number that cannot be read is refused, and no answer is taken.
    choices[2].carried = true;
    choices[4].value = "muito";
    EXPECT_THROW(t->ApplyDuplicateChoices(choices), SysError);
    EXPECT_FALSE(cmd("RE_TIPO").Carried());
    EXPECT_EQ(cmd("RE_ALIQUOTA").DefaultValue, QVariant::fromValue(Money::parse("2.25")));
}

TEST_F(TableSettings, AFileThatCannotBeWrittenIsTold)
{
    RecordingMessageBoxProvider &boxes = hooks.boxes;
    hooks.setConfigFolders({"/proc/nao-gravavel/", "/x/", "/y/"});
    t->DuplicatesChanged = true;
    t->SaveDuplicates();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].text.startsWith("Não foi possível salvar o arquivo de configurações ["));
    EXPECT_TRUE(boxes.shown[0].text.endsWith("\r\n Verifique se o disco não está protegido ou se é FAT16."));
}

} // namespace

// The file is read again whenever it changed since it was last read, even by a text of the same
// size written over it in place; a table reading it again unchanged gets the same settings.
TEST_F(TableSettings, AFileChangedSinceItWasReadIsReadAgain)
{
    auto write = [&](const char *text, QIODevice::OpenMode mode) {
        QFile f(file());
        ASSERT_TRUE(f.open(mode));
        f.write(text);
    };
    write("[Display]\r\nre_tipo=1\r\n", QIODevice::WriteOnly | QIODevice::Truncate);
    t->LoadDisplays();
    EXPECT_EQ(t->DisplayFields, QStringList({"re_tipo"}));
    t->LoadDisplays();
    EXPECT_EQ(t->DisplayFields, QStringList({"re_tipo"}));
    write("[Display]\r\nre_desde=1\r\n", QIODevice::ReadWrite);   // over the old text, same size
    t->LoadDisplays();
    EXPECT_EQ(t->DisplayFields, QStringList({"re_desde"}));
    t->DisplayFields = {"re_ativo"};
    t->SaveDisplays();
    t->DisplayFields.clear();
    t->LoadDisplays();
    EXPECT_EQ(t->DisplayFields, QStringList({"re_ativo"}));
    QFile::remove(file());
    t->LoadDisplays();
    EXPECT_EQ(t->DisplayFields.size(), 7);   // no file: every visible data field
}
