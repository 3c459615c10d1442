#include "fiscal/entry/ServiceEntry.h"

#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "fiscal/entry/EntryScreenParts.h"
#include "fiscal/entry/GrandTotal.h"
#include "fiscal/entry/TaxLineRules.h"
#include "framework/config/Configuration.h"
#include "framework/dataset/ColumnLimits.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

#include <QScopeGuard>

#include <algorithm>
#include <array>

namespace entry {

namespace {

// A field found by its name, kept for the rules below (fieldOf).
struct KeptField
{
    const MemoryDataSet *ds = nullptr;
    const char *name = nullptr;
    quint64 structure = 0;
    DataField *field = nullptr;
};
// Two places for each pair, chosen by mixed bits: the few dozen pairs a document asks for then
// nearly never push each other out (which would mean a look-up by name at each turn).
std::array<KeptField, 1024> keptFields;

// A pair not kept yet, or whose dataset's fields changed: found by name and kept in the pair's
// own place, else in an empty one, else in the one `first` picks.
Q_DECL_COLD_FUNCTION Q_NEVER_INLINE DataField &findFieldOf(const MemoryDataSet &ds, const char *field, KeptField &a,
                                                           KeptField &b, bool first)
{
    KeptField *k = nullptr;
    for (KeptField *p : {&a, &b})
        if (p->ds == &ds && p->name == field)
            k = p;
    if (!k)
        k = !a.ds ? &a : !b.ds ? &b : first ? &a : &b;
    *k = {&ds, field, ds.structureId(), &ds.fieldByName(QLatin1StringView(field))};
    return *k->field;
}

// The field of a name written in this file. The rules ask for the same few fields at every
// keystroke and post: the answer is kept per dataset, name and set of fields (a dataset's
// structure id is new whenever its fields change).
inline DataField &fieldOf(const MemoryDataSet &ds, const char *field)
{
    const quint64 h = (quint64(quintptr(&ds)) * 0x9E3779B97F4A7C15ULL) ^ (quint64(quintptr(field)) * 0xC2B2AE3D27D4EB4FULL);
    KeptField &a = keptFields[(h >> 54) & 1023];
    KeptField &b = keptFields[(h >> 44) & 1023];
    const quint64 structure = ds.structureId();
    if (a.name == field && a.ds == &ds && a.structure == structure && structure != 0)
        return *a.field;
    if (b.name == field && b.ds == &ds && b.structure == structure && structure != 0)
        return *b.field;
    return findFieldOf(ds, field, a, b, h & 1);
}

Money money(const MemoryDataSet &ds, const char *field)
{
    return fieldOf(ds, field).asMoney();
}

// The column indexes of fields read on every row (the totals walk all rows after each post).
template <int N>
std::array<int, N> indexesOf(const MemoryDataSet &ds, const char *const (&fields)[N])
{
    std::array<int, N> out{};
    for (int i = 0; i < N; ++i)
        out[size_t(i)] = fieldOf(ds, fields[i]).index();
    return out;
}

void set(MemoryDataSet &ds, const char *field, const QVariant &v)
{
    fieldOf(ds, field).setValue(v);
}

QVariant moneyValue(Money m)
{
    return QVariant::fromValue(m);
}

// An amount a rule writes again at every change (a total after every line, a line's tax and
// accounting value after each of its values): only a new amount is set (and shown). The rules
// that set these run with their own field rules off, so the same amount again changes nothing.
void setAmount(MemoryDataSet &ds, const char *field, Money m)
{
    DataField &f = fieldOf(ds, field);
    if (f.isNull() || f.asMoney() != m)
        f.setValue(QVariant::fromValue(m));
}

} // namespace

void MessageBoxServicePrompts::Warning(const QString &message) { ShowWarning(message); }
void MessageBoxServicePrompts::Error(const QString &message) { ShowError(message); }

// ------------------------------------------------------------------------------- queries

QString ServiceProductLookupSql(const ServiceDocumentKind &kind)
{
    return QStringLiteral("select id_produto, pr_nome, pr_pis_%1, pr_cofins_%1, pr_origem_mercadoria,"
                          " pr_situacao_trib_pis_%1, pr_situacao_trib_cofins_%1, pr_valor_unit"
                          " from produto where id_empresa = :empresa order by pr_nome")
        .arg(kind.productSuffix.toLower());
}

void SetUpServiceDetailQuery(TDetailQuery &detail, const char *name, const QString &table, const QStringList &key)
{
    detail.setObjectName(QString::fromLatin1(name));
    detail.setSql(QStringLiteral("select * from %1 where id_empresa = :ID_EMPRESA and id_filial = :ID_FILIAL"
                                 " and id_lancamento = :ID_LANCAMENTO").arg(table));
    detail.UpdateTable = table;
    detail.UpdateKeyFields = QStringList{QStringLiteral("ID_EMPRESA"), QStringLiteral("ID_FILIAL"),
                                        QStringLiteral("ID_LANCAMENTO")} + key;
}

void SetUpServiceLineQuery(const ServiceDocumentKind &kind, TDetailQuery &lines, StoredProc &insertProc)
{
    SetUpServiceDetailQuery(lines, "qryItem", kind.lineTable, {QStringLiteral("ID_IMPOSTO"), QStringLiteral("IT_ALIQUOTA")});
    // The columns in the grid's order: tax, base, rate, tax value, exempt, other, observation,
    // accounting value (Enter and Tab count the columns in that order).
    lines.setSql(QStringLiteral("select id_empresa, id_filial, id_lancamento, id_imposto, it_valor_base, it_aliquota,"
                                " it_valor_imposto, it_valor_isentas, it_valor_outras, it_observacao, it_valor_contabil"
                                " from %1 where id_empresa = :ID_EMPRESA and id_filial = :ID_FILIAL"
                                " and id_lancamento = :ID_LANCAMENTO").arg(kind.lineTable));
    insertProc.setStoredProcName(kind.lineInsertProc);
    insertProc.setObjectName(QStringLiteral("spInsertItem"));
    StoredProc *proc = &insertProc;
    lines.OnUpdateRecord = [proc](TDetailQuery &d, UpdateKind k) {
        if (k == UpdateKind::Insert)
            d.InsertThrough(*proc);
        else
            d.ApplyRecord(k);
    };
}

// ------------------------------------------------------------------------------- engine

ServiceEntry::ServiceEntry(const EntryData &data, const ServiceDocumentKind &kind, TSysTable &header,
                           const ServiceDetails &details, ServicePrompts &prompts, QObject *parent)
    : QObject(parent), m_data(data), m_kind(kind), m_header(header), m_lines(details.lines), m_items(details.items),
      m_parcels(details.parcels), m_apportionment(details.apportionment), m_prompts(&prompts)
{
    bindHeaderRules();
    bindRowRules();
}

ServiceEntry::~ServiceEntry() = default;

void ServiceEntry::guarded(const std::function<void()> &work)
{
    if (Guard) {
        Guard(work);
        return;
    }
    try {
        work();
    } catch (const SilentAbort &) {
    } catch (const std::exception &e) {
        m_prompts->Error(QString::fromUtf8(e.what()));
    }
}

void ServiceEntry::editHeader()
{
    if (EditHeader)
        EditHeader();
    else if (!m_header.isEditing())
        m_header.edit();
}

void ServiceEntry::bindHeaderRules()
{
    TSysTable &t = m_header;
    t.fieldByName(QStringLiteral("LA_NOTA_FISCAL_INICIAL")).onChange = [this](DataField &f) {
        if (!m_header.Loading && m_header.isEditing())
            set(m_header, "LA_NOTA_FISCAL_FINAL", f.value());
    };
    t.fieldByName(QStringLiteral("LA_SAIDA")).onChange = [this](DataField &f) {
        if (!m_header.Loading && m_header.isEditing() && fieldOf(m_header, "LA_DATA_EXE_SERVICO").isNull())
            set(m_header, "LA_DATA_EXE_SERVICO", f.value());
    };
    t.fieldByName(QStringLiteral("ID_REPRESENTANTE")).onChange = [this](DataField &) {
        if (PersonChanged)
            PersonChanged();
        linesFollowPerson();
    };
    // A reason that no longer applies goes before the screen shows the situation's list: the
    // list's control given new items would write the old reason back.
    t.fieldByName(QStringLiteral("LA_SITUACAO")).onChange = [this](DataField &) {
        clearReason();
        if (SituationChanged)
            SituationChanged();
    };
    t.fieldByName(QStringLiteral("LA_VALOR_CONTABIL")).onChange = [this](DataField &f) {
        if (!m_walking && !m_header.Loading && m_header.isEditing())
            SetTypedContabil(f.asMoney());
    };
}

void ServiceEntry::clearReason()
{
    if (!m_kind.printerAndReason)
        return;
    const QString s = fieldOf(m_header, "LA_SITUACAO").asString();
    const bool reason = s == QLatin1String("C") || s == QLatin1String("E");
    // A reason left empty stays as it is (the situation's own change marked the record changed).
    if (!reason && m_header.isEditing() && !m_header.Loading) {
        for (const char *f : {"LA_MOTIVO_CANC", "LA_DATA_PUBLICACAO", "LA_NUM_OCORRENCIA"})
            if (DataField &field = fieldOf(m_header, f); !field.isNull())
                field.clear();
    }
}

void ServiceEntry::bindRowRules()
{
    // Every post of a row (each line post mends the parcel too) links it to the document: a
    // row that already holds the document's key is left as it is.
    auto ids = [this](MemoryDataSet &d) {
        for (const char *f : {"ID_EMPRESA", "ID_FILIAL", "ID_LANCAMENTO"}) {
            const QVariant v = fieldOf(m_header, f).value();
            DataField &own = fieldOf(d, f);
            if (own.isNull() != v.isNull() || own.value() != v)
                own.setValue(v);
        }
    };
    m_lines.beforePostHandler = [this, ids](MemoryDataSet &d) {
        ids(d);
        if (!m_walking)
            ComputeTaxValue();
        // While the document's rows are written, each line keeps the accounting value it has:
        // the lines followed the person before the save (linesFollowPerson), and the header's
        // totals were summed from them as they stand.
        if (!m_writingRows)
            LineAccountingValue();
    };
    // A new line's defaults are set with the line rules off: the line has no tax yet (its
    // accounting value waits for one), and the tax value it would compute from the rate and
    // base is set to zero right after.
    m_lines.newRecordHandler = [this](MemoryDataSet &d) {
        const bool was = m_walking;
        m_walking = true;
        const auto restore = qScopeGuard([this, was] { m_walking = was; });
        set(d, "IT_ALIQUOTA", moneyValue(IssRate));
        set(d, "IT_VALOR_BASE", moneyValue(IssBase));
        for (const char *f : {"IT_VALOR_IMPOSTO", "IT_VALOR_ISENTAS", "IT_VALOR_OUTRAS", "IT_VALOR_CONTABIL"})
            set(d, f, moneyValue(Money()));
    };
    m_lines.afterPostHandler = [this](MemoryDataSet &) {
        if (!m_walking)
            RecalcTotals();
    };
    m_lines.afterDeleteHandler = m_lines.afterPostHandler;
    // The totals follow a line as it is typed, not only once it is posted: a new user saw them
    // at 0,00 until the save.
    connect(&m_lines, &MemoryDataSet::fieldValueChanged, this, [this](DataField *) {
        if (m_lines.isEditing())
            followTotals();
    });
    // A line given up (Esc) leaves the totals as they were before it.
    connect(&m_lines, &MemoryDataSet::stateChanged, this, [this](DataSetState state) {
        if (state == DataSetState::Browse)
            followTotals();
    });
    m_items.beforePostHandler = [ids](MemoryDataSet &d) { ids(d); };
    m_items.afterPostHandler = [this](MemoryDataSet &) {
        if (!m_walking)
            RecalcPisCofinsTotals();
    };
    m_items.afterDeleteHandler = m_items.afterPostHandler;
    for (TDetailQuery *rows : {m_parcels.data(), m_apportionment.data()})
        if (rows)
            rows->beforePostHandler = [ids](MemoryDataSet &d) { ids(d); };
}

// Queued, so that the walk comes after the line's own rules.
void ServiceEntry::followTotals()
{
    if (m_walking || m_totalsDue)
        return;
    m_totalsDue = true;
    QMetaObject::invokeMethod(this, [this] {
        m_totalsDue = false;
        if (m_walking || !m_lines.isActive())
            return;
        // Totals shown for a line still being typed are no change of the header's own:
        // closing asks about the line, and a header left as it was stays so.
        const bool modified = m_header.Modified();
        guarded([this] { RecalcTotals(); });
        if (!modified)
            m_header.SetModified(false);
    }, Qt::QueuedConnection);
}

void ServiceEntry::Start()
{
    TsysDataModules_Fiscal &f = m_data.fiscal;
    const int empresa = m_data.control.Empresa;
    const int filial = m_data.control.Estabelecimento;
    MemoryDataSet *table = m_kind.taxTable == fiscal::TableServicoTomado ? f.tbImposto_Servico_Tomado : f.tbImposto_Servico;
    m_serviceTaxes = RegimeTaxesOf(*table);
    DifferenceParameter = f.Get_ParametroFilial(empresa, filial, QStringLiteral("PAR_DIFERENCA_CONTABIL"), QStringLiteral("N")).toString();
    GrandTotalParameter = f.Get_ParametroFilial(empresa, filial, QStringLiteral("PAR_GERAR_GRANDE_TOTAL"), QStringLiteral("N")).toString();
    if (m_kind.fixedIssParameter)
        FixedIssParameter = f.Get_ParametroFilial(empresa, filial, QStringLiteral("PAR_ALIQ_FIXA_ISS"), QStringLiteral("N")).toString();
    // A branch that uses a fixed ISS rate does not carry the situation into the next document.
    if (FixedIssParameter == QLatin1String("S")) {
        const int i = m_header.Commands().IndexOfField(&m_header, QStringLiteral("LA_SITUACAO"));
        if (i >= 0) {
            TValidCommand &c = m_header.Commands().Items(i);
            TValidOptions o = c.ValidOptions();
            o.remove(voDuplicate);
            c.SetValidOptions(o);
        }
    }
    db::Statement p(m_data.data.conn(), QStringLiteral("select par_perc_pis, par_perc_irrf, par_perc_cofins,"
                                                       " par_perc_inss, par_perc_csll from parametro_geral"));
    p.open();
    if (p.next()) {
        auto m = [&](int i) { return p.isNull(i) ? Money() : p.value(i).toMoney(); };
        Rates = {m(0), m(1), m(2), m(3), m(4)};
    }
    p.close();
    auto chain = [](MemoryDataSet &d, std::function<void(MemoryDataSet &)> more) {
        auto before = d.afterOpenHandler;
        d.afterOpenHandler = [before, more](MemoryDataSet &rows) {
            if (before)
                before(rows);
            more(rows);
        };
        if (d.isActive())
            more(d);
    };
    chain(m_lines, OncePerFields([this](MemoryDataSet &d) { bindLineRules(d); }));
    chain(m_items, OncePerFields([this](MemoryDataSet &d) { bindItemRules(d); }));
}

namespace {

void bindRule(bool &walking, MemoryDataSet &rows, const char *field, std::function<void()> rule)
{
    bool *w = &walking;
    rows.fieldByName(QLatin1StringView(field)).onChange = [w, rule](DataField &) {
        if (!*w)
            rule();
    };
}

} // namespace

void ServiceEntry::bindLineRules(MemoryDataSet &d)
{
    bindRule(m_walking, d, "ID_IMPOSTO", [this] { TaxChanged(); });
    for (const char *f : {"IT_VALOR_BASE", "IT_ALIQUOTA"})
        bindRule(m_walking, d, f, [this] { ComputeTaxValue(true); LineAccountingValue(); });
    for (const char *f : {"IT_VALOR_IMPOSTO", "IT_VALOR_ISENTAS", "IT_VALOR_OUTRAS"})
        bindRule(m_walking, d, f, [this] { LineAccountingValue(); });
}

void ServiceEntry::bindItemRules(MemoryDataSet &d)
{
    bindRule(m_walking, d, "ID_PRODUTO", [this] { productChanged(); });
    bindRule(m_walking, d, "IT_VALOR", [this] {
        const QVariant v = fieldOf(m_items, "IT_VALOR").value();
        set(m_items, "IT_BASE_PIS", v);
        set(m_items, "IT_BASE_COFINS", v);
    });
    for (const char *f : {"IT_BASE_PIS", "IT_ALIQ_PIS"})
        bindRule(m_walking, d, f, [this] {
            setAmount(m_items, "IT_VALOR_PIS", PisCofinsValue(money(m_items, "IT_BASE_PIS"), money(m_items, "IT_ALIQ_PIS")));
        });
    // The COFINS value follows its rate as the PIS value does.
    for (const char *f : {"IT_BASE_COFINS", "IT_ALIQ_COFINS"})
        bindRule(m_walking, d, f, [this] {
            setAmount(m_items, "IT_VALOR_COFINS",
                      PisCofinsValue(money(m_items, "IT_BASE_COFINS"), money(m_items, "IT_ALIQ_COFINS")));
        });
}

void ServiceEntry::productChanged()
{
    MemoryDataSet *products = Lookups.products;
    const int id = fieldOf(m_items, "ID_PRODUTO").asInteger();
    if (!products || !products->locate(QStringLiteral("ID_PRODUTO"), id))
        return;
    // The product's columns of the kind's side ("S" exit, "E" entry), found once.
    static const char *const exits[] = {"PR_PIS_S", "PR_COFINS_S", "PR_SITUACAO_TRIB_PIS_S", "PR_SITUACAO_TRIB_COFINS_S"};
    static const char *const entries[] = {"PR_PIS_E", "PR_COFINS_E", "PR_SITUACAO_TRIB_PIS_E",
                                          "PR_SITUACAO_TRIB_COFINS_E"};
    const char *const *side = m_kind.productSuffix == QLatin1String("S") ? exits : entries;
    auto product = [&](int i) { return fieldOf(*products, side[i]).value(); };
    set(m_items, "IT_ALIQ_PIS", product(0));
    set(m_items, "IT_ALIQ_COFINS", product(1));
    set(m_items, "IT_IND_ORIGEM_CREDITO", fieldOf(*products, "PR_ORIGEM_MERCADORIA").value());
    set(m_items, "IT_SITUACAO_TRIB_PIS", product(2));
    set(m_items, "IT_SITUACAO_TRIB_COFINS", product(3));
    if (m_kind.productUnitValue)
        set(m_items, "IT_VALOR", fieldOf(*products, "PR_VALOR_UNIT").value());
}

// ------------------------------------------------------------------------------- header

void ServiceEntry::HeaderAfterInsert()
{
    IssBase = Money();
    ReductionNoted = false;
    m_personFollowDue = false;
    if (AutoNumber) {
        ++LastNumber;
        set(m_header, "LA_NOTA_FISCAL_INICIAL", LastNumber);
        set(m_header, "LA_NOTA_FISCAL_FINAL", LastNumber);
    }
    set(m_header, "LA_IMPORTACAO", QStringLiteral("N"));
    set(m_header, "LA_TIPO_NOTA", QStringLiteral("01"));
    if (FixedIssParameter == QLatin1String("S"))
        set(m_header, "LA_SITUACAO", QStringLiteral("F"));
    if (Lookups.costCentres && Lookups.costCentres->locate(QStringLiteral("ID_CUSTO"), 1))
        set(m_header, "ID_CUSTO", 1);
    set(m_header, "LA_IND_OPERACAO", QStringLiteral("1"));
    set(m_header, "LA_IND_EMITENTE", QStringLiteral("0"));
    if (MemoryDataSet *settings = Lookups.serviceSettings; settings && settings->isActive() && !settings->isEmpty()) {
        settings->first();
        set(m_header, "ID_CONFIGURACAO_SERVICO", settings->fieldByName(QStringLiteral("ID_CONFIGURACAO_SERVICO")).value());
    }
}

void ServiceEntry::HeaderBeforeEdit()
{
    NotedContabil = money(m_header, "LA_VALOR_CONTABIL");
    m_personFollowDue = false;
}

void ServiceEntry::HeaderBeforePost()
{
    ServiceHeaderCheck h;
    h.notaInicial = fieldOf(m_header, "LA_NOTA_FISCAL_INICIAL").asInteger();
    h.notaFinal = fieldOf(m_header, "LA_NOTA_FISCAL_FINAL").asInteger();
    h.saida = fieldOf(m_header, "LA_SAIDA").asDate();
    h.saidaCaption = m_kind.dateCaption;
    h.periodStart = PeriodDate(m_data.control.Ano, m_data.control.Mes, false);
    h.periodEnd = PeriodDate(m_data.control.Ano, m_data.control.Mes, true);
    h.especie = fieldOf(m_header, "LA_ESPECIE").asString();
    h.ecf = fieldOf(m_header, "ID_ECF").asInteger();
    h.situacao = fieldOf(m_header, "LA_SITUACAO").asString();
    h.motivo = fieldOf(m_header, "LA_MOTIVO_CANC").asString();
    // A tax is named by the taxes' list, or by its code when the list lacks it.
    const MemoryDataSet *taxes = Lookups.taxes;
    auto taxName = [taxes](int id) {
        if (taxes)
            for (int r = 0; r < taxes->recordCount(); ++r)
                if (taxes->valueAt(r, 0).toInt() == id)
                    return taxes->valueAt(r, 1).toString();
        return QString::number(id);
    };
    const QList<ServiceLine> lines = Lines();
    for (const ServiceMessage &m : CheckServiceDocument(m_kind.rules, h, lines, Parcels(), taxName)) {
        QWidget *control = m.control.isEmpty() || !ControlNamed ? nullptr : ControlNamed(m.control);
        m_header.AddError(m.text, control, m.ignorable, m.ignorable ? 1 : 0);
    }
    // An amount its column cannot hold is refused, naming the field: never written beside totals
    // that no longer add up.
    QStringList overflows = columnlimits::Overflows(m_header);
    for (const auto &[rows, word] : {std::pair<MemoryDataSet *, const char *>{&m_lines, "Imposto"},
                                     {&m_items, "Serviço"}, {m_parcels.data(), "Parcela"}})
        if (rows)
            overflows << columnlimits::Overflows(*rows, QString::fromUtf8(word));
    for (const QString &m : std::as_const(overflows))
        m_header.AddError(m, nullptr, false, rekAboveMaximum);
    // The header states what its lines give, or the save stops naming both.
    if (!lines.isEmpty()) {
        const Money stated = money(m_header, "LA_VALOR_CONTABIL");
        const Money sum = Cancelled() ? Money() : RecalcServiceTotals(m_kind.rules, lines, m_serviceTaxes).contabil;
        if (stated != sum)
            m_header.AddError(ContabilMismatchMessage(stated, sum), AccountingValueControl.data(), false, rekAboveMaximum);
    }
    resetMonth();
    LastNumber = h.notaFinal;
}

void ServiceEntry::resetMonth()
{
    const QDate d = fieldOf(m_header, "LA_SAIDA").asDate();
    if (d.isValid())
        m_data.fiscal.Set_SituacaoApuracao(m_data.control.Empresa, m_data.control.Estabelecimento,
                                           QDate(d.year(), d.month(), 1), QLatin1Char('0'));
}

void ServiceEntry::AfterWriteDelete() { resetMonth(); }

void ServiceEntry::WriteRows(const std::function<void()> &write)
{
    m_walking = m_writingRows = true;
    const auto done = qScopeGuard([this] { m_walking = m_writingRows = false; });
    write();
}

bool ServiceEntry::AsksGrandTotal() const
{
    return m_header.state() == DataSetState::Insert
           && ServiceAsksGrandTotal(GrandTotalParameter, true, fieldOf(m_header, "LA_ESPECIE").asString());
}

void ServiceEntry::PrepareSave()
{
    followParcel();
    // A line still typed is posted, and an accounting value that differs from what the lines give
    // meets the branch's rule before the save (what the rule cannot mend stops it, in
    // HeaderBeforePost).
    if (m_lines.isEditing())
        m_lines.post();
    if (m_personFollowDue)
        linesFollowPerson();
    const Money stated = money(m_header, "LA_VALOR_CONTABIL");
    if (Cancelled())
        ClearCancelledValue();
    else if (!m_lines.isEmpty() && stated != LinesContabil())
        SetTypedContabil(stated);
    // The printer's reduction count is asked before the save's transaction opens.
    if (!ReductionNoted && AsksGrandTotal() && !m_prompts->GrandTotal())
        throw SilentAbort();
}

// ------------------------------------------------------------------------------- lines

QList<ServiceLine> ServiceEntry::Lines() const
{
    QList<ServiceLine> out;
    if (!m_lines.isActive())
        return out;
    static const char *const fields[] = {"ID_IMPOSTO", "IT_ALIQUOTA", "IT_VALOR_BASE", "IT_VALOR_IMPOSTO",
                                         "IT_VALOR_ISENTAS", "IT_VALOR_OUTRAS", "IT_VALOR_CONTABIL", "IT_OBSERVACAO"};
    const auto c = indexesOf(m_lines, fields);
    out.reserve(m_lines.recordCount());
    for (int r = 0; r < m_lines.recordCount(); ++r) {
        ServiceLine l;
        l.taxId = m_lines.valueAt(r, c[0]).toInt();
        l.rate = m_lines.moneyAt(r, c[1]);
        l.base = m_lines.moneyAt(r, c[2]);
        l.tax = m_lines.moneyAt(r, c[3]);
        l.isentas = m_lines.moneyAt(r, c[4]);
        l.outras = m_lines.moneyAt(r, c[5]);
        l.contabil = m_lines.moneyAt(r, c[6]);
        l.observacao = m_lines.valueAt(r, c[7]).toString();
        out.append(l);
    }
    return out;
}

ServiceTotals ServiceEntry::LinesTotals() const
{
    ServiceTotals t;
    if (!m_lines.isActive())
        return t;
    // What RecalcServiceTotals gives over Lines(), read in place: the totals follow every line
    // post, and each walk would copy every line first.
    static const char *const fields[] = {"ID_IMPOSTO", "IT_ALIQUOTA", "IT_VALOR_BASE", "IT_VALOR_IMPOSTO",
                                         "IT_VALOR_CONTABIL"};
    const auto c = indexesOf(m_lines, fields);
    for (int r = 0, n = m_lines.recordCount(); r < n; ++r) {
        ServiceLine l;
        l.taxId = m_lines.valueRefAt(r, c[0]).toInt();
        l.rate = m_lines.moneyAt(r, c[1]);
        l.base = m_lines.moneyAt(r, c[2]);
        l.tax = m_lines.moneyAt(r, c[3]);
        l.contabil = m_lines.moneyAt(r, c[4]);
        AddServiceLine(t, m_kind.rules, l, m_serviceTaxes);
    }
    return t;
}

QList<ServiceItem> ServiceEntry::Items() const
{
    QList<ServiceItem> out;
    if (!m_items.isActive())
        return out;
    static const char *const fields[] = {"ID_PRODUTO", "IT_VALOR", "IT_BASE_PIS", "IT_ALIQ_PIS", "IT_VALOR_PIS",
                                         "IT_BASE_COFINS", "IT_ALIQ_COFINS", "IT_VALOR_COFINS"};
    const auto c = indexesOf(m_items, fields);
    out.reserve(m_items.recordCount());
    for (int r = 0; r < m_items.recordCount(); ++r) {
        ServiceItem i;
        i.produto = m_items.valueAt(r, c[0]).toInt();
        i.valor = m_items.moneyAt(r, c[1]);
        i.basePis = m_items.moneyAt(r, c[2]);
        i.aliqPis = m_items.moneyAt(r, c[3]);
        i.valorPis = m_items.moneyAt(r, c[4]);
        i.baseCofins = m_items.moneyAt(r, c[5]);
        i.aliqCofins = m_items.moneyAt(r, c[6]);
        i.valorCofins = m_items.moneyAt(r, c[7]);
        out.append(i);
    }
    return out;
}

QList<ServiceParcel> ServiceEntry::Parcels()
{
    followParcel();
    QList<ServiceParcel> out;
    if (!m_parcels || !m_parcels->isActive())
        return out;
    const int dateIndex = m_parcels->fieldByName(QStringLiteral("PR_PAGAMENTO")).index();
    const int valueIndex = m_parcels->fieldByName(QStringLiteral("PR_VALOR")).index();
    for (int r = 0; r < m_parcels->recordCount(); ++r) {
        ServiceParcel p;
        p.pagamento = m_parcels->valueAt(r, dateIndex).toDate();
        const QVariant v = m_parcels->valueAt(r, valueIndex);
        if (!v.isNull())
            p.valor = v.value<Money>();
        out.append(p);
    }
    return out;
}

void ServiceEntry::ComputeTaxValue(bool amountsChanged)
{
    if (!m_lines.isEditing())
        return;
    const Money rate = money(m_lines, "IT_ALIQUOTA");
    // A typed base or rate always carries the tax with it (none at rate 0); elsewhere a line
    // without a rate keeps the tax it states.
    if (!amountsChanged && rate <= Money())
        return;
    const bool was = m_walking;
    m_walking = true;
    setAmount(m_lines, "IT_VALOR_IMPOSTO", ServiceLineTax(money(m_lines, "IT_VALOR_BASE"), rate));
    m_walking = was;
}

void ServiceEntry::TaxChanged()
{
    if (!m_lines.isEditing())
        return;
    const int taxId = fieldOf(m_lines, "ID_IMPOSTO").asInteger();
    const QString type = m_data.fiscal.Get_Imposto(taxId, QStringLiteral("IM_TIPO"), QString()).toString();
    if (const auto rate = RateByType(type, Rates)) {
        const bool was = m_walking;
        m_walking = true;
        setAmount(m_lines, "IT_ALIQUOTA", *rate);
        m_walking = was;
        ComputeTaxValue();
    }
    LineAccountingValue();
}

QString ServiceEntry::personContribuinte() const
{
    // A cached look-up of the data module's.
    const int person = fieldOf(m_header, "ID_REPRESENTANTE").asInteger();
    return m_data.fiscal.Get_Representante(m_data.control.Empresa, person, QStringLiteral("RE_CONTRIBUINTE"), QString())
        .toString();
}

void ServiceEntry::LineAccountingValue()
{
    if (!m_lines.isEditing())
        return;
    const int taxId = fieldOf(m_lines, "ID_IMPOSTO").asInteger();
    const auto tax = m_serviceTaxes.constFind(taxId);
    if (tax == m_serviceTaxes.cend())
        return;
    ServiceLine l;
    l.base = money(m_lines, "IT_VALOR_BASE");
    l.tax = money(m_lines, "IT_VALOR_IMPOSTO");
    l.isentas = money(m_lines, "IT_VALOR_ISENTAS");
    l.outras = money(m_lines, "IT_VALOR_OUTRAS");
    // IPI and substitution count only for contributors; a line of any other tax counts whoever
    // the person is, and asks nothing.
    const QString contribuinte = ServiceLineFollowsPerson(*tax) ? personContribuinte() : QString();
    const bool was = m_walking;
    m_walking = true;
    setAmount(m_lines, "IT_VALOR_CONTABIL", Cancelled() ? Money() : ServiceLineContabil(*tax, l, contribuinte));
    m_walking = was;
}

void ServiceEntry::linesFollowPerson()
{
    m_personFollowDue = false;
    if (m_walking || !m_header.isEditing() || !m_lines.isActive() || m_lines.isEmpty())
        return;
    auto followsPerson = [this](const ServiceLine &l) {
        const auto tax = m_serviceTaxes.constFind(l.taxId);
        return tax != m_serviceTaxes.cend() && ServiceLineFollowsPerson(*tax) ? &*tax : nullptr;
    };
    QList<ServiceLine> lines = Lines();
    if (std::none_of(lines.cbegin(), lines.cend(), followsPerson))
        return;
    if (m_lines.isEditing()) {
        // The line being typed goes first; one that cannot be posted yet leaves the walk to
        // the save, once it is.
        try {
            m_lines.post();
        } catch (const std::exception &) {
            m_personFollowDue = true;
            return;
        }
        lines = Lines();   // as posted
    }
    const QString contribuinte = personContribuinte();
    const int current = m_lines.currentRow();
    bool changed = false;
    for (int r = 0; r < lines.size(); ++r) {
        const RegimeTax *tax = followsPerson(lines[r]);
        if (!tax)
            continue;
        const Money value = ServiceLineContabil(*tax, lines[r], contribuinte);
        if (lines[r].contabil == value)
            continue;
        m_walking = true;
        const auto walked = qScopeGuard([this] { m_walking = false; });
        m_lines.setCurrentRow(r);
        m_lines.edit();
        setAmount(m_lines, "IT_VALOR_CONTABIL", value);
        m_lines.post();
        changed = true;
    }
    if (!changed)
        return;
    if (current >= 0 && current < m_lines.recordCount())
        m_lines.setCurrentRow(current);
    RecalcTotals();
}

void ServiceEntry::RecalcTotals()
{
    if (!m_header.isEditing())
        return;
    const ServiceTotals t = LinesTotals();
    m_walking = true;
    setAmount(m_header, "LA_TOT_ISS", t.totIss);
    setAmount(m_header, "LA_TOT_IRPF", t.totIrpf);
    setAmount(m_header, "LA_TOT_OUTRO", t.totOutro);
    setAmount(m_header, "LA_VALOR_CONTABIL", t.contabil);
    setAmount(m_header, "LA_VALOR_PIS_RET", t.pisRet);
    setAmount(m_header, "LA_VALOR_COFINS_RET", t.cofinsRet);
    m_walking = false;
    NotedContabil = t.contabil;
    if (t.hasIss) {
        IssRate = *t.issRate;
        IssBase = *t.issBase;
        IssTax = t.issTax;
    }
    if (m_header.state() == DataSetState::Insert)
        defaultParcel(t);
}

void ServiceEntry::defaultParcel(const ServiceTotals &totals)
{
    if (!m_parcels || !m_parcels->isActive())
        return;
    const auto parcel = DefaultParcel(m_kind.rules, totals, fieldOf(m_header, "LA_SAIDA").asDate());
    if (!parcel || !parcel->pagamento.isValid())
        return;
    // Every line's post asks for the parcel again: the last parcel asked for is written once,
    // before anything reads the parcels (their grid in the event loop, Parcels(), the save).
    m_parcelDue = *parcel;
    if (m_parcelPosted)
        return;
    m_parcelPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_parcelPosted = false;
            guarded([this] { followParcel(); });
        },
        Qt::QueuedConnection);
}

