/*
 * Posts the fiscal database's purchase entries into the accounting database as items, all on the
 * accounting connection's open transaction. Execute resolves the accounting company, its head
 * branch, batch use and exercise date, and the ICMS tax id, and opens one batch when needed. It
 * then runs postPurchases and links the two companies. For each document, postPurchases loads
 * accounts and histories from its first ICMS line and validates them with checkAccount and
 * checkTaxAccount, which may create a person account through CreatePersonAccount. It then posts
 * through post. Faults are recorded with AddProblem rather than stopping the run.
 */
#include "fiscal/exchange/AccountingIntegration.h"

#include "fiscal/common/ImportProblemList.h"
#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/entry/DocumentPoster.h"
#include "fiscal/exchange/AccountingChart.h"
#include "framework/config/Configuration.h"
#include "framework/config/IniFile.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"

#include <QDateTime>
#include <QFileInfo>

QString AccountingNeedsPurchasesText()
{
    return QStringLiteral("Marque \"Importar Compras\": as compras são o único movimento que a integração contábil lança.");
}

// Reads UltimoGrauPlano from the local ini's Integracao section. Returns 5 when there is no
// control object, no ini file, a read error, or a value of 0 or below.
int LastChartGrade()
{
    if (!sysControl)
        return 5;
    const QString file = sysControl->LocalIniName();
    if (!QFileInfo::exists(file))
        return 5;
    try {
        const int g = IniFile::load(file).readInteger(QStringLiteral("Integracao"), QStringLiteral("UltimoGrauPlano"), 5);
        return g > 0 ? g : 5;
    } catch (const std::exception &) {
        return 5;
    }
}

// Per-document state filled from a document's first line and read by checkAccount, post and the
// history expansion; checkAccount may replace debito or credito with a person's account.
struct TIntegracaoContabil::DocState
{
    QDate data;
    QString numero;
    bool aPrazo = false;
    int empresa = 0, filialContabil = 0, pessoa = 0;
    QString razaoSocial;
    int grupo = 0;
    QString cfop;
    int configuracao = 0;
    int custoContabil = 0;
    int debito = 0, credito = 0;
    QString descDebito, descCredito;
    QString histDebito, histCredito;
    int taxId = 0, taxDebito = 0, taxCredito = 0;
    QString histTaxDebito, histTaxCredito;
};

// A last grade of 0 or below falls back to 5, the same default LastChartGrade uses.
TIntegracaoContabil::TIntegracaoContabil(db::Connection &fiscal, db::Connection &kolvar, const TsysControl &control,
                                         int lastGrade)
    : m_fiscal(fiscal), m_kolvar(kolvar), m_ctl(control), m_lastGrade(lastGrade > 0 ? lastGrade : 5)
{
    // The accounting company defaults to the fiscal one; Execute falls back to it again when the
    // option is 0 or below.
    Options.EmpresaContabil = control.Empresa;
}

void TIntegracaoContabil::Execute()
{
    if (!Options.Compras) {
        // The purchases are the only postings this run makes; a run without them would say
        // "done" having posted nothing.
        AddProblem(QStringLiteral("COMPRAS"), AccountingNeedsPurchasesText(), ImportProblemList::Error);
        return;
    }
    // Every later accounting call uses m_empresa, so it is resolved before anything else.
    m_empresa = Options.EmpresaContabil > 0 ? Options.EmpresaContabil : int(m_ctl.Empresa);
    // The accounting company's settings live in its own database.
    {
        // The head branch: ordered by id, so the first row is the lowest-id branch flagged as
        // head; CreatePersonAccount links new accounts to it.
        db::Statement q(m_kolvar, QStringLiteral("select id_filial from filial where id_empresa=:e and fl_matriz='S'"
                                                 " order by id_filial"));
        q.bind("e", m_empresa);
        m_matriz = entry::FirstInt(q);
        db::Statement p(m_kolvar, QStringLiteral("select pr_usar_lote from propriedade_empresa where id_empresa=:e"));
        p.bind("e", m_empresa);
        p.open();
        // Batches are used only when the company's property row exists and its flag trims to "S".
        m_lote = p.next() && p.value(0).toString().trimmed() == QLatin1String("S");
        p.close();
        // The exercise date feeds the history months and the opening balance of new person
        // accounts; it may be null.
        m_exercicio = GetCompanyExercise(m_kolvar, m_empresa);
    }
    // One batch for the whole run, opened before any posting, so every item of this run joins it.
    if (m_lote)
        m_batch = InsertAccountingBatch(m_kolvar, m_empresa, m_ctl.UserId, QStringLiteral("I"));
    {
        // The ICMS tax id is the lowest id of the ICMS type; postPurchases reads only lines of
        // this tax.
        db::Statement q(m_fiscal, QStringLiteral("select id_imposto from imposto where im_tipo=:f order by id_imposto"));
        q.bind("f", fiscal::taxtype::Icms);
        m_icms = entry::FirstInt(q);
    }
    // Relies on m_empresa, m_matriz, m_lote, m_batch, m_exercicio and m_icms all being set above.
    postPurchases();
    // The link between the companies, in the same transaction as the postings.
    db::Statement u(m_kolvar, QStringLiteral("update empresa set id_empresa_fiscal =:e1 where id_empresa=:e2"));
    u.bind("e1", int(m_ctl.Empresa));
    u.bind("e2", m_empresa);
    u.execute();
}

