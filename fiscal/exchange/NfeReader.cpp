#include "fiscal/exchange/NfeReader.h"
#include "framework/routines/SystemErrors.h"

#include "framework/routines/Cp1252.h"
#include "framework/routines/RegistrationChecks.h"
#include "framework/routines/TextRoutines.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QVarLengthArray>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <deque>
#include <vector>

namespace {

const QString NfeNamespace = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

enum class Kind { Text, Digits, Amount, Date };

// One invoice being read: the document and the objects of the item (det) being read.
struct ReadState
{
    NfeDocument &doc;
    std::unique_ptr<TProdutoServicoNFe> prod;
    std::unique_ptr<TIcmsNormal_Subst> icmsNormal;
    std::unique_ptr<TIcmsNormal_Subst> icmsSubst;
    std::unique_ptr<TImpostosobreProdIndust> ipi;
    std::unique_ptr<TISSQN> iss;
    bool issGroup = false;   // the item has an ISSQN group: a service, whatever its amounts
    bool inItem() const { return prod != nullptr; }
};

using Slot = QString *(*)(ReadState &);

struct Mapping
{
    const char *path;  // below infNFe; "ender" stands for enderEmit/enderDest, "*" for any ICMS group
    Kind kind;
    int width;         // the widest text its column takes
    Slot slot;
};

#define PARTY(prefix, who)                                                                              \
    {prefix "/CNPJ", Kind::Digits, 14, [](ReadState &s) { return &s.doc.who.Cnpj; }},                   \
    {prefix "/CPF", Kind::Digits, 11, [](ReadState &s) { return &s.doc.who.Cpf; }},                     \
    {prefix "/xNome", Kind::Text, 60, [](ReadState &s) { return &s.doc.who.RazaoSocial; }},             \
    {prefix "/ender/xLgr", Kind::Text, 60, [](ReadState &s) { return &s.doc.who.Logradouro; }},         \
    {prefix "/ender/nro", Kind::Text, 60, [](ReadState &s) { return &s.doc.who.EnderecoParteA; }},      \
    {prefix "/ender/xCpl", Kind::Text, 60, [](ReadState &s) { return &s.doc.who.EnderecoParteB; }},     \
    {prefix "/ender/xBairro", Kind::Text, 60, [](ReadState &s) { return &s.doc.who.Bairro; }},          \
    {prefix "/ender/xMun", Kind::Text, 60, [](ReadState &s) { return &s.doc.who.NomeMunicipio; }},      \
    {prefix "/ender/cMun", Kind::Digits, 7, [](ReadState &s) { return &s.doc.who.CodigoMunicipio; }},   \
    {prefix "/ender/CEP", Kind::Digits, 8, [](ReadState &s) { return &s.doc.who.Cep; }},                \
    {prefix "/ender/fone", Kind::Digits, 14, [](ReadState &s) { return &s.doc.who.Telefone; }},         \
    {prefix "/ender/UF", Kind::Text, 2, [](ReadState &s) { return &s.doc.who.Uf; }},                    \
    {prefix "/IE", Kind::Text, 15, [](ReadState &s) { return &s.doc.who.InscricaoEstadual; }}

const Mapping Mappings[] = {
    {"ide/mod", Kind::Digits, 3, [](ReadState &s) { return &s.doc.identificacao.Modelo; }},
    {"ide/serie", Kind::Digits, 3, [](ReadState &s) { return &s.doc.identificacao.Serie; }},
    {"ide/nNF", Kind::Digits, 9, [](ReadState &s) { return &s.doc.identificacao.Numero; }},
    {"ide/dEmi", Kind::Date, 10, [](ReadState &s) { return &s.doc.identificacao.DataEmissao; }},
    {"ide/dhEmi", Kind::Date, 25, [](ReadState &s) { return &s.doc.identificacao.DataEmissao; }},
    {"ide/dSaiEnt", Kind::Date, 10, [](ReadState &s) { return &s.doc.identificacao.DataEntradaSaida; }},
    {"ide/dhSaiEnt", Kind::Date, 25, [](ReadState &s) { return &s.doc.identificacao.DataEntradaSaida; }},
    PARTY("emit", emitente),
    PARTY("dest", destinatario),
    {"dest/indIEDest", Kind::Digits, 1, [](ReadState &s) { return &s.doc.destinatario.IndicadorIE; }},
    {"det/prod/CFOP", Kind::Digits, 4, [](ReadState &s) { return &s.prod->CodigoFiscal; }},
    {"det/prod/vProd", Kind::Amount, 16, [](ReadState &s) { return &s.prod->ValorProduto; }},
    {"det/prod/vFrete", Kind::Amount, 16, [](ReadState &s) { return &s.prod->ValorFrete; }},
    {"det/prod/vSeg", Kind::Amount, 16, [](ReadState &s) { return &s.prod->ValorSeguro; }},
    {"det/prod/vDesc", Kind::Amount, 16, [](ReadState &s) { return &s.prod->ValorDesconto; }},
    {"det/prod/vOutro", Kind::Amount, 16, [](ReadState &s) { return &s.prod->ValorOutro; }},
    {"det/imposto/ICMS/*/CST", Kind::Digits, 2, [](ReadState &s) { return &s.prod->SituacaoIcms; }},
    {"det/imposto/ICMS/*/CSOSN", Kind::Digits, 3, [](ReadState &s) { return &s.prod->SituacaoIcms; }},
    {"det/imposto/ICMS/*/vICMSDeson", Kind::Amount, 16, [](ReadState &s) { return &s.prod->ValorIcmsDeson; }},
    {"det/imposto/ICMS/*/vFCPST", Kind::Amount, 16, [](ReadState &s) { return &s.prod->ValorFcpSt; }},
    {"det/imposto/II/vII", Kind::Amount, 16, [](ReadState &s) { return &s.prod->ValorII; }},
    {"det/impostoDevol/IPI/vIPIDevol", Kind::Amount, 16, [](ReadState &s) { return &s.prod->ValorIpiDevol; }},
    {"det/imposto/ICMS/*/vBC", Kind::Amount, 16, [](ReadState &s) { return &s.icmsNormal->BaseCalculo; }},
    {"det/imposto/ICMS/*/pICMS", Kind::Amount, 8, [](ReadState &s) { return &s.icmsNormal->Aliquota; }},
    {"det/imposto/ICMS/*/vICMS", Kind::Amount, 16, [](ReadState &s) { return &s.icmsNormal->Valor; }},
    {"det/imposto/ICMS/*/vBCST", Kind::Amount, 16, [](ReadState &s) { return &s.icmsSubst->BaseCalculoST; }},
    {"det/imposto/ICMS/*/pICMSST", Kind::Amount, 8, [](ReadState &s) { return &s.icmsSubst->AliquotaST; }},
    {"det/imposto/ICMS/*/vICMSST", Kind::Amount, 16, [](ReadState &s) { return &s.icmsSubst->ValorST; }},
    {"det/imposto/IPI/IPITrib/vBC", Kind::Amount, 16, [](ReadState &s) { return &s.ipi->BaseCalculo; }},
    {"det/imposto/IPI/IPITrib/pIPI", Kind::Amount, 8, [](ReadState &s) { return &s.ipi->Aliquota; }},
    {"det/imposto/IPI/IPITrib/vIPI", Kind::Amount, 16, [](ReadState &s) { return &s.ipi->Valor; }},
    {"det/imposto/ISSQN/vBC", Kind::Amount, 16, [](ReadState &s) { return &s.iss->BaseCalculo; }},
    {"det/imposto/ISSQN/vAliq", Kind::Amount, 8, [](ReadState &s) { return &s.iss->Aliquota; }},
    {"det/imposto/ISSQN/vISSQN", Kind::Amount, 16, [](ReadState &s) { return &s.iss->Valor; }},
    {"total/ICMSTot/vICMS", Kind::Amount, 16, [](ReadState &s) { return &s.doc.totais.TotalIcms; }},
    {"total/ICMSTot/vST", Kind::Amount, 16, [](ReadState &s) { return &s.doc.totais.TotalIcmsST; }},
    {"total/ICMSTot/vIPI", Kind::Amount, 16, [](ReadState &s) { return &s.doc.totais.TotalIpi; }},
    {"total/ICMSTot/vOutro", Kind::Amount, 16, [](ReadState &s) { return &s.doc.totais.TotalOutro; }},
    {"total/ICMSTot/vBC", Kind::Amount, 16, [](ReadState &s) { return &s.doc.totais.TotalBase; }},
    {"total/ICMSTot/vBCST", Kind::Amount, 16, [](ReadState &s) { return &s.doc.totais.TotalBaseST; }},
    {"total/ICMSTot/vProd", Kind::Amount, 16, [](ReadState &s) { return &s.doc.totais.TotalProdutos; }},
    {"total/ICMSTot/vFrete", Kind::Amount, 16, [](ReadState &s) { return &s.doc.totais.TotalFrete; }},
    {"total/ICMSTot/vSeg", Kind::Amount, 16, [](ReadState &s) { return &s.doc.totais.TotalSeguro; }},
    {"total/ICMSTot/vDesc", Kind::Amount, 16, [](ReadState &s) { return &s.doc.totais.TotalDesconto; }},
    {"total/ICMSTot/vII", Kind::Amount, 16, [](ReadState &s) { return &s.doc.totais.TotalII; }},
    {"total/ICMSTot/vICMSDeson", Kind::Amount, 16, [](ReadState &s) { return &s.doc.totais.TotalIcmsDeson; }},
    {"total/ICMSTot/vFCPST", Kind::Amount, 16, [](ReadState &s) { return &s.doc.totais.TotalFcpSt; }},
    {"total/ICMSTot/vIPIDevol", Kind::Amount, 16, [](ReadState &s) { return &s.doc.totais.TotalIpiDevol; }},
    {"total/ICMSTot/vNF", Kind::Amount, 16, [](ReadState &s) { return &s.doc.totais.TotalNota; }},
    {"total/ISSQNtot/vServ", Kind::Amount, 16, [](ReadState &s) { return &s.doc.totais.TotalServicos; }},
    {"total/ISSQNtot/vBC", Kind::Amount, 16, [](ReadState &s) { return &s.doc.totais.TotalBaseIss; }},
    {"total/ISSQNtot/vISS", Kind::Amount, 16, [](ReadState &s) { return &s.doc.totais.TotalIss; }},
};
#undef PARTY

// The table's paths and the names that end them, sorted once (by length, then text) and searched
// by halves: an element closes this way hundreds of times per invoice, hashing a text costs more
// here, and most steps compare lengths only.
const Mapping *findMapping(QStringView path)
{
    static const auto before = [](QStringView a, QStringView b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    };
    static const std::vector<std::pair<QString, const Mapping *>> byPath = [] {
        std::vector<std::pair<QString, const Mapping *>> v;
        for (const Mapping &m : Mappings)
            v.emplace_back(QString::fromLatin1(m.path), &m);
        std::sort(v.begin(), v.end(), [](const auto &x, const auto &y) { return before(x.first, y.first); });
        return v;
    }();
    const auto it = std::lower_bound(byPath.begin(), byPath.end(), path,
                                     [](const auto &entry, QStringView p) { return before(entry.first, p); });
    if (it == byPath.end() || it->first.size() != path.size()
        || std::memcmp(it->first.constData(), path.constData(), size_t(path.size()) * sizeof(QChar)) != 0)
        return nullptr;
    return it->second;
}

// Whether an element's name ends a path of the table (or is an item, which closes there).
bool isMappedName(QStringView name)
{
    static const std::vector<QString> names = [] {
        std::vector<QString> n{QStringLiteral("det")};
        for (const Mapping &m : Mappings)
            n.push_back(QString::fromLatin1(m.path).section(QLatin1Char('/'), -1));
        std::sort(n.begin(), n.end());
        n.erase(std::unique(n.begin(), n.end()), n.end());
        return n;
    }();
    return std::binary_search(names.begin(), names.end(), name,
                              [](const auto &a, const auto &b) { return QStringView(a) < QStringView(b); });
}

// The path below infNFe with the group names that vary folded into the table's forms, kept
// as the elements open and close (an element closes a hundred times per invoice, and the path
// is never built again from the open elements' names).
class TablePath
{
public:
    QStringView text() const { return QStringView(m_path.constData(), m_path.size()); }
    bool isEmpty() const { return m_levels.empty(); }
    void open(const QString &part)
    {
        const bool afterIcms = !m_levels.empty() && m_levels.back().icms;   // the last part is an unfolded "ICMS"
        m_levels.push_back({m_path.size(), false});
        if (m_levels.size() > 1)
            m_path.append(u'/');
        const char16_t first = part.isEmpty() ? u'\0' : part.front().unicode();
        if (first == u'e' && (part == QLatin1String("enderEmit") || part == QLatin1String("enderDest"))) {
            m_path.append(u"ender", 5);
        } else if (afterIcms && part.startsWith(QLatin1String("ICMS"))) {
            m_path.append(u'*');
        } else {
            m_path.append(reinterpret_cast<const char16_t *>(part.constData()), part.size());
            m_levels.back().icms = first == u'I' && part == QLatin1String("ICMS");
        }
    }
    void close()
    {
        m_path.resize(m_levels.back().size);
        m_levels.pop_back();
    }
    void clear()
    {
        m_path.clear();
        m_levels.clear();
    }

private:
    struct Level
    {
        qsizetype size;   // of the path before the part
        bool icms;
    };
    QVarLengthArray<char16_t, 256> m_path;
    std::vector<Level> m_levels;
};

// A date written "yyyy-MM-dd": ten plain digits and dashes of a real day are read straight,
// anything else as the date format reads it.
QDate dateOfText(const QString &text)
{
    if (text.size() == 10 && text.at(4) == u'-' && text.at(7) == u'-') {
        int parts[3] = {0, 0, 0};
        const int from[3] = {0, 5, 8}, to[3] = {4, 7, 10};
        bool digits = true;
        for (int p = 0; p < 3 && digits; ++p)
            for (int i = from[p]; i < to[p]; ++i) {
                const char16_t c = text.at(i).unicode();
                if (c < u'0' || c > u'9') {
                    digits = false;
                    break;
                }
                parts[p] = parts[p] * 10 + (c - u'0');
            }
        if (digits) {
            const QDate d(parts[0], parts[1], parts[2]);
            if (d.isValid())
                return d;
        }
    }
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

bool anyFilled(std::initializer_list<const QString *> fields)
{
    for (const QString *f : fields)
        if (!f->isEmpty())
            return true;
    return false;
}

class Reading
{
public:
    Reading(const QString &fileName, NfeDocument &doc) : m_file(QFileInfo(fileName).fileName()), m_state{doc} {}

    NfeReadResult run(const QByteArray &data, const NfeReader::Progress &progress);

private:
    template <class Source>
    NfeReadResult read(Source &xml, qint64 total, const NfeReader::Progress &progress);
    NfeReadResult refuse(const QString &cause) const
    {
        return {false, QStringLiteral("Arquivo %1: %2").arg(m_file, cause)};
    }
    QString leaf(QStringView path, const QString &text, QString *error);
    void closeItem();
    QString finish();

    QString m_file;
    ReadState m_state;
    int m_items = 0;
};

QString Reading::leaf(QStringView path, const QString &rawText, QString *error)
{
    const Mapping *m = findMapping(path);
    if (!m)
        return {};
    if (!m_state.inItem() && std::strncmp(m->path, "det/", 4) == 0)
        return {};
    QString text = rawText.trimmed();
    // The element's own name, for the messages only.
    const auto element = [&path] { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toString(); };
    if (m->kind == Kind::Text) {
        // Names and addresses go to a database of code page 1252, which would refuse an emoji or a
        // Chinese letter with the engine's own text: what it cannot hold becomes "?", and the
        // import says where.
        int replaced = 0;
        text = cp1252::replaceUnencodable(text, u'?', &replaced);
        if (replaced > 0 && !m_state.doc.textosTrocados.contains(path))
            m_state.doc.textosTrocados.append(path.toString());
    }
    if (text.size() > m->width) {
        *error = QStringLiteral("o elemento %1 (%2) passa de %3 caracteres").arg(element(), path).arg(m->width);
        return {};
    }
    QString value = text;
    switch (m->kind) {
    case Kind::Text:
        break;
    case Kind::Digits:
        if (!IsAllDigits(text)) {
            *error = QStringLiteral("o elemento %1 (%2) deve ter só dígitos: \"%3\"").arg(element(), path, text);
            return {};
        }
        break;
    case Kind::Amount: {
        Money amount;
        if (!Money::tryParse(text, amount) || text.isEmpty()) {
            *error = QStringLiteral("valor inválido no elemento %1 (%2): \"%3\"").arg(element(), path, text);
            return {};
        }
        // No amount of an invoice is below zero: a negative tax or base would book a debit as a
        // credit.
        if (amount.isNegative()) {
            *error = QStringLiteral("valor negativo no elemento %1 (%2): \"%3\"").arg(element(), path, text);
            return {};
        }
        break;
    }
    case Kind::Date:
        // 2.00 writes the date alone, 3.10 and 4.00 a date-time with its zone: the date is the
        // first ten characters either way.
        value = text.left(10);
        const QDate d = dateOfText(value);
        if (!d.isValid()) {
            *error = QStringLiteral("data inválida no elemento %1: \"%2\"").arg(element(), text);
            return {};
        }
        if (!NfeReader::acceptedDate(d)) {
            *error = QStringLiteral("data fora do período aceito (2006 até o ano que vem) no elemento %1: \"%2\"")
                         .arg(element(), text);
            return {};
        }
        break;
    }
    *m->slot(m_state) = value;
    return {};
}

void Reading::closeItem()
{
    ReadState &s = m_state;
    NfeDocument &doc = s.doc;
    const QString cfop = s.prod->CodigoFiscal;
    const QString number = s.prod->NumeroItem;
    if (doc.produtos.CodigoFiscal.isEmpty())
        doc.produtos.CodigoFiscal = cfop;
    // An item's ICMS goes to the list its kind names; the handed object chooses by its Tipo.
    auto addIcms = [&](std::unique_ptr<TIcmsNormal_Subst> item) {
        const QString kept = doc.icms.Tipo;
        doc.icms.Tipo = item->Tipo;
        item->SetAuxText(cfop);
        item->NumeroItem = number;
        doc.icms.AddToList(std::move(item));
        doc.icms.Tipo = kept;
    };
    if (anyFilled({&s.icmsNormal->BaseCalculo, &s.icmsNormal->Aliquota, &s.icmsNormal->Valor}))
        addIcms(std::move(s.icmsNormal));
    if (anyFilled({&s.icmsSubst->BaseCalculoST, &s.icmsSubst->AliquotaST, &s.icmsSubst->ValorST}))
        addIcms(std::move(s.icmsSubst));
    if (anyFilled({&s.ipi->BaseCalculo, &s.ipi->Aliquota, &s.ipi->Valor})) {
        s.ipi->SetAuxText(cfop);
        s.ipi->NumeroItem = number;
        doc.ipi.AddToList(std::move(s.ipi));
    }
    if (s.issGroup) {
        s.iss->SetAuxText(cfop);
        s.iss->NumeroItem = number;
        s.prod->Servico = true;
        doc.issqn.TemIssqn = true;
        doc.issqn.AddToList(std::move(s.iss));
    }
    doc.produtos.AddToList(std::move(s.prod));
    s.icmsNormal.reset();
    s.icmsSubst.reset();
    s.ipi.reset();
    s.iss.reset();
    s.issGroup = false;
}

QString Reading::finish()
{
    NfeDocument &doc = m_state.doc;
    TIdentificacaoNFE &ide = doc.identificacao;
    if (ide.Numero.isEmpty())
        return QStringLiteral("falta o número da nota (nNF)");
    if (ide.Modelo.isEmpty())
        return QStringLiteral("falta o modelo da nota (mod)");
    if (ide.DataEmissao.isEmpty())
        return QStringLiteral("falta a data de emissão (dEmi/dhEmi)");
    if (ide.DataEntradaSaida.isEmpty())
        ide.DataEntradaSaida = ide.DataEmissao;
    if (m_items == 0)
        return QStringLiteral("a nota não tem itens (det)");
    for (auto [party, who] : {std::pair{&doc.emitente, "emitente"}, std::pair{&doc.destinatario, "destinatário"}}) {
        if (!party->Cpf.isEmpty()) {
            if (!ValidaCPF(party->Cpf))
                return QStringLiteral("CPF do %1 inválido: %2").arg(QString::fromUtf8(who), party->Cpf);
            if (party->Cnpj.isEmpty())
                party->Cnpj = QStringLiteral("000") + party->Cpf;
        } else if (!party->Cnpj.isEmpty() && !ValidaCNPJ(party->Cnpj)) {
            return QStringLiteral("CNPJ do %1 inválido: %2").arg(QString::fromUtf8(who), party->Cnpj);
        }
    }
    if (doc.emitente.Cnpj.isEmpty())
        return QStringLiteral("falta o CNPJ ou CPF do emitente");
    return {};
}

// One pass over the bytes before the XML reader sees them, counting the attributes of every tag
// (comments, CDATA sections, declarations and processing instructions skipped whole): a tag with
// more than the limit is refused naming its line.
QString tagLimits(const QByteArray &data)
{
    const qsizetype n = data.size();
    const char *p = data.constData();
    auto skipTo = [&](qsizetype from, const char *end) {
        const qsizetype at = data.indexOf(end, from);
        return at < 0 ? n : at + qsizetype(qstrlen(end)) - 1;
    };
    auto at = [&](qsizetype i, const char *text) {
        const qsizetype len = qsizetype(qstrlen(text));
        return i + len <= n && std::memcmp(p + i, text, size_t(len)) == 0;
    };
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] != '<') {
            const void *next = std::memchr(p + i, '<', size_t(n - i));
            if (!next)
                break;
            i = static_cast<const char *>(next) - p;
        }
        if (at(i, "<!--")) {
            i = skipTo(i + 4, "-->");
        } else if (at(i, "<![CDATA[")) {
            i = skipTo(i + 9, "]]>");
        } else if (i + 1 < n && (p[i + 1] == '?' || p[i + 1] == '!')) {
            i = skipTo(i + 2, ">");
        } else {
            int attributes = 0;
            char quote = 0;
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                const char c = p[j];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    if (++attributes > NfeReader::MaxAttributes)
                        return QStringLiteral("a marca da linha %1 tem mais de %2 atributos")
                            .arg(data.left(i).count('\n') + 1)
                            .arg(NfeReader::MaxAttributes);
                } else if (c == '>') {
                    break;
                }
            }
            i = j;
        }
    }
    return {};
}

