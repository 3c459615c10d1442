// The DMED file: a year as the golden file, field by field; the order of the records by the
// declarant's type, with and without holders of dependants; the refusals, which leave an earlier
// file as it was; the screen and its overwrite question.

#include "fiscal/declarations/DmedDialog.h"
#include "fiscal/declarations/DmedFile.h"
#include "tests/fiscal/declarations/DeclarationGolden.h"
#include "tests/fiscal/declarations/ServiceFixture.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

class DmedFileTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        exec("insert into contador (id_contador, co_nome, id_municipio, co_cpf, co_telefone) "
             "values (1, 'JOSE DA SILVA CONTADOR', 1, '12345678909', '(71) 3333-4444')");
        const struct { int id; const char *cpf, *nome; } payers[] = {
            {20, "11111111111", "ANA PAGADORA"}, {21, "22222222222", "BRUNO PAGADOR"}, {22, "33333333333", "CARLA SEM DEPENDENTES"}};
        for (const auto &p : payers) {
            person(p.id, 1, "", p.cpf, "");
            db::Statement st(conn(), QStringLiteral("update representante set re_razao_social = :n where id_representante = :id"));
            st.bind("n", p.nome);
            st.bind("id", p.id);
            st.execute();
        }
        person(23, 1, "44555666000172", "", "");   // a company pays too, but is no individual
    }

    void dependant(int id, int pessoa, const char *cpf, const QDate &birth, const char *name)
    {
        call("SP_INSERT_DEPENDENTE", {{"PID_DEPENDENTE", id}, {"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", pessoa},
                                      {"PDE_CPF", cpf}, {"PDE_DATA_NASCIMENTO", birth}, {"PDE_NOME", name}});
    }

    void seedYear(bool withDependants = true)
    {
        int id = 1;
        auto paid = [&](int pessoa, const QDate &d, const char *amount, int tax = Iss) {
            service(false, {.id = id, .nota = 100 + id, .pessoa = pessoa, .data = d,
                            .lines = {{tax, "5", amount, "0", "0", nullptr, amount}}});
            ++id;
        };
        paid(20, QDate(2023, 1, 10), "1000.00");
        paid(20, QDate(2023, 12, 31), "234.56");
        paid(21, QDate(2023, 6, 1), "500.00");
        paid(22, QDate(2023, 7, 1), "80.00");
        paid(23, QDate(2023, 7, 1), "900.00");          // no CPF
        paid(22, QDate(2024, 1, 2), "70.00");           // another year
        paid(22, QDate(2023, 8, 1), "60.00", Icms);     // another tax
        if (withDependants) {
            dependant(1, 20, "55555555555", QDate(2010, 5, 6), "FILHO DE ANA");
            dependant(2, 20, "44444444444", QDate(2012, 1, 2), "FILHA DE ANA");
            dependant(3, 21, "66666666666", QDate(2000, 3, 4), "ESPOSA DE BRUNO");
        }
    }

    DmedOptions options(const char *tipo = "1") const
    {
        DmedOptions o;
        o.empresa = 1;
        o.filial = 1;
        o.anoLayout = QStringLiteral("2016");
        o.anoMovimento = 2023;
        o.tipoDeclarante = QString::fromLatin1(tipo);
        o.mesTrabalho = QDate(2024, 3, 1);
        o.contadorCpf = QStringLiteral("12345678909");
        o.contadorNome = QStringLiteral("JOSE DA SILVA CONTADOR");
        o.contadorTelefone = QStringLiteral("(71) 3333-4444");
        o.fileName = dir.filePath("DMED.TXT");
        return o;
    }

    QStringList tags() const
    {
        QStringList out;
        for (const QString &l : fixedwidth::readLines(dir.filePath("DMED.TXT")))
            out << l.section(u'|', 0, 0);
        return out;
    }

    QTemporaryDir dir;
};

