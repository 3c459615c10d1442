#include "fiscal/declarations/SintegraWriter.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/declarations/SintegraLayouts.h"
#include "fiscal/entry/EcfReductionText.h"
#include "framework/db/Statement.h"
#include "framework/routines/FixedWidth.h"
#include "framework/routines/RegistrationChecks.h"
#include "framework/routines/TextRoutines.h"
#include "framework/routines/DisplayFormats.h"

#include <QVector>
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

using fixedwidth::Record;

namespace sintegra {

bool CodeIn(const QString &code, const QString &list)
{
    return ContainsText(code.trimmed(), list);
}

qint64 LastSixDigits(qint64 number)
{
    return number < 0 ? 0 : number % 1000000;
}

} // namespace sintegra

using namespace sintegra;

namespace {

enum Movement { Entry, Exit };

// What the records ask of a document's species, asked once per species of the run (CodeIn
// folds and searches texts; a month has a handful of species and tens of thousands of lines).
struct Species
{
    bool printer = false;     // PDV, ECF, PV, CMR, BPR: days and notes, never records 50 to 71
    bool transport = false;   // CTR, CTA, CA: cargo notes of record 71
    bool invoice = false;     // NF, NEE, NFF, NFE: records 50 to 53
    bool bpr = false;
    bool upperNf = false, upperBpr = false, upperCfe = false;   // the species in capitals is NF, BPR, CF-e
    QString modelo71, modelo70, modelo50;
};

// One tax line group: a document's lines of one tax, fiscal code and rate.
struct Group
{
    qint64 documento = 0;
    int idImposto = 0;
    int species = 0;   // in the run's table of species
    QString especie, serie, imTipo, classe, cnpj, cpf, ie, uf, cfop;
    Money aliquota, base, imposto, isentas, outras, valorContabil;
    // A substitution line's own base raised by its margin (IT_TVA): the ST base of record 53.
    Money baseSt;
    // The line's share of the document's accounting value (the amounts its tax counts in the
    // assessment; IPI and ST for contributors only), and the totals of records 50 and 51: the
    // accounting value of the document's CFOP (goods, expenses, IPI and ST), told once.
    Money contabil, total50, total51;
    QDate data;
    qint64 numero = 0;
    // exits
    qint64 numeroFinal = 0;
    int linhasDocumento = 0;   // lines of the document (consumer notes)
    QDate dataCarga;
    QString serieCarga;
    qint64 notaCarga = 0;
    Money valorCarga;
    bool temRemetente = false;
    QString remCnpj, remCpf, remIe, remUf;
};

bool abroad(const QString &uf)
{
    return uf.trimmed().compare(QStringLiteral("EX"), Qt::CaseInsensitive) == 0;
}

// The party's CNPJ, or its CPF in fourteen digits; a party abroad (state "EX") has fourteen zeros,
// as the layout writes operations with the exterior.
QString partyCnpj(const QString &cgc, const QString &cpf, const QString &uf)
{
    if (abroad(uf))
        return QString(14, u'0');
    // Registers keep the numbers as typed; the file takes their digits.
    auto digits = [](const QString &s) {
        QString out = s.trimmed();
        for (const char *c : {".", "/", "-", " "})
            out.remove(QLatin1String(c));
        return out;
    };
    const QString c = digits(cgc);
    if (!c.isEmpty())
        return c;
    const QString p = digits(cpf);
    if (!p.isEmpty())
        return ZeroPadText(p, 14);
    return QString(14, u'0');
}

// The party's state registration without its separators; "ISENTO" for a party without one and
// for a party abroad.
QString partyIe(const QString &ie, const QString &uf)
{
    if (IsBlank(ie) || abroad(uf))
        return QStringLiteral("ISENTO");
    return InscricaoEstadualSemFormato(ie);
}

// The stored fiscal code "5.102" as "5102"; a code of four characters ("x.yy") gets a leading 0.
QString cfopDigits(const QString &stored)
{
    const QString s = stored.trimmed();
    if (s.size() == 4)
        return QStringLiteral("0") + s.left(1) + s.mid(2, 2);
    return s.left(1) + s.mid(2, 3);
}

} // namespace

struct SintegraWriter::Impl
{
    SintegraWriter &w;
    const SintegraOptions &o;
    fixedwidth::FileWriter &out;
    QString branchCnpj;

    void check()
    {
        if (w.KeepGoing && !w.KeepGoing())
            throw SilentAbort();
    }

    // The branch and period of a statement over the month (:e, :f, :d1, :d2).
    void bindPeriod(db::Statement &q) const
    {
        q.bind(QStringLiteral("e"), o.empresa);
        q.bind(QStringLiteral("f"), o.filial);
        q.bind(QStringLiteral("d1"), o.inicio);
        q.bind(QStringLiteral("d2"), o.fim);
    }

    void write(const fixedwidth::RecordLayout &layout, const Record &r, const QString &document = {})
    {
        write(layout, r, [&] { return document; });
    }

    // The document is named only when a record is refused: its text is made then.
    template <class Describe>
    void write(const fixedwidth::RecordLayout &layout, const Record &r, const Describe &document)
    {
        try {
            out.write(layout, r);
        } catch (const fixedwidth::FixedWidthError &e) {
            const QString name = document();
            if (name.isEmpty())
                throw;
            throw SysError(QStringLiteral("%1, documento %2").arg(e.message(), name));
        }
    }

