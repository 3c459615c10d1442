// The DMED file: the working year's declaration of a service provider and of a health-plan
// operator as golden files, field by field; the blocks by the declarant's type, with and without
// holders of dependants; the refusals, which leave an earlier file as it was; the screen and its
// overwrite question.
//
// The fields follow the Receita's import layout of the DMED program of 2026 (the structure
// identifier S5830B, taken by the programs since 2018): "Dmed" reference year, calendar year,
// rectifying flag, receipt, identifier; "RESPO" CPF, name, DDD, telephone (8 or 9 digits),
// extension, fax, e-mail; "DECPJ" CNPJ, name, declarant's type, ANS registration, CNES, CPF of
// the one responsible, special situation, event date, the flag of an ANS registration (operators
// only); "TOP" and "RPPSS" CPF, name, amount; "DTOP" CPF, birth date, name, relation, amount.

#include "fiscal/declarations/DmedDialog.h"
#include "fiscal/declarations/DmedFile.h"
#include "tests/fiscal/declarations/DeclarationGolden.h"
#include "tests/fiscal/declarations/ServiceFixture.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ValidIdentifiers.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>

namespace {

// The payers in the order of their CPFs, which the file keeps.
const QString kAna = ValidCpf(100000001), kBruno = ValidCpf(200000002), kCarla = ValidCpf(300000003);
const QString kContador = ValidCpf(529982247);

} // namespace

class DmedFileTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        sysControl->Ano = 2026;
        sysControl->Mes = 3;
        db::Statement c(conn(), QStringLiteral("insert into contador (id_contador, co_nome, id_municipio, co_cpf, co_telefone) "
                                               "values (1, 'JOSE DA SILVA CONTADOR', 1, :cpf, '(71) 99876-5432')"));
        c.bind("cpf", kContador);
        c.execute();
        const struct { int id; QString cpf; const char *nome; } payers[] = {
            {20, kAna, "ANA PAGADORA"}, {21, kBruno, "BRUNO PAGADOR"}, {22, kCarla, "CARLA SEM DEPENDENTES"}};
        for (const auto &p : payers) {
            person(p.id, 1, "", p.cpf, "");
            db::Statement st(conn(), QStringLiteral("update representante set re_razao_social = :n where id_representante = :id"));
            st.bind("n", p.nome);
            st.bind("id", p.id);
            st.execute();
        }
        person(23, 1, ValidCnpj(44555666), "", "");   // a company pays too, but is no individual
    }

    void dependant(int id, int pessoa, const QString &cpf, const QDate &birth, const char *name, const char *relation)
    {
        call("SP_INSERT_DEPENDENTE", {{"PID_DEPENDENTE", id}, {"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", pessoa},
                                      {"PDE_CPF", db::Value::textOrNull(cpf)}, {"PDE_DATA_NASCIMENTO", birth},
                                      {"PDE_NOME", name}, {"PDE_RELACAO", db::Value::textOrNull(QString::fromLatin1(relation))}});
    }

    // The calendar year 2025: Ana's and Bruno's plans with dependants of every relation, Carla
    // without any; a company, a payment of 2026 and one of another tax, none of them declared.
    void seedYear(bool withDependants = true)
    {
        int id = 1;
        auto paid = [&](int pessoa, const QDate &d, const char *amount, int tax = Iss) {
            service(false, {.id = id, .nota = 100 + id, .pessoa = pessoa, .data = d,
                            .lines = {{tax, "5", amount, "0", "0", nullptr, amount}}});
            ++id;
        };
        paid(20, QDate(2025, 1, 10), "1000.00");
        paid(20, QDate(2025, 12, 31), "234.56");
        paid(21, QDate(2025, 6, 1), "500.00");
        paid(22, QDate(2025, 7, 1), "80.00");
        paid(23, QDate(2025, 7, 1), "900.00");          // no CPF
        paid(22, QDate(2026, 1, 2), "70.00");           // another year
        paid(22, QDate(2025, 8, 1), "60.00", Icms);     // another tax
        if (withDependants) {
            dependant(1, 20, ValidCpf(555555550), QDate(2010, 5, 6), "FILHO DE ANA", "04");
            dependant(2, 20, ValidCpf(444444440), QDate(2012, 1, 2), "ENTEADA DE ANA", "06");
            dependant(3, 20, QString(), QDate(2024, 2, 3), "FILHA DE ANA SEM CPF", "04");
            dependant(4, 20, ValidCpf(777777770), QDate(1950, 9, 8), "MAE DE ANA", "08");
            dependant(5, 21, ValidCpf(666666660), QDate(2000, 3, 4), "ESPOSA DE BRUNO", "03");
            dependant(6, 21, ValidCpf(888888880), QDate(2005, 7, 9), "SOBRINHO DE BRUNO", "10");
        }
    }

    DmedOptions options(const char *tipo = "1") const
    {
        DmedOptions o;
        o.empresa = 1;
        o.filial = 1;
        o.anoLayout = QStringLiteral("2026");
        o.anoMovimento = 2025;
        o.tipoDeclarante = QString::fromLatin1(tipo);
        if (QByteArray(tipo) != "1")
            o.registroAns = QStringLiteral("123456");
        o.dataEvento = QDate(2026, 3, 1);
        o.contadorCpf = kContador;
        o.contadorNome = QStringLiteral("JOSE DA SILVA CONTADOR");
        o.contadorTelefone = QStringLiteral("(71) 99876-5432");
        o.fileName = dir.filePath("DMED.TXT");
        return o;
    }

    QStringList lines() const { return ReadDeclarationFile(dir.filePath("DMED.TXT")); }

    QStringList tags() const
    {
        QStringList out;
        for (const QString &l : lines())
            out << l.section(u'|', 0, 0);
        return out;
    }

    // The amount as the file writes it, checked against the cents the test means.
    static QString cents(const char *amount) { return QString::number(Money::parse(QString::fromLatin1(amount)).toScaled(2)); }

    QTemporaryDir dir;
};

