#include "fiscal/declarations/SintegraWriter.h"

#include "fiscal/core/datamodule/AccountingValue.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/declarations/SintegraLayouts.h"
#include "fiscal/entry/EcfReductionText.h"
#include "framework/db/Statement.h"
#include "framework/routines/Cp1252.h"
#include "framework/routines/FixedWidth.h"
#include "framework/routines/RegistrationChecks.h"
#include "framework/routines/TextRoutines.h"
#include "framework/routines/DisplayFormats.h"

#include <QDir>
#include <QSet>
#include <QTemporaryFile>
#include <QVector>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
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

Money SubstitutionBase(Money base, Money margem)
{
    return margem > Money() ? base + base.percentInCents(margem) : base;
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
    bool contribuinte = false;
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
    // Issued by the branch itself: its exits, and the entries it issued (an import, a
    // customer's return: its own NF-e's key, an operation from abroad, or itself as the party).
    QString chave;
    bool propria = false;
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

// Texts as the database sorts them: code by code (the bytes of its character set, or the
// characters of a code of plain letters and digits), the shorter one as if filled with blanks
// ("1" and "1 " are equal, "" comes before "1").
int paddedCompare(const QByteArray &a, const QByteArray &b)
{
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype k = 0; k < n; ++k) {
        const unsigned ca = k < a.size() ? static_cast<unsigned char>(a.at(k)) : unsigned(' ');
        const unsigned cb = k < b.size() ? static_cast<unsigned char>(b.at(k)) : unsigned(' ');
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

int paddedCompare(const QString &a, const QString &b)
{
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype k = 0; k < n; ++k) {
        const unsigned ca = k < a.size() ? a.at(k).unicode() : unsigned(' ');
        const unsigned cb = k < b.size() ? b.at(k).unicode() : unsigned(' ');
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

// The lines of one record type held for their place in the file, after the records being
// written: in memory up to a megabyte, then in a temporary file, each line as its length and
// its characters. A refusal met on the way is kept as the spool's fault and thrown when the
// spool's turn comes, so that a run stops at the first refusal in the file's order; the spool
// keeps nothing after it.
class Spool
{
public:
    explicit Spool(QString record) : m_record(std::move(record)) {}

    const QString &record() const { return m_record; }
    std::exception_ptr fault;

    void add(const QString &line)
    {
        const qint32 n = qint32(line.size());
        m_buffer.append(reinterpret_cast<const char *>(&n), sizeof n);
        m_buffer.append(reinterpret_cast<const char *>(line.constData()), qsizetype(n) * 2);
        if (m_buffer.size() >= kBufferBytes)
            flush();
    }

    // Each line, in the order it was added.
    template <class Take>
    void replay(const Take &take)
    {
        QString line;
        auto lines = [&](const QByteArray &bytes, qsizetype &at) {
            while (bytes.size() - at >= qsizetype(sizeof(qint32))) {
                qint32 n = 0;
                std::memcpy(&n, bytes.constData() + at, sizeof n);
                if (bytes.size() - at - qsizetype(sizeof n) < qsizetype(n) * 2)
                    break;
                line.resize(n);
                std::memcpy(line.data(), bytes.constData() + at + sizeof n, std::size_t(n) * 2);
                at += qsizetype(sizeof n) + qsizetype(n) * 2;
                take(line);
            }
        };
        if (m_file) {
            flush();
            if (!m_file->seek(0))
                throw FileWriteError(m_file->fileName(), m_file->errorString());
            QByteArray pending;
            for (;;) {
                const QByteArray chunk = m_file->read(kBufferBytes);
                if (chunk.isEmpty()) {
                    if (m_file->error() != QFileDevice::NoError)
                        throw FileWriteError(m_file->fileName(), m_file->errorString());
                    break;
                }
                pending += chunk;
                qsizetype at = 0;
                lines(pending, at);
                pending.remove(0, at);
            }
            return;
        }
        qsizetype at = 0;
        lines(m_buffer, at);
    }

private:
    static constexpr qsizetype kBufferBytes = 1 << 20;

    void flush()
    {
        if (!m_file) {
            m_file = std::make_unique<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("sintegra-XXXXXX.tmp")));
            if (!m_file->open())
                throw FileWriteError(m_file->fileTemplate(), m_file->errorString());
        }
        if (m_file->write(m_buffer) != m_buffer.size())
            throw FileWriteError(m_file->fileName(), m_file->errorString());
        m_buffer.clear();
    }

    QString m_record;
    QByteArray m_buffer;
    std::unique_ptr<QTemporaryFile> m_file;
};

// Which records a line goes in, by the codes of its document (species, series, cargo note) and
// of its tax and fiscal code. The records are placed by plain comparisons of the codes as
// stored; which of them a record takes is the writer's to decide (Species, writeGroup). So the
// passes may hold lines no record takes, as long as each line a record takes is in that
// record's pass, and a line that two records take is in both:
//  - 50 (every line of the document's fiscal code, whose whole value records 50 and 51 tell),
//    51 (its IPI) and 53 (its ST): fiscal class not "07", a series without "D", not a CF-e,
//    not a fiscal printer's day;
//  - 61: every line of a sale of series D1 of species NF or BPR, or of species CFe;
//  - 70: ICMS of fiscal class "07";
//  - 71: ICMS of a sale with a cargo note.
struct DocumentPasses
{
    bool exits = false;
    bool seriesD = false;    // a series holding "D" in either case
    bool cfe = false;        // a sale of species CFe in either case
    bool printer = false;    // a fiscal printer's species as stored
    bool notes61 = false;    // a consumer note: CF-e, or series D1 of species NF or BPR
    bool cargo = false;      // a sale with a cargo note
    bool invoices = false;   // the document's part of the invoices' condition

    // The columns as read: the species with its trailing blanks removed (null for none), the
    // series trimmed, the cargo note (0 for none).
    DocumentPasses(bool sale, const QString &especie, bool especieNull, const QString &serie, qint64 notaCarga)
        : exits(sale)
    {
        const auto upper = [](QString s) { return s.toUpper(); };
        // Blanks as the database trims them, on both sides.
        const auto trimBlanks = [](const QString &s) {
            qsizetype from = 0, to = s.size();
            while (from < to && s.at(from) == u' ')
                ++from;
            while (to > from && s.at(to - 1) == u' ')
                --to;
            return s.mid(from, to - from);
        };
        seriesD = serie.contains(u'D', Qt::CaseInsensitive);
        if (!especieNull) {
            for (const char *code : {"ECF", "PDV", "PV", "CF", "CMR", "BPR"})
                printer = printer || especie == QLatin1String(code);
            cfe = exits && upper(especie) == u"CFE";
            const QString bare = upper(trimBlanks(especie));
            notes61 = exits && upper(serie) == u"D1" && (bare == u"NF" || bare == u"BPR");
        }
        notes61 = notes61 || cfe;
        cargo = exits && notaCarga > 0;
        invoices = !seriesD && !cfe && !printer;
    }

    static unsigned bit(MonthPass p) { return 1u << int(p); }

    // The passes of a line of the document: a bit per MonthPass.
    unsigned of(const QString &imTipo, const QString &classe) const
    {
        const auto in = [&](MonthPass entries, MonthPass sales) { return bit(exits ? sales : entries); };
        const bool is07 = classe == u"07", icms = imTipo == fiscal::taxtype::Icms;
        const unsigned p70 = in(MonthPass::Transport70Entries, MonthPass::Transport70Exits);
        const unsigned p71 = bit(MonthPass::Cargo71);
        const unsigned p61 = bit(cfe ? MonthPass::ConsumerNotesCfe : MonthPass::ConsumerNotesD1);
        unsigned passes = 0;
        if (seriesD)
            passes = notes61 ? p61 : is07 ? (icms ? p70 : 0) : (icms && cargo ? p71 : 0);
        else if (cfe)
            passes = bit(MonthPass::ConsumerNotesCfe);
        else if (is07)
            passes = icms ? p70 : 0;
        else if (printer)
            passes = icms && cargo ? p71 : 0;
        else
            passes = in(MonthPass::Invoices50Entries, MonthPass::Invoices50Exits);
        const bool lineInvoices = invoices && !is07;
        if (imTipo == fiscal::taxtype::Ipi && lineInvoices)
            passes |= in(MonthPass::Ipi51Entries, MonthPass::Ipi51Exits);
        else if (imTipo == fiscal::taxtype::Subst && lineInvoices)
            passes |= in(MonthPass::Substitution53Entries, MonthPass::Substitution53Exits);
        else if (icms && is07)
            passes |= notes61 ? p70 : cargo ? p71 : 0;
        else if (icms && cargo && lineInvoices)
            passes |= p71;
        return passes;
    }
};

// A line of a movement as read: its tax, fiscal code, rate and amounts, and the passes it goes in.
struct LineRead
{
    unsigned passes = 0;   // bit n for MonthPass n
    int idImposto = 0;
    QString imTipo, classe, cfop;
    Money aliquota, base, imposto, isentas, outras, contabil, baseSt;
};

// A document of the day with its lines as read.
struct DayDocument
{
    Group head;             // the document's columns
    DocumentPasses passes = DocumentPasses(false, QString(), true, QString(), 0);
    QByteArray serieOrder;  // the series as the database sorts it
    std::vector<LineRead> lines;
};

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

    // The records of the passes after records 50, each pass in its spool (none for records 50),
    // and the spool the records being written go to (none: the file).
    std::unique_ptr<Spool> spools[int(MonthPass::Cargo71) + 1];
    Spool *sink = nullptr;
    // The day being read of a movement, its documents in the order read.
    std::vector<DayDocument> day;
    QHash<qint64, int> dayIndex;
    void readMovement(bool exits);
    void writeDay();
    void writePass(MonthPass pass, std::vector<Group> &groups);
    void replay(MonthPass pass);
    void writeMonth();
    // The persons of the month, read once each before the lines.
    struct Person
    {
        QString cnpj, cpf, ie, uf;
        bool contribuinte = false;
    };
    QHash<qint64, Person> persons;
    void readPersons();
    // The taxes (kind as stored and trimmed, flags) and the fiscal codes (class as stored and
    // trimmed), read once before the lines.
    struct Tax
    {
        QString stored, imTipo;
    };
    QHash<int, Tax> taxes;
    struct FiscalCode
    {
        QString stored, classe;
    };
    QHash<QString, FiscalCode> codes;
    void readTaxesAndCodes();
    // The cargo note of a document of records 71, from the cargo notes' statement: the notes of
    // the day at hand by document.
    struct CargoNote
    {
        QDate data;
        QString serie, cnpj, cpf, ie, uf;
        qint64 nota = 0;
        Money valor;
        bool temRemetente = false;
    };
    std::unique_ptr<db::Statement> cargo;
    bool cargoRow = false;
    QDate cargoDay;
    QHash<qint64, CargoNote> dayCargo;
    void readCargo(Group &g);
    void writeDocument(MonthPass pass, std::vector<Group> &document);
    void writeGroup(const Group &g, Movement m, const QString &recordType, const QString &taxType, int &counter);
    void writeConsumerNote(const Group &g, bool cfe);
    void writePrinterDays();
};

