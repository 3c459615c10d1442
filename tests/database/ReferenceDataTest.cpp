// The reference data of a new database (database/scripts/0280_reference_data.sql): what
// DatabaseSetup::create leaves in a database made as the first start makes it, and what an
// upgrade adds to a database made before the seed, keeping the rows a user had made or changed.

#include "database/CompanyDefaults.h"
#include "database/MenuAccessIds.h"
#include "framework/db/SchemaInstaller.h"
#include "framework/db/ScriptRunner.h"
#include "framework/db/Statement.h"
#include "framework/setup/DatabaseSetup.h"
#include "tests/support/DbFixture.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString text(db::Connection &c, const QString &sql)
{
    db::Statement q(c, sql);
    q.open();
    QStringList cols;
    if (q.next())
        for (int i = 0; i < q.columnCount(); ++i)
            cols << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString().trimmed());
    q.close();
    return cols.join(QLatin1Char('|'));
}

qint64 count(db::Connection &c, const QString &sql)
{
    return text(c, sql).toLongLong();
}

// Copies a folder's files and sub-folders, leaving out the files named.
void copyTree(const QString &from, const QString &to, const QStringList &without = {})
{
    QDir().mkpath(to);
    const QDir src(from);
    for (const QFileInfo &f : src.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (f.isDir())
            copyTree(f.filePath(), to + QLatin1Char('/') + f.fileName());
        else if (!without.contains(f.fileName()))
            QFile::copy(f.filePath(), to + QLatin1Char('/') + f.fileName());
    }
}

DatabaseSetup setupOfTheTree()
{
    DatabaseSetup setup(DbFixture::scriptsDir(), menuAccessIds(), QStringLiteral("9.9.9.9"));
    setup.SetNewCompanyRoutine(WriteNewCompanyDefaults);
    return setup;
}

} // namespace

TEST(ReferenceData, ANewDatabaseKnowsTheMunicipalitiesCountriesAndCfops)
{
    DbFixture::prepareEnvironment();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    db::ConnectParams p;
    p.database = dir.filePath(QStringLiteral("P.FDB"));
    p.user = QStringLiteral("SYSDBA");
    db::CreateOptions unforced;
    unforced.forcedWrites = false;   // the test needs no protection against power loss
    setupOfTheTree().create(p, {QStringLiteral("EMPRESA NOVA"), QStringLiteral("MATRIZ"), QStringLiteral("chefe"),
                                QStringLiteral("Senha#24")},
                            unforced);

    db::Connection c;
    c.open(p);
    // Every municipality of the IBGE table, its id its code (Salvador keeps 27400).
    EXPECT_GE(count(c, QStringLiteral("select count(*) from municipio")), 5570);
    EXPECT_EQ(count(c, QStringLiteral("select count(distinct mu_codigo_ibge) from municipio")),
              count(c, QStringLiteral("select count(*) from municipio")));
    EXPECT_EQ(text(c, QStringLiteral("select id_municipio, mu_descricao, id_uf from municipio where mu_codigo_ibge = 3550308")),
              QStringLiteral("3550308|SÃO PAULO|SP"));
    EXPECT_EQ(text(c, QStringLiteral("select id_municipio, mu_descricao, id_uf from municipio where mu_codigo_ibge = 2927408")),
              QStringLiteral("27400|SALVADOR|BA"));
    EXPECT_EQ(text(c, QStringLiteral("select mu_descricao from municipio where mu_codigo_ibge = 4314902")),
              QStringLiteral("PORTO ALEGRE"));
    EXPECT_EQ(count(c, QStringLiteral("select count(*) from municipio m where not exists "
                                      "(select 1 from uf u where u.id_uf = m.id_uf)")), 0);
    EXPECT_EQ(count(c, QStringLiteral("select count(distinct id_uf) from municipio")), 27);
    // The countries as the NF-e names them (cPais).
    EXPECT_EQ(text(c, QStringLiteral("select pa_codigo, pa_descricao from pais where pa_codigo = '1058'")),
              QStringLiteral("1058|BRASIL"));
    EXPECT_EQ(text(c, QStringLiteral("select pa_descricao from pais where pa_codigo = '0639'")), QStringLiteral("ARGENTINA"));
    EXPECT_GE(count(c, QStringLiteral("select count(*) from pais")), 240);
    // The CFOP table, with the point, direction and class.
    EXPECT_EQ(text(c, QStringLiteral("select cf_tipo, cf_classe_fiscal, cf_detalhe_fiscal from codigo_fiscal "
                                     "where id_codigo_fiscal = '5.102'")),
              QStringLiteral("S|00|N"));
    EXPECT_TRUE(text(c, QStringLiteral("select cf_descricao from codigo_fiscal where id_codigo_fiscal = '5.102'"))
                    .startsWith(QStringLiteral("VENDA DE MERC.")));
    for (const auto &[code, row] : {std::pair{"1.102", "E|00"}, {"1.202", "E|06"}, {"6.152", "S|03"},
                                    {"1.253", "E|08"}, {"2.353", "E|07"}, {"1.551", "E|01"}, {"1.556", "E|02"},
                                    {"5.656", "S|12"}, {"5.949", "S|11"}, {"7.101", "S|00"}})
        EXPECT_EQ(text(c, QStringLiteral("select cf_tipo, cf_classe_fiscal from codigo_fiscal where id_codigo_fiscal = '%1'")
                              .arg(QLatin1String(code))),
                  QLatin1String(row))
            << code;
    EXPECT_GE(count(c, QStringLiteral("select count(*) from codigo_fiscal")), 600);
    EXPECT_EQ(count(c, QStringLiteral("select count(*) from codigo_fiscal where char_length(cf_descricao) > 60 "
                                      "or cf_tipo not in ('E', 'S')")), 0);
    // The first company got configuration 1 of every code.
    EXPECT_EQ(count(c, QStringLiteral("select count(*) from configuracao_codigo_fiscal where id_empresa = 1")),
              count(c, QStringLiteral("select count(*) from codigo_fiscal")));
    // The head office carries what the companies register asks of it (the Infaz register is empty).
    EXPECT_EQ(text(c, QStringLiteral("select f.fl_responsavel, f.fl_contato, p.par_diferenca_contabil from filial f "
                                     "join parametro_filial p on p.id_empresa = f.id_empresa and p.id_filial = f.id_filial")),
              QStringLiteral("chefe|chefe|E"));
    c.close();
}

