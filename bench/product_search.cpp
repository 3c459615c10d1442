// The products register's search page: N products of company 1 and N of company 2 (--size N,
// 50,000 by default), one in ten of them named "PARAFUSO ...". The register (TDlgCadProduto,
// offscreen) searches its company's products as its search tab does, the columns it lists: the
// name "Contendo" "PARAFUSO" (N/10 rows), "*" (N rows), and "*" ordered by the name as a click on
// its column title asks. Against a prepared SELECT of the same columns with the same bound
// values, fetched into plain rows, in the same run. Row counts are checked equal.
//
// Two figures per search:
//  - the first rows: from the search asked to the grid holding rows to show (the register), or to
//    the first screenful of rows read (the raw path, kScreenRows rows);
//  - every row: the grid scrolled to the end (the register fetches what a scrolling grid asks
//    for), against the raw statement read to its end.
// Both paths run once unmeasured; then three rounds alternate the order (CompareInRounds), each
// figure the median of the rounds. The memory lines come first, before any search read rows: the peak of the
// first rows of "*" and the peak of scrolling the grid to its end (the list keeps a window of rows
// in memory, the others in its temporary file: MemoryDataSet::setRowWindow), then the time to
// read the first screenful back and the rows the list holds in memory ("--no-window": every row
// kept, as before the window, for comparison; "--page-cache-mb N" sets the engine's page cache,
// which fills as the search reads and counts in that memory).
// Last line: product_search_vs_raw_time_ratio=<system time ÷ raw time> of reading every row of the
// "Contendo" and "*" searches, the median of the rounds' own (lower is better).

#include "BenchDatabase.h"
#include "BenchOptions.h"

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
#include <iterator>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

// The rows a grid of the search page shows at once (a screenful).
constexpr int kScreenRows = 50;

QString nameOf(int product)
{
    return product % 10 == 0 ? QStringLiteral("PARAFUSO SEXTAVADO %1").arg(product)
                             : QStringLiteral("ARRUELA LISA %1").arg(product);
}

void seed(db::Connection &c, int perCompany)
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
        for (int p = 1; p <= perCompany; ++p) {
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
    const char *label;
    QString text;
    bool contains;
    QStringList order;   // the columns ordered by (a click on their titles)
};

void ask(TDlgCadProduto &s, const Search &search)
{
    s.EditLocate->setText(search.text);
    s.rbContendo->setChecked(search.contains);
    s.OrderFieldArray = search.order;
}

// The register's own search: the statement its search tab builds, the grid given its first rows.
// "--no-window": the list keeps every row it reads, to tell what its window costs and saves.
bool g_noWindow = false;

int systemFirstRows(TDlgCadProduto &s, const Search &search)
{
    ask(s, search);
    s.RunSearch(s.SearchRequest(RegisterSearch::Text));
    if (g_noWindow)
        s.defQueryLocate->setRowWindow(0);
    return s.gridLocateModel->rowCount();
}

// The grid scrolled to its end: every row the search finds brought in as a grid asks for them.
int systemScrolled(TDlgCadProduto &s)
{
    LocateGridModel &m = *s.gridLocateModel;
    while (m.canFetchMore({}))
        m.fetchMore({});
    return m.rowCount();
}