    // The species of the run, each asked of its codes once.
    std::vector<Species> species;
    QHash<QString, int> speciesIndex;
    int speciesOf(const QString &especie);

    // The ICMS lines of each exit document of a fiscal printer (species ECF, PDV, PV, CF) summed
    // per rate, in rate order with an empty rate first: the analytic records 60A of its day.
    struct RateSums
    {
        Money base, isentas, outras;
    };
    QHash<qint64, std::map<std::pair<bool, Money>, RateSums>> printerLines;

    // The field as the companies register shows it, for the message of a blank one.
    static QString branchCaption(const QString &field)
    {
        static const std::pair<const char *, const char *> captions[] = {
            {"FL_CGC", "C.N.P.J. da filial"},
            {"FL_INSCRICAOESTADUAL", "Inscrição Estadual da filial"},
            {"EM_NOMERAZAO", "Razão Social da empresa"},
            {"MU_DESCRICAO", "Município da filial"},
            {"ID_UF", "UF do município da filial"},
            {"FL_FAX", "Fax da filial"},
            {"FL_ENDERECO", "Endereço da filial"},
            {"FL_COMPLEMENTO", "Complemento do endereço da filial"},
            {"FL_BAIRRO", "Bairro da filial"},
            {"FL_CEP", "Cep da filial"},
            {"FL_CONTATO", "Contato da filial"},
            {"FL_TEL", "Telefone da filial"},
        };
        for (const auto &[column, caption] : captions)
            if (field == QLatin1String(column))
                return QString::fromUtf8(caption);
        return field;
    }

    enum class BranchKind { Text, Digits, Registration };

    QString branchText(const QString &field, int width, BranchKind kind)
    {
        QString v = w.m_fiscal.Get_Filial(o.empresa, o.filial, QDate(o.fim.year(), o.fim.month(), 1), field, QString(), true)
                .toString()
                .trimmed();
        if (kind == BranchKind::Digits) {
            for (const char *c : {".", "/", "-", " ", "(", ")"})
                v.remove(QLatin1String(c));
        } else if (kind == BranchKind::Registration) {
            // Written without its separators; one that is still too long is refused by its field.
            v = InscricaoEstadualSemFormato(v);
        } else {
            // Names and addresses are cut to the field, as the layout allows.
            v = v.left(width);
        }
        if (IsBlank(v) && w.Warning)
            w.Warning(QStringLiteral("O campo [ %1 ] está em branco !").arg(branchCaption(field)));
        return v;
    }

    QString seriesOf(const QString &serie) const
    {
        const QString s = serie.trimmed();
        if (o.ocultarSerie || s == u"0")
            return QString();
        return s;
    }

    bool ufPasses(const QString &uf) const
    {
        return o.uf.trimmed().isEmpty() || uf.trimmed() == o.uf.trimmed();
    }

    QString describe(const Group &g) const
    {
        return QStringLiteral("%1 de %2").arg(g.numero).arg(display::dateText(g.data));
    }

    std::vector<Group> readMovement(Movement m);
    void writeGroups(const std::vector<Group> &groups, Movement m, const QString &recordType, const QString &taxType,
                     int &counter);
    void writePrinterDays(int &counter);
    void writeConsumerNotes(const std::vector<Group> &exits, int &counter);
};

QString sintegra::MovementStatement(bool exits)
{
    // Every join is an outer join, so the month's documents are read first through the date
    // index and their lines, tax, person, municipality and CFOP by key. As inner joins the
    // optimizer may start from the lines of the branch (or from a small table and then the
    // lines), reading every month the branch holds on each run; it did so wherever the index
    // statistics had never been computed, as in a database made by the scripts. The lines and
    // every look-up are required (foreign keys), and a document without lines is left out by
    // the condition on the line, so the rows are those of inner joins.
    return exits
        ? QStringLiteral(
              "select l.id_lancamento, l.la_nota_fiscal_inicial, l.la_especie, l.la_serie, l.la_saida, "
              "l.la_valor_contabil, r.re_cgc, r.re_cpf, r.re_inscricao_estadual, m.id_uf, im.im_tipo, "
              "cf.cf_classe_fiscal, i.id_imposto, i.id_codigo_fiscal, i.it_valor_base, i.it_aliquota, "
              "i.it_valor_imposto, i.it_valor_isentas, i.it_valor_outras, "
              "l.la_nota_fiscal_final, i.it_tva, im.im_base, im.im_imposto, im.im_isentas, im.im_outras, "
              "r.re_contribuinte "
              "from lancamento_saida l "
              "left join item_lancamento_saida i on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial "
              " and i.id_lancamento = l.id_lancamento "
              "left join imposto im on im.id_imposto = i.id_imposto "
              "left join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
              "left join municipio m on m.id_municipio = r.id_municipio "
              "left join codigo_fiscal cf on cf.id_codigo_fiscal = i.id_codigo_fiscal "
              "where l.id_empresa = :e and l.id_filial = :f and l.la_saida between :d1 and :d2 "
              "and i.id_lancamento is not null")
        : QStringLiteral(
              "select l.id_lancamento, l.la_nota_fiscal, l.la_especie, l.la_serie, l.la_entrada, "
              "l.la_valor_contabil, r.re_cgc, r.re_cpf, r.re_inscricao_estadual, m.id_uf, im.im_tipo, "
              "cf.cf_classe_fiscal, i.id_imposto, i.id_codigo_fiscal, i.it_valor_base, i.it_aliquota, "
              "i.it_valor_imposto, i.it_valor_isentas, i.it_valor_outras, "
              "cast(null as integer), i.it_tva, im.im_base, im.im_imposto, im.im_isentas, im.im_outras, "
              "r.re_contribuinte "
              "from lancamento_entrada l "
              "left join item_lancamento_entrada i on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial "
              " and i.id_lancamento = l.id_lancamento "
              "left join imposto im on im.id_imposto = i.id_imposto "
              "left join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
              "left join municipio m on m.id_municipio = r.id_municipio "
              "left join codigo_fiscal cf on cf.id_codigo_fiscal = i.id_codigo_fiscal "
              "where l.id_empresa = :e and l.id_filial = :f and l.la_entrada between :d1 and :d2 "
              "and i.id_lancamento is not null");
}

