#include "fiscal/exchange/ManagementIntegration.h"

#include "framework/db/DbError.h"

#include "fiscal/common/ImportProblemList.h"
#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/core/datamodule/DocumentSpecies.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/entry/DocumentKind.h"
#include "fiscal/entry/DocumentPoster.h"
#include "fiscal/entry/ImportedDocumentCheck.h"
#include "fiscal/entry/EcfReductionText.h"
#include "framework/config/Configuration.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/routines/RegistrationChecks.h"
#include "framework/routines/DisplayFormats.h"

#include <QDateTime>

namespace {

bool positive(Money m)
{
    return m > Money();
}

// The management product writes CFOPs either way; the fiscal books keep "5.102".
QString fiscalCfop(const QString &cfop)
{
    const QString t = cfop.trimmed();
    if (t.size() == 4 && !t.contains(QLatin1Char('.')))
        return t.left(1) + QLatin1Char('.') + t.mid(1);
    return t;
}

ManagementItem itemOf(db::Statement &q)
{
    auto m = [&q](const char *name) { return q.value(QString::fromLatin1(name)).toMoney(); };
    ManagementItem it;
    it.cfop = fiscalCfop(q.value(QStringLiteral("RID_CODIGO_FISCAL")).toString());
    it.situacao = q.value(QStringLiteral("RPR_SITUACAO_ESTOQUE")).toString().trimmed();
    it.hasObservacao = !q.value(QStringLiteral("RPR_OBSERVACAO")).isNull();
    it.observacao = q.value(QStringLiteral("RPR_OBSERVACAO")).toString();
    it.icmsValor = m("RIT_VALOR_ICMS");
    it.icmsBase = m("RIT_BASE_ICMS");
    it.icmsAliq = m("RIT_ICMS");
    it.outro = m("RIT_VALOR_OUTRO");
    it.ipiValor = m("RIT_VALOR_IPI");
    it.ipiProduto = m("RPR_VALOR_IPI");
    it.ipiBase = m("RIT_BASE_IPI");
    it.ipiAliq = m("RIT_IPI");
    it.stValor = m("RIT_VALOR_SUBS");
    it.stBase = m("RIT_BASE_SUBS");
    it.difValor = m("RIT_DIFERENCA_ALQ_VALOR");
    it.difBase = m("RIT_DIFERENCA_ALQ_BASE");
    it.difAliq = m("RIT_DIFERENCA_ALQ_ALIQUOTA");
    it.antValor = m("RIT_ANTECIPACAO_VALOR");
    it.antBase = m("RIT_ANTECIPACAO_BASE");
    it.antAliq = m("RIT_ANTECIPACAO_ALIQ");
    it.isento = m("RIT_VALOR_ISENTO");
    it.cofinsValor = m("RIT_VALOR_COFINS");
    it.cofinsBase = m("RIT_BASE_COFINS");
    it.cofinsAliq = m("RIT_ALIQ_COFINS");
    it.pisValor = m("RIT_VALOR_PIS");
    it.pisBase = m("RIT_BASE_PIS");
    it.pisAliq = m("RIT_ALIQ_PIS");
    it.issValor = m("RPR_VALOR_ISS");
    it.total = m("RIT_VALOR_TOTAL");
    it.issAliq = m("RIT_ISS");
    return it;
}

// A CFOP the books lack would only fail in the database, far from its document.
QString unregisteredCfopText(const QString &what, const QString &cfop)
{
    return QStringLiteral("%1: código fiscal [%2] não cadastrado; nada foi lançado.").arg(what, cfop);
}

int firstInt(db::Connection &c, const QString &sql, const QHash<QString, db::Value> &params)
{
    db::Statement q(c, sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.bind(it.key(), it.value());
    return entry::FirstInt(q);
}

} // namespace

// ---------------------------------------------------------------------------- the tax steps

Money ExtraExpenseRatio(Money frete, Money outrasDespesas, Money seguro, Money totalProduto)
{
    if (!positive(totalProduto))
        return Money();
    return (frete + outrasDespesas + seguro).div(totalProduto).rounded(4);
}

namespace {
// The amounts of a line as the fiscal document states them: in cents.
TaxStepLine inCents(TaxStepLine l)
{
    for (Money *m : {&l.base, &l.imposto, &l.isentas, &l.outras, &l.icms, &l.ipi, &l.subst})
        *m = m->inCents();
    return l;
}
} // namespace

QVector<TaxStepLine> GoodsTaxSteps(const ManagementItem &it, bool ipiCredited, bool stCredited, Money ratio)
{
    QVector<TaxStepLine> out;
    auto taxed = [&out](const QString &tipo, Money base, Money rate, Money tax) -> TaxStepLine & {
        TaxStepLine l;
        l.tipo = tipo;
        l.base = base;
        l.aliquota = rate;
        l.imposto = tax;
        out.append(l);
        return out.last();
    };
    if (positive(it.icmsValor))
        taxed(fiscal::taxtype::Icms, it.icmsBase, it.icmsAliq, it.icmsValor).icms = it.icmsValor;
    const bool stNotCredited = !stCredited && positive(it.stValor);
    const bool ipiNotCredited = !ipiCredited && positive(it.ipiValor);
    if (positive(it.outro) || ipiNotCredited || stNotCredited || positive(ratio)) {
        // What the company may not credit goes to the ICMS line's other amount, at its rate.
        if (stNotCredited)
            taxed(fiscal::taxtype::Icms, Money(), it.icmsAliq, Money()).outras = it.stValor;
        if (ipiNotCredited)
            taxed(fiscal::taxtype::Icms, Money(), it.icmsAliq, Money()).outras = it.ipiValor;
        if (positive(it.outro))
            taxed(fiscal::taxtype::Icms, Money(), it.icmsAliq, Money()).outras = it.outro;
    }
    if (positive(it.difValor))
        taxed(fiscal::taxtype::DifAliquota, it.difBase, it.difAliq, it.difValor);
    if (positive(it.antValor))
        taxed(fiscal::taxtype::Antecipacao, it.antBase, it.antAliq, it.antValor);
    if (positive(it.isento))
        taxed(fiscal::taxtype::Icms, Money(), it.icmsAliq, Money()).isentas = it.isento;
    if (positive(it.ipiValor) && ipiCredited)
        taxed(fiscal::taxtype::Ipi, it.ipiBase, it.ipiAliq, it.ipiProduto).ipi = it.ipiProduto;
    // The ST line keeps its base and tax and feeds the header's ST total, as a typed document
    // does (booking the base as an "other" amount would leave LA_TOT_SUBST always 0).
    if (positive(it.stValor) && stCredited)
        taxed(fiscal::taxtype::Subst, it.stBase, Money(), it.stValor).subst = it.stValor;
    if (positive(it.cofinsValor))
        taxed(fiscal::taxtype::Cofins, it.cofinsBase, it.cofinsAliq, it.cofinsValor).spacedMessage = true;
    if (positive(it.pisValor))
        taxed(fiscal::taxtype::Pis, it.pisBase, it.pisAliq, it.pisValor);
    for (TaxStepLine &l : out)
        l = inCents(l);
    return out;
}

TaxStepLine ServiceTaxStep(const ManagementItem &it)
{
    TaxStepLine l;
    l.tipo = fiscal::taxtype::Iss;
    l.spacedMessage = true;
    l.aliquota = it.issAliq;
    if (positive(it.issValor)) {
        l.imposto = it.issValor;
        l.base = it.total;
    } else {
        l.isentas = it.total;
    }
    return inCents(l);
}

// ------------------------------------------------------------------------------- the run

struct TIntegracaoZimberFiscal::Line
{
    int imposto = 0;
    QString cfop;
    Money aliquota, base, valorImposto, isentas, outras;
    QString observacao;
    int custo = 0;
    Money contabil;   // by its tax's codes (settle)
};

struct TIntegracaoZimberFiscal::Document
{
    QString numeroText;      // the movement's number, for the messages
    int numero = 0;
    int numeroFinal = 0;     // a reduction's last coupon; documents end where they start
    QString especie = fiscal::species::Nf, serie;
    int pessoa = 0, custo = 0, configServico = 0, configContabil = 0, ecf = 0;
    QDate emissao, entrada, saida;
    QString tipo = QStringLiteral("0");
    Money contabil, icms, ipi, subst, outro;          // goods sums
    Money sIcms, sIpi, sSubst, sOutro, sIss;           // service sums
};

TIntegracaoZimberFiscal::TIntegracaoZimberFiscal(db::Connection &zimber, db::Connection &fiscal,
                                                 TsysDataModules_Fiscal &fiscalData, const TsysControl &control)
    : m_zimber(zimber), m_fiscal(fiscal), m_fiscalData(fiscalData), m_ctl(control)
{
    m_entrada = RegimeTaxesOf(*fiscalData.tbImposto_Entrada);
    m_saida = RegimeTaxesOf(*fiscalData.tbImposto_Saida);
    m_servico = RegimeTaxesOf(*fiscalData.tbImposto_Servico);
    db::Statement q(m_fiscal, QStringLiteral("select id_codigo_fiscal from codigo_fiscal"));
    for (q.open(); q.next();)
        m_cfops.insert(q.value(0).toString().trimmed());
}

TIntegracaoZimberFiscal::~TIntegracaoZimberFiscal() = default;

int TIntegracaoZimberFiscal::defaultPerson() const
{
    return TsysControl::PropertyValue(m_ctl.CompanyProperties, QStringLiteral("id_representante")).toInt();
}

void TIntegracaoZimberFiscal::Execute()
{
    // One stable, read-only view of the management database for the whole run.
    const bool ownRead = !m_zimber.inTransaction();
    if (ownRead) {
        db::TransactionOptions ro;
        ro.isolation = db::TransactionOptions::Isolation::Snapshot;
        ro.readOnly = true;
        m_zimber.startTransaction(ro);
    }
    try {
        recordCompanyLink();
        ImportCostCentres();
        Tipo = Options.Compras ? QStringLiteral("R") : Options.Vendas ? QStringLiteral("D") : QString();
        ImportDocuments();
        if (Options.Compras && Options.Vendas) {
            Tipo = QStringLiteral("D");
            ImportDocuments();
        }
        if (Options.Cupom)
            ImportEcf();
        m_months.Apply(m_fiscalData);
    } catch (...) {
        if (ownRead && m_zimber.inTransaction())
            m_zimber.rollback();
        throw;
    }
    if (ownRead)
        m_zimber.rollback();   // nothing was written there
}

void TIntegracaoZimberFiscal::recordCompanyLink()
{
    db::Statement u(m_fiscal,
                    QStringLiteral("update empresa set id_empresa_zimber = :id_empresa_zimber where id_empresa = :id_empresa"));
    u.bind("id_empresa_zimber", Options.EmpresaZimber);
    u.bind("id_empresa", int(m_ctl.Empresa));
    u.execute();
}

void TIntegracaoZimberFiscal::ImportCostCentres()
{
    db::Statement src(m_zimber, QStringLiteral("select * from centro_custo where id_empresa =:id_empresa"));
    src.bind("id_empresa", Options.EmpresaZimber);
    db::Statement find(m_fiscal, QStringLiteral("select count(*) from centro_custo where id_empresa=:e and id_custo=:c"));
    db::Statement upd(m_fiscal, QStringLiteral("update centro_custo set cu_descricao =:cu_descricao,cu_observacao =:cu_observacao,"
                                               " id_usuario =:id_usuario, dt_update =:dt_update,id_custo_contabil =:id_custo_contabil"
                                               " where id_empresa =:id_empresa and id_custo=:id_custo"));
    db::Statement ins(m_fiscal, QStringLiteral("insert into centro_custo(id_empresa,id_custo,cu_descricao,cu_observacao,id_usuario,"
                                               "dt_update,id_custo_contabil) values(:id_empresa,:id_custo,:cu_descricao,"
                                               ":cu_observacao,:id_usuario,:dt_update,:id_custo_contabil)"));
    for (src.open(); src.next();) {
        const int custo = int(src.value(QStringLiteral("ID_CUSTO")).toInt());
        find.bind("e", int(m_ctl.Empresa));
        find.bind("c", custo);
        db::Statement &w = entry::FirstInt(find) > 0 ? upd : ins;
        w.bind("id_empresa", int(m_ctl.Empresa));
        w.bind("id_custo", custo);
        w.bind("cu_descricao", src.value(QStringLiteral("CU_DESCRICAO")));
        w.bind("cu_observacao", src.value(QStringLiteral("CU_OBSERVACAO")));
        w.bind("id_usuario", int(m_ctl.UserId));
        w.bind("dt_update", QDateTime::currentDateTime());
        w.bind("id_custo_contabil", src.value(QStringLiteral("ID_CUSTO_CONTABIL")));
        w.execute();
    }
}

int TIntegracaoZimberFiscal::FindPerson(const QString &numero, int cnpjSequence)
{
    const QString n = numero.trimmed();
    QString sql;
    QHash<QString, db::Value> p{{QStringLiteral("e"), int(m_ctl.Empresa)}, {QStringLiteral("n"), n}};
    if (ValidaCNPJ(n)) {
        if (cnpjSequence != 0) {
            sql = QStringLiteral("select id_representante from representante where id_empresa=:e and re_cgc=:n"
                                 " and re_cnpj_id=:s order by id_representante");
            p.insert(QStringLiteral("s"), cnpjSequence);
        } else {
            sql = QStringLiteral("select id_representante from representante where id_empresa=:e and re_cgc=:n"
                                 " order by id_representante");
        }
    } else if (ValidaCPF(n)) {
        sql = QStringLiteral("select id_representante from representante where id_empresa=:e and re_cpf=:n"
                             " order by id_representante");
    } else {
        return 0;
    }
    return firstInt(m_fiscal, sql, p);
}

bool TIntegracaoZimberFiscal::alreadyIntegrated(const QString &key)
{
    entry::BookedKey source;
    source.by = entry::BookedKey::By::SourceKey;
    source.chave = key;
    return bool(poster().FindBooked(source));
}

bool TIntegracaoZimberFiscal::locateTax(const RegimeTaxes &taxes, const QString &tipo, bool spaced, int &id)
{
    id = m_fiscalData.GetImpostoByTipo(tipo);
    if (id > 0 && taxes.contains(id))
        return true;
    // A tax of that type missing from the regime is listed once per run (the key is the tax).
    const QString label = id > 0 ? QString::number(id) : tipo;
    AddProblem(label,
               QStringLiteral("[") + label +
                   (spaced ? QStringLiteral("] Código do imposto não existe! No regime Tributário")
                           : QStringLiteral("]Código do imposto não existe! No regime Tributário")),
               ImportProblemList::Error);
    return false;
}

void TIntegracaoZimberFiscal::addLine(Document &doc, QVector<Line> &lines, const RegimeTaxes &taxes,
                                      const TaxStepLine &step, const QString &cfop, const QString &observacao,
                                      bool setObservacao, int custo)
{
    int taxId = 0;
    if (!locateTax(taxes, step.tipo, step.spacedMessage, taxId))
        return;
    const RegimeTax &tax = taxes[taxId];
    doc.contabil += fiscal::LineAccountingValue({step.base, step.imposto, step.isentas, step.outras},
                                                {tax.base, tax.imposto, tax.isentas, tax.outras});
    Line line;
    line.imposto = taxId;
    line.cfop = cfop;
    line.aliquota = step.aliquota;
    line.base = step.base;
    line.valorImposto = step.imposto;
    line.isentas = step.isentas;
    line.outras = step.outras;
    if (setObservacao)
        line.observacao = observacao;
    line.custo = custo;
    // A later step of the same key sets the observation it carries and its cost centre.
    entry::MergeLine(lines, line, [&](Line &into, const Line &) {
        if (setObservacao)
            into.observacao = observacao;
        into.custo = custo;
    });
}

void TIntegracaoZimberFiscal::settle(Document &doc, QVector<Line> &lines, const RegimeTaxes &taxes)
{
    // The header holds what its lines give as the screens count them (an IPI or substitution
    // line only for a contributor), and every line its own value: they never disagree.
    QString contribuinte;
    {
        db::Statement q(m_fiscal, QStringLiteral("select re_contribuinte from representante where id_empresa = :e "
                                                 "and id_representante = :p"));
        q.bind("e", int(m_ctl.Empresa));
        q.bind("p", doc.pessoa);
        q.open();
        if (q.next())
            contribuinte = q.value(0).toString().trimmed();
        q.close();
    }
    QVector<entry::CheckedLine> check;
    for (const Line &l : lines)
        check.append({taxes.value(l.imposto), l.base, l.valorImposto, l.isentas, l.outras, Money()});
    entry::HeaderCheck rule;
    rule.value = entry::HeaderCheck::Value::FromLines;
    rule.contribuinte = contribuinte;
    doc.contabil = entry::CheckHeaderAgainstLines(check, rule).linesSum;
    for (int i = 0; i < lines.size(); ++i)
        lines[i].contabil = check[i].contabil;
}

bool TIntegracaoZimberFiscal::checkDocument(const Document &doc, const QString &what)
{
    if (doc.pessoa > 0)
        return true;
    AddProblem(QStringLiteral("PESSOA:") + what,
               QStringLiteral("%1: pessoa não encontrada e a empresa não tem pessoa padrão; nada foi lançado.").arg(what),
               ImportProblemList::Error);
    return false;
}

entry::DocumentPoster &TIntegracaoZimberFiscal::poster()
{
    // The management product leaves a blank series null.
    if (!m_poster)
        m_poster = std::make_unique<entry::DocumentPoster>(m_fiscal, int(m_ctl.Empresa), int(m_ctl.Estabelecimento),
                                                           int(m_ctl.UserId),
                                                           entry::PostingOptions{entry::PostingOptions::BlankSeries::Null});
    return *m_poster;
}

namespace {
entry::Book bookOf(char kind)
{
    return kind == 'E' ? entry::Book::Entrada : kind == 'S' ? entry::Book::Saida : entry::Book::ServicoPrestado;
}
} // namespace

int TIntegracaoZimberFiscal::postHeader(const Document &doc, char kind, const QString &key)
{
    const bool service = kind == 'V';
    const auto idOrNone = [](int id) { return id > 0 ? std::optional<int>(id) : std::nullopt; };
    entry::ImportedHeader h;
    h.numero = doc.numero;
    if (doc.numeroFinal > 0)
        h.numeroFinal = doc.numeroFinal;
    h.especie = doc.especie;
    h.serie = doc.serie;
    h.pessoa = doc.pessoa;
    h.emissao = doc.emissao;
    h.entrada = doc.entrada;
    h.saida = doc.saida;
    h.tipo = doc.tipo;
    // The services' ISS total is the sum of their ISS lines (the header's ISS would read 0).
    h.totais = service ? entry::ImportedTotals{doc.sIcms, doc.sSubst, doc.sIpi, doc.sOutro, doc.sIss, Money()}
                       : entry::ImportedTotals{doc.icms, doc.subst, doc.ipi, doc.outro, doc.sIss, Money()};
    h.totais.contabil = doc.contabil.inCents();
    h.ecf = std::max(doc.ecf, 0);
    h.custo = idOrNone(doc.custo);
    h.configuracaoServico = idOrNone(doc.configServico);
    // The movement or reduction it comes from, which a repeat run skips.
    h.chaveOrigem = key;
    return poster().InsertHeader(bookOf(kind), h);
}

void TIntegracaoZimberFiscal::postLines(const Document &doc, const QVector<Line> &lines, char kind, int id)
{
    for (const Line &l : lines) {
        entry::ImportedLine line;
        line.cfop = l.cfop;
        line.imposto = l.imposto;
        line.base = l.base;
        line.aliquota = l.aliquota;
        line.valorImposto = l.valorImposto;
        line.isentas = l.isentas;
        line.outras = l.outras;
        if (!l.observacao.isEmpty())
            line.observacao = l.observacao;
        if (doc.configContabil > 0)
            line.configuracao = doc.configContabil;
        if (l.custo > 0)
            line.custo = l.custo;
        line.contabil = l.contabil;
        line.subIpi = false;
        poster().InsertLine(bookOf(kind), id, line);
    }
}

// The movement's items as tax lines, goods or services; false when the movement is left out (a
// problem reported, or services the user left out of the run).
bool TIntegracaoZimberFiscal::movementLines(Document &doc, const QVector<ManagementItem> &list, char kind,
                                            const QString &key, const QString &what, const Credits &credits,
                                            Money ratio, QVector<Line> &goods, QVector<Line> &services)
{
    bool hasService = false, hasGoods = false;
    for (const ManagementItem &it : list) {
        if (it.situacao == QLatin1String("2") || it.situacao == QLatin1String("3"))
            hasService = true;
        else if (it.situacao == QLatin1String("0") || it.situacao == QLatin1String("1"))
            hasGoods = true;
    }
    if (hasService && hasGoods) {
        AddProblem(QStringLiteral("MISTO:") + key,
                   QStringLiteral("%1: itens de mercadoria e de serviço no mesmo movimento; nada foi lançado.").arg(what),
                   ImportProblemList::Error);
        return false;
    }
    if (hasService && kind == 'E') {
        AddProblem(QStringLiteral("SERVENT:") + key,
                   QStringLiteral("%1: entrada com itens de serviço; nada foi lançado.").arg(what),
                   ImportProblemList::Error);
        return false;
    }
    if (hasService && !Options.Servico)
        return false;   // the user left services out of this run

    const QString firstCfop = list.first().cfop;
    if (!m_configByCfop.contains(firstCfop))
        m_configByCfop.insert(firstCfop,
                              firstInt(m_fiscal,
                                       QStringLiteral("select ID_CONFIGURACAO_CONTABIL from configuracao_codigo_fiscal"
                                                      " where id_empresa=:id_empresa and id_codigo_fiscal =:id_codigo_fiscal"
                                                      " order by id_configuracao_contabil"),
                                       {{QStringLiteral("id_empresa"), int(m_ctl.Empresa)},
                                        {QStringLiteral("id_codigo_fiscal"), firstCfop}}));
    doc.configContabil = m_configByCfop.value(firstCfop);
    const RegimeTaxes &goodsTaxes = kind == 'E' ? m_entrada : m_saida;
    QString badCfop;
    for (const ManagementItem &it : list) {
        try {
            if (hasService) {
                const TaxStepLine step = ServiceTaxStep(it);
                addLine(doc, services, m_servico, step, QString(), it.observacao, it.hasObservacao, 0);
                doc.sOutro += step.outras;
                doc.sIss += step.imposto;
            } else {
                if (!m_cfops.contains(it.cfop))
                    badCfop = it.cfop;
                for (const TaxStepLine &step : GoodsTaxSteps(it, credits.ipi, credits.st, ratio)) {
                    addLine(doc, goods, goodsTaxes, step, it.cfop, it.observacao, true, doc.custo);
                    doc.icms += step.icms;
                    doc.ipi += step.ipi;
                    doc.subst += step.subst;
                    doc.outro += step.outras;
                }
            }
        } catch (const std::exception &e) {
            AddProblem(doc.numeroText,
                       QStringLiteral("Erro na nota fiscal: ") + doc.numeroText + QLatin1Char(' ') + QString::fromUtf8(e.what()),
                       ImportProblemList::Error);
        }
    }
    if (!badCfop.isNull()) {
        AddProblem(QStringLiteral("CFOP:") + key,
                   unregisteredCfopText(what, badCfop),
                   ImportProblemList::Error);
        return false;
    }
    return true;
}

// Books the movement's document through the poster, marks its source and reopens its month.
void TIntegracaoZimberFiscal::bookMovement(Document &doc, char kind, QVector<Line> &goods, QVector<Line> &services,
                                           const QString &key)
{
    const RegimeTaxes &goodsTaxes = kind == 'E' ? m_entrada : m_saida;
    int id = 0;
    char booked = kind;
    if (!goods.isEmpty()) {
        settle(doc, goods, goodsTaxes);
        id = postHeader(doc, kind, key);
        postLines(doc, goods, kind, id);
    } else {
        settle(doc, services, m_servico);
        booked = 'V';
        id = postHeader(doc, booked, key);
        postLines(doc, services, booked, id);
    }
    m_months.Add(m_ctl.Empresa, m_ctl.Estabelecimento, kind == 'E' ? doc.entrada : doc.saida);
}

TIntegracaoZimberFiscal::Credits TIntegracaoZimberFiscal::companyCredits()
{
    Credits c;
    db::Statement q(m_zimber, QStringLiteral("select EM_CREDITA_IPI, EM_CREDITA_SUBST from propriedade_empresa "
                                             "where id_empresa=:e"));
    q.bind("e", Options.EmpresaZimber);
    q.open();
    if (q.next()) {
        c.ipi = q.value(0).toString().trimmed() == QLatin1String("S");
        c.st = q.value(1).toString().trimmed() == QLatin1String("S");
    }
    q.close();
    return c;
}

void TIntegracaoZimberFiscal::ImportDocuments()
{
    const Credits credits = companyCredits();
    const int configServico =
        firstInt(m_fiscal,
                 QStringLiteral("select id_configuracao_servico from configuracao_servico where id_empresa=:id_empresa"
                                " order by id_configuracao_servico asc"),
                 {{QStringLiteral("id_empresa"), int(m_ctl.Empresa)}});

    // Fiscal-coupon movements come in as reductions (ImportEcf), never as documents; the
    // series is bound, not written into the text.
    db::Statement moves(
        m_zimber,
        QStringLiteral("select RID_DOCUMENTO,RID_EMPRESA, RID_CUSTO, RMV_TIPO,RID_FILIAL,RMV_SERIE,"
                       " RMV_DATA_EMISSAO, RMV_DATA_ENT_SAI,RRE_CNPJ , RRE_CNPJ_ID,RMV_NUMERO_NOTA,"
                       " RMV_FRETE_INC, RMV_OUTRAS_DESPESAS, RMV_VALOR_SEGURO, RMV_TOTAL_PRODUTO"
                       " from SP_LIST_MOVIMENTACAO(:PID_EMPRESA,:PID_FILIAL,:PID_REPRESENTANTE,:PDEPARTAMENTO,:PTIPO,:PDATA_INI,:PDATA_FIM,"
                       " :PTIPO_MOV1,:PTIPO_MOV2,:PTIPO_MOV3,:PTIPO_MOV4,:PTIPO_MOV5,:PTIPO_MOV6,:PTIPO_MOV7,:PTIPO_MOV8)"
                       " where coalesce(RMV_SERIE, '') <> :SERIE_CUPOM"));
    auto flag = [](bool on, const char *code) { return on ? QString::fromLatin1(code) : QString(); };
    moves.bind("PID_EMPRESA", Options.EmpresaZimber);
    moves.bind("PID_FILIAL", Options.FilialZimber);
    moves.bind("PID_REPRESENTANTE", 0);
    moves.bind("PDEPARTAMENTO", Options.Departamento);
    moves.bind("PTIPO", Tipo);
    moves.bind("PDATA_INI", DataInicial);
    moves.bind("PDATA_FIM", DataFinal);
    moves.bind("PTIPO_MOV1", flag(Options.Lancado, "L"));
    moves.bind("PTIPO_MOV2", flag(Options.Devolucao, "D"));
    moves.bind("PTIPO_MOV3", flag(Options.SaidaEntrada, "S"));
    moves.bind("PTIPO_MOV4", flag(Options.Transferencia, "T"));
    moves.bind("PTIPO_MOV5", flag(Options.Consumo, "M"));
    moves.bind("PTIPO_MOV6", flag(Options.Transporte, "R"));
    moves.bind("PTIPO_MOV7", QString());
    moves.bind("PTIPO_MOV8", QString());
    moves.bind("SERIE_CUPOM", QStringLiteral("CF"));

    db::Statement items(m_zimber, QStringLiteral("select * from sp_list_doc_item_movimentacao(:PID_EMPRESA,:PID_FILIAL,:PID_DOCUMENTO)"));
    db::Statement instalments(m_zimber, QStringLiteral("select id_parcela from parcela where id_empresa=:e and id_filial=:f"
                                                       " and id_documento=:d and pc_data_vencimento>:v"));
    for (moves.open(); moves.next();) {
        const int docId = int(moves.value(QStringLiteral("RID_DOCUMENTO")).toInt());
        const int mvEmpresa = int(moves.value(QStringLiteral("RID_EMPRESA")).toInt());
        const int mvFilial = int(moves.value(QStringLiteral("RID_FILIAL")).toInt());
        const QString key = QStringLiteral("ZIMBER:MV:%1:%2:%3").arg(mvEmpresa).arg(mvFilial).arg(docId);
        Document doc;
        doc.numero = int(moves.value(QStringLiteral("RMV_NUMERO_NOTA")).toInt());
        doc.numeroText = QString::number(doc.numero);
        const QString what = QStringLiteral("Nota fiscal %1 (movimento %2)").arg(doc.numeroText).arg(docId);
        if (alreadyIntegrated(key)) {
            ++m_skipped;
            continue;
        }
        const QString rmvTipo = moves.value(QStringLiteral("RMV_TIPO")).toString().trimmed();
        const char kind = rmvTipo == QLatin1String("D") ? 'E' : rmvTipo == QLatin1String("R") ? 'S' : 0;
        if (!kind) {
            AddProblem(QStringLiteral("TIPO:") + key,
                       QStringLiteral("%1: tipo de movimento [%2] desconhecido; nada foi lançado.").arg(what, rmvTipo),
                       ImportProblemList::Error);
            continue;
        }
        // Header.
        doc.configServico = configServico;
        doc.serie = moves.value(QStringLiteral("RMV_SERIE")).toString().trimmed();
        doc.custo = int(moves.value(QStringLiteral("RID_CUSTO")).toInt());
        doc.pessoa = FindPerson(moves.value(QStringLiteral("RRE_CNPJ")).toString(),
                                int(moves.value(QStringLiteral("RRE_CNPJ_ID")).toInt()));
        if (doc.pessoa <= 0)
            doc.pessoa = defaultPerson();
        QDate reference;
        if (kind == 'E') {
            doc.emissao = moves.value(QStringLiteral("RMV_DATA_EMISSAO")).toDate();
            doc.entrada = moves.value(QStringLiteral("RMV_DATA_ENT_SAI")).toDate();
            reference = doc.entrada;
        } else {
            doc.saida = moves.value(QStringLiteral("RMV_DATA_EMISSAO")).toDate();
            reference = doc.saida;
        }
        instalments.bind("e", mvEmpresa);
        instalments.bind("f", mvFilial);
        instalments.bind("d", docId);
        instalments.bind("v", reference);
        doc.tipo = entry::FirstInt(instalments) > 0 ? QStringLiteral("1") : QStringLiteral("0");

        // Items.
        QVector<ManagementItem> list;
        items.bind("PID_EMPRESA", mvEmpresa);
        items.bind("PID_FILIAL", mvFilial);
        items.bind("PID_DOCUMENTO", docId);
        for (items.open(); items.next();)
            list.append(itemOf(items));
        if (list.isEmpty())
            continue;
        const Money ratio =
            ExtraExpenseRatio(moves.value(QStringLiteral("RMV_FRETE_INC")).toMoney(),
                              moves.value(QStringLiteral("RMV_OUTRAS_DESPESAS")).toMoney(),
                              moves.value(QStringLiteral("RMV_VALOR_SEGURO")).toMoney(),
                              moves.value(QStringLiteral("RMV_TOTAL_PRODUTO")).toMoney());
        QVector<Line> goods, services;
        if (!movementLines(doc, list, kind, key, what, credits, ratio, goods, services))
            continue;
        if (goods.isEmpty() && services.isEmpty())
            continue;
        if (!checkDocument(doc, what))
            continue;
        try {
            bookMovement(doc, kind, goods, services, key);
        } catch (const db::DbError &e) {
            // A conflict with another user goes to the retry; a refusal of the books is the
            // document's problem, named, and the run is rolled back.
            if (e.isRetryable())
                throw;
            AddProblem(QStringLiteral("BANCO:") + key, entry::RefusalText(what, e), ImportProblemList::Error);
        }
    }
}

// A totalizer of a management reduction: its situation, amount and rate.
struct TIntegracaoZimberFiscal::Totalizer
{
    QString situacao;
    Money valor, aliquota;
};

// The printer register: each management printer once in the branch. Gives the management
// printers' serial numbers by their ids.
QHash<int, QString> TIntegracaoZimberFiscal::copyPrinters()
{
    QHash<int, QString> serialOf;   // management printer id -> serial number
    db::Statement src(m_zimber, QStringLiteral("select ID_ECF,ECF_NUMERO,ECF_SERIE_FABRICACAO,ECF_DESCRICAO from ecf"
                                               " where id_empresa =:id_empresa and id_filial =:id_filial "));
    src.bind("id_empresa", Options.EmpresaZimber);
    src.bind("id_filial", Options.FilialZimber);
    db::Statement bySerial(m_fiscal, QStringLiteral("select count(*) from ecf where id_empresa=:e and id_filial=:f"
                                                    " and ecf_serie_fabricacao=:v"));
    db::Statement byName(m_fiscal, QStringLiteral("select count(*) from ecf where id_empresa=:e and id_filial=:f"
                                                  " and ecf_descricao=:v"));
    db::ProcedureCall ins(m_fiscal, QStringLiteral("SP_INSERT_ECF"));
    for (src.open(); src.next();) {
        QString descricao = src.value(QStringLiteral("ECF_DESCRICAO")).toString();
        if (descricao.trimmed().isEmpty())
            descricao = QStringLiteral("<Erro sistema exportador, descrição em branco!>");
        const QString serial = src.value(QStringLiteral("ECF_SERIE_FABRICACAO")).toString();
        serialOf.insert(int(src.value(QStringLiteral("ID_ECF")).toInt()), serial);
        auto exists = [&](db::Statement &q, const QString &v) {
            q.bind("e", int(m_ctl.Empresa));
            q.bind("f", int(m_ctl.Estabelecimento));
            q.bind("v", v);
            return entry::FirstInt(q) > 0;
        };
        if (exists(bySerial, serial) && exists(byName, descricao))
            continue;
        ins.clear();
        ins.set(QStringLiteral("PID_EMPRESA"), int(m_ctl.Empresa));
        ins.set(QStringLiteral("PID_FILIAL"), int(m_ctl.Estabelecimento));
        ins.set(QStringLiteral("PID_ECF"), 0);
        ins.set(QStringLiteral("PECF_DESCRICAO"), descricao);
        ins.set(QStringLiteral("PECF_NUMERO"), src.value(QStringLiteral("ECF_NUMERO")));
        ins.set(QStringLiteral("PECF_SERIE_FABRICACAO"), serial);
        ins.set(QStringLiteral("PID_USUARIO"), int(m_ctl.UserId));
        ins.set(QStringLiteral("PDT_UPDATE"), QDateTime::currentDateTime());
        ins.execute();
    }
    return serialOf;
}

// The reduction's ICMS lines from its totalizers; the first taxed line carries the day's summary.
QVector<TIntegracaoZimberFiscal::Line> TIntegracaoZimberFiscal::reductionLines(Document &doc,
                                                                               const QVector<Totalizer> &tots,
                                                                               Money grandTotal, int reductionZ, int custo)
{
    // First pass: the "V" amount, the first taxed rate and the reduction's summary.
    Money vAmount, tRate;
    EcfReduction summary;
    for (const Totalizer &t : tots) {
        if (t.situacao == QLatin1String("V") && positive(t.valor))
            vAmount = t.valor;
        else if (t.situacao == QLatin1String("D") && positive(t.valor))
            summary.discounts += t.valor;
        else if (t.situacao == QLatin1String("C") && positive(t.valor))
            summary.cancellations += t.valor;
        else if (t.situacao == QLatin1String("S"))
            summary.iss += t.valor;
        else if (t.situacao == QLatin1String("T") && tRate.isZero())
            tRate = t.aliquota;
    }
    summary.grandTotal = grandTotal;
    summary.reductionZ = reductionZ;
    QString text = BuildEcfText(summary, EcfTextForm::Compact);

    // Second pass: the ICMS lines by situation.
    QVector<Line> lines;
    for (const Totalizer &t : tots) {
        TaxStepLine step;
        step.tipo = fiscal::taxtype::Icms;
        QString cfop = QStringLiteral("5.102");
        if (t.situacao == QLatin1String("T")) {
            step.base = t.valor - vAmount;   // the "V" amount comes off the first taxed totalizer
            vAmount = Money();
            step.aliquota = t.aliquota;
            step.imposto = step.base.percentInCents(t.aliquota);
            step.icms = step.imposto;
        } else if (t.situacao == QLatin1String("I")) {
            step.aliquota = tRate;
            step.isentas = t.valor;
        } else if (t.situacao == QLatin1String("F")) {
            cfop = QStringLiteral("5.403");
            step.outras = t.valor;
        } else if (t.situacao == QLatin1String("N")) {
            step.aliquota = tRate;
            step.outras = t.valor;
        } else {
            continue;
        }
        const int before = int(lines.size());
        const bool firstTaxed = t.situacao == QLatin1String("T") && !text.isEmpty();
        addLine(doc, lines, m_saida, step, cfop, QString(), false, custo);
        if (int(lines.size()) > before && firstTaxed) {
            lines.last().observacao = text;   // only the first new taxed line carries it
            text.clear();
        }
        doc.icms += step.icms;
        doc.outro += step.outras;
    }
    return lines;
}

// Books the reduction's exit through the poster: its 5.403 lines take that CFOP's accounting
// configuration, the others 5.102's.
void TIntegracaoZimberFiscal::bookReduction(Document &doc, QVector<Line> &lines, int configuracao, int configuracaoSt,
                                            const QString &key)
{
    settle(doc, lines, m_saida);
    const int docId = postHeader(doc, 'S', key);
    Document withConfig = doc;
    QVector<Line> normal, st;
    for (const Line &l : lines)
        (l.cfop == QLatin1String("5.403") ? st : normal).append(l);
    withConfig.configContabil = configuracao;
    postLines(withConfig, normal, 'S', docId);
    withConfig.configContabil = configuracaoSt;
    postLines(withConfig, st, 'S', docId);
    m_months.Add(m_ctl.Empresa, m_ctl.Estabelecimento, doc.saida);
}

void TIntegracaoZimberFiscal::ImportEcf()
{
    const QHash<int, QString> serialOf = copyPrinters();
    // The exit names this branch's printer (found by its serial number), not the management
    // product's id, which means nothing here.
    db::Statement fiscalEcf(m_fiscal, QStringLiteral("select id_ecf from ecf where id_empresa=:e and id_filial=:f"
                                                     " and ecf_serie_fabricacao=:s order by id_ecf desc"));
    const int configuracao =
        firstInt(m_fiscal,
                 QStringLiteral("select ID_CONFIGURACAO_CONTABIL from configuracao_codigo_fiscal where id_empresa=:id_empresa"
                                " and id_codigo_fiscal =:id_codigo_fiscal order by id_configuracao_contabil"),
                 {{QStringLiteral("id_empresa"), int(m_ctl.Empresa)}, {QStringLiteral("id_codigo_fiscal"), QStringLiteral("5.102")}});
    const int configuracaoSt =
        firstInt(m_fiscal,
                 QStringLiteral("select ID_CONFIGURACAO_CONTABIL from configuracao_codigo_fiscal where id_empresa=:id_empresa"
                                " and id_codigo_fiscal =:id_codigo_fiscal order by id_configuracao_contabil"),
                 {{QStringLiteral("id_empresa"), int(m_ctl.Empresa)}, {QStringLiteral("id_codigo_fiscal"), QStringLiteral("5.403")}});
    const int custo = firstInt(m_fiscal,
                               QStringLiteral("select ID_CUSTO from centro_custo where id_empresa =:id_empresa order by ID_CUSTO asc"),
                               {{QStringLiteral("id_empresa"), int(m_ctl.Empresa)}});

    db::Statement reductions(m_zimber, QStringLiteral("select * from ecf_acumulado where id_empresa =:id_empresa and"
                                                      " id_filial =:id_filial and ec_emissao between :dt_ini and :dt_fim"
                                                      " order by ec_emissao, id_ecf_acumulado"));
    reductions.bind("id_empresa", Options.EmpresaZimber);
    reductions.bind("id_filial", Options.FilialZimber);
    reductions.bind("dt_ini", DataInicial);
    reductions.bind("dt_fim", DataFinal);
    db::Statement totalizers(m_zimber, QStringLiteral("select * from ecf_acumulado_item where ID_ECF_ACUMULADO =:ID_ECF_ACUMULADO"
                                                      " order by ID_ITEM"));
    for (reductions.open(); reductions.next();) {
        const int reductionId = int(reductions.value(QStringLiteral("ID_ECF_ACUMULADO")).toInt());
        const QString key = QStringLiteral("ZIMBER:RZ:%1:%2:%3").arg(Options.EmpresaZimber).arg(Options.FilialZimber).arg(reductionId);
        if (alreadyIntegrated(key)) {
            ++m_skipped;
            continue;
        }
        Document doc;
        doc.especie = fiscal::species::Ecf;
        doc.serie = QStringLiteral("CF");
        doc.pessoa = defaultPerson();
        doc.numero = int(reductions.value(QStringLiteral("EC_NUMERO_INICIAL")).toInt());
        doc.numeroFinal = int(reductions.value(QStringLiteral("EC_NUMERO_FINAL")).toInt());
        doc.saida = reductions.value(QStringLiteral("EC_EMISSAO")).toDate();
        doc.tipo = QStringLiteral("1");
        doc.numeroText = QString::number(doc.numero);
        const QString what = QStringLiteral("Redução do ECF de %1 (cupons %2 a %3)")
                                 .arg(display::dateText(doc.saida))
                                 .arg(doc.numero)
                                 .arg(doc.numeroFinal);
        const QString serial = serialOf.value(int(reductions.value(QStringLiteral("ID_ECF")).toInt()));
        fiscalEcf.bind("e", int(m_ctl.Empresa));
        fiscalEcf.bind("f", int(m_ctl.Estabelecimento));
        fiscalEcf.bind("s", serial);
        doc.ecf = entry::FirstInt(fiscalEcf);

        QVector<Totalizer> tots;
        totalizers.bind("ID_ECF_ACUMULADO", reductionId);
        for (totalizers.open(); totalizers.next();)
            tots.append({totalizers.value(QStringLiteral("EI_SITUACAO")).toString().trimmed().toUpper(),
                         totalizers.value(QStringLiteral("EI_VALOR_ACUMULADOR_PARCIAL")).toMoney(),
                         totalizers.value(QStringLiteral("EI_ALIQUOTA")).toMoney()});
        if (tots.isEmpty())
            continue;   // a reduction without totalizers is not a document

        QVector<Line> lines =
            reductionLines(doc, tots, reductions.value(QStringLiteral("EC_ACUMULADO_TOTALIZADOR")).toMoney(),
                           int(reductions.value(QStringLiteral("EC_CONT_REDUCAO_Z")).toInt()), custo);
        QString badCfop;
        for (const Line &l : lines)
            if (!m_cfops.contains(l.cfop)) {
                badCfop = l.cfop;
                break;
            }
        if (!badCfop.isEmpty()) {
            AddProblem(QStringLiteral("CFOP:") + key,
                       unregisteredCfopText(what, badCfop),
                       ImportProblemList::Error);
            continue;
        }
        if (!checkDocument(doc, what))
            continue;
        // A printer's day is one reduction, whichever file or run brought it first.
        if (doc.ecf > 0) {
            entry::BookedKey day;
            day.by = entry::BookedKey::By::ReductionDay;
            day.ecf = doc.ecf;
            day.data = doc.saida;
            if (const entry::BookedDocument booked = poster().FindBooked(day)) {
                const fiscal::ReductionDay d{doc.ecf, int(reductions.value(QStringLiteral("EC_CONT_REDUCAO_Z")).toInt()),
                                             doc.saida};
                AddProblem(QStringLiteral("RZ:") + key,
                           fiscal::RepeatedReductionText(
                               d, poster().BookedText(entry::DocumentKind::Sale(), booked.id), what),
                           ImportProblemList::Error);
                continue;
            }
        }
        try {
            bookReduction(doc, lines, configuracao, configuracaoSt, key);
        } catch (const db::DbError &e) {
            if (e.isRetryable())
                throw;
            AddProblem(QStringLiteral("BANCO:") + key, entry::RefusalText(what, e), ImportProblemList::Error);
        }
    }
}
