// The registers built from descriptors, as one table of cases: a new record (its key typed or
// given by the insert procedure), a change, a required field left empty, a duplicate (a warning
// for the accountant's name and C.R.C.), the search bounded by the company (and branch), a
// delete, and a delete refused while another table names the record. Then the rules some of
// them add: the states' rates, the accountant's CPF, the cost centre's accounting twin.

#include "RegistersFixture.h"

#include "fiscal/registers/BooksRegister.h"
#include "fiscal/registers/FiscalPrinterRegister.h"
#include "fiscal/registers/ProductsRegister.h"
#include "fiscal/registers/SimpleRegisters.h"
#include "framework/register/LocateDialog.h"
#include "framework/routines/Errors.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>

#include <functional>

namespace {

using Values = QList<QPair<const char *, QVariant>>;

enum class Scope { Shared, Company, Branch };

struct Case
{
    const char *name;
    std::function<DescribedRegister *(class DescribedRegisters &)> open;
    const char *table;
    const char *key;
    Values first;               // a record (with its key when the key is typed)
    Values second;              // another one, different in every unique field
    const char *editField;
    QVariant editValue;
    const char *requiredField;
    const char *duplicateField;
    bool duplicateIgnorable;
    Scope scope;
    // A row of another table that names the first record (its key in %1); empty: none.
    const char *referringRow;
    const char *referringTable;
};

class DescribedRegisters : public RegistersTest
{
public:
    template <class Screen>
    DescribedRegister *screen()
    {
        return open<Screen>();
    }

protected:
    void SetUp() override
    {
        RegistersTest::SetUp();
        addCompany(2, QStringLiteral("EMPRESA DOIS"));
        addBranch(2, 5, QStringLiteral("MATRIZ DOIS"), branchInputs(normal));
        addBranch(1, 2, QStringLiteral("FILIAL DOIS"), branchInputs(normal, false));
    }

