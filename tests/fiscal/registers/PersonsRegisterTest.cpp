// The persons register: the dependents tab rule, the CNPJ, CPF and state registration checks,
// duplicates inside the company that may be ignored, dependents numbered by the database with
// their relations, the municipality chosen three ways; and the persons procedures the imports call
// (update, copy between companies).

#include "RegistersFixture.h"

#include "fiscal/registers/PersonsRegister.h"
#include "framework/db/DbError.h"
#include "framework/register/LookupCombo.h"

#include <QAction>
#include <QTableView>
#include <QTest>

namespace {

class PersonsRegister : public RegistersTest
{
protected:
    // The base setup runs first, so company 2 is added on top of whatever RegistersTest prepares;
    // every test then has a second company for the copy and the cross-company duplicate cases.
    void SetUp() override
    {
        RegistersTest::SetUp();
        addCompany(2, QStringLiteral("EMPRESA DOIS"));
    }
    // Inserts a person through SP_INSERT_REPRESENTANTE rather than through the register dialog,
    // always with municipality 1 and the regime normal; an empty CNPJ or CPF is passed as a null
    // value rather than an empty string, the type defaults to "0", and the result is the id the
    // procedure returns in RID_REPRESENTANTE.
    int addPerson(int empresa, int id, const QString &name, const QString &cgc = {}, const QString &cpf = {},
                  const QString &tipo = QStringLiteral("0"))
    {
        return call(QStringLiteral("SP_INSERT_REPRESENTANTE"),
                    {{QStringLiteral("PID_EMPRESA"), empresa},
                     {QStringLiteral("PID_REPRESENTANTE"), id},
                     {QStringLiteral("PID_MUNICIPIO"), 1},
                     {QStringLiteral("PID_REGIME"), normal},
                     {QStringLiteral("PRE_RAZAO_SOCIAL"), name},
                     {QStringLiteral("PRE_CGC"), cgc.isEmpty() ? db::Value() : db::Value(cgc)},
                     {QStringLiteral("PRE_CPF"), cpf.isEmpty() ? db::Value() : db::Value(cpf)},
                     {QStringLiteral("PRE_TIPO"), tipo}})
            .value(QStringLiteral("RID_REPRESENTANTE"))
            .toInt32();
    }
    // A new person with what the register requires.
    TDlgCadRepresentante *newPerson(const QString &name)
    {
        // Each call opens its own register; acNew puts its table into insert, so the set calls
        // below write to the new row.
        TDlgCadRepresentante *s = open<TDlgCadRepresentante>();
        s->acNew->trigger();
        set(s, "RE_RAZAO_SOCIAL", name);
        set(s, "ID_REGIME", normal);
        set(s, "RE_CONTRIBUINTE", QStringLiteral("N"));
        set(s, "ID_MUNICIPIO", 1);
        // The row is still being inserted when it is returned; the caller changes fields or saves
        // it.
        return s;
    }
    static void set(TDlgDefault *s, const char *field, const QVariant &v)
    {
        // Writes through the register's defTable by field name; callers pass plain ASCII names, so
        // Latin-1 conversion is enough.
        s->defTable->fieldByName(QString::fromLatin1(field)).setValue(v);
    }
    // The tab counts as shown only when its page in PageControl is visible; visibility is asked by
    // page index, so the tab widget is first turned into its index.
    bool dependentsShown(TDlgCadRepresentante *s) { return s->PageControl->isTabVisible(s->PageControl->indexOf(s->tabDependente)); }
};

} // namespace

// The rule function alone, with the same CPF throughout: types "0" and "2" show the tab, "1" and
// "3" hide it, and an empty or blank CPF hides it whatever the type.
TEST(PersonsTabRule, TypeAndCpf)
{
    const struct
    {
        const char *cpf;
        const char *tipo;
        bool shown;
    } cases[] = {
        {"52998224725", "0", true},  {"52998224725", "2", true},  {"52998224725", "1", false},
        {"52998224725", "3", false}, {"", "0", false},            {"   ", "2", false},
    };
    // A failing row prints its CPF and type, so the case is named in the output.
    for (const auto &c : cases)
        EXPECT_EQ(DependentsTabVisible(QString::fromLatin1(c.cpf), QString::fromLatin1(c.tipo)), c.shown)
            << c.cpf << "/" << c.tipo;
}

