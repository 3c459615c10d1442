#include "fiscal/exchange/NfePosting.h"
#include "framework/db/ConflictRetry.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/declarations/SintegraImport.h"
#include "fiscal/entry/DocumentKind.h"
#include "fiscal/exchange/MonthReopener.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/db/Connection.h"
#include "framework/db/DbError.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "framework/routines/RegistrationChecks.h"
#include "framework/routines/TextRoutines.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

const QString kNoName = QStringLiteral("<<MUNICIPIO SEM DESCRICAO>>");

// The four headers an imported invoice may have left, each looked up by the access key.
const char *const kKeyTables[4] = {"LANCAMENTO_ENTRADA", "LANCAMENTO_SAIDA", "LANCAMENTO_SERVICO",
                                   "LANCAMENTO_SERVICO_ENT"};

TIcmsNormal_Subst &icms(TNf_e &item)
{
    return static_cast<TIcmsNormal_Subst &>(item);
}
TImpostosobreProdIndust &ipi(TNf_e &item)
{
    return static_cast<TImpostosobreProdIndust &>(item);
}
TISSQN &iss(TNf_e &item)
{
    return static_cast<TISSQN &>(item);
}

using Amount = Money (*)(TNf_e &);
Money none(TNf_e &)
{
    return {};
}

// The line builders, in the order they run. Each takes the items of its list (the reader puts
// each item's objects in the list of its kind), reads the amounts the columns name and adds to
// the accounting value the amount of each flag of the regime's row that counts.
struct Builder
{
    const char *tipo;                        // the tax's type code
    bool service;                            // a line of the services document
    NfeList &(*items)(NfeDocument &);
    Amount base, valorImposto, outras, icmsValue, aliquota;
    Amount countsWithBase, countsWithImposto;
};

const Builder kBuilders[] = {
    {"02", false, [](NfeDocument &d) -> NfeList & { return d.icms.IcmsNormal; },
     [](TNf_e &i) { return icms(i).baseCalculo(); }, [](TNf_e &i) { return icms(i).valor(); }, none,
     [](TNf_e &i) { return icms(i).valor(); }, [](TNf_e &i) { return icms(i).aliquota(); },
     [](TNf_e &i) { return icms(i).baseCalculo(); }, [](TNf_e &i) { return icms(i).valor(); }},
    // The substitution line keeps the retained tax as its tax and the ST base among the other
    // amounts; its rate is stored as 0, so the items of one CFOP make one line.
    {"00", false, [](NfeDocument &d) -> NfeList & { return d.icms.IcmsSubst; }, none,
     [](TNf_e &i) { return icms(i).valorST(); }, [](TNf_e &i) { return icms(i).baseCalculoST(); },
     [](TNf_e &i) { return icms(i).valorST(); }, none, [](TNf_e &i) { return icms(i).baseCalculo(); },
     [](TNf_e &i) { return icms(i).valorST(); }},
    {"03", false, [](NfeDocument &d) -> NfeList & { return d.ipi.IPI; },
     [](TNf_e &i) { return ipi(i).baseCalculo(); }, [](TNf_e &i) { return ipi(i).valor(); }, none, none,
     [](TNf_e &i) { return ipi(i).aliquota(); }, [](TNf_e &i) { return ipi(i).baseCalculo(); },
     [](TNf_e &i) { return ipi(i).valor(); }},
    // ISSQN items add to the services document's own value (their bases), not to the goods'.
    {"06", true, [](NfeDocument &d) -> NfeList & { return d.issqn.ISSQN; },
     [](TNf_e &i) { return iss(i).baseCalculo(); }, [](TNf_e &i) { return iss(i).valor(); }, none, none,
     [](TNf_e &i) { return iss(i).aliquota(); }, none, none},
};