// The same columns and values through a prepared statement of the database layer: the first
// screenful of rows (limit > 0), or every row.
int rawSearch(db::Connection &c, const QString &sql, const QList<QueryParam> &values, std::vector<PlainRow> &rows,
              int limit = 0)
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
        if (limit > 0 && int(rows.size()) == limit) {
            q.close();
            break;
        }
    }
    return int(rows.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const BenchArgs args = ParseBenchArgs(argc, argv, 50000);
    g_noWindow = args.positional.contains(QStringLiteral("--no-window"));
    const int perCompany = args.size;
    QTemporaryDir dir;
    // The register's settings and column files go to the run's own folder.
    qputenv("HOME", dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    QApplication app(argc, argv);
    db::ConnectParams params = CreateSchemaDatabase(dir, QStringLiteral("product_search.fdb"), [perCompany](db::Connection &c) {
        seed(c, perCompany);
        return QStringLiteral("%1 products of each of 2 companies").arg(perCompany);
    });
    // "--page-cache-mb N": the engine's page cache, which fills as the search reads the table and
    // counts in the memory told, set apart from the list's own.
    const int cacheAt = int(args.positional.indexOf(QStringLiteral("--page-cache-mb")));
    if (cacheAt >= 0 && cacheAt + 1 < args.positional.size())
        params.pageCacheMb = std::max(1, args.positional[cacheAt + 1].toInt());

    CreateSysControl();
    sysControl->Empresa = 1;
    sysControl->Estabelecimento = 1;
    sysDataModules = new TsysDataModules;
    sysDataModules->ValtriServer->Open(params);
    db::Connection &c = sysDataModules->conn();
    std::printf("page cache: %d pages\n", c.pageBuffers());

    FixedAccessRights rights(31);
    auto *screen = new TDlgCadProduto(&rights);
    screen->EnsureCreated();
    screen->FillSearchFields();
    for (int i = 0; i < screen->cboFieldLocate->count(); ++i)
        if (screen->cboFieldLocate->itemData(i).toString().compare(QLatin1String("PR_NOME"), Qt::CaseInsensitive) == 0)
            screen->cboFieldLocate->setCurrentIndex(i);

    const QStringList keptOrder = screen->OrderFieldArray;
    const Search searches[] = {{"Contendo PARAFUSO", QStringLiteral("PARAFUSO"), true, keptOrder},
                               {"*", QStringLiteral("*"), false, keptOrder},
                               {"* by name", QStringLiteral("*"), false, {QStringLiteral("pr_nome")}}};
    constexpr int kSearches = int(std::size(searches));

    // The memory of "*" before any search read a row: its first rows, then the grid scrolled to
    // its end.
    {
        ask(*screen, searches[1]);
        PeakMemory first;
        const int shown = systemFirstRows(*screen, searches[1]);
        std::printf("\"*\": %d rows held for the first screen\n", screen->defQueryLocate->recordCount());
        first.print("product_search_first_rows");
        PeakMemory all;
        const int scrolled = systemScrolled(*screen);
        std::printf("\"*\": %d rows shown first, %d once scrolled to the end\n", shown, scrolled);
        all.print("product_search_scrolled");
        // And back to the top: the first screenful read again from the list's file.
        QElapsedTimer back;
        back.start();
        LocateGridModel &m = *screen->gridLocateModel;
        for (int r = 0; r < 40; ++r)
            for (int col = 0; col < m.columnCount({}); ++col)
                m.index(r, col).data();
        std::printf("product_search_back_to_top_ms=%.1f\n", back.nsecsElapsed() / 1e6);
        std::printf("product_search_rows_in_memory=%d (window %d)\n", screen->defQueryLocate->residentRows(),
                    screen->defQueryLocate->rowWindow());
    }

    // The raw statements: the register's text and values, prepared and bound by the caller.
    QString sql[kSearches];
    QList<QueryParam> values[kSearches];
    for (int k = 0; k < kSearches; ++k) {
        ask(*screen, searches[k]);
        const SqlCommand command = BuildSearchSQL(screen->SearchRequest(RegisterSearch::Text));
        sql[k] = command.text();
        values[k] = command.params;
        std::printf("search statement %s: %s\n", searches[k].label, qPrintable(QString(sql[k]).simplified()));
    }

    std::vector<PlainRow> rows;
    int expected[kSearches];
    for (int k = 0; k < kSearches; ++k) {
        const int raw = rawSearch(c, sql[k], values[k], rows);
        systemFirstRows(*screen, searches[k]);
        const int system = systemScrolled(*screen);
        if (raw != system) {
            std::printf("row counts differ for \"%s\": raw %d, register %d\n", searches[k].label, raw, system);
            return 1;
        }
        expected[k] = raw;
        std::printf("\"%s\": %d rows in both paths, %d columns\n", searches[k].label, raw,
                    int(rows.empty() ? 0 : rows.front().cells.size()));
    }

    // A run of search k: its first rows (kept in `first`), then, measured apart, every row.
    std::vector<double> firstMs[2][kSearches];   // of the register and of the raw path
    auto searchRun = [&](int k, bool raw) {
        return [&, k, raw] {
            const double first = WallMs([&] {
                if (raw)
                    rawSearch(c, sql[k], values[k], rows, kScreenRows);
                else
                    systemFirstRows(*screen, searches[k]);
            });
            int n = 0;
            const RunCost all = Measured(
                [&] {
                    if (raw) {
                        n = rawSearch(c, sql[k], values[k], rows);
                    } else {
                        systemFirstRows(*screen, searches[k]);
                        n = systemScrolled(*screen);
                    }
                },
                std::nullopt, [&] { return n == expected[k]; });
            firstMs[raw][k].push_back(first);
            return all;
        };
    };
    std::vector<RoundsComparison> compared;
    for (int k = 0; k < kSearches; ++k) {
        compared.push_back(CompareInRounds(3, searchRun(k, false), searchRun(k, true)));
        if (compared.back().failed)
            return 1;
        // The warm-up's first rows are not counted.
        for (auto &paths : firstMs)
            paths[k].erase(paths[k].begin());
        std::printf("\"%s\": first rows: register %.1f ms, raw %.1f ms; every row: register %.1f ms, raw %.1f ms "
                    "(the rounds' medians)\n",
                    searches[k].label, MedianOf(firstMs[0][k]), MedianOf(firstMs[1][k]), compared[k].systemMs(),
                    compared[k].rawMs());
    }
    std::printf("product_search_first_rows_ms=%.1f\n", MedianOf(firstMs[0][1]));
    std::printf("product_search_first_rows_by_name_ms=%.1f\n", MedianOf(firstMs[0][2]));
    delete screen;
    sysDataModules->ValtriServer->Close();
    delete sysDataModules;
    sysDataModules = nullptr;
    FreeSysControl(false);
    // Every row of "Contendo" and "*", round by round.
    std::printf("product_search_vs_raw_time_ratio=%.2f\n", JointTimeRatio(compared[0], compared[1]));
    return 0;
}
