#include "tests/fiscal/books/LedgersTestDb.h"
#include "tests/support/EntryDocument.h"
#include "tests/support/ReferenceRows.h"

LedgersTestDb::LedgersTestDb()
{
    kIpi = ipi;
    kSubst = subst;
    addTax(kDifAliq, "DIF ALIQ", "01", "1", "0000");
    const struct { const char *cfop, *cls, *tipo; } cfops[] = {
        {"5.933", "11", "S"}, {"1.301", "09", "E"}, {"1.949", "11", "E"}, {"1.253", "08", "E"}};
    for (const auto &c : cfops)
        testrows::PutCodigoFiscal(conn(), {{"PID_CODIGO_FISCAL", c.cfop}, {"PCF_DESCRICAO", QStringLiteral("CFOP %1").arg(c.cfop)},
                                         {"PCF_CLASSE_FISCAL", c.cls}, {"PCF_TIPO", c.tipo}});
}

static QHash<QString, db::Value> lineInputs(int id, const BookLine &l)
{
    QHash<QString, db::Value> in = {{"PID_EMPRESA", 1},          {"PID_FILIAL", 1},
                                    {"PID_LANCAMENTO", id},      {"PID_IMPOSTO", l.tax},
                                    {"PIT_ALIQUOTA", M(l.aliquota)}, {"PIT_VALOR_BASE", M(l.base)},
                                    {"PIT_VALOR_IMPOSTO", M(l.imposto)}, {"PIT_VALOR_ISENTAS", M(l.isentas)},
                                    {"PIT_VALOR_OUTRAS", M(l.outras)}, {"PIT_OBSERVACAO", db::Value::textOrNull(l.obs)}};
    if (!l.cfop.isEmpty())
        in.insert("PID_CODIGO_FISCAL", l.cfop);
    return in;
}

int LedgersTestDb::addEntry(const QDate &date, int nota, int person, const char *valor, const QList<BookLine> &lines,
                          const QString &especie)
{
    testrows::EntryDocument doc;
    doc.number(nota).kind(especie, "1").person(person).issued(date.addDays(-1)).entered(date).amount(M(valor));
    for (const BookLine &l : lines)
        doc.line(testrows::EntryLine(l.tax, l.cfop).rate(M(l.aliquota)).base(M(l.base)).tax(M(l.imposto))
                     .exempt(M(l.isentas)).other(M(l.outras)).note(l.obs));
    const int id = doc.post(conn());
    putLineShares();
    return id;
}

int LedgersTestDb::addExit(const QDate &date, qint64 inicial, qint64 final, int person, const char *valor,
                         const QList<BookLine> &lines, const QString &especie)
{
    const int id = int(call("SP_INSERT_LANCAMENTO_SAIDA", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1},
                                                           {"PLA_NOTA_FISCAL_INICIAL", inicial},
                                                           {"PLA_NOTA_FISCAL_FINAL", final},
                                                           {"PLA_ESPECIE", especie}, {"PLA_SERIE", "1"},
                                                           {"PID_REPRESENTANTE", person}, {"PLA_SAIDA", date},
                                                           {"PLA_VALOR_CONTABIL", M(valor)}})
                           .value("RID_LANCAMENTO").toInt());
    for (const BookLine &l : lines)
        call("SP_INSERT_ITEM_SAIDA", lineInputs(id, l));
    putLineShares();
    return id;
}

int LedgersTestDb::addService(const QDate &date, qint64 inicial, const char *valor, const char *aliquota,
                            const char *iss, const QString &obs)
{
    const int id = int(call("SP_INSERT_LANCAMENTO_SERVICO", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1},
                                                             {"PLA_NOTA_FISCAL_INICIAL", inicial},
                                                             {"PLA_NOTA_FISCAL_FINAL", inicial},
                                                             {"PLA_ESPECIE", "NFS"}, {"PLA_SERIE", "A"},
                                                             {"PID_REPRESENTANTE", 1}, {"PLA_SAIDA", date},
                                                             {"PLA_VALOR_CONTABIL", M(valor)},
                                                             {"PLA_SITUACAO", "P"}})
                           .value("RID_LANCAMENTO").toInt());
    BookLine l{kIss, {}, valor, iss, "0", "0", aliquota, obs};
    call("SP_INSERT_ITEM_SERVICO", lineInputs(id, l));
    putLineShares();
    return id;
}

std::vector<books::BookRow> LedgersTestDb::rows(books::LedgerKind kind, int month, bool grouped)
{
    const QDate first(2024, month, 1);
    return books::ReadBookMonth(conn(), kind, grouped, 1, 1, first, first.addMonths(1).addDays(-1));
}

void LedgersTestDb::seedThreeMonths()
{
    const int counts[] = {57, 100, 5};
    for (int m = 1; m <= 3; ++m) {
        for (int k = 0; k < counts[m - 1]; ++k) {
            const QDate day(2024, m, 1 + k % 28);
            const QByteArray base = QByteArray::number(100 + k) + ".50";
            const QByteArray tax = QByteArray::number((100 + k) * 18 / 100) + ".09";
            const int person = k % 3 == 0 ? 2 : 1;
            const QString cfop = person == 2 ? "2.102" : "1.102";
            if (m == 1 && k == 0) {
                addEntry(day, 1, 1, "1500", {{kIcms, "1.102", "1000", "180", "300", "200", "18", "NOTA COM TRÊS CÓDIGOS"},
                                                 {kIpi, "1.102", "1000", "100", "0", "0", "10"},
                                                 {kSubst, "1.102", "250", "25"}});
                addExit(day, 1, 1, 1, "1500", {{kIcms, "5.102", "1000", "180", "300", "200", "18", "SAÍDA"},
                                                   {kIpi, "5.102", "1000", "100", "0", "0", "10"}});
            } else {
                addEntry(day, m * 1000 + k, person, base.constData(),
                             {{kIcms, cfop, base.constData(), tax.constData(), "0", "0", "18"}});
                addExit(day, m * 1000 + 2 * k, m * 1000 + 2 * k, person, base.constData(),
                            {{kIcms, person == 2 ? "6.102" : "5.102", base.constData(),
                              tax.constData(), "0", "0", "18"}});
            }
            addService(day, m * 1000 + k, base.constData(), "5", tax.constData(), k == 1 ? "OBRA CIVIL" : "");
        }
    }
}