QDate dateOf(const QString &text, const char *field, const QString &file)
{
    const QDate d = QDate::fromString(text.left(10), Qt::ISODate);
    if (!d.isValid())
        throw SysError(QStringLiteral("Arquivo %1: data inválida em %2 (\"%3\")").arg(file, QLatin1String(field), text));
    return d;
}

} // namespace

struct TLoadNfe::Header
{
    qint64 numero = 0;
    QString serie, especie, chave;
    QDate emissao, entradaSaida;
    int pessoa = 0, configuracaoServico = 0, custo = 0;
    Money totIcms, totSubst, totIpi, totOutro;
};

TLoadNfe::TLoadNfe(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int usuario)
    : m_fiscal(fiscal), m_conn(fiscal.connection()), m_empresa(empresa), m_filial(filial), m_usuario(usuario),
      m_poster(m_conn, empresa, filial, usuario)
{
    ImpostoIcms = fiscal.GetImpostoByTipo(QStringLiteral("02"));
    ImpostoIpi = fiscal.GetImpostoByTipo(QStringLiteral("03"));
    ImpostoSubst = fiscal.GetImpostoByTipo(QStringLiteral("00"));
    ImpostoIss = fiscal.GetImpostoByTipo(QStringLiteral("06"));
    // One look-up over the four headers (one round trip per invoice).
    QStringList exists;
    for (int t = 0; t < 4; ++t)
        exists << QStringLiteral("exists (select 1 from %1 where id_empresa = :e%2 and id_filial = :f%2 "
                                 "and la_chave_nfe = :k%2)")
                      .arg(QLatin1String(kKeyTables[t])).arg(t);
    m_byKey = std::make_unique<db::Statement>(m_conn, QStringLiteral("select 1 from rdb$database where ") +
                                                          exists.join(QStringLiteral(" or ")));
    m_municipioByCode = std::make_unique<db::Statement>(m_conn, QStringLiteral(
        "select min(id_municipio + 0) from municipio where mu_codigo_ibge = :c"));
    m_municipioByName = std::make_unique<db::Statement>(m_conn, QStringLiteral(
        "select min(id_municipio + 0) from municipio where mu_descricao = :n"));
    m_firstService = std::make_unique<db::Statement>(m_conn, QStringLiteral(
        "select min(id_configuracao_servico + 0) from configuracao_servico where id_empresa = :e"));
    m_lastCost = std::make_unique<db::Statement>(m_conn, QStringLiteral(
        "select max(id_custo + 0) from centro_custo where id_empresa = :e"));
}

TLoadNfe::~TLoadNfe() = default;

// Statements and procedure calls are prepared at their first use and kept: a batch of invoices
// through one TLoadNfe prepares each once.
db::ProcedureCall &TLoadNfe::procedure(const QString &name)
{
    auto &p = m_calls[name];
    if (!p)
        p = std::make_unique<db::ProcedureCall>(m_conn, name);
    return *p;
}

int TLoadNfe::configuracao(const QString &cfop)
{
    auto it = m_configuracoes.find(cfop);
    if (it == m_configuracoes.end())
        it = m_configuracoes.insert(cfop, m_poster.AccountingConfiguration(cfop));
    return it.value();
}

db::Statement &TLoadNfe::statement(const QString &sql)
{
    auto &p = m_statements[sql];
    if (!p)
        p = std::make_unique<db::Statement>(m_conn, sql);
    return *p;
}

TLoadNfe::Direction TLoadNfe::DirectionOf(const QString &cfop)
{
    const QChar c = cfop.isEmpty() ? QChar() : cfop.at(0);
    if (c == u'1' || c == u'2' || c == u'3')
        return Direction::Entry;
    if (c == u'5' || c == u'6' || c == u'7')
        return Direction::Exit;
    return Direction::None;
}