void ServiceEntry::followParcel()
{
    if (!m_parcelDue)
        return;
    const ServiceParcel parcel = *m_parcelDue;
    m_parcelDue.reset();
    if (m_header.state() != DataSetState::Insert || !m_parcels || !m_parcels->isActive())
        return;
    TDetailQuery &parcels = *m_parcels;
    const bool was = m_walking;
    m_walking = true;
    const auto restore = qScopeGuard([this, was] { m_walking = was; });
    // The one default parcel is mended where it stands (its row holds nothing but the
    // document's key, the date and the value) instead of being removed and appended again.
    if (parcels.recordCount() == 1 && !parcels.isEditing()) {
        parcels.setCurrentRow(0);
        const DataField &date = fieldOf(parcels, "PR_PAGAMENTO");
        const DataField &value = fieldOf(parcels, "PR_VALOR");
        if (date.asDate() != parcel.pagamento || value.isNull() || value.asMoney() != *parcel.valor) {
            parcels.edit();
            set(parcels, "PR_PAGAMENTO", parcel.pagamento);
            set(parcels, "PR_VALOR", moneyValue(*parcel.valor));
            parcels.post();
        }
        m_header.SetModified(true);   // as the removal of the earlier parcel did
        return;
    }
    while (!parcels.isEmpty()) {
        parcels.first();
        parcels.remove();
    }
    parcels.append();
    set(parcels, "PR_PAGAMENTO", parcel.pagamento);
    set(parcels, "PR_VALOR", moneyValue(*parcel.valor));
    parcels.post();
}