TEST_F(DmedFileTest, TheWorkingYearOfAProviderAndOfAnOperatorAsGoldenFiles)
{
    seedYear();
    for (const auto &[tipo, golden] : {std::pair{"1", "dmed_provider_2026.txt"}, {"2", "dmed_operator_2026.txt"}}) {
        SCOPED_TRACE(tipo);
        DmedFile w(sysDataModules->conn());
        ASSERT_EQ(w.Write(options(tipo)), DmedFile::Result::Done);
        ExpectSameAsGolden(dir.filePath("DMED.TXT"), QString::fromLatin1(golden), DelimitedFields);
        const QStringList l = lines();
        // The reference year is the declaration's, the calendar year the one before it.
        EXPECT_EQ(l.value(0), QStringLiteral("Dmed|2026|2025|N||S5830B|"));
        // The accountant's mobile number keeps its nine digits under its area code.
        EXPECT_EQ(l.value(1), QStringLiteral("RESPO|%1|JOSE DA SILVA CONTADOR|71|998765432||||").arg(kContador));
        EXPECT_EQ(l.value(2).section(u'|', 1, 1), QString::fromLatin1(BranchCnpj));
        EXPECT_EQ(l.value(2).section(u'|', 3, 9),
                  QByteArray(tipo) == "1" ? QStringLiteral("1|||%1|N||").arg(kContador)
                                          : QStringLiteral("2|123456||%1|N||S").arg(kContador));
        EXPECT_EQ(l.last(), QStringLiteral("FIMDmed|"));
    }
    // The operator's holders and their dependants, one of each relation, with the relation codes.
    const QStringList l = lines();
    EXPECT_EQ(l.mid(3, 11), (QStringList{
        "OPPAS|", QStringLiteral("TOP|%1|ANA PAGADORA|%2|").arg(kAna, cents("1234.56")),
        "DTOP||20240203|FILHA DE ANA SEM CPF|04|000|",
        QStringLiteral("DTOP|%1|20120102|ENTEADA DE ANA|06|000|").arg(ValidCpf(444444440)),
        QStringLiteral("DTOP|%1|20100506|FILHO DE ANA|04|000|").arg(ValidCpf(555555550)),
        QStringLiteral("DTOP|%1|19500908|MAE DE ANA|08|000|").arg(ValidCpf(777777770)),
        QStringLiteral("TOP|%1|BRUNO PAGADOR|%2|").arg(kBruno, cents("500.00")),
        QStringLiteral("DTOP|%1|20000304|ESPOSA DE BRUNO|03|000|").arg(ValidCpf(666666660)),
        QStringLiteral("DTOP|%1|20050709|SOBRINHO DE BRUNO|10|000|").arg(ValidCpf(888888880)),
        QStringLiteral("TOP|%1|CARLA SEM DEPENDENTES|%2|").arg(kCarla, cents("80.00")), "FIMDmed|"}));
}