int TLoadNfe::FindParticipant(const QString &number)
{
    const entry::PartyNumber n = entry::PersonLookup::Classify(number);
    if (n.kind != entry::PartyNumber::Cnpj && n.kind != entry::PartyNumber::Cpf)
        return 0;
    if (n.kind == entry::PartyNumber::Cnpj && !ValidaCNPJ(n.digits))
        return 0;
    if (!m_persons)
        m_persons = std::make_unique<entry::PersonLookup>(m_conn, m_empresa, m_usuario, regimeNovos);
    return m_persons->Locate(n);
}

int TLoadNfe::GetMunicipio(const QString &code, const QString &uf, const QString &name)
{
    bool ok = false;
    int codigo = code.trimmed().toInt(&ok);
    if (!ok)
        codigo = 0;
    const QString trimmed = name.trimmed();
    if (codigo < 1 && trimmed.isEmpty())
        return 0;
    if (codigo > 0) {
        m_municipioByCode->bind(QStringLiteral("c"), codigo);
        if (const int id = entry::FirstInt(*m_municipioByCode))
            return id;
    }
    m_municipioByName->bind(QStringLiteral("n"), trimmed.isEmpty() ? kNoName : name);
    if (const int id = entry::FirstInt(*m_municipioByName))
        return id;
    // A new municipality takes its id from the generator: two imports at once must never
    // compute the same "max + 1".
    return db::callProcedure(m_conn, "SP_INSERT_MUNICIPIO",
                             {{"PID_MUNICIPIO", 0}, {"PMU_DESCRICAO", trimmed.isEmpty() ? kNoName : name},
                              {"PID_UF", uf.trimmed()}, {"PMU_CODIGO_IBGE", codigo > 0 ? db::Value(codigo) : db::Value()},
                              {"PID_USUARIO", m_usuario}, {"PDT_UPDATE", QDateTime::currentDateTime()}})
        .value("RID_MUNICIPIO")
        .toInt32();
}

int TLoadNfe::SaveParticipant(const TIdentificacaoEmitenteNfe &who)
{
    const entry::PartyNumber number = entry::PersonLookup::Classify(who.Cnpj);
    if (number.kind != entry::PartyNumber::Cnpj && number.kind != entry::PartyNumber::Cpf)
        return 0;
    if (!m_persons)
        m_persons = std::make_unique<entry::PersonLookup>(m_conn, m_empresa, m_usuario, regimeNovos);
    entry::PersonDetails d;
    d.municipio = GetMunicipio(who.CodigoMunicipio, who.Uf, who.NomeMunicipio);
    d.razaoSocial = who.RazaoSocial.trimmed().isEmpty() ? number.digits : who.RazaoSocial.trimmed();
    d.endereco = who.Logradouro;
    d.bairro = who.Bairro;
    d.complemento = (who.EnderecoParteB + u' ' + who.EnderecoParteA).trimmed();
    d.cep = who.Cep;
    d.telefone = who.Telefone;
    d.inscricaoEstadual = who.InscricaoEstadual;
    // The register keeps 60 characters of complement; the file's complement and number together
    // may pass it, and a cut address must not go unnoticed.
    if (d.complemento.size() > 60)
        throw SysError(QStringLiteral("O complemento e o número do endereço de %1 passam de 60 caracteres: \"%2\"")
                           .arg(number.digits, d.complemento));
    int id = m_persons->Locate(number);
    if (id == 0)
        id = m_persons->Insert(number, d, u'N');
    else
        m_persons->Refresh(id, number, d);
    return id;
}

MemoryDataSet *TLoadNfe::regimeTable(Direction direction, bool services) const
{
    // ISSQN items are services: taken on an entry, rendered on an exit.
    if (services)
        return direction == Direction::Entry ? m_fiscal.tbImposto_Servico_Tomado : m_fiscal.tbImposto_Servico;
    return direction == Direction::Entry ? m_fiscal.tbImposto_Entrada : m_fiscal.tbImposto_Saida;
}