std::vector<Group> SintegraWriter::Impl::readMovement(Movement m)
{
    const bool exit = m == Exit;
    const QString sql = sintegra::MovementStatement(exit);
    db::Statement q(w.m_conn, sql);
    bindPeriod(q);

    // Every line once, as it comes; they are put in order here (date, series, number, document,
    // tax, CFOP, rate), where sorting costs less than in the server.
    std::vector<Group> rows;
    rows.reserve(4096);
    for (q.open(); q.next();) {
        check();
        Group g;
        g.documento = q.value(0).toInt();
        g.numero = q.value(1).toInt();
        const QString especie = q.value(2).toString();
        g.especie = especie.trimmed();
        g.species = speciesOf(g.especie);
        g.serie = q.value(3).toString().trimmed();
        g.data = q.value(4).toDate();
        g.valorContabil = q.value(5).toMoney();
        g.cnpj = q.value(6).toString();
        g.cpf = q.value(7).toString();
        g.ie = q.value(8).toString();
        g.uf = q.value(9).toString().trimmed();
        g.imTipo = q.value(10).toString().trimmed();
        g.classe = q.value(11).toString().trimmed();
        g.idImposto = int(q.value(12).toInt());
        g.cfop = q.value(13).toString();
        g.base = q.value(14).toMoney();
        g.aliquota = q.value(15).toMoney();
        g.imposto = q.value(16).toMoney();
        g.isentas = q.value(17).toMoney();
        g.outras = q.value(18).toMoney();
        // The substitution base as the line books it: its base raised by its margin, to the
        // cent, as the substitution tax is worked out; a line without a margin holds the ST base.
        const Money margem = q.isNull(20) ? Money() : q.value(20).toMoney();
        g.baseSt = margem > Money() ? (g.base + g.base.percent(margem)).inCents() : g.base;
        const auto counts = [&](int column) {
            const QString flag = q.value(column).toString().trimmed();
            return flag == u"2" || flag == u"3";
        };
        const bool contribuinte = q.value(25).toString().trimmed() == u"S";
        if (contribuinte || (g.imTipo != u"00" && g.imTipo != u"03"))
            g.contabil = (counts(21) ? g.base : Money()) + (counts(22) ? g.imposto : Money())
                + (counts(23) ? g.isentas : Money()) + (counts(24) ? g.outras : Money());
        if (exit) {
            g.numeroFinal = q.value(19).toInt();
            // As the day's analytic lines are read by the printer days' own statement: the
            // species as stored (CHAR, its trailing blanks gone) and the tax kind exactly "02".
            if ((especie == u"ECF" || especie == u"PDV" || especie == u"PV" || especie == u"CF")
                && q.value(10).toString() == u"02") {
                RateSums &sums = printerLines[g.documento][{!q.isNull(15), g.aliquota}];
                sums.base += g.base;
                sums.isentas += g.isentas;
                sums.outras += g.outras;
            }
        }
        rows.push_back(std::move(g));
    }
    if (exit) {
        // The cargo of transport documents (record 71) is read per document, apart from the lines.
        db::Statement c(w.m_conn, QStringLiteral(
            "select l.id_lancamento, l.la_data_emissao_carga, l.la_serie_carga, l.la_nota_carga, l.la_valor_carga, "
            "rd.re_cgc, rd.re_cpf, rd.re_inscricao_estadual, md.id_uf "
            "from lancamento_saida l "
            "left join representante rd on rd.id_empresa = l.id_empresa "
            " and rd.id_representante = l.id_remetente_destinatario "
            "left join municipio md on md.id_municipio = rd.id_municipio "
            "where l.id_empresa = :e and l.id_filial = :f and l.la_saida between :d1 and :d2 "
            "and (l.id_remetente_destinatario is not null or l.la_nota_carga is not null "
            " or l.la_data_emissao_carga is not null or l.la_serie_carga is not null or l.la_valor_carga <> 0)"));
        bindPeriod(c);
        QHash<qint64, Group> cargo;
        for (c.open(); c.next();) {
            check();
            Group g;
            g.dataCarga = c.value(1).toDate();
            g.serieCarga = c.value(2).toString();
            g.notaCarga = c.value(3).toInt();
            g.valorCarga = c.value(4).toMoney();
            g.temRemetente = !c.value(5).isNull() || !c.value(6).isNull() || !c.value(8).isNull();
            g.remCnpj = c.value(5).toString();
            g.remCpf = c.value(6).toString();
            g.remIe = c.value(7).toString();
            g.remUf = c.value(8).toString().trimmed();
            cargo.insert(c.value(0).toInt(), g);
        }
        if (!cargo.isEmpty())
            for (Group &g : rows) {
                const auto it = cargo.constFind(g.documento);
                if (it == cargo.constEnd())
                    continue;
                g.dataCarga = it->dataCarga;
                g.serieCarga = it->serieCarga;
                g.notaCarga = it->notaCarga;
                g.valorCarga = it->valorCarga;
                g.temRemetente = it->temRemetente;
                g.remCnpj = it->remCnpj;
                g.remCpf = it->remCpf;
                g.remIe = it->remIe;
                g.remUf = it->remUf;
            }
    }
    auto key = [](const Group &g) {
        return std::tie(g.data, g.serie, g.numero, g.documento, g.idImposto, g.cfop, g.aliquota);
    };
    std::vector<Group *> order;
    order.reserve(rows.size());
    for (Group &g : rows)
        order.push_back(&g);
    std::stable_sort(order.begin(), order.end(), [&](const Group *a, const Group *b) { return key(*a) < key(*b); });

    // The lines of one document, tax, CFOP and rate make one group. The key holds the document,
    // so two parties' notes of the same date, series and number stay apart, and there is no
    // sentinel: a 0 % line is a group like any other.
    std::vector<Group> groups;
    groups.reserve(rows.size());
    std::size_t firstOfDocument = 0;
    auto closeDocument = [&] {
        for (std::size_t i = firstOfDocument; i < groups.size(); ++i)
            groups[i].linhasDocumento = int(groups.size() - firstOfDocument);
        firstOfDocument = groups.size();
    };
    for (Group *rowp : order) {
        Group &row = *rowp;
        check();
        if (!groups.empty()) {
            Group &last = groups.back();
            if (last.documento == row.documento && last.idImposto == row.idImposto && last.cfop == row.cfop
                && last.aliquota == row.aliquota) {
                last.base += row.base;
                last.baseSt += row.baseSt;
                last.contabil += row.contabil;
                last.imposto += row.imposto;
                last.isentas += row.isentas;
                last.outras += row.outras;
                continue;
            }
            if (last.documento != row.documento)
                closeDocument();
        }
        groups.push_back(std::move(row));
    }
    closeDocument();

    // Records 50 and 51 tell the document's total per CFOP: the ICMS groups their own amounts,
    // the first of them also what the CFOP's other lines add to the accounting value (the IPI and
    // ST of a contributor); the first IPI group of the CFOP the whole of it.
    struct CfopValue
    {
        Money icms, others;
        std::size_t firstIcms = SIZE_MAX, firstIpi = SIZE_MAX;
    };
    std::map<std::pair<qint64, QString>, CfopValue> values;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        Group &g = groups[i];
        CfopValue &v = values[{g.documento, g.cfop}];
        g.total50 = g.base + g.isentas + g.outras;
        if (g.imTipo == u"02") {
            v.icms += g.total50;
            if (v.firstIcms == SIZE_MAX)
                v.firstIcms = i;
            continue;
        }
        v.others += g.contabil;
        if (g.imTipo == u"03" && v.firstIpi == SIZE_MAX)
            v.firstIpi = i;
    }
    for (const auto &[key, v] : values) {
        if (v.firstIcms != SIZE_MAX)
            groups[v.firstIcms].total50 += v.others;
        if (v.firstIpi != SIZE_MAX)
            groups[v.firstIpi].total51 = v.icms + v.others;
    }
    return groups;
}

