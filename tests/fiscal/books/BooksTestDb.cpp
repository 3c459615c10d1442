#include "tests/fiscal/books/BooksTestDb.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Statement.h"

BooksTestDb::BooksTestDb(const QString &icmsKind)
{
    subst = int(scalar(QStringLiteral("select min(id_imposto) from imposto where im_tipo = '00'")).toInt32());
    ipi = int(scalar(QStringLiteral("select min(id_imposto) from imposto where im_tipo = '03'")).toInt32());
    regime = addRegime(QStringLiteral("REGIME DOS LIVROS"));
    addRegimeTax(regime, icms, icmsKind, 1);
    addRegimeTax(regime, subst, QStringLiteral("M"), 2);
    addRegimeTax(regime, ipi, QStringLiteral("M"), 3);
    addBranch(1, 1, regime);
    fiscal->LoadRegimeTaxes(regime, false);
    sysControl = &ctl;
    sysDataModules = &dm;
    sysDataModules_Fiscal = fiscal.get();
}

BooksTestDb::BooksTestDb(SampleRegime)
{
    subst = int(scalar(QStringLiteral("select min(id_imposto) from imposto where im_tipo = '00'")).toInt32());
    ipi = int(scalar(QStringLiteral("select min(id_imposto) from imposto where im_tipo = '03'")).toInt32());
    regime = int(scalar(QStringLiteral("select id_regime from regime_tributario where re_descricao = 'Regime Normal (modelo)'")).toInt32());
    addBranch(1, 1, regime);
    fiscal->LoadRegimeTaxes(regime, false);
    sysControl = &ctl;
    sysDataModules = &dm;
    sysDataModules_Fiscal = fiscal.get();
}

BooksTestDb::~BooksTestDb()
{
    sysControl = nullptr;
    sysDataModules = nullptr;
    sysDataModules_Fiscal = nullptr;
}

void BooksTestDb::setTaxKind(int tax, const QString &kind)
{
    db::Statement u(conn(), QStringLiteral("update imposto_regime set ir_periodo = :k where id_regime = :r and id_imposto = :i"));
    u.bind(QStringLiteral("k"), kind);
    u.bind(QStringLiteral("r"), regime);
    u.bind(QStringLiteral("i"), tax);
    u.execute();
    fiscal->lookupImpostoRegime().forget();
}

int BooksTestDb::addBook(const QString &code, int inicial, int numero, const QList<int> &monthPages, int filial)
{
    const int livro = int(scalar(QStringLiteral("select coalesce(max(id_livro), 0) + 1 from livro_fiscal")).toInt32());
    db::Statement l(conn(), QStringLiteral("insert into livro_fiscal (id_empresa, id_filial, id_livro, lv_descricao, lv_tipo) "
                                           "values (1, :f, :l, :d, :t)"));
    l.bind(QStringLiteral("f"), filial);
    l.bind(QStringLiteral("l"), livro);
    l.bind(QStringLiteral("d"), QStringLiteral("LIVRO ") + code);
    l.bind(QStringLiteral("t"), code);
    l.execute();
    db::Statement n(conn(), QStringLiteral("insert into numero_fiscal (id_empresa, id_filial, id_livro, lv_ano, lv_numero, lv_inicial) "
                                           "values (1, :f, :l, 2024, :n, :i)"));
    n.bind(QStringLiteral("f"), filial);
    n.bind(QStringLiteral("l"), livro);
    n.bind(QStringLiteral("n"), numero);
    n.bind(QStringLiteral("i"), inicial);
    n.execute();
    for (int m = 0; m < monthPages.size(); ++m) {
        db::Statement u(conn(), QStringLiteral("update numero_fiscal set lv_mes_%1 = :p where id_livro = :l")
                                    .arg(m + 1, 2, 10, QLatin1Char('0')));
        u.bind(QStringLiteral("p"), monthPages[m]);
        u.bind(QStringLiteral("l"), livro);
        u.execute();
    }
    return livro;
}

QVariant BooksTestDb::monthPages(int livro, int month)
{
    const db::Value v = scalar(QStringLiteral("select lv_mes_%1 from numero_fiscal where id_livro = :l")
                                   .arg(month, 2, 10, QLatin1Char('0')),
                               {{QStringLiteral("l"), livro}});
    return v.isNull() ? QVariant() : QVariant(int(v.toInt32()));
}