void TLoadNfe::BuildLines(NfeDocument &doc, Direction direction)
{
    m_lines.clear();
    m_serviceLines.clear();
    for (const Builder &b : kBuilders) {
        const QString tipo = QString::fromLatin1(b.tipo);
        const int taxId = tipo == u"02" ? ImpostoIcms : tipo == u"00" ? ImpostoSubst : tipo == u"03" ? ImpostoIpi
                                                                                                    : ImpostoIss;
        entry::TaxFlags flags;
        MemoryDataSet *table = regimeTable(direction, b.service);
        if (!table || !entry::RegimeTaxFlags(*table, taxId, flags))
            continue;   // the regime books no such tax
        std::vector<Line> &lines = b.service ? m_serviceLines : m_lines;
        for (const std::unique_ptr<TNf_e> &p : b.items(doc)) {
            TNf_e &item = *p;
            Line l;
            l.imposto = taxId;
            l.cfop = b.service ? QString() : sintegra::FormatCFOP(item.GetAuxText());
            l.aliquota = b.aliquota(item);
            // The document's amounts, in cents.
            l.base = b.base(item).inCents();
            l.valorImposto = b.valorImposto(item).inCents();
            l.outras = b.outras(item).inCents();
            l.icms = b.icmsValue(item).inCents();
            if (entry::TaxFlags::Counts(flags.base))
                l.contabil += b.countsWithBase(item).inCents();
            if (entry::TaxFlags::Counts(flags.imposto))
                l.contabil += b.countsWithImposto(item).inCents();
            l.items = 1;
            // A line's key is its tax, CFOP and rate: equal items are one line, and each still
            // adds what it counts to the accounting value.
            auto same = std::find_if(lines.begin(), lines.end(), [&](const Line &o) {
                return o.imposto == l.imposto && o.cfop == l.cfop && o.aliquota == l.aliquota;
            });
            if (same == lines.end()) {
                lines.push_back(l);
                continue;
            }
            same->base += l.base;
            same->valorImposto += l.valorImposto;
            same->outras += l.outras;
            same->icms += l.icms;
            same->contabil += l.contabil;
            same->items += 1;
        }
    }
}

Money TLoadNfe::AccountingValue() const
{
    Money v;
    for (const Line &l : m_lines)
        v += l.contabil;
    return v;
}

void TLoadNfe::refuseBooked(const NfeDocument &doc, const QString &file)
{
    const QString key = doc.identificacao.Chave.trimmed();
    if (key.isEmpty())
        return;
    for (int t = 0; t < 4; ++t) {
        m_byKey->bind(QStringLiteral("e%1").arg(t), m_empresa);
        m_byKey->bind(QStringLiteral("f%1").arg(t), m_filial);
        m_byKey->bind(QStringLiteral("k%1").arg(t), key);
    }
    if (entry::FirstInt(*m_byKey) != 0)
        throw SysError(QStringLiteral("Arquivo %1: a NF-e de chave %2 já foi importada neste estabelecimento !")
                           .arg(file, key));
}

TLoadNfe::Header TLoadNfe::header(NfeDocument &doc, int pessoa, const QString &file)
{
    const TIdentificacaoNFE &ide = doc.identificacao;
    Header h;
    bool ok = false;
    h.numero = ide.Numero.trimmed().toLongLong(&ok);
    if (!ok)
        throw SysError(QStringLiteral("Arquivo %1: número da nota inválido (\"%2\")").arg(file, ide.Numero));
    h.serie = ide.Serie.trimmed();
    // The books know the species, not the model: model 55 is "NFE", as the SINTEGRA file says.
    h.especie = sintegra::EspecieByModelo(ide.Modelo);
    h.chave = ide.Chave.trimmed();
    h.emissao = dateOf(ide.DataEmissao, "dhEmi", file);
    h.entradaSaida = dateOf(ide.DataEntradaSaida, "dhSaiEnt", file);
    h.pessoa = pessoa;
    m_firstService->bind(QStringLiteral("e"), m_empresa);
    h.configuracaoServico = entry::FirstInt(*m_firstService);
    m_lastCost->bind(QStringLiteral("e"), m_empresa);
    h.custo = entry::FirstInt(*m_lastCost);
    h.totIcms = doc.totais.totalIcms();
    h.totSubst = doc.totais.totalIcmsST();
    h.totIpi = doc.totais.totalIpi();
    h.totOutro = doc.totais.totalOutro();
    return h;
}