TEST_F(PersonsRegister, TheTabFollowsTypeAndCpfAndHidesAfterASave)
{
    // newPerson leaves the row without a CPF, so the tab must start hidden.
    TDlgCadRepresentante *s = newPerson(QStringLiteral("JOAO"));
    EXPECT_FALSE(dependentsShown(s));
    // A new person starts as customer and supplier.
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("RE_TIPO")).asString(), QStringLiteral("0"));
    set(s, "RE_TIPO", QStringLiteral("1"));
    set(s, "RE_CPF", QStringLiteral("52998224725"));
    EXPECT_FALSE(dependentsShown(s));   // a supplier has no dependents
    set(s, "RE_TIPO", QStringLiteral("2"));
    // Type "2" together with the CPF shows the tab while the row is still being inserted, so the
    // rule follows the fields as they change.
    EXPECT_TRUE(dependentsShown(s));
    s->acSave->trigger();
    // The id is read back by name because the register has moved on to a new row after the save; a
    // missing or zero id means the save failed, and the listed messages are printed to show why.
    const int id = scalar("select id_representante from representante where re_razao_social = 'JOAO'").toInt32();
    ASSERT_GT(id, 0) << listed(*s).join(" | ").toStdString();
    // Saved (the register goes on to the next new person): the tab waits.
    EXPECT_FALSE(dependentsShown(s));
    // Cancel drops the blank row the save opened, so load can fetch the stored person.
    s->acCancel->trigger();
    // Loaded again from the search: the rule applies.
    load(*s, QStringLiteral("ID_REPRESENTANTE"), id);
    // The stored row has type "2" and a CPF, so once loaded the tab is shown again.
    EXPECT_TRUE(dependentsShown(s));
}

TEST_F(PersonsRegister, CnpjCpfAndStateRegistrationAreCheckedWhenFilled)
{
    // Municipality 9 in state "EX" is what the abroad cases use, so they run against a state that
    // is not one of the seeded ones.
    call(QStringLiteral("SP_INSERT_MUNICIPIO"), {{QStringLiteral("PID_MUNICIPIO"), 9},
                                                 {QStringLiteral("PMU_DESCRICAO"), QStringLiteral("EXTERIOR")},
                                                 {QStringLiteral("PID_UF"), QStringLiteral("EX")}});
    const struct
    {
        const char *cgc;
        const char *cpf;
        const char *ie;
        int municipio;         // 1 Salvador BA, 2 São Paulo SP, 9 abroad
        const char *message;   // empty: saved
    } cases[] = {
        {"", "", "", 1, ""},
        {"11222333000181", "", "", 1, ""},
        {"", "52998224725", "", 1, ""},
        {"11222333000182", "", "", 1, "C.N.P.J. Inválido !"},
        {"", "52998224724", "", 1, "C.P.F. Inválido !"},
        {"1122233300018", "", "", 1, "C.N.P.J. Inválido !"},
        // Equal digits are refused although their check digits match; the zeros pass abroad only.
        {"00000000000000", "", "", 1, "C.N.P.J. Inválido !"},
        {"", "11111111111", "", 1, "C.P.F. Inválido !"},
        {"00000000000000", "", "", 9, ""},
        // The registration follows the state of the person's municipality.
        {"", "", "123456-63", 1, ""},
        {"", "", "12345664", 1, "Inscr. Estadual inválida para o estado !"},
        {"", "", "612345-57", 2, "Inscr. Estadual inválida para o estado !"},
        {"", "", "110.042.490.114", 2, ""},
        {"", "", "ISENTO", 1, ""},
        {"", "", "123456789012345", 1, "Inscr. Estadual inválida para o estado !"},
        {"", "", "isento", 9, ""},
        {"", "", "12345663", 9, "Inscr. Estadual inválida para o estado !"},
    };
    // n numbers the persons, so each case saves its own name and the count queries see only that
    // case's row.
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.cgc) + "/" + c.cpf + "/" + c.ie + "/" + std::to_string(c.municipio));
        // The municipality is set before the numbers because the state registration check depends
        // on the municipality's state.
        TDlgCadRepresentante *s = newPerson(QStringLiteral("PESSOA %1").arg(++n));
        set(s, "ID_MUNICIPIO", c.municipio);
        // An empty string in the table means the field stays null; only filled values are set, so
        // the "checked when filled" rule is what is exercised.
        if (*c.cgc)
            set(s, "RE_CGC", QString::fromLatin1(c.cgc));
        if (*c.cpf)
            set(s, "RE_CPF", QString::fromLatin1(c.cpf));
        if (*c.ie)
            set(s, "RE_INSCRICAO_ESTADUAL", QString::fromLatin1(c.ie));
        s->acSave->trigger();
        // A refused save must list the exact message, leave no row with that name and keep the
        // table editing, so the user can correct the value.
        if (*c.message) {
            EXPECT_TRUE(listed(*s).contains(QString::fromUtf8(c.message))) << listed(*s).join(" | ").toStdString();
            EXPECT_EQ(count(QStringLiteral("select count(*) from representante where re_razao_social = 'PESSOA %1'").arg(n)), 0);
            EXPECT_TRUE(s->defTable->isEditing());
        } else {
            // An accepted save must write exactly one row for company 1; on failure the listed
            // messages are printed.
            EXPECT_EQ(count(QStringLiteral("select count(*) from representante where re_razao_social = 'PESSOA %1'"
                                           " and id_empresa = 1").arg(n)),
                      1)
                << listed(*s).join(" | ").toStdString();
        }
    }
}