TEST_F(DmedFileTest, TheBlocksOfEachDeclarantType)
{
    const QStringList provider = {"Dmed", "RESPO", "DECPJ", "PSS", "RPPSS", "RPPSS", "RPPSS", "FIMDmed"};
    const QStringList operatorOnly = {"Dmed", "RESPO", "DECPJ", "OPPAS", "TOP", "DTOP", "DTOP", "DTOP", "DTOP",
                                      "TOP", "DTOP", "DTOP", "TOP", "FIMDmed"};
    // Of both kinds: the holders' plans in the OPPAS block, only the other payer in the PSS block.
    const QStringList both = {"Dmed", "RESPO", "DECPJ", "OPPAS", "TOP", "DTOP", "DTOP", "DTOP", "DTOP", "TOP", "DTOP",
                              "DTOP", "PSS", "RPPSS", "FIMDmed"};
    const QStringList operatorWithout = {"Dmed", "RESPO", "DECPJ", "OPPAS", "TOP", "TOP", "TOP", "FIMDmed"};
    // Of both kinds without holders: no OPPAS block without a TOP line in it.
    const QStringList bothWithout = {"Dmed", "RESPO", "DECPJ", "PSS", "RPPSS", "RPPSS", "RPPSS", "FIMDmed"};
    seedYear();
    for (bool withDependants : {true, false}) {
        if (!withDependants)
            exec("delete from dependente");
        for (const char *tipo : {"1", "2", "3"}) {
            SCOPED_TRACE(std::string(tipo) + (withDependants ? " with dependants" : " without"));
            DmedFile w(sysDataModules->conn());
            ASSERT_EQ(w.Write(options(tipo)), DmedFile::Result::Done);
            const QByteArray t(tipo);
            EXPECT_EQ(tags(), t == "1" ? provider
                              : t == "2" ? (withDependants ? operatorOnly : operatorWithout)
                                         : (withDependants ? both : bothWithout));
            EXPECT_EQ(lines().value(2).section(u'|', 3, 3), QString::fromLatin1(tipo));
            // Each payer's payments are declared once, under one block.
            QStringList declared;
            for (const QString &l : lines())
                if (l.startsWith(QLatin1String("TOP|")) || l.startsWith(QLatin1String("RPPSS|")))
                    declared << l.section(u'|', 1, 1);
            EXPECT_EQ(declared.size(), 3);
            EXPECT_EQ(QSet<QString>(declared.begin(), declared.end()).size(), 3);
        }
    }
}

TEST_F(DmedFileTest, AYearAfterTheNewestLayoutTakesItAndSaysSo)
{
    seedYear();
    DmedOptions o = options("3");
    o.anoLayout = QStringLiteral("2027");
    o.anoMovimento = 2026;
    DmedFile w(sysDataModules->conn());
    ASSERT_EQ(w.Write(o), DmedFile::Result::Done);
    EXPECT_EQ(lines().value(0), QStringLiteral("Dmed|2027|2026|N||S5830B|"));
    EXPECT_EQ(w.Notice, QStringLiteral("O ano-referência 2027 não tem leiaute conhecido: a Dmed foi gerada no leiaute de "
                                       "2026 (S5830B), o mais recente conhecido."));
    // The payment of 2026 is Carla's, who has no dependants: a service, in the PSS block only.
    EXPECT_EQ(tags(), (QStringList{"Dmed", "RESPO", "DECPJ", "PSS", "RPPSS", "FIMDmed"}));
    // A layout of its own says nothing.
    DmedFile plain(sysDataModules->conn());
    ASSERT_EQ(plain.Write(options("1")), DmedFile::Result::Done);
    EXPECT_TRUE(plain.Notice.isEmpty());
}