TLoadNfe::Outcome TLoadNfe::PostNfe(NfeDocument &doc, const QString &fileName)
{
    const QString file = QFileInfo(fileName).fileName();
    m_configuracoes.clear();   // read afresh for each invoice, once per CFOP
    Outcome out;
    const QString cfop = doc.produtos.CodigoFiscal.trimmed();
    out.direction = DirectionOf(cfop);
    if (out.direction == Direction::None)
        throw SysError(QStringLiteral("Arquivo %1: o CFOP %2 não é de entrada nem de saída; a nota não foi importada")
                           .arg(file, cfop));

    db::Connection &conn = m_conn;
    const bool started = !conn.inTransaction();
    // The whole posting runs again after another user's conflicting transaction (the same
    // person refreshed by two imports at once, for instance); inside a caller's transaction the
    // caller does that.
    auto post = [&] {
        out = Outcome{};
        out.direction = DirectionOf(cfop);
        refuseBooked(doc, file);
        const QDate emissao = dateOf(doc.identificacao.DataEmissao, "dhEmi", file);
        const QString own =
            OnlyDigits(m_fiscal.Get_Filial(m_empresa, m_filial, emissao, QStringLiteral("FL_CGC"), QString())
                           .toString());
        // The branch's own invoice names the other party as its recipient; another issuer's
        // invoice names it as the issuer, and is the branch's entry: an exit CFOP on it is the
        // issuer's sale, which is not this branch's to book.
        const bool ownInvoice = !own.isEmpty() && OnlyDigits(doc.emitente.Cnpj) == own;
        if (!ownInvoice && out.direction == Direction::Exit)
            throw SysError(QStringLiteral("Arquivo %1: nota de saída (CFOP %2) de outro emitente (%3); "
                                          "só as notas de entrada de terceiros são importadas")
                               .arg(file, cfop, doc.emitente.Cnpj));
        const TIdentificacaoEmitenteNfe &party = ownInvoice ? doc.destinatario : doc.emitente;
        out.pessoa = SaveParticipant(party);
        if (out.pessoa == 0)
            out.pessoa = pessoaPadrao;
        if (out.pessoa == 0)
            throw SysError(QStringLiteral("Arquivo %1: o %2 da nota não tem CNPJ nem CPF, e a empresa não tem pessoa padrão")
                               .arg(file, ownInvoice ? QStringLiteral("destinatário") : QStringLiteral("emitente")));

        BuildLines(doc, out.direction);
        if (m_lines.empty() && m_serviceLines.empty())
            throw SysError(QStringLiteral("Arquivo %1: a nota não tem ICMS, ICMS ST, IPI nem ISSQN de impostos do regime "
                                          "do estabelecimento; nada foi importado")
                               .arg(file));
        const Header h = header(doc, out.pessoa, file);
        // A document typed or imported before under the same party, number and date is the same
        // invoice, key or no key.
        const entry::DocumentKind &kind =
            out.direction == Direction::Entry ? entry::DocumentKind::Purchase() : entry::DocumentKind::Sale();
        if (!m_lines.empty() && m_poster.FindDocument(kind, out.pessoa, h.numero, h.entradaSaida) != 0)
            throw SysError(QStringLiteral("Arquivo %1: a nota %2 de %3 em %4 já está lançada !")
                               .arg(file).arg(h.numero).arg(party.Cnpj, h.entradaSaida.toString(QStringLiteral("dd/MM/yyyy"))));

        MonthReopener months;
        if (!m_lines.empty()) {
            out.documento = PostDocument(h, out.direction);
            PostLines(out.documento, out.direction, h.custo);
            months.Add(m_empresa, m_filial, h.entradaSaida);
        }
        if (!m_serviceLines.empty()) {
            out.servico = PostServiceDocument(h, out.direction);
            months.Add(m_empresa, m_filial, h.entradaSaida);
        }
        months.Apply(m_fiscal);
    };
    try {
        db::RunRetryingConflicts(conn, m_fiscal.WriteOptions(), post, m_fiscal.Retry);
    } catch (const db::ConflictGiveUp &e) {
        throw SysError(QStringLiteral("Arquivo %1: %2").arg(file, e.message()));
    } catch (const db::DbError &e) {
        // Inside a caller's transaction a conflict goes up as it is: the caller tries again.
        if (!started && e.isRetryable())
            throw;
        // The database's refusal (a CFOP or tax not registered, a value too wide) names the file.
        throw SysError(QStringLiteral("Arquivo %1: %2").arg(file, e.message()));
    }
    return out;
}