void ServiceEntry::RecalcPisCofinsTotals()
{
    if (!m_header.isEditing())
        return;
    const QList<ServiceItem> items = Items();
    const PisCofinsTotals t = SumItems(items);
    m_walking = true;
    setAmount(m_header, "LA_BASE_PIS", t.basePis);
    setAmount(m_header, "LA_VALOR_PIS", t.valorPis);
    setAmount(m_header, "LA_BASE_COFINS", t.baseCofins);
    setAmount(m_header, "LA_VALOR_COFINS", t.valorCofins);
    m_walking = false;
    issLineFromItems(items);
}

void ServiceEntry::issLineFromItems(const QList<ServiceItem> &items)
{
    const auto line = AutomaticIssLine(m_kind.rules, m_lines.recordCount() > 0, items, IssRate, m_serviceTaxes);
    if (!line)
        return;
    m_lines.append();
    m_walking = true;
    set(m_lines, "ID_IMPOSTO", line->taxId);
    set(m_lines, "IT_ALIQUOTA", moneyValue(line->rate));
    set(m_lines, "IT_VALOR_BASE", moneyValue(line->base));
    set(m_lines, "IT_VALOR_IMPOSTO", moneyValue(line->tax));
    m_walking = false;
    LineAccountingValue();
    m_lines.post();
}

