// A database as the first start leaves it (DatabaseSetup::populate over the schema, the program's
// own first-start routine) put to work the way a new user would: the companies register opens on
// the head office and saves it as it was made; a purchase with IPI and a sale go through the
// document engine; the sample "Regime Normal (modelo)" assesses the month; and the purchase's
// accounting value is the same in the entries book, the ICMS book and SINTEGRA record 50.

#include "database/CompanyDefaults.h"
#include "database/MenuAccessIds.h"
#include "fiscal/assessment/AssessmentRun.h"
#include "fiscal/books/BookRows.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/declarations/SintegraWriter.h"
#include "fiscal/entry/DocumentRecord.h"
#include "fiscal/entry/DocumentKind.h"
#include "fiscal/registers/CompanyRegister.h"
#include "framework/dataset/AccessRights.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "framework/setup/DatabaseSetup.h"
#include "tests/support/FrameworkDbTest.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

Money BR(const char *text) { return Money::parseBr(QString::fromLatin1(text)); }

class FirstStartWork : public FrameworkDbTest
{
protected:
    void SetUp() override
    {
        FrameworkDbTest::SetUp();
        DatabaseSetup setup(DbFixture::scriptsDir(), menuAccessIds());
        setup.SetNewCompanyRoutine(WriteNewCompanyDefaults);
        setup.populate(conn(), {QStringLiteral("COMERCIO NOVO LTDA"), QStringLiteral("MATRIZ"), QStringLiteral("chefe"),
                                QStringLiteral("Senha#24")});
        year = QDate::currentDate().year();
        sysControl->UserId = quint16(scalar(QStringLiteral("select id_usuario from usuario where us_login = 'chefe'")).toInt());
        sysControl->UserLogin = QStringLiteral("chefe");
        sysControl->Login = QStringLiteral("chefe");
        sysControl->Empresa = 1;
        sysControl->Estabelecimento = 1;
        sysControl->Ano = quint16(year);
        sysControl->Mes = 1;
    }
    void TearDown() override
    {
        screens.clear();
        delete sysDataModules_Fiscal;
        sysDataModules_Fiscal = nullptr;
        FrameworkDbTest::TearDown();
    }
    int taxOfType(const char *type)
    {
        return scalar(QStringLiteral("select min(id_imposto) from imposto where im_tipo = '%1'").arg(QLatin1String(type)))
            .toInt();
    }
    Money stored(int tax)
    {
        return scalar(QStringLiteral("select ap_valor from apuracao_imposto where id_empresa = 1 and id_filial = 1"
                                     " and id_imposto = %1 and ap_exercicio = '%2-01-01' and ap_periodo = '1'")
                          .arg(tax)
                          .arg(year))
            .toMoney();
    }
    TDlgCadEmpresa *openCompanies()
    {
        auto s = std::make_unique<TDlgCadEmpresa>(&rights);
        s->setAttribute(Qt::WA_DeleteOnClose, false);
        s->EnsureCreated();
        s->resize(820, 600);
        s->show();
        TDlgCadEmpresa *raw = s.get();
        screens.push_back(std::move(s));
        return raw;
    }
    static void shoot(QWidget *w, const QString &name)
    {
        QApplication::processEvents();
        EXPECT_TRUE(SaveScreenshot(w, name));
    }
    // Saves a document; what the checks listed, when it is refused, is the failure's text.
    void save(entry::DocumentRecord &r)
    {
        try {
            r.Save();
        } catch (const SilentAbort &) {
            QStringList l;
            for (int i = 0; i < r.table.Errors().Count(); ++i)
                l << r.table.Errors().Items(i).Message;
            FAIL() << l.join(QStringLiteral(" | ")).toStdString() << " / " << boxes.texts().join(QStringLiteral(" | ")).toStdString();
        }
    }
    std::unique_ptr<entry::DocumentRecord> record(const entry::DocumentKind &kind)
    {
        const entry::EntryData data{*sysDataModules_Fiscal, dm(), *sysControl};
        auto r = std::make_unique<entry::DocumentRecord>(kind, data, prompts, &rights);
        r->saver->Retry.sleep = [](int) {};
        return r;
    }
    void addLine(entry::DocumentRecord &r, int tax, const char *cfop, const char *rate, const char *base)
    {
        r.lines.append();
        r.lines.fieldByName(QStringLiteral("ID_IMPOSTO")).setValue(tax);
        r.lines.fieldByName(QStringLiteral("ID_CODIGO_FISCAL")).setValue(QString::fromLatin1(cfop));
        r.lines.fieldByName(QStringLiteral("IT_ALIQUOTA")).setAsString(QString::fromLatin1(rate));
        r.lines.fieldByName(QStringLiteral("IT_VALOR_BASE")).setValue(QVariant::fromValue(BR(base)));
        r.entry->ColumnLeft(QStringLiteral("IT_VALOR_BASE"));
        r.lines.post();
    }
    int person(const QString &name, const QString &cnpj)
    {
        return call(QStringLiteral("SP_INSERT_REPRESENTANTE"),
                    {{QStringLiteral("PID_EMPRESA"), 1}, {QStringLiteral("PID_REPRESENTANTE"), 0},
                     {QStringLiteral("PID_MUNICIPIO"), 3550308}, {QStringLiteral("PRE_RAZAO_SOCIAL"), name},
                     {QStringLiteral("PRE_CGC"), cnpj}, {QStringLiteral("PRE_INSCRICAO_ESTADUAL"), QStringLiteral("ISENTO")},
                     {QStringLiteral("PRE_TIPO"), QStringLiteral("0")}, {QStringLiteral("PRE_CONTRIBUINTE"), QStringLiteral("S")}})
            .value(QStringLiteral("RID_REPRESENTANTE"))
            .toInt32();
    }