void BooksTestDb::addTotal(char movimento, int tax, const QDate &month, QChar periodo, const QString &kind, const QString &cfop,
                           const QString &uf, bool contribuinte, Money base, Money imposto, Money isentas, Money outras,
                           Money contabil)
{
    db::Statement i(conn(), QStringLiteral(
        "insert into apuracao_detalhe (id_empresa, id_filial, ad_movimento, id_imposto, ad_exercicio, ad_periodo, "
        "ad_tipo_periodo, id_codigo_fiscal, ad_classe_fiscal, id_uf, ad_regiao, ad_aliquota, ad_contribuinte, ad_base, "
        "ad_imposto, ad_isentas, ad_outras, ad_contabil, ad_contabil_classe) values (1, 1, :m, :t, :e, :p, :k, :c, '00', :uf, "
        "'E', 18, :ct, :b, :i, :is, :o, :v, :v)"));
    i.bind(QStringLiteral("m"), QString(QLatin1Char(movimento)));
    i.bind(QStringLiteral("t"), tax);
    i.bind(QStringLiteral("e"), month);
    i.bind(QStringLiteral("p"), QString(periodo));
    i.bind(QStringLiteral("k"), kind);
    i.bind(QStringLiteral("c"), cfop);
    i.bind(QStringLiteral("uf"), uf);
    i.bind(QStringLiteral("ct"), contribuinte ? QStringLiteral("S") : QStringLiteral("N"));
    i.bind(QStringLiteral("b"), base);
    i.bind(QStringLiteral("i"), imposto);
    i.bind(QStringLiteral("is"), isentas);
    i.bind(QStringLiteral("o"), outras);
    i.bind(QStringLiteral("v"), contabil);
    i.execute();
}