TEST_F(PersonsRegister, ADuplicateInsideTheCompanyMayBeIgnored)
{
    // Company 1 already holds MERCADO SOL with this CNPJ.
    addPerson(1, 7, QStringLiteral("MERCADO SOL"), QStringLiteral("11222333000181"));
    // Inserted in company 2 only, so the last save in this test checks that duplicates are looked
    // for inside the company.
    addPerson(2, 8, QStringLiteral("MERCADO LUA"));   // another company's name is no duplicate
    TDlgCadRepresentante *s = newPerson(QStringLiteral("MERCADO SOL"));
    set(s, "RE_CGC", QStringLiteral("11222333000181"));
    // The same name and CNPJ in company 1 refuse the first save with two messages and keep the row
    // in edit.
    s->acSave->trigger();
    ASSERT_TRUE(s->defTable->isEditing());
    ASSERT_EQ(listed(*s).size(), 2) << listed(*s).join(" | ").toStdString();
    // Every listed error must be ignorable, otherwise the ignore action would not be allowed to go
    // ahead.
    for (int i = 0; i < s->defTable->Errors().Count(); ++i)
        EXPECT_TRUE(s->defTable->Errors().Items(i).Ignorable);
    // Ignoring the errors saves the row anyway, so company 1 ends with two persons of that name.
    s->acIgnorarError->trigger();
    EXPECT_EQ(count("select count(*) from representante where id_empresa = 1 and re_razao_social = 'MERCADO SOL'"), 2);
    TDlgCadRepresentante *other = newPerson(QStringLiteral("MERCADO LUA"));
    // MERCADO LUA exists only in company 2, so this save must list nothing.
    other->acSave->trigger();
    EXPECT_TRUE(listed(*other).isEmpty()) << listed(*other).join(" | ").toStdString();
}