int SintegraWriter::Impl::speciesOf(const QString &especie)
{
    if (const auto it = speciesIndex.constFind(especie); it != speciesIndex.constEnd())
        return it.value();
    Species s;
    s.printer = CodeIn(especie, QStringLiteral("PDV_ECF_PV_CMR_BPR"));
    s.transport = CodeIn(especie, QStringLiteral("CTR")) || CodeIn(especie, QStringLiteral("CTA"))
        || CodeIn(especie, QStringLiteral("CA"));
    s.invoice = CodeIn(especie, QStringLiteral("NF")) || CodeIn(especie, QStringLiteral("NEE"))
        || CodeIn(especie, QStringLiteral("NFF")) || CodeIn(especie, QStringLiteral("NFE"));
    s.bpr = CodeIn(especie, QStringLiteral("BPR"));
    const QString upper = especie.toUpper();
    s.upperNf = upper == u"NF";
    s.upperBpr = upper == u"BPR";
    s.upperCfe = upper == u"CFE";
    s.modelo71 = CodeIn(especie, QStringLiteral("CTR")) ? QStringLiteral("08")
               : CodeIn(especie, QStringLiteral("CA"))  ? QStringLiteral("10")
                                                         : QStringLiteral("09");
    s.modelo70 = CodeIn(especie, QStringLiteral("CTE"))   ? QStringLiteral("57")
               : CodeIn(especie, QStringLiteral("CTR")) ? QStringLiteral("08")
               : CodeIn(especie, QStringLiteral("CA"))  ? QStringLiteral("10")
               : CodeIn(especie, QStringLiteral("CTA")) ? QStringLiteral("09")
                                                         : QStringLiteral("07");
    s.modelo50 = CodeIn(especie, QStringLiteral("NEE")) ? QStringLiteral("06")
               : (CodeIn(especie, QStringLiteral("NF")) || CodeIn(especie, QStringLiteral("NFF")))
                   ? QStringLiteral("01")
               : CodeIn(especie, QStringLiteral("NFE")) ? QStringLiteral("55")
                                                         : QStringLiteral("01");
    const int index = int(species.size());
    species.push_back(std::move(s));
    speciesIndex.insert(especie, index);
    return index;
}