TEST_F(DmedFileTest, WritesTheYearAsTheGoldenFileFieldByField)
{
    seedYear();
    DmedFile w(sysDataModules->conn());
    ASSERT_EQ(w.Write(options()), DmedFile::Result::Done);
    ExpectSameAsGolden(dir.filePath("DMED.TXT"), QStringLiteral("dmed_year.txt"), DelimitedFields);
    const QStringList lines = fixedwidth::readLines(dir.filePath("DMED.TXT"));
    EXPECT_EQ(lines.value(0), QStringLiteral("Dmed|2016|2023|N||L9368Z|"));
    EXPECT_EQ(lines.value(1), QStringLiteral("RESPO|12345678909|JOSE DA SILVA CONTADOR|71|33334444||||"));
    EXPECT_TRUE(lines.contains(QStringLiteral("RPPSS|11111111111|ANA PAGADORA|123456|")));
    EXPECT_EQ(lines.value(2).section(u'|', 1, 1), QString::fromLatin1(BranchCnpj));
    EXPECT_EQ(lines.value(2).section(u'|', 8, 8), QString());   // no event date for an original
}

TEST_F(DmedFileTest, RecordOrderByDeclarantTypeWithAndWithoutHolders)
{
    const QStringList holders = {"Dmed", "RESPO", "DECPJ", "OPPAS", "TOP", "DTOP", "DTOP", "TOP", "DTOP",
                                 "PSS", "RPPSS", "RPPSS", "RPPSS", "FIMDmed"};
    const QStringList none = {"Dmed", "RESPO", "DECPJ", "PSS", "RPPSS", "RPPSS", "RPPSS", "FIMDmed"};
    for (bool withDependants : {true, false}) {
        if (!withDependants)
            exec("delete from dependente");
        else
            seedYear();
        for (const char *tipo : {"1", "2", "3"}) {
            DmedFile w(sysDataModules->conn());
            ASSERT_EQ(w.Write(options(tipo)), DmedFile::Result::Done);
            EXPECT_EQ(tags(), withDependants ? holders : none) << tipo;
            EXPECT_EQ(fixedwidth::readLines(dir.filePath("DMED.TXT")).value(2).section(u'|', 3, 3), QString::fromLatin1(tipo));
        }
    }
}

TEST_F(DmedFileTest, EachHolderIsFollowedByItsOwnDependants)
{
    seedYear();
    DmedFile w(sysDataModules->conn());
    DmedOptions o = options();
    o.retificadora = true;
    o.recibo = QStringLiteral(" 123456789012 ");
    ASSERT_EQ(w.Write(o), DmedFile::Result::Done);
    const QStringList lines = fixedwidth::readLines(dir.filePath("DMED.TXT"));
    EXPECT_EQ(lines.mid(3, 6), (QStringList{
        "OPPAS|", "TOP|11111111111|ANA PAGADORA|123456|", "DTOP|44444444444|20120102|FILHA DE ANA||",
        "DTOP|55555555555|20100506|FILHO DE ANA||", "TOP|22222222222|BRUNO PAGADOR|50000|",
        "DTOP|66666666666|20000304|ESPOSA DE BRUNO||"}));
    EXPECT_EQ(lines.value(0), QStringLiteral("Dmed|2016|2023|S|123456789012|L9368Z|"));
    EXPECT_EQ(lines.value(2).section(u'|', 8, 8), QStringLiteral("20240301"));
}

TEST_F(DmedFileTest, RefusalsLeaveTheEarlierFileAsItWas)
{
    seedYear();
    const QString path = dir.filePath("DMED.TXT");
    {
        DmedFile w(sysDataModules->conn());
        ASSERT_EQ(w.Write(options()), DmedFile::Result::Done);
    }
    const QStringList earlier = fixedwidth::readLines(path);
    auto refused = [&](DmedOptions o, const QString &expected) {
        try {
            DmedFile w(sysDataModules->conn());
            w.Write(o);
            ADD_FAILURE() << "not refused: " << expected.toStdString();
        } catch (const SysError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Dmed não foi gerado !\r\n"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(expected)) << e.message().toStdString();
        }
        EXPECT_EQ(fixedwidth::readLines(path), earlier) << expected.toStdString();
    };

    DmedOptions noCode = options();
    noCode.anoLayout = QStringLiteral("2019");
    refused(noCode, QStringLiteral("Leiaute da Dmed não encontrado para o ano [ 2019 ]"));
    noCode.anoLayout.clear();
    refused(noCode, QStringLiteral("Leiaute da Dmed não encontrado"));

    // 10.000.000,00 has ten digits of cents, one more than the field.
    exec("update item_lancamento_servico set it_valor_contabil = 9999765.44 where id_lancamento = 1");
    refused(options(), QStringLiteral("Representante n. [ 20 ] ANA PAGADORA: Registro [TOP], campo [VALOR]: valor maior"));
    exec("update item_lancamento_servico set it_valor_contabil = 1000 where id_lancamento = 1");

    exec("update representante set re_razao_social = 'CARLA | 2' where id_representante = 22");
    refused(options(), QStringLiteral("Representante n. [ 22 ] CARLA | 2: Registro [RPPSS], campo [NOME]"));
    exec("update representante set re_razao_social = 'CARLA' where id_representante = 22");

    exec("update dependente set de_nome = 'FILHO' || ascii_char(10) || 'DE ANA' where id_dependente = 1");
    refused(options(), QStringLiteral("do Representante n. [ 20 ] ANA PAGADORA: Registro [DTOP], campo [NOME]"));
}

