/*
 * Extends the conference fixture with IRPJ and CSLL taxes, a second branch and helpers that write
 * one row at a time into the tables the listings read. Every helper goes through insertRow, which
 * turns a column-to-value hash into an insert with named placeholders. All rows belong to company
 * 1. PagesShow and RenderPages work on a generated report: the first looks for an item with
 * exactly the given text, and the second exports the pages for viewing.
 */
#include "tests/fiscal/reports/ListingsTestDb.h"

#include "framework/db/Statement.h"
#include "framework/report/DocumentExport.h"
#include "framework/report/Report.h"
#include "tests/support/TestPaths.h"

#include <QProcess>
#include <QStandardPaths>

ListingsTestDb::ListingsTestDb()
{
    // The values returned by addTax are kept in irpj and csll, which the tests then pass as tax
    // ids.
    irpj = addTax(40, QStringLiteral("IRPJ"), QStringLiteral("08"), QStringLiteral("0"), QStringLiteral("3033"));
    csll = addTax(41, QStringLiteral("CSLL"), QStringLiteral("09"), QStringLiteral("0"), QStringLiteral("3033"));
    addBranch(1, 2, regime);
}

namespace {

// Column names and the table name are pasted into the SQL text, while values are bound. For
// example, {A: 1, B: 2} becomes "insert into T (A,B) values (:A,:B)". The hash is walked twice
// without change in between, so columns and bindings line up.
void insertRow(db::Connection &conn, const QString &table, QHash<QString, db::Value> values)
{
    QStringList cols, marks;
    for (auto it = values.begin(); it != values.end(); ++it) {
        cols << it.key();
        marks << QLatin1Char(':') + it.key();
    }
    db::Statement st(conn, QStringLiteral("insert into %1 (%2) values (%3)").arg(table, cols.join(QLatin1Char(',')),
                                                                                 marks.join(QLatin1Char(','))));
    for (auto it = values.begin(); it != values.end(); ++it)
        st.bind(it.key(), it.value());
    st.execute();
}

} // namespace

// Every supplied column is parsed as money, so text columns can't be set through this helper.
void ListingsTestDb::addOtherRevenue(int branch, const QDate &month, const QHash<QString, QString> &values)
{
    QHash<QString, db::Value> row{{"ID_EMPRESA", 1}, {"ID_FILIAL", branch}, {"OR_EXERCICIO", month}};
    for (auto it = values.begin(); it != values.end(); ++it)
        row.insert(it.key(), Money::parse(it.value()));
    insertRow(conn(), QStringLiteral("OUTRA_RECEITA"), row);
}

// Stored results always go to branch 1; the balance and previous balance default to "0".
void ListingsTestDb::addStored(int tax, const QDate &month, const QString &periodo, const char *valor, const char *saldo,
                               const char *anterior)
{
    insertRow(conn(), QStringLiteral("APURACAO_IMPOSTO"),
              {{"ID_EMPRESA", 1}, {"ID_FILIAL", 1}, {"ID_IMPOSTO", tax}, {"AP_EXERCICIO", month}, {"AP_PERIODO", periodo},
               {"AP_VALOR", M(valor)}, {"AP_SALDO", M(saldo)}, {"AP_SD_ANTERIOR", M(anterior)}});
}

void ListingsTestDb::addMonthSales(int branch, const QDate &month, const QString &subIcms, const QString &subPis,
                                   const char *valor, const char *isentas)
{
    // The COFINS and IPI substitution flags are always "N"; only ICMS and PIS can be chosen.
    insertRow(conn(), QStringLiteral("APURACAO_IMPOSTO_MES"),
              {{"ID_EMPRESA", 1}, {"ID_FILIAL", branch}, {"AP_EXERCICIO", month}, {"AP_SUB_ICMS", subIcms},
               {"AP_SUB_PIS", subPis}, {"AP_SUB_COFINS", "N"}, {"AP_SUB_IPI", "N"}, {"AP_VALOR", M(valor)},
               {"AP_ISENTAS", M(isentas)}});
}

void ListingsTestDb::addAdjustment(int tax, const QDate &month, const QString &periodo,
                                   const QHash<QString, QString> &values)
{
    QHash<QString, db::Value> row{{"ID_EMPRESA", 1}, {"ID_FILIAL", 1}, {"ID_IMPOSTO", tax}, {"DC_EXERCICIO", month},
                                  {"DC_PERIODO", periodo}};
    for (auto it = values.begin(); it != values.end(); ++it)
        row.insert(it.key(), it.key().contains(QLatin1String("_VAL_")) ? db::Value(Money::parse(it.value()))
                                                                       : db::Value(it.value()));
    insertRow(conn(), QStringLiteral("OUTRO_DEB_CRE"), row);
}

void ListingsTestDb::setBranch(int branch, const QString &column, const db::Value &value)
{
    // The column name is spliced into the SQL, while the value and branch are bound.
    db::Statement st(conn(), QStringLiteral("update filial set %1 = :v where id_empresa = 1 and id_filial = :f").arg(column));
    st.bind(QStringLiteral("v"), value);
    st.bind(QStringLiteral("f"), branch);
    st.execute();
}

// Matches whole item text only: "13" does not match an item reading "113".
bool PagesShow(const report::ReportDocument &doc, const QString &text)
{
    for (const report::Page &p : doc.pages)
        for (const report::PageItem &it : p.items)
            if (it.text == text)
                return true;
    return false;
}

std::shared_ptr<const report::ReportDocument> RenderPages(report::Report &report, const QString &name)
{
    report::DocumentPtr doc = report.generate();
    const QString pdf = ScreenshotPath(name + QStringLiteral(".pdf"));
    report::exportDocument(*doc, report::Device::PDF, pdf);
    // The PNG step runs only when pdftoppm is on the PATH, at 70 dpi, with the name as the output
    // prefix. Its exit code is not checked, and the document is returned either way.
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (!pdftoppm.isEmpty())
        QProcess::execute(pdftoppm, {QStringLiteral("-r"), QStringLiteral("70"), QStringLiteral("-png"), pdf,
                                     ScreenshotPath(name)});
    return doc;
}
