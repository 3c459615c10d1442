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

int BooksTestDb::addBook(const QString &code, int inicial, int numero, const QList<int> &monthPages)
{
    const int livro = int(scalar(QStringLiteral("select coalesce(max(id_livro), 0) + 1 from livro_fiscal")).toInt32());
    db::Statement l(conn(), QStringLiteral("insert into livro_fiscal (id_empresa, id_filial, id_livro, lv_descricao, lv_tipo) "
                                           "values (1, 1, :l, :d, :t)"));
    l.bind(QStringLiteral("l"), livro);
    l.bind(QStringLiteral("d"), QStringLiteral("LIVRO ") + code);
    l.bind(QStringLiteral("t"), code);
    l.execute();
    db::Statement n(conn(), QStringLiteral("insert into numero_fiscal (id_empresa, id_filial, id_livro, lv_ano, lv_numero, lv_inicial) "
                                           "values (1, 1, :l, 2024, :n, :i)"));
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
