#include "fiscal/exchange/NfePosting.h"
#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/exchange/NfeCfopCorrespondence.h"
#include "fiscal/exchange/NfeImportRules.h"
#include "framework/db/ConflictRetry.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/DocumentSpecies.h"
#include "fiscal/declarations/SintegraImport.h"
#include "fiscal/entry/DocumentKind.h"
#include "fiscal/entry/ImportedDocumentCheck.h"
#include "fiscal/entry/RegimeTaxes.h"
#include "fiscal/entry/TaxLineRules.h"
#include "fiscal/exchange/MonthReopener.h"
#include "fiscal/exchange/NfeReader.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/db/Connection.h"
#include "framework/db/DbError.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "framework/routines/RegistrationChecks.h"
#include "framework/routines/TextRoutines.h"
#include "framework/routines/DisplayFormats.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace {

const QString kNoName = QStringLiteral("<<MUNICIPIO SEM DESCRICAO>>");

QDate dateOf(const QString &text, const char *field, const QString &file)
{
    const QDate d = QDate::fromString(text.left(10), Qt::ISODate);
    if (!NfeReader::acceptedDate(d))
        throw SysError(QStringLiteral("Arquivo %1: data inválida em %2 (\"%3\")").arg(file, QLatin1String(field), text));
    return d;
}

// An amount of the file in cents (the layout gives two decimals; a file with more is rounded
// half away from zero, as every tax line is).
Money cents(Money m)
{
    return m.inCents();
}

// The situation codes whose untaxed part the books keep as exempt or not taxed: ICMS 30, 40, 41;
// Simples Nacional 103, 203 (exempt), 300 (immune), 400 (not taxed).
bool exemptSituation(const QString &code)
{
    static const QStringList codes{QStringLiteral("30"), QStringLiteral("40"), QStringLiteral("41"),
                                   QStringLiteral("103"), QStringLiteral("203"), QStringLiteral("300"),
                                   QStringLiteral("400")};
    return codes.contains(code.trimmed());
}

// A base reduced by law (20, 70): the part of the item left out of the base is exempt.
bool reducedBase(const QString &code)
{
    return code.trimmed() == u"20" || code.trimmed() == u"70";
}

// The refusal of one invoice, naming its file.
[[noreturn]] void refuse(const QString &file, const QString &cause)
{
    throw SysError(QStringLiteral("Arquivo %1: %2").arg(file, cause));
}