namespace {

// One column of the month's statement: its expression over the purchases and over the sales.
struct ColumnSql
{
    MonthColumn column;
    const char *entries;
    const char *exits;
};

// The month's columns, in the order of MonthColumn.
constexpr ColumnSql kMonthColumns[] = {
    {MonthColumn::Documento, "l.id_lancamento", "l.id_lancamento"},
    {MonthColumn::Numero, "coalesce(l.la_nota_fiscal, 0)", "coalesce(l.la_nota_fiscal_inicial, 0)"},
    {MonthColumn::Especie, "l.la_especie", "l.la_especie"},
    {MonthColumn::Serie, "coalesce(trim(l.la_serie), '')", "coalesce(trim(l.la_serie), '')"},
    {MonthColumn::Data, "l.la_entrada", "l.la_saida"},
    {MonthColumn::ValorContabil, "l.la_valor_contabil", "l.la_valor_contabil"},
    {MonthColumn::Representante, "l.id_representante", "l.id_representante"},
    {MonthColumn::NumeroFinal, "cast(null as integer)", "l.la_nota_fiscal_final"},
    {MonthColumn::NotaCarga, "cast(null as integer)", "l.la_nota_carga"},
    // A sale is the branch's own issue whatever its key.
    {MonthColumn::ChaveNfe, "l.la_chave_nfe", "cast(null as char(1))"},
    {MonthColumn::IdImposto, "i.id_imposto", "i.id_imposto"},
    {MonthColumn::Cfop, "i.id_codigo_fiscal", "i.id_codigo_fiscal"},
    {MonthColumn::Base, "i.it_valor_base", "i.it_valor_base"},
    {MonthColumn::Aliquota, "i.it_aliquota", "i.it_aliquota"},
    {MonthColumn::Imposto, "i.it_valor_imposto", "i.it_valor_imposto"},
    {MonthColumn::Isentas, "i.it_valor_isentas", "i.it_valor_isentas"},
    {MonthColumn::Outras, "i.it_valor_outras", "i.it_valor_outras"},
    {MonthColumn::Tva, "i.it_tva", "i.it_tva"},
    {MonthColumn::Contabil, "i.it_valor_contabil", "i.it_valor_contabil"},
};
// Each table of columns names every column of its list once, in the list's order.
constexpr bool monthColumnsInOrder()
{
    int i = 0;
    for (const ColumnSql &c : kMonthColumns)
        if (int(c.column) != i++)
            return false;
    return i == int(MonthColumn::Count);
}
static_assert(monthColumnsInOrder());

template <class Column, std::size_t N>
constexpr bool inOrder(const std::pair<Column, const char *> (&table)[N])
{
    int i = 0;
    for (const auto &[column, sql] : table)
        if (int(column) != i++)
            return false;
    return i == int(Column::Count);
}

constexpr int col(MonthColumn c)
{
    return int(c);
}

} // namespace

