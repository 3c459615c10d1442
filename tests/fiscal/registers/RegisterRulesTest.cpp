// The rules some descriptor registers add: the states' rates from 0 to 100 on both fields, the
// accountant's CPF, the cost centre's accounting twin, the state chosen through the look-up
// button, the fiscal printers' cases, and the products' carried fields and recalculation button.

#include "RegistersFixture.h"

#include "fiscal/registers/FiscalPrinterRegister.h"
#include "fiscal/registers/ProductsRegister.h"
#include "fiscal/registers/SimpleRegisters.h"
#include "framework/register/LocateDialog.h"
#include "framework/routines/Errors.h"
#include "tests/support/TestPaths.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace {

class RegisterRules : public RegistersTest
{
protected:
    // Builds the below-minimum message from the shared text with the field's label and bound, so
    // expectations match what the register lists.
    static QString below(const char *label, int bound)
    {
        return FormatMessage(QString::fromUtf8(sysmsg::BelowMinimum), {QString::fromUtf8(label), bound});
    }
    // The same for the above-maximum message.
    static QString above(const char *label, int bound)
    {
        return FormatMessage(QString::fromUtf8(sysmsg::AboveMaximum), {QString::fromUtf8(label), bound});
    }
};

} // namespace

TEST_F(RegisterRules, StateRatesRunFromZeroToAHundredOnBothFields)
{
    // Only whole-number fields have the framework's range check; the rates are percentages with
    // decimals, and the register checks them itself before the database's check refuses them.
    const struct
    {
        const char *rate;
        bool saved;
    } cases[] = {{"-0,01", false}, {"0", true}, {"100", true}, {"100,01", false}};
    // n gives each of the eight saves its own state code.
    int n = 0;
    for (const char *field : {"UF_ALIQUOTA_INT", "UF_ALIQUOTA_EXT"}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(field) + " " + c.rate);
            // 'A' + n runs from QA to QH: two fields times four cases.
            const QString code = QStringLiteral("Q%1").arg(QChar(QLatin1Char(char('A' + n++))));
            TDlgCadUf *s = open<TDlgCadUf>();
            // Every field gets a value that passes, so only the field under test can refuse the
            // save.
            s->acNew->trigger();
            set(s, "ID_UF", code);
            set(s, "UF_DESCRICAO", QStringLiteral("ESTADO ") + code);
            set(s, "UF_ALIQUOTA_INT", QStringLiteral("17"));
            set(s, "UF_ALIQUOTA_EXT", QStringLiteral("12"));
            set(s, "UF_LOCAL_GEOGRAFICO", QStringLiteral("1"));
            set(s, field, QString::fromLatin1(c.rate));
            // The rates are written with a decimal comma; -0,01 and 100,01 sit just outside the
            // range, 0 and 100 on its edges.
            EXPECT_EQ(save(s), c.saved) << listed(*s).join(" | ").toStdString();
            // The message names the field by its label, which differs between the two rates.
            const char *label = QByteArray(field) == "UF_ALIQUOTA_INT" ? "Alíq. Interna" : "Alíq. Externa";
            if (c.saved) {
                EXPECT_TRUE(listed(*s).isEmpty());
                EXPECT_EQ(count(QStringLiteral("select count(*) from uf where id_uf = '%1'").arg(code)), 1);
            } else {
                // A negative rate must give the below-0 message, the other refusal the above-100
                // one, and no row may be stored.
                EXPECT_EQ(listed(*s), QStringList{*c.rate == '-' ? below(label, 0) : above(label, 100)});
                EXPECT_EQ(count(QStringLiteral("select count(*) from uf where id_uf = '%1'").arg(code)), 0);
            }
        }
    }
}