void ServiceEntry::SetTypedContabil(Money typed)
{
    // A line still being typed is posted first (its totals pass writes the lines' sum over the
    // header): the value typed is then measured against the lines as they stand, never against
    // a sum noted before an earlier difference went into them.
    if (m_lines.isEditing())
        m_lines.post();
    typed = typed.inCents();
    m_walking = true;
    setAmount(m_header, "LA_VALOR_CONTABIL", typed);
    m_walking = false;
    const ServiceDifferenceResult r = ServiceDifference(m_kind.rules, DifferenceParameter, typed, Lines(), m_serviceTaxes);
    if (r.refused)
        m_prompts->Warning(DifferenceRefusedMessage(typed, r.linesSum));
    if (r.change) {
        m_walking = true;
        m_lines.setCurrentRow(r.line);
        m_lines.edit();
        set(m_lines, "IT_VALOR_OUTRAS", moneyValue(r.newOutras));
        m_walking = false;
        LineAccountingValue();
        m_walking = true;
        m_lines.post();
        m_walking = false;
        // The header and its totals from the lines now: the value typed, when the rule made the
        // lines add up to it.
        RecalcTotals();
    }
    if (AsksGrandTotal())
        m_prompts->GrandTotal();
}

Money ServiceEntry::LinesContabil() const
{
    return LinesTotals().contabil;
}