TEST(DmedRules, PhoneAndYears)
{
    const struct { const char *tel, *area, *number; } cases[] = {
        {"(71) 3333-4444", "71", "33334444"}, {"3333-4444", "", "33334444"}, {"71 9 8888-7777", "71", "88887777"}, {"", "", ""}};
    for (const auto &c : cases) {
        const auto p = dmed::Phone(QString::fromLatin1(c.tel));
        EXPECT_EQ(p.first, QString::fromLatin1(c.area)) << c.tel;
        EXPECT_EQ(p.second, QString::fromLatin1(c.number)) << c.tel;
    }
    EXPECT_EQ(dmed::Years(2016).size(), 10);
    EXPECT_EQ(dmed::Years(2026).last(), QStringLiteral("2026"));
    EXPECT_EQ(dmed::LayoutCode(QStringLiteral("2015")), QStringLiteral("S8859L"));
    EXPECT_EQ(dmed::LayoutCode(QStringLiteral("2013")), QString());
}

TEST_F(DmedFileTest, TheScreen)
{
    auto *dlg = new TsysDlgDmed;
    dlg->show();
    QApplication::processEvents();
    // Up to the working year (2024), which is chosen.
    EXPECT_EQ(dlg->cboAnoReferencia->currentText(), QStringLiteral("2024"));
    EXPECT_EQ(dlg->cboAnoCalendario->currentText(), QStringLiteral("2024"));
    EXPECT_EQ(dlg->cboAnoCalendario->count(), dlg->cboAnoReferencia->count() + 2);
    EXPECT_TRUE(dlg->rbOriginal->isChecked());
    EXPECT_FALSE(dlg->nrecibo->isEnabled());
    dlg->rbRetificadora->setChecked(true);
    EXPECT_TRUE(dlg->nrecibo->isEnabled());
    dlg->rbOriginal->setChecked(true);
    EXPECT_EQ(dlg->wwDBLookupCombo1->currentText(), QStringLiteral("JOSE DA SILVA CONTADOR"));
    dlg->grab().save(ScreenshotPath("dmed_dialog.png"));

    // No payer in the year: no file.
    dlg->EditArquivo->setText(dir.filePath("DMED.TXT"));
    dlg->btnDmed->click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Dmed não pode ser gerada!")});
    EXPECT_FALSE(QFile::exists(dir.filePath("DMED.TXT")));

    seedYear();
    dlg->cboAnoReferencia->setCurrentText(QStringLiteral("2023"));
    dlg->cboAnoCalendario->setCurrentText(QStringLiteral("2017"));
    boxes.shown.clear();
    dlg->btnDmed->click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Dmed gerada com sucesso!")});
    EXPECT_EQ(fixedwidth::readLines(dir.filePath("DMED.TXT")).value(0), QStringLiteral("Dmed|2017|2023|N||P8915U|"));

    // An existing file is replaced only on a Yes.
    boxes.shown.clear();
    dlg->cboAnoCalendario->setCurrentText(QStringLiteral("2016"));
    dlg->btnDmed->click();   // the recording provider answers No
    EXPECT_TRUE(boxes.texts().value(0).startsWith(QStringLiteral("O arquivo [ ")));
    EXPECT_EQ(boxes.texts().size(), 1);
    EXPECT_EQ(fixedwidth::readLines(dir.filePath("DMED.TXT")).value(0), QStringLiteral("Dmed|2017|2023|N||P8915U|"));
    boxes.answers = {MessageBoxProvider::Yes};
    dlg->btnDmed->click();
    EXPECT_EQ(fixedwidth::readLines(dir.filePath("DMED.TXT")).value(0), QStringLiteral("Dmed|2016|2023|N||L9368Z|"));
    dlg->close();
    QApplication::processEvents();
}