TEST_F(PersonsRegister, DependentsAreNumberedByTheDatabaseAndRemovedOnlyWhenConfirmed)
{
    TDlgCadRepresentante *s = newPerson(QStringLiteral("MARIA"));
    set(s, "RE_TIPO", QStringLiteral("2"));
    set(s, "RE_CPF", QStringLiteral("52998224725"));
    // With the generator at 40, the two dependents saved below get ids 41 and 42, which the final
    // list query compares exactly.
    exec(QStringLiteral("set generator gen_dependente to 40"));
    // Each dependent gets a name and a birth date but no relation, which the first save must
    // refuse.
    for (const char *name : {"ANA", "BETO"}) {
        s->AppendDetail(s->qryDependente);
        s->qryDependente->fieldByName(QStringLiteral("DE_NOME")).setValue(QString::fromLatin1(name));
        s->qryDependente->fieldByName(QStringLiteral("DE_DATA_NASCIMENTO")).setValue(QDate(2015, 5, 1));
        s->qryDependente->post();
    }
    // Each dependent needs its relation to the person, and a CPF that is filled must be valid.
    s->acSave->trigger();
    // One message per dependent, in the order they were added.
    EXPECT_EQ(listed(*s), (QStringList{"Dependente [ ANA ] sem relação de dependência !",
                                       "Dependente [ BETO ] sem relação de dependência !"}));
    s->qryDependente->first();
    s->qryDependente->edit();
    s->qryDependente->fieldByName(QStringLiteral("DE_RELACAO")).setValue(QStringLiteral("04"));
    // ANA also gets a CPF of equal digits, so the second save fails on her CPF alone while BETO
    // only needs his relation.
    s->qryDependente->fieldByName(QStringLiteral("DE_CPF")).setValue(QStringLiteral("22222222222"));
    s->qryDependente->next();
    s->qryDependente->edit();
    s->qryDependente->fieldByName(QStringLiteral("DE_RELACAO")).setValue(QStringLiteral("06"));
    s->qryDependente->post();
    s->acSave->trigger();
    EXPECT_EQ(listed(*s), QStringList{"C.P.F. do dependente [ ANA ] inválido !"});
    s->qryDependente->first();
    s->qryDependente->edit();
    // A CPF the checks accept, so the third save goes through.
    s->qryDependente->fieldByName(QStringLiteral("DE_CPF")).setValue(QStringLiteral("11144477735"));
    s->qryDependente->post();
    s->acSave->trigger();
    const int person = scalar("select id_representante from representante where re_razao_social = 'MARIA'").toInt32();
    ASSERT_GT(person, 0) << listed(*s).join(" | ").toStdString();
    // list() joins the rows in id order, so "41:ANA:04,42:BETO:06" proves both the generator
    // numbers and the stored relations.
    EXPECT_EQ(text(QStringLiteral("select list(id_dependente || ':' || de_nome || ':' || de_relacao, ',') from "
                                  "(select * from dependente where id_empresa = 1 and id_representante = %1 "
                                  "order by id_dependente)")
                       .arg(person)),
              QStringLiteral("41:ANA:04,42:BETO:06"));
    // Read again: the rows carry their numbers, so a change finds its row.
    s->acCancel->trigger();
    // Loading again reads the dependents from the database with their ids; the first carries 41.
    load(*s, QStringLiteral("ID_REPRESENTANTE"), person);
    ASSERT_EQ(s->qryDependente->recordCount(), 2);
    EXPECT_EQ(s->qryDependente->fieldByName(QStringLiteral("ID_DEPENDENTE")).asInteger(), 41);

    // Delete in the grid asks; No keeps the dependent, Yes removes it with the save.
    s->acEdit->trigger();
    // The grid's second row is made current before the delete.
    s->gridDependente->setCurrentIndex(s->gridDependenteModel->index(1, 0));
    // boxes.answers scripts the confirmation: No must leave both rows.
    boxes.answers = {MessageBoxProvider::No};
    s->DeleteDependent();
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("Deseja Excluir o Dependente"));
    EXPECT_EQ(s->qryDependente->recordCount(), 2);
    // Yes removes the row from the detail query; the database loses it only with the save, after
    // which one dependent remains.
    boxes.answers = {MessageBoxProvider::Yes};
    s->DeleteDependent();
    EXPECT_EQ(s->qryDependente->recordCount(), 1);
    s->acSave->trigger();
    EXPECT_EQ(count("select count(*) from dependente"), 1);
    // Dependents go with their person.
    exec(QStringLiteral("delete from representante where id_empresa = 1 and id_representante = %1").arg(person));
    EXPECT_EQ(count("select count(*) from dependente"), 0);
}