TEST_F(RegisterRules, AnAccountantsCpfIsCheckedWhenFilled)
{
    const struct
    {
        const char *cpf;
        bool valid;
    } cases[] = {{"", true}, {"52998224725", true}, {"52998224724", false}, {"5299822", false}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cpf);
        TDlgCadContador *s = open<TDlgCadContador>();
        s->acNew->trigger();
        const QString name = QStringLiteral("CONTADOR %1").arg(++n);
        set(s, "CO_NOME", name);
        set(s, "ID_MUNICIPIO", 1);
        // Only a filled CPF is set, so the empty case leaves the field null.
        if (*c.cpf)
            set(s, "CO_CPF", QString::fromLatin1(c.cpf));
        EXPECT_EQ(save(s), c.valid);
        // The CPF message appears exactly when the CPF is invalid, and the row is stored exactly
        // when it is valid.
        EXPECT_EQ(listed(*s).contains(QStringLiteral("C.P.F. Inválido !")), !c.valid) << listed(*s).join(" | ").toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from contador where co_nome = '%1'").arg(name)), c.valid ? 1 : 0);
    }
}

// A new user saved an accountant as Tipo "CNPJ" with a CPF in it: the Tipo is checked against
// the number typed.
TEST_F(RegisterRules, AnAccountantsTipoPessoaIsCheckedAgainstItsNumber)
{
    // The expected message for a CNPJ type holding a CPF comes from ContadorTipoMismatch itself;
    // its wording is pinned separately below.
    const QString cnpjHasCpf = ContadorTipoMismatch(QStringLiteral("1"), QStringLiteral("52998224725"), {}, {});
    // Types "1", "3" and "2" are the CNPJ, CPF and CEI kinds, as the messages show; each must have
    // its own number filled.
    const struct
    {
        const char *tipo, *cpf, *cnpj, *cei;
        QString message;   // empty: saved
    } cases[] = {
        {"1", "52998224725", "", "", cnpjHasCpf},
        {"1", "", "52998224725", "",
         QStringLiteral("O C.N.P.J. informado tem 11 dígitos, como um C.P.F.: para um C.P.F. escolha o Tipo Pessoa "
                        "\"CPF\" e informe-o no campo C.P.F.")},
        {"1", "", "11222333000180", "", QStringLiteral("C.N.P.J. Inválido !")},
        {"1", "", "", "", QStringLiteral("Tipo Pessoa \"CNPJ\": informe o C.N.P.J. do contador.")},
        {"1", "", "11222333000181", "", {}},
        {"3", "", "11222333000181", "",
         QStringLiteral("Tipo Pessoa \"CPF\" com um C.N.P.J. informado: informe o C.P.F. ou escolha o Tipo Pessoa \"CNPJ\".")},
        {"3", "52998224725", "", "", {}},
        {"2", "", "", "", QStringLiteral("Tipo Pessoa \"CEI\": informe o C.E.I. do contador.")},
        {"2", "", "", "123456789012", {}},
    };
    // Pins the wording of the message the first case expects.
    EXPECT_EQ(cnpjHasCpf, QStringLiteral("Tipo Pessoa \"CNPJ\" com um C.P.F. informado: informe o C.N.P.J. ou escolha o "
                                         "Tipo Pessoa \"CPF\"."));
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tipo) + " " + c.cpf + " " + c.cnpj + " " + c.cei);
        TDlgCadContador *s = open<TDlgCadContador>();
        s->acNew->trigger();
        const QString name = QStringLiteral("CONTADOR TIPO %1").arg(++n);
        set(s, "CO_NOME", name);
        set(s, "ID_MUNICIPIO", 1);
        set(s, "CO_TIPO_PESSOA", QString::fromLatin1(c.tipo));
        // Only filled numbers are set; empty ones stay null.
        for (const auto &[field, value] : {std::pair{"CO_CPF", c.cpf}, {"CO_CNPJ", c.cnpj}, {"CO_CEI", c.cei}})
            if (*value)
                set(s, field, QString::fromLatin1(value));
        // A case saves only when no message is expected, and the row count must agree with what
        // save returned.
        const bool saved = save(s);
        EXPECT_EQ(saved, c.message.isEmpty()) << listed(*s).join(" | ").toStdString();
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(listed(*s).contains(c.message)) << listed(*s).join(" | ").toStdString();
            // n is 1 on the first case, the CNPJ type with a CPF, whose screen is captured.
            if (n == 1)
                EXPECT_TRUE(SaveScreenshot(s, QStringLiteral("contador_tipo_cnpj_with_cpf.png")));
        }
        EXPECT_EQ(count(QStringLiteral("select count(*) from contador where co_nome = '%1'").arg(name)), saved ? 1 : 0);
    }
}

