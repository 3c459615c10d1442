#include "fiscal/entry/DocumentEntry.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/FiscalTaxIds.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/db/Statement.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/TextRoutines.h"

#include <QMap>

namespace entry {

namespace {

struct FlagGuard
{
    bool &flag;
    bool before;
    explicit FlagGuard(bool &f) : flag(f), before(f) { flag = true; }
    ~FlagGuard() { flag = before; }
};

QLatin1StringView F(const char *name) { return QLatin1StringView(name); }

Money moneyAt(const MemoryDataSet &ds, int row, int index)
{
    const QVariant &v = ds.valueRefAt(row, index);
    if (!v.isValid())
        return Money();
    if (v.canConvert<Money>() && v.userType() == qMetaTypeId<Money>())
        return v.value<Money>();
    return Money::fromInt(v.toLongLong());
}

int intAt(const MemoryDataSet &ds, int row, int index)
{
    return ds.valueAt(row, index).toInt();
}

QString textAt(const MemoryDataSet &ds, int row, int index)
{
    return ds.valueAt(row, index).toString();
}

// Keeps the current row of a dataset and goes back to it.
struct RowKeeper
{
    MemoryDataSet &ds;
    int row;
    explicit RowKeeper(MemoryDataSet &d) : ds(d), row(d.currentRow()) {}
    ~RowKeeper()
    {
        if (row >= 0 && row < ds.recordCount() && ds.currentRow() != row && !ds.isEditing())
            ds.setCurrentRow(row);
    }
};

} // namespace

// ------------------------------------------------------------------ prompts

bool MessageBoxPrompts::RedoCfop() { return Confirm(QString::fromUtf8(entrymsg::RedoCfop)); }

bool MessageBoxPrompts::SubstitutionCalc(Substitution &calc)
{
    // As the automatic calculation gives it: the line's tax to the cent.
    calc.tax = SubstitutionTax(calc.base, calc.margin, calc.rate, calc.ownIcms);
    return true;
}

bool MessageBoxPrompts::RedoInstallments() { return Confirm(QString::fromUtf8(entrymsg::RedoInstallments)); }

void MessageBoxPrompts::Error(const QString &message) { ShowError(message); }

// ------------------------------------------------------------------ set-up of the details

void SetUpLineQuery(const DocumentKind &kind, TDetailQuery &lines, StoredProc &insertProc)
{
    lines.setObjectName(QStringLiteral("qryItem"));
    lines.setSql(kind.LineSelect());
    lines.UpdateTable = kind.lineTable;
    // Changed and deleted lines are found by the key they were read with.
    lines.UpdateKeyFields = kind.lineKeyFields;
    insertProc.setStoredProcName(kind.lineInsertProc);
    StoredProc *proc = &insertProc;
    lines.OnUpdateRecord = [proc](TDetailQuery &d, UpdateKind k) {
        if (k == UpdateKind::Insert)
            ExecProcWithFields(*proc, d, true);
        else
            d.ApplyRecord(k);
    };
}

void SetUpProductQuery(const DocumentKind &kind, TDetailQuery &products)
{
    products.setObjectName(QStringLiteral("qryItemProduto"));
    products.setSql(kind.ProductSelect());
    products.UpdateTable = kind.productTable;
    products.UpdateKeyFields = kind.productKeyFields;
    // Plain statements on all columns.
    products.OnUpdateRecord = {};
}

void SetUpInstallmentQuery(const DocumentKind &kind, TDetailQuery &installments, StoredProc &insertProc)
{
    installments.setObjectName(QStringLiteral("QryParcela_imobilizado"));
    installments.setSql(kind.InstallmentSelect());
    installments.UpdateTable = kind.installmentTable;
    installments.UpdateKeyFields = kind.installmentKeyFields;
    insertProc.setStoredProcName(kind.installmentInsertProc);
    StoredProc *proc = &insertProc;
    installments.OnUpdateRecord = [proc](TDetailQuery &d, UpdateKind k) {
        if (k == UpdateKind::Insert)
            ExecProcWithFields(*proc, d, true);
        else
            d.ApplyRecord(k);
    };
}

// ------------------------------------------------------------------ engine

DocumentEntry::DocumentEntry(const DocumentKind &kind, TSysTable &header, TDetailQuery &lines,
                             TDetailQuery *products, TDetailQuery *installments, RecordSaver &saver,
                             EntryPrompts &prompts, QObject *parent)
    : QObject(parent), m_kind(kind), m_header(header), m_lines(lines), m_products(products),
      m_installments(installments), m_saver(saver), m_prompts(&prompts)
{
    m_lines.afterOpenHandler = [this](MemoryDataSet &) { bindLineFields(); };
    m_lines.afterInsertHandler = [this](MemoryDataSet &) { lineAfterInsert(); };
    m_lines.beforePostHandler = [this](MemoryDataSet &) { lineBeforePost(); };
    m_lines.afterPostHandler = [this](MemoryDataSet &) { lineAfterPost(); };
    m_lines.beforeDeleteHandler = [this](MemoryDataSet &) { lineBeforeDelete(); };
    m_lines.afterDeleteHandler = [this](MemoryDataSet &) { lineAfterDelete(); };
    if (m_products) {
        m_products->afterOpenHandler = [this](MemoryDataSet &) { bindProductFields(); };
        m_products->beforePostHandler = [this](MemoryDataSet &) { productBeforePost(); };
    }
    if (m_installments) {
        m_installments->beforePostHandler = [this](MemoryDataSet &ds) { copyDocumentIds(ds); };
        m_installments->afterOpenHandler = [](MemoryDataSet &ds) {
            const struct
            {
                const char *field, *label;
            } labels[] = {{"ID_PARCELA", "Parcela"},
                          {"PI_SITUACAO", "Situação"},
                          {"PI_VENCIMENTO", "Vencimento"},
                          {"PI_VALOR", "Valor da Parcela"}};
            for (const auto &l : labels)
                if (DataField *f = ds.findField(F(l.field)))
                    f->setDisplayLabel(QString::fromUtf8(l.label));
            for (const char *hidden : {"PI_VALOR_TOTAL_PARCELA", "ID_EMPRESA", "ID_FILIAL", "ID_LANCAMENTO"})
                if (DataField *f = ds.findField(F(hidden)))
                    f->setVisible(false);
            if (DataField *f = ds.findField(F("PI_VALOR")))
                f->setScale(2);
        };
    }
    if (m_header.findField(m_kind.personField))
        m_header.fieldByName(m_kind.personField).onChange = [this](DataField &) {
            if (!m_header.Loading)
                PersonChanged();
        };
    if (DataField *f = m_header.findField(QStringLiteral("LA_FILIAL")))
        f->onChange = [this](DataField &) { OriginBranchChanged(); };
}

DocumentEntry::~DocumentEntry() = default;

bool DocumentEntry::quiet() const { return m_quiet || m_saver.UpdatingDetails; }

Money DocumentEntry::fieldMoney(const MemoryDataSet &ds, const char *name) const
{
    const DataField *f = ds.findField(F(name));
    return f ? f->asMoney() : Money();
}

void DocumentEntry::setField(MemoryDataSet &ds, const char *name, const QVariant &v)
{
    if (DataField *f = ds.findField(F(name)))
        f->setValue(v);
}

void DocumentEntry::setField(MemoryDataSet &ds, const QString &name, const QVariant &v)
{
    if (DataField *f = ds.findField(name))
        f->setValue(v);
}

QString DocumentEntry::BookingDateCaption() const
{
    const DataField *f = m_header.findField(m_kind.bookingDateField);
    const QString label = f ? f->displayLabel() : QString();
    return label.isEmpty() || (f && label == f->fieldName()) ? QStringLiteral("Data") : label;
}

QDate DocumentEntry::bookingDate() const
{
    const DataField *f = m_header.findField(m_kind.bookingDateField);
    return f ? f->asDate() : QDate();
}

void DocumentEntry::editHeader()
{
    if (m_header.isEditing())
        return;
    if (EditHeader)
        EditHeader();
    else if (m_header.isActive() && !m_header.isEmpty())
        m_header.edit();
}

// ------------------------------------------------------------------ references

void DocumentEntry::ForgetLookups()
{
    m_person = PersonInfo();
    m_persons.clear();
    m_forcePerson = true;
    m_productInfo.clear();
    m_configContabil.clear();
}

void DocumentEntry::ReloadReferences()
{
    m_person = PersonInfo();
    m_persons.clear();
    m_taxes.clear();
    m_taxOrder.clear();
    m_regimeTypes.clear();
    if (sysDataModules_Fiscal) {
        MemoryDataSet *table = sysDataModules_Fiscal->tbImposto_Entrada;
        switch (m_kind.taxTable) {
        case fiscal::TableSaida: table = sysDataModules_Fiscal->tbImposto_Saida; break;
        case fiscal::TableServico: table = sysDataModules_Fiscal->tbImposto_Servico; break;
        case fiscal::TableServicoTomado: table = sysDataModules_Fiscal->tbImposto_Servico_Tomado; break;
        case fiscal::TableAll: table = sysDataModules_Fiscal->tbImposto; break;
        default: break;
        }
        if (table && table->isActive()) {
            const int id = table->fieldByName(F("ID_IMPOSTO")).index();
            const int tipo = table->fieldByName(F("IM_TIPO")).index();
            const int desc = table->fieldByName(F("IM_DESCRICAO")).index();
            const int b = table->fieldByName(F("IM_BASE")).index();
            const int i = table->fieldByName(F("IM_IMPOSTO")).index();
            const int is = table->fieldByName(F("IM_ISENTAS")).index();
            const int o = table->fieldByName(F("IM_OUTRAS")).index();
            for (int r = 0; r < table->recordCount(); ++r) {
                TaxInfo t;
                t.id = table->valueAt(r, id).toInt();
                t.type = table->valueAt(r, tipo).toString().trimmed();
                t.description = table->valueAt(r, desc).toString();
                t.flags = {table->valueAt(r, b).toString(), table->valueAt(r, i).toString(),
                           table->valueAt(r, is).toString(), table->valueAt(r, o).toString()};
                if (!m_taxes.contains(t.id))
                    m_taxOrder << t.id;
                m_taxes.insert(t.id, t);
            }
        }
        MemoryDataSet *all = sysDataModules_Fiscal->tbImposto;
        if (all && all->isActive()) {
            const int tipo = all->fieldByName(F("IM_TIPO")).index();
            for (int r = 0; r < all->recordCount(); ++r)
                m_regimeTypes.insert(all->valueAt(r, tipo).toString().trimmed());
        }
    }
    m_cfops.clear();
    m_lastCfop.clear();
    m_lastCfopInfo = nullptr;
    m_configContabil.clear();
    if (!sysDataModules)
        return;
    sysDataModules->RunRead([&] {
        db::Statement q(sysDataModules->conn(),
                        QStringLiteral("select id_codigo_fiscal, cf_tipo, cf_classe_fiscal, cf_detalhe_fiscal"
                                       " from codigo_fiscal"));
        q.open();
        while (q.next())
            m_cfops.insert(q.value(0).toString().trimmed(),
                           {q.value(1).toString().trimmed(), q.value(2).toString().trimmed(),
                            q.value(3).toString().trimmed()});
        q.close();
    });
}

const DocumentEntry::TaxInfo *DocumentEntry::EntryTax(int taxId) const
{
    auto it = m_taxes.constFind(taxId);
    return it == m_taxes.constEnd() ? nullptr : &it.value();
}

int DocumentEntry::EntryTaxOfType(const QString &type) const
{
    for (int id : m_taxOrder)
        if (m_taxes.value(id).type == type)
            return id;
    return 0;
}

bool DocumentEntry::RegimeHasType(const QString &type) const { return m_regimeTypes.contains(type); }

const DocumentEntry::CfopInfo *DocumentEntry::Cfop(const QString &cfop)
{
    if (m_lastCfopInfo && cfop.size() == m_lastCfop.size() && cfop == m_lastCfop)
        return m_lastCfopInfo;
    auto it = m_cfops.constFind(cfop.trimmed());
    if (it == m_cfops.constEnd())
        return nullptr;
    m_lastCfop = cfop;
    m_lastCfopInfo = &it.value();
    return m_lastCfopInfo;
}

const DocumentEntry::PersonInfo &DocumentEntry::Person()
{
    const int id = m_header.isEmpty() || !m_header.isActive() ? 0 : m_header.fieldByName(m_kind.personField).asInteger();
    if (id == m_person.id || !sysDataModules_Fiscal || !sysControl)
        return m_person;
    // A month's documents go to a few persons in turn: each registered person is read once.
    if (!m_forcePerson)
        if (auto it = m_persons.constFind(id); it != m_persons.constEnd()) {
            m_person = it.value();
            return m_person;
        }
    PersonInfo p;
    p.id = id;
    // One run of the look-up; the other outputs are read from it without another round trip.
    p.exists = sysDataModules_Fiscal
                   ->Get_Representante(sysControl->Empresa, id, QStringLiteral("ID_REPRESENTANTE"), 0, m_forcePerson)
                   .toInt()
               != 0;
    m_forcePerson = false;
    CachedProcLookup &l = sysDataModules_Fiscal->lookupRepresentante();
    if (p.exists) {
        p.uf = l.output(QStringLiteral("ID_UF"), QString()).toString().trimmed();
        p.description = l.output(QStringLiteral("RE_DESCRICAO"), QString()).toString();
        p.contribuinte = l.output(QStringLiteral("RE_CONTRIBUINTE"), QString()).toString();
        const QVariant ext = l.output(QStringLiteral("UF_ALIQUOTA_EXT"), QVariant());
        p.externalRate = ext.isValid() ? ext.value<Money>() : Money();
    }
    m_person = p;
    // One not registered is asked again next time: it may be registered meanwhile.
    if (p.exists)
        m_persons.insert(id, p);
    return m_person;
}

void DocumentEntry::Start()
{
    DefaultRate = Money();
    if (sysDataModules_Fiscal && sysControl) {
        DifferenceParameter = sysDataModules_Fiscal
                                  ->Get_ParametroFilial(sysControl->Empresa, sysControl->Estabelecimento,
                                                        QStringLiteral("PAR_DIFERENCA_CONTABIL"), QStringLiteral("N"))
                                  .toString();
        const QDate first = PeriodDate(false);
        BranchUF = sysDataModules_Fiscal
                       ->Get_Filial(sysControl->Empresa, sysControl->Estabelecimento, first, QStringLiteral("ID_UF"),
                                    QString())
                       .toString()
                       .trimmed();
        const QVariant rate = sysDataModules_Fiscal->Get_Filial(sysControl->Empresa, sysControl->Estabelecimento,
                                                                first, QStringLiteral("UF_ALIQUOTA_INT"), QVariant());
        BranchInternalRate = rate.isValid() ? rate.value<Money>() : Money();
    }
    ReloadReferences();
}

// ------------------------------------------------------------------ header

void DocumentEntry::HeaderAfterInsert()
{
    LastBase = Money();
    setField(m_header, "LA_IMPORTACAO", QStringLiteral("N"));
    StartBookingDate = QDate();
    StartContabil = Money();
    DeletedNote.clear();
    DeletedType.clear();
    m_installmentMonths.clear();
}

void DocumentEntry::HeaderAfterEdit()
{
    ComputedContabil = m_header.fieldByName(m_kind.contabilField).asMoney();
    StartBookingDate = bookingDate();
    StartContabil = ComputedContabil;
    DeletedNote.clear();
    DeletedType.clear();
    m_installmentMonths.clear();
}

QString DocumentEntry::personUf()
{
    QString uf = m_header.findField(QStringLiteral("ID_UF")) ? m_header.fieldByName(QStringLiteral("ID_UF")).asString()
                                                              : QString();
    if (uf.trimmed().isEmpty())
        uf = Person().uf;
    return uf.trimmed();
}

void DocumentEntry::SetCfopDigit()
{
    if (m_header.isEmpty())
        return;
    const PersonInfo &p = Person();
    if (m_header.isEditing()) {
        // Shown only: never a change of the record.
        const bool modified = m_header.Modified();
        if (m_header.fieldByName(QStringLiteral("ID_UF")).asString() != p.uf)
            setField(m_header, "ID_UF", p.uf);
        if (m_header.fieldByName(QStringLiteral("RE_DESCRICAO")).asString() != p.description)
            setField(m_header, "RE_DESCRICAO", p.description);
        m_header.SetModified(modified);
    }
    CfopDigit = CfopDigitFor(p.uf, BranchUF, m_kind.digits);
}

void DocumentEntry::RecordLoaded()
{
    if (m_header.isEmpty())
        return;
    CfopDigit = CfopDigitFor(Person().uf, BranchUF, m_kind.digits);
}

void DocumentEntry::PersonChanged()
{
    SetCfopDigit();
    ApplyPersonRate();
}

void DocumentEntry::ApplyPersonRate()
{
    if (FixedRateMode || !sysDataModules_Fiscal || !sysControl)
        return;
    const QString uf = personUf();
    DefaultRate = PersonDefaultRate(uf, BranchUF, Person().externalRate, BranchInternalRate);
    LastCfop = WithCfopDigit(LastCfop, CfopDigit);
    if (!m_lines.isActive() || m_lines.isEmpty())
        return;
    m_lines.checkBrowseMode();
    {
        RowKeeper keep(m_lines);
        for (int r = 0; r < m_lines.recordCount(); ++r) {
            m_lines.setCurrentRow(r);
            m_lines.edit();
            DataField &cfop = m_lines.fieldByName(F("ID_CODIGO_FISCAL"));
            cfop.setValue(WithCfopDigit(cfop.asString(), CfopDigit));
            const TaxInfo *t = EntryTax(m_lines.fieldByName(F("ID_IMPOSTO")).asInteger());
            if (t && (t->type == taxtype::Icms || t->type == taxtype::Subst)) {
                m_lines.fieldByName(F("IT_ALIQUOTA")).setValue(QVariant::fromValue(DefaultRate));
                CalcLineTax();
            }
            // Re-rated lines keep their entry steps behind them: only the new values go in.
            PostQuietly(m_lines);
        }
    }
    walk(false);
}

void DocumentEntry::OriginBranchChanged()
{
    DataField *f = m_header.findField(QStringLiteral("LA_FILIAL"));
    if (!f || f->isNull() || f->asInteger() == 0 || !sysDataModules_Fiscal || !sysControl || !m_header.isEditing())
        return;
    const int branch = f->asInteger();
    const QDate first = PeriodDate(false);
    auto get = [&](const char *name) {
        return sysDataModules_Fiscal->Get_Filial(sysControl->Empresa, branch, first, F(name), QString()).toString();
    };
    setField(m_header, "FL_NOME", get("FL_NOME") + QStringLiteral(" - ") + get("MU_DESCRICAO") + QStringLiteral(" / ")
                                      + get("ID_UF"));
}

void DocumentEntry::SetTypedContabil(Money typed)
{
    editHeader();
    // A line still being typed is posted (and walked) first: the value typed is then measured
    // against the lines as they stand, and no walk after it puts the lines' sum back over it.
    if (m_lines.isActive())
        m_lines.checkBrowseMode();
    typed = typed.inCents();
    setField(m_header, m_kind.contabilField, QVariant::fromValue(typed));
    ApplyContabilDifference(typed);
}

DocumentEntry::LinesContabil DocumentEntry::LinesAccountingValue()
{
    LinesContabil out;
    if (!m_lines.isActive())
        return out;
    const int taxIdx = m_lines.fieldByName(F("ID_IMPOSTO")).index();
    const int contabilIdx = m_lines.fieldByName(F("IT_VALOR_CONTABIL")).index();
    const int outrasIdx = m_lines.fieldByName(F("IT_VALOR_OUTRAS")).index();
    const QString contrib = m_header.isEmpty() ? QString() : Person().contribuinte;
    for (int r = 0; r < m_lines.recordCount(); ++r) {
        const TaxInfo *t = EntryTax(intAt(m_lines, r, taxIdx));
        if (!t)
            continue;
        if (CountsForPerson(t->type, contrib))
            out.sum += moneyAt(m_lines, r, contabilIdx);
        if (out.firstIcms < 0 && t->type == taxtype::Icms) {
            out.firstIcms = r;
            out.firstOutras = moneyAt(m_lines, r, outrasIdx);
            out.outrasCount = (t->flags.outras.startsWith(QLatin1Char('1')) || t->flags.outras.startsWith(QLatin1Char('3')))
                              && CountsForPerson(t->type, contrib);
        }
    }
    return out;
}

void DocumentEntry::ApplyContabilDifference(Money stated)
{
    if (!m_lines.isActive())
        return;
    const LinesContabil lines = LinesAccountingValue();
    const DifferenceResult d = AccountingDifference(DifferenceParameter, m_kind.differenceLetter, stated, lines.sum,
                                                    lines.firstIcms >= 0, lines.firstOutras, lines.outrasCount);
    if (d.refused) {
        m_header.AddError(DifferenceRefusedMessage(stated, lines.sum), nullptr, true, rekAboveMaximum);
        return;
    }
    if (!d.change)
        return;
    {
        RowKeeper keep(m_lines);
        m_lines.setCurrentRow(lines.firstIcms);
        m_lines.edit();
        m_lines.fieldByName(F("IT_VALOR_OUTRAS")).setValue(QVariant::fromValue(d.newOutras));
        PostQuietly(m_lines);
    }
    walk(false);
}

// ------------------------------------------------------------------ lines

void DocumentEntry::bindLineFields()
{
    if (m_lineFieldsBound == m_lines.structureId())
        return;
    m_lineFieldsBound = m_lines.structureId();
    struct Label
    {
        const char *field, *label;
    };
    const Label labels[] = {{"ID_IMPOSTO", "Imposto"},          {"ID_CODIGO_FISCAL", "C.Fiscal"},
                            {"IT_VALOR_BASE", "Base"},          {"IT_ALIQUOTA", "Aliq%"},
                            {"IT_VALOR_IMPOSTO", "Vl. Imposto"}, {"IT_VALOR_ISENTAS", "Vl. Isentas"},
                            {"IT_VALOR_OUTRAS", "Vl. Outras"},  {"IT_OBSERVACAO", "Observação"},
                            {"ID_CUSTO", "Custo"},              {"ID_CONFIGURACAO_CONTABIL", "Kolvar"},
                            {"IT_VALOR_CONTABIL", "Vl.Contabil"}};
    for (const Label &l : labels)
        if (DataField *f = m_lines.findField(F(l.field)))
            f->setDisplayLabel(QString::fromUtf8(l.label));
    for (const char *hidden : {"IT_TVA", "IT_VALOR_ICMS", "ID_DETALHE_FISCAL", "ID_EMPRESA", "ID_FILIAL", "ID_LANCAMENTO"})
        if (DataField *f = m_lines.findField(F(hidden)))
            f->setVisible(false);
    // Amounts and rates are shown with two decimals; the amounts are what the document states,
    // held in cents whether typed or computed (the rate and the margin keep their four).
    for (int i = 0; i < m_lines.fieldCount(); ++i)
        if (DataField &f = m_lines.field(i); fieldtypes::isExact(f.dataType())) {
            f.setScale(2);
            if (f.fieldName().startsWith(QLatin1String("IT_VALOR"), Qt::CaseInsensitive))
                f.setHeldDecimals(2);
        }
    for (const char *n : {"IT_VALOR_BASE", "IT_ALIQUOTA"})
        if (DataField *f = m_lines.findField(F(n)))
            f->onChange = [this](DataField &) {
                TaxRecalcPending = true;
                lineAccountingValue();
            };
    for (const char *n : {"IT_VALOR_IMPOSTO", "IT_VALOR_ISENTAS", "IT_VALOR_OUTRAS"})
        if (DataField *f = m_lines.findField(F(n)))
            f->onChange = [this](DataField &) { lineAccountingValue(); };
    if (DataField *f = m_lines.findField(F("ID_CODIGO_FISCAL")))
        f->onChange = [this](DataField &) { cfopChanged(); };
}

void DocumentEntry::lineAccountingValue()
{
    if (!m_lines.isEditing())
        return;
    const TaxInfo *t = EntryTax(m_lines.fieldByName(F("ID_IMPOSTO")).asInteger());
    if (!t)
        return;
    if (!CountsForPerson(t->type, Person().contribuinte))
        return;
    const LineAmounts a{fieldMoney(m_lines, "IT_VALOR_BASE"), fieldMoney(m_lines, "IT_VALOR_IMPOSTO"),
                        fieldMoney(m_lines, "IT_VALOR_ISENTAS"), fieldMoney(m_lines, "IT_VALOR_OUTRAS")};
    setField(m_lines, "IT_VALOR_CONTABIL", QVariant::fromValue(LineAccountingValue(a, t->flags)));
}

void DocumentEntry::cfopChanged()
{
    if (!m_lines.isEditing() || !sysDataModules || !sysControl || m_saver.UpdatingDetails)
        return;
    const QString cfop = m_lines.fieldByName(F("ID_CODIGO_FISCAL")).asString().trimmed();
    if (cfop.isEmpty())
        return;
    if (!m_configContabil.contains(cfop)) {
        QVariant first;
        sysDataModules->RunRead([&] {
            db::Statement q(sysDataModules->conn(),
                            QStringLiteral("select first 1 id_configuracao_contabil from configuracao_codigo_fiscal"
                                           " where id_empresa = :e and id_codigo_fiscal = :c"
                                           " order by id_configuracao_contabil"));
            q.bind(QStringLiteral("e"), int(sysControl->Empresa));
            q.bind(QStringLiteral("c"), cfop);
            q.open();
            if (q.next())
                first = int(q.value(0).toInt());
            q.close();
        });
        m_configContabil.insert(cfop, first);
    }
    setField(m_lines, "ID_CONFIGURACAO_CONTABIL", m_configContabil.value(cfop));
}

void DocumentEntry::lineAfterInsert()
{
    if (quiet())
        return;
    setField(m_lines, "ID_CODIGO_FISCAL", LastCfop);
    setField(m_lines, "IT_ALIQUOTA", QVariant::fromValue(DefaultRate));
    setField(m_lines, "IT_VALOR_BASE", QVariant::fromValue(LastBase));
    setField(m_lines, "ID_DETALHE_FISCAL", 0);
    setField(m_lines, "ID_CUSTO", 1);
    CalcLineTax();
}

void DocumentEntry::CalcLineTax()
{
    if (!m_lines.isEditing())
        return;
    const Money rate = fieldMoney(m_lines, "IT_ALIQUOTA");
    if (rate > Money())
        setField(m_lines, "IT_VALOR_IMPOSTO", QVariant::fromValue(LineTax(fieldMoney(m_lines, "IT_VALOR_BASE"), rate)));
}

void DocumentEntry::ColumnLeft(const QString &fieldName)
{
    if (TaxRecalcPending) {
        CalcLineTax();
        TaxRecalcPending = false;
    }
    if (m_products && m_products->isEditing() && m_lines.isActive() && !m_lines.isEmpty())
        setField(*m_products, "ID_CODIGO_FISCAL", m_lines.fieldByName(F("ID_CODIGO_FISCAL")).value());
    if (m_kind.anticipationNote && fieldName.compare(QStringLiteral("IT_VALOR_IMPOSTO"), Qt::CaseInsensitive) == 0
        && m_lines.isActive()
        && !m_lines.isEmpty() && m_lines.fieldByName(F("ID_IMPOSTO")).asInteger() == fiscal::ImpostoAntecipacaoIcms)
        LineNote = AnticipationNote(fieldMoney(m_lines, "IT_VALOR_IMPOSTO"));
}

void DocumentEntry::copyDocumentIds(MemoryDataSet &rows)
{
    for (const char *n : {"ID_EMPRESA", "ID_FILIAL", "ID_LANCAMENTO"})
        if (DataField *f = rows.findField(F(n)); f && m_header.findField(F(n)))
            f->setValue(m_header.fieldByName(F(n)).value());
}

void DocumentEntry::PostQuietly(MemoryDataSet &rows)
{
    FlagGuard q(m_quiet);
    if (rows.isEditing())
        rows.post();
}

void DocumentEntry::lineBeforePost()
{
    copyDocumentIds(m_lines);
    if (quiet())
        return;
    SetCfopDigit();
    // 3. The CFOP's first digit must follow the person's state.
    const QString cfop = m_lines.fieldByName(F("ID_CODIGO_FISCAL")).asString();
    if (!cfop.trimmed().isEmpty() && !CfopDigit.isNull() && cfop.at(0) != CfopDigit && m_prompts->RedoCfop())
        throw SilentAbort();
    const int taxId = m_lines.fieldByName(F("ID_IMPOSTO")).asInteger();
    const TaxInfo *tax = EntryTax(taxId);
    // 4. The fiscal detail of CFOPs that ask for one.
    if (const CfopInfo *c = Cfop(cfop); c && c->detail == QLatin1String("S")) {
        int detail = m_lines.fieldByName(F("ID_DETALHE_FISCAL")).asInteger();
        if (!m_prompts->FiscalDetail(tax ? tax->description : QString(), cfop, detail))
            throw SilentAbort();
        setField(m_lines, "ID_DETALHE_FISCAL", detail ? QVariant(detail) : QVariant());
    }
    // 5.
    if (TaxRecalcPending) {
        CalcLineTax();
        TaxRecalcPending = false;
    }
    const QString type = tax ? tax->type : QString();
    // 6.
    if (taxId > 0 && type == taxtype::Icms) {
        IcmsRate = fieldMoney(m_lines, "IT_ALIQUOTA");
        IcmsCfop = cfop;
        IcmsValue = fieldMoney(m_lines, "IT_VALOR_IMPOSTO");
    }
    // 7. The note of the line.
    if (type == taxtype::Subst) {
        EntryPrompts::Substitution s{tax->description, cfop, fieldMoney(m_lines, "IT_VALOR_BASE"),
                                     fieldMoney(m_lines, "IT_TVA"), fieldMoney(m_lines, "IT_ALIQUOTA"),
                                     fieldMoney(m_lines, "IT_VALOR_ICMS"), fieldMoney(m_lines, "IT_VALOR_IMPOSTO")};
        if (!m_prompts->SubstitutionCalc(s))
            throw SilentAbort();
        setField(m_lines, "IT_VALOR_BASE", QVariant::fromValue(s.base));
        setField(m_lines, "IT_TVA", QVariant::fromValue(s.margin));
        setField(m_lines, "IT_ALIQUOTA", QVariant::fromValue(s.rate));
        setField(m_lines, "IT_VALOR_ICMS", QVariant::fromValue(s.ownIcms));
        setField(m_lines, "IT_VALOR_IMPOSTO", QVariant::fromValue(s.tax));
        TaxRecalcPending = false;
        LineNote = SubstitutionNote(s.base, s.tax);
    } else if (type == taxtype::DifAliquota) {
        LineNote = RateDifferenceNote(fieldMoney(m_lines, "IT_VALOR_IMPOSTO"));
    } else if (type == taxtype::Antecipacao && m_kind.anticipationNote) {
        LineNote = AnticipationNote(fieldMoney(m_lines, "IT_VALOR_IMPOSTO"));
    } else {
        LineNote.clear();
    }
    // 8.-10. The derived lines this one asks for.
    DifTaxId = 0;
    DifBase = Money();
    AntecTaxId = 0;
    if (type == taxtype::Icms && CfopIn(cfop, m_kind.rateDifferenceCfops)) {
        DifTaxId = EntryTaxOfType(taxtype::DifAliquota);
        DifBase = fieldMoney(m_lines, "IT_VALOR_OUTRAS");
    }
    if ((type == taxtype::Icms || type == taxtype::Ipi) && CfopIn(cfop, m_kind.anticipationPostCfops))
        AntecTaxId = EntryTaxOfType(taxtype::Antecipacao);
}

void DocumentEntry::lineAfterPost()
{
    if (quiet() || m_skipAfterPost || m_inAfterPost)
        return;
    FlagGuard inside(m_inAfterPost);
    walk(false);
    afterPostDerivedLines();
}

void DocumentEntry::afterPostDerivedLines()
{
    if (DifTaxId > 0) {
        const int tax = DifTaxId;
        const Money base = DifBase;
        DifTaxId = 0;
        // Left open for the user to confirm.
        m_lines.append();
        setField(m_lines, "ID_IMPOSTO", tax);
        setField(m_lines, "IT_ALIQUOTA", QVariant::fromValue((DefaultRate - BranchInternalRate).abs()));
        setField(m_lines, "IT_VALOR_BASE", QVariant::fromValue(base));
        CalcLineTax();
        return;
    }
    if (AntecTaxId <= 0)
        return;
    const int tax = AntecTaxId;
    AntecTaxId = 0;
    const QDate booked = bookingDate();
    if (!booked.isValid() || booked < m_kind.anticipationFrom)
        return;
    if (m_lines.isEditing())
        m_lines.cancel();
    if (m_lines.locate(F("ID_IMPOSTO"), tax)) {
        m_lines.edit();
    } else {
        m_lines.append();
        setField(m_lines, "ID_IMPOSTO", tax);
        setField(m_lines, "IT_ALIQUOTA", QVariant::fromValue(BranchInternalRate));
    }
    setField(m_lines, "IT_VALOR_BASE", QVariant::fromValue(AntecBase));
    CalcLineTax();
    setField(m_lines, "IT_VALOR_IMPOSTO", QVariant::fromValue(fieldMoney(m_lines, "IT_VALOR_IMPOSTO") - AntecCredit));
    TaxRecalcPending = false;
    {
        FlagGuard skip(m_skipAfterPost);
        m_lines.post();
    }
    walk(false);
}

void DocumentEntry::RecalcTotals() { walk(false); }

void DocumentEntry::walk(bool)
{
    if (!m_lines.isActive())
        return;
    WalkInput in;
    in.lineNote = LineNote;
    in.icmsRate = IcmsRate;
    in.icmsCfop = IcmsCfop;
    in.deletedNote = DeletedNote;
    in.deletedType = DeletedType;
    in.fixedRateMode = FixedRateMode;
    in.regimeHasSimbahia = RegimeHasType(taxtype::Simbahia);
    in.anticipationCfops = m_kind.anticipationWalkCfops;
    in.icmsNoteTaxId = m_kind.icmsNoteTaxId;
    in.rateDifferenceIsOther = m_kind.rateDifferenceIsOther;
    const QString contrib = m_header.isEmpty() ? QString() : Person().contribuinte;
    const int taxIdx = m_lines.fieldByName(F("ID_IMPOSTO")).index();
    const int cfopIdx = m_lines.fieldByName(F("ID_CODIGO_FISCAL")).index();
    const int rateIdx = m_lines.fieldByName(F("IT_ALIQUOTA")).index();
    const int baseIdx = m_lines.fieldByName(F("IT_VALOR_BASE")).index();
    const int taxValIdx = m_lines.fieldByName(F("IT_VALOR_IMPOSTO")).index();
    const int isentasIdx = m_lines.fieldByName(F("IT_VALOR_ISENTAS")).index();
    const int outrasIdx = m_lines.fieldByName(F("IT_VALOR_OUTRAS")).index();
    const int contabilIdx = m_lines.fieldByName(F("IT_VALOR_CONTABIL")).index();
    const int obsIdx = m_lines.fieldByName(F("IT_OBSERVACAO")).index();
    for (int r = 0; r < m_lines.recordCount(); ++r) {
        WalkLine l;
        l.taxId = intAt(m_lines, r, taxIdx);
        const TaxInfo *t = EntryTax(l.taxId);
        l.entryTax = t != nullptr;
        l.type = t ? t->type : QString();
        l.counts = CountsForPerson(l.type, contrib);
        l.cfop = textAt(m_lines, r, cfopIdx);
        if (const CfopInfo *c = Cfop(l.cfop))
            l.fiscalClass = c->fiscalClass;
        l.rate = moneyAt(m_lines, r, rateIdx);
        l.base = moneyAt(m_lines, r, baseIdx);
        l.tax = moneyAt(m_lines, r, taxValIdx);
        l.isentas = moneyAt(m_lines, r, isentasIdx);
        l.outras = moneyAt(m_lines, r, outrasIdx);
        l.contabil = moneyAt(m_lines, r, contabilIdx);
        l.observacao = textAt(m_lines, r, obsIdx);
        l.inserting = m_lines.state() == DataSetState::Insert && r == m_lines.currentRow();
        in.lines << l;
    }
    const WalkResult res = entry::RecalcTotals(in);

    if (!res.observations.isEmpty()) {
        const bool editingCurrent = m_lines.isEditing();
        RowKeeper keep(m_lines);
        for (auto it = res.observations.constBegin(); it != res.observations.constEnd(); ++it) {
            if (editingCurrent && it.key() == m_lines.currentRow()) {
                setField(m_lines, "IT_OBSERVACAO", it.value());
                continue;
            }
            if (editingCurrent)
                continue;   // never post the row being typed behind the user's back
            m_lines.setCurrentRow(it.key());
            m_lines.edit();
            setField(m_lines, "IT_OBSERVACAO", it.value());
            PostQuietly(m_lines);
        }
    }
    if (res.notePlaced) {
        LineNote.clear();
        IcmsRate = Money();
        IcmsCfop.clear();
    }
    if (m_header.isEditing()) {
        setField(m_header, m_kind.totIcmsField, QVariant::fromValue(res.totIcms));
        setField(m_header, m_kind.totSubstField, QVariant::fromValue(res.totSubst));
        setField(m_header, m_kind.totIpiField, QVariant::fromValue(res.totIpi));
        setField(m_header, m_kind.totOutroField, QVariant::fromValue(res.totOutro));
        setField(m_header, m_kind.contabilField, QVariant::fromValue(res.contabil));
    }
    ComputedContabil = res.contabil;
    AntecBase = res.antecBase;
    AntecCredit = res.antecCredit;
    IpiValue = res.ipiValue;
    FixedAssetIcms = res.fixedAssetIcms;
    if (res.lastCfop)
        LastCfop = *res.lastCfop;
    if (res.lastBase)
        LastBase = *res.lastBase;
    if (res.lastTaxId)
        LastTaxId = *res.lastTaxId;
    if (res.defaultRate)
        DefaultRate = *res.defaultRate;
    // The deleted line's note and type are spent by this walk; a later walk of this or any
    // other document keeps its notes.
    DeletedNote.clear();
    DeletedType.clear();
}

void DocumentEntry::lineBeforeDelete()
{
    const int taxId = m_lines.fieldByName(F("ID_IMPOSTO")).asInteger();
    const TaxInfo *t = EntryTax(taxId);
    DeletedType = t ? t->type : QString();
    DeletedNote = taxId == fiscal::ImpostoAntecipacaoIcms ? QString() : LineNote;
    editHeader();
}

void DocumentEntry::lineAfterDelete()
{
    m_header.SetModified(true);
    if (quiet())
        return;
    walk(true);
}

void DocumentEntry::DeleteLine()
{
    if (!m_lines.isActive() || m_lines.isEmpty())
        return;
    editHeader();
    if (m_lines.state() == DataSetState::Insert) {
        m_lines.cancel();
        return;
    }
    m_lines.remove();
}

void DocumentEntry::SetFixedRate(std::optional<Money> rate)
{
    if (rate) {
        DefaultRate = *rate;
        FixedRateMode = true;
    } else {
        FixedRateMode = false;
    }
}

Money DocumentEntry::CurrentLineTotal() const
{
    return fieldMoney(m_lines, "IT_VALOR_BASE") + fieldMoney(m_lines, "IT_VALOR_ISENTAS")
           + fieldMoney(m_lines, "IT_VALOR_OUTRAS");
}

void DocumentEntry::ApplyBaseReduction(Money total, Money percent, int target)
{
    if (!m_lines.isActive() || m_lines.isEmpty())
        return;
    editHeader();
    if (!m_lines.isEditing())
        m_lines.edit();
    const ReducedLine r = ReduceBase(total, percent, target, fieldMoney(m_lines, "IT_ALIQUOTA"));
    setField(m_lines, "IT_VALOR_BASE", QVariant::fromValue(r.base));
    if (r.outras)
        setField(m_lines, "IT_VALOR_OUTRAS", QVariant::fromValue(*r.outras));
    if (r.isentas)
        setField(m_lines, "IT_VALOR_ISENTAS", QVariant::fromValue(*r.isentas));
    setField(m_lines, "IT_VALOR_IMPOSTO", QVariant::fromValue(r.tax));
    TaxRecalcPending = false;
}

void DocumentEntry::ApplyTaxDiscount(Money percent)
{
    if (!m_lines.isActive() || m_lines.isEmpty())
        return;
    editHeader();
    if (!m_lines.isEditing())
        m_lines.edit();
    const Money tax = fieldMoney(m_lines, "IT_VALOR_IMPOSTO");
    setField(m_lines, "IT_VALOR_IMPOSTO", QVariant::fromValue(DiscountedTax(tax, percent)));
}

void DocumentEntry::AppendFirstLine()
{
    if (!m_header.isEditing() || !m_lines.isActive() || !m_lines.isEmpty() || LastTaxId <= 0)
        return;
    m_lines.append();
    setField(m_lines, "ID_IMPOSTO", LastTaxId);
    setField(m_lines, "ID_CODIGO_FISCAL", LastCfop);
    setField(m_lines, "IT_ALIQUOTA", QVariant::fromValue(DefaultRate));
}

void DocumentEntry::DropLinesWithoutTax()
{
    if (!m_lines.isActive())
        return;
    if (m_lines.isEditing() && m_lines.fieldByName(F("ID_IMPOSTO")).asInteger() == 0) {
        if (m_lines.state() == DataSetState::Insert)
            m_lines.cancel();
    }
    for (int r = m_lines.recordCount() - 1; r >= 0; --r) {
        if (m_lines.valueAt(r, m_lines.fieldByName(F("ID_IMPOSTO")).index()).toInt() != 0)
            continue;
        m_lines.setCurrentRow(r);
        m_lines.remove();
    }
}

// ------------------------------------------------------------------ products

void DocumentEntry::bindProductFields()
{
    if (!m_products || m_productFieldsBound == m_products->structureId())
        return;
    m_productFieldsBound = m_products->structureId();
    const struct
    {
        const char *field, *label;
    } labels[] = {{"ID_PRODUTO", "Item"},
                  {"ID_CODIGO_FISCAL", "Cód. Fiscal"},
                  {"IT_VALOR", "Valor do Item"},
                  {"IT_VALOR_DESCONTO", "Valor Desconto"},
                  {"IT_BASE_PIS", "Base Pis"},
                  {"IT_ALIQ_PIS", "Aliq.Pis"},
                  {"IT_VALOR_PIS", "Valor Pis"},
                  {"IT_BASE_COFINS", "Base Cofins"},
                  {"IT_ALIQ_COFINS", "Aliq.Cofins"},
                  {"IT_VALOR_COFINS", "Valor Cofins"},
                  {"IT_SITUACAO_TRIB_PIS", "CST - PIS"},
                  {"IT_SITUACAO_TRIB_COFINS", "CST - COFINS"},
                  {"IT_IND_ORIGEM_CREDITO", "Origem Cred."},
                  {"IT_NAT_BASE_CREDITO", "Nat. Base Crédito"}};
    for (const auto &l : labels)
        if (DataField *f = m_products->findField(F(l.field)))
            f->setDisplayLabel(QString::fromUtf8(l.label));
    for (const char *hidden : {"ID_EMPRESA", "ID_FILIAL", "ID_LANCAMENTO"})
        if (DataField *f = m_products->findField(F(hidden)))
            f->setVisible(false);
    for (int i = 0; i < m_products->fieldCount(); ++i)
        if (DataField &f = m_products->field(i); fieldtypes::isExact(f.dataType())) {
            const bool rate = f.fieldName().startsWith(QLatin1String("IT_ALIQ"), Qt::CaseInsensitive);
            f.setScale(rate ? 3 : 2);
            if (!rate)
                f.setHeldDecimals(2);
        }
    TDetailQuery *p = m_products;
    auto valueOf = [p](const char *rate, const char *value) {
        return [p, rate, value](DataField &base) {
            if (!p->isEditing() || base.dataSet() != p)
                return;
            const Money r = p->fieldByName(F(rate)).asMoney();
            if (r > Money())
                p->fieldByName(F(value)).setValue(QVariant::fromValue(base.asMoney().percentInCents(r)));
        };
    };
    if (DataField *f = p->findField(F("IT_BASE_PIS")))
        f->onChange = valueOf("IT_ALIQ_PIS", "IT_VALOR_PIS");
    if (DataField *f = p->findField(F("IT_BASE_COFINS")))
        f->onChange = valueOf("IT_ALIQ_COFINS", "IT_VALOR_COFINS");
    if (DataField *f = p->findField(F("IT_VALOR")))
        f->onChange = [p](DataField &v) {
            if (!p->isEditing())
                return;
            p->fieldByName(F("IT_BASE_PIS")).setValue(v.value());
            p->fieldByName(F("IT_BASE_COFINS")).setValue(v.value());
        };
    if (DataField *f = p->findField(F("ID_PRODUTO")))
        f->onChange = [this](DataField &) { productChanged(); };
}

void DocumentEntry::productChanged()
{
    if (!m_products || !m_products->isEditing() || !sysDataModules || !sysControl || m_saver.UpdatingDetails)
        return;
    const int product = m_products->fieldByName(F("ID_PRODUTO")).asInteger();
    if (!m_productInfo.contains(product)) {
        QVariantList info;
        sysDataModules->RunRead([&] {
            db::Statement q(sysDataModules->conn(),
                            QStringLiteral("select pr_pis_e, pr_cofins_e, pr_origem_mercadoria, pr_situacao_trib_pis_e,"
                                           " pr_situacao_trib_cofins_e from produto"
                                           " where id_empresa = :e and id_produto = :p"));
            q.bind(QStringLiteral("e"), int(sysControl->Empresa));
            q.bind(QStringLiteral("p"), product);
            q.open();
            if (q.next())
                for (int i = 0; i < 5; ++i)
                    info << fromDbValue(q.value(i));
            q.close();
        });
        m_productInfo.insert(product, info);
    }
    const QVariantList info = m_productInfo.value(product);
    if (info.size() < 5)
        return;   // not a product of the company: nothing to copy
    const char *const fields[] = {"IT_ALIQ_PIS", "IT_ALIQ_COFINS", "IT_IND_ORIGEM_CREDITO", "IT_SITUACAO_TRIB_PIS",
                                  "IT_SITUACAO_TRIB_COFINS"};
    for (int i = 0; i < 5; ++i)
        m_products->fieldByName(F(fields[i])).setValue(info[i]);
}

void DocumentEntry::productBeforePost()
{
    if (m_products)
        copyDocumentIds(*m_products);
}

// ------------------------------------------------------------------ save

void DocumentEntry::PrepareSave()
{
    if (!m_header.isEditing())
        return;
    // A posted line may add another one that waits open: post until none does.
    for (int guard = 0; guard < 4 && m_lines.isActive() && m_lines.isEditing(); ++guard)
        m_lines.checkBrowseMode();
    if (m_products && m_products->isActive())
        m_products->checkBrowseMode();
    // The accounting value stated (typed, or as stored) and what the lines give never part
    // silently: the totals are taken afresh (an edited purchase), the stated value is put back
    // over them and the branch's rule makes the lines add up to it; what the rule cannot mend
    // stops the save (HeaderBeforePost) with both amounts.
    const Money stated = m_header.fieldByName(m_kind.contabilField).asMoney();
    if (m_header.state() == DataSetState::Edit && m_kind.retotalBeforeEditedSave)
        walk(false);
    if (m_lines.isActive() && !m_lines.isEmpty() && stated != LinesAccountingValue().sum) {
        setField(m_header, m_kind.contabilField, QVariant::fromValue(stated));
        ApplyContabilDifference(stated);
    }
    RefreshInstallments();
}

int DocumentEntry::InstallmentCount()
{
    int n = 0;
    if (!sysDataModules)
        return 0;
    sysDataModules->RunRead([&] {
        db::Statement q(sysDataModules->conn(), QStringLiteral("select par_imobilizado from parametro_geral"));
        q.open();
        if (q.next())
            n = int(q.value(0).toInt());
        q.close();
    });
    return n;
}

void DocumentEntry::RefreshInstallments()
{
    m_installmentMonths.clear();
    if (!m_installments || !m_installments->isActive())
        return;
    TDetailQuery &inst = *m_installments;
    inst.checkBrowseMode();
    const bool exist = !inst.isEmpty();
    const QDate booked = bookingDate();
    const Money contabil = m_header.fieldByName(m_kind.contabilField).asMoney();
    const bool changed = booked != StartBookingDate || contabil != StartContabil;
    Money splitTotal;
    if (exist)
        splitTotal = moneyAt(inst, 0, inst.fieldByName(F("PI_VALOR_TOTAL_PARCELA")).index());
    if (FixedAssetIcms > Money()) {
        if (!(changed || !exist || splitTotal != FixedAssetIcms))
            return;
    } else {
        // The credit is gone: the instalments it left go too, when the user says so.
        if (!exist || !(changed || m_lines.updatesPending()))
            return;
        if (m_prompts->RedoInstallments())
            while (!inst.isEmpty()) {
                inst.first();
                inst.remove();
            }
        return;
    }
    if (exist && !m_prompts->RedoInstallments())
        return;
    // The parameter first: without it the old instalments stay as they are.
    const int count = InstallmentCount();
    if (count <= 0) {
        m_prompts->Error(QString::fromUtf8(entrymsg::NoInstallmentCount));
        return;
    }
    while (!inst.isEmpty()) {
        inst.first();
        inst.remove();
    }
    int number = 0;
    for (const Installment &i : FixedAssetInstallments(FixedAssetIcms, count, booked)) {
        inst.append();
        // Numbered within the document, so that each row keeps the key it is written with.
        setField(inst, "ID_PARCELA", ++number);
        setField(inst, "PI_SITUACAO", QStringLiteral("N"));
        setField(inst, "PI_VALOR", QVariant::fromValue(i.value));
        setField(inst, "PI_VALOR_TOTAL_PARCELA", QVariant::fromValue(FixedAssetIcms));
        setField(inst, "PI_VENCIMENTO", i.due);
        inst.post();
        m_installmentMonths << i.due;
    }
}

void DocumentEntry::resetMonth(const QDate &d)
{
    if (!d.isValid() || !sysDataModules_Fiscal || !sysControl)
        return;
    sysDataModules_Fiscal->Set_SituacaoApuracao(sysControl->Empresa, sysControl->Estabelecimento,
                                                fiscal::MonthStart(d), u'0');
}

void DocumentEntry::checkLines()
{
    const int taxIdx = m_lines.fieldByName(F("ID_IMPOSTO")).index();
    const int cfopIdx = m_lines.fieldByName(F("ID_CODIGO_FISCAL")).index();
    const int rateIdx = m_lines.fieldByName(F("IT_ALIQUOTA")).index();
    QMap<QString, int> keys;
    for (int r = 0; r < m_lines.recordCount(); ++r) {
        const int item = r + 1;
        const int taxId = intAt(m_lines, r, taxIdx);
        const QString cfop = textAt(m_lines, r, cfopIdx).trimmed();
        if (taxId <= 0)
            m_header.AddError(QStringLiteral("Item %1: informe o imposto.").arg(item), nullptr, false, rekEmptyField);
        if (cfop.isEmpty()) {
            m_header.AddError(QStringLiteral("Item %1: informe o Código Fiscal.").arg(item), nullptr, false,
                              rekEmptyField);
        } else if (const CfopInfo *c = Cfop(cfop); !c) {
            m_header.AddError(QStringLiteral("Item %1: Código Fiscal [%2] não cadastrado.").arg(item).arg(cfop), nullptr,
                              false, rekReferenceMissing);
        } else if (c->type != m_kind.cfopType) {
            m_header.AddError(QStringLiteral("Item %1: Código Fiscal [%2] não é do tipo \"%3\".")
                                  .arg(item)
                                  .arg(cfop, m_kind.cfopType),
                              nullptr, false, rekReferenceMissing);
        }
        // Tax, rate and CFOP are the line's key: a second line with them could not be told apart.
        const QString key = QStringLiteral("%1|%2|%3").arg(taxId).arg(moneyAt(m_lines, r, rateIdx).toString()).arg(cfop);
        if (keys.contains(key))
            m_header.AddError(QStringLiteral("Item %1: imposto, alíquota e Código Fiscal repetem o item %2.")
                                  .arg(item)
                                  .arg(keys.value(key)),
                              nullptr, false, rekDuplicate);
        else
            keys.insert(key, item);
    }
    const int person = m_header.fieldByName(m_kind.personField).asInteger();
    if (person != 0 && sysDataModules_Fiscal && !Person().exists)
        m_header.AddError(QStringLiteral("Pessoa [%1] não cadastrada.").arg(person), nullptr, false,
                          rekReferenceMissing);
}

void DocumentEntry::HeaderBeforePost()
{
    if (!m_lines.isActive() || m_lines.isEmpty())
        m_header.AddError(QString::fromUtf8(entrymsg::NoLines), nullptr, false, rekEmptyField);
    const QDate booked = bookingDate();
    if (booked.isValid() && (booked < PeriodDate(false) || booked > PeriodDate(true)))
        m_header.AddError(OutsidePeriodMessage(BookingDateCaption(), booked, PeriodDate(false), PeriodDate(true)),
                          BookingDateControl, true, rekAboveMaximum);
    if (m_lines.isActive())
        checkLines();
    if (m_lines.isActive() && !m_lines.isEmpty()) {
        const Money stated = m_header.fieldByName(m_kind.contabilField).asMoney();
        const Money lines = LinesAccountingValue().sum;
        if (stated != lines)
            m_header.AddError(ContabilMismatchMessage(stated, lines), AccountingValueControl, false, rekAboveMaximum);
    }
    if (m_header.PendingErrorCount() > 0)
        return;
    // The month goes back to "not computed"; so does the month the document left.
    resetMonth(booked);
    if (m_header.state() == DataSetState::Edit && StartBookingDate.isValid()
        && fiscal::MonthStart(StartBookingDate) != fiscal::MonthStart(booked))
        resetMonth(StartBookingDate);
    // A status below "2" also resets the later months of its year: the first month of each
    // year of the instalments is enough.
    QMap<int, QDate> firstOfYear;
    for (const QDate &d : std::as_const(m_installmentMonths))
        if (!firstOfYear.contains(d.year()) || d < firstOfYear.value(d.year()))
            firstOfYear.insert(d.year(), d);
    for (const QDate &d : std::as_const(firstOfYear))
        resetMonth(d);
}

void DocumentEntry::AfterWriteDelete()
{
    resetMonth(bookingDate());
}

// ------------------------------------------------------------------ DocumentRecord

namespace {

class DocumentSaver : public RecordSaver
{
public:
    DocumentSaver(TSysTable &t, db::Connection &c) : RecordSaver(t, c) {}
    DocumentEntry *entry = nullptr;
    void WriteDelete() override
    {
        RecordSaver::WriteDelete();
        if (entry)
            entry->AfterWriteDelete();
    }
};

} // namespace

DocumentRecord::DocumentRecord(const DocumentKind &kind, db::Connection &c, EntryPrompts &prompts,
                               const AccessRights *rights)
    : query(&c), insertProc(&c, kind.headerInsertProc), lineInsertProc(&c), installmentInsertProc(&c), lines(&c),
      products(&c), installments(&c)
{
    kind.defineHeader(table);
    table.SetQuery(&query);
    table.AccessItem = rights;
    SetUpLineQuery(kind, lines, lineInsertProc);
    SetUpProductQuery(kind, products);
    // A kind without instalments (sales) has no instalment detail.
    const bool withInstallments = !kind.installmentTable.isEmpty();
    if (withInstallments)
        SetUpInstallmentQuery(kind, installments, installmentInsertProc);
    for (TDetailQuery *d : {&lines, &products, &installments})
        d->MasterSource = &table;
    auto s = std::make_unique<DocumentSaver>(table, c);
    DocumentSaver *ds = s.get();
    saver = std::move(s);
    saver->InsertProc = &insertProc;
    saver->Details << &lines << &products;
    if (withInstallments)
        saver->Details << &installments;
    else
        installments.MasterSource = nullptr;
    entry = std::make_unique<DocumentEntry>(kind, table, lines, &products, withInstallments ? &installments : nullptr,
                                            *saver, prompts);
    ds->entry = entry.get();
    table.afterInsertHandler = [this](MemoryDataSet &) {
        // A new document has no stored rows: its details start empty without reading them.
        for (const QPointer<TDetailQuery> &d : std::as_const(saver->Details)) {
            if (!d)
                continue;
            if (d->isActive())
                d->emptyTable();
            else
                d->open();
        }
        entry->HeaderAfterInsert();
    };
    table.afterEditHandler = [this](MemoryDataSet &) { entry->HeaderAfterEdit(); };
    table.beforePostHandler = [this](MemoryDataSet &) { entry->HeaderBeforePost(); };
    table.open();
    saver->CollectDetails(nullptr);
    entry->Start();
}

DocumentRecord::~DocumentRecord() = default;

void DocumentRecord::New()
{
    if (table.isEditing())
        table.cancel();
    saver->CancelDetailUpdates();
    table.append();
}

void DocumentRecord::Load(int documentId)
{
    saver->LocateRecord({QStringLiteral("ID_LANCAMENTO")}, {documentId});
    saver->CopyQueryToTable(true, true);
    entry->RecordLoaded();
}

void DocumentRecord::Save()
{
    entry->PrepareSave();
    saver->SaveRecord();
}

void DocumentRecord::Delete()
{
    saver->DeleteRecord();
    saver->ReopenDetails();
}

QStringList DocumentRecord::Messages() const
{
    QStringList l;
    auto &t = const_cast<TSysTable &>(table);
    for (int i = 0; i < t.Errors().Count(); ++i)
        l << t.Errors().Items(i).Message;
    return l;
}

} // namespace entry
