/*
 * Wraps the accounting database's chart-of-accounts, batch and posting procedures as free
 * functions. Each one builds a ProcedureCall on the connection it is given, sets its inputs,
 * executes it and reads its outputs, so it runs in whatever transaction that connection holds.
 * NextAccountCode and ExpandHistory only work on text and dates. LastDayOfMonth supplies the
 * exercise date that InsertAccountingItem sends, and GetCompanyExercise reads the company's
 * exercise date with a plain query.
 */
#include "fiscal/exchange/AccountingChart.h"

#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"

#include <QDateTime>

bool LocatePlanAccount(db::Connection &kolvar, int empresa, int accountId, const QString &code, const QString &search,
                       const QString &kind, int lastGrade, PlanAccount *out)
{
    db::ProcedureCall sp(kolvar, QStringLiteral("SP_LOCATE_PLANO"));
    sp.set(QStringLiteral("PID_EMPRESA"), empresa);
    sp.set(QStringLiteral("PID_PLANO"), accountId);
    sp.set(QStringLiteral("PPL_COD_ORDEM"), code);
    sp.set(QStringLiteral("PPL_DESCRICAO"), search);
    sp.set(QStringLiteral("PPTIPO"), kind);
    // The procedure takes the last grade as text, so the number is sent as its decimal string.
    sp.set(QStringLiteral("PLAST_GRAU"), QString::number(lastGrade));
    sp.execute();
    const int id = int(sp.output(QStringLiteral("RID_PLANO")).toInt());
    if (out) {
        *out = PlanAccount{};
        out->id = id;
        bool ok = false;
        // The grade comes back as text; a blank or non-numeric value gives grade 0.
        const int grau = sp.output(QStringLiteral("RPL_GRAU")).toString().trimmed().toInt(&ok);
        out->grau = ok ? grau : 0;
        out->descricao = sp.output(QStringLiteral("RPL_DESCRICAO")).toString();
        out->codOrdem = sp.output(QStringLiteral("RPL_COD_ORDEM")).toString().trimmed();
        out->depreciacao = sp.output(QStringLiteral("RPL_DEPRECIACAO")).toString();
        out->sinal = sp.output(QStringLiteral("RPL_SINAL")).toString();
        out->tipo = sp.output(QStringLiteral("RPL_TIPO")).toString();
        out->taxa = sp.output(QStringLiteral("RPL_TAXA")).toMoney();
    }
    // Found only for a positive id; 0 or a negative id both mean not found.
    return id > 0;
}

int ValidateAccount(db::Connection &kolvar, int empresa, const QString &parentCode, const QString &description,
                    int exporterCode, const QString &kind)
{
    db::ProcedureCall sp(kolvar, QStringLiteral("SP_VALIDAR_CONTA"));
    sp.set(QStringLiteral("PID_EMPRESA"), empresa);
    sp.set(QStringLiteral("PPL_COD_ORDEM"), parentCode);
    sp.set(QStringLiteral("PPL_DESCRICAO_PESQ"), description);
    sp.set(QStringLiteral("PCOD_EXPORTADOR"), exporterCode);
    sp.set(QStringLiteral("PTIPO"), kind);
    sp.execute();
    const int id = int(sp.output(QStringLiteral("RID_PLANO")).toInt());
    // Any id of 0 or below collapses to 0, so callers can test the result directly as a condition.
    return id > 0 ? id : 0;
}

// Example: lastCode "1.2.03", parent "1.2", grade 3 gives segment "03", then 3+1 = 4, then
// "1.2.004". "1.2.999" gives "1.2.1000", since a longer number is not cut. An empty or non-numeric
// lastCode counts as 0, so the first child is "…001". A grade of 0 or below pads to one digit.
QString NextAccountCode(const QString &lastCode, const QString &parentCode, int grade)
{
    const QString t = lastCode.trimmed();
    const int dot = t.lastIndexOf(QLatin1Char('.'));
    const QString segment = dot >= 0 ? t.mid(dot + 1) : t;
    bool ok = false;
    const qint64 last = segment.toLongLong(&ok);
    const QString n = QString::number((ok && last >= 0 ? last : 0) + 1);
    if (grade == 1)
        return n;
    return parentCode + QLatin1Char('.') + n.rightJustified(qMax(grade, 1), QLatin1Char('0'));
}

