/*
 * Builds the database the assessment tests run on and reads their results back, always with
 * company 1 and the 2024 year fixed. The constructor seeds the world first, then builds the fiscal
 * data module over it, and each reading or writing of a status goes through that module. Formulas
 * and documents are inserted through stored procedures; entry documents use an entry builder
 * instead. After either kind of document, line shares are put. The snapshot hands a run branch,
 * year 2024 and user 1.
 */
#include "tests/fiscal/assessment/AssessmentTestDb.h"

#include "framework/db/Statement.h"
#include "tests/support/EntryDocument.h"

AssessmentTestDb::AssessmentTestDb()
{
    seedWorld();
    fiscal = std::make_unique<TsysDataModules_Fiscal>(nullptr, &dm, &ctl);
}

int AssessmentTestDb::addFormula(const QString &descricao, const QString &text)
{
    // The procedure returns the new formula's id in RID_FORMULA; setFormula takes that id to link
    // the formula to a regime's tax.
    return int(call("SP_INSERT_FORMULA", {{"PFO_DESCRICAO", descricao}, {"PFO_FORMULA", text}})
                   .value("RID_FORMULA")
                   .toInt());
}

void AssessmentTestDb::setFormula(int regime, int tax, int formula)
{
    db::Statement u(conn(), "update imposto_regime set id_formula=:f where id_regime=:r and id_imposto=:i");
    u.bind("f", formula);
    u.bind("r", regime);
    u.bind("i", tax);
    u.execute();
}

int AssessmentTestDb::addDocument(char movement, const QDate &date, int person, const QList<TaxLine> &lines,
                                  int filial, const QHash<QString, db::Value> &header)
{
    // The accounting value is the sum of the lines' bases only, not their taxes: lines with bases
    // 100 and 50 give 150.
    Money total;
    for (const TaxLine &l : lines)
        total += l.base;
    // Movement 'E' goes through the entry builder, with series 1 and the date as the entry date.
    if (movement == 'E') {
        testrows::EntryDocument doc;
        doc.branch(filial).person(person).set("LA_SERIE", "1").entered(date).amount(total);
        for (const TaxLine &l : lines)
            doc.line(testrows::EntryLine(l.tax, l.cfop).rate(l.aliquota).base(l.base).tax(l.imposto));
        const int id = doc.post(conn());
        putLineShares();
        return id;
    }
    QHash<QString, db::Value> h = {{"PID_EMPRESA", 1}, {"PID_FILIAL", filial}, {"PID_REPRESENTANTE", person},
                                   {"PLA_SERIE", "1"}};
    const char *procedure = "SP_INSERT_LANCAMENTO_SAIDA";
    const char *lineProcedure = "SP_INSERT_ITEM_SAIDA";
    // 'S' is a sale; 'T' goes to the service-entry procedures and any other character to the
    // service ones, both with situation "P". All three keep the date in PLA_SAIDA.
    if (movement == 'S') {
        h.insert("PLA_SAIDA", date);
    } else if (movement == 'T') {
        procedure = "SP_INSERT_LANCAMENTO_SERVICO_EN";
        lineProcedure = "SP_INSERT_ITEM_SERVICO_EN";
        h.insert("PLA_SAIDA", date);
        h.insert("PLA_SITUACAO", "P");
    } else {
        procedure = "SP_INSERT_LANCAMENTO_SERVICO";
        lineProcedure = "SP_INSERT_ITEM_SERVICO";
        h.insert("PLA_SAIDA", date);
        h.insert("PLA_SITUACAO", "P");
    }
    h.insert("PLA_VALOR_CONTABIL", total);
    // The caller's header fields go in last, so they replace a default of the same key, such as
    // PLA_SERIE.
    for (auto it = header.begin(); it != header.end(); ++it)
        h.insert(it.key(), it.value());
    const int id = int(call(procedure, h).value("RID_LANCAMENTO").toInt());
    for (const TaxLine &l : lines) {
        QHash<QString, db::Value> in = {{"PID_EMPRESA", 1}, {"PID_FILIAL", filial}, {"PID_LANCAMENTO", id},
                                        {"PID_IMPOSTO", l.tax}, {"PIT_ALIQUOTA", l.aliquota},
                                        {"PIT_VALOR_BASE", l.base}, {"PIT_VALOR_IMPOSTO", l.imposto}};
        // A line with an empty CFOP sends no PID_CODIGO_FISCAL at all.
        if (!l.cfop.isEmpty())
            in.insert("PID_CODIGO_FISCAL", l.cfop);
        call(lineProcedure, in);
    }
    putLineShares();
    return id;
}

void AssessmentTestDb::deleteDocument(char movement, int id, int filial)
{
    // 'E' and 'S' pick their own tables; any other movement, 'T' included, deletes from
    // lancamento_servico.
    const char *table = movement == 'E' ? "lancamento_entrada" : movement == 'S' ? "lancamento_saida"
                                                                                 : "lancamento_servico";
    db::Statement d(conn(), QStringLiteral("delete from %1 where id_empresa=1 and id_filial=:f and id_lancamento=:i")
                                .arg(QLatin1String(table)));
    d.bind("f", filial);
    d.bind("i", id);
    d.execute();
}

QChar AssessmentTestDb::monthStatus(int month, int filial)
{
    // A month is read by its first day in 2024: month 3 reads the status of 2024-03-01.
    return fiscal->Get_SituacaoApuracao(1, filial, QDate(2024, month, 1));
}

QChar AssessmentTestDb::periodStatus(int month, int tax, QChar periodo, int filial)
{
    return fiscal->Get_SituacaoImposto(1, filial, tax, QDate(2024, month, 1), periodo);
}

void AssessmentTestDb::setMonthStatus(int month, QChar status, int filial)
{
    fiscal->Set_SituacaoApuracao(1, filial, QDate(2024, month, 1), status);
}

std::pair<Money, Money> AssessmentTestDb::stored(int month, int tax, QChar periodo, int filial)
{
    db::Statement q(conn(), "select ap_valor, ap_saldo from apuracao_imposto where id_empresa=1 and id_filial=:f "
                            "and id_imposto=:i and ap_exercicio=:x and ap_periodo=:p");
    q.bind("f", filial);
    q.bind("i", tax);
    q.bind("x", QDate(2024, month, 1));
    q.bind("p", QString(periodo));
    q.open();
    std::pair<Money, Money> out;
    // With no stored row, both values stay default Money, which the tests compare against as
    // "nothing stored".
    if (q.next())
        out = {q.value(0).toMoney(), q.value(1).toMoney()};
    q.close();
    return out;
}

assessment::AssessmentSnapshot AssessmentTestDb::snapshot(int filial) const
{
    assessment::AssessmentSnapshot s;
    s.empresa = 1;
    s.filial = filial;
    s.ano = 2024;
    s.usuario = 1;
    // Every company and branch is allowed.
    s.companyAccess = [](int, int) { return true; };
    return s;
}