TEST_F(DmedFileTest, ADatabaseFailureIsToldInPortuguese)
{
    seedYear();
    // The branch's data cannot be read: the engine's own text is an English arithmetic error.
    db::Statement(conn(), QStringLiteral(
        "create or alter procedure sp_locate_filial_dados (pid_empresa integer, pexercicio date) returns ("
        "rid_empresa integer, rid_filial integer, rfl_nome varchar(60), rem_nomerazao varchar(60), rfl_cgc varchar(14), "
        "rfl_inscricaoestadual varchar(15), rfl_responsavel varchar(60), rfl_responsavel_cpf varchar(11)) "
        "as begin rid_empresa = 1 / (pid_empresa - pid_empresa); suspend; end")).execute();
    try {
        DmedFile w(sysDataModules->conn());
        w.Write(options("1"));
        ADD_FAILURE();
    } catch (const SysError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Dmed não foi gerado !\r\no banco de dados não pôde ler")))
            << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QLatin1String("divide"), Qt::CaseInsensitive)) << e.message().toStdString();
    }
}

TEST_F(DmedFileTest, ARectifyingDeclarationOfASpecialSituation)
{
    seedYear();
    DmedOptions o = options("3");
    o.retificadora = true;
    o.recibo = QStringLiteral(" 123456789012 ");
    o.cnes = QStringLiteral("1234567");
    o.situacaoEspecial = true;
    o.anoMovimento = 2026;   // the declarant's end within the year: the same year
    o.dataEvento = QDate(2026, 2, 15);
    DmedFile w(sysDataModules->conn());
    ASSERT_EQ(w.Write(o), DmedFile::Result::Done);
    // Only the payment of 2026 falls in that year.
    EXPECT_EQ(lines().value(0), QStringLiteral("Dmed|2026|2026|S|123456789012|S5830B|"));
    EXPECT_EQ(lines().value(2).section(u'|', 3, 9), QStringLiteral("3|123456|1234567|%1|S|20260215|S").arg(kContador));
    EXPECT_EQ(tags(), (QStringList{"Dmed", "RESPO", "DECPJ", "PSS", "RPPSS", "FIMDmed"}));
}