TEST_F(PersonsRegister, TheMunicipalityIsChosenByCodeNameOrState)
{
    TDlgCadRepresentante *s = newPerson(QStringLiteral("PEDRO"));
    // A new person starts at municipality 1, shown as SALVADOR in BA.
    EXPECT_EQ(s->cboMunicipio->currentText(), QStringLiteral("SALVADOR"));
    EXPECT_EQ(s->cboUf->currentText(), QStringLiteral("BA"));
    // Choosing state key 2 sets municipality 2 and updates the name combo and the code edit
    // together.
    emit s->cboUf->activated(s->cboUf->IndexOfKey(2));
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("ID_MUNICIPIO")).asInteger(), 2);
    EXPECT_EQ(s->cboMunicipio->currentText(), QStringLiteral("SAO PAULO"));
    EXPECT_EQ(s->edtCodigoMunicipio->text(), QStringLiteral("2"));
    // Typed by its IBGE code, a seeded municipality is found: Salvador's 2927408 is its 27400.
    s->edtCodigoMunicipio->setFocus();
    s->edtCodigoMunicipio->selectAll();
    QTest::keyClicks(s->edtCodigoMunicipio, QStringLiteral("2927408"));
    QTest::keyClick(s->edtCodigoMunicipio, Qt::Key_Tab);
    // 2927408 is not a municipality id; it is recognised as Salvador's code and the id 27400 is
    // stored instead.
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("ID_MUNICIPIO")).asInteger(), 27400);
    EXPECT_EQ(s->cboUf->currentText(), QStringLiteral("BA"));
    EXPECT_TRUE(s->cboMunicipio->currentText().startsWith(QStringLiteral("SALVADOR"))) << s->cboMunicipio->currentText().toStdString();
    // Back to São Paulo, which is what the final save must store.
    emit s->cboUf->activated(s->cboUf->IndexOfKey(2));
    // A country saved meanwhile (one the seeded table lacks) shows up once the look-ups are read
    // again after any save.
    const int countries = s->cboPais->count();
    const int pais = call(QStringLiteral("SP_INSERT_PAIS"), {{QStringLiteral("PPA_CODIGO"), QStringLiteral("9901")},
                                                             {QStringLiteral("PPA_DESCRICAO"), QStringLiteral("TERRA NOVA")}})
                         .value(QStringLiteral("RID_PAIS"))
                         .toInt32();
    // After HandleServiceCode is given 1351, the country combo must hold one entry more and
    // contain the new country, so the look-ups were read again.
    TDlgDefault::HandleServiceCode(s, 1351);
    ASSERT_EQ(s->cboPais->count(), countries + 1);
    ASSERT_GE(s->cboPais->IndexOfKey(pais), 0);
    emit s->cboPais->activated(s->cboPais->IndexOfKey(pais));
    // The save stores both choices; the join checks them by description.
    s->acSave->trigger();
    EXPECT_EQ(text("select m.mu_descricao || '/' || p.pa_descricao from representante r join municipio m"
                   " on m.id_municipio = r.id_municipio join pais p on p.id_pais = r.id_pais"
                   " where r.re_razao_social = 'PEDRO'"),
              QStringLiteral("SAO PAULO/TERRA NOVA"));
}

TEST_F(PersonsRegister, TheSearchGridNamesTypeRegimeAndCountry)
{
    addPerson(1, 5, QStringLiteral("CLIENTE SA"), {}, {}, QStringLiteral("2"));
    // The country is set in SQL because addPerson takes no country; min() keeps the subquery to
    // one value.
    exec(QStringLiteral("update representante set id_pais = (select min(id_pais) from pais where pa_descricao = 'BRASIL')"
                        " where id_representante = 5"));
    TDlgCadRepresentante *s = open<TDlgCadRepresentante>();
    s->acLocate->trigger();
    // The search runs with "*" and the row is then found by name, so other rows in the grid do not
    // matter.
    s->EditLocate->setText(QStringLiteral("*"));
    s->acExecuteLocate->trigger();
    const int name = s->gridLocateModel->columnOf(QStringLiteral("RE_RAZAO_SOCIAL"));
    int row = -1;
    // The last row with the name wins; row stays -1 if none matches, which the assertion below
    // catches.
    for (int r = 0; r < s->gridLocateModel->rowCount(); ++r)
        if (s->gridLocateModel->data(s->gridLocateModel->index(r, name)).toString() == QLatin1String("CLIENTE SA"))
            row = r;
    ASSERT_GE(row, 0);
    // A missing column gives a marker text instead of an invalid index, so the failing expectation
    // says which column is absent.
    auto shown = [&](const char *field) {
        const int column = s->gridLocateModel->columnOf(QString::fromLatin1(field));
        return column < 0 ? QStringLiteral("<no column>")
                          : s->gridLocateModel->data(s->gridLocateModel->index(row, column)).toString();
    };
    // The grid shows captions, not the stored codes: type "2" as Cliente, the regime and the
    // country by their names.
    EXPECT_EQ(shown("RE_TIPO"), QStringLiteral("Cliente"));
    EXPECT_EQ(shown("ID_REGIME"), QStringLiteral("NORMAL"));
    EXPECT_EQ(shown("ID_PAIS"), QStringLiteral("BRASIL"));
    EXPECT_TRUE(SaveScreenshot(s, QStringLiteral("pessoas_pesquisa.png")));
}