void SintegraWriter::Impl::writeGroups(const std::vector<Group> &groups, Movement m, const QString &recordType,
                                       const QString &taxType, int &counter)
{
    const bool is70 = recordType == u"70";
    const bool is71 = recordType == u"71";
    if (is71 && m == Entry)
        return;   // transport cargo is told for exits only
    const fixedwidth::RecordLayout &layout = *LayoutOf(recordType);
    qint64 lastCargo = 0;
    // Where the record has a subseries, the series is its first character.
    const bool subseries = layout.field(QStringLiteral("SUBSERIE")) != nullptr;
    // Each record takes of the line's values the fields its table has, under its own names
    // (the tax of a 50 is VALOR_ICMS, of a 51 VALOR_IPI, of a 53 ICMS_RETIDO). Which fields
    // those are is asked once per pass; every record of the pass then sets the same fields in
    // the same order, so one record is filled again for each line.
    enum Put { Tipo, Cnpj, Ie, Data, Uf, Modelo, Serie, Subserie, Numero, Cfop, Emitente, ValorTotal, BaseIcms,
               BaseSt, ValorIcms, ValorIpi, IcmsRetido, Isenta, IsentaIpi, Outras, OutrasIpi, Aliquota, Frete,
               Situacao, PutCount };
    static const QString names[PutCount] = {
        QStringLiteral("TIPO"), QStringLiteral("CNPJ"), QStringLiteral("IE"), QStringLiteral("DATA"),
        QStringLiteral("UF"), QStringLiteral("MODELO"), QStringLiteral("SERIE"), QStringLiteral("SUBSERIE"),
        QStringLiteral("NUMERO"), QStringLiteral("CFOP"), QStringLiteral("EMITENTE"), QStringLiteral("VALOR_TOTAL"),
        QStringLiteral("BASE_ICMS"), QStringLiteral("BASE_ST"), QStringLiteral("VALOR_ICMS"),
        QStringLiteral("VALOR_IPI"), QStringLiteral("ICMS_RETIDO"), QStringLiteral("ISENTA"),
        QStringLiteral("ISENTA_IPI"), QStringLiteral("OUTRAS"), QStringLiteral("OUTRAS_IPI"),
        QStringLiteral("ALIQUOTA"), QStringLiteral("FRETE"), QStringLiteral("SITUACAO")};
    bool has[PutCount];
    for (int i = 0; i < PutCount; ++i)
        has[i] = layout.field(names[i]) != nullptr;
    Record r;
    for (const Group &g : groups) {
        check();
        const Species &sp = species[g.species];
        if (sp.printer || g.imTipo != taxType)
            continue;
        if (is71) {
            if (!sp.transport)
                continue;
            // One record per cargo note of the document, whatever its tax lines: a document
            // without a note has no record 71 (a blank UF, zero CNPJ and no date are refused).
            if (g.notaCarga <= 0 || g.documento == lastCargo)
                continue;
            lastCargo = g.documento;
            if (!g.temRemetente || g.remUf.isEmpty() || !g.dataCarga.isValid())
                throw SysError(QStringLiteral("Registro [71]: a nota %1 da carga do conhecimento %2 precisa do "
                                              "remetente ou destinatário (com o seu município) e da data de emissão")
                                   .arg(g.notaCarga)
                                   .arg(describe(g)));
        } else if (is70) {
            if (g.classe != u"07")
                continue;
        } else {
            if (g.classe == u"07" || !sp.invoice || g.serie.contains(u'D', Qt::CaseInsensitive))
                continue;
        }
        if (!is71 && !ufPasses(g.uf))
            continue;

        const QString cnpj = partyCnpj(g.cnpj, g.cpf, g.uf);
        const QString serie = seriesOf(g.serie);
        const QString &modelo = is71 ? sp.modelo71 : g.classe == u"07" ? sp.modelo70 : sp.modelo50;
        // Own documents are the exits, and entries the branch issued to itself.
        const QString emitente = (m == Exit || cnpj == branchCnpj) ? QStringLiteral("P") : QStringLiteral("T");
        const Money total = recordType == u"50" ? g.total50 : recordType == u"51" ? g.total51
                                                                                    : g.base + g.isentas + g.outras;
        auto put = [&](Put field, const fixedwidth::Value &value) {
            if (has[field])
                r.set(names[field], value);
        };
        put(Tipo, recordType);
        put(Cnpj, cnpj);
        if (has[Ie])
            put(Ie, partyIe(g.ie, g.uf));
        put(Data, g.data);
        put(Uf, g.uf);
        put(Modelo, modelo);
        if (has[Serie])
            put(Serie, subseries ? serie.left(1) : serie);
        if (has[Subserie])
            put(Subserie, serie.mid(1, 2));
        put(Numero, LastSixDigits(g.numero));
        if (has[Cfop])
            put(Cfop, cfopDigits(g.cfop));
        put(Emitente, emitente);
        put(ValorTotal, total);
        put(BaseIcms, g.base);
        put(BaseSt, g.baseSt);
        put(ValorIcms, g.imposto);
        put(ValorIpi, g.imposto);
        put(IcmsRetido, g.imposto);
        put(Isenta, g.isentas);
        put(IsentaIpi, g.isentas);
        put(Outras, g.outras);
        put(OutrasIpi, g.outras);
        put(Aliquota, g.aliquota);
        put(Frete, QStringLiteral("1"));
        put(Situacao, QStringLiteral("N"));
        if (is71) {
            // The note's sender or addressee, abroad or not, by its own state.
            r.set(QStringLiteral("UF_NOTA"), g.remUf);
            r.set(QStringLiteral("CNPJ_NOTA"), partyCnpj(g.remCnpj, g.remCpf, g.remUf));
            r.set(QStringLiteral("IE_NOTA"), partyIe(g.remIe, g.remUf));
            r.set(QStringLiteral("DATA_NOTA"), g.dataCarga);
            r.set(QStringLiteral("MODELO_NOTA"), QStringLiteral("01"));
            r.set(QStringLiteral("SERIE_NOTA"), seriesOf(g.serieCarga));
            r.set(QStringLiteral("NUMERO_NOTA"), LastSixDigits(g.notaCarga));
            r.set(QStringLiteral("VALOR_NOTA"), g.valorCarga);
        }
        write(layout, r, [&] { return describe(g); });
        ++counter;
    }
}