TEST_F(DmedFileTest, RefusalsLeaveTheEarlierFileAsItWas)
{
    seedYear();
    const QString path = dir.filePath("DMED.TXT");
    {
        DmedFile w(sysDataModules->conn());
        ASSERT_EQ(w.Write(options("2")), DmedFile::Result::Done);
    }
    const QStringList earlier = lines();
    auto refused = [&](DmedOptions o, const QString &expected) {
        try {
            DmedFile w(sysDataModules->conn());
            w.Write(o);
            ADD_FAILURE() << "not refused: " << expected.toStdString();
        } catch (const SysError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Dmed não foi gerado !\r\n"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(expected)) << e.message().toStdString();
        }
        EXPECT_EQ(lines(), earlier) << expected.toStdString();
    };

    // A reference year without a known layout identifier, or below the calendar year.
    // A year before the first layout known, a gap, no year.
    for (const char *year : {"2010", "2013", ""}) {
        DmedOptions o = options("2");
        o.anoLayout = QString::fromLatin1(year);
        refused(o, QStringLiteral("Leiaute da Dmed não encontrado para o ano [ %1 ]").arg(QString::fromLatin1(year)));
    }
    DmedOptions years = options("2");
    years.anoLayout = QStringLiteral("2016");
    refused(years, QStringLiteral("Ano-calendário [ 2025 ] deve ser anterior ao ano-referência [ 2016 ]"));
    years.anoLayout = QStringLiteral("2025");
    refused(years, QStringLiteral("Ano-calendário [ 2025 ] deve ser anterior ao ano-referência [ 2025 ]"));

    DmedOptions phone = options("2");
    phone.contadorTelefone = QStringLiteral("9876-5432");
    refused(phone, QStringLiteral("Telefone do contador [ 9876-5432 ] sem DDD"));
    DmedOptions accountant = options("2");
    accountant.contadorCpf = QStringLiteral("11111111111");
    refused(accountant, QStringLiteral("C.P.F. do contador [ 11111111111 ] inválido !"));
    DmedOptions ans = options("1");
    ans.registroAns = QStringLiteral("123456");
    refused(ans, QStringLiteral("Registro ANS [ 123456 ] inválido"));

    // 10.000.000,00 has ten digits of cents, one more than the field.
    exec("update item_lancamento_servico set it_valor_contabil = 9999765.44 where id_lancamento = 1");
    refused(options("2"), QStringLiteral("Representante n. [ 20 ] ANA PAGADORA: Registro [TOP], campo [VALOR]: valor maior"));
    exec("update item_lancamento_servico set it_valor_contabil = 1000 where id_lancamento = 1");

    exec("update representante set re_razao_social = 'CARLA | 2' where id_representante = 22");
    refused(options("2"), QStringLiteral("Representante n. [ 22 ] CARLA | 2: Registro [TOP], campo [NOME]"));
    exec("update representante set re_razao_social = 'CARLA' where id_representante = 22");

    exec("update representante set re_cpf = '22222222222' where id_representante = 22");
    refused(options("1"), QStringLiteral("Representante n. [ 22 ] CARLA: C.P.F. [ 22222222222 ] inválido !"));
    db::Statement back(conn(), QStringLiteral("update representante set re_cpf = :c where id_representante = 22"));
    back.bind("c", kCarla);
    back.execute();

    exec("update dependente set de_nome = 'FILHO' || ascii_char(10) || 'DE ANA' where id_dependente = 1");
    refused(options("2"), QStringLiteral("do Representante n. [ 20 ] ANA PAGADORA: Registro [DTOP], campo [NOME]"));
    exec("update dependente set de_nome = 'FILHO DE ANA', de_relacao = null where id_dependente = 1");
    refused(options("2"), QStringLiteral("Dependente FILHO DE ANA do Representante n. [ 20 ] ANA PAGADORA: "
                                         "sem relação de dependência !"));
}

TEST(DmedRules, PhoneAndLayoutIdentifiers)
{
    const struct { const char *tel, *area, *number; } cases[] = {
        {"(71) 99876-5432", "71", "998765432"}, {"(71) 3333-4444", "71", "33334444"},
        {"071 3333-4444", "71", "33334444"},    {"+55 (71) 99876-5432", "71", "998765432"},
        {"3333-4444", "", "33334444"},          {"", "", ""}};
    for (const auto &c : cases) {
        const auto p = dmed::Phone(QString::fromLatin1(c.tel));
        EXPECT_EQ(p.first, QString::fromLatin1(c.area)) << c.tel;
        EXPECT_EQ(p.second, QString::fromLatin1(c.number)) << c.tel;
    }
    EXPECT_EQ(dmed::Years(2016).size(), 10);
    EXPECT_EQ(dmed::Years(2026).last(), QStringLiteral("2026"));
    const std::pair<const char *, const char *> codes[] = {
        {"2012", "R2609P"}, {"2013", ""}, {"2015", "S8859L"}, {"2017", "P8915U"}, {"2018", "S5830B"},
        {"2026", "S5830B"}, {"2027", ""}, {"", ""}};
    for (const auto &[year, code] : codes)
        EXPECT_EQ(dmed::LayoutCode(QString::fromLatin1(year)), QString::fromLatin1(code)) << year;
    // The layout a year is written in: its own; after the newest known, the newest; none before.
    const struct { const char *year, *code; int from; } choices[] = {
        {"2026", "S5830B", 2026}, {"2027", "S5830B", 2026}, {"2031", "S5830B", 2026}, {"2017", "P8915U", 2017},
        {"2013", "", 0}, {"2010", "", 0}, {"", "", 0}};
    for (const auto &c : choices) {
        const dmed::LayoutChoice l = dmed::LayoutFor(QString::fromLatin1(c.year));
        EXPECT_EQ(l.code, QString::fromLatin1(c.code)) << c.year;
        if (!l.code.isEmpty())
            EXPECT_EQ(l.year, c.from) << c.year;
    }
}