int TLoadNfe::PostDocument(const Header &h, Direction direction)
{
    const bool entrada = direction == Direction::Entry;
    const entry::DocumentKind &kind = entrada ? entry::DocumentKind::Purchase() : entry::DocumentKind::Sale();
    QHash<QString, db::Value> in{
        {"PID_EMPRESA", m_empresa}, {"PID_FILIAL", m_filial}, {"PID_LANCAMENTO", 0},
        {"PLA_SERIE", h.serie}, {"PLA_ESPECIE", h.especie}, {"PID_REPRESENTANTE", h.pessoa},
        {"PLA_VALOR_CONTABIL", AccountingValue()}, {"PLA_TOT_ICMS", h.totIcms}, {"PLA_TOT_SUBST", h.totSubst},
        {"PLA_TOT_IPI", h.totIpi}, {"PLA_TOT_OUTRO", h.totOutro}, {"PID_USUARIO", m_usuario},
        {"PDT_UPDATE", QDateTime::currentDateTime()}, {"PLA_IMPORTACAO", "S"}, {"PLA_TIPO", "1"},
        {"PLA_CHAVE_NFE", db::Value::textOrNull(h.chave)}};
    if (entrada) {
        in.insert("PLA_NOTA_FISCAL", h.numero);
        in.insert("PLA_EMISSAO", h.emissao);
        in.insert("PLA_ENTRADA", h.entradaSaida);
        in.insert("PID_CONFIGURACAO_SERVICO", h.configuracaoServico);
    } else {
        in.insert("PLA_NOTA_FISCAL_INICIAL", h.numero);
        in.insert("PLA_NOTA_FISCAL_FINAL", h.numero);
        in.insert("PLA_SAIDA", h.entradaSaida);
    }
    db::ProcedureCall &call = procedure(kind.headerInsertProc);
    entry::SetKnownInputs(call, in);
    call.execute();
    const int id = call.output("RID_LANCAMENTO").toInt32();
    // The purchases and sales procedures take no key: it is written beside them, in the same
    // transaction.
    if (!h.chave.isEmpty() && call.info().inputIndex(QStringLiteral("PLA_CHAVE_NFE")) < 0) {
        db::Statement &u = statement(QStringLiteral("update %1 set la_chave_nfe = :k where id_empresa = :e "
                                                    "and id_filial = :f and id_lancamento = :l")
                                         .arg(kind.headerTable));
        u.bind(QStringLiteral("k"), h.chave);
        u.bind(QStringLiteral("e"), m_empresa);
        u.bind(QStringLiteral("f"), m_filial);
        u.bind(QStringLiteral("l"), id);
        u.execute();
    }
    return id;
}