void BooksTestDb::seedBookMonth()
{
    const QDate march(2024, 3, 1);
    exec(QStringLiteral("update filial set fl_cgc = '12345678000195', fl_inscricaoestadual = '12345663', "
                        "fl_nome = 'LOJA CENTRAL' where id_empresa = 1 and id_filial = 1"));
    exec(QStringLiteral("update empresa set em_nomerazao = 'COMERCIO DE ALIMENTOS AÇAÍ LTDA' where id_empresa = 1"));
    auto m = [](qint64 cents) { return Money::fromScaled(cents, 2); };
    // Entries: seventy state purchase codes, two from other states, one import.
    for (int i = 0; i < 70; ++i) {
        const qint64 base = 100000 + i * 1234;
        addTotal('E', icms, march, u'1', QStringLiteral("M"), QStringLiteral("1.%1").arg(101 + i), QStringLiteral("BA"), true,
                 m(base), m(base * 18 / 100), m(i % 7 == 0 ? 5000 : 0), m(i % 5 == 0 ? 2500 : 0), m(base + 7500));
    }
    addTotal('E', icms, march, u'1', QStringLiteral("M"), QStringLiteral("2.102"), QStringLiteral("SP"), true, m(50000000),
             m(6000000), Money(), Money(), m(50000000));
    addTotal('E', icms, march, u'1', QStringLiteral("M"), QStringLiteral("2.556"), QStringLiteral("SP"), true, Money(), Money(),
             Money(), m(123456), m(123456));
    addTotal('E', icms, march, u'1', QStringLiteral("M"), QStringLiteral("3.102"), QStringLiteral("EX"), false, m(123456789),
             m(22222222), Money(), Money(), m(123456789));
    // Exits: eight state sales, one interstate, none abroad.
    for (int i = 0; i < 8; ++i) {
        const qint64 base = 900000 + i * 55555;
        addTotal('S', icms, march, u'1', QStringLiteral("M"), QStringLiteral("5.%1").arg(101 + i), QStringLiteral("BA"), i % 2 == 0,
                 m(base), m(base * 18 / 100), Money(), m(i == 3 ? 10000 : 0), m(base));
    }
    addTotal('S', icms, march, u'1', QStringLiteral("M"), QStringLiteral("6.102"), QStringLiteral("RS"), true, m(3000000),
             m(360000), Money(), Money(), m(3000000));
    // IPI of contributors on two of those codes (the ICMS template's accounting value adds it).
    addTotal('E', ipi, march, u'1', QStringLiteral("M"), QStringLiteral("1.101"), QStringLiteral("BA"), true, m(100000), m(10000),
             Money(), Money(), m(10000));
    addTotal('S', ipi, march, u'1', QStringLiteral("M"), QStringLiteral("5.101"), QStringLiteral("BA"), true, m(900000), m(45000),
             Money(), Money(), m(45000));
    addTotal('S', ipi, march, u'1', QStringLiteral("M"), QStringLiteral("6.102"), QStringLiteral("RS"), false, m(3000000), m(150000),
             Money(), Money(), m(150000));
    // Substitution by state, contributors and not.
    for (const auto &[mov, uf, contrib, base] : {std::tuple{'E', "BA", true, 200000}, {'E', "SP", true, 350000}, {'E', "SP", false, 10000},
                                                 {'S', "BA", true, 420000}, {'S', "AM", false, 80000}})
        addTotal(mov, subst, march, u'1', QStringLiteral("M"), mov == 'E' ? QStringLiteral("1.403") : QStringLiteral("5.405"),
                 QString::fromLatin1(uf), contrib, m(base), m(base * 17 / 100), Money(), Money(), m(base + 1000));

    // ICMS adjustments of the month, a deduction, and February's credit balance carried in.
    exec(QStringLiteral(
        "insert into outro_deb_cre (id_empresa, id_filial, id_imposto, dc_periodo, dc_exercicio, "
        "dc_desc_debito1, dc_val_debito1, dc_desc_debito3, dc_val_debito3, dc_desc_estorno_credito1, dc_val_estorno_credito1, "
        "dc_desc_credito1, dc_val_credito1, dc_desc_credito2, dc_val_credito2, dc_desc_estorno_debito2, dc_val_estorno_debito2) "
        "values (1, 1, 5, '1', '2024-03-01', 'Diferença de alíquota', 1500.25, 'Antecipação parcial', 320, "
        "'Estorno de crédito de uso e consumo', 210.10, 'Crédito presumido', 4000, 'Crédito de ativo imobilizado', 1234.56, "
        "'Estorno de débito indevido', 99.90)"));
    exec(QStringLiteral("insert into abatimento (id_empresa, id_filial, id_imposto, ap_exercicio, ap_periodo, ab_abate_valor) "
                        "values (1, 1, 5, '2024-03-01', '1', 300)"));
    exec(QStringLiteral("insert into apuracao_imposto (id_empresa, id_filial, id_imposto, ap_exercicio, ap_periodo, ap_tipo_periodo, "
                        "ap_valor, ap_sd_anterior, ap_saldo) values (1, 1, 5, '2024-02-01', '1', 'M', 0, 0, 2500)"));
    exec(QStringLiteral("insert into apuracao_imposto (id_empresa, id_filial, id_imposto, ap_exercicio, ap_periodo, ap_tipo_periodo, "
                        "ap_valor, ap_sd_anterior, ap_saldo) values (1, 1, 5, '2024-03-01', '1', 'M', 98765.43, 2500, 0)"));
    // Twelve more decendial taxes with values: the list of the month's taxes is long.
    for (int t = 0; t < 12; ++t) {
        const int id = 200 + t;
        exec(QStringLiteral("insert into imposto (id_imposto, im_descricao, im_titulo, im_tipo) values (%1, 'CONTRIBUIÇÃO %2', 'C%2', '12')")
                 .arg(id).arg(t + 1));
        addRegimeTax(regime, id, QStringLiteral("D"), 10 + t);
        for (int p = 1; p <= 3; ++p)
            exec(QStringLiteral("insert into apuracao_imposto (id_empresa, id_filial, id_imposto, ap_exercicio, ap_periodo, "
                                "ap_tipo_periodo, ap_valor) values (1, 1, %1, '2024-03-01', '%2', 'D', %3)")
                     .arg(id).arg(p).arg(100 * (t + 1) + p));
    }
    fiscal->LoadRegimeTaxes(regime, false);
    setMonthStatus(3, u'2');
    books03 = addBook(QStringLiteral("03"), 1, 3, {2, 2});
    books04 = addBook(QStringLiteral("04"), 1, 3, {2, 2});
    books05 = addBook(QStringLiteral("05"), 1, 3, {2, 2});
}