void TIntegracaoContabil::post(const DocState &d, bool debit, int account, const QString &history, Money value)
{
    // Nothing is posted for an account of 0 or below or a value not above zero, so a missing
    // configuration account drops that side.
    if (account <= 0 || !(value > Money()))
        return;
    AccountingItem item;
    item.data = d.data;
    item.historico = history;
    item.valor = value;
    item.grupo = d.grupo;
    item.lote = m_lote;
    item.lancamento = m_batch;
    item.debito = debit;
    item.plano = account;
    item.filial = d.filialContabil;
    item.custo = d.custoContabil;
    InsertAccountingItem(m_kolvar, m_empresa, m_ctl.UserId, item);
}

bool TIntegracaoContabil::checkAccount(DocState &d, bool debit)
{
    // A reference, so the person account found below replaces the document's configured account
    // for every later post.
    int &account = debit ? d.debito : d.credito;
    if (account <= 0)
        return true;
    const QString side = debit ? QStringLiteral("Conta Débito [") : QStringLiteral("Conta Crédito [");
    // The problem key joins the account and configuration ids as text, e.g. account 12 and
    // configuration 3 give "123".
    const QString key = QString::number(account) + QString::number(d.configuracao);
    PlanAccount found;
    if (!LocatePlanAccount(m_kolvar, m_empresa, account, QString(), QString(), QStringLiteral("C"), m_lastGrade, &found)) {
        AddProblem(key,
                   side + QString::number(account) + QStringLiteral("] não existe! para a configuração[") +
                       QString::number(d.configuracao) + QStringLiteral("] do código fiscal [") + d.cfop + QStringLiteral("]"),
                   ImportProblemList::Error);
        return false;
    }
    (debit ? d.descDebito : d.descCredito) = found.descricao;
    // With last grade 5: a grade-4 account is replaced by the person's account, grade 3 or lower
    // is an error, and grade 5 or deeper is used as is.
    if (found.grau == m_lastGrade - 1) {
        // A synthetic account one grade above the last: the posting goes to the person's own
        // account under it.
        const int person = CreatePersonAccount(account, d.razaoSocial, QStringLiteral("0"), d.pessoa);
        if (person <= 0) {
            AddProblem(key, side + QString::number(account) + QStringLiteral("] sem conta da pessoa [") + d.razaoSocial +
                                QStringLiteral("] para o código fiscal [") + d.cfop + QStringLiteral("]"),
                       ImportProblemList::Error);
            return false;
        }
        account = person;
    } else if (found.grau < m_lastGrade - 1) {
        AddProblem(key,
                   side + QString::number(account) + QStringLiteral("] tem o grau inferior a ") +
                       QString::number(m_lastGrade - 1) + QStringLiteral("! para o código fiscal [") + d.cfop +
                       QStringLiteral("]"),
                   ImportProblemList::Error);
        return false;
    }
    return true;
}