TEST_F(DmedFileTest, TheScreen)
{
    auto *dlg = new TsysDlgDmed;
    dlg->show();
    QApplication::processEvents();
    // The working year's declaration (2026) tells the year before.
    EXPECT_EQ(dlg->cboAnoCalendario->currentText(), QStringLiteral("2026"));
    EXPECT_EQ(dlg->cboAnoReferencia->currentText(), QStringLiteral("2025"));
    EXPECT_EQ(dlg->cboAnoCalendario->count(), dlg->cboAnoReferencia->count() + 2);
    EXPECT_TRUE(dlg->rbOriginal->isChecked());
    EXPECT_FALSE(dlg->nrecibo->isEnabled());
    dlg->rbRetificadora->setChecked(true);
    EXPECT_TRUE(dlg->nrecibo->isEnabled());
    dlg->rbOriginal->setChecked(true);
    // The ANS registration is an operator's, the CNES a provider's; the event date a special
    // situation's.
    EXPECT_FALSE(dlg->edtRegistroAns->isEnabled());
    EXPECT_TRUE(dlg->edtCnes->isEnabled());
    dlg->cboTipoDeclarante->setCurrentIndex(1);
    EXPECT_TRUE(dlg->edtRegistroAns->isEnabled());
    EXPECT_FALSE(dlg->edtCnes->isEnabled());
    EXPECT_FALSE(dlg->dtEvento->isEnabled());
    EXPECT_EQ(dlg->dtEvento->date(), QDate(2026, 3, 1));
    dlg->rbEspecialSim->setChecked(true);
    EXPECT_TRUE(dlg->dtEvento->isEnabled());
    dlg->rbEspecialNao->setChecked(true);
    dlg->edtRegistroAns->setText(QStringLiteral("123456"));
    EXPECT_EQ(dlg->wwDBLookupCombo1->currentText(), QStringLiteral("JOSE DA SILVA CONTADOR"));
    EXPECT_TRUE(SaveScreenshot(dlg, "dmed_dialog.png"));

    // No payer in the year: no file.
    dlg->EditArquivo->setText(dir.filePath("DMED.TXT"));
    dlg->btnDmed->click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Dmed não pode ser gerada!")});
    EXPECT_FALSE(QFile::exists(dir.filePath("DMED.TXT")));

    // The default run writes the working year's declaration.
    seedYear();
    boxes.shown.clear();
    dlg->btnDmed->click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Dmed gerada com sucesso!")});
    EXPECT_EQ(lines().value(0), QStringLiteral("Dmed|2026|2025|N||S5830B|"));
    EXPECT_EQ(lines().value(2).section(u'|', 3, 4), QStringLiteral("2|123456"));

    // An existing file is replaced only on a Yes.
    boxes.shown.clear();
    dlg->rbRetificadora->setChecked(true);
    dlg->nrecibo->setText(QStringLiteral("123456789012"));
    dlg->btnDmed->click();   // the recording provider answers No
    EXPECT_TRUE(boxes.texts().value(0).startsWith(QStringLiteral("O arquivo [ ")));
    EXPECT_EQ(boxes.texts().size(), 1);
    EXPECT_EQ(lines().value(0), QStringLiteral("Dmed|2026|2025|N||S5830B|"));
    boxes.answers = {MessageBoxProvider::Yes};
    dlg->btnDmed->click();
    EXPECT_EQ(lines().value(0), QStringLiteral("Dmed|2026|2025|S|123456789012|S5830B|"));
    dlg->close();
    QApplication::processEvents();
}