bool ServiceEntry::Cancelled() const
{
    return fiscal::CancelledSituation(fieldOf(m_header, "LA_SITUACAO").asString());
}

void ServiceEntry::ClearCancelledValue()
{
    m_walking = true;
    const auto walked = qScopeGuard([this] { m_walking = false; });
    const int current = m_lines.currentRow();
    for (int r = 0; r < m_lines.recordCount(); ++r) {
        m_lines.setCurrentRow(r);
        if (money(m_lines, "IT_VALOR_CONTABIL").isZero())
            continue;
        m_lines.edit();
        setAmount(m_lines, "IT_VALOR_CONTABIL", Money());
        m_lines.post();
    }
    if (current >= 0 && current < m_lines.recordCount())
        m_lines.setCurrentRow(current);
    setAmount(m_header, "LA_VALOR_CONTABIL", Money());
    NotedContabil = Money();
}

int ServiceEntry::FirstIssLine() const
{
    const QList<ServiceLine> lines = Lines();
    for (int i = 0; i < lines.size(); ++i) {
        const auto tax = m_serviceTaxes.constFind(lines[i].taxId);
        if (tax != m_serviceTaxes.cend() && tax->type == m_kind.rules.issType)
            return i;
    }
    return -1;
}

void ServiceEntry::NoteReduction(int reductionZ)
{
    const int row = FirstIssLine();
    if (reductionZ >= 0 && row >= 0) {
        EcfReduction r;
        r.reductionZ = reductionZ;
        const QString text = ReplaceEcfElements(m_lines.valueAt(row, fieldOf(m_lines, "IT_OBSERVACAO").index()).toString(),
                                                r, EcfTextForm::ReductionOnly);
        m_walking = true;
        const auto walked = qScopeGuard([this] { m_walking = false; });
        m_lines.setCurrentRow(row);
        m_lines.edit();
        set(m_lines, "IT_OBSERVACAO", text);
        m_lines.post();
    }
    ReductionNoted = true;
}