void TIntegracaoContabil::checkTaxAccount(int account, int taxId, bool debit)
{
    if (account <= 0)
        return;
    const QString side = debit ? QStringLiteral("Conta Débito [") : QStringLiteral("Conta Crédito [");
    // The "I" prefix keeps tax-account keys distinct from checkAccount's keys built from the same
    // numbers.
    const QString key = QStringLiteral("I") + QString::number(account) + QString::number(taxId);
    PlanAccount found;
    if (!LocatePlanAccount(m_kolvar, m_empresa, account, QString(), QString(), QStringLiteral("C"), m_lastGrade, &found))
        AddProblem(key,
                   side + QString::number(account) + QStringLiteral("] não existe! para a configuração do imposto [") +
                       QString::number(taxId) + QStringLiteral(" ]"),
                   ImportProblemList::Error);
    else if (found.grau < m_lastGrade)
        AddProblem(key,
                   side + QString::number(account) + QStringLiteral("] tem o grau inferior a ") + QString::number(m_lastGrade) +
                       QStringLiteral("! Para a configuração do imposto [") + QString::number(taxId) + QStringLiteral(" ]"),
                   ImportProblemList::Error);
}

void TIntegracaoContabil::postPurchases()
{
    // The branch subquery prefers the latest row whose exercise is on or before the entry date;
    // when none is, it takes the row with the latest exercise.
    db::Statement docs(
        m_fiscal,
        QStringLiteral("select Lancamento_entrada.ID_EMPRESA, Lancamento_entrada.ID_FILIAL, Lancamento_entrada.ID_LANCAMENTO,"
                       " Lancamento_entrada.LA_ENTRADA, Lancamento_entrada.LA_TIPO, Lancamento_entrada.LA_NOTA_FISCAL,"
                       " Lancamento_entrada.LA_TOT_OUTRO, Lancamento_Entrada.ID_REPRESENTANTE, Representante.Re_Razao_Social,"
                       // A branch keeps one row per exercise: the one in force on the entry date.
                       " (select first 1 f.ID_FILIAL_CONTABIL from filial f where f.id_empresa = lancamento_entrada.id_empresa"
                       "   and f.id_filial = lancamento_entrada.id_filial"
                       "   order by case when f.fl_exercicio <= lancamento_entrada.la_entrada then 0 else 1 end,"
                       "   f.fl_exercicio desc) as ID_FILIAL_CONTABIL"
                       " from Lancamento_entrada"
                       " inner join Representante on (Representante.Id_Empresa = Lancamento_Entrada.Id_Empresa and"
                       "   Representante.Id_Representante = Lancamento_Entrada.Id_Representante)"
                       " where lancamento_entrada.id_empresa =:ID_EMPRESA and lancamento_entrada.la_entrada>=:DT_INICIAL"
                       "   and lancamento_entrada.la_entrada<=:DT_FINAL"
                       " order by lancamento_entrada.id_empresa, lancamento_entrada.id_filial, lancamento_entrada.la_entrada,"
                       "   lancamento_entrada.id_lancamento"));
    db::Statement lines(
        m_fiscal,
        QStringLiteral("select Imposto.ID_IMPOSTO, Imposto.IM_TIPO, item_lancamento_entrada.ID_CODIGO_FISCAL,"
                       " item_lancamento_entrada.Id_Configuracao_Contabil, item_lancamento_entrada.Id_Custo,"
                       " item_lancamento_entrada.IT_VALOR_BASE, item_lancamento_entrada.IT_VALOR_IMPOSTO,"
                       " item_lancamento_entrada.IT_VALOR_ISENTAS, item_lancamento_entrada.IT_VALOR_OUTRAS"
                       " from item_lancamento_entrada"
                       " inner join Imposto on (Imposto.Id_Imposto = Item_Lancamento_Entrada.Id_Imposto)"
                       " where item_lancamento_entrada.id_empresa =:ID_EMPRESA and item_lancamento_entrada.id_filial =:ID_FILIAL"
                       "   and item_lancamento_entrada.id_lancamento =:ID_LANCAMENTO and item_lancamento_entrada.id_imposto =:ID_IMPOSTO"
                       " order by item_lancamento_entrada.id_codigo_fiscal, item_lancamento_entrada.it_aliquota"));
    db::Statement config(m_fiscal, QStringLiteral("select * from configuracao_codigo_fiscal where id_empresa=:e and"
                                                  " id_codigo_fiscal=:cf and id_configuracao_contabil=:cc"));
    db::Statement custo(m_fiscal, QStringLiteral("select id_custo_contabil from centro_custo where id_empresa=:e and id_custo=:c"));
    db::Statement taxAccounts(m_fiscal, QStringLiteral("select * from imposto_contabil where id_empresa=:e and id_imposto=:i"));

    // Read the documents first: each one's posting runs statements of its own.
    struct Row { int empresa, filial, id, pessoa, filialContabil; QDate data; QString numero, razao; bool aPrazo; };
    QVector<Row> rows;
    docs.bind("ID_EMPRESA", int(m_ctl.Empresa));
    docs.bind("DT_INICIAL", DataInicial);
    docs.bind("DT_FINAL", DataFinal);
    // Every document is collected before any is posted, so the docs cursor is done before the
    // per-document statements run.
    for (docs.open(); docs.next();)
        rows.append({int(docs.value(QStringLiteral("ID_EMPRESA")).toInt()), int(docs.value(QStringLiteral("ID_FILIAL")).toInt()),
                     int(docs.value(QStringLiteral("ID_LANCAMENTO")).toInt()),
                     int(docs.value(QStringLiteral("ID_REPRESENTANTE")).toInt()),
                     int(docs.value(QStringLiteral("ID_FILIAL_CONTABIL")).toInt()), docs.value(QStringLiteral("LA_ENTRADA")).toDate(),
                     docs.value(QStringLiteral("LA_NOTA_FISCAL")).toString(), docs.value(QStringLiteral("RE_RAZAO_SOCIAL")).toString(),
                     docs.value(QStringLiteral("LA_TIPO")).toString().trimmed() == QLatin1String("1")});

    for (const Row &r : rows) {
        DocState d;
        d.data = r.data;
        d.numero = r.numero;
        d.aPrazo = r.aPrazo;
        d.empresa = r.empresa;
        d.filialContabil = r.filialContabil;
        d.pessoa = r.pessoa;
        d.razaoSocial = r.razao;
        Money total, taxSum;
        // The group, configuration, cost centre and accounts come from the document's first line
        // only; a document with no ICMS lines gets no group and posts nothing.
        bool first = true;
        // The same statement is rebound and reopened for each document.
        lines.bind("ID_EMPRESA", r.empresa);
        lines.bind("ID_FILIAL", r.filial);
        lines.bind("ID_LANCAMENTO", r.id);
        lines.bind("ID_IMPOSTO", m_icms);
        struct Line { int taxId, configuracao, custo; QString cfop, tipo; Money base, imposto, isentas, outras; };
        QVector<Line> icmsLines;
        for (lines.open(); lines.next();)
            icmsLines.append({int(lines.value(QStringLiteral("ID_IMPOSTO")).toInt()),
                              int(lines.value(QStringLiteral("ID_CONFIGURACAO_CONTABIL")).toInt()),
                              int(lines.value(QStringLiteral("ID_CUSTO")).toInt()),
                              lines.value(QStringLiteral("ID_CODIGO_FISCAL")).toString().trimmed(),
                              lines.value(QStringLiteral("IM_TIPO")).toString().trimmed(),
                              lines.value(QStringLiteral("IT_VALOR_BASE")).toMoney(),
                              lines.value(QStringLiteral("IT_VALOR_IMPOSTO")).toMoney(),
                              lines.value(QStringLiteral("IT_VALOR_ISENTAS")).toMoney(),
                              lines.value(QStringLiteral("IT_VALOR_OUTRAS")).toMoney()});
        for (const Line &l : icmsLines) {
            if (first) {
                first = false;
                db::ProcedureCall grupo(m_kolvar, QStringLiteral("SP_INSERT_ITEM_GRUPO"));
                grupo.set(QStringLiteral("PID_EMPRESA"), m_empresa);
                grupo.set(QStringLiteral("PID_USUARIO"), int(m_ctl.UserId));
                grupo.set(QStringLiteral("PDT_UPDATE"), QDateTime::currentDateTime());
                grupo.execute();
                d.grupo = int(grupo.output(QStringLiteral("RID_ITEM_GRUPO")).toInt());
                d.cfop = l.cfop;
                d.configuracao = l.configuracao;
                // The configuration is looked up under the document's fiscal company, with the
                // first line's fiscal code and configuration id.
                config.bind("e", d.empresa);
                config.bind("cf", l.cfop);
                config.bind("cc", l.configuracao);
                config.open();
                if (config.next()) {
                    // For a term document, e.g., "CC_CREDITO_HISTORICO" becomes
                    // "CC_CREDITO_HISTORICO_APRAZO".
                    const char *suffix = d.aPrazo ? "_APRAZO" : "";
                    auto col = [&](const char *name) { return QString::fromLatin1(name) + QString::fromLatin1(suffix); };
                    d.histCredito = config.value(col("CC_CREDITO_HISTORICO")).toString();
                    d.histDebito = config.value(col("CC_DEBITO_HISTORICO")).toString();
                    d.debito = int(config.value(col("ID_PLANO_DEBITO")).toInt());
                    d.credito = int(config.value(col("ID_PLANO_CREDITO")).toInt());
                } else {
                    // Without its configuration the document would post its ICMS alone.
                    AddProblem(QStringLiteral("CFG") + l.cfop + QString::number(l.configuracao),
                               QStringLiteral("Configuração contábil [%1] do código fiscal [%2] não existe! (nota fiscal %3)")
                                   .arg(l.configuracao)
                                   .arg(l.cfop, d.numero),
                               ImportProblemList::Error);
                }
                config.close();
                custo.bind("e", d.empresa);
                custo.bind("c", l.custo);
                // The fiscal cost centre is mapped to the accounting one through centro_custo.
                d.custoContabil = entry::FirstInt(custo);
                // Runs after the configuration is read, so it checks, and may replace, the
                // accounts just loaded.
                checkAccount(d, true);
                checkAccount(d, false);
                d.taxId = l.taxId;
                taxAccounts.bind("e", d.empresa);
                taxAccounts.bind("i", l.taxId);
                taxAccounts.open();
                // Without a row the tax accounts stay 0, so checkTaxAccount and post skip them.
                if (taxAccounts.next()) {
                    d.taxDebito = int(taxAccounts.value(QStringLiteral("ID_PLANO_DEBITO")).toInt());
                    d.histTaxDebito = taxAccounts.value(QStringLiteral("IC_DEBITO_HISTORICO")).toString();
                    d.taxCredito = int(taxAccounts.value(QStringLiteral("ID_PLANO_CREDITO")).toInt());
                    d.histTaxCredito = taxAccounts.value(QStringLiteral("IC_CREDITO_HISTORICO")).toString();
                }
                taxAccounts.close();
                checkTaxAccount(d.taxDebito, d.taxId, true);
                checkTaxAccount(d.taxCredito, d.taxId, false);
                // Expanded after checkAccount so the descriptions are set. The credit history gets
                // the credit account's description for {UD}, and the debit history the debit
                // account's for {UC}. The tax histories get only the number and months.
                d.histCredito = ExpandHistory(d.histCredito, d.descCredito, QString(), d.numero, d.data, m_exercicio);
                d.histDebito = ExpandHistory(d.histDebito, QString(), d.descDebito, d.numero, d.data, m_exercicio);
                d.histTaxCredito = ExpandHistory(d.histTaxCredito, QString(), QString(), d.numero, d.data, m_exercicio);
                d.histTaxDebito = ExpandHistory(d.histTaxDebito, QString(), QString(), d.numero, d.data, m_exercicio);
            }
            if (l.tipo != fiscal::taxtype::Icms)
                continue;
            // Example: base 1000, exempt 0, other 200, ICMS 180 on one line. It debits 180 to the
            // tax account now; afterwards it credits 1200 to the supplier and debits 1020 to the
            // goods, so the debits, 180 + 1020, equal the 1200 credit.
            taxSum += l.imposto;
            total += l.base + l.isentas + l.outras;
            post(d, true, d.taxDebito, d.histTaxDebito, l.imposto);
        }
        if (total > Money()) {
            // The supplier is owed the whole document; the goods' account takes it less the
            // ICMS already debited to the tax's account, so the group balances.
            post(d, false, d.credito, d.histCredito, total);
            post(d, true, d.debito, d.histDebito, total - taxSum);
        }
    }
}