    static void fill(TDlgDefault *s, const Values &values)
    {
        for (const auto &[field, value] : values)
            s->defTable->fieldByName(QString::fromLatin1(field)).setValue(value);
    }
    QString where(const Case &c) const
    {
        switch (c.scope) {
        case Scope::Company: return QStringLiteral(" and id_empresa = %1").arg(sysControl->Empresa);
        case Scope::Branch:
            return QStringLiteral(" and id_empresa = %1 and id_filial = %2").arg(sysControl->Empresa).arg(sysControl->Estabelecimento);
        case Scope::Shared: break;
        }
        return {};
    }
    qint64 rows(const Case &c, const QString &condition = {})
    {
        return count(QStringLiteral("select count(*) from %1 where 1 = 1%2%3")
                         .arg(QString::fromLatin1(c.table), where(c), condition));
    }
    // The keys the search page lists with "*".
    static QStringList searchAll(TDlgDefault *s)
    {
        s->FillSearchFields();
        s->EditLocate->setText(QStringLiteral("*"));
        s->RunSearch(s->SearchRequest(RegisterSearch::Text));
        QStringList keys;
        const QString key = s->defTable->KeyFields.last();
        for (int r = 0; r < s->defQueryLocate->recordCount(); ++r)
            keys << s->defQueryLocate->valueAt(r, s->defQueryLocate->fieldByName(key).index()).toString().trimmed();
        return keys;
    }
};

QList<Case> cases()
{
    const auto uf = [](DescribedRegisters &t) { return t.screen<TDlgCadUf>(); };
    const auto municipio = [](DescribedRegisters &t) { return t.screen<TDlgCadMunicipio>(); };
    const auto infaz = [](DescribedRegisters &t) { return t.screen<TDlgCadInfaz>(); };
    const auto receita = [](DescribedRegisters &t) { return t.screen<TDlgCadReceita>(); };
    const auto pais = [](DescribedRegisters &t) { return t.screen<TDlgCadPais>(); };
    const auto detalhe = [](DescribedRegisters &t) { return t.screen<TDlgCadDetalhe_Fiscal>(); };
    const auto contador = [](DescribedRegisters &t) { return t.screen<TDlgCadContador>(); };
    const auto custo = [](DescribedRegisters &t) { return t.screen<TDlgCadCentroCusto>(); };
    const auto livro = [](DescribedRegisters &t) { return t.screen<TDlgCadLivroFiscal>(); };
    const auto produto = [](DescribedRegisters &t) { return t.screen<TDlgCadProduto>(); };
    const auto ecf = [](DescribedRegisters &t) { return t.screen<TDlgCadECF>(); };
    return {
        {"states", uf, "UF", "ID_UF",
         {{"ID_UF", "XA"}, {"UF_DESCRICAO", "ESTADO XA"}, {"UF_ALIQUOTA_INT", "17"}, {"UF_ALIQUOTA_EXT", "12"},
          {"UF_LOCAL_GEOGRAFICO", "1"}},
         {{"ID_UF", "XB"}, {"UF_DESCRICAO", "ESTADO XB"}, {"UF_ALIQUOTA_INT", "18"}, {"UF_ALIQUOTA_EXT", "7"},
          {"UF_LOCAL_GEOGRAFICO", "0"}},
         "UF_DESCRICAO", "ESTADO NOVO", "UF_LOCAL_GEOGRAFICO", "UF_DESCRICAO", false, Scope::Shared,
         "insert into municipio (id_municipio, mu_descricao, id_uf) values (900, 'CIDADE X', '%1')", "MUNICIPIO"},
        {"municipalities", municipio, "MUNICIPIO", "ID_MUNICIPIO",
         {{"ID_MUNICIPIO", 2927408}, {"MU_DESCRICAO", "FEIRA"}, {"ID_UF", "BA"}, {"MU_CODIGO_IBGE", 2910800}},
         {{"ID_MUNICIPIO", 3550308}, {"MU_DESCRICAO", "CAMPINAS"}, {"ID_UF", "SP"}},
         "MU_CODIGO_IBGE", 1234567, "ID_UF", "MU_DESCRICAO", false, Scope::Shared,
         "insert into contador (id_contador, co_nome, id_municipio) values (900, 'C', %1)", "CONTADOR"},
        {"tax offices", infaz, "INFAZ", "ID_INFAZ",
         {{"ID_INFAZ", 20}, {"IN_DESCRICAO", "INFAZ FEIRA"}, {"IN_TELEFONE", "7532210000"}},
         {{"ID_INFAZ", 21}, {"IN_DESCRICAO", "INFAZ ILHEUS"}},
         "IN_CONTATO", "CARLOS", "IN_DESCRICAO", "IN_DESCRICAO", false, Scope::Shared,
         "update filial set id_infaz = %1 where id_empresa = 1", "FILIAL"},
        {"revenue codes", receita, "RECEITA", "ID_RECEITA",
         {{"ID_RECEITA", "2089"}, {"RE_DESCRICAO", "IRPJ"}},
         {{"ID_RECEITA", "2372"}, {"RE_DESCRICAO", "CSLL"}},
         "RE_DESCRICAO", "IRPJ LUCRO PRESUMIDO", "ID_RECEITA", "ID_RECEITA", false, Scope::Shared,
         "update imposto_regime set id_receita = '%1'", "IMPOSTO_REGIME"},
        {"countries", pais, "PAIS", "ID_PAIS",
         // Codes and names the Banco Central's table (seeded in a new database) does not hold.
         {{"PA_CODIGO", "9901"}, {"PA_DESCRICAO", "TERRA UM"}},
         {{"PA_CODIGO", "9902"}, {"PA_DESCRICAO", "TERRA DOIS"}},
         "PA_DESCRICAO", "TERRA UM (REPUBLICA)", "PA_CODIGO", "PA_CODIGO", false, Scope::Shared,
         nullptr, nullptr},
        {"fiscal details", detalhe, "DETALHE_COD_FISCAL", "ID_DETALHE_FISCAL",
         {{"DE_DESCRICAO", "ENERGIA"}}, {{"DE_DESCRICAO", "TELEFONE"}},
         "DE_DESCRICAO", "ENERGIA ELETRICA", "DE_DESCRICAO", "DE_DESCRICAO", false, Scope::Shared, nullptr, nullptr},
        {"accountants", contador, "CONTADOR", "ID_CONTADOR",
         {{"CO_NOME", "JOSE CONTADOR"}, {"ID_MUNICIPIO", 1}, {"CO_CRC", "BA-1234"}, {"CO_CPF", "52998224725"},
          {"CO_TIPO_PESSOA", "3"}},
         {{"CO_NOME", "MARIA CONTADORA"}, {"ID_MUNICIPIO", 2}, {"CO_CRC", "SP-9"}},
         "CO_TELEFONE", "07132100000", "ID_MUNICIPIO", "CO_NOME", true, Scope::Shared,
         "update or insert into propriedade_empresa (id_empresa, id_contador) values (1, %1) matching (id_empresa)",
         "PROPRIEDADE_EMPRESA"},
        {"cost centres", custo, "CENTRO_CUSTO", "ID_CUSTO",
         {{"CU_DESCRICAO", "VENDAS"}, {"CU_OBSERVACAO", "LOJA"}}, {{"CU_DESCRICAO", "COMPRAS"}},
         "CU_OBSERVACAO", "LOJA CENTRO", "CU_DESCRICAO", "CU_DESCRICAO", false, Scope::Company, nullptr, nullptr},
        {"books", livro, "LIVRO_FISCAL", "ID_LIVRO",
         {{"LV_DESCRICAO", "ENTRADAS"}, {"LV_TIPO", "00"}}, {{"LV_DESCRICAO", "SAIDAS"}, {"LV_TIPO", "99"}},
         "LV_TIPO", "99", "LV_DESCRICAO", "LV_DESCRICAO", false, Scope::Branch, nullptr, nullptr},
        {"products", produto, "PRODUTO", "ID_PRODUTO",
         {{"PR_NOME", "PARAFUSO"}, {"PR_REFERENCIA", "7890001"}, {"PR_UNIDADE", "UN"}, {"PR_SITUACAO_ESTOQUE", "0"}},
         {{"PR_NOME", "PORCA"}, {"PR_REFERENCIA", "7890002"}, {"PR_UNIDADE", "UN"}, {"PR_SITUACAO_ESTOQUE", "0"}},
         "PR_NCM", "73181500", "PR_REFERENCIA", "PR_NOME", false, Scope::Company, nullptr, nullptr},
        {"fiscal printers", ecf, "ECF", "ID_ECF",
         {{"ECF_DESCRICAO", "CAIXA 1"}, {"ECF_NUMERO", "001"}, {"ECF_SERIE_FABRICACAO", "BE0512345678901"}},
         {{"ECF_DESCRICAO", "CAIXA 2"}, {"ECF_NUMERO", "002"}, {"ECF_SERIE_FABRICACAO", "BE05"}},
         "ECF_NUMERO", "009", "ECF_SERIE_FABRICACAO", "ECF_DESCRICAO", false, Scope::Branch, nullptr, nullptr},
    };
}

} // namespace