TEST_F(RegisterRules, ANewCostCentreShowsItsAccountingTwin)
{
    // With the generator at 30, the first new cost centre gets 31.
    exec(QStringLiteral("set generator gen_custo to 30"));
    TDlgCadCentroCusto *s = open<TDlgCadCentroCusto>();
    // Left empty, the procedure makes the cost centre its own accounting twin.
    s->acNew->trigger();
    set(s, "CU_DESCRICAO", QStringLiteral("ADMINISTRATIVO"));
    ASSERT_TRUE(save(s)) << listed(*s).join(" | ").toStdString();
    // After the save the table holds the generated id 31 and the accounting twin is the same 31,
    // and the edit shows it as well, so the form was refreshed from the stored row.
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("ID_CUSTO")).asInteger(), 31);
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("ID_CUSTO_CONTABIL")).asInteger(), 31);
    EXPECT_EQ(qobject_cast<QLineEdit *>(s->Control(QStringLiteral("ID_CUSTO_CONTABIL")))->text(), QStringLiteral("31"));
    // Typed, it is kept.
    s->acNew->trigger();
    set(s, "CU_DESCRICAO", QStringLiteral("FABRICA"));
    set(s, "ID_CUSTO_CONTABIL", 900);
    // The second centre gets 32 and keeps the 900 that was typed.
    ASSERT_TRUE(save(s));
    EXPECT_EQ(text("select id_custo || ':' || id_custo_contabil from centro_custo where cu_descricao = 'FABRICA'"),
              QStringLiteral("32:900"));
}

TEST_F(RegisterRules, TheStateOfAMunicipalityIsChosenThroughTheLookUp)
{
    TDlgCadMunicipio *s = open<TDlgCadMunicipio>();
    QStringList offered;
    QString proposed;
    // The hook stands in for the look-up dialog: it records the offered fields and the proposed
    // one, searches for PERNAMB, takes the grid's row by double click and accepts.
    hooks.setLocateDialog([&](TDlgLocateFile &d) {
        offered = d.LocateFields;
        proposed = d.ComboBoxLocate->currentText();
        d.EditLocate->setText(QStringLiteral("PERNAMB"));
        d.btnExecutarClick();
        d.DbGridLocateDblClick();
        return int(QDialog::Accepted);
    });
    s->acNew->trigger();
    // Neither the id nor the name of a municipality a new database holds.
    set(s, "ID_MUNICIPIO", 2699991);
    set(s, "MU_DESCRICAO", QStringLiteral("VILA DE TESTE"));
    // RunLookup reports true when the dialog was accepted and its value taken.
    ASSERT_TRUE(s->RunLookup(QStringLiteral("ID_UF")));
    // The search offers the state's code and description, proposing the description.
    EXPECT_EQ(offered, (QStringList{"ID_UF", "UF_DESCRICAO"}));
    EXPECT_EQ(proposed, QStringLiteral("Descrição"));
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("ID_UF")).asString(), QStringLiteral("PE"));
    EXPECT_EQ(s->LookupDescription(QStringLiteral("ID_UF"))->text(), QStringLiteral("PERNAMBUCO"));
    // The municipality saves with the state chosen through the look-up.
    ASSERT_TRUE(save(s)) << listed(*s).join(" | ").toStdString();
    // The state carries into the next municipality.
    s->acNew->trigger();
    // A new row starts with PE, the state of the last one.
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("ID_UF")).asString(), QStringLiteral("PE"));
    // A cancelled look-up changes nothing.
    hooks.setLocateDialog([](TDlgLocateFile &) { return int(QDialog::Rejected); });
    // A rejected dialog makes RunLookup report false and leaves PE in place.
    EXPECT_FALSE(s->RunLookup(QStringLiteral("ID_UF")));
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("ID_UF")).asString(), QStringLiteral("PE"));
}