int TIntegracaoContabil::CreatePersonAccount(int parentAccount, const QString &description, const QString &kind,
                                             int personId)
{
    // Returns -1 when the parent is not found or has no code.
    PlanAccount parent;
    LocatePlanAccount(m_kolvar, m_empresa, parentAccount, QString(), QString(), QStringLiteral("C"), m_lastGrade, &parent);
    if (parent.codOrdem.isEmpty())
        return -1;
    // An existing child is sought first by the person id as exporter code, then by description;
    // the first match is returned and nothing is created.
    if (personId > 0) {
        if (const int id = ValidateAccount(m_kolvar, m_empresa, parent.codOrdem, QString(), personId, kind))
            return id;
    }
    if (const int id = ValidateAccount(m_kolvar, m_empresa, parent.codOrdem, description, 0, kind))
        return id;

    db::ProcedureCall last(m_kolvar, QStringLiteral("SP_LAST_COD_ORDEM"));
    last.set(QStringLiteral("PID_EMPRESA"), m_empresa);
    last.set(QStringLiteral("PPLANO_PAI"), parent.codOrdem);
    last.execute();
    // The new code follows the parent's last child at the chart's last grade, e.g. parent "2.1"
    // with last child "2.1.00007" and last grade 5 gives "2.1.00008".
    const QString code = NextAccountCode(last.output(QStringLiteral("RCOD_ORDEM")).toString(), parent.codOrdem, m_lastGrade);

    db::ProcedureCall ins(m_kolvar, QStringLiteral("SP_INSERT_PLANO"));
    ins.set(QStringLiteral("PID_EMPRESA"), m_empresa);
    ins.set(QStringLiteral("PID_PLANO"), 0);
    ins.set(QStringLiteral("PPL_DESCRICAO"), description);
    ins.set(QStringLiteral("PPL_COD_ORDEM_PARENTE"), parent.codOrdem);
    ins.set(QStringLiteral("PPL_COD_ORDEM"), code);
    ins.set(QStringLiteral("PPL_GRAU"), QString::number(m_lastGrade));
    // Depreciation, sign, type and rate are inherited from the parent.
    ins.set(QStringLiteral("PPL_DEPRECIACAO"), parent.depreciacao);
    ins.set(QStringLiteral("PPL_SINAL"), parent.sinal);
    ins.set(QStringLiteral("PPL_TIPO"), parent.tipo);
    ins.set(QStringLiteral("PPL_TAXA"), parent.taxa);
    ins.set(QStringLiteral("PID_USUARIO"), int(m_ctl.UserId));
    ins.set(QStringLiteral("PDT_UPDATE"), QDateTime::currentDateTime());
    ins.set(QStringLiteral("PGRAU1"), QStringLiteral("N"));
    ins.set(QStringLiteral("PPL_COD_PERSONALIZADO"), QString());
    const db::Value person = personId > 0 ? db::Value(personId) : db::Value();
    // kind "0", "2" or "3" picks which of the three person columns gets the id. The others go as
    // null, and all three do for any other kind or a person id of 0 or below.
    ins.set(QStringLiteral("PID_PELMORA"), kind == QLatin1String("0") ? person : db::Value());
    ins.set(QStringLiteral("PID_PAGON"), kind == QLatin1String("2") ? person : db::Value());
    ins.set(QStringLiteral("PID_TESSOR"), kind == QLatin1String("3") ? person : db::Value());
    ins.execute();
    const int id = int(ins.output(QStringLiteral("RID_PLANO")).toInt());

    // The new account is linked to the head branch, then to cost centre 1 there, then given a zero
    // opening balance for the exercise, sent as null when the company has no exercise date.
    db::ProcedureCall branch(m_kolvar, QStringLiteral("SP_INSERT_PLANO_FILIAL"));
    branch.set(QStringLiteral("PID_EMPRESA"), m_empresa);
    branch.set(QStringLiteral("PID_FILIAL"), m_matriz);
    branch.set(QStringLiteral("PID_PLANO"), id);
    branch.execute();
    db::ProcedureCall centre(m_kolvar, QStringLiteral("SP_INSERT_PLANO_CENTRO_CUSTO"));
    centre.set(QStringLiteral("PID_EMPRESA"), m_empresa);
    centre.set(QStringLiteral("PID_FILIAL"), m_matriz);
    centre.set(QStringLiteral("PID_PLANO"), id);
    centre.set(QStringLiteral("PID_CUSTO"), 1);
    centre.execute();
    db::ProcedureCall balance(m_kolvar, QStringLiteral("SP_UPDATE_SD_ANT_CUSTO"));
    balance.set(QStringLiteral("PID_EMPRESA"), m_empresa);
    balance.set(QStringLiteral("PID_PLANO"), id);
    balance.set(QStringLiteral("PID_FILIAL"), m_matriz);
    balance.set(QStringLiteral("PID_CUSTO"), 1);
    balance.set(QStringLiteral("PSALDO_NOVO"), Money());
    balance.set(QStringLiteral("PEXERCICIO"), m_exercicio.isValid() ? db::Value(m_exercicio) : db::Value());
    balance.set(QStringLiteral("PCHECK_PATRIMONIO"), QStringLiteral("N"));
    balance.set(QStringLiteral("PTIPO"), QStringLiteral("N"));
    balance.execute();
    return id;
}