// The reading of the XML reader, through one interface with the quick reading's.
class QtSource
{
public:
    explicit QtSource(const QByteArray &data) : m_xml(data) {}
    bool atEnd() const { return m_xml.atEnd(); }
    QXmlStreamReader::TokenType readNext() { return m_xml.readNext(); }
    QStringView name() const { return m_xml.name(); }
    QString nameText() const { return m_xml.name().toString(); }
    QStringView namespaceUri() const { return m_xml.namespaceUri(); }
    qsizetype textSize() const { return m_xml.text().size(); }
    bool plainText(QByteArrayView &) const { return false; }
    void appendText(QString &to) const { to += m_xml.text(); }
    bool mappedName() const { return isMappedName(m_xml.name()); }
    QString attribute(QLatin1String name) const { return m_xml.attributes().value(name).toString(); }
    QString documentEncoding() const { return m_xml.documentEncoding().toString(); }
    qint64 characterOffset() const { return m_xml.characterOffset(); }
    bool hasError() const { return m_xml.hasError(); }
    qint64 lineNumber() const { return m_xml.lineNumber(); }
    QString errorString() const { return m_xml.errorString(); }

private:
    QXmlStreamReader m_xml;
};

const QString NoText;

// One token of the quick reading, as the XML reader would give it: views into the file's bytes
// and into texts kept beside the tokens, nothing of its own to allocate or free.
struct QuickToken
{
    QXmlStreamReader::TokenType type = QXmlStreamReader::NoToken;
    const QString *name = &NoText, *namespaceUri = &NoText;   // elements
    bool mapped = false;            // the name ends a path of the table
    QByteArrayView text;            // characters of plain ASCII, as written
    const QString *decoded = nullptr;   // other characters decoded; the declared encoding on StartDocument
    QByteArrayView id, nItem;       // the attributes the invoice's reading asks for, as written (UTF-8)
};