void SintegraWriter::Impl::writePrinterDays(int &counter)
{
    db::Statement q(w.m_conn, QStringLiteral(
        "select l.id_lancamento, l.la_nota_fiscal_inicial, l.la_nota_fiscal_final, l.la_especie, l.la_saida, "
        "l.la_valor_contabil, l.id_ecf, m.id_uf, "
        "(select first 1 i.it_observacao from item_lancamento_saida i where i.id_empresa = l.id_empresa "
        "  and i.id_filial = l.id_filial and i.id_lancamento = l.id_lancamento "
        "  and i.it_observacao containing 'GT=') "
        "from lancamento_saida l "
        "left join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
        "left join municipio m on m.id_municipio = r.id_municipio "
        "where l.id_empresa = :e and l.id_filial = :f and l.la_saida between :d1 and :d2 "
        "and l.la_especie in ('ECF', 'PDV', 'PV', 'CF') "
        "order by l.la_saida, l.id_lancamento"));
    bindPeriod(q);

    struct Day
    {
        qint64 documento, inicial, final_;
        QString especie, uf, resumo;
        QDate data;
        Money contabil;
        int ecf;
        bool temEcf;
    };
    QVector<Day> days;
    QHash<int, std::pair<QString, QString>> printers;   // number and serial of each printer
    for (q.open(); q.next();) {
        check();
        days.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toString().trimmed(),
                     q.value(7).toString().trimmed(), q.value(8).toString(), q.value(4).toDate(),
                     q.value(5).toMoney(), int(q.value(6).toInt()), !q.value(6).isNull()});
    }
    for (const Day &d : days) {
        check();
        if (!ufPasses(d.uf))
            continue;
        QString numero = QStringLiteral("001");
        QString serie = QString(20, u'0');
        if (d.temEcf) {
            // A month's days come from a few printers: each is read once.
            auto it = printers.constFind(d.ecf);
            if (it == printers.constEnd()) {
                const QString n =
                    w.m_fiscal.Get_ECF(o.empresa, o.filial, d.ecf, QStringLiteral("ECF_NUMERO"), numero).toString().trimmed();
                const QString sf = w.m_fiscal.Get_ECF(o.empresa, o.filial, d.ecf, QStringLiteral("ECF_SERIE_FABRICACAO"), serie)
                                       .toString()
                                       .trimmed();
                it = printers.insert(d.ecf, {n, sf});
            }
            numero = it->first;
            serie = it->second;
        }
        const QString document = QStringLiteral("%1 de %2").arg(d.inicial).arg(display::dateText(d.data));
        // The day's summary in any form the system writes; a "GT=" without digits stops the run.
        const bool hasGrandTotal = d.resumo.contains(QStringLiteral("GT="), Qt::CaseInsensitive);
        EcfReduction s;
        try {
            s = ParseEcfText(d.resumo);
        } catch (const SysError &e) {
            throw SysError(QStringLiteral("%1 - documento %2").arg(e.message(), document));
        }
        const QString modelo = CodeIn(d.especie, QStringLiteral("ECF_CMR")) ? QStringLiteral("2D")
                               : ContainsText(QStringLiteral("PDV"), d.especie) ? QStringLiteral("2C")
                               : ContainsText(QStringLiteral("CF"), d.especie)  ? QStringLiteral("2B")
                                                                                 : QStringLiteral("01");
        Record m{{QStringLiteral("TIPO"), QStringLiteral("60")},
                 {QStringLiteral("SUBTIPO"), QStringLiteral("M")},
                 {QStringLiteral("DATA"), d.data},
                 {QStringLiteral("SERIE"), serie},
                 {QStringLiteral("NUMERO_ECF"), numero},
                 {QStringLiteral("MODELO"), modelo},
                 {QStringLiteral("COO_INICIAL"), LastSixDigits(d.inicial)},
                 {QStringLiteral("COO_FINAL"), LastSixDigits(d.final_)}};
        if (hasGrandTotal) {
            m.set(QStringLiteral("CRZ"), LastSixDigits(qMax(s.reductionZ, 0)));
            m.set(QStringLiteral("VENDA_BRUTA"), d.contabil + s.cancellations + s.discounts + s.iss);
            m.set(QStringLiteral("GRANDE_TOTAL"), s.grandTotal);
        }
        write(Layout60M(), m, document);
        ++counter;

        Money isentas, outras;
        auto analytic = [&](const QString &code, Money value) {
            write(Layout60A(), Record{{QStringLiteral("TIPO"), QStringLiteral("60")},
                                      {QStringLiteral("SUBTIPO"), QStringLiteral("A")},
                                      {QStringLiteral("DATA"), d.data},
                                      {QStringLiteral("SERIE"), serie},
                                      {QStringLiteral("SITUACAO"), code},
                                      {QStringLiteral("VALOR"), value}},
                  document);
            ++counter;
        };
        // The day's ICMS lines per rate, from the exits' lines read before.
        QVector<std::pair<Money, Money>> rates;
        if (const auto lines = printerLines.constFind(d.documento); lines != printerLines.constEnd())
            for (const auto &[rate, sums] : *lines) {
                if (sums.base > Money())
                    rates.append({rate.second, sums.base});
                isentas += sums.isentas;
                outras += sums.outras;
            }
        for (const auto &[rate, base] : rates)
            analytic(FormatFixedAmount(4, rate), base);
        // "I" is exempt and "N" not taxed, as the public layout and our import read them.
        if (isentas > Money())
            analytic(QStringLiteral("I"), isentas);
        if (outras > Money())
            analytic(QStringLiteral("N"), outras);
        if (s.discounts > Money())
            analytic(QStringLiteral("DESC"), s.discounts);
        if (s.cancellations > Money())
            analytic(QStringLiteral("CANC"), s.cancellations);
        if (s.iss > Money())
            analytic(QStringLiteral("ISS"), s.iss);
    }
}