TEST_F(PersonsRegister, ScreenshotWithDependents)
{
    const int person = addPerson(1, 3, QStringLiteral("MARIA DA SILVA"), {}, QStringLiteral("52998224725"),
                                 QStringLiteral("2"));
    // Dependents go straight through the procedure with ids 1 and 2, the birth day taken from the
    // id, both with the same CPF.
    for (const auto &[id, name, relation] : {std::tuple{1, "ANA DA SILVA", "04"}, {2, "BETO DA SILVA", "03"}})
        call(QStringLiteral("SP_INSERT_DEPENDENTE"), {{QStringLiteral("PID_DEPENDENTE"), id},
                                                      {QStringLiteral("PID_EMPRESA"), 1},
                                                      {QStringLiteral("PID_REPRESENTANTE"), person},
                                                      {QStringLiteral("PDE_NOME"), QString::fromLatin1(name)},
                                                      {QStringLiteral("PDE_CPF"), QStringLiteral("11144477735")},
                                                      {QStringLiteral("PDE_DATA_NASCIMENTO"), QDate(2012, 4, id)},
                                                      {QStringLiteral("PDE_RELACAO"), QString::fromLatin1(relation)}});
    TDlgCadRepresentante *s = open<TDlgCadRepresentante>();
    load(*s, QStringLiteral("ID_REPRESENTANTE"), person);
    shoot(s, QStringLiteral("persons_register.png"));
    // The loaded person is type "2" with a CPF, so the tab must be visible before it is switched
    // to.
    ASSERT_TRUE(dependentsShown(s));
    s->PageControl->setCurrentWidget(s->tabDependente);
    shoot(s, QStringLiteral("persons_register_dependents.png"));
    EXPECT_EQ(s->gridDependenteModel->rowCount(), 2);
    // The relation is shown by its caption.
    const int column = s->gridDependenteModel->columnOf(QStringLiteral("DE_RELACAO"));
    ASSERT_GE(column, 0);
    // The stored code "04" is displayed as "04 - Filho(a)".
    EXPECT_EQ(s->gridDependenteModel->index(0, column).data().toString(), QStringLiteral("04 - Filho(a)"));
}

// ------------------------------------------------------------------ the imports' procedures