TEST_F(RegisterRules, AMunicipalityKeepsItsStateCodeAndIsFoundByItsIbgeCode)
{
    // The state's code is typed in the municipalities register and kept beside the IBGE code.
    TDlgCadMunicipio *m = open<TDlgCadMunicipio>();
    m->acNew->trigger();
    set(m, "ID_MUNICIPIO", 2699992);
    set(m, "MU_DESCRICAO", QStringLiteral("VILA NOVA DE TESTE"));
    set(m, "ID_UF", QStringLiteral("AL"));
    set(m, "MU_CODIGO_IBGE", 2699992);
    set(m, "MU_CODIGO_ESTADUAL", 12345);
    ASSERT_TRUE(save(m)) << listed(*m).join(" | ").toStdString();
    // count returns the single value selected, here the stored state code 12345.
    EXPECT_EQ(count(QStringLiteral("select mu_codigo_estadual from municipio where id_municipio = 2699992")), 12345);
    // Salvador of a new database: its id 27400, its IBGE code 2927408, the state's 27400.
    EXPECT_EQ(text(QStringLiteral("select id_municipio || '/' || mu_codigo_estadual from municipio "
                                  "where mu_codigo_ibge = 2927408")),
              QStringLiteral("27400/27400"));

    // An accountant's municipality typed by its IBGE code is Salvador, not "não cadastrado".
    TDlgCadContador *c = open<TDlgCadContador>();
    c->acNew->trigger();
    set(c, "ID_MUNICIPIO", 2927408);
    // 2927408 typed as the id is turned into Salvador's id 27400.
    EXPECT_EQ(c->defTable->fieldByName(QStringLiteral("ID_MUNICIPIO")).asInteger(), 27400);
    EXPECT_EQ(c->LookupDescription(QStringLiteral("ID_MUNICIPIO"))->text(), QStringLiteral("SALVADOR"));
    // A code that is neither stays as typed and is told.
    set(c, "ID_MUNICIPIO", 9999999);
    // 9999999 is neither an id nor a code, so it stays as typed and the description tells it is
    // not registered.
    EXPECT_EQ(c->LookupDescription(QStringLiteral("ID_MUNICIPIO"))->text(), QStringLiteral("(não cadastrado)"));
}