QString sintegra::MovementStatement(bool exits)
{
    // The lines are an outer join, so the month's documents are read first through the date
    // index and their lines by key (the persons, taxes and CFOPs come once each, apart). As an
    // inner join the optimizer may start from the lines of the branch, reading every month the
    // branch holds on each run; it did so wherever the index statistics had never been
    // computed, as in a database made by the scripts. A document without lines is left out by
    // the condition on the line, so the rows are those of an inner join.
    // The order is the date index's own, walked without a sort; the writer puts each day in the
    // file's order.
    QStringList columns;
    for (const ColumnSql &c : kMonthColumns)
        columns << QLatin1String(exits ? c.exits : c.entries);
    const QString movement = exits
        ? QStringLiteral(
              "from lancamento_saida l "
              "left join item_lancamento_saida i on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial "
              " and i.id_lancamento = l.id_lancamento "
              "where l.id_empresa = :e and l.id_filial = :f and l.la_saida between :d1 and :d2 "
              "and i.id_lancamento is not null "
              "order by l.id_empresa, l.id_filial, l.la_saida")
        : QStringLiteral(
              "from lancamento_entrada l "
              "left join item_lancamento_entrada i on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial "
              " and i.id_lancamento = l.id_lancamento "
              "where l.id_empresa = :e and l.id_filial = :f and l.la_entrada between :d1 and :d2 "
              "and i.id_lancamento is not null "
              "order by l.id_empresa, l.id_filial, l.la_entrada");
    return QStringLiteral("select %1 %2").arg(columns.join(QStringLiteral(", ")), movement);
}