QString br(Money m)
{
    return m.toBrString(2);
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

struct NfeSession::Kept
{
    Kept(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int usuario);

    TsysDataModules_Fiscal &fiscal;
    db::Connection &conn;
    int empresa, filial, usuario;
    entry::DocumentPoster poster;
    std::unique_ptr<entry::PersonLookup> persons;
    int personsRegime = 0;   // the regime of new persons the lookup was made with
    std::unique_ptr<db::Statement> invoiceFacts, municipioByCode, municipioByName, branchCnpj;
    std::map<QString, std::unique_ptr<db::Statement>> statements;
    QHash<QDate, QString> ownCnpj;   // the branch's CNPJ by month, as last read

    // The branch's CNPJ in the month, read now (in the open transaction, if any) and kept.
    QString readOwnCnpj(const QDate &month);
};

// The branch's row valid in the month (the latest not after it, under a registered company), as
// the branch's look-up gives it.
QString NfeSession::Kept::readOwnCnpj(const QDate &month)
{
    if (!branchCnpj)
        branchCnpj = std::make_unique<db::Statement>(conn, QStringLiteral(
            "select first 1 f.fl_cgc from filial f join empresa e on e.id_empresa = f.id_empresa "
            "where f.id_empresa = :e and f.id_filial = :f and f.fl_exercicio <= :d order by f.fl_exercicio desc"));
    db::Statement &q = *branchCnpj;
    q.bind(0, empresa);
    q.bind(1, filial);
    q.bind(2, month);
    q.open();
    const QString cnpj = q.next() && !q.value(0).isNull() ? OnlyDigits(q.value(0).toString()) : QString();
    q.close();
    ownCnpj.insert(month, cnpj);
    return cnpj;
}

NfeSession::Kept::Kept(TsysDataModules_Fiscal &fiscal_, int empresa_, int filial_, int usuario_)
    : fiscal(fiscal_), conn(fiscal_.connection()), empresa(empresa_), filial(filial_), usuario(usuario_),
      poster(conn, empresa_, filial_, usuario_)
{
    // What an invoice needs to know before it is booked, in one round trip: whether one of the
    // four headers has its key, the municipality of the party's IBGE code, the company's person
    // of the party's CNPJ or CPF. The parameters go by position (see readInvoiceFacts).
    const QString exists = entry::DocumentPoster::AccessKeyCondition(QStringLiteral(":e%1"), QStringLiteral(":f%1"),
                                                                     QStringLiteral(":k%1"));
    // The document of the same identity, party, species, series and number (the purchase's or
    // the sale's, by the kind asked for) and the person's registered fields are read in the same statement: an
    // invoice of a known party costs no further look-up, and a party the file describes as
    // registered is not refreshed.
    QStringList documents;
    for (const entry::DocumentKind *kind : {&entry::DocumentKind::Purchase(), &entry::DocumentKind::Sale()}) {
        const int k = kind == &entry::DocumentKind::Purchase() ? 1 : 2;
        const QString n = QString::number(k);
        documents << QStringLiteral("when :dk%1 = %1 then (%2)")
                         .arg(n, entry::DocumentPoster::FindDocumentSelect(*kind, ":de" + n, ":df" + n,
                                                                           QStringLiteral("f.pessoa"), ":dn" + n,
                                                                           ":dm" + n, ":ds" + n));
    }
    invoiceFacts = std::make_unique<db::Statement>(conn, QStringLiteral(
        "select f.booked, f.municipio, f.pessoa, case %2 end, "
        "r.id_municipio, r.re_razao_social, r.re_endereco, r.re_bairro, r.re_complemento, r.re_cep, r.re_telefone, "
        "r.re_inscricao_estadual, r.re_cgc, r.re_cpf, r.re_contribuinte, f.cgc, f.primeiro, f.servico, f.custo from ("
        "select case when :hk = 1 and (%1) then 1 else 0 end, "
        "case when :hc = 1 then (select min(id_municipio + 0) from municipio where mu_codigo_ibge = :c) end, "
        "case when :pk = 1 then (select min(id_representante + 0) from representante "
        "                        where id_empresa = :pe and re_cgc = :cgc) "
        "     when :pk2 = 2 then (select min(id_representante + 0) from representante "
        "                        where id_empresa = :pe2 and re_cpf = :cpf) end, "
        // The branch's CNPJ in the month of the emission (its row valid then, under a registered
        // company), its first month, the company's first services configuration and last cost
        // centre.
        "(select first 1 fl.fl_cgc from filial fl join empresa em on em.id_empresa = fl.id_empresa "
        " where fl.id_empresa = :be and fl.id_filial = :bf and fl.fl_exercicio <= :bd "
        " order by fl.fl_exercicio desc), "
        "(select min(fl_exercicio) from filial where id_empresa = :be2 and id_filial = :bf2), "
        "(select min(id_configuracao_servico + 0) from configuracao_servico where id_empresa = :be3), "
        "(select max(id_custo + 0) from centro_custo where id_empresa = :be4) "
        "from rdb$database) f (booked, municipio, pessoa, cgc, primeiro, servico, custo) "
        "left join representante r on r.id_empresa = :re and r.id_representante = f.pessoa")
        .arg(exists, documents.join(u' ')));
    municipioByCode = std::make_unique<db::Statement>(conn, QStringLiteral(
        "select min(id_municipio + 0) from municipio where mu_codigo_ibge = :c"));
    municipioByName = std::make_unique<db::Statement>(conn, QStringLiteral(
        "select min(id_municipio + 0) from municipio where mu_descricao = :n"));
}

NfeSession::NfeSession(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int usuario)
    : d(std::make_unique<Kept>(fiscal, empresa, filial, usuario))
{
}

NfeSession::~NfeSession() = default;

QString NfeSession::BranchCnpj(const QDate &emissao)
{
    const QDate month(emissao.year(), emissao.month(), 1);
    const auto it = d->ownCnpj.constFind(month);
    return it != d->ownCnpj.cend() ? it.value() : d->readOwnCnpj(month);
}

bool NfeSession::IsFor(const TsysDataModules_Fiscal &fiscal, int empresa, int filial, int usuario) const
{
    return &d->fiscal == &fiscal && d->empresa == empresa && d->filial == filial
           && d->usuario == usuario;
}

TLoadNfe::TLoadNfe(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int usuario)
    : m_ownSession(std::make_unique<NfeSession>(fiscal, empresa, filial, usuario)), m_kept(*m_ownSession->d),
      m_fiscal(fiscal), m_conn(m_kept.conn), m_empresa(empresa), m_filial(filial), m_usuario(usuario),
      m_poster(m_kept.poster)
{
    ImpostoIcms = fiscal.GetImpostoByTipo(fiscal::taxtype::Icms);
    ImpostoIpi = fiscal.GetImpostoByTipo(fiscal::taxtype::Ipi);
    ImpostoSubst = fiscal.GetImpostoByTipo(fiscal::taxtype::Subst);
    ImpostoIss = fiscal.GetImpostoByTipo(fiscal::taxtype::Iss);
}

TLoadNfe::TLoadNfe(NfeSession &session)
    : m_kept(*session.d), m_fiscal(m_kept.fiscal), m_conn(m_kept.conn), m_empresa(m_kept.empresa),
      m_filial(m_kept.filial), m_usuario(m_kept.usuario), m_poster(m_kept.poster)
{
    ImpostoIcms = m_fiscal.GetImpostoByTipo(fiscal::taxtype::Icms);
    ImpostoIpi = m_fiscal.GetImpostoByTipo(fiscal::taxtype::Ipi);
    ImpostoSubst = m_fiscal.GetImpostoByTipo(fiscal::taxtype::Subst);
    ImpostoIss = m_fiscal.GetImpostoByTipo(fiscal::taxtype::Iss);
}

TLoadNfe::~TLoadNfe() = default;

int TLoadNfe::configuracao(const QString &cfop)
{
    auto it = m_configuracoes.find(cfop);
    if (it == m_configuracoes.end())
        it = m_configuracoes.emplace(cfop, m_poster.AccountingConfiguration(cfop)).first;
    return it->second;
}

// Statements are prepared at their first use and kept by the session: the invoices booked in
// it prepare each once.
db::Statement &TLoadNfe::statement(const QString &sql)
{
    auto &p = m_kept.statements[sql];
    if (!p)
        p = std::make_unique<db::Statement>(m_conn, sql);
    return *p;
}

// The persons' statements of the session, made again when the regime of new persons differs.
entry::PersonLookup &TLoadNfe::persons()
{
    if (!m_kept.persons || m_kept.personsRegime != regimeNovos) {
        m_kept.persons = std::make_unique<entry::PersonLookup>(m_conn, m_empresa, m_usuario, regimeNovos);
        m_kept.personsRegime = regimeNovos;
    }
    return *m_kept.persons;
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
    return persons().Locate(n);
}

int TLoadNfe::GetMunicipio(const QString &code, const QString &uf, const QString &name)
{
    return municipio(code, uf, name, -1);
}

int TLoadNfe::municipio(const QString &code, const QString &uf, const QString &name, int byCode)
{
    bool ok = false;
    int codigo = code.trimmed().toInt(&ok);
    if (!ok)
        codigo = 0;
    const QString trimmed = name.trimmed();
    if (codigo < 1 && trimmed.isEmpty())
        return 0;
    if (codigo > 0) {
        if (byCode < 0) {
            m_kept.municipioByCode->bind(0, codigo);
            byCode = entry::FirstInt(*m_kept.municipioByCode);
        }
        if (byCode > 0)
            return byCode;
    }
    m_kept.municipioByName->bind(0, trimmed.isEmpty() ? kNoName : name);
    if (const int id = entry::FirstInt(*m_kept.municipioByName))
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
    return saveParticipant(who, nullptr);
}

int TLoadNfe::saveParticipant(const TIdentificacaoEmitenteNfe &who, const InvoiceFacts *facts)
{
    const entry::PartyNumber number = entry::PersonLookup::Classify(who.Cnpj);
    if (number.kind != entry::PartyNumber::Cnpj && number.kind != entry::PartyNumber::Cpf)
        return 0;
    entry::PersonLookup &people = persons();
    entry::PersonDetails d;
    d.municipio = municipio(who.CodigoMunicipio, who.Uf, who.NomeMunicipio, facts ? facts->municipio : -1);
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
    int id = facts ? (number.kind == entry::PartyNumber::Cpf ? facts->pessoaCpf : facts->pessoaCgc)
                   : people.Locate(number);
    if (id == 0)
        id = people.Insert(number, d, nfe::ContributorFlag(who));
    else if (!facts || !entry::PersonLookup::RegisteredAsFiled(facts->registrado, number, d))
        people.Refresh(id, number, d);
    return id;
}

MemoryDataSet *TLoadNfe::regimeTable(Direction direction, bool services) const
{
    // ISSQN items are services: taken on an entry, rendered on an exit.
    if (services)
        return direction == Direction::Entry ? m_fiscal.tbImposto_Servico_Tomado : m_fiscal.tbImposto_Servico;
    return direction == Direction::Entry ? m_fiscal.tbImposto_Entrada : m_fiscal.tbImposto_Saida;
}


namespace {

// The tax objects of a list by their item's number, the last of a number standing (as a table
// filled in order would keep it), found by halves in a sorted list.
template <class T>
class ByItem
{
public:
    explicit ByItem(const NfeList &list)
    {
        m_items.reserve(list.size());
        for (const auto &p : list)
            m_items.emplace_back(static_cast<T &>(*p).NumeroItem, &static_cast<T &>(*p));
        std::stable_sort(m_items.begin(), m_items.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    }
    T *value(const QString &numero) const
    {
        auto it = std::upper_bound(m_items.begin(), m_items.end(), numero,
                                   [](const QString &n, const auto &e) { return n < e.first; });
        if (it == m_items.begin() || (it - 1)->first != numero)
            return nullptr;
        return (it - 1)->second;
    }

private:
    std::vector<std::pair<QString, T *>> m_items;
};

} // namespace

// One item of the invoice with the objects of its taxes, joined by the item's number.
struct TLoadNfe::ItemValues
{
    TProdutoServicoNFe *prod = nullptr;
    TIcmsNormal_Subst *icms = nullptr, *st = nullptr;
    TImpostosobreProdIndust *ipi = nullptr;
    TISSQN *iss = nullptr;
    QString numero;        // nItem, for the messages
    bool servico = false;
    Money mercadoria;      // product less discount, plus freight, insurance and other charges
    Money parte;           // the item's share of vNF
};

QString TLoadNfe::EntryCfop(const QString &cfop)
{
    // Kept in the written form: "6.403" gives "2.403".
    const QString entry = nfe::EntryCfopOf(cfop);
    return entry.isEmpty() || !cfop.contains(u'.') ? entry : sintegra::FormatCFOP(entry);
}

const QString &TLoadNfe::formattedCfop(const QString &cfop)
{
    auto it = m_formattedCfops.find(cfop);
    if (it == m_formattedCfops.end())
        it = m_formattedCfops.emplace(cfop, sintegra::FormatCFOP(cfop)).first;
    return it->second;
}

bool TLoadNfe::cfopRegistered(const QString &cfop)
{
    auto it = m_cfops.find(cfop);
    if (it == m_cfops.end()) {
        // The CFOP's accounting configuration comes along: its lines ask for it.
        db::Statement &q = statement(QStringLiteral(
            "select (select count(*) from codigo_fiscal where id_codigo_fiscal = :c), "
            "(select min(id_configuracao_contabil + 0) from configuracao_codigo_fiscal "
            " where id_empresa = :e and id_codigo_fiscal = :c2) from rdb$database"));
        q.bind(0, cfop);
        q.bind(1, m_empresa);
        q.bind(2, cfop);
        bool registered = false;
        q.open();
        if (q.next()) {
            registered = q.value(0).toInt32() > 0;
            m_configuracoes.try_emplace(cfop, q.value(1).toInt32());
        }
        q.close();
        it = m_cfops.emplace(cfop, registered).first;
    }
    return it->second;
}

void TLoadNfe::checkTotals(NfeDocument &doc, const std::vector<ItemValues> &items)
{
    TTotalImposto &t = doc.totais;
    Money base, icms, baseSt, st, produtos, produtosTodos, frete, seguro, desconto, outro, ii, ipi, ipiDevol, deson,
        fcpSt, servicos, baseIss, iss;
    for (const ItemValues &i : items) {
        TProdutoServicoNFe &p = *i.prod;
        if (i.icms) {
            base += cents(i.icms->baseCalculo());
            icms += cents(i.icms->valor());
        }
        if (i.st) {
            baseSt += cents(i.st->baseCalculoST());
            st += cents(i.st->valorST());
        }
        if (i.ipi)
            ipi += cents(i.ipi->valor());
        if (i.iss) {
            baseIss += cents(i.iss->baseCalculo());
            iss += cents(i.iss->valor());
        }
        (i.servico ? servicos : produtos) += cents(p.valorProduto());
        produtosTodos += cents(p.valorProduto());
        frete += cents(p.valorFrete());
        seguro += cents(p.valorSeguro());
        desconto += cents(p.valorDesconto());
        outro += cents(p.valorOutro());
        ii += cents(p.valorII());
        ipiDevol += cents(p.valorIpiDevol());
        deson += cents(p.valorIcmsDeson());
        fcpSt += cents(p.valorFcpSt());
    }
    // Each total the file carries must be the sum of its items: an invoice whose totals say
    // something else is no invoice to book. Both sides in cents, as the items are booked (a file
    // with more decimals is rounded, above): compared with more, a total of 180,00 was told to
    // differ from a sum of 180,004, both shown as 180,00.
    auto check = [](QString &total, const char *element, Money sum, Money alternative = Money::fromRaw(-1)) {
        if (total.trimmed().isEmpty())
            return;
        const Money stated = cents(Money::parse(total));
        if (stated != sum && stated != alternative)
            throw SysError(QStringLiteral("o total %1 da nota (%2) difere da soma dos itens (%3)")
                               .arg(QLatin1String(element), br(stated), br(sum)));
    };
    check(t.TotalBase, "vBC", base);
    check(t.TotalIcms, "vICMS", icms);
    check(t.TotalBaseST, "vBCST", baseSt);
    check(t.TotalIcmsST, "vST", st);
    // Services go to ISSQNtot; an issuer that put them in vProd as well is read either way.
    check(t.TotalProdutos, "vProd", produtos, produtosTodos);
    check(t.TotalFrete, "vFrete", frete);
    check(t.TotalSeguro, "vSeg", seguro);
    check(t.TotalDesconto, "vDesc", desconto);
    check(t.TotalOutro, "vOutro", outro);
    check(t.TotalII, "vII", ii);
    check(t.TotalIpi, "vIPI", ipi);
    check(t.TotalIpiDevol, "vIPIDevol", ipiDevol);
    check(t.TotalIcmsDeson, "vICMSDeson", deson);
    check(t.TotalFcpSt, "vFCPST", fcpSt);
    check(t.TotalServicos, "vServ", servicos);
    check(t.TotalBaseIss, "vBC (ISSQNtot)", baseIss);
    check(t.TotalIss, "vISS", iss);
}

// The items and their taxes, joined by the item's number, each with its share of the invoice.
std::vector<TLoadNfe::ItemValues> TLoadNfe::itemsOf(NfeDocument &doc)
{
    ByItem<TIcmsNormal_Subst> icmsOf(doc.icms.IcmsNormal), stOf(doc.icms.IcmsSubst);
    ByItem<TImpostosobreProdIndust> ipiOf(doc.ipi.IPI);
    ByItem<TISSQN> issOf(doc.issqn.ISSQN);
    std::vector<ItemValues> items;
    for (const auto &p : doc.produtos.Itens) {
        ItemValues i;
        i.prod = static_cast<TProdutoServicoNFe *>(p.get());
        i.numero = i.prod->NumeroItem.isEmpty() ? QString::number(items.size() + 1) : i.prod->NumeroItem;
        i.icms = icmsOf.value(i.prod->NumeroItem);
        i.st = stOf.value(i.prod->NumeroItem);
        i.ipi = ipiOf.value(i.prod->NumeroItem);
        i.iss = issOf.value(i.prod->NumeroItem);
        i.servico = i.prod->Servico || i.iss;
        TProdutoServicoNFe &v = *i.prod;
        i.mercadoria = cents(v.valorProduto() - v.valorDesconto() + v.valorFrete() + v.valorSeguro() + v.valorOutro());
        i.parte = i.mercadoria + cents(v.valorII() + v.valorIpiDevol() + v.valorFcpSt());
        if (i.st)
            i.parte += cents(i.st->valorST());
        if (i.ipi)
            i.parte += cents(i.ipi->valor());
        items.push_back(i);
    }
    if (items.empty())
        throw SysError(QStringLiteral("a nota não tem itens"));
    return items;
}

// The items' shares against the invoice's total. The issuer may or may not have taken the
// relieved ICMS off vNF; an import's vNF also carries what the customs charged beyond the items
// (it goes to the first goods item), or leaves its import tax out (the items' values stand).
void TLoadNfe::spreadTotal(NfeDocument &doc, std::vector<ItemValues> &items)
{
    if (doc.totais.TotalNota.trimmed().isEmpty())
        throw SysError(QStringLiteral("falta o total da nota (vNF)"));
    const Money vNF = cents(doc.totais.totalNota());   // the items' shares are in cents
    Money sum, deson, ii;
    bool importacao = false;
    for (const ItemValues &i : items) {
        sum += i.parte;
        deson += cents(i.prod->valorIcmsDeson());
        ii += cents(i.prod->valorII());
        importacao = importacao || (!i.servico && i.prod->CodigoFiscal.startsWith(u'3'));
    }
    const bool importWithoutII = importacao && vNF < sum && vNF + ii >= sum;
    if (vNF == sum || importWithoutII)
        return;
    if (!deson.isZero() && vNF == sum - deson) {
        for (ItemValues &i : items)
            i.parte -= cents(i.prod->valorIcmsDeson());
    } else if (importacao && vNF > sum) {
        for (ItemValues &i : items)
            if (!i.servico) {
                i.parte += vNF - sum;
                break;
            }
    } else {
        throw SysError(QStringLiteral("o total da nota (vNF %1) difere da soma dos valores dos itens (%2)")
                           .arg(br(vNF), br(sum)));
    }
}

QList<TLoadNfe::EntryChoice> TLoadNfe::EntryChoices(const NfeDocument &doc)
{
    QList<EntryChoice> choices;
    int n = 0;
    for (const auto &p : doc.produtos.Itens) {
        const auto &prod = static_cast<const TProdutoServicoNFe &>(*p);
        ++n;
        const QString cfop = prod.CodigoFiscal.trimmed();
        if (prod.Servico || DirectionOf(cfop) != Direction::Exit)
            continue;
        choices.append({prod.NumeroItem.isEmpty() ? QString::number(n) : prod.NumeroItem, cfop, EntryCfop(cfop)});
    }
    return choices;
}

// The CFOP an item is booked under: its own, or on a supplier's invoice its entry code (the
// user's choice, or the correspondence's).
QString TLoadNfe::itemCfop(const ItemValues &i, const QString &firstCfop, bool toEntrySide)
{
    QString cfop = i.prod->CodigoFiscal.trimmed();
    if (!i.servico && DirectionOf(cfop) != DirectionOf(firstCfop))
        throw SysError(QStringLiteral("o item %1 tem o CFOP %2, de outro sentido que o da nota (%3)")
                           .arg(i.numero, cfop, firstCfop));
    if (!toEntrySide || i.servico)
        return cfop;
    const QString chosen = OnlyDigits(entryCfops.value(i.numero));
    const QString entryCfop = chosen.isEmpty() ? EntryCfop(cfop) : chosen;
    if (entryCfop.isEmpty())
        throw SysError(QStringLiteral("o CFOP %1 do item %2 não tem correspondente de entrada").arg(cfop, i.numero));
    if (DirectionOf(entryCfop) != Direction::Entry)
        throw SysError(QStringLiteral("o CFOP %1 escolhido para o item %2 não é de entrada").arg(entryCfop, i.numero));
    if (!cfopRegistered(formattedCfop(entryCfop)))
        throw SysError(QStringLiteral("o CFOP %1 do item %2 não tem correspondente de entrada cadastrado (%3)")
                           .arg(cfop, i.numero, sintegra::FormatCFOP(entryCfop)));
    return entryCfop;
}

// The items of equal tax, CFOP and rate make one line.
void TLoadNfe::mergeLine(std::vector<Line> &lines, const Line &l)
{
    entry::MergeLine(lines, l, [](Line &into, const Line &more) {
        into.icms += more.icms;
        into.items += more.items;
        // An IPI of one item inside its ICMS base and one of another outside it on one line: the
        // whole line counts, and the check against vNF tells the user.
        into.taxInsideBase = into.taxInsideBase && more.taxInsideBase;
    });
}

// An ISSQN item: its line of the services document.
void TLoadNfe::addServiceLine(const ItemValues &i, const RegimeTaxes &services)
{
    const RegimeTax &tax = services[ImpostoIss];
    Line l;
    l.imposto = ImpostoIss;
    l.tipo = tax.type;
    l.items = 1;
    if (i.iss) {
        l.base = cents(i.iss->baseCalculo());
        l.aliquota = i.iss->aliquota();
        l.valorImposto = cents(i.iss->valor());
    }
    // What the service's base and tax do not hold of its value is another amount.
    const Money resto = i.parte - AccountingValueOf(tax, l.base, l.valorImposto, Money(), Money());
    const bool toOutras = fiscal::FlagCountsOnEntries(tax.outras) || !fiscal::FlagCountsOnEntries(tax.isentas);
    if (resto > Money())
        (toOutras ? l.outras : l.isentas) = resto;
    mergeLine(m_serviceLines, l);
    m_servicesValue += i.parte;
}

// A goods item: its ICMS line, and its substitution and IPI lines when it has them and the regime
// books them; what no line holds of its share goes to the ICMS line's exempt or other amounts.
void TLoadNfe::addGoodsLines(ItemValues &i, const QString &cfop, const RegimeTaxes &goods, const QString &contribuinte)
{
    const RegimeTax &icmsTax = goods[ImpostoIcms];
    Line l;
    l.imposto = ImpostoIcms;
    l.tipo = icmsTax.type;
    l.cfop = formattedCfop(cfop);
    l.items = 1;
    if (i.icms) {
        l.base = cents(i.icms->baseCalculo());
        l.aliquota = i.icms->aliquota();
        l.valorImposto = l.icms = cents(i.icms->valor());
    }
    Money contado = AccountingValueOf(icmsTax, l.base, l.valorImposto, Money(), Money());
    if (i.st && i.st->valorST() > Money() && ImpostoSubst && goods.contains(ImpostoSubst)) {
        const RegimeTax &tax = goods[ImpostoSubst];
        Line s;
        s.imposto = ImpostoSubst;
        s.tipo = tax.type;
        s.cfop = l.cfop;
        s.items = 1;
        // The substitution line keeps the retained tax as its tax and the ST base (already raised
        // by the margin, so no margin of its own) as its base, which record 53 reports; its rate is
        // stored as 0, so the items of one CFOP make one line.
        s.valorImposto = s.icms = cents(i.st->valorST());
        s.base = cents(i.st->baseCalculoST());
        contado += fiscal::LineShare(tax.type, contribuinte, s.cfop, {s.base, s.valorImposto, s.isentas, s.outras},
                                     {tax.base, tax.imposto, tax.isentas, tax.outras});
        mergeLine(m_lines, s);
    }
    if (i.ipi && i.ipi->valor() > Money() && ImpostoIpi && goods.contains(ImpostoIpi)) {
        const RegimeTax &tax = goods[ImpostoIpi];
        Line p;
        p.imposto = ImpostoIpi;
        p.tipo = tax.type;
        p.cfop = l.cfop;
        p.items = 1;
        p.base = cents(i.ipi->baseCalculo());
        p.aliquota = i.ipi->aliquota();
        p.valorImposto = cents(i.ipi->valor());
        const fiscal::AccountingFlags flags{tax.base, tax.imposto, tax.isentas, tax.outras};
        const Money ipi = fiscal::LineShare(tax.type, contribuinte, p.cfop, {p.base, p.valorImposto, p.isentas, p.outras}, flags);
        // An invoice whose ICMS base holds the IPI (goods for use or consumption, a customer who
        // is no contributor) states an item's value that the ICMS line already reaches: counted
        // again, the IPI would put the item over its share of vNF.
        p.taxInsideBase = ipi > Money() && contado <= i.parte && contado + ipi > i.parte && i.icms
                          && cents(i.icms->baseCalculo()) >= ipi;
        if (!p.taxInsideBase)
            contado += ipi;
        mergeLine(m_lines, p);
    }
    // An import is booked at what it cost: its ICMS base holds, beyond the goods, the import
    // tax, the IPI, PIS/COFINS, the customs expenses and the ICMS itself, and the entry's value
    // is never below it.
    if (cfop.startsWith(u'3') && contado > i.parte)
        i.parte = contado;
    // What no tax line of the item holds of its share: exempt or other by its situation.
    const Money resto = i.parte - contado;
    if (resto > Money()) {
        Money isentas, outras;
        const QString situacao = i.prod->SituacaoIcms;
        if (exemptSituation(situacao)) {
            isentas = resto;
        } else if (reducedBase(situacao)) {
            isentas = std::clamp(i.mercadoria - l.base, Money(), resto);
            outras = resto - isentas;
        } else {
            outras = resto;
        }
        // A column the tax does not count in its accounting value cannot hold it.
        if (!fiscal::FlagCountsOnEntries(icmsTax.isentas) && fiscal::FlagCountsOnEntries(icmsTax.outras)) {
            outras += isentas;
            isentas = Money();
        } else if (!fiscal::FlagCountsOnEntries(icmsTax.outras) && fiscal::FlagCountsOnEntries(icmsTax.isentas)) {
            isentas += outras;
            outras = Money();
        }
        l.isentas = isentas;
        l.outras = outras;
    }
    mergeLine(m_lines, l);
    m_goodsValue += i.parte;
}

void TLoadNfe::BuildLines(NfeDocument &doc, Direction direction, bool toEntrySide, const QString &contribuinte)
{
    m_lines.clear();
    m_serviceLines.clear();
    m_goodsValue = m_servicesValue = Money();

    std::vector<ItemValues> items = itemsOf(doc);
    checkTotals(doc, items);
    spreadTotal(doc, items);

    const bool anyGoods = std::any_of(items.begin(), items.end(), [](const ItemValues &i) { return !i.servico; });
    const bool anyService = std::any_of(items.begin(), items.end(), [](const ItemValues &i) { return i.servico; });
    MemoryDataSet *goodsTable = regimeTable(direction, false);
    MemoryDataSet *servicesTable = regimeTable(direction, true);
    const RegimeTaxes goods = goodsTable && goodsTable->isActive() ? RegimeTaxesOf(*goodsTable) : RegimeTaxes();
    const RegimeTaxes services = servicesTable && servicesTable->isActive() ? RegimeTaxesOf(*servicesTable) : RegimeTaxes();
    const QString movimento = direction == Direction::Entry ? QStringLiteral("entradas") : QStringLiteral("saídas");
    if (anyGoods && (ImpostoIcms == 0 || !goods.contains(ImpostoIcms)))
        throw SysError(QStringLiteral("o regime do estabelecimento não tem ICMS nas %1; a nota não foi importada").arg(movimento));
    if (anyService && (ImpostoIss == 0 || !services.contains(ImpostoIss)))
        throw SysError(QStringLiteral("o regime do estabelecimento não tem ISS nos serviços %1; a nota não foi importada")
                           .arg(direction == Direction::Entry ? QStringLiteral("tomados") : QStringLiteral("prestados")));

    const QString firstCfop = doc.produtos.CodigoFiscal.trimmed();
    for (ItemValues &i : items) {
        const QString cfop = itemCfop(i, firstCfop, toEntrySide);
        if (i.servico)
            addServiceLine(i, services);
        else
            addGoodsLines(i, cfop, goods, contribuinte);
    }
    // The ICMS lines first, as the screens list them.
    std::stable_sort(m_lines.begin(), m_lines.end(), [&](const Line &a, const Line &b) {
        return (a.imposto == ImpostoIcms) > (b.imposto == ImpostoIcms);
    });
    settle(direction, contribuinte, goods, services);
}

// The lines against the documents' values under the branch's difference rule: what the items'
// shares left in the lines must add up; a document that does not is refused naming both.
void TLoadNfe::settle(Direction direction, const QString &contribuinte, const RegimeTaxes &goods,
                      const RegimeTaxes &servicesTaxes)
{
    if (!m_parameter)
        m_parameter = m_fiscal
                          .Get_ParametroFilial(m_empresa, m_filial, QStringLiteral("PAR_DIFERENCA_CONTABIL"),
                                               QStringLiteral("N"))
                          .toString();
    const QString parameter = *m_parameter;
    auto run = [&](std::vector<Line> &lines, bool services, Money stated, const QString &letter, const QString &ruleType) {
        if (lines.empty())
            return;
        const RegimeTaxes &taxes = services ? servicesTaxes : goods;
        QVector<entry::CheckedLine> check;
        for (const Line &l : lines)
            check.append({taxes.value(l.imposto), l.base, l.valorImposto, l.isentas, l.outras, Money(), l.cfop,
                          l.taxInsideBase});
        const entry::SettleResult r = entry::CheckHeaderAgainstLines(
            check, {entry::HeaderCheck::Value::Stated, stated, parameter, letter, ruleType, contribuinte});
        if (!r.ok)
            throw SysError(QStringLiteral("%1 %2").arg(services ? QStringLiteral("Serviços da nota:") : QStringLiteral("Nota:"),
                                                       r.message));
        for (int i = 0; i < check.size(); ++i) {
            lines[size_t(i)].outras = check[i].outras;
            lines[size_t(i)].contabil = check[i].contabil;
        }
    };
    // The branch's parameter names entries "E" and exits "S".
    run(m_lines, false, m_goodsValue, direction == Direction::Entry ? QStringLiteral("E") : QStringLiteral("S"),
        fiscal::taxtype::Icms);
    run(m_serviceLines, true, m_servicesValue, QStringLiteral("I"), fiscal::taxtype::Iss);
}

TLoadNfe::InvoiceFacts TLoadNfe::readInvoiceFacts(const NfeDocument &doc, const TIdentificacaoEmitenteNfe &party,
                                                  const QString &file, const DocumentAsked &asked,
                                                  const QDate &month)
{
    const QString key = doc.identificacao.Chave.trimmed();
    db::Statement &q = *m_kept.invoiceFacts;
    // By position: the document's kind (1 purchase, 2 sale, 0 none), company, branch, number,
    // species and series, once for each kind; then whether there is a key, then company, branch and key of each header in
    // turn; whether there is an IBGE code, the code; the kind of the party's number (1 CNPJ,
    // 2 CPF), the company and CNPJ, the company and CPF; the company, branch and month of the
    // branch's CNPJ, the company and branch of its first month, the company for its services
    // configuration and for its cost centre; the company of the person's row. A look-up
    // without its value is not made.
    const int documentKind = !asked.kind ? 0 : asked.kind == &entry::DocumentKind::Purchase() ? 1 : 2;
    for (int k = 0; k < 2; ++k) {
        q.bind(6 * k, documentKind);
        q.bind(6 * k + 1, m_empresa);
        q.bind(6 * k + 2, m_filial);
        q.bind(6 * k + 3, asked.numero);
        q.bind(6 * k + 4, fiscal::IdentityPart(asked.identity.modelo));
        q.bind(6 * k + 5, fiscal::IdentityPart(asked.identity.serie));
    }
    constexpr int at = 12;
    q.bind(at, key.isEmpty() ? 0 : 1);
    for (int t = 0; t < 4; ++t) {
        q.bind(at + 1 + 3 * t, m_empresa);
        q.bind(at + 2 + 3 * t, m_filial);
        q.bind(at + 3 + 3 * t, key);
    }
    bool ok = false;
    const int codigo = party.CodigoMunicipio.trimmed().toInt(&ok);
    q.bind(at + 13, ok && codigo > 0 ? 1 : 0);
    q.bind(at + 14, ok && codigo > 0 ? codigo : 0);
    const entry::PartyNumber number = entry::PersonLookup::Classify(party.Cnpj);
    const int kind = number.kind == entry::PartyNumber::Cnpj ? 1 : number.kind == entry::PartyNumber::Cpf ? 2 : 0;
    q.bind(at + 15, kind);
    q.bind(at + 16, m_empresa);
    q.bind(at + 17, number.digits);
    q.bind(at + 18, kind);
    q.bind(at + 19, m_empresa);
    q.bind(at + 20, number.digits);
    q.bind(at + 21, m_empresa);
    q.bind(at + 22, m_filial);
    q.bind(at + 23, month.isValid() ? db::Value(month) : db::Value());
    q.bind(at + 24, m_empresa);
    q.bind(at + 25, m_filial);
    q.bind(at + 26, m_empresa);
    q.bind(at + 27, m_empresa);
    q.bind(at + 28, m_empresa);
    InvoiceFacts f;
    q.open();
    if (q.next()) {
        f.booked = q.value(0).toInt32() != 0;
        f.municipio = q.value(1).toInt32();
        const int pessoa = q.value(2).toInt32();
        (kind == 2 ? f.pessoaCpf : f.pessoaCgc) = pessoa;
        // A party without CNPJ or CPF is booked under the company's default person, which
        // this statement does not look at.
        f.documentoLido = documentKind != 0 && kind != 0;
        f.documento = q.value(3).toInt32();
        if (pessoa != 0) {
            f.registrado.reserve(10);
            for (int c = 4; c < 14; ++c)
                f.registrado.push_back(q.value(c));
            f.contribuinte = q.value(14).toString().trimmed();
        }
        f.branchCnpj = q.value(15).isNull() ? QString() : OnlyDigits(q.value(15).toString());
        f.firstMonth = q.value(16).isNull() ? QDate() : q.value(16).toDate();
        f.configuracaoServico = q.value(17).toInt32();
        f.custo = q.value(18).toInt32();
    }
    q.close();
    // The same sentence as an invoice booked under its identity, naming the document that holds the key.
    if (f.booked)
        throw SysError(fiscal::AlreadyBookedText(identityOf(doc, 0), m_poster.BookedKeyText(key),
                                                 QStringLiteral("Arquivo %1").arg(file)));
    return f;
}

fiscal::DocumentIdentity TLoadNfe::identityOf(const NfeDocument &doc, int pessoa)
{
    const TIdentificacaoNFE &ide = doc.identificacao;
    fiscal::DocumentIdentity id;
    id.pessoa = pessoa;
    id.modelo = fiscal::species::OfModel(ide.Modelo);
    id.serie = ide.Serie.trimmed();
    id.numero = ide.Numero.trimmed().toLongLong();
    id.chave = ide.Chave.trimmed();
    return id;
}

TLoadNfe::Header TLoadNfe::header(NfeDocument &doc, int pessoa, const QString &file, const InvoiceFacts &facts)
{
    const TIdentificacaoNFE &ide = doc.identificacao;
    Header h;
    bool ok = false;
    h.numero = ide.Numero.trimmed().toLongLong(&ok);
    if (!ok)
        throw SysError(QStringLiteral("Arquivo %1: número da nota inválido (\"%2\")").arg(file, ide.Numero));
    h.serie = ide.Serie.trimmed();
    // The books know the species of the model: 55 "NFE", the consumer's NF-e (65) "CFe".
    h.especie = fiscal::species::OfModel(ide.Modelo);
    h.chave = ide.Chave.trimmed();
    h.emissao = dateOf(ide.DataEmissao, "dhEmi", file);
    h.entradaSaida = dateOf(ide.DataEntradaSaida, "dhSaiEnt", file);
    h.pessoa = pessoa;
    h.configuracaoServico = facts.configuracaoServico;
    h.custo = facts.custo;
    // The tax totals are those of the lines booked (the ICMS, ST and IPI the regime credits), as
    // the screens' walk puts them; the other charges are the invoice's.
    for (const Line &l : m_lines) {
        if (l.imposto == ImpostoIcms)
            h.totIcms += l.valorImposto;
        else if (l.imposto == ImpostoSubst)
            h.totSubst += l.valorImposto;
        else if (l.imposto == ImpostoIpi)
            h.totIpi += l.valorImposto;
    }
    h.totOutro = doc.totais.totalOutro();
    return h;
}

// The invoice's dates against the branch's books, which begin at its first month: a date
// before it is refused naming both, and not taken for a branch without a CNPJ.
void TLoadNfe::checkDates(const NfeDocument &doc, const QString &file)
{
    if (!m_firstMonth) {
        db::Statement &q = statement(QStringLiteral(
            "select min(fl_exercicio) from filial where id_empresa = :e and id_filial = :f"));
        q.bind(QStringLiteral("e"), m_empresa);
        q.bind(QStringLiteral("f"), m_filial);
        q.open();
        m_firstMonth = q.next() && !q.value(0).isNull() ? q.value(0).toDate() : QDate();
        q.close();
    }
    const QDate emissao = QDate::fromString(doc.identificacao.DataEmissao.left(10), Qt::ISODate);
    const QDate entrada = QDate::fromString(doc.identificacao.DataEntradaSaida.left(10), Qt::ISODate);
    if (const QString fault = nfe::DateFault(emissao, entrada, *m_firstMonth); !fault.isEmpty())
        refuse(file, fault);
}

QString TLoadNfe::ownCnpj(const QDate &month)
{
    const auto it = m_kept.ownCnpj.constFind(month);
    return it != m_kept.ownCnpj.cend() ? it.value() : m_kept.readOwnCnpj(month);
}

TLoadNfe::Outcome TLoadNfe::PostNfe(NfeDocument &doc, const QString &fileName)
{
    const QString file = QFileInfo(fileName).fileName();
    Outcome out;
    db::Connection &conn = m_conn;
    const bool started = !conn.inTransaction();
    // The whole posting runs again after another user's conflicting transaction (the same
    // person refreshed by two imports at once, for instance); inside a caller's transaction the
    // caller does that.
    auto post = [&] {
        MonthReopener months;
        out = book(doc, file, months);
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
        // The database's refusal (a CFOP or tax not registered, a value too wide) is told in a
        // sentence of ours, naming the file.
        throw SysError(entry::RefusalText(QStringLiteral("Arquivo ") + file, e));
    }
    return out;
}

// The document the invoice would be, looked up along the facts: of the direction the invoice
// takes for the branch's CNPJ, its number and its entry or exit date as the header reads them.
TLoadNfe::DocumentAsked TLoadNfe::documentAsked(const NfeDocument &doc, const QString &own, bool issuer)
{
    DocumentAsked asked;
    const bool received = !issuer && !own.isEmpty() && OnlyDigits(doc.destinatario.Cnpj) == own;
    const Direction direction = received ? Direction::Entry : DirectionOf(doc.produtos.CodigoFiscal.trimmed());
    bool ok = false;
    const qint64 numero = doc.identificacao.Numero.trimmed().toLongLong(&ok);
    if (ok && direction != Direction::None) {
        asked.kind = direction == Direction::Entry ? &entry::DocumentKind::Purchase() : &entry::DocumentKind::Sale();
        asked.numero = numero;
        asked.identity = identityOf(doc, 0);
    }
    return asked;
}

// Whose invoice it is and what the books know of it. The branch's CNPJ is read before the key
// is looked for, and checked after: a key already booked is the first refusal, before a date
// the file gets wrong. The CNPJ the session read last decides whose invoice it is; the facts
// read it again, in this transaction, and a changed one decides anew.
TLoadNfe::InvoiceSide TLoadNfe::invoiceSide(NfeDocument &doc, const QString &file)
{
    InvoiceSide side;
    QDate month;
    std::exception_ptr badDate;
    try {
        const QDate emissao = dateOf(doc.identificacao.DataEmissao, "dhEmi", file);
        month = QDate(emissao.year(), emissao.month(), 1);
        side.own = ownCnpj(month);
    } catch (const SysError &) {
        badDate = std::current_exception();
    }
    for (int pass = 1;; ++pass) {
        side.issuer = !side.own.isEmpty() && OnlyDigits(doc.emitente.Cnpj) == side.own;
        side.party = side.issuer ? &doc.destinatario : &doc.emitente;
        side.asked = documentAsked(doc, side.own, side.issuer);
        side.facts = readInvoiceFacts(doc, *side.party, file, side.asked, badDate ? QDate() : month);
        if (badDate || side.facts.branchCnpj == side.own || pass == 3)
            break;
        side.own = side.facts.branchCnpj;
        m_kept.ownCnpj.insert(month, side.own);
    }
    if (badDate)
        std::rethrow_exception(badDate);
    if (!m_firstMonth)
        m_firstMonth = side.facts.firstMonth;
    return side;
}

// The invoice's direction for the branch, or its refusal: the branch's own invoice is booked by
// its CFOP and names the other party as its recipient; an invoice the branch received is its
// purchase from the issuer.
void TLoadNfe::decideDirection(const NfeDocument &doc, const QString &file, const InvoiceSide &side, Outcome &out)
{
    const QString cfop = doc.produtos.CodigoFiscal.trimmed();
    // The caller decided by another CNPJ whether the invoice is a supplier's: nothing is
    // written, and the caller decides again.
    if (presumedSupplierInvoice
        && *presumedSupplierInvoice
               != (!side.issuer && !side.own.isEmpty() && OnlyDigits(doc.destinatario.Cnpj) == side.own))
        throw BranchChanged{};
    checkDates(doc, file);
    if (side.own.isEmpty())
        refuse(file, QStringLiteral("o estabelecimento não tem CNPJ no cadastro; não se sabe se ele é o emitente "
                                    "ou o destinatário da nota"));
    out.recipient = !side.issuer && OnlyDigits(doc.destinatario.Cnpj) == side.own;
    if (!side.issuer && !out.recipient)
        refuse(file, QStringLiteral("a nota não é deste estabelecimento (CNPJ %1): o emitente é %2 e o destinatário %3")
                         .arg(side.own, doc.emitente.Cnpj,
                              doc.destinatario.Cnpj.isEmpty() ? QStringLiteral("sem CNPJ/CPF") : doc.destinatario.Cnpj));
    out.direction = out.recipient ? Direction::Entry : DirectionOf(cfop);
    if (out.direction == Direction::None)
        refuse(file, QStringLiteral("o CFOP %1 não é de entrada nem de saída; a nota não foi importada").arg(cfop));
    if (out.recipient && DirectionOf(cfop) != Direction::Exit)
        refuse(file, QStringLiteral("o CFOP %1 da nota de outro emitente não tem correspondente de entrada").arg(cfop));
}

// The person the invoice is booked under: the party registered or refreshed, else the
// company's default person.
void TLoadNfe::bookParty(const QString &file, InvoiceSide &side, Outcome &out)
{
    // A registration the persons register would refuse is refused here, before it is stored
    // for a later SINTEGRA or DMA run to stop on.
    if (const QString fault = nfe::RegistrationFault(*side.party); !fault.isEmpty())
        refuse(file, fault);
    out.pessoa = saveParticipant(*side.party, &side.facts);
    if (out.pessoa == 0)
        out.pessoa = pessoaPadrao;
    if (out.pessoa == 0)
        refuse(file, QStringLiteral("o %1 da nota não tem CNPJ nem CPF, e a empresa não tem pessoa padrão")
                         .arg(side.issuer ? QStringLiteral("destinatário") : QStringLiteral("emitente")));
}

// The party's RE_CONTRIBUINTE, which matters only when the regime's IPI or substitution counts
// an amount in the accounting value (they count only for contributors); "N" otherwise.
QString TLoadNfe::partyContributor(const Outcome &out, const InvoiceFacts &facts)
{
    QString contribuinte = QStringLiteral("N");
    MemoryDataSet *goodsTable = regimeTable(out.direction, false);
    bool countingTaxes = false;
    if (goodsTable && goodsTable->isActive())
        for (int taxId : {ImpostoIpi, ImpostoSubst}) {
            entry::TaxFlags f;
            if (taxId && entry::RegimeTaxFlags(*goodsTable, taxId, f))
                countingTaxes = countingTaxes || entry::TaxFlags::Counts(f.base) || entry::TaxFlags::Counts(f.imposto)
                                || entry::TaxFlags::Counts(f.isentas) || entry::TaxFlags::Counts(f.outras);
        }
    // A person found with the invoice's facts is read already; refreshing it keeps its flag.
    const int found = facts.registrado.empty() ? 0 : facts.pessoaCgc ? facts.pessoaCgc : facts.pessoaCpf;
    if (countingTaxes && found != 0 && found == out.pessoa) {
        contribuinte = facts.contribuinte;
    } else if (countingTaxes) {
        db::Statement &contrib = statement(QStringLiteral(
            "select re_contribuinte from representante where id_empresa = :e and id_representante = :p"));
        contrib.bind(QStringLiteral("e"), m_empresa);
        contrib.bind(QStringLiteral("p"), out.pessoa);
        contrib.open();
        if (contrib.next())
            contribuinte = contrib.value(0).toString().trimmed();
        contrib.close();
    }
    return contribuinte;
}

// A document typed or imported before under the same identity (party, species, series and
// number) is the same invoice, key or no key, whatever day it was booked on.
void TLoadNfe::refuseBookedInvoice(const NfeDocument &doc, const Header &h, const Outcome &out, const InvoiceSide &side,
                                   const QString &file)
{
    if (m_lines.empty())
        return;
    const entry::DocumentKind &kind =
        out.direction == Direction::Entry ? entry::DocumentKind::Purchase() : entry::DocumentKind::Sale();
    const fiscal::DocumentIdentity identity = identityOf(doc, out.pessoa);
    entry::BookedKey sameInvoice;
    sameInvoice.kind = &kind;
    sameInvoice.pessoa = out.pessoa;
    sameInvoice.numero = h.numero;
    sameInvoice.modelo = identity.modelo;
    sameInvoice.serie = identity.serie;
    const bool answered = side.facts.documentoLido && side.asked.kind == &kind && side.asked.numero == h.numero;
    const int booked = answered ? side.facts.documento : m_poster.FindBooked(sameInvoice).id;
    if (booked != 0)
        throw SysError(fiscal::AlreadyBookedText(identity, m_poster.BookedText(kind, booked),
                                                 QStringLiteral("Arquivo %1").arg(file)));
}

TLoadNfe::Outcome TLoadNfe::book(NfeDocument &doc, const QString &file, MonthReopener &months)
{
    Outcome out;
    InvoiceSide side = invoiceSide(doc, file);
    decideDirection(doc, file, side, out);
    bookParty(file, side, out);
    const QString contribuinte = partyContributor(out, side.facts);
    try {
        BuildLines(doc, out.direction, out.recipient, contribuinte);
    } catch (const db::DbError &) {
        throw;
    } catch (const SysError &e) {
        refuse(file, e.message());
    }
    const Header h = header(doc, out.pessoa, file, side.facts);
    refuseBookedInvoice(doc, h, out, side, file);
    if (!m_lines.empty()) {
        out.documento = PostDocument(h, out.direction);
        PostLines(out.documento, out.direction, h.custo);
        out.valorDocumento = m_goodsValue;
        months.Add(m_empresa, m_filial, h.entradaSaida);
    }
    if (!m_serviceLines.empty()) {
        out.servico = PostServiceDocument(h, out.direction);
        out.valorServico = m_servicesValue;
        months.Add(m_empresa, m_filial, h.entradaSaida);
    }
    return out;
}

// The header both of the invoice's documents carry: its identity, party, key and dates.
entry::ImportedHeader TLoadNfe::importedHeader(const Header &h) const
{
    entry::ImportedHeader out;
    out.numero = h.numero;
    out.serie = h.serie;
    out.especie = h.especie;
    out.pessoa = h.pessoa;
    out.tipo = QStringLiteral("1");
    out.chaveNfe = h.chave;
    return out;
}

int TLoadNfe::PostDocument(const Header &h, Direction direction)
{
    entry::ImportedHeader header = importedHeader(h);
    // A purchase is dated by its emission and entry, a sale by its exit.
    header.emissao = h.emissao;
    header.entrada = header.saida = h.entradaSaida;
    header.totais = {h.totIcms, h.totSubst, h.totIpi, h.totOutro, Money(), m_goodsValue};
    return m_poster.InsertHeader(direction == Direction::Entry ? entry::Book::Entrada : entry::Book::Saida, header);
}

void TLoadNfe::PostLines(int documento, Direction direction, int custo)
{
    const entry::Book book = direction == Direction::Exit ? entry::Book::Saida : entry::Book::Entrada;
    for (const Line &l : m_lines) {
        entry::ImportedLine line;
        line.cfop = l.cfop;
        line.imposto = l.imposto;
        line.base = l.base;
        line.aliquota = l.aliquota;
        line.valorImposto = l.valorImposto;
        line.isentas = l.isentas;
        line.outras = l.outras;
        line.valorIcms = l.icms;
        line.detalhe = 0;
        line.configuracao = configuracao(l.cfop);
        line.custo = custo;
        line.contabil = l.contabil;
        line.subIpi = false;
        m_poster.InsertLine(book, documento, line);
    }
}

int TLoadNfe::PostServiceDocument(const Header &h, Direction direction)
{
    // An entry's services are taken, an exit's rendered; both are dated and valued by their
    // own lines.
    const entry::Book book = direction == Direction::Entry ? entry::Book::ServicoTomado : entry::Book::ServicoPrestado;
    entry::ImportedHeader header = importedHeader(h);
    header.saida = h.entradaSaida;
    for (const Line &l : m_serviceLines)
        header.totais.iss += l.valorImposto;
    header.totais.contabil = m_servicesValue;
    header.custo = h.custo;
    header.configuracaoServico = h.configuracaoServico;
    const int id = m_poster.InsertHeader(book, header);
    for (const Line &l : m_serviceLines) {
        entry::ImportedLine line;
        line.imposto = l.imposto;
        line.base = l.base;
        line.aliquota = l.aliquota;
        line.valorImposto = l.valorImposto;
        line.isentas = l.isentas;
        line.outras = l.outras;
        line.contabil = l.contabil;
        m_poster.InsertLine(book, id, line);
    }
    return id;
}