void TLoadNfe::PostLines(int documento, Direction direction, int custo)
{
    const bool saida = direction == Direction::Exit;
    const entry::DocumentKind &kind = saida ? entry::DocumentKind::Sale() : entry::DocumentKind::Purchase();
    db::ProcedureCall &call = procedure(kind.lineInsertProc);
    for (const Line &l : m_lines) {
        QHash<QString, db::Value> in{
            {"PID_EMPRESA", m_empresa}, {"PID_FILIAL", m_filial}, {"PID_LANCAMENTO", documento},
            {"PID_CODIGO_FISCAL", l.cfop}, {"PID_IMPOSTO", l.imposto}, {"PIT_VALOR_BASE", l.base},
            {"PIT_ALIQUOTA", l.aliquota}, {"PIT_VALOR_IMPOSTO", l.valorImposto}, {"PIT_VALOR_ISENTAS", Money()},
            {"PIT_VALOR_OUTRAS", l.outras}, {"PIT_VALOR_ICMS", l.icms}, {"PID_DETALHE_FISCAL", 0},
            {"PID_CONFIGURACAO_CONTABIL", configuracao(l.cfop)}, {"PID_CUSTO", custo},
            {"PIT_VALOR_CONTABIL", l.contabil}};
        if (saida) {
            in.insert("PIT_SUB_COFINS", "N");
            in.insert("PIT_SUB_PIS", "N");
            in.insert("PIT_SUB_IPI", "N");
        }
        entry::SetKnownInputs(call, in);
        call.execute();
    }
}

int TLoadNfe::PostServiceDocument(const Header &h, Direction direction)
{
    // An entry's services are taken, an exit's rendered; both are dated and valued by their
    // own lines.
    const bool tomado = direction == Direction::Entry;
    Money valor, iss;
    for (const Line &l : m_serviceLines) {
        valor += l.base;
        iss += l.valorImposto;
    }
    db::ProcedureCall &header = procedure(tomado ? QStringLiteral("SP_INSERT_LANCAMENTO_SERVICO_EN")
                                                 : QStringLiteral("SP_INSERT_LANCAMENTO_SERVICO"));
    entry::SetKnownInputs(header, {{"PID_EMPRESA", m_empresa}, {"PID_FILIAL", m_filial}, {"PID_LANCAMENTO", 0},
                       {"PLA_NOTA_FISCAL_INICIAL", h.numero}, {"PLA_NOTA_FISCAL_FINAL", h.numero},
                       {"PLA_ESPECIE", h.especie}, {"PLA_SERIE", h.serie}, {"PID_REPRESENTANTE", h.pessoa},
                       {"PLA_SAIDA", h.entradaSaida}, {"PLA_VALOR_CONTABIL", valor}, {"PLA_TIPO", "1"},
                       {"PID_USUARIO", m_usuario}, {"PDT_UPDATE", QDateTime::currentDateTime()},
                       {"PLA_TOT_ISS", iss}, {"PLA_IMPORTACAO", "S"}, {"PID_CUSTO", h.custo},
                       {"PID_CONFIGURACAO_SERVICO", h.configuracaoServico},
                       {"PLA_CHAVE_NFE", db::Value::textOrNull(h.chave)}});
    header.execute();
    const int id = header.output("RID_LANCAMENTO").toInt32();
    db::ProcedureCall &line = procedure(tomado ? QStringLiteral("SP_INSERT_ITEM_SERVICO_EN")
                                               : QStringLiteral("SP_INSERT_ITEM_SERVICO"));
    for (const Line &l : m_serviceLines) {
        entry::SetKnownInputs(line, {{"PID_EMPRESA", m_empresa}, {"PID_FILIAL", m_filial}, {"PID_LANCAMENTO", id},
                         {"PID_IMPOSTO", l.imposto}, {"PIT_VALOR_BASE", l.base}, {"PIT_ALIQUOTA", l.aliquota},
                         {"PIT_VALOR_IMPOSTO", l.valorImposto}, {"PIT_VALOR_ISENTAS", Money()},
                         {"PIT_VALOR_OUTRAS", Money()}, {"PIT_VALOR_CONTABIL", l.base}});
        line.execute();
    }
    return id;
}