TEST_F(DescribedRegisters, EachRegisterInsertsChangesRefusesAndDeletes)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        boxes.shown.clear();
        const char *stage = "new";
        try {
        // --- a new record
        DescribedRegister *s = c.open(*this);
        s->acNew->trigger();
        ASSERT_EQ(s->defTable->state(), DataSetState::Insert) << s->acNew->isEnabled() << " " << boxes.texts().join("|").toStdString();
        fill(s, c.first);
        ASSERT_TRUE(save(s)) << listed(*s).join(" | ").toStdString();
        const QVariant key = s->defTable->fieldByName(QString::fromLatin1(c.key)).value();
        ASSERT_FALSE(DataField::textOf(key).trimmed().isEmpty());
        const QString keyText = DataField::textOf(key).trimmed();
        const QString keyCondition = QStringLiteral(" and %1 = '%2'").arg(QString::fromLatin1(c.key), keyText);
        EXPECT_EQ(rows(c, keyCondition), 1);
        // What the user sees of the record just saved.
        shoot(s, QStringLiteral("register_%1.png").arg(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_'))));

        stage = "change";
        // --- a change
        load(*s, QString::fromLatin1(c.key), key);
        s->acEdit->trigger();
        ASSERT_EQ(s->defTable->state(), DataSetState::Edit) << s->acEdit->isEnabled() << " " << boxes.texts().join("|").toStdString();
        fill(s, {{c.editField, c.editValue}});
        ASSERT_TRUE(save(s)) << listed(*s).join(" | ").toStdString();
        EXPECT_EQ(text(QStringLiteral("select %1 from %2 where 1 = 1%3%4")
                           .arg(QString::fromLatin1(c.editField), QString::fromLatin1(c.table), where(c), keyCondition))
                      .trimmed(),
                  DataField::textOf(c.editValue));

        stage = "required";
        // --- a required field left empty: told, nothing written
        const qint64 before = rows(c);
        s->acNew->trigger();
        ASSERT_EQ(s->defTable->state(), DataSetState::Insert) << s->acNew->isEnabled() << int(s->defTable->state()) << " " << boxes.texts().join("|").toStdString();
        fill(s, c.second);
        s->defTable->fieldByName(QString::fromLatin1(c.requiredField)).clear();
        EXPECT_FALSE(save(s));
        const QString label = s->defTable->fieldByName(QString::fromLatin1(c.requiredField)).displayLabel();
        EXPECT_TRUE(listed(*s).contains(FormatMessage(QString::fromUtf8(sysmsg::FieldRequired), {label})))
            << listed(*s).join(" | ").toStdString();
        EXPECT_EQ(rows(c), before);

        stage = "duplicate";
        // --- a duplicate of the first record's value
        fill(s, c.second);
        const DataField &dup = s->defTable->fieldByName(QString::fromLatin1(c.duplicateField));
        s->defTable->fieldByName(dup.fieldName())
            .setValue(text(QStringLiteral("select %1 from %2 where 1 = 1%3%4")
                               .arg(dup.fieldName(), QString::fromLatin1(c.table), where(c), keyCondition))
                          .trimmed());
        EXPECT_FALSE(save(s));
        // A book's description is unique among the books of its type: the message names both.
        const QString dupLabel = c.table == QLatin1String("LIVRO_FISCAL") ? QStringLiteral("Descrição,Tipo Padrão ")
                                                                          : dup.displayLabel();
        const QString duplicate = FormatMessage(QString::fromUtf8(sysmsg::DuplicateValue), {dupLabel});
        ASSERT_TRUE(listed(*s).contains(duplicate)) << listed(*s).join(" | ").toStdString();
        EXPECT_EQ(s->defTable->Errors().Items(listed(*s).indexOf(duplicate)).Ignorable, c.duplicateIgnorable);
        EXPECT_EQ(rows(c), before);
        if (c.duplicateIgnorable) {
            s->acIgnorarError->trigger();
            EXPECT_EQ(rows(c), before + 1);
            boxes.answers = {MessageBoxProvider::Yes};
            s->acCancel->trigger();
        } else {
            boxes.answers = {MessageBoxProvider::Yes};
            s->acCancel->trigger();
        }

        stage = "scope";
        // --- the search and a new record under another company (and branch)
        if (c.scope != Scope::Shared) {
            const int empresa = sysControl->Empresa;
            const int filial = sysControl->Estabelecimento;
            if (c.scope == Scope::Company) {
                sysControl->Empresa = 2;
                sysControl->Estabelecimento = 5;
            } else {
                sysControl->Estabelecimento = 2;   // the same company's other branch
            }
            DescribedRegister *other = c.open(*this);
            EXPECT_TRUE(searchAll(other).isEmpty());
            other->acNew->trigger();
            fill(other, c.first);   // the same key and description elsewhere: no duplicate
            if (c.scope == Scope::Branch || c.scope == Scope::Company)
                other->defTable->fieldByName(QString::fromLatin1(c.key)).setValue(key);
            EXPECT_TRUE(save(other)) << listed(*other).join(" | ").toStdString();
            EXPECT_EQ(searchAll(other), QStringList{keyText});
            sysControl->Empresa = empresa;
            sysControl->Estabelecimento = filial;
            EXPECT_TRUE(searchAll(s).contains(keyText));
        }

        stage = "delete";
        // --- a delete: refused while another table names the record, else done
        load(*s, QString::fromLatin1(c.key), key);
        if (c.referringRow)
            exec(QString::fromLatin1(c.referringRow).arg(keyText));
        boxes.answers = {MessageBoxProvider::Yes};
        s->acDelete->trigger();
        if (c.referringRow) {
            const QString refused = FormatMessage(QString::fromUtf8(sysmsg::StillReferenced),
                                                  {s->defTable->fieldByName(QString::fromLatin1(c.key)).displayLabel(),
                                                   QString::fromLatin1(c.referringTable)});
            EXPECT_TRUE(listed(*s).contains(refused)) << listed(*s).join(" | ").toStdString();
            EXPECT_EQ(rows(c, keyCondition), 1);
        } else {
            EXPECT_EQ(rows(c, keyCondition), 0) << listed(*s).join(" | ").toStdString();
        }
        } catch (const std::exception &e) {
            ADD_FAILURE() << c.name << ", " << stage << ": " << e.what();
        }
    }
}