namespace {

// The columns of the cargo notes' statement, in its order.
enum class CargoColumn { Documento, DataCarga, SerieCarga, NotaCarga, ValorCarga, RemCgc, RemCpf, RemIe, RemUf, Data,
                         Count };

constexpr std::pair<CargoColumn, const char *> kCargoColumns[] = {
    {CargoColumn::Documento, "l.id_lancamento"},
    {CargoColumn::DataCarga, "l.la_data_emissao_carga"},
    {CargoColumn::SerieCarga, "l.la_serie_carga"},
    {CargoColumn::NotaCarga, "l.la_nota_carga"},
    {CargoColumn::ValorCarga, "l.la_valor_carga"},
    {CargoColumn::RemCgc, "rd.re_cgc"},
    {CargoColumn::RemCpf, "rd.re_cpf"},
    {CargoColumn::RemIe, "rd.re_inscricao_estadual"},
    {CargoColumn::RemUf, "md.id_uf"},
    {CargoColumn::Data, "l.la_saida"},
};
static_assert(inOrder(kCargoColumns));

constexpr int col(CargoColumn c)
{
    return int(c);
}

} // namespace

QString sintegra::PersonsStatement()
{
    return QStringLiteral(
        "select p.id_representante, r.re_cgc, r.re_cpf, r.re_inscricao_estadual, m.id_uf, r.re_contribuinte "
        "from (select l.id_representante from lancamento_entrada l "
        "  where l.id_empresa = :e and l.id_filial = :f and l.la_entrada between :d1 and :d2 "
        "  union select l.id_representante from lancamento_saida l "
        "  where l.id_empresa = :e and l.id_filial = :f and l.la_saida between :d1 and :d2) p "
        "left join representante r on r.id_empresa = :e and r.id_representante = p.id_representante "
        "left join municipio m on m.id_municipio = r.id_municipio");
}

QString sintegra::TaxesStatement()
{
    return QStringLiteral("select id_imposto, im_tipo from imposto");
}

QString sintegra::CodesStatement()
{
    return QStringLiteral("select id_codigo_fiscal, cf_classe_fiscal from codigo_fiscal");
}

void SintegraWriter::Impl::readTaxesAndCodes()
{
    db::Statement t(w.m_conn, TaxesStatement());
    for (t.open(); t.next();) {
        Tax &x = taxes[int(t.value(0).toInt())];
        x.stored = t.value(1).toString();
        x.imTipo = x.stored.trimmed();
    }
    db::Statement c(w.m_conn, CodesStatement());
    for (c.open(); c.next();) {
        const QString stored = c.value(1).toString();
        codes.insert(c.value(0).toString(), FiscalCode{stored, stored.trimmed()});
    }
}

void SintegraWriter::Impl::readPersons()
{
    db::Statement q(w.m_conn, PersonsStatement());
    bindPeriod(q);
    for (q.open(); q.next();) {
        check();
        Person &p = persons[q.value(0).toInt()];
        p.cnpj = q.value(1).toString();
        p.cpf = q.value(2).toString();
        p.ie = q.value(3).toString();
        p.uf = q.value(4).toString().trimmed();
        p.contribuinte = q.value(5).toString().trimmed() == u"S";
    }
}