TEST_F(PersonsRegister, CopyingAPersonMatchesByCnpjThenCpfThenName)
{
    // The person of company 2 copied into company 1.
    const struct
    {
        const char *name;
        const char *cgc;
        const char *cpf;
        const char *sobrepor;
        // The expected id returned by the copy; 0 means a new row is expected instead.
        int matched;   // company 1's person that is that person; 0: inserted
        // Whether the matched person's type must end as the source's "1".
        bool overwritten;
    } cases[] = {
        {"by CNPJ, overwritten", "11222333000181", "", "S", 10, true},
        {"by CNPJ, kept", "11222333000181", "", "N", 10, false},
        {"by CPF", "", "52998224725", "S", 11, true},
        {"by name", "", "", "S", 12, true},
        {"by name, kept", "", "", "N", 12, false},
        {"none", "99888777000100", "", "S", 0, false},
    };
    // Each case rebuilds the same three company-1 persons, one per match: 10 by CNPJ, 11 by CPF,
    // 12 by name.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("delete from representante"));
        addPerson(1, 10, QStringLiteral("POR CNPJ"), QStringLiteral("11222333000181"));
        addPerson(1, 11, QStringLiteral("POR CPF"), {}, QStringLiteral("52998224725"));
        addPerson(1, 12, QStringLiteral("PELO NOME"));
        // An inserted copy takes the generator's next value, so with 100 here the expected new id
        // is 101.
        exec(QStringLiteral("set generator gen_representante to 100"));
        // With a number given the name is COPIADA, so only the number can match; without one it is
        // PELO NOME, matching person 12.
        const QString nome = *c.cgc || *c.cpf ? QStringLiteral("COPIADA") : QStringLiteral("PELO NOME");
        // The source has type "1" and the company-1 persons "0", so re_tipo tells whether the copy
        // overwrote the match.
        addPerson(2, 50, nome, QString::fromLatin1(c.cgc), QString::fromLatin1(c.cpf), QStringLiteral("1"));
        const int id = call(QStringLiteral("SP_IMPORT_REPRESENTANTE"), {{QStringLiteral("PID_ORIGEM"), 2},
                                                                        {QStringLiteral("PID_DESTINO"), 1},
                                                                        {QStringLiteral("PSOBREPOR"), QString::fromLatin1(c.sobrepor)},
                                                                        {QStringLiteral("PID_REPRESENTANTE"), 50},
                                                                        {QStringLiteral("PTIPO"), QStringLiteral("R")}})
                           .value(QStringLiteral("RID_REPRESENTANTE"))
                           .toInt32();
        // A match returns the existing id, adds no row (still three) and carries type "1" over
        // only when PSOBREPOR is "S".
        if (c.matched) {
            EXPECT_EQ(id, c.matched);
            EXPECT_EQ(count("select count(*) from representante where id_empresa = 1"), 3);
            EXPECT_EQ(text(QStringLiteral("select re_tipo from representante where id_empresa = 1 and id_representante = %1")
                               .arg(c.matched)),
                      QString::fromLatin1(c.overwritten ? "1" : "0"));
        } else {
            // No match on the unknown CNPJ: the copy is inserted as 101 with the source's name and
            // CNPJ.
            EXPECT_EQ(id, 101);
            EXPECT_EQ(text("select re_razao_social || '/' || re_cgc from representante where id_empresa = 1"
                           " and id_representante = 101"),
                      QStringLiteral("COPIADA/99888777000100"));
        }
    }
    // Only persons are copied.
    EXPECT_THROW(call(QStringLiteral("SP_IMPORT_REPRESENTANTE"), {{QStringLiteral("PID_ORIGEM"), 2},
                                                                   {QStringLiteral("PID_DESTINO"), 1},
                                                                   {QStringLiteral("PSOBREPOR"), QStringLiteral("S")},
                                                                   {QStringLiteral("PID_REPRESENTANTE"), 50},
                                                                   {QStringLiteral("PTIPO"), QStringLiteral("P")}}),
                 db::DbError);
}

TEST_F(PersonsRegister, TheImportsUpdateRewritesAPersonOrRefuses)
{
    addPerson(1, 5, QStringLiteral("ANTIGO"));
    // The inputs are kept in one hash so the same call can be repeated with only the id changed.
    QHash<QString, db::Value> in{{QStringLiteral("PID_EMPRESA"), 1},
                                 {QStringLiteral("PID_REPRESENTANTE"), 5},
                                 {QStringLiteral("PID_MUNICIPIO"), 2},
                                 {QStringLiteral("PID_REGIME"), simples},
                                 {QStringLiteral("PRE_RAZAO_SOCIAL"), QStringLiteral("NOVO")},
                                 {QStringLiteral("PRE_TIPO"), QStringLiteral("1")},
                                 {QStringLiteral("PRE_CONTRIBUINTE"), QStringLiteral("S")},
                                 {QStringLiteral("PRE_INSCRICAO_ESTADUAL"), QStringLiteral("ISENTO")}};
    call(QStringLiteral("SP_UPDATE_REPRESENTANTE"), in);
    // The concatenation reads name NOVO, municipality 2, type 1, contributor S and registration
    // ISENTO, giving "NOVO21SISENTO".
    EXPECT_EQ(text("select re_razao_social || id_municipio || re_tipo || re_contribuinte || re_inscricao_estadual"
                   " from representante where id_representante = 5"),
              QStringLiteral("NOVO21SISENTO"));
    // No person 6 exists in company 1, so the same update must raise a DbError.
    in.insert(QStringLiteral("PID_REPRESENTANTE"), 6);
    EXPECT_THROW(call(QStringLiteral("SP_UPDATE_REPRESENTANTE"), in), db::DbError);
}