TEST_F(RegisterRules, FiscalPrinters)
{
    // A second branch of company 1, used for the cross-branch case.
    addBranch(1, 2, QStringLiteral("FILIAL DOIS"), branchInputs(normal, false));
    // Printer 7, CAIXA 1, already exists on branch 1 for the duplicate cases.
    call(QStringLiteral("SP_INSERT_ECF"), {{QStringLiteral("PID_EMPRESA"), 1},
                                           {QStringLiteral("PID_FILIAL"), 1},
                                           {QStringLiteral("PID_ECF"), 7},
                                           {QStringLiteral("PECF_DESCRICAO"), QStringLiteral("CAIXA 1")},
                                           {QStringLiteral("PECF_NUMERO"), QStringLiteral("001")},
                                           {QStringLiteral("PECF_SERIE_FABRICACAO"), QStringLiteral("BE01")}});
    // The expected messages are built with the same formatter the register uses.
    const QString dupCode = FormatMessage(QString::fromUtf8(sysmsg::DuplicateValue), {QStringLiteral("Código")});
    const QString dupName = FormatMessage(QString::fromUtf8(sysmsg::DuplicateValue), {QStringLiteral("Descrição")});
    const QString noNumber = FormatMessage(QString::fromUtf8(sysmsg::FieldRequired), {QStringLiteral("Número ECF")});
    const QString noSerial = FormatMessage(QString::fromUtf8(sysmsg::FieldRequired), {QStringLiteral("Série Fabricação")});
    const struct
    {
        const char *name;
        int branch;
        int code;   // 0: given by the procedure
        const char *description;
        const char *number;
        const char *serial;
        QStringList messages;   // empty: saved
    } cases[] = {
        {"same code, same branch", 1, 7, "CAIXA 9", "009", "BE09", {dupCode}},
        {"same description, same branch", 1, 0, "CAIXA 1", "009", "BE09", {dupName}},
        {"same code and description, other branch", 2, 7, "CAIXA 1", "001", "BE01", {}},
        {"no number", 1, 0, "CAIXA 3", "", "BE03", {noNumber}},
        {"no serial", 1, 0, "CAIXA 4", "004", "", {noSerial}},
        {"longest number and serial", 1, 0, "CAIXA 5", "123", "12345678901234567890", {}},
    };
    // The current establishment decides the branch of each save; duplicates are checked within the
    // branch only, so code 7 with CAIXA 1 saves on branch 2.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sysControl->Estabelecimento = c.branch;
        TDlgCadECF *s = open<TDlgCadECF>();
        s->acNew->trigger();
        if (c.code)
            set(s, "ID_ECF", c.code);
        set(s, "ECF_DESCRICAO", QString::fromLatin1(c.description));
        set(s, "ECF_NUMERO", QString::fromLatin1(c.number));
        set(s, "ECF_SERIE_FABRICACAO", QString::fromLatin1(c.serial));
        // The count before each save lets the test expect one more row exactly when no message is
        // expected.
        const qint64 before = count("select count(*) from ecf");
        EXPECT_EQ(save(s), c.messages.isEmpty());
        EXPECT_EQ(listed(*s), c.messages);
        EXPECT_EQ(count("select count(*) from ecf"), before + (c.messages.isEmpty() ? 1 : 0));
    }
    // Back to branch 1 for the rest of the test.
    sysControl->Estabelecimento = 1;
    TDlgCadECF *s = open<TDlgCadECF>();
    // A fourth character of the number, a twenty-first of the serial cannot be typed.
    auto *numero = qobject_cast<QLineEdit *>(s->Control(QStringLiteral("ECF_NUMERO")));
    auto *serie = qobject_cast<QLineEdit *>(s->Control(QStringLiteral("ECF_SERIE_FABRICACAO")));
    // The edits limit the number to 3 characters and the serial to 20.
    EXPECT_EQ(numero->maxLength(), 3);
    EXPECT_EQ(serie->maxLength(), 20);
    s->acNew->trigger();
    EXPECT_TRUE(SaveScreenshot(s, QStringLiteral("fiscal_printer_register.png")));
    numero->setFocus();
    // Of the five characters typed only "123" reach the field.
    QTest::keyClicks(numero, QStringLiteral("12345"));
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("ECF_NUMERO")).asString(), QStringLiteral("123"));
    // Yes answers the confirmation the cancel asks for the unsaved row.
    boxes.answers = {MessageBoxProvider::Yes};
    s->acCancel->trigger();
    // The code is typed only while inserting.
    load(*s, QStringLiteral("ID_ECF"), 7);
    s->acEdit->trigger();
    // While editing, the code is locked and the description stays open.
    EXPECT_FALSE(s->Control(QStringLiteral("ID_ECF"))->isEnabled());
    EXPECT_TRUE(s->Control(QStringLiteral("ECF_DESCRICAO"))->isEnabled());
    // Tab order: description, code, number, serial.
    auto nextStop = [](QWidget *w) {
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
        return w;
    };
    // Expected tab order: description, code, number, serial.
    EXPECT_EQ(nextStop(s->Control(QStringLiteral("ECF_DESCRICAO"))), s->Control(QStringLiteral("ID_ECF")));
    EXPECT_EQ(nextStop(s->Control(QStringLiteral("ID_ECF"))), numero);
    EXPECT_EQ(nextStop(numero), serie);
    boxes.answers = {MessageBoxProvider::Yes};
    s->acCancel->trigger();
    // A printer that a document of the branch still names stays.
    call(QStringLiteral("SP_INSERT_REPRESENTANTE"), {{QStringLiteral("PID_EMPRESA"), 1},
                                                     {QStringLiteral("PID_REPRESENTANTE"), 1},
                                                     {QStringLiteral("PID_MUNICIPIO"), 1},
                                                     {QStringLiteral("PID_REGIME"), normal},
                                                     {QStringLiteral("PRE_RAZAO_SOCIAL"), QStringLiteral("CLIENTE")},
                                                     {QStringLiteral("PRE_TIPO"), QStringLiteral("0")}});
    exec(QStringLiteral("insert into lancamento_saida (id_empresa, id_filial, id_lancamento, id_representante, la_saida,"
                        " id_ecf) values (1, 1, 1, 1, '2024-03-01', 7)"));
    load(*s, QStringLiteral("ID_ECF"), 7);
    boxes.answers = {MessageBoxProvider::Yes};
    s->acDelete->trigger();
    // The delete is refused with the still-referenced message naming the field and
    // LANCAMENTO_SAIDA, and the printer stays.
    EXPECT_EQ(listed(*s), QStringList{FormatMessage(QString::fromUtf8(sysmsg::StillReferenced),
                                                    {QStringLiteral("Código"), QStringLiteral("LANCAMENTO_SAIDA")})});
    EXPECT_EQ(count("select count(*) from ecf where id_filial = 1 and id_ecf = 7"), 1);
    // Another branch's document with the same code is not this printer's.
    exec(QStringLiteral("update lancamento_saida set id_filial = 2"));
    ASSERT_EQ(count("select count(*) from lancamento_saida where id_filial = 1"), 0);
    boxes.answers = {MessageBoxProvider::Yes};
    s->acDelete->trigger();
    EXPECT_EQ(count("select count(*) from ecf where id_filial = 1 and id_ecf = 7"), 0) << listed(*s).join(" | ").toStdString();
    EXPECT_EQ(count("select count(*) from ecf where id_filial = 2 and id_ecf = 7"), 1);
}