// The tokens of a file and the texts they point to (kept where they are while tokens are added).
struct QuickTokens
{
    std::vector<QuickToken> tokens;
    std::deque<QString> texts;
    const QString *keep(QString text)
    {
        texts.push_back(std::move(text));
        return &texts.back();
    }
};

// With a progress to ask, only a file of fewer tokens than the XML reader gives between two
// questions is read quickly: the questions are then the same (none).
constexpr size_t QuickProgressTokens = 1024;
// An invoice of the most items the reading takes has about a hundred thousand tokens.
constexpr size_t MaxQuickTokens = 250000;

// The quick reading: the tokens of a UTF-8 document written as an invoice is (elements without
// prefixes, attributes in quotes, text with the five named entities at most), checked as
// strictly as the XML reader checks them. Gives false for anything else, and the XML reader
// then reads the file.
class QuickReading
{
public:
    QuickReading(const QByteArray &data, QuickTokens &out, size_t maxTokens)
        : m_p(data.constData()), m_n(data.size()), m_out(out), m_maxTokens(maxTokens)
    {
    }

    bool run()
    {
        m_out.tokens.clear();
        m_out.texts.clear();
        m_out.tokens.reserve(size_t(qMin<qsizetype>(m_n / 6 + 8, 4096)));
        if (m_n >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_i = 3;
        QuickToken start;
        start.type = QXmlStreamReader::StartDocument;
        if (at("<?xml") && m_i + 5 < m_n && isSpace(m_p[m_i + 5])) {
            QString encoding;
            if (!declaration(encoding))
                return false;
            start.decoded = m_out.keep(encoding);
        }
        m_out.tokens.push_back(start);
        bool rootDone = false;
        while (true) {
            // Outside the root only white space (and no long run of it) may stand.
            const qsizetype from = m_i;
            while (m_i < m_n && isSpace(m_p[m_i]))
                ++m_i;
            if (m_i - from > 1024)
                return false;
            if (m_i >= m_n)
                break;
            if (rootDone || m_p[m_i] != '<' || m_i + 1 >= m_n || m_p[m_i + 1] == '/' || m_p[m_i + 1] == '!'
                || m_p[m_i + 1] == '?')
                return false;
            if (!element())
                return false;
            rootDone = true;
        }
        if (!rootDone)
            return false;
        QuickToken end;
        end.type = QXmlStreamReader::EndDocument;
        m_out.tokens.push_back(end);
        return true;
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool nameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    static bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    bool at(const char *text) const
    {
        const qsizetype len = qsizetype(std::strlen(text));
        return m_i + len <= m_n && std::memcmp(m_p + m_i, text, size_t(len)) == 0;
    }
    void skipSpace()
    {
        while (m_i < m_n && isSpace(m_p[m_i]))
            ++m_i;
    }
    // A name of ASCII letters, digits, '_', '-' and '.'; empty when there is none.
    QByteArrayView name()
    {
        const qsizetype from = m_i;
        if (m_i >= m_n || !nameStart(m_p[m_i]))
            return {};
        while (m_i < m_n && nameChar(m_p[m_i]))
            ++m_i;
        return QByteArrayView(m_p + from, m_i - from);
    }
    // "= value" after an attribute's name, blanks allowed around the sign.
    bool assignedValue(QByteArrayView &v)
    {
        skipSpace();
        if (m_i >= m_n || m_p[m_i] != '=')
            return false;
        ++m_i;
        skipSpace();
        return value(v);
    }
    // A quoted value without '<', '&' or characters the XML reader would change or refuse.
    bool value(QByteArrayView &v)
    {
        if (m_i >= m_n || (m_p[m_i] != '"' && m_p[m_i] != '\''))
            return false;
        const char quote = m_p[m_i++];
        const qsizetype from = m_i;
        while (m_i < m_n && m_p[m_i] != quote) {
            const unsigned char c = static_cast<unsigned char>(m_p[m_i]);
            if (c < 0x20 || c == '<' || c == '&' || !plainByte(m_i))
                return false;
            ++m_i;
        }
        if (m_i >= m_n)
            return false;
        v = QByteArrayView(m_p + from, m_i - from);
        ++m_i;
        return true;
    }
    // Not the start of U+FFFE or U+FFFF, which are no XML characters.
    bool plainByte(qsizetype i) const
    {
        return static_cast<unsigned char>(m_p[i]) != 0xEF || i + 2 >= m_n || static_cast<unsigned char>(m_p[i + 1]) != 0xBF
               || (static_cast<unsigned char>(m_p[i + 2]) != 0xBE && static_cast<unsigned char>(m_p[i + 2]) != 0xBF);
    }

    bool declaration(QString &encoding)
    {
        m_i += 5;
        const char *names[3] = {"version", "encoding", "standalone"};
        int next = 0;
        bool any = false;
        while (true) {
            const qsizetype before = m_i;
            skipSpace();
            if (at("?>")) {
                m_i += 2;
                return any;
            }
            if (m_i == before)
                return false;
            const QByteArrayView n = name();
            int which = -1;
            for (int k = next; k < 3 && which < 0; ++k)
                if (n == QByteArrayView(names[k]))
                    which = k;
            if (which < 0 || (which > 0 && !any))
                return false;
            QByteArrayView v;
            if (!assignedValue(v))
                return false;
            if (which == 0 && v != QByteArrayView("1.0"))
                return false;
            if (which == 1) {
                encoding = QString::fromLatin1(v);
                if (encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
                    return false;
            }
            if (which == 2 && v != QByteArrayView("yes") && v != QByteArrayView("no"))
                return false;
            any = true;
            next = which + 1;
        }
    }

    // Element names repeat: each becomes a text once per thread, kept in a small table with
    // whether it ends a path of the table. A name past the table's room is kept with the tokens.
    struct Name
    {
        const QString *text;
        bool mapped;
    };
    Name intern(QByteArrayView n)
    {
        struct Entry
        {
            QByteArray bytes;
            QString text;
            bool mapped;
        };
        struct Names
        {
            Names() { entries.reserve(512); }   // never moved: the texts given stay where they are
            std::array<int, 1024> table{};      // index + 1 into entries; 0: free
            std::vector<Entry> entries;
        };
        thread_local Names names;
        quint32 h = 2166136261u;
        for (const char c : n)
            h = (h ^ quint32(static_cast<unsigned char>(c))) * 16777619u;
        for (quint32 probe = 0; probe < names.table.size(); ++probe) {
            int &slot = names.table[(h + probe) % names.table.size()];
            if (slot == 0) {
                if (names.entries.size() >= 512)
                    break;
                QString text = QString::fromLatin1(n);
                const bool mapped = isMappedName(text);
                names.entries.push_back({n.toByteArray(), std::move(text), mapped});
                slot = int(names.entries.size());
                return {&names.entries.back().text, names.entries.back().mapped};
            }
            const Entry &e = names.entries[size_t(slot - 1)];
            if (e.bytes.size() == n.size() && std::memcmp(e.bytes.constData(), n.data(), size_t(n.size())) == 0)
                return {&e.text, e.mapped};
        }
        const QString *text = m_out.keep(QString::fromLatin1(n));
        return {text, isMappedName(*text)};
    }

    // The root element and all within it.
    bool element()
    {
        struct Open
        {
            QByteArrayView name;
            const QString *namespaceUri;
        };
        std::vector<Open> open;
        while (true) {
            // m_i is at '<'.
            if (m_i + 1 < m_n && m_p[m_i + 1] == '/') {
                m_i += 2;
                const QByteArrayView n = name();
                skipSpace();
                if (open.empty() || n.isEmpty() || n != open.back().name || m_i >= m_n || m_p[m_i] != '>')
                    return false;
                ++m_i;
                closeElement(open.back().name, open.back().namespaceUri);
                open.pop_back();
            } else {
                ++m_i;
                const QByteArrayView n = name();
                if (n.isEmpty())
                    return false;
                QuickToken t;
                t.type = QXmlStreamReader::StartElement;
                const Name interned = intern(n);
                t.name = interned.text;
                t.mapped = interned.mapped;
                t.namespaceUri = open.empty() ? &NoText : open.back().namespaceUri;
                std::vector<QByteArrayView> attributes;
                bool empty = false;
                while (true) {
                    const qsizetype before = m_i;
                    skipSpace();
                    if (m_i >= m_n)
                        return false;
                    if (m_p[m_i] == '>') {
                        ++m_i;
                        break;
                    }
                    if (m_p[m_i] == '/') {
                        if (m_i + 1 >= m_n || m_p[m_i + 1] != '>')
                            return false;
                        m_i += 2;
                        empty = true;
                        break;
                    }
                    if (m_i == before)
                        return false;
                    const QByteArrayView a = name();
                    if (a.isEmpty())
                        return false;
                    for (const QByteArrayView &seen : attributes)
                        if (seen == a)
                            return false;
                    // A tag of more is the attribute count's to refuse, naming its line.
                    if (attributes.size() >= size_t(NfeReader::MaxAttributes))
                        return false;
                    attributes.push_back(a);
                    QByteArrayView v;
                    if (!assignedValue(v))
                        return false;
                    if (a == QByteArrayView("xmlns")) {
                        if (v == QByteArrayView("http://www.w3.org/XML/1998/namespace")
                            || v == QByteArrayView("http://www.w3.org/2000/xmlns/"))
                            return false;
                        t.namespaceUri = m_out.keep(QString::fromUtf8(v));
                    } else if (a == QByteArrayView("Id")) {
                        t.id = v;
                    } else if (a == QByteArrayView("nItem")) {
                        t.nItem = v;
                    }
                }
                const QString *uri = t.namespaceUri;
                m_out.tokens.push_back(t);
                // Deep or huge documents are the XML reader's to refuse; past the caller's
                // limit the XML reader reads it.
                if (open.size() >= size_t(NfeReader::MaxDepth) || m_out.tokens.size() > m_maxTokens)
                    return false;
                if (empty)
                    closeElement(n, uri);
                else
                    open.push_back({n, uri});
            }
            if (open.empty())
                return true;
            // The text up to the next tag.
            const qsizetype from = m_i;
            bool entity = false, carriageReturn = false, blank = true, ascii = true;
            while (m_i < m_n && m_p[m_i] != '<') {
                const unsigned char c = static_cast<unsigned char>(m_p[m_i]);
                if (c > 0x20 && c < 0x7F && c != '&' && c != '>') {
                    blank = false;
                    ++m_i;
                    continue;
                }
                if (c >= 0x80)
                    ascii = false;
                if (c < 0x20) {
                    if (c == '\r')
                        carriageReturn = true;
                    else if (c != '\t' && c != '\n')
                        return false;
                } else {
                    if (c != ' ')
                        blank = false;
                    if (c == '&')
                        entity = true;
                    else if (c == '>' && m_i >= from + 2 && m_p[m_i - 1] == ']' && m_p[m_i - 2] == ']')
                        return false;
                    else if (!plainByte(m_i))
                        return false;
                }
                ++m_i;
            }
            if (m_i >= m_n)
                return false;
            if (m_i - from > NfeReader::MaxTextChars)
                return false;
            if (m_i > from && !characters(QByteArrayView(m_p + from, m_i - from), entity, carriageReturn, blank, ascii))
                return false;
            if (m_i + 1 < m_n && (m_p[m_i + 1] == '!' || m_p[m_i + 1] == '?'))
                return false;
        }
    }

    void closeElement(QByteArrayView n, const QString *uri)
    {
        QuickToken t;
        t.type = QXmlStreamReader::EndElement;
        const Name interned = intern(n);
        t.name = interned.text;
        t.mapped = interned.mapped;
        t.namespaceUri = uri;
        m_out.tokens.push_back(t);
    }

    bool characters(QByteArrayView raw, bool entity, bool carriageReturn, bool blank, bool ascii)
    {
        QuickToken t;
        t.type = QXmlStreamReader::Characters;
        if (carriageReturn) {
            // Line ends become "\n" as the XML reader makes them; only in white space, which
            // no field keeps.
            if (!blank || entity || raw.size() > 1024)
                return false;
            QByteArray lf;
            for (qsizetype k = 0; k < raw.size(); ++k) {
                if (raw[k] == '\r') {
                    lf += '\n';
                    if (k + 1 < raw.size() && raw[k + 1] == '\n')
                        ++k;
                } else {
                    lf += raw[k];
                }
            }
            t.decoded = m_out.keep(QString::fromLatin1(lf));
        } else if (!entity) {
            // Plain ASCII is decoded when the reading takes it (most text is never kept).
            if (ascii)
                t.text = raw;
            else
                t.decoded = m_out.keep(QString::fromUtf8(raw));
        } else {
            QByteArray plain;
            plain.reserve(raw.size());
            for (qsizetype k = 0; k < raw.size();) {
                if (raw[k] != '&') {
                    plain += raw[k++];
                    continue;
                }
                static const struct { const char *ref; char c; } named[] = {
                    {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
                bool known = false;
                for (const auto &e : named) {
                    const QByteArrayView ref(e.ref);
                    if (raw.sliced(k).startsWith(ref)) {
                        plain += e.c;
                        k += ref.size();
                        known = true;
                        break;
                    }
                }
                if (!known)
                    return false;
            }
            t.decoded = m_out.keep(QString::fromUtf8(plain));
        }
        m_out.tokens.push_back(t);
        return true;
    }

    const char *m_p;
    qsizetype m_n;
    qsizetype m_i = 0;
    QuickTokens &m_out;
    size_t m_maxTokens;
};

// The file's tokens, when the quick reading takes it whole within `maxTokens`.
bool quickTokens(const QByteArray &data, QuickTokens &out, size_t maxTokens)
{
    return QuickReading(data, out, maxTokens).run();
}

// The quick reading's tokens, given as the XML reader gives its own.
class QuickSource
{
public:
    explicit QuickSource(const QuickTokens &tokens) : m_tokens(tokens.tokens) {}
    bool atEnd() const { return m_next >= m_tokens.size(); }
    QXmlStreamReader::TokenType readNext()
    {
        m_at = &m_tokens[m_next++];
        return m_at->type;
    }
    QStringView name() const { return *m_at->name; }
    QString nameText() const { return *m_at->name; }
    QStringView namespaceUri() const { return *m_at->namespaceUri; }
    qsizetype textSize() const { return m_at->decoded ? m_at->decoded->size() : m_at->text.size(); }
    void appendText(QString &to) const
    {
        if (m_at->decoded) {
            if (to.isEmpty())
                to = *m_at->decoded;
            else
                to += *m_at->decoded;
        } else if (to.isEmpty()) {
            to = QString::fromLatin1(m_at->text);
        } else {
            to += QLatin1String(m_at->text);
        }
    }
    bool mappedName() const { return m_at->mapped; }
    // The characters as written, when they are plain ASCII.
    bool plainText(QByteArrayView &to) const
    {
        if (m_at->decoded)
            return false;
        to = m_at->text;
        return true;
    }
    QString attribute(QLatin1String name) const
    {
        const QByteArrayView v = name == QLatin1String("Id") ? m_at->id : name == QLatin1String("nItem") ? m_at->nItem
                                                                                                        : QByteArrayView();
        return v.data() ? QString::fromUtf8(v) : QString();
    }
    QString documentEncoding() const { return m_at->decoded ? *m_at->decoded : QString(); }
    qint64 characterOffset() const { return 0; }
    bool hasError() const { return false; }
    qint64 lineNumber() const { return 0; }
    QString errorString() const { return {}; }

private:
    const std::vector<QuickToken> &m_tokens;
    size_t m_next = 0;
    const QuickToken *m_at = nullptr;
};

NfeReadResult Reading::run(const QByteArray &data, const NfeReader::Progress &progress)
{
    if (data.size() > NfeReader::MaxFileBytes)
        return refuse(QStringLiteral("o arquivo passa de 16 MiB"));
    // A file the quick reading takes has no tag of more attributes than the limit, and the
    // count below would find none.
    // With a progress to ask, a file of more tokens than it takes quickly is not tokenized to
    // the end only to be read again by the XML reader.
    QuickTokens tokens;
    const bool quick = quickTokens(data, tokens, progress ? QuickProgressTokens - 1 : MaxQuickTokens);
    if (!quick) {
        if (const QString limit = tagLimits(data); !limit.isEmpty())
            return refuse(limit);
    }
    // The reader would take malformed bytes as replacement characters; a file that is not
    // UTF-8 is refused whole instead of posting mangled names. A file the quick reading took
    // whole (it ends on its root's closing tag) and whose bytes check as UTF-8 is not decoded
    // for it; any other file is.
    if (!quick || !data.isValidUtf8()) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        (void)QString(decoder.decode(data));
        if (decoder.hasError())
            return refuse(QStringLiteral("o arquivo não está em UTF-8"));
    }
    // A plain invoice is read from its bytes by the quick reading below; anything it does not
    // take (a comment, an entity, a prefix, a fault of the XML) goes through the XML reader,
    // which says what is wrong.
    if (quick && (!progress || tokens.tokens.size() < QuickProgressTokens)) {
        QuickSource quick(tokens);
        return read(quick, data.size(), progress);
    }
    QtSource xml(data);
    return read(xml, data.size(), progress);
}

template <class Source>
NfeReadResult Reading::read(Source &xml, qint64 total, const NfeReader::Progress &progress)
{
    QStringList stack;
    TablePath path;   // of the elements open below infNFe
    int infNFeDepth = -1;
    bool infNFeDone = false;
    QString text;
    QByteArrayView pending;   // the element's text while it is one run of plain ASCII, not yet decoded
    QString error;
    int tokens = 0;
    while (!xml.atEnd()) {
        if (progress && ++tokens % 2048 == 0 && !progress(xml.characterOffset(), total)) {
            NfeReadResult stopped = refuse(QStringLiteral("leitura cancelada pelo usuário"));
            stopped.cancelled = true;
            return stopped;
        }
        switch (xml.readNext()) {
        case QXmlStreamReader::StartDocument: {
            const QString encoding = xml.documentEncoding();
            if (!encoding.isEmpty() && encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
                return refuse(QStringLiteral("codificação %1 não aceita, só UTF-8").arg(encoding));
            break;
        }
        case QXmlStreamReader::DTD:
            // No entity of the file is ever expanded or fetched: an NF-e has no DTD.
            return refuse(QStringLiteral("o arquivo contém uma DTD, que uma NF-e não tem"));
        case QXmlStreamReader::EntityReference:
            return refuse(QStringLiteral("o arquivo usa a entidade %1").arg(xml.name().toString()));
        case QXmlStreamReader::StartElement: {
            const QString name = xml.nameText();
            const QStringView ns = xml.namespaceUri();
            if (stack.size() >= NfeReader::MaxDepth)
                return refuse(QStringLiteral("aninhamento de elementos passa de %1 níveis").arg(NfeReader::MaxDepth));
            if (stack.isEmpty() && name != QLatin1String("NFe") && name != QLatin1String("nfeProc"))
                return refuse(QStringLiteral("o elemento raiz %1 não é de uma NF-e").arg(name));
            // Elements of other namespaces (the signature) carry nothing of the invoice.
            const bool foreign = !ns.isEmpty() && ns != NfeNamespace;
            stack.append(foreign ? QStringLiteral("#") + name : name);
            pending = {};
            if (infNFeDepth >= 0 && stack.size() > infNFeDepth + 1)
                path.open(stack.last());
            text.clear();
            if (name == QLatin1String("infNFe") && !foreign && infNFeDepth < 0 && !infNFeDone) {
                infNFeDepth = int(stack.size()) - 1;
                QString key = xml.attribute(QLatin1String("Id"));
                if (key.startsWith(QLatin1String("NFe")))
                    key = key.mid(3);
                if (!NfeReader::validKey(key))
                    return refuse(QStringLiteral("chave de acesso inválida: \"%1\"").arg(key.left(60)));
                m_state.doc.identificacao.Chave = key;
            } else if (infNFeDepth >= 0 && stack.size() == infNFeDepth + 2 && name == QLatin1String("det")) {
                if (++m_items > NfeReader::MaxItems)
                    return refuse(QStringLiteral("a nota passa de %1 itens (det)").arg(NfeReader::MaxItems));
                m_state.prod = std::make_unique<TProdutoServicoNFe>();
                m_state.prod->NumeroItem = xml.attribute(QLatin1String("nItem")).left(3);
                m_state.icmsNormal = std::make_unique<TIcmsNormal_Subst>();
                m_state.icmsNormal->Tipo = QStringLiteral("0");
                m_state.icmsSubst = std::make_unique<TIcmsNormal_Subst>();
                m_state.icmsSubst->Tipo = QStringLiteral("1");
                m_state.ipi = std::make_unique<TImpostosobreProdIndust>();
                m_state.iss = std::make_unique<TISSQN>();
            } else if (m_state.inItem() && name == QLatin1String("ISSQN") && stack.size() >= 2
                       && stack.at(stack.size() - 2) == QLatin1String("imposto")) {
                m_state.issGroup = true;
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (text.size() + pending.size() + xml.textSize() > NfeReader::MaxTextChars)
                return refuse(QStringLiteral("o texto do elemento %1 passa de 64 KiB").arg(stack.value(stack.size() - 1)));
            // The white space between elements is most of the text, and no field keeps it: a
            // text of plain ASCII is decoded only when its element fills a field.
            if (text.isEmpty() && pending.isNull() && xml.plainText(pending))
                break;
            if (!pending.isNull()) {
                text = QString::fromLatin1(pending);
                pending = {};
            }
            xml.appendText(text);
            break;
        case QXmlStreamReader::EndElement: {
            // Most elements of an invoice (codes, units, quantities, the signature) fill no field:
            // their path is not even built.
            // (An element of another namespace is kept as "#" and its name, and ends no path.)
            if (infNFeDepth >= 0 && stack.size() > infNFeDepth + 1 && xml.mappedName()
                && !stack.last().startsWith(u'#')) {
                if (!pending.isNull()) {
                    text = QString::fromLatin1(pending);
                    pending = {};
                }
                leaf(path.text(), text, &error);
                if (!error.isEmpty())
                    return refuse(error);
                if (path.text() == QLatin1String("det") && m_state.inItem()) {
                    if (m_state.prod->CodigoFiscal.size() != 4)
                        return refuse(QStringLiteral("o item %1 não tem CFOP de quatro dígitos").arg(m_items));
                    closeItem();
                }
            } else if (stack.size() == infNFeDepth + 1) {
                infNFeDepth = -1;
                infNFeDone = true;
                path.clear();
            }
            if (infNFeDepth >= 0 && stack.size() > infNFeDepth + 1)
                path.close();
            stack.removeLast();
            text.clear();
            pending = {};
            break;
        }
        default:
            break;
        }
    }
    if (xml.hasError())
        return refuse(QStringLiteral("XML inválido na linha %1: %2").arg(xml.lineNumber()).arg(xml.errorString()));
    if (!infNFeDone)
        return refuse(QStringLiteral("falta o elemento infNFe"));
    const QString missing = finish();
    if (!missing.isEmpty())
        return refuse(missing);
    return {true, {}};
}

}  // namespace

bool NfeReader::validKey(const QString &key)
{
    if (key.size() != 44 || !IsAllDigits(key))
        return false;
    int sum = 0;
    int weight = 2;
    for (int i = 42; i >= 0; --i) {
        sum += key[i].digitValue() * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int rest = sum % 11;
    const int digit = rest < 2 ? 0 : 11 - rest;
    return key[43].digitValue() == digit;
}

namespace {

// The current year, read from the local clock at most once a minute: every date of every file
// is checked against it, and reading the local date each time (time zone included) cost more
// than the rest of the check.
int currentYear()
{
    struct Seen
    {
        std::time_t at = 0;
        int year = 0;
    };
    thread_local Seen seen;
    const std::time_t now = std::time(nullptr);
    if (seen.year == 0 || now < seen.at || now - seen.at >= 60) {
        seen.year = QDate::currentDate().year();
        seen.at = now;
    }
    return seen.year;
}

} // namespace

bool NfeReader::acceptedDate(const QDate &date)
{
    return date.isValid() && date.year() >= 2006 && date.year() <= currentYear() + 1;
}

NfeReadResult NfeReader::LoadXMLData(const QByteArray &data, const QString &fileName, NfeDocument &doc,
                                     const Progress &progress)
{
    return Reading(fileName, doc).run(data, progress);
}

NfeReadResult NfeReader::LoadXML(const QString &fileName, NfeDocument &doc, const Progress &progress)
{
    const QString shown = QFileInfo(fileName).fileName();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {false, QStringLiteral("Arquivo %1: não pode ser aberto (%2)").arg(shown, FileErrorText(file))};
    // Checked before reading: a huge file is refused without taking its size in memory.
    if (file.size() > MaxFileBytes)
        return {false, QStringLiteral("Arquivo %1: o arquivo passa de 16 MiB").arg(shown)};
    // Read in slices up to one byte past the limit: a single read of the limit would allocate
    // 16 MiB for every file, and a device without a size (a pipe) could otherwise run on.
    // The bytes go straight into the buffer, grown by slices as the device gives more.
    constexpr qint64 Slice = 64 * 1024;
    QByteArray data(qMin(file.size(), MaxFileBytes) + 1, Qt::Uninitialized);
    qint64 have = 0;
    while (have <= MaxFileBytes) {
        if (have == data.size())
            data.resize(qMin(have + Slice, MaxFileBytes + 1));
        const qint64 n = file.read(data.data() + have, data.size() - have);
        if (n <= 0)
            break;
        have += n;
    }
    data.truncate(have);
    return LoadXMLData(data, fileName, doc, progress);
}
