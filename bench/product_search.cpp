// The products register's search page: 50,000 products of company 1 and 50,000 of company 2,
// one in ten of them named "PARAFUSO ...". The register (TDlgCadProduto, offscreen) searches its
// company's products as its search tab does, the columns it lists and the order it keeps: the
// name "Contendo" "PARAFUSO" (5,000 rows) and "*" (50,000 rows), each read whole into the grid's
// dataset. Against a prepared SELECT of the same columns with the same bound values, fetched
// into plain rows, in the same run. Row counts are checked equal.
//
// Both paths run once unmeasured; then three rounds alternate the order, and each path's figure
// is the sum of its fastest "Contendo" and fastest "*" search.
// Last line: product_search_vs_raw_ratio=<system time ÷ raw time>.

#include "BenchDatabase.h"

#include "fiscal/registers/ProductsRegister.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/AccessRights.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/db/Statement.h"
#include "framework/register/RegisterSearch.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

constexpr int kPerCompany = 50000;

QString nameOf(int product)
{
    return product % 10 == 0 ? QStringLiteral("PARAFUSO SEXTAVADO %1").arg(product)
                             : QStringLiteral("ARRUELA LISA %1").arg(product);
}

void seed(db::Connection &c)
{
    c.startTransaction();
    for (int company : {1, 2}) {
        db::Statement e(c, "insert into empresa (id_empresa, em_nomerazao) values (?, ?)");
        e.bind(0, company);
        e.bind(1, QStringLiteral("EMPRESA %1").arg(company));
        e.execute();
    }
    db::Statement ins(c, "insert into produto (id_empresa, id_produto, pr_nome, pr_referencia, pr_unidade,"
                         " pr_situacao_estoque, pr_ncm, pr_valor_unit, pr_icms, pr_tributacao, pr_tributacao_saida,"
                         " pr_pis_s, pr_cofins_s, pr_situacao_trib_pis_s, pr_situacao_trib_cofins_s)"
                         " values (?, ?, ?, ?, 'UN', '0', '7318.15.00', ?, 18, '00', '00', 1.65, 7.6, '01', '01')");
    for (int company : {1, 2})
        for (int p = 1; p <= kPerCompany; ++p) {
            ins.bind(0, company);
            ins.bind(1, p);
            ins.bind(2, nameOf(p));
            ins.bind(3, QStringLiteral("789%1").arg(p, 10, 10, QLatin1Char('0')));
            ins.bind(4, Money::fromRaw(int64_t(p % 997) * 1234 + 100));
            ins.execute();
        }
    c.commit();
}

// A row as plain values, as a caller that needs no dataset keeps it.
struct PlainRow
{
    std::vector<db::Value> cells;
};

struct Search
{
    QString text;
    bool contains;
};

// The register's own search: the statement its search tab builds, read into its grid's dataset.
int systemSearch(TDlgCadProduto &s, const Search &search)
{
    s.EditLocate->setText(search.text);
    s.rbContendo->setChecked(search.contains);
    s.RunSearch(s.SearchRequest(RegisterSearch::Text));
    return s.defQueryLocate->recordCount();
}

// The same columns and values through a prepared statement of the database layer.
int rawSearch(db::Connection &c, const QString &sql, const QList<QueryParam> &values, std::vector<PlainRow> &rows)
{
    rows.clear();
    db::Statement q(c, sql);
    for (const QueryParam &p : values)
        q.bind(p.name, p.value);
    q.open();
    const int columns = q.columnCount();
    while (q.next()) {
        PlainRow r;
        r.cells.reserve(columns);
        for (int i = 0; i < columns; ++i)
            r.cells.push_back(q.value(i));
        rows.push_back(std::move(r));
    }
    return int(rows.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    // The register's settings and column files go to the run's own folder.
    qputenv("HOME", dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    QApplication app(argc, argv);
    const db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("product_search.fdb"), [](db::Connection &c) {
        seed(c);
        return QStringLiteral("%1 products of each of 2 companies").arg(kPerCompany);
    });

    CreateSysControl();
    sysControl->Empresa = 1;
    sysControl->Estabelecimento = 1;
    sysDataModules = new TsysDataModules;
    sysDataModules->ValtriServer->Open(params);
    db::Connection &c = sysDataModules->conn();

    FixedAccessRights rights(31);
    auto *screen = new TDlgCadProduto(&rights);
    screen->EnsureCreated();
    screen->FillSearchFields();
    for (int i = 0; i < screen->cboFieldLocate->count(); ++i)
        if (screen->cboFieldLocate->itemData(i).toString().compare(QLatin1String("PR_NOME"), Qt::CaseInsensitive) == 0)
            screen->cboFieldLocate->setCurrentIndex(i);

    const Search searches[] = {{QStringLiteral("PARAFUSO"), true}, {QStringLiteral("*"), false}};
    // The raw statements: the register's text and values, prepared and bound by the caller.
    QString sql[2];
    QList<QueryParam> values[2];
    for (int k = 0; k < 2; ++k) {
        screen->EditLocate->setText(searches[k].text);
        screen->rbContendo->setChecked(searches[k].contains);
        const SqlCommand command = BuildSearchSQL(screen->SearchRequest(RegisterSearch::Text));
        sql[k] = command.text();
        values[k] = command.params;
    }
    std::printf("search statement: %s\n", qPrintable(QString(sql[0]).simplified()));

    std::vector<PlainRow> rows;
    int expected[2];
    for (int k = 0; k < 2; ++k) {
        const int raw = rawSearch(c, sql[k], values[k], rows);
        const int system = systemSearch(*screen, searches[k]);
        if (raw != system) {
            std::printf("row counts differ for \"%s\": raw %d, register %d\n", qPrintable(searches[k].text), raw, system);
            return 1;
        }
        expected[k] = raw;
        std::printf("\"%s\": %d rows in both paths, %d columns\n", qPrintable(searches[k].text), raw,
                    int(rows.empty() ? 0 : rows.front().cells.size()));
    }

    qint64 bestRaw[2] = {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()};
    qint64 bestSystem[2] = {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()};
    QElapsedTimer t;
    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < 2; ++k)
            for (int order = 0; order < 2; ++order) {
                const bool raw = (order == 0) == (round % 2 == 0);
                t.start();
                const int n = raw ? rawSearch(c, sql[k], values[k], rows) : systemSearch(*screen, searches[k]);
                const qint64 ns = t.nsecsElapsed();
                if (n != expected[k]) {
                    std::printf("row count changed between runs\n");
                    return 1;
                }
                qint64 &best = raw ? bestRaw[k] : bestSystem[k];
                best = std::min(best, ns);
            }
    for (int k = 0; k < 2; ++k)
        std::printf("\"%s\": register %.1f ms, raw %.1f ms\n", qPrintable(searches[k].text), bestSystem[k] / 1e6,
                    bestRaw[k] / 1e6);
    const double system = (bestSystem[0] + bestSystem[1]) / 1e6;
    const double raw = (bestRaw[0] + bestRaw[1]) / 1e6;
    delete screen;
    sysDataModules->ValtriServer->Close();
    delete sysDataModules;
    sysDataModules = nullptr;
    FreeSysControl(false);
    std::printf("product_search_vs_raw_ratio=%.2f\n", system / raw);
    return 0;
}