void SintegraWriter::Impl::writeConsumerNotes(const std::vector<Group> &exits, int &counter)
{
    // D1 notes first, then CF-e, each in date order.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Group &g : exits) {
            check();
            const Species &sp = species[g.species];
            const bool d1 = g.serie.compare(QStringLiteral("D1"), Qt::CaseInsensitive) == 0 && (sp.upperNf || sp.upperBpr);
            const bool cfe = sp.upperCfe;
            if ((pass == 0 && !d1) || (pass == 1 && !cfe) || g.imTipo != u"02" || !ufPasses(g.uf))
                continue;
            // A note of several lines gives one record per line, each with its own amounts; the
            // document's total belongs to a note of one line only.
            const Money total = g.linhasDocumento > 1 ? g.base + g.isentas + g.outras : g.valorContabil;
            Record r{{QStringLiteral("TIPO"), QStringLiteral("61")},
                     {QStringLiteral("DATA"), g.data},
                     {QStringLiteral("MODELO"), pass == 1 ? QStringLiteral("65")
                                                : sp.bpr ? QStringLiteral("13")
                                                                                           : QStringLiteral("02")},
                     {QStringLiteral("SERIE"), pass == 1 ? QString() : QStringLiteral("D")},
                     {QStringLiteral("SUBSERIE"), pass == 1 ? QString() : QStringLiteral("1")},
                     {QStringLiteral("NUMERO_INICIAL"), LastSixDigits(g.numero)},
                     {QStringLiteral("NUMERO_FINAL"), LastSixDigits(g.numeroFinal)},
                     {QStringLiteral("VALOR_TOTAL"), total},
                     {QStringLiteral("BASE_ICMS"), g.base},
                     {QStringLiteral("VALOR_ICMS"), g.imposto},
                     {QStringLiteral("ISENTA"), g.isentas},
                     {QStringLiteral("OUTRAS"), g.outras},
                     {QStringLiteral("ALIQUOTA"), g.aliquota}};
            write(Layout61(), r, [&] { return describe(g); });
            ++counter;
        }
    }
}

SintegraWriter::SintegraWriter(db::Connection &conn, TsysDataModules_Fiscal &fiscal) : m_conn(conn), m_fiscal(fiscal)
{
}