TEST(ReferenceData, AnUpgradeAddsWhatAnOlderDatabaseLacksAndKeepsWhatAUserMade)
{
    DbFixture::prepareEnvironment();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The schema as it stood before the reference data and the mended sample regime.
    const QString older = dir.filePath(QStringLiteral("older/scripts"));
    copyTree(DbFixture::scriptsDir(), older,
             {QStringLiteral("0280_reference_data.sql"), QStringLiteral("0406_assessment_sample_regime_mend.sql")});
    copyTree(db::SchemaInstaller::objectsDirFor(DbFixture::scriptsDir()), dir.filePath(QStringLiteral("older/procedures")));

    db::ConnectParams p;
    p.database = dir.filePath(QStringLiteral("OLD.FDB"));
    p.user = QStringLiteral("SYSDBA");
    db::CreateOptions unforced;
    unforced.forcedWrites = false;
    db::Connection c;
    c.create(p, unforced);
    db::SchemaInstaller(c).apply(older);
    // What the users of that database had typed: São Paulo under their own id and name, a CFOP
    // of their own wording and a country.
    c.executeImmediate(QStringLiteral("insert into municipio (id_municipio, mu_descricao, id_uf, mu_codigo_ibge) "
                                      "values (1, 'SAO PAULO CAPITAL', 'SP', 3550308)"));
    c.executeImmediate(QStringLiteral("insert into municipio (id_municipio, mu_descricao, id_uf) "
                                      "values (2, 'Campinas', 'SP')"));
    c.executeImmediate(QStringLiteral("insert into codigo_fiscal (id_codigo_fiscal, cf_descricao, cf_tipo, "
                                      "cf_classe_fiscal, cf_detalhe_fiscal) values ('5.102', 'MINHA VENDA', 'S', '13', 'S')"));
    c.executeImmediate(QStringLiteral("insert into pais (id_pais, pa_codigo, pa_descricao) values (1, '01058', 'Brasil')"));
    c.executeImmediate(QStringLiteral("set generator gen_pais to 1"));
    EXPECT_EQ(count(c, QStringLiteral("select count(*) from imposto where im_tipo = '01'")), 0);

    const DatabaseSetup::UpgradeResult r = setupOfTheTree().upgrade(c);
    EXPECT_TRUE(r.appliedScripts.contains(QStringLiteral("0280_reference_data.sql")));
    EXPECT_TRUE(r.appliedScripts.contains(QStringLiteral("0406_assessment_sample_regime_mend.sql")));

    // The user's rows stay as typed, and nothing doubles them.
    EXPECT_EQ(text(c, QStringLiteral("select id_municipio, mu_descricao from municipio where mu_codigo_ibge = 3550308")),
              QStringLiteral("1|SAO PAULO CAPITAL"));
    EXPECT_EQ(text(c, QStringLiteral("select count(*), min(id_municipio) from municipio where id_uf = 'SP' and "
                                     "upper(mu_descricao) = 'CAMPINAS'")),
              QStringLiteral("1|2"));
    EXPECT_EQ(text(c, QStringLiteral("select cf_descricao, cf_classe_fiscal, cf_detalhe_fiscal from codigo_fiscal "
                                     "where id_codigo_fiscal = '5.102'")),
              QStringLiteral("MINHA VENDA|13|S"));
    EXPECT_EQ(text(c, QStringLiteral("select count(*), min(pa_descricao) from pais where pa_codigo in ('1058', '01058')")),
              QStringLiteral("1|Brasil"));
    // What was missing is there.
    EXPECT_EQ(count(c, QStringLiteral("select count(*) from municipio")), 5571);
    EXPECT_EQ(text(c, QStringLiteral("select id_municipio from municipio where mu_codigo_ibge = 2927408")),
              QStringLiteral("27400"));
    EXPECT_EQ(text(c, QStringLiteral("select id_municipio, mu_descricao from municipio where mu_codigo_ibge = 3304557")),
              QStringLiteral("3304557|RIO DE JANEIRO"));
    EXPECT_EQ(text(c, QStringLiteral("select cf_tipo from codigo_fiscal where id_codigo_fiscal = '1.102'")),
              QStringLiteral("E"));
    EXPECT_GE(count(c, QStringLiteral("select count(*) from pais")), 240);
    EXPECT_GT(count(c, QStringLiteral("select min(id_pais) from pais where pa_codigo = '0639'")), 1);
    // The sample regime mended: its PIS and COFINS formula reads the month's sales, and it has a
    // rate-difference tax last.
    EXPECT_TRUE(text(c, QStringLiteral("select fo_formula from formula "
                                       "where fo_descricao = 'APURAÇÃO DO PIS E DA COFINS CUMULATIVOS (MODELO)'"))
                    .contains(QStringLiteral("SaldoApurado(Id_Empresa, Id_Filial, tipoICMS")));
    EXPECT_EQ(text(c, QStringLiteral("select i.im_tipo from imposto_regime r join imposto i on i.id_imposto = r.id_imposto "
                                     "join regime_tributario t on t.id_regime = r.id_regime "
                                     "where t.re_descricao = 'Regime Normal (modelo)' order by r.ir_depende desc rows 1")),
              QStringLiteral("01"));

    // Applied again (a newer script re-running the same rules) the seed adds nothing.
    const qint64 before = count(c, QStringLiteral("select count(*) from municipio"))
                          + count(c, QStringLiteral("select count(*) from pais"))
                          + count(c, QStringLiteral("select count(*) from codigo_fiscal"));
    db::ScriptRunner(c).runFile(DbFixture::scriptsDir() + QStringLiteral("/0280_reference_data.sql"));
    EXPECT_EQ(count(c, QStringLiteral("select count(*) from municipio")) + count(c, QStringLiteral("select count(*) from pais"))
                  + count(c, QStringLiteral("select count(*) from codigo_fiscal")),
              before);
    c.close();
}

TEST(ReferenceData, AFormulaTheUserChangedIsKeptByTheMend)
{
    DbFixture f;
    // The template has the mend applied; run it again over a formula a user changed.
    f.connection().executeImmediate(QStringLiteral(
        "update formula set fo_formula = 'begin Apuracao.Valor := 1; Apuracao.Gravar; end.' "
        "where fo_descricao = 'APURAÇÃO DO PIS E DA COFINS CUMULATIVOS (MODELO)'"));
    db::ScriptRunner(f.connection()).runFile(DbFixture::scriptsDir() + QStringLiteral("/0406_assessment_sample_regime_mend.sql"));
    EXPECT_EQ(text(f.connection(), QStringLiteral("select fo_formula from formula "
                                                  "where fo_descricao = 'APURAÇÃO DO PIS E DA COFINS CUMULATIVOS (MODELO)'")),
              QStringLiteral("begin Apuracao.Valor := 1; Apuracao.Gravar; end."));
    EXPECT_EQ(count(f.connection(), QStringLiteral("select count(*) from imposto where im_tipo = '01'")), 1);
}