QString ExpandHistory(const QString &templ, const QString &ud, const QString &uc, const QString &nf,
                      const QDate &documentDate, const QDate &exerciseDate)
{
    // Works on a copy; each replace swaps every occurrence, and a macro whose value is empty stays
    // in the text.
    QString h = templ;
    if (!nf.isEmpty())
        h.replace(QStringLiteral("{NF}"), nf);
    if (!ud.isEmpty())
        h.replace(QStringLiteral("{UD}"), ud);
    if (!uc.isEmpty())
        h.replace(QStringLiteral("{UC}"), uc);
    // A company without an exercise date has every document after it.
    if (documentDate.isValid() && (!exerciseDate.isValid() || documentDate >= exerciseDate)) {
        h.replace(QStringLiteral("{MAtu}"), documentDate.toString(QStringLiteral("MM/yyyy")));
        // addMonths(-1) crosses the year, so a January document gives December of the previous
        // year for {MAnt}.
        h.replace(QStringLiteral("{MAnt}"), documentDate.addMonths(-1).toString(QStringLiteral("MM/yyyy")));
    }
    return h;
}

int InsertAccountingBatch(db::Connection &kolvar, int empresa, int usuario, const QString &kind)
{
    db::ProcedureCall sp(kolvar, QStringLiteral("SP_INSERT_LANCAMENTO"));
    sp.set(QStringLiteral("PID_EMPRESA"), empresa);
    // Sends 0 as the batch id and returns the RID_LANCAMENTO the procedure hands back.
    sp.set(QStringLiteral("PID_LANCAMENTO"), 0);
    sp.set(QStringLiteral("PLA_TIPO"), kind);
    sp.set(QStringLiteral("PID_USUARIO"), usuario);
    sp.set(QStringLiteral("PDT_UPDATE"), QDateTime::currentDateTime());
    sp.execute();
    return int(sp.output(QStringLiteral("RID_LANCAMENTO")).toInt());
}

int InsertAccountingItem(db::Connection &kolvar, int empresa, int usuario, const AccountingItem &item)
{
    db::ProcedureCall sp(kolvar, QStringLiteral("SP_INSERT_ITEM"));
    // Lets the many parameter names be written as plain C strings.
    auto set = [&sp](const char *name, const db::Value &v) { sp.set(QString::fromLatin1(name), v); };
    set("PID_EMPRESA", empresa);
    set("PID_USUARIO", usuario);
    set("PIT_DATA", item.data);
    set("PIT_HISTORICO", item.historico);
    set("PEXERCICIO", LastDayOfMonth(item.data));
    set("PTIPO", "I");
    set("PIT_VALOR", item.valor);
    set("PIT_SISTEMA_EXPORTADOR", "0");
    set("PID_ITEM_GRUPO", item.grupo);
    set("PLOTE", item.lote ? "S" : "N");
    set("PID_LANCAMENTO", item.lote ? item.lancamento : 0);
    set("PID_PLANO_DEBITO", item.debito ? item.plano : 0);
    set("PID_FILIAL_DEBITO", item.debito ? item.filial : 0);
    set("PID_CUSTO_DEBITO", item.debito ? item.custo : 0);
    set("PID_PLANO_CREDITO", item.debito ? 0 : item.plano);
    set("PID_FILIAL_CREDITO", item.debito ? 0 : item.filial);
    set("PID_CUSTO_CREDITO", item.debito ? 0 : item.custo);
    set("PID_PATRIMONIO_DEBITO", 0);
    set("PID_PATRIMONIO_CREDITO", 0);
    // The remaining inputs are sent blank: empty text, the zero date and 0 ids.
    for (const char *empty : {"PIT_HISTORICO_COMPLEMENTO", "PIT_TIPO_LALUR", "PIT_LANCAMENTO_EXPURGADO", "PIT_HISTORICO_F",
                              "PIT_HISTORICO_EF"})
        set(empty, QString());
    set("PIT_DATA_F", kAccountingZeroDate);
    set("PIT_DATA_EF", kAccountingZeroDate);
    for (const char *zero : {"PID_DEBITO_F", "PID_CREDITO_F", "PID_DEBITO_EF", "PID_CREDITO_EF"})
        set(zero, 0);
    sp.execute();
    return int(sp.output(QStringLiteral("RID_ITEM")).toInt());
}

QDate LastDayOfMonth(const QDate &date)
{
    // daysInMonth gives the true month end, e.g. 29 for a leap-year February.
    return QDate(date.year(), date.month(), date.daysInMonth());
}

QDate GetCompanyExercise(db::Connection &kolvar, int empresa)
{
    db::Statement q(kolvar, QStringLiteral("select EM_EXERCICIO from empresa where id_empresa=:e"));
    q.bind("e", empresa);
    q.open();
    QDate d;
    // Only the first row is read; with no row, d stays a null QDate.
    if (q.next())
        d = q.value(0).toDate();
    q.close();
    return d;
}