SintegraWriter::Result SintegraWriter::Write(const SintegraOptions &o)
{
    Count50 = Count51 = Count53 = Count60 = Count61 = Count70 = Count71 = 0;
    int c50 = 0, c51 = 0, c53 = 0, c60 = 0, c61 = 0, c70 = 0, c71 = 0;
    fixedwidth::FileWriter out(o.fileName);
    Impl impl{*this, o, out, {}};
    try {
        using Kind = Impl::BranchKind;
        auto branch = [&](const char *field, int width, Kind kind) {
            return impl.branchText(QString::fromLatin1(field), width, kind);
        };
        const QString cnpj = branch("FL_CGC", 14, Kind::Digits);
        impl.branchCnpj = cnpj;
        impl.write(Layout10(), Record{{QStringLiteral("TIPO"), QStringLiteral("10")},
                                      {QStringLiteral("CNPJ"), cnpj},
                                      {QStringLiteral("IE"), branch("FL_INSCRICAOESTADUAL", 14, Kind::Registration)},
                                      {QStringLiteral("RAZAO_SOCIAL"), branch("EM_NOMERAZAO", 35, Kind::Text)},
                                      {QStringLiteral("MUNICIPIO"), branch("MU_DESCRICAO", 30, Kind::Text)},
                                      {QStringLiteral("UF"), branch("ID_UF", 2, Kind::Text)},
                                      {QStringLiteral("FAX"), branch("FL_FAX", 10, Kind::Digits)},
                                      {QStringLiteral("DATA_INICIAL"), o.inicio},
                                      {QStringLiteral("DATA_FINAL"), o.fim},
                                      {QStringLiteral("CONVENIO"), o.inicio.year() < 2004 ? QStringLiteral("2") : QStringLiteral("3")},
                                      {QStringLiteral("NATUREZA"), QStringLiteral("3")},
                                      {QStringLiteral("FINALIDADE"), o.retificadora ? QStringLiteral("2") : QStringLiteral("1")}});
        impl.write(Layout11(), Record{{QStringLiteral("TIPO"), QStringLiteral("11")},
                                      {QStringLiteral("LOGRADOURO"), branch("FL_ENDERECO", 34, Kind::Text)},
                                      {QStringLiteral("NUMERO"), QStringLiteral("00000")},
                                      {QStringLiteral("COMPLEMENTO"), branch("FL_COMPLEMENTO", 22, Kind::Text)},
                                      {QStringLiteral("BAIRRO"), branch("FL_BAIRRO", 15, Kind::Text)},
                                      {QStringLiteral("CEP"), branch("FL_CEP", 8, Kind::Digits)},
                                      {QStringLiteral("CONTATO"), branch("FL_CONTATO", 28, Kind::Text)},
                                      {QStringLiteral("TELEFONE"), branch("FL_TEL", 12, Kind::Digits)}});

        const std::vector<Group> entries = impl.readMovement(Entry);
        const std::vector<Group> exits = impl.readMovement(Exit);
        impl.writeGroups(entries, Entry, QStringLiteral("50"), QStringLiteral("02"), c50);
        impl.writeGroups(exits, Exit, QStringLiteral("50"), QStringLiteral("02"), c50);
        impl.writeGroups(entries, Entry, QStringLiteral("51"), QStringLiteral("03"), c51);
        impl.writeGroups(exits, Exit, QStringLiteral("51"), QStringLiteral("03"), c51);
        impl.writeGroups(entries, Entry, QStringLiteral("53"), QStringLiteral("00"), c53);
        impl.writeGroups(exits, Exit, QStringLiteral("53"), QStringLiteral("00"), c53);
        impl.writePrinterDays(c60);
        impl.writeConsumerNotes(exits, c61);
        impl.writeGroups(entries, Entry, QStringLiteral("70"), QStringLiteral("02"), c70);
        impl.writeGroups(exits, Exit, QStringLiteral("70"), QStringLiteral("02"), c70);
        impl.writeGroups(exits, Exit, QStringLiteral("71"), QStringLiteral("02"), c71);

        // Record 90: a pair of type and count per type written, then "99" and all the records.
        QString pairs;
        const std::pair<const char *, int> counts[] = {{"50", c50}, {"51", c51}, {"53", c53}, {"60", c60},
                                                       {"61", c61}, {"70", c70}, {"71", c71}};
        int total = 3;
        for (const auto &[type, n] : counts)
            if (n > 0) {
                pairs += QLatin1String(type) + ZeroPad(n, 8);
                total += n;
            }
        pairs += QStringLiteral("99") + ZeroPad(total, 8);
        impl.write(Layout90(), Record{{QStringLiteral("TIPO"), QStringLiteral("90")},
                                      {QStringLiteral("CNPJ"), cnpj},
                                      {QStringLiteral("IE"), branch("FL_INSCRICAOESTADUAL", 14, Kind::Registration)},
                                      {QStringLiteral("TIPO_TOTALIZADO"), pairs.left(2)},
                                      {QStringLiteral("TOTAL"), pairs.mid(2, 8)},
                                      {QStringLiteral("DEMAIS_TOTAIS"), pairs.mid(10)},
                                      {QStringLiteral("NUMERO_REGISTROS_90"), QStringLiteral("1")}});
        out.commit();
    } catch (const SilentAbort &) {
        out.cancel();
        return Result::Cancelled;
    }
    Count50 = c50; Count51 = c51; Count53 = c53; Count60 = c60; Count61 = c61; Count70 = c70; Count71 = c71;
    return Result::Done;
}