void ServiceEntry::ApplyTaxDiscount(Money percent)
{
    if (!m_lines.isActive() || m_lines.isEmpty())
        return;
    if (!m_lines.isEditing())
        m_lines.edit();
    ComputeTaxValue();
    const Money tax = money(m_lines, "IT_VALOR_IMPOSTO");
    if (tax > Money() && percent > Money()) {
        m_walking = true;
        set(m_lines, "IT_VALOR_IMPOSTO", moneyValue(DiscountedTax(tax, percent)));
        m_walking = false;
        LineAccountingValue();
    }
}

void ServiceEntry::OfferFirstLine()
{
    if (!m_header.isEditing() || !m_lines.isActive() || !m_lines.isEmpty() || IssTax <= 0)
        return;
    m_lines.append();
    set(m_lines, "ID_IMPOSTO", IssTax);
    setAmount(m_lines, "IT_ALIQUOTA", IssRate);
}

void ServiceEntry::DropLinesWithoutTax()
{
    if (!m_lines.isActive())
        return;
    if (m_lines.state() == DataSetState::Insert && fieldOf(m_lines, "ID_IMPOSTO").asInteger() == 0)
        m_lines.cancel();
    const int taxIndex = fieldOf(m_lines, "ID_IMPOSTO").index();
    for (int r = m_lines.recordCount() - 1; r >= 0; --r) {
        if (m_lines.valueAt(r, taxIndex).toInt() != 0)
            continue;
        m_lines.checkBrowseMode();
        m_lines.setCurrentRow(r);
        editHeader();
        m_lines.remove();
    }
}