QString sintegra::CargoStatement()
{
    QStringList columns;
    for (const auto &[column, sql] : kCargoColumns)
        columns << QLatin1String(sql);
    return QStringLiteral("select %1 from lancamento_saida l "
                          "left join representante rd on rd.id_empresa = l.id_empresa "
                          " and rd.id_representante = l.id_remetente_destinatario "
                          "left join municipio md on md.id_municipio = rd.id_municipio "
                          "where l.id_empresa = :e and l.id_filial = :f and l.la_saida between :d1 and :d2 "
                          "and l.la_nota_carga > 0 order by l.id_empresa, l.id_filial, l.la_saida")
        .arg(columns.join(QStringLiteral(", ")));
}

void SintegraWriter::Impl::readCargo(Group &g)
{
    // The notes come day after day, as the documents of records 71 ask for them: a day's notes
    // are read when its first document asks, those of days without a record 71 passed over.
    if (!cargo) {
        cargo = std::make_unique<db::Statement>(w.m_conn, CargoStatement());
        bindPeriod(*cargo);
        cargo->open();
        cargoRow = cargo->next();
    }
    using C = CargoColumn;
    db::Statement &c = *cargo;
    if (g.data != cargoDay) {
        cargoDay = g.data;
        dayCargo.clear();
        for (; cargoRow; cargoRow = c.next()) {
            const QDate date = c.value(col(C::Data)).toDate();
            if (date > g.data)
                break;
            if (date < g.data)
                continue;
            CargoNote &n = dayCargo[c.value(col(C::Documento)).toInt()];
            n.data = c.value(col(C::DataCarga)).toDate();
            n.serie = c.value(col(C::SerieCarga)).toString();
            n.nota = c.value(col(C::NotaCarga)).toInt();
            n.valor = c.value(col(C::ValorCarga)).toMoney();
            n.temRemetente = !c.isNull(col(C::RemCgc)) || !c.isNull(col(C::RemCpf)) || !c.isNull(col(C::RemUf));
            n.cnpj = c.value(col(C::RemCgc)).toString();
            n.cpf = c.value(col(C::RemCpf)).toString();
            n.ie = c.value(col(C::RemIe)).toString();
            n.uf = c.value(col(C::RemUf)).toString().trimmed();
        }
    }
    const auto n = dayCargo.constFind(g.documento);
    if (n == dayCargo.constEnd())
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

void SintegraWriter::Impl::readMovement(bool exits)
{
    db::Statement q(w.m_conn, MovementStatement(exits));
    bindPeriod(q);
    using C = MonthColumn;
    auto v = [&](C c) { return q.value(col(c)); };
    // A line's tax or code the tables do not hold (none there) has no kind, flags or class.
    const Tax noTax;
    const FiscalCode noCode;

    qint64 documento = -1;
    int at = -1;                          // the document in the day
    std::optional<DocumentPasses> passes;   // of the document at hand
    QDate date;
    for (q.open(); q.next();) {
        check();
        const qint64 id = v(C::Documento).toInt();
        if (id != documento) {
            documento = id;
            const QDate lineDate = v(C::Data).toDate();
            if (lineDate != date) {
                writeDay();
                date = lineDate;
            }
            const auto found = dayIndex.constFind(id);
            if (found != dayIndex.constEnd()) {
                at = *found;
            } else {
                at = int(day.size());
                dayIndex.insert(id, at);
                DayDocument &d = day.emplace_back();
                Group &g = d.head;
                g.documento = id;
                g.numero = v(C::Numero).toInt();
                const QString especie = v(C::Especie).toString();
                g.especie = especie.trimmed();
                g.species = speciesOf(g.especie);
                const QString serie = v(C::Serie).toString();
                d.serieOrder = cp1252::encodeLossy(serie);
                g.serie = serie.trimmed();
                g.data = lineDate;
                g.valorContabil = v(C::ValorContabil).toMoney();
                if (const auto p = persons.constFind(v(C::Representante).toInt()); p != persons.constEnd()) {
                    g.cnpj = p->cnpj;
                    g.cpf = p->cpf;
                    g.ie = p->ie;
                    g.uf = p->uf;
                    g.contribuinte = p->contribuinte;
                }
                g.numeroFinal = v(C::NumeroFinal).toInt();
                g.chave = q.isNull(col(C::ChaveNfe)) ? QString() : v(C::ChaveNfe).toString();
                d.passes = DocumentPasses(exits, especie, q.isNull(col(C::Especie)), serie, v(C::NotaCarga).toInt());
            }
            passes = day[at].passes;
        }
        const int idImposto = int(v(C::IdImposto).toInt());
        const auto foundTax = taxes.constFind(idImposto);
        const Tax *tax = foundTax == taxes.constEnd() ? &noTax : &*foundTax;
        const QString cfop = v(C::Cfop).toString();
        const auto foundCode = codes.constFind(cfop);
        const FiscalCode *code = foundCode == codes.constEnd() ? &noCode : &*foundCode;
        const unsigned linePasses = passes->of(tax->stored, code->stored);
        if (!linePasses)
            continue;   // a line no record takes
        DayDocument &d = day[at];
        LineRead &l = d.lines.emplace_back();
        l.passes = linePasses;
        l.imTipo = tax->imTipo;
        l.classe = code->classe;
        l.idImposto = idImposto;
        l.cfop = cfop;
        l.base = v(C::Base).toMoney();
        l.aliquota = v(C::Aliquota).toMoney();
        l.imposto = v(C::Imposto).toMoney();
        l.isentas = v(C::Isentas).toMoney();
        l.outras = v(C::Outras).toMoney();
        // The line's share of its document's value, as the books add it.
        fiscal::DocumentValue share(d.head.contribuinte ? QStringLiteral("S") : QStringLiteral("N"));
        share.add(l.imTipo, q.isNull(col(C::Contabil)) ? Money() : v(C::Contabil).toMoney());
        l.contabil = share.sum();
        // The substitution base as the line books it: its base raised by its margin, to the
        // cent, as the substitution tax is worked out; a line without a margin holds the ST base.
        const Money margem = q.isNull(col(C::Tva)) ? Money() : v(C::Tva).toMoney();
        l.baseSt = SubstitutionBase(l.base, margem);
    }
    writeDay();
}

void SintegraWriter::Impl::writeDay()
{
    // The day's documents in the file's order: series, number, document; each document's lines
    // by tax, fiscal code and rate.
    std::vector<int> order(day.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = int(k);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const DayDocument &x = day[a], &y = day[b];
        if (const int c = paddedCompare(x.serieOrder, y.serieOrder))
            return c < 0;
        if (x.head.numero != y.head.numero)
            return x.head.numero < y.head.numero;
        return x.head.documento < y.head.documento;
    });
    std::vector<Group> groups;
    for (const int k : order) {
        DayDocument &d = day[k];
        std::sort(d.lines.begin(), d.lines.end(), [](const LineRead &x, const LineRead &y) {
            if (x.idImposto != y.idImposto)
                return x.idImposto < y.idImposto;
            if (const int c = paddedCompare(x.cfop, y.cfop))
                return c < 0;
            return x.aliquota < y.aliquota;
        });
        unsigned passes = 0;
        bool fromAbroad = false;
        for (const LineRead &l : d.lines) {
            passes |= l.passes;
            fromAbroad = fromAbroad || l.cfop.startsWith(u'3');
        }
        // Only the importer issues the note of goods from abroad.
        d.head.propria = d.passes.exits || fromAbroad
            || (!branchCnpj.isEmpty()
                && ((!d.head.chave.isEmpty() && IssuerOfAccessKey(d.head.chave) == branchCnpj)
                    || partyCnpj(d.head.cnpj, d.head.cpf, d.head.uf) == branchCnpj));
        // Records 51 take the totals their document's records 50 worked out.
        totals51.clear();
        for (int p = int(MonthPass::Invoices50Entries); p <= int(MonthPass::Cargo71); ++p) {
            if (!(passes & (1u << p)))
                continue;
            const auto pass = MonthPass(p);
            Group head = d.head;
            if (pass == MonthPass::Cargo71)
                readCargo(head);
            // The document's lines of the pass, one group per tax, CFOP and rate; records 51, 53 and
            // 70, one per CFOP (OneRecordPerRate), take a group per kind of tax and CFOP.
            const QString record = pass == MonthPass::Ipi51Entries || pass == MonthPass::Ipi51Exits ? QStringLiteral("51")
                : pass == MonthPass::Substitution53Entries || pass == MonthPass::Substitution53Exits ? QStringLiteral("53")
                : pass == MonthPass::Transport70Entries || pass == MonthPass::Transport70Exits     ? QStringLiteral("70")
                                                                                                    : QString();
            const bool perRate = record.isEmpty() || OneRecordPerRate(record);
            groups.clear();
            for (const LineRead &l : d.lines) {
                if (!(l.passes & (1u << p)))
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
            writePass(pass, groups);
        }
    }
    day.clear();
    dayIndex.clear();
}

void SintegraWriter::Impl::writePass(MonthPass pass, std::vector<Group> &groups)
{
    Spool *spool = spools[int(pass)].get();
    if (spool && spool->fault)
        return;   // the pass stops at its first refusal
    sink = spool;
    try {
        writeDocument(pass, groups);
    } catch (const FileWriteError &) {
        sink = nullptr;
        throw;
    } catch (const SysError &) {
        sink = nullptr;
        if (!spool)
            throw;
        spool->fault = std::current_exception();
    }
    sink = nullptr;
}

void SintegraWriter::Impl::replay(MonthPass pass)
{
    Spool &spool = *spools[int(pass)];
    if (spool.fault)
        std::rethrow_exception(spool.fault);
    int n = 0;
    spool.replay([&](const QString &line) {
        if (++n % 1024 == 0)
            check();
        out.writeLine(line, spool.record());
    });
    spools[int(pass)].reset();
}

void SintegraWriter::Impl::writeMonth()
{
    readPersons();
    readTaxesAndCodes();
    const std::pair<MonthPass, const char *> spooled[] = {
        {MonthPass::Ipi51Entries, "51"},          {MonthPass::Ipi51Exits, "51"},
        {MonthPass::Substitution53Entries, "53"}, {MonthPass::Substitution53Exits, "53"},
        {MonthPass::ConsumerNotesD1, "61"},       {MonthPass::ConsumerNotesCfe, "61"},
        {MonthPass::Transport70Entries, "70"},    {MonthPass::Transport70Exits, "70"},
        {MonthPass::Cargo71, "71"}};
    for (const auto &[pass, record] : spooled)
        spools[int(pass)] = std::make_unique<Spool>(QString::fromLatin1(record));
    // Records 50 of the purchases, then of the sales, as they are read; the rest wait.
    readMovement(false);
    readMovement(true);
    for (const auto &[pass, record] : spooled) {
        // The printer days come between records 53 and 61.
        if (pass == MonthPass::ConsumerNotesD1)
            writePrinterDays();
        replay(pass);
    }
}

void SintegraWriter::Impl::writeDocument(MonthPass pass, std::vector<Group> &groups)
{
    const int lines = int(groups.size());
    for (Group &g : groups)
        g.linhasDocumento = lines;
    switch (pass) {
    case MonthPass::Invoices50Entries:
    case MonthPass::Invoices50Exits: {
        const Movement m = pass == MonthPass::Invoices50Entries ? Entry : Exit;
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
        break;
    }
    case MonthPass::Ipi51Entries:
    case MonthPass::Ipi51Exits: {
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
            writeGroup(g, pass == MonthPass::Ipi51Entries ? Entry : Exit, QStringLiteral("51"), fiscal::taxtype::Ipi,
                       c51);
        break;
    }
    case MonthPass::Substitution53Entries:
    case MonthPass::Substitution53Exits:
        for (const Group &g : groups)
            writeGroup(g, pass == MonthPass::Substitution53Entries ? Entry : Exit, QStringLiteral("53"),
                       fiscal::taxtype::Subst, c53);
        break;
    case MonthPass::ConsumerNotesD1:
    case MonthPass::ConsumerNotesCfe:
        for (const Group &g : groups)
            writeConsumerNote(g, pass == MonthPass::ConsumerNotesCfe);
        break;
    case MonthPass::Transport70Entries:
    case MonthPass::Transport70Exits:
        for (const Group &g : groups)
            writeGroup(g, pass == MonthPass::Transport70Entries ? Entry : Exit, QStringLiteral("70"),
                       fiscal::taxtype::Icms, c70);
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

void SintegraWriter::Impl::writeGroup(const Group &g, Movement m, const QString &recordType, const QString &taxType,
                                      int &counter)
{
    check();
    const bool is70 = recordType == u"70";
    const bool is71 = recordType == u"71";
    if (is71 && m == Entry)
        return;   // transport cargo is told for exits only
    const Species &sp = species[g.species];
    if (sp.printer || g.imTipo != taxType)
        return;
    if (is71) {
        // One record per cargo note of the document, whatever its tax lines: a document
        // without a note has no record 71 (a blank UF, zero CNPJ and no date are refused).
        if (!sp.transport || g.notaCarga <= 0)
            return;
        if (!g.temRemetente || g.remUf.isEmpty() || !g.dataCarga.isValid())
            throw SysError(QStringLiteral("Registro [71]: a nota %1 da carga do conhecimento %2 precisa do "
                                          "remetente ou destinatário (com o seu município) e da data de emissão")
                               .arg(g.notaCarga)
                               .arg(describe(g)));
    } else if (is70) {
        if (g.classe != u"07")
            return;
    } else {
        if (g.classe == u"07" || !sp.invoice || g.serie.contains(u'D', Qt::CaseInsensitive))
            return;
    }
    if (!is71 && !ufPasses(g.uf))
        return;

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

namespace {

// The columns of the printer days' statement, in its order.
enum class DayColumn { Documento, Inicial, Final, Especie, Data, ValorContabil, Ecf, Uf, ImTipo, Aliquota, Base,
                       Isentas, Outras, Observacao, Count };

constexpr std::pair<DayColumn, const char *> kDayColumns[] = {
    {DayColumn::Documento, "l.id_lancamento"},
    {DayColumn::Inicial, "l.la_nota_fiscal_inicial"},
    {DayColumn::Final, "l.la_nota_fiscal_final"},
    {DayColumn::Especie, "l.la_especie"},
    {DayColumn::Data, "l.la_saida"},
    {DayColumn::ValorContabil, "l.la_valor_contabil"},
    {DayColumn::Ecf, "l.id_ecf"},
    {DayColumn::Uf, "m.id_uf"},
    {DayColumn::ImTipo, "im.im_tipo"},
    {DayColumn::Aliquota, "i.it_aliquota"},
    {DayColumn::Base, "i.it_valor_base"},
    {DayColumn::Isentas, "i.it_valor_isentas"},
    {DayColumn::Outras, "i.it_valor_outras"},
    {DayColumn::Observacao, "i.it_observacao"},
};
static_assert(inOrder(kDayColumns));

constexpr int col(DayColumn c)
{
    return int(c);
}

// The fiscal printer days of the period (species ECF, PDV, PV, CF as stored) with their lines,
// day after day; a day without lines comes once, with empty line columns.
QString printerDaysStatement()
{
    QStringList columns;
    for (const auto &[column, sql] : kDayColumns)
        columns << QLatin1String(sql);
    return QStringLiteral(
               "select %1 from lancamento_saida l "
               "left join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
               "left join municipio m on m.id_municipio = r.id_municipio "
               "left join item_lancamento_saida i on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial "
               " and i.id_lancamento = l.id_lancamento "
               "left join imposto im on im.id_imposto = i.id_imposto "
               "where l.id_empresa = :e and l.id_filial = :f and l.la_saida between :d1 and :d2 "
               "and l.la_especie in ('ECF', 'PDV', 'PV', 'CF') "
               "order by l.la_saida, l.id_lancamento, i.id_imposto, i.it_aliquota, i.id_codigo_fiscal")
        .arg(columns.join(QStringLiteral(", ")));
}

} // namespace

void SintegraWriter::Impl::writePrinterDays()
{
    db::Statement q(w.m_conn, printerDaysStatement());
    bindPeriod(q);

    struct Day
    {
        qint64 documento = 0, inicial = 0, final_ = 0;
        QString especie, uf, resumo;
        QDate data;
        Money contabil;
        int ecf = 0;
        bool temEcf = false;
        // The day's ICMS lines summed per rate, in rate order.
        struct RateSums
        {
            Money base, isentas, outras;
        };
        std::map<Money, RateSums> rates;
    };
    QHash<int, std::pair<QString, QString>> printers;   // number and serial of each printer
    std::optional<Day> day;

    auto writeDay = [&](const Day &d) {
        check();
        if (!ufPasses(d.uf))
            return;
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
        ++c60;

        Money isentas, outras;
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
    };

    using C = DayColumn;
    for (q.open(); q.next();) {
        check();
        const qint64 id = q.value(col(C::Documento)).toInt();
        if (!day || day->documento != id) {
            if (day)
                writeDay(*day);
            day.emplace();
            Day &d = *day;
            d.documento = id;
            d.inicial = q.value(col(C::Inicial)).toInt();
            d.final_ = q.value(col(C::Final)).toInt();
            d.especie = q.value(col(C::Especie)).toString().trimmed();
            d.uf = q.value(col(C::Uf)).toString().trimmed();
            d.data = q.value(col(C::Data)).toDate();
            d.contabil = q.value(col(C::ValorContabil)).toMoney();
            d.ecf = int(q.value(col(C::Ecf)).toInt());
            d.temEcf = !q.isNull(col(C::Ecf));
        }
        Day &d = *day;
        // The day's summary: the first of its lines whose note holds a grand total.
        if (d.resumo.isEmpty()) {
            const QString note = q.value(col(C::Observacao)).toString();
            if (note.contains(QStringLiteral("GT="), Qt::CaseInsensitive))
                d.resumo = note;
        }
        // The tax kind exactly "02", as stored.
        if (q.value(col(C::ImTipo)).toString() == fiscal::taxtype::Icms) {
            Day::RateSums &sums = d.rates[q.value(col(C::Aliquota)).toMoney()];
            sums.base += q.value(col(C::Base)).toMoney();
            sums.isentas += q.value(col(C::Isentas)).toMoney();
            sums.outras += q.value(col(C::Outras)).toMoney();
        }
    }
    if (day)
        writeDay(*day);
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

        // Records 50 to 71, as the month's statement brings them.
        impl.writeMonth();

        // Record 90: a pair of type and count per type written, then "99" and all the records.
        QString pairs;
        const std::pair<const char *, int> counts[] = {{"50", impl.c50}, {"51", impl.c51}, {"53", impl.c53},
                                                       {"60", impl.c60}, {"61", impl.c61}, {"70", impl.c70},
                                                       {"71", impl.c71}};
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
        impl.cargo.reset();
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