    int year = 0;
    FixedAccessRights rights{31};
    entry::MessageBoxPrompts prompts;
    std::vector<std::unique_ptr<QWidget>> screens;
};

} // namespace

TEST_F(FirstStartWork, TheCompaniesRegisterOpensOnTheHeadOfficeAndSavesItAsItWasMade)
{
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from infaz")).toInt(), 0);
    TDlgCadEmpresa *s = openCompanies();
    // Not an empty form: the current company and its head office.
    ASSERT_FALSE(s->defTable->isEmpty());
    EXPECT_EQ(s->defTable->fieldByName(QStringLiteral("EM_NOMERAZAO")).asString(), QStringLiteral("COMERCIO NOVO LTDA"));
    MemoryDataSet &b = *s->Branches()->Table();
    ASSERT_EQ(b.recordCount(), 1);
    EXPECT_EQ(b.fieldByName(QStringLiteral("FL_NOME")).asString(), QStringLiteral("MATRIZ"));
    EXPECT_EQ(b.fieldByName(QStringLiteral("FL_RESPONSAVEL")).asString(), QStringLiteral("chefe"));
    shoot(s, QStringLiteral("companies_register_after_first_start.png"));

    // Saved unchanged: nothing to register elsewhere first.
    s->acEdit->trigger();
    ASSERT_TRUE(s->defTable->isEditing());
    s->EditFilial();
    b.post();
    s->acSave->trigger();
    EXPECT_FALSE(s->defTable->isEditing()) << s->defTable->Errors().Count();
    EXPECT_EQ(s->defTable->Errors().Count(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from filial where id_empresa = 1")).toInt(), 1);

    // The seeded municipalities are there to choose from.
    s->acEdit->trigger();
    s->EditFilial();
    b.fieldByName(QStringLiteral("ID_MUNICIPIO")).setValue(3550308);
    b.post();
    s->acSave->trigger();
    EXPECT_FALSE(s->defTable->isEditing());
    EXPECT_EQ(scalar(QStringLiteral("select m.mu_descricao from filial f join municipio m on m.id_municipio = f.id_municipio"
                                    " where f.id_empresa = 1 and f.id_filial = 1")).toString(),
              QStringLiteral("SÃO PAULO"));
    s->pgcEmpresa->setCurrentWidget(s->tabDetalheFilial);
    shoot(s, QStringLiteral("companies_register_head_office_saved.png"));

    // Once a tax office is registered, a branch must name one, and the message says where.
    call(QStringLiteral("SP_INSERT_INFAZ"), {{QStringLiteral("PID_INFAZ"), 1}, {QStringLiteral("PIN_DESCRICAO"), QStringLiteral("INFAZ CENTRO")}});
    TDlgCadEmpresa *again = openCompanies();
    again->acEdit->trigger();
    again->EditFilial();
    try {
        again->Branches()->Table()->post();
        ADD_FAILURE() << "posted without an Infaz";
    } catch (const EsysDatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("O campo [Infaz] deve ser preenchido ! As Infaz são cadastradas em Cadastro > Infaz."));
    }
}

TEST_F(FirstStartWork, APurchaseWithIpiAndASaleAssessedByTheSampleRegime)
{
    // The head office in São Paulo, as the user sets it in the companies register.
    conn().executeImmediate(QStringLiteral("update filial set id_municipio = 3550308 where id_empresa = 1 and id_filial = 1"));
    CreateFiscalModule();
    const int icms = 5, ipi = taxOfType("03"), pis = 13, cofins = 2, difal = taxOfType("01");
    ASSERT_GT(ipi, 0);
    ASSERT_GT(difal, 0);
    const int supplier = person(QStringLiteral("FORNECEDOR PAULISTA"), QStringLiteral("11222333000181"));
    const int customer = person(QStringLiteral("CLIENTE PAULISTA"), QStringLiteral("11444777000161"));
    const QDate day(year, 1, 10);

    // The purchase: 500,00 of goods, ICMS 18 %, IPI 5 % = 25,00; the invoice's 525,00 typed.
    auto p = record(entry::DocumentKind::Purchase());
    p->New();
    TSysTable &ph = p->table;
    ph.fieldByName(QStringLiteral("LA_ESPECIE")).setValue(QStringLiteral("NF"));
    ph.fieldByName(QStringLiteral("LA_SERIE")).setValue(QStringLiteral("1"));
    ph.fieldByName(QStringLiteral("LA_NOTA_FISCAL")).setValue(1234);
    ph.fieldByName(QStringLiteral("LA_EMISSAO")).setValue(day);
    ph.fieldByName(QStringLiteral("LA_ENTRADA")).setValue(day);
    ph.fieldByName(QStringLiteral("LA_TIPO")).setValue(QStringLiteral("0"));
    ph.fieldByName(QStringLiteral("ID_REPRESENTANTE")).setValue(supplier);
    addLine(*p, icms, "1.102", "18", "500,00");
    addLine(*p, ipi, "1.102", "5", "500,00");
    p->entry->SetTypedContabil(BR("525,00"));
    ASSERT_NO_FATAL_FAILURE(save(*p));
    // The sample IPI counts its tax in the document's total: the typed 525,00 is the lines' own
    // sum, and nothing of it is put a second time among the ICMS line's other amounts.
    EXPECT_EQ(scalar(QStringLiteral("select la_valor_contabil from lancamento_entrada")).toMoney(), BR("525,00"));
    EXPECT_EQ(scalar(QStringLiteral("select it_valor_outras from item_lancamento_entrada where id_imposto = 5")).toMoney(),
              Money());
    EXPECT_EQ(scalar(QStringLiteral("select sum(it_valor_contabil) from item_lancamento_entrada")).toMoney(), BR("525,00"));

    // The sale: 12.458,02 at 18 % ICMS and 10 % IPI.
    auto v = record(entry::DocumentKind::Sale());
    v->New();
    TSysTable &vh = v->table;
    vh.fieldByName(QStringLiteral("LA_ESPECIE")).setValue(QStringLiteral("NF"));
    vh.fieldByName(QStringLiteral("LA_SERIE")).setValue(QStringLiteral("1"));
    vh.fieldByName(QStringLiteral("LA_NOTA_FISCAL_INICIAL")).setValue(1);
    vh.fieldByName(QStringLiteral("LA_NOTA_FISCAL_FINAL")).setValue(1);
    vh.fieldByName(QStringLiteral("LA_SAIDA")).setValue(day.addDays(5));
    vh.fieldByName(QStringLiteral("ID_REPRESENTANTE")).setValue(customer);
    addLine(*v, icms, "5.102", "18", "12.458,02");
    addLine(*v, ipi, "5.102", "10", "12.458,02");
    ASSERT_NO_FATAL_FAILURE(save(*v));

    // The month assessed by the sample regime.
    assessment::AssessmentSnapshot snap;
    snap.empresa = 1;
    snap.filial = 1;
    snap.ano = year;
    snap.usuario = sysControl->UserId;
    snap.companyAccess = [](int, int) { return true; };
    assessment::AssessmentRun run(*sysDataModules_Fiscal, snap);
    run.RunSelection(assessment::AssessmentRun::Selection::ofMonth(1));
    // ICMS 2.242,4436 on the sale less 90,00 on the purchase; IPI 1.245,802 less 25,00; PIS and
    // COFINS 0,65 % and 3 % of the 12.458,02 sold.
    EXPECT_EQ(stored(icms), BR("2.152,44"));
    EXPECT_EQ(stored(ipi), BR("1.220,80"));
    EXPECT_EQ(stored(pis), BR("80,98"));
    EXPECT_EQ(stored(cofins), BR("373,74"));
    EXPECT_EQ(stored(difal), Money());

    // The purchase's 525,00 alike in the entries book, the ICMS book and SINTEGRA record 50.
    const std::vector<books::BookRow> rows =
        books::ReadBookMonth(conn(), books::LedgerKind::Entries, false, 1, 1, QDate(year, 1, 1), QDate(year, 1, 31));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().totContabil, BR("525,00"));
    // The ICMS book's code: its ICMS lines with the contributor's IPI of the same code.
    EXPECT_EQ(scalar(QStringLiteral("select sum(cf_contabil) from rcf_entrada where id_empresa = 1 and id_filial = 1"
                                    " and (id_imposto = 5 or (id_imposto = %1 and cf_contribuinte = 'S'))"
                                    " and id_codigo_fiscal = '1.102'").arg(ipi)).toMoney(),
              BR("525,00"));
    QTemporaryDir dir;
    SintegraOptions o;
    o.empresa = 1;
    o.filial = 1;
    o.inicio = QDate(year, 1, 1);
    o.fim = QDate(year, 1, 31);
    o.fileName = dir.filePath(QStringLiteral("SINTEGRA.TXT"));
    SintegraWriter w(dm().conn(), *sysDataModules_Fiscal);
    ASSERT_EQ(w.Write(o), SintegraWriter::Result::Done);
    QFile f(o.fileName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList purchases;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("50") && line.mid(51, 4) == "1102")
            purchases << QString::fromLatin1(line.mid(56, 13));
    EXPECT_EQ(purchases, QStringList{QStringLiteral("0000000052500")});
}