// ------------------------------------------------------------------------------- record

namespace {

class ServiceSaver : public RecordSaver
{
public:
    ServiceSaver(TSysTable &t, db::Connection &c) : RecordSaver(t, c) {}
    ServiceEntry *entry = nullptr;
    void ApplyDetailUpdates() override
    {
        entry->WriteRows([this] { RecordSaver::ApplyDetailUpdates(); });
    }
    void WriteDelete() override
    {
        RecordSaver::WriteDelete();
        entry->AfterWriteDelete();
    }
};

} // namespace

ServiceRecord::ServiceRecord(const ServiceDocumentKind &kind, const EntryData &data, ServicePrompts &prompts,
                             const AccessRights *rights)
    : query(&data.data.conn()), insertProc(&data.data.conn(), kind.headerInsertProc), lineInsertProc(&data.data.conn()),
      lines(&data.data.conn()), items(&data.data.conn()), parcels(&data.data.conn()),
      apportionment(&data.data.conn()), products(&data.data.conn())
{
    DefineServiceHeader(table, kind);
    table.KeyGenerator = kind.headerKeyGenerator;
    table.SetQuery(&query);
    table.AccessItem = rights;
    SetUpServiceLineQuery(kind, lines, lineInsertProc);
    SetUpServiceDetailQuery(items, "qryServicos", kind.itemTable, {QStringLiteral("ID_PRODUTO")});
    const bool withParcels = !kind.parcelTable.isEmpty();
    if (withParcels)
        SetUpServiceDetailQuery(parcels, "qryParcela", kind.parcelTable, {QStringLiteral("PR_PAGAMENTO")});
    SetUpServiceDetailQuery(apportionment, "qryRateio", kind.apportionmentTable,
                            {QStringLiteral("ID_CUSTO"), QStringLiteral("LA_VALOR_CONTABIL")});
    auto s = std::make_unique<ServiceSaver>(table, data.data.conn());
    ServiceSaver *ss = s.get();
    saver = std::move(s);
    saver->InsertProc = &insertProc;
    saver->Details << &lines << &items;
    if (withParcels)
        saver->Details << &parcels;
    saver->Details << &apportionment;
    for (const QPointer<TDetailQuery> &d : std::as_const(saver->Details))
        d->MasterSource = &table;
    products.setSql(ServiceProductLookupSql(kind));
    products.setParam(QStringLiteral("empresa"), int(data.control.Empresa));
    products.open();
    entry = std::make_unique<ServiceEntry>(data, kind, table,
                                           ServiceDetails{lines, items, withParcels ? &parcels : nullptr, &apportionment},
                                           prompts);
    entry->Lookups.products = &products;
    ss->entry = entry.get();
    table.afterInsertHandler = [this](MemoryDataSet &) {
        saver->EmptyDetails();
        entry->HeaderAfterInsert();
    };
    table.beforeEditHandler = [this](MemoryDataSet &) { entry->HeaderBeforeEdit(); };
    table.beforePostHandler = [this](MemoryDataSet &) { entry->HeaderBeforePost(); };
    table.open();
    saver->CollectDetails(nullptr);
    entry->Start();
}

ServiceRecord::~ServiceRecord() = default;

void ServiceRecord::New()
{
    saver->StartNewRecord();
}

void ServiceRecord::Load(int documentId)
{
    saver->LoadRecord({QStringLiteral("ID_LANCAMENTO")}, {documentId});
}

void ServiceRecord::Save()
{
    entry->PrepareSave();
    saver->SaveRecord();
}

void ServiceRecord::Delete()
{
    saver->DeleteRecord();
    saver->ReopenDetails();
}

QStringList ServiceRecord::Messages() const
{
    QStringList l;
    auto &t = const_cast<TSysTable &>(table);
    for (int i = 0; i < t.Errors().Count(); ++i)
        l << t.Errors().Items(i).Message;
    return l;
}

} // namespace entry
