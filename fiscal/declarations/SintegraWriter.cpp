#include "fiscal/declarations/SintegraWriter.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/declarations/SintegraLayouts.h"
#include "fiscal/declarations/SintegraMonthReader.h"
#include "fiscal/declarations/SintegraSpill.h"
#include "fiscal/entry/EcfReductionText.h"
#include "framework/db/Connection.h"
#include "framework/routines/FixedWidth.h"
#include "framework/routines/RegistrationChecks.h"
#include "framework/routines/TextRoutines.h"
#include "framework/routines/DisplayFormats.h"

#include <QSet>
#include <QVector>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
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

QString IssuerOfAccessKey(const QString &key)
{
    // cUF (2), year and month (4), the issuer's CNPJ (14), model, series, number, form, code, digit.
    const QString digits = OnlyDigits(key);
    return digits.size() == 44 ? digits.mid(6, 14) : QString();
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

// One tax line group: a document's lines of one tax, fiscal code and rate (or of one kind of
// tax and fiscal code, for the records of one per CFOP), with its document.
struct Group : MonthDocument
{
    int idImposto = 0;
    int species = 0;   // in the run's table of species
    QString imTipo, classe, cfop;
    Money aliquota, base, imposto, isentas, outras;
    // A substitution line's own base raised by its margin (IT_TVA): the ST base of record 53.
    Money baseSt;
    // The line's share of the document's accounting value (the amounts its tax counts in the
    // assessment; IPI and ST for contributors only), and the totals of records 50 and 51: the
    // accounting value of the document's CFOP (goods, expenses, IPI and ST), told once.
    Money contabil, total50, total51;
    int linhasDocumento = 0;   // lines of the document (consumer notes)
    // The cargo note of a sale (record 71).
    QDate dataCarga;
    QString serieCarga;
    qint64 notaCarga = 0;
    Money valorCarga;
    bool temRemetente = false;
    QString remCnpj, remCpf, remIe, remUf;
    // Issued by the branch itself: its exits, and the entries it issued (an import, a
    // customer's return: its own NF-e's key, an operation from abroad, or itself as the party).
    bool propria = false;

    Group() = default;
    Group(const MonthDocument &document, int speciesIndex) : MonthDocument(document), species(speciesIndex) {}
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
    bool branchRead = false;   // the branch's row read afresh for this file: its other fields come from it

    void check()
    {
        if (w.KeepGoing && !w.KeepGoing())
            throw SilentAbort();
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
            const QString line = layout.write(r);
            if (sink)
                sink->add(line);
            else
                out.writeLine(line, layout.name());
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
        QString v = w.m_fiscal.Get_Filial(o.empresa, o.filial, QDate(o.fim.year(), o.fim.month(), 1), field, QString(),
                                          !branchRead)
                .toString()
                .trimmed();
        branchRead = true;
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

    QString branchField(const char *field, int width, BranchKind kind);
    // Records 10 and 11 of the branch, and record 90 with the counts of the rest.
    void writeBranch();
    void writeTotals();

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

    // The counts of record 90, raised as each line is written.
    int c50 = 0, c51 = 0, c53 = 0, c60 = 0, c61 = 0, c70 = 0, c71 = 0;

    // The accounting value of each CFOP's first IPI group (record 51's total), worked out with
    // the CFOP's other lines in the pass of records 50 and taken, in the same order, by the pass
    // of records 51: the document and the value.
    std::deque<std::pair<qint64, Money>> totals51;

    // What a record type takes of the groups, asked of its table once per run.
    struct Fields;
    std::map<QString, std::unique_ptr<Fields>> fieldsOf;
    Fields &fields(const QString &recordType);

    // The records of the passes after records 50, each pass in its spill file (none for
    // records 50), and the spill the records being written go to (none: the file).
    std::unique_ptr<SpillFile> spills[int(MonthPass::Cargo71) + 1];
    SpillFile *sink = nullptr;
    // The month's statements, while the month is written.
    MonthReader *reader = nullptr;
    void writeMonth();
    void writeDay(const std::vector<DayDocument> &day);
    bool ownIssue(const DayDocument &d) const;
    static void groupLines(const DayDocument &d, MonthPass pass, const Group &head, std::vector<Group> &groups);
    void takeCargo(Group &g);
    void writePass(MonthPass pass, std::vector<Group> &groups);
    void replay(MonthPass pass);
    void writeDocument(MonthPass pass, std::vector<Group> &document);
    void writeInvoices50(Movement m, std::vector<Group> &groups);
    void writeIpi51(Movement m, std::vector<Group> &groups);
    bool recordTakes(const Group &g, Movement m, const QString &recordType, const QString &taxType) const;
    void writeGroup(const Group &g, Movement m, const QString &recordType, const QString &taxType, int &counter);
    void writeConsumerNote(const Group &g, bool cfe);
    // Records 60 of the fiscal printer days, with the number and serial of each printer read
    // once (a month's days come from a few printers).
    QHash<int, std::pair<QString, QString>> printers;
    void writePrinterDay(const PrinterDay &d);
    std::pair<QString, QString> printerOf(const PrinterDay &d);
    void writeDaySummary60M(const PrinterDay &d, const EcfReduction &s, const QString &serie, const QString &numero,
                            const QString &document);
    void writeDayTotals60A(const PrinterDay &d, const EcfReduction &s, const QString &serie, const QString &document);
};

void SintegraWriter::Impl::writeDay(const std::vector<DayDocument> &day)
{
    std::vector<Group> groups;
    for (const DayDocument &d : day) {
        unsigned passes = 0;
        for (const MonthLine &l : d.lines)
            passes |= l.passes;
        Group document(d.head, speciesOf(d.head.especie));
        document.propria = ownIssue(d);
        // Records 51 take the totals their document's records 50 worked out.
        totals51.clear();
        for (int p = int(MonthPass::Invoices50Entries); p <= int(MonthPass::Cargo71); ++p) {
            if (!(passes & DocumentPasses::bit(MonthPass(p))))
                continue;
            const auto pass = MonthPass(p);
            Group head = document;
            if (pass == MonthPass::Cargo71)
                takeCargo(head);
            groupLines(d, pass, head, groups);
            writePass(pass, groups);
        }
    }
}

bool SintegraWriter::Impl::ownIssue(const DayDocument &d) const
{
    // Only the importer issues the note of goods from abroad.
    const bool fromAbroad =
        std::any_of(d.lines.begin(), d.lines.end(), [](const MonthLine &l) { return l.cfop.startsWith(u'3'); });
    const MonthDocument &h = d.head;
    return d.passes.exits || fromAbroad
        || (!branchCnpj.isEmpty()
            && ((!h.chave.isEmpty() && IssuerOfAccessKey(h.chave) == branchCnpj)
                || partyCnpj(h.cnpj, h.cpf, h.uf) == branchCnpj));
}

void SintegraWriter::Impl::groupLines(const DayDocument &d, MonthPass pass, const Group &head, std::vector<Group> &groups)
{
    // The document's lines of the pass, one group per tax, CFOP and rate; records 51, 53 and
    // 70, one per CFOP (OneRecordPerRate), take a group per kind of tax and CFOP.
    const QString record = pass == MonthPass::Ipi51Entries || pass == MonthPass::Ipi51Exits ? QStringLiteral("51")
        : pass == MonthPass::Substitution53Entries || pass == MonthPass::Substitution53Exits ? QStringLiteral("53")
        : pass == MonthPass::Transport70Entries || pass == MonthPass::Transport70Exits     ? QStringLiteral("70")
                                                                                            : QString();
    const bool perRate = record.isEmpty() || OneRecordPerRate(record);
    groups.clear();
    for (const MonthLine &l : d.lines) {
        if (!(l.passes & DocumentPasses::bit(pass)))
            continue;
        // The lines come by tax, CFOP and rate: a rate's group is the last one.
        Group *same = nullptr;
        if (perRate) {
            if (!groups.empty() && groups.back().idImposto == l.idImposto && groups.back().cfop == l.cfop
                && groups.back().aliquota == l.aliquota)
                same = &groups.back();
        } else {
            for (Group &g : groups)
                if (g.imTipo == l.imTipo && g.cfop == l.cfop)
                    same = &g;
        }
        if (same) {
            same->base += l.base;
            same->baseSt += l.baseSt;
            same->contabil += l.contabil;
            same->imposto += l.imposto;
            same->isentas += l.isentas;
            same->outras += l.outras;
            continue;
        }
        Group &g = groups.emplace_back(head);
        g.imTipo = l.imTipo;
        g.classe = l.classe;
        g.idImposto = l.idImposto;
        g.cfop = l.cfop;
        g.base = l.base;
        g.aliquota = l.aliquota;
        g.imposto = l.imposto;
        g.isentas = l.isentas;
        g.outras = l.outras;
        g.contabil = l.contabil;
        g.baseSt = l.baseSt;
    }
}

void SintegraWriter::Impl::takeCargo(Group &g)
{
    const CargoNote *n = reader->cargoOf(g.documento, g.data);
    if (!n)
        return;
    g.dataCarga = n->data;
    g.serieCarga = n->serie;
    g.notaCarga = n->nota;
    g.valorCarga = n->valor;
    g.temRemetente = n->temRemetente;
    g.remCnpj = n->cnpj;
    g.remCpf = n->cpf;
    g.remIe = n->ie;
    g.remUf = n->uf;
}

void SintegraWriter::Impl::writePass(MonthPass pass, std::vector<Group> &groups)
{
    SpillFile *spill = spills[int(pass)].get();
    if (spill && spill->fault)
        return;   // the pass stops at its first refusal
    sink = spill;
    try {
        writeDocument(pass, groups);
    } catch (const FileWriteError &) {
        sink = nullptr;
        throw;
    } catch (const SysError &) {
        sink = nullptr;
        if (!spill)
            throw;
        spill->fault = std::current_exception();
    }
    sink = nullptr;
}

void SintegraWriter::Impl::replay(MonthPass pass)
{
    SpillFile &spill = *spills[int(pass)];
    if (spill.fault)
        std::rethrow_exception(spill.fault);
    int n = 0;
    spill.replay([&](const QString &line) {
        if (++n % 1024 == 0)
            check();
        out.writeLine(line, spill.record());
    });
    spills[int(pass)].reset();
}

void SintegraWriter::Impl::writeMonth()
{
    MonthReader month(w.m_conn, o.empresa, o.filial, o.inicio, o.fim, [this] { check(); });
    reader = &month;
    month.readRegisters();
    const std::pair<MonthPass, const char *> spilled[] = {
        {MonthPass::Ipi51Entries, "51"},          {MonthPass::Ipi51Exits, "51"},
        {MonthPass::Substitution53Entries, "53"}, {MonthPass::Substitution53Exits, "53"},
        {MonthPass::ConsumerNotesD1, "61"},       {MonthPass::ConsumerNotesCfe, "61"},
        {MonthPass::Transport70Entries, "70"},    {MonthPass::Transport70Exits, "70"},
        {MonthPass::Cargo71, "71"}};
    for (const auto &[pass, record] : spilled)
        spills[int(pass)] = std::make_unique<SpillFile>(QString::fromLatin1(record));
    // Records 50 of the purchases, then of the sales, as they are read; the rest wait.
    const auto takeDay = [this](std::vector<DayDocument> &day) { writeDay(day); };
    month.readMovement(false, takeDay);
    month.readMovement(true, takeDay);
    for (const auto &[pass, record] : spilled) {
        // The printer days come between records 53 and 61.
        if (pass == MonthPass::ConsumerNotesD1)
            month.readPrinterDays([this](const PrinterDay &d) { writePrinterDay(d); });
        replay(pass);
    }
    reader = nullptr;
}

void SintegraWriter::Impl::writeDocument(MonthPass pass, std::vector<Group> &groups)
{
    const int lines = int(groups.size());
    for (Group &g : groups)
        g.linhasDocumento = lines;
    const auto movement = [&](MonthPass entries) { return pass == entries ? Entry : Exit; };
    switch (pass) {
    case MonthPass::Invoices50Entries:
    case MonthPass::Invoices50Exits:
        writeInvoices50(movement(MonthPass::Invoices50Entries), groups);
        break;
    case MonthPass::Ipi51Entries:
    case MonthPass::Ipi51Exits:
        writeIpi51(movement(MonthPass::Ipi51Entries), groups);
        break;
    case MonthPass::Substitution53Entries:
    case MonthPass::Substitution53Exits:
        for (const Group &g : groups)
            writeGroup(g, movement(MonthPass::Substitution53Entries), QStringLiteral("53"), fiscal::taxtype::Subst, c53);
        break;
    case MonthPass::ConsumerNotesD1:
    case MonthPass::ConsumerNotesCfe:
        for (const Group &g : groups)
            writeConsumerNote(g, pass == MonthPass::ConsumerNotesCfe);
        break;
    case MonthPass::Transport70Entries:
    case MonthPass::Transport70Exits:
        for (const Group &g : groups)
            writeGroup(g, movement(MonthPass::Transport70Entries), QStringLiteral("70"), fiscal::taxtype::Icms, c70);
        break;
    case MonthPass::Cargo71:
        // One record per cargo note of the document: its first ICMS group.
        for (const Group &g : groups) {
            if (g.imTipo != fiscal::taxtype::Icms || species[g.species].printer)
                continue;
            writeGroup(g, Exit, QStringLiteral("71"), fiscal::taxtype::Icms, c71);
            break;
        }
        break;
    }
}

void SintegraWriter::Impl::writeInvoices50(Movement m, std::vector<Group> &groups)
{
    // Records 50 and 51 tell the document's total per CFOP: the ICMS groups their own
    // amounts, the first of them also what the CFOP's other lines add to the accounting value
    // (the IPI and ST of a contributor); the first IPI group of the CFOP the whole of it.
    struct CfopValue
    {
        Money icms, others;
        std::size_t firstIcms = SIZE_MAX, firstIpi = SIZE_MAX;
    };
    std::map<QString, CfopValue> values;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        Group &g = groups[i];
        CfopValue &v = values[g.cfop];
        g.total50 = g.base + g.isentas + g.outras;
        if (g.imTipo == fiscal::taxtype::Icms) {
            v.icms += g.total50;
            if (v.firstIcms == SIZE_MAX)
                v.firstIcms = i;
            continue;
        }
        v.others += g.contabil;
        if (g.imTipo == fiscal::taxtype::Ipi && v.firstIpi == SIZE_MAX)
            v.firstIpi = i;
    }
    std::vector<std::size_t> firstIpi;
    for (const auto &[cfop, v] : values) {
        if (v.firstIcms != SIZE_MAX)
            groups[v.firstIcms].total50 += v.others;
        if (v.firstIpi != SIZE_MAX) {
            groups[v.firstIpi].total51 = v.icms + v.others;
            firstIpi.push_back(v.firstIpi);
        }
    }
    // Kept for records 51 in the order their pass brings the IPI groups.
    std::sort(firstIpi.begin(), firstIpi.end());
    for (const std::size_t i : firstIpi)
        totals51.emplace_back(groups[i].documento, groups[i].total51);
    for (const Group &g : groups)
        writeGroup(g, m, QStringLiteral("50"), fiscal::taxtype::Icms, c50);
}

void SintegraWriter::Impl::writeIpi51(Movement m, std::vector<Group> &groups)
{
    QSet<QString> cfops;
    for (Group &g : groups) {
        if (g.imTipo != fiscal::taxtype::Ipi || cfops.contains(g.cfop))
            continue;
        cfops.insert(g.cfop);
        if (totals51.empty() || totals51.front().first != g.documento)
            throw SysError(QStringLiteral("Registro [51]: o total do documento %1 não foi apurado").arg(describe(g)));
        g.total51 = totals51.front().second;
        totals51.pop_front();
    }
    for (const Group &g : groups)
        writeGroup(g, m, QStringLiteral("51"), fiscal::taxtype::Ipi, c51);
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

// Each record takes of the line's values the fields its table has, under its own names (the tax
// of a 50 is VALOR_ICMS, of a 51 VALOR_IPI, of a 53 ICMS_RETIDO). Which fields those are is
// asked once per record type; every record of the type then sets the same fields in the same
// order, so one record is filled again for each line.
struct SintegraWriter::Impl::Fields
{
    enum Put { Tipo, Cnpj, Ie, Data, Uf, Modelo, Serie, Subserie, Numero, Cfop, Emitente, ValorTotal, BaseIcms,
               BaseSt, ValorIcms, ValorIpi, IcmsRetido, Isenta, IsentaIpi, Outras, OutrasIpi, Aliquota, Frete,
               Situacao, PutCount };
    static const QString &name(Put p)
    {
        static const QString names[PutCount] = {
            QStringLiteral("TIPO"), QStringLiteral("CNPJ"), QStringLiteral("IE"), QStringLiteral("DATA"),
            QStringLiteral("UF"), QStringLiteral("MODELO"), QStringLiteral("SERIE"), QStringLiteral("SUBSERIE"),
            QStringLiteral("NUMERO"), QStringLiteral("CFOP"), QStringLiteral("EMITENTE"), QStringLiteral("VALOR_TOTAL"),
            QStringLiteral("BASE_ICMS"), QStringLiteral("BASE_ST"), QStringLiteral("VALOR_ICMS"),
            QStringLiteral("VALOR_IPI"), QStringLiteral("ICMS_RETIDO"), QStringLiteral("ISENTA"),
            QStringLiteral("ISENTA_IPI"), QStringLiteral("OUTRAS"), QStringLiteral("OUTRAS_IPI"),
            QStringLiteral("ALIQUOTA"), QStringLiteral("FRETE"), QStringLiteral("SITUACAO")};
        return names[p];
    }

    explicit Fields(const QString &recordType) : layout(*LayoutOf(recordType))
    {
        for (int i = 0; i < PutCount; ++i)
            has[i] = layout.field(name(Put(i))) != nullptr;
        // Where the record has a subseries, the series is its first character.
        subseries = has[Subserie];
    }

    void put(Put field, const fixedwidth::Value &value)
    {
        if (has[field])
            r.set(name(field), value);
    }

    const fixedwidth::RecordLayout &layout;
    bool has[PutCount];
    bool subseries = false;
    Record r;
};

SintegraWriter::Impl::Fields &SintegraWriter::Impl::fields(const QString &recordType)
{
    std::unique_ptr<Fields> &f = fieldsOf[recordType];
    if (!f)
        f = std::make_unique<Fields>(recordType);
    return *f;
}

bool SintegraWriter::Impl::recordTakes(const Group &g, Movement m, const QString &recordType, const QString &taxType) const
{
    const bool is70 = recordType == u"70";
    const bool is71 = recordType == u"71";
    if (is71 && m == Entry)
        return false;   // transport cargo is told for exits only
    const Species &sp = species[g.species];
    if (sp.printer || g.imTipo != taxType)
        return false;
    if (is71) {
        // One record per cargo note of the document, whatever its tax lines: a document
        // without a note has no record 71 (a blank UF, zero CNPJ and no date are refused).
        if (!sp.transport || g.notaCarga <= 0)
            return false;
        if (!g.temRemetente || g.remUf.isEmpty() || !g.dataCarga.isValid())
            throw SysError(QStringLiteral("Registro [71]: a nota %1 da carga do conhecimento %2 precisa do "
                                          "remetente ou destinatário (com o seu município) e da data de emissão")
                               .arg(g.notaCarga)
                               .arg(describe(g)));
        return true;
    }
    if (is70) {
        if (g.classe != u"07")
            return false;
    } else if (g.classe == u"07" || !sp.invoice || g.serie.contains(u'D', Qt::CaseInsensitive)) {
        return false;
    }
    return ufPasses(g.uf);
}

void SintegraWriter::Impl::writeGroup(const Group &g, Movement m, const QString &recordType, const QString &taxType,
                                      int &counter)
{
    check();
    if (!recordTakes(g, m, recordType, taxType))
        return;
    const bool is71 = recordType == u"71";
    const Species &sp = species[g.species];
    using F = Fields;
    F &f = fields(recordType);
    const QString cnpj = partyCnpj(g.cnpj, g.cpf, g.uf);
    const QString serie = seriesOf(g.serie);
    const QString &modelo = is71 ? sp.modelo71 : g.classe == u"07" ? sp.modelo70 : sp.modelo50;
    const QString emitente = (m == Exit || g.propria) ? QStringLiteral("P") : QStringLiteral("T");
    const Money total = recordType == u"50" ? g.total50 : recordType == u"51" ? g.total51
                                                                                : g.base + g.isentas + g.outras;
    f.put(F::Tipo, recordType);
    f.put(F::Cnpj, cnpj);
    if (f.has[F::Ie])
        f.put(F::Ie, partyIe(g.ie, g.uf));
    f.put(F::Data, g.data);
    f.put(F::Uf, g.uf);
    f.put(F::Modelo, modelo);
    if (f.has[F::Serie])
        f.put(F::Serie, f.subseries ? serie.left(1) : serie);
    if (f.has[F::Subserie])
        f.put(F::Subserie, serie.mid(1, 2));
    f.put(F::Numero, LastSixDigits(g.numero));
    if (f.has[F::Cfop])
        f.put(F::Cfop, cfopDigits(g.cfop));
    f.put(F::Emitente, emitente);
    f.put(F::ValorTotal, total);
    f.put(F::BaseIcms, g.base);
    f.put(F::BaseSt, g.baseSt);
    f.put(F::ValorIcms, g.imposto);
    f.put(F::ValorIpi, g.imposto);
    f.put(F::IcmsRetido, g.imposto);
    f.put(F::Isenta, g.isentas);
    f.put(F::IsentaIpi, g.isentas);
    f.put(F::Outras, g.outras);
    f.put(F::OutrasIpi, g.outras);
    f.put(F::Aliquota, g.aliquota);
    f.put(F::Frete, QStringLiteral("1"));
    f.put(F::Situacao, QStringLiteral("N"));
    if (is71) {
        // The note's sender or addressee, abroad or not, by its own state.
        Record &r = f.r;
        r.set(QStringLiteral("UF_NOTA"), g.remUf);
        r.set(QStringLiteral("CNPJ_NOTA"), partyCnpj(g.remCnpj, g.remCpf, g.remUf));
        r.set(QStringLiteral("IE_NOTA"), partyIe(g.remIe, g.remUf));
        r.set(QStringLiteral("DATA_NOTA"), g.dataCarga);
        r.set(QStringLiteral("MODELO_NOTA"), QStringLiteral("01"));
        r.set(QStringLiteral("SERIE_NOTA"), seriesOf(g.serieCarga));
        r.set(QStringLiteral("NUMERO_NOTA"), LastSixDigits(g.notaCarga));
        r.set(QStringLiteral("VALOR_NOTA"), g.valorCarga);
    }
    write(f.layout, f.r, [&] { return describe(g); });
    ++counter;
}

void SintegraWriter::Impl::writePrinterDay(const PrinterDay &d)
{
    check();
    if (!ufPasses(d.uf))
        return;
    const auto [numero, serie] = printerOf(d);
    const QString document = QStringLiteral("%1 de %2").arg(d.inicial).arg(display::dateText(d.data));
    // The day's summary in any form the system writes; a "GT=" without digits stops the run.
    EcfReduction s;
    try {
        s = ParseEcfText(d.resumo);
    } catch (const SysError &e) {
        throw SysError(QStringLiteral("%1 - documento %2").arg(e.message(), document));
    }
    writeDaySummary60M(d, s, serie, numero, document);
    writeDayTotals60A(d, s, serie, document);
}

std::pair<QString, QString> SintegraWriter::Impl::printerOf(const PrinterDay &d)
{
    // A day without its printer has the layout's placeholders.
    if (!d.temEcf)
        return {QStringLiteral("001"), QString(20, u'0')};
    auto it = printers.constFind(d.ecf);
    if (it == printers.constEnd()) {
        const QString n = w.m_fiscal.Get_ECF(o.empresa, o.filial, d.ecf, QStringLiteral("ECF_NUMERO"), QStringLiteral("001"))
                              .toString()
                              .trimmed();
        const QString sf =
            w.m_fiscal.Get_ECF(o.empresa, o.filial, d.ecf, QStringLiteral("ECF_SERIE_FABRICACAO"), QString(20, u'0'))
                .toString()
                .trimmed();
        it = printers.insert(d.ecf, {n, sf});
    }
    return *it;
}

void SintegraWriter::Impl::writeDaySummary60M(const PrinterDay &d, const EcfReduction &s, const QString &serie,
                                              const QString &numero, const QString &document)
{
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
    if (d.resumo.contains(QStringLiteral("GT="), Qt::CaseInsensitive)) {
        m.set(QStringLiteral("CRZ"), LastSixDigits(qMax(s.reductionZ, 0)));
        m.set(QStringLiteral("VENDA_BRUTA"), d.contabil + s.cancellations + s.discounts + s.iss);
        m.set(QStringLiteral("GRANDE_TOTAL"), s.grandTotal);
    }
    write(Layout60M(), m, document);
    ++c60;
}

void SintegraWriter::Impl::writeDayTotals60A(const PrinterDay &d, const EcfReduction &s, const QString &serie,
                                             const QString &document)
{
    auto analytic = [&](const QString &code, Money value) {
        write(Layout60A(), Record{{QStringLiteral("TIPO"), QStringLiteral("60")},
                                  {QStringLiteral("SUBTIPO"), QStringLiteral("A")},
                                  {QStringLiteral("DATA"), d.data},
                                  {QStringLiteral("SERIE"), serie},
                                  {QStringLiteral("SITUACAO"), code},
                                  {QStringLiteral("VALOR"), value}},
              document);
        ++c60;
    };
    // The day's ICMS lines per rate.
    Money isentas, outras;
    QVector<std::pair<Money, Money>> rates;
    for (const auto &[rate, sums] : d.rates) {
        if (sums.base > Money())
            rates.append({rate, sums.base});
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

void SintegraWriter::Impl::writeConsumerNote(const Group &g, bool cfe)
{
    check();
    const Species &sp = species[g.species];
    // D1 notes first, then CF-e, each in the order of the file.
    const bool d1 = g.serie.compare(QStringLiteral("D1"), Qt::CaseInsensitive) == 0 && (sp.upperNf || sp.upperBpr);
    if ((!cfe && !d1) || (cfe && !sp.upperCfe) || g.imTipo != fiscal::taxtype::Icms || !ufPasses(g.uf))
        return;
    // A note of several lines gives one record per line, each with its own amounts; the
    // document's total belongs to a note of one line only.
    const Money total = g.linhasDocumento > 1 ? g.base + g.isentas + g.outras : g.valorContabil;
    Record r{{QStringLiteral("TIPO"), QStringLiteral("61")},
             {QStringLiteral("DATA"), g.data},
             {QStringLiteral("MODELO"), cfe ? QStringLiteral("65") : sp.bpr ? QStringLiteral("13") : QStringLiteral("02")},
             {QStringLiteral("SERIE"), cfe ? QString() : QStringLiteral("D")},
             {QStringLiteral("SUBSERIE"), cfe ? QString() : QStringLiteral("1")},
             {QStringLiteral("NUMERO_INICIAL"), LastSixDigits(g.numero)},
             {QStringLiteral("NUMERO_FINAL"), LastSixDigits(g.numeroFinal)},
             {QStringLiteral("VALOR_TOTAL"), total},
             {QStringLiteral("BASE_ICMS"), g.base},
             {QStringLiteral("VALOR_ICMS"), g.imposto},
             {QStringLiteral("ISENTA"), g.isentas},
             {QStringLiteral("OUTRAS"), g.outras},
             {QStringLiteral("ALIQUOTA"), g.aliquota}};
    write(Layout61(), r, [&] { return describe(g); });
    ++c61;
}

QString SintegraWriter::Impl::branchField(const char *field, int width, BranchKind kind)
{
    return branchText(QString::fromLatin1(field), width, kind);
}

void SintegraWriter::Impl::writeBranch()
{
    using Kind = BranchKind;
    branchCnpj = branchField("FL_CGC", 14, Kind::Digits);
    write(Layout10(), Record{{QStringLiteral("TIPO"), QStringLiteral("10")},
                             {QStringLiteral("CNPJ"), branchCnpj},
                             {QStringLiteral("IE"), branchField("FL_INSCRICAOESTADUAL", 14, Kind::Registration)},
                             {QStringLiteral("RAZAO_SOCIAL"), branchField("EM_NOMERAZAO", 35, Kind::Text)},
                             {QStringLiteral("MUNICIPIO"), branchField("MU_DESCRICAO", 30, Kind::Text)},
                             {QStringLiteral("UF"), branchField("ID_UF", 2, Kind::Text)},
                             {QStringLiteral("FAX"), branchField("FL_FAX", 10, Kind::Digits)},
                             {QStringLiteral("DATA_INICIAL"), o.inicio},
                             {QStringLiteral("DATA_FINAL"), o.fim},
                             {QStringLiteral("CONVENIO"), o.inicio.year() < 2004 ? QStringLiteral("2") : QStringLiteral("3")},
                             {QStringLiteral("NATUREZA"), QStringLiteral("3")},
                             {QStringLiteral("FINALIDADE"), o.retificadora ? QStringLiteral("2") : QStringLiteral("1")}});
    write(Layout11(), Record{{QStringLiteral("TIPO"), QStringLiteral("11")},
                             {QStringLiteral("LOGRADOURO"), branchField("FL_ENDERECO", 34, Kind::Text)},
                             {QStringLiteral("NUMERO"), QStringLiteral("00000")},
                             {QStringLiteral("COMPLEMENTO"), branchField("FL_COMPLEMENTO", 22, Kind::Text)},
                             {QStringLiteral("BAIRRO"), branchField("FL_BAIRRO", 15, Kind::Text)},
                             {QStringLiteral("CEP"), branchField("FL_CEP", 8, Kind::Digits)},
                             {QStringLiteral("CONTATO"), branchField("FL_CONTATO", 28, Kind::Text)},
                             {QStringLiteral("TELEFONE"), branchField("FL_TEL", 12, Kind::Digits)}});
}

void SintegraWriter::Impl::writeTotals()
{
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
    write(Layout90(), Record{{QStringLiteral("TIPO"), QStringLiteral("90")},
                             {QStringLiteral("CNPJ"), branchCnpj},
                             {QStringLiteral("IE"), branchField("FL_INSCRICAOESTADUAL", 14, BranchKind::Registration)},
                             {QStringLiteral("TIPO_TOTALIZADO"), pairs.left(2)},
                             {QStringLiteral("TOTAL"), pairs.mid(2, 8)},
                             {QStringLiteral("DEMAIS_TOTAIS"), pairs.mid(10)},
                             {QStringLiteral("NUMERO_REGISTROS_90"), QStringLiteral("1")}});
}

SintegraWriter::SintegraWriter(db::Connection &conn, TsysDataModules_Fiscal &fiscal) : m_conn(conn), m_fiscal(fiscal)
{
}

SintegraWriter::Result SintegraWriter::Write(const SintegraOptions &o)
{
    Count50 = Count51 = Count53 = Count60 = Count61 = Count70 = Count71 = 0;
    fixedwidth::FileWriter out(o.fileName);
    Impl impl{*this, o, out, {}};
    try {
        // The persons, lines, printer days and cargo notes of the month are read in one stable
        // view (or in the caller's transaction), so that what they tell each other agrees.
        db::TransactionOptions view;
        view.isolation = db::TransactionOptions::Isolation::Snapshot;
        view.readOnly = true;
        db::TransactionScope reading(m_conn, view);
        impl.writeBranch();
        // Records 50 to 71, as the month is read.
        impl.writeMonth();
        impl.writeTotals();
        reading.commit();
        out.commit();
    } catch (const SilentAbort &) {
        out.cancel();
        return Result::Cancelled;
    }
    Count50 = impl.c50; Count51 = impl.c51; Count53 = impl.c53; Count60 = impl.c60; Count61 = impl.c61;
    Count70 = impl.c70; Count71 = impl.c71;
    return Result::Done;
}