TEST_F(RegisterRules, ProductsCarryTheirTaxFieldsAndOfferTheRecalculation)
{
    TDlgCadProduto *s = open<TDlgCadProduto>();
    s->acNew->trigger();
    // The values of every tax field the test sets; percentages use a decimal comma.
    const QList<QPair<const char *, QVariant>> taxes = {
        {"PR_ORIGEM_MERCADORIA", "1"},  {"PR_TRIBUTACAO", "10"},          {"PR_TRIBUTACAO_SAIDA", "60"},
        {"PR_MODALIDADE_BC", "3"},      {"PR_MODALIDADE_BC_ST", "4"},     {"PR_ICMS", "18"},
        {"PR_IPI_E", "5"},              {"PR_IPI_S", "10"},               {"PR_SITUACAO_TRIB_IPI", "00"},
        {"PR_SITUACAO_TRIB_IPI_S", "50"}, {"PR_CLASSE_IPI", "A1"},        {"PR_CODIGO_LEGAL_IPI", "999"},
        {"PR_CNPJ_PRODUTOR_IPI", "11222333000181"}, {"PR_PIS_E", "1,65"}, {"PR_PIS_S", "0,65"},
        {"PR_COFINS_E", "7,6"},         {"PR_COFINS_S", "3"},             {"PR_SITUACAO_TRIB_PIS_E", "50"},
        {"PR_SITUACAO_TRIB_PIS_S", "01"}, {"PR_SITUACAO_TRIB_COFINS_E", "50"}, {"PR_SITUACAO_TRIB_COFINS_S", "01"},
        {"PR_ISS", "5"}};
    set(s, "PR_NOME", QStringLiteral("SERVICO DE MONTAGEM"));
    set(s, "PR_REFERENCIA", QStringLiteral("SRV-1"));
    set(s, "PR_UNIDADE", QStringLiteral("UN"));
    set(s, "PR_SITUACAO_ESTOQUE", QStringLiteral("2"));
    for (const auto &[field, value] : taxes)
        set(s, field, value);
    // The situation drop-downs show the code lists' wording.
    EXPECT_EQ(qobject_cast<QComboBox *>(s->Control(QStringLiteral("PR_TRIBUTACAO")))->currentText(),
              QStringLiteral("10 - Tributado e com Cobrança do ICMS por Substituição Tributária"));
    EXPECT_EQ(qobject_cast<QComboBox *>(s->Control(QStringLiteral("PR_SITUACAO_TRIB_IPI_S")))->currentText(),
              QStringLiteral("Saída tributada"));
    ASSERT_TRUE(save(s)) << listed(*s).join(" | ").toStdString();
    const int first = s->defTable->fieldByName(QStringLiteral("ID_PRODUTO")).asInteger();
    // PIS 1,65 reads back as "1.6500", so the rate is stored with four decimals.
    EXPECT_EQ(text(QStringLiteral("select pr_tributacao_saida || '/' || pr_pis_e || '/' || pr_situacao_trib_cofins_s"
                                  " from produto where id_empresa = 1 and id_produto = %1").arg(first)),
              QStringLiteral("60/1.6500/01"));

    // The next product starts with every tax field of the last one, but neither its name nor
    // its reference.
    QHash<QString, QVariant> saved;
    // The values are taken after the save, so the next row is compared with what was stored.
    for (const auto &[field, value] : taxes)
        saved.insert(QString::fromLatin1(field), s->defTable->fieldByName(QString::fromLatin1(field)).value());
    s->acNew->trigger();
    // Compared as text, so every carried field must hold the same value in the new row.
    for (auto it = saved.constBegin(); it != saved.constEnd(); ++it)
        EXPECT_EQ(DataField::textOf(s->defTable->fieldByName(it.key()).value()), DataField::textOf(it.value()))
            << it.key().toStdString();
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("PR_ICMS")).asMoney(), Money::fromInt(18));
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("PR_SITUACAO_TRIB_PIS_S")).asString(), QStringLiteral("01"));
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("PR_CNPJ_PRODUTOR_IPI")).asString(), QStringLiteral("11222333000181"));
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("PR_UNIDADE")).asString(), QStringLiteral("UN"));
    // Name and reference are not carried and start null.
    EXPECT_TRUE(s->defTable->fieldByName(QStringLiteral("PR_NOME")).isNull());
    EXPECT_TRUE(s->defTable->fieldByName(QStringLiteral("PR_REFERENCIA")).isNull());
    boxes.answers = {MessageBoxProvider::Yes};
    s->acCancel->trigger();

    // The button: no hook, no recalculation.
    load(*s, QStringLiteral("ID_PRODUTO"), first);
    // No hook is registered yet, so the button is off.
    EXPECT_FALSE(s->btnRecalcularPisCofins->isEnabled());
    ProductPisCofins handed;
    int calls = 0;
    // The hook records the product it is given and how often it runs.
    SetPisCofinsRecalcHook([&](const ProductPisCofins &p, QWidget *) {
        handed = p;
        ++calls;
    });
    // Unhook clears the hook when the test ends, also after an ASSERT returns early, so no later
    // test finds it set.
    struct Unhook
    {
        ~Unhook() { SetPisCofinsRecalcHook({}); }
    } unhook;
    // Once a hook is set the button is on for the loaded product.
    EXPECT_TRUE(s->btnRecalcularPisCofins->isEnabled());
    s->btnRecalcularPisCofins->click();
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(handed.produto, first);
    // The hook receives the stored rates and situations of the loaded product.
    EXPECT_EQ(handed.pisEntrada, Money::parse(QStringLiteral("1.65")));
    EXPECT_EQ(handed.cofinsEntrada, Money::parse(QStringLiteral("7.6")));
    EXPECT_EQ(handed.cstPisSaida, QStringLiteral("01"));
    EXPECT_EQ(handed.cstCofinsEntrada, QStringLiteral("50"));
    // Only while browsing a stored product with a positive code.
    s->acEdit->trigger();
    // Editing turns the button off; cancelling turns it back on; a new row turns it off again.
    EXPECT_FALSE(s->btnRecalcularPisCofins->isEnabled());
    boxes.answers = {MessageBoxProvider::Yes};
    s->acCancel->trigger();
    EXPECT_TRUE(s->btnRecalcularPisCofins->isEnabled());
    s->acNew->trigger();
    EXPECT_FALSE(s->btnRecalcularPisCofins->isEnabled());
    s->acCancel->trigger();
    // A product with code 0 is inserted in SQL; loaded, it keeps the button off, and the hook
    // still ran only once.
    exec(QStringLiteral("insert into produto (id_empresa, id_produto, pr_nome) values (1, 0, 'PRODUTO ZERO')"));
    load(*s, QStringLiteral("ID_PRODUTO"), 0);
    EXPECT_FALSE(s->btnRecalcularPisCofins->isEnabled());
    EXPECT_EQ(calls, 1);
}
