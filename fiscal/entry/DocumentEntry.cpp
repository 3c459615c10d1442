#include "fiscal/entry/DocumentEntry.h"

#include "fiscal/core/datamodule/FiscalRules.h"
#include "fiscal/core/datamodule/FiscalTaxIds.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/dataset/ColumnLimits.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/TextRoutines.h"
#include "fiscal/entry/FieldName.h"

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

// ------------------------------------------------------------------ engine

DocumentEntry::DocumentEntry(const EntryData &data, const DocumentKind &kind, TSysTable &header,
                             TDetailQuery &lines, TDetailQuery *products, TDetailQuery *installments,
                             RecordSaver &saver, EntryPrompts &prompts, QObject *parent)
    : QObject(parent), m_kind(kind), m_refs(kind, data), m_header(header), m_lines(lines), m_products(products),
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

const DocumentEntry::PersonInfo &DocumentEntry::Person()
{
    const int id = m_header.isEmpty() || !m_header.isActive() ? 0 : m_header.fieldByName(m_kind.personField).asInteger();
    return m_refs.Person(id);
}

void DocumentEntry::Start()
{
    State.DefaultRate = Money();
    const EntryReferences::BranchInfo branch = m_refs.CurrentBranch();
    State.DifferenceParameter = branch.differenceParameter;
    State.BranchUF = branch.uf;
    State.BranchInternalRate = branch.internalRate;
    m_refs.Reload();
}

// ------------------------------------------------------------------ header

void DocumentEntry::HeaderAfterInsert()
{
    State.LastBase = Money();
    setField(m_header, "LA_IMPORTACAO", QStringLiteral("N"));
    State.StartBookingDate = QDate();
    State.StartContabil = Money();
    State.TypedContabil.reset();
    State.DeletedNote.clear();
    State.DeletedType.clear();
    m_installmentMonths.clear();
}

void DocumentEntry::HeaderAfterEdit()
{
    State.ComputedContabil = m_header.fieldByName(m_kind.contabilField).asMoney();
    State.StartBookingDate = bookingDate();
    State.StartContabil = State.ComputedContabil;
    State.TypedContabil.reset();
    State.DeletedNote.clear();
    State.DeletedType.clear();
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
    State.CfopDigit = CfopDigitFor(p.uf, State.BranchUF, m_kind.digits);
}

void DocumentEntry::RecordLoaded()
{
    if (m_header.isEmpty())
        return;
    State.CfopDigit = CfopDigitFor(Person().uf, State.BranchUF, m_kind.digits);
}

void DocumentEntry::PersonChanged()
{
    SetCfopDigit();
    ApplyPersonRate();
}

void DocumentEntry::ApplyPersonRate()
{
    if (State.FixedRateMode)
        return;
    const QString uf = personUf();
    // Goods come from the person on entries and go to it on exits.
    const bool exit = m_kind.digits.sameState == ExitDigits.sameState;
    const std::optional<Money> pair =
        exit ? m_refs.InterstateRate(State.BranchUF, uf) : m_refs.InterstateRate(uf, State.BranchUF);
    State.DefaultRate =
        PersonDefaultRate(uf, State.BranchUF, Person().externalRate, State.BranchInternalRate, pair);
    State.LastCfop = WithCfopDigit(State.LastCfop, State.CfopDigit);
    if (!m_lines.isActive() || m_lines.isEmpty())
        return;
    m_lines.checkBrowseMode();
    {
        RowKeeper keep(m_lines);
        for (int r = 0; r < m_lines.recordCount(); ++r) {
            m_lines.setCurrentRow(r);
            m_lines.edit();
            DataField &cfop = m_lines.fieldByName(F("ID_CODIGO_FISCAL"));
            cfop.setValue(WithCfopDigit(cfop.asString(), State.CfopDigit));
            const TaxInfo *t = EntryTax(m_lines.fieldByName(F("ID_IMPOSTO")).asInteger());
            if (t && (t->type == taxtype::Icms || t->type == taxtype::Subst)) {
                m_lines.fieldByName(F("IT_ALIQUOTA")).setValue(QVariant::fromValue(State.DefaultRate));
                CalcLineTax();
            }
            // Re-rated lines keep their entry steps behind them: only the new values go in.
            PostQuietly(m_lines);
        }
    }
    walk();
}

void DocumentEntry::OriginBranchChanged()
{
    DataField *f = m_header.findField(QStringLiteral("LA_FILIAL"));
    if (!f || f->isNull() || f->asInteger() == 0 || !m_header.isEditing())
        return;
    setField(m_header, "FL_NOME", m_refs.BranchText(f->asInteger()));
}

void DocumentEntry::SetTypedContabil(Money typed)
{
    editHeader();
    // A line still being typed is posted (and walked) first: the value typed is then measured
    // against the lines as they stand, and no walk after it puts the lines' sum back over it.
    if (m_lines.isActive())
        m_lines.checkBrowseMode();
    typed = typed.inCents();
    State.TypedContabil = typed;
    setField(m_header, m_kind.contabilField, QVariant::fromValue(typed));
    ApplyContabilDifference(typed);
}

DocumentEntry::LinesContabil DocumentEntry::SumOfLines()
{
    LinesContabil out;
    if (!m_lines.isActive())
        return out;
    const int taxIdx = m_lines.fieldByName(F("ID_IMPOSTO")).index();
    const int contabilIdx = m_lines.fieldByName(F("IT_VALOR_CONTABIL")).index();
    const int outrasIdx = m_lines.fieldByName(F("IT_VALOR_OUTRAS")).index();
    const QString contrib = m_header.isEmpty() ? QString() : Person().contribuinte;
    fiscal::DocumentValue value(contrib);
    for (int r = 0; r < m_lines.recordCount(); ++r) {
        const TaxInfo *t = EntryTax(intAt(m_lines, r, taxIdx));
        if (!t)
            continue;
        value.add(t->type, moneyAt(m_lines, r, contabilIdx));
        if (out.firstIcms < 0 && fiscal::IsTaxType(t->type, taxtype::Icms)) {
            out.firstIcms = r;
            out.firstOutras = moneyAt(m_lines, r, outrasIdx);
            out.outrasCount = fiscal::FlagCountsOnEntries(t->flags.outras);
        }
    }
    out.sum = value.sum();
    return out;
}

void DocumentEntry::ApplyContabilDifference(Money stated)
{
    if (!m_lines.isActive())
        return;
    const LinesContabil lines = SumOfLines();
    const DifferenceResult d = AccountingDifference(State.DifferenceParameter, m_kind.differenceLetter, stated, lines.sum,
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
    walk();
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
                State.TaxRecalcPending = true;
                updateLineContabil();
            };
    for (const char *n : {"IT_VALOR_IMPOSTO", "IT_VALOR_ISENTAS", "IT_VALOR_OUTRAS"})
        if (DataField *f = m_lines.findField(F(n)))
            f->onChange = [this](DataField &) { updateLineContabil(); };
    if (DataField *f = m_lines.findField(F("ID_CODIGO_FISCAL")))
        f->onChange = [this](DataField &) { cfopChanged(); };
    // A line that becomes a substitution line proposes its tax at once, as the law computes it.
    if (DataField *f = m_lines.findField(F("ID_IMPOSTO")))
        f->onChange = [this](DataField &) {
            if (!m_lines.isEditing() || quiet())
                return;
            const TaxInfo *t = EntryTax(m_lines.fieldByName(F("ID_IMPOSTO")).asInteger());
            if (t && fiscal::IsTaxType(t->type, taxtype::Subst))
                CalcLineTax();
        };
}

void DocumentEntry::updateLineContabil()
{
    if (!m_lines.isEditing())
        return;
    const TaxInfo *t = EntryTax(m_lines.fieldByName(F("ID_IMPOSTO")).asInteger());
    if (!t)
        return;
    const LineAmounts a{fieldMoney(m_lines, "IT_VALOR_BASE"), fieldMoney(m_lines, "IT_VALOR_IMPOSTO"),
                        fieldMoney(m_lines, "IT_VALOR_ISENTAS"), fieldMoney(m_lines, "IT_VALOR_OUTRAS")};
    // A line whose tax is inside the ICMS base (a non-contributor's IPI, an import's) holds no
    // share of the document's value: a share kept from before would count the tax twice.
    setField(m_lines, "IT_VALOR_CONTABIL",
             QVariant::fromValue(LineShare(t->type, Person().contribuinte,
                                           m_lines.fieldByName(F("ID_CODIGO_FISCAL")).asString(), a, t->flags)));
}

void DocumentEntry::cfopChanged()
{
    if (!m_lines.isEditing() || m_saver.UpdatingDetails)
        return;
    const QString cfop = m_lines.fieldByName(F("ID_CODIGO_FISCAL")).asString().trimmed();
    if (cfop.isEmpty())
        return;
    setField(m_lines, "ID_CONFIGURACAO_CONTABIL", m_refs.AccountingConfiguration(cfop));
    // An import's CFOP puts its IPI inside the ICMS base.
    updateLineContabil();
}

void DocumentEntry::lineAfterInsert()
{
    if (quiet())
        return;
    setField(m_lines, "ID_CODIGO_FISCAL", State.LastCfop);
    setField(m_lines, "IT_ALIQUOTA", QVariant::fromValue(State.DefaultRate));
    setField(m_lines, "IT_VALOR_BASE", QVariant::fromValue(State.LastBase));
    setField(m_lines, "ID_DETALHE_FISCAL", 0);
    setField(m_lines, "ID_CUSTO", 1);
    CalcLineTax();
}

void DocumentEntry::CalcLineTax()
{
    if (!m_lines.isEditing())
        return;
    const Money base = fieldMoney(m_lines, "IT_VALOR_BASE"), rate = fieldMoney(m_lines, "IT_ALIQUOTA");
    const TaxInfo *t = EntryTax(m_lines.fieldByName(F("ID_IMPOSTO")).asInteger());
    if (t && fiscal::IsTaxType(t->type, taxtype::Subst)) {
        // The retained tax is what the ST base gives at the rate less the ICMS the operation
        // itself bears; the full rate on the ST base would charge that ICMS twice.
        const std::optional<Money> own = SubstitutionOwnIcms();
        if (own)
            setField(m_lines, "IT_VALOR_ICMS", QVariant::fromValue(*own));
        setField(m_lines, "IT_VALOR_IMPOSTO",
                 QVariant::fromValue(SubstitutionTax(base, fieldMoney(m_lines, "IT_TVA"), rate, own.value_or(Money()))));
        return;
    }
    // The tax follows the base and the rate: a line going to rate 0 carries none.
    setField(m_lines, "IT_VALOR_IMPOSTO", QVariant::fromValue(LineTax(base, rate)));
}

std::optional<Money> DocumentEntry::SubstitutionOwnIcms()
{
    if (!m_lines.isActive() || m_lines.isEmpty())
        return std::nullopt;
    const Money stated = fieldMoney(m_lines, "IT_VALOR_ICMS");
    if (stated > Money())
        return stated;
    const int taxIdx = m_lines.fieldByName(F("ID_IMPOSTO")).index();
    const int cfopIdx = m_lines.fieldByName(F("ID_CODIGO_FISCAL")).index();
    const int taxValIdx = m_lines.fieldByName(F("IT_VALOR_IMPOSTO")).index();
    QList<IcmsOfLine> icms;
    for (int r = 0; r < m_lines.recordCount(); ++r) {
        if (m_lines.isEditing() && r == m_lines.currentRow())
            continue;
        const TaxInfo *t = EntryTax(intAt(m_lines, r, taxIdx));
        if (t && fiscal::IsTaxType(t->type, taxtype::Icms))
            icms << IcmsOfLine{textAt(m_lines, r, cfopIdx), moneyAt(m_lines, r, taxValIdx)};
    }
    return OwnIcmsForSubstitution(m_lines.fieldByName(F("ID_CODIGO_FISCAL")).asString(), icms);
}

void DocumentEntry::ColumnLeft(const QString &fieldName)
{
    if (State.TaxRecalcPending) {
        CalcLineTax();
        State.TaxRecalcPending = false;
    }
    if (m_products && m_products->isEditing() && m_lines.isActive() && !m_lines.isEmpty())
        setField(*m_products, "ID_CODIGO_FISCAL", m_lines.fieldByName(F("ID_CODIGO_FISCAL")).value());
    if (m_kind.anticipationNote && fieldName.compare(QStringLiteral("IT_VALOR_IMPOSTO"), Qt::CaseInsensitive) == 0
        && m_lines.isActive()
        && !m_lines.isEmpty() && m_lines.fieldByName(F("ID_IMPOSTO")).asInteger() == fiscal::ImpostoAntecipacaoIcms)
        State.LineNote = AnticipationNote(fieldMoney(m_lines, "IT_VALOR_IMPOSTO"));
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
    const QString cfop = m_lines.fieldByName(F("ID_CODIGO_FISCAL")).asString();
    if (cfopDigitRefused(cfop))
        throw SilentAbort();
    const int taxId = m_lines.fieldByName(F("ID_IMPOSTO")).asInteger();
    const TaxInfo *tax = EntryTax(taxId);
    if (fiscalDetailCancelled(cfop, tax))
        throw SilentAbort();
    if (State.TaxRecalcPending) {
        CalcLineTax();
        State.TaxRecalcPending = false;
    }
    const QString type = tax ? tax->type : QString();
    noteIcmsLine(taxId, type, cfop);
    if (!buildLineNote(type, tax, cfop))
        throw SilentAbort();
    noteDerivedLines(type, cfop);
}

bool DocumentEntry::cfopDigitRefused(const QString &cfop)
{
    // The CFOP's first digit follows the person's state; the user may keep another one.
    return !cfop.trimmed().isEmpty() && !State.CfopDigit.isNull() && cfop.at(0) != State.CfopDigit
           && m_prompts->RedoCfop();
}

bool DocumentEntry::fiscalDetailCancelled(const QString &cfop, const TaxInfo *tax)
{
    const CfopInfo *c = m_refs.Cfop(cfop);
    if (!c || c->detail != QLatin1String("S"))
        return false;
    int detail = m_lines.fieldByName(F("ID_DETALHE_FISCAL")).asInteger();
    if (!m_prompts->FiscalDetail(tax ? tax->description : QString(), cfop, detail))
        return true;
    setField(m_lines, "ID_DETALHE_FISCAL", detail ? QVariant(detail) : QVariant());
    return false;
}

void DocumentEntry::noteIcmsLine(int taxId, const QString &type, const QString &cfop)
{
    // The ICMS line the note of the next walk belongs to, and the rate a rate-difference line
    // opened after it completes.
    if (taxId > 0 && type == taxtype::Icms) {
        State.IcmsRate = fieldMoney(m_lines, "IT_ALIQUOTA");
        State.IcmsCfop = cfop;
        State.IcmsValue = fieldMoney(m_lines, "IT_VALOR_IMPOSTO");
    }
}

bool DocumentEntry::buildLineNote(const QString &type, const TaxInfo *tax, const QString &cfop)
{
    if (type == taxtype::Subst) {
        const std::optional<Money> own = SubstitutionOwnIcms();
        EntryPrompts::Substitution s{tax->description, cfop, fieldMoney(m_lines, "IT_VALOR_BASE"),
                                     fieldMoney(m_lines, "IT_TVA"), fieldMoney(m_lines, "IT_ALIQUOTA"),
                                     own.value_or(Money()), fieldMoney(m_lines, "IT_VALOR_IMPOSTO")};
        // The line proposes its tax as the law computes it; the calculation is asked only for a
        // figure it lacks, so that a complete line posts as it stands.
        s.missing = SubstitutionMissing(s.base, s.rate, own);
        if (!s.missing.isEmpty() && !m_prompts->SubstitutionCalc(s))
            return false;
        setField(m_lines, "IT_VALOR_BASE", QVariant::fromValue(s.base));
        setField(m_lines, "IT_TVA", QVariant::fromValue(s.margin));
        setField(m_lines, "IT_ALIQUOTA", QVariant::fromValue(s.rate));
        setField(m_lines, "IT_VALOR_ICMS", QVariant::fromValue(s.ownIcms));
        setField(m_lines, "IT_VALOR_IMPOSTO", QVariant::fromValue(s.tax));
        State.TaxRecalcPending = false;
        State.LineNote = SubstitutionNote(s.base, s.tax);
    } else if (type == taxtype::DifAliquota) {
        State.LineNote = RateDifferenceNote(fieldMoney(m_lines, "IT_VALOR_IMPOSTO"));
    } else if (type == taxtype::Antecipacao && m_kind.anticipationNote) {
        State.LineNote = AnticipationNote(fieldMoney(m_lines, "IT_VALOR_IMPOSTO"));
    } else {
        State.LineNote.clear();
    }
    return true;
}

void DocumentEntry::noteDerivedLines(const QString &type, const QString &cfop)
{
    // The rate-difference line an ICMS line of the listed CFOPs asks for, and the anticipation
    // line of ICMS and IPI lines of the others.
    State.DifTaxId = 0;
    State.DifBase = Money();
    State.DifRate = Money();
    State.AntecTaxId = 0;
    if (type == taxtype::Icms && CfopIn(cfop, m_kind.rateDifferenceCfops)) {
        State.DifTaxId = m_refs.TaxOfType(taxtype::DifAliquota);
        State.DifBase = fieldMoney(m_lines, "IT_VALOR_OUTRAS");
        State.DifRate = fieldMoney(m_lines, "IT_ALIQUOTA");
    }
    if ((type == taxtype::Icms || type == taxtype::Ipi) && CfopIn(cfop, m_kind.anticipationPostCfops))
        State.AntecTaxId = m_refs.TaxOfType(taxtype::Antecipacao);
}

void DocumentEntry::lineAfterPost()
{
    if (quiet() || m_skipAfterPost || m_inAfterPost)
        return;
    FlagGuard inside(m_inAfterPost);
    walk();
    afterPostDerivedLines();
}

void DocumentEntry::afterPostDerivedLines()
{
    if (State.DifTaxId > 0) {
        const int tax = State.DifTaxId;
        const Money base = State.DifBase;
        // The difference between the rate the goods came at and the internal one: the ICMS
        // line's own rate, or, for a line at rate 0, the interstate rate of the pair of states.
        const QString uf = personUf();
        const Money rate = RateDifferenceRate(State.DifRate, m_refs.InterstateRate(uf, State.BranchUF),
                                              Person().externalRate, State.BranchInternalRate);
        State.DifTaxId = 0;
        // Left open for the user to confirm.
        m_lines.append();
        setField(m_lines, "ID_IMPOSTO", tax);
        setField(m_lines, "IT_ALIQUOTA", QVariant::fromValue(rate));
        setField(m_lines, "IT_VALOR_BASE", QVariant::fromValue(base));
        CalcLineTax();
        return;
    }
    if (State.AntecTaxId <= 0)
        return;
    const int tax = State.AntecTaxId;
    State.AntecTaxId = 0;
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
        setField(m_lines, "IT_ALIQUOTA", QVariant::fromValue(State.BranchInternalRate));
    }
    setField(m_lines, "IT_VALOR_BASE", QVariant::fromValue(State.AntecBase));
    CalcLineTax();
    setField(m_lines, "IT_VALOR_IMPOSTO", QVariant::fromValue(fieldMoney(m_lines, "IT_VALOR_IMPOSTO") - State.AntecCredit));
    State.TaxRecalcPending = false;
    {
        FlagGuard skip(m_skipAfterPost);
        m_lines.post();
    }
    walk();
}

void DocumentEntry::RecalcTotals() { walk(); }

void DocumentEntry::walk()
{
    if (!m_lines.isActive())
        return;
    WalkInput in;
    in.lineNote = State.LineNote;
    in.icmsRate = State.IcmsRate;
    in.icmsCfop = State.IcmsCfop;
    in.deletedNote = State.DeletedNote;
    in.deletedType = State.DeletedType;
    in.fixedRateMode = State.FixedRateMode;
    in.regimeHasSimbahia = m_refs.RegimeHasType(taxtype::Simbahia);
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
        l.cfop = textAt(m_lines, r, cfopIdx);
        l.counts = CountsForPerson(l.type, contrib);   // as fiscal::DocumentValue adds the shares
        if (const CfopInfo *c = m_refs.Cfop(l.cfop))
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
        State.LineNote.clear();
        State.IcmsRate = Money();
        State.IcmsCfop.clear();
    }
    if (m_header.isEditing()) {
        setField(m_header, m_kind.totIcmsField, QVariant::fromValue(res.totIcms));
        setField(m_header, m_kind.totSubstField, QVariant::fromValue(res.totSubst));
        setField(m_header, m_kind.totIpiField, QVariant::fromValue(res.totIpi));
        setField(m_header, m_kind.totOutroField, QVariant::fromValue(res.totOutro));
        // The invoice's total as typed stands; lines typed after it do not replace it.
        setField(m_header, m_kind.contabilField, QVariant::fromValue(State.TypedContabil.value_or(res.contabil)));
    }
    State.ComputedContabil = res.contabil;
    State.AntecBase = res.antecBase;
    State.AntecCredit = res.antecCredit;
    State.IpiValue = res.ipiValue;
    State.FixedAssetIcms = res.fixedAssetIcms;
    if (res.lastCfop)
        State.LastCfop = *res.lastCfop;
    if (res.lastBase)
        State.LastBase = *res.lastBase;
    if (res.lastTaxId)
        State.LastTaxId = *res.lastTaxId;
    if (res.defaultRate)
        State.DefaultRate = *res.defaultRate;
    // The deleted line's note and type are spent by this walk; a later walk of this or any
    // other document keeps its notes.
    State.DeletedNote.clear();
    State.DeletedType.clear();
}

void DocumentEntry::lineBeforeDelete()
{
    const int taxId = m_lines.fieldByName(F("ID_IMPOSTO")).asInteger();
    const TaxInfo *t = EntryTax(taxId);
    State.DeletedType = t ? t->type : QString();
    State.DeletedNote = taxId == fiscal::ImpostoAntecipacaoIcms ? QString() : State.LineNote;
    editHeader();
}

void DocumentEntry::lineAfterDelete()
{
    m_header.SetModified(true);
    if (quiet())
        return;
    walk();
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
        State.DefaultRate = *rate;
        State.FixedRateMode = true;
    } else {
        State.FixedRateMode = false;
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
    State.TaxRecalcPending = false;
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
    if (!m_header.isEditing() || !m_lines.isActive() || !m_lines.isEmpty() || State.LastTaxId <= 0)
        return;
    m_lines.append();
    setField(m_lines, "ID_IMPOSTO", State.LastTaxId);
    setField(m_lines, "ID_CODIGO_FISCAL", State.LastCfop);
    setField(m_lines, "IT_ALIQUOTA", QVariant::fromValue(State.DefaultRate));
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
    // The PIS and the COFINS follow their base and their rate, whichever is typed (a rate of 0
    // gives 0,00): the item states what the law computes, never a value left from another rate.
    auto valueOf = [p](const char *base, const char *rate, const char *value) {
        return [p, base, rate, value](DataField &changed) {
            if (!p->isEditing() || changed.dataSet() != p)
                return;
            p->fieldByName(F(value)).setValue(QVariant::fromValue(
                PisCofinsValue(p->fieldByName(F(base)).asMoney(), p->fieldByName(F(rate)).asMoney())));
        };
    };
    for (const char *n : {"IT_BASE_PIS", "IT_ALIQ_PIS"})
        if (DataField *f = p->findField(F(n)))
            f->onChange = valueOf("IT_BASE_PIS", "IT_ALIQ_PIS", "IT_VALOR_PIS");
    for (const char *n : {"IT_BASE_COFINS", "IT_ALIQ_COFINS"})
        if (DataField *f = p->findField(F(n)))
            f->onChange = valueOf("IT_BASE_COFINS", "IT_ALIQ_COFINS", "IT_VALOR_COFINS");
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
    if (!m_products || !m_products->isEditing() || m_saver.UpdatingDetails)
        return;
    const int product = m_products->fieldByName(F("ID_PRODUTO")).asInteger();
    const QVariantList info = m_refs.ProductColumns(product);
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
        walk();
    if (m_lines.isActive() && !m_lines.isEmpty() && stated != SumOfLines().sum) {
        setField(m_header, m_kind.contabilField, QVariant::fromValue(stated));
        ApplyContabilDifference(stated);
    }
    RefreshInstallments();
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
    const bool changed = booked != State.StartBookingDate || contabil != State.StartContabil;
    Money splitTotal;
    if (exist)
        splitTotal = moneyAt(inst, 0, inst.fieldByName(F("PI_VALOR_TOTAL_PARCELA")).index());
    if (State.FixedAssetIcms > Money()) {
        if (!(changed || !exist || splitTotal != State.FixedAssetIcms))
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
    const int count = m_refs.InstallmentCount();
    if (count <= 0) {
        m_prompts->Error(QString::fromUtf8(entrymsg::NoInstallmentCount));
        return;
    }
    while (!inst.isEmpty()) {
        inst.first();
        inst.remove();
    }
    int number = 0;
    for (const Installment &i : FixedAssetInstallments(State.FixedAssetIcms, count, booked)) {
        inst.append();
        // Numbered within the document, so that each row keeps the key it is written with.
        setField(inst, "ID_PARCELA", ++number);
        setField(inst, "PI_SITUACAO", QStringLiteral("N"));
        setField(inst, "PI_VALOR", QVariant::fromValue(i.value));
        setField(inst, "PI_VALOR_TOTAL_PARCELA", QVariant::fromValue(State.FixedAssetIcms));
        setField(inst, "PI_VENCIMENTO", i.due);
        inst.post();
        m_installmentMonths << i.due;
    }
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
        } else if (const CfopInfo *c = m_refs.Cfop(cfop); !c) {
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
    if (person != 0 && !Person().exists)
        m_header.AddError(QStringLiteral("Pessoa [%1] não cadastrada.").arg(person), nullptr, false,
                          rekReferenceMissing);
}

void DocumentEntry::HeaderBeforePost()
{
    if (!m_lines.isActive() || m_lines.isEmpty())
        m_header.AddError(QString::fromUtf8(entrymsg::NoLines), nullptr, false, rekEmptyField);
    const QDate booked = bookingDate();
    const QDate first = m_refs.PeriodStart(), last = m_refs.PeriodEnd();
    if (booked.isValid() && (booked < first || booked > last))
        m_header.AddError(OutsidePeriodMessage(BookingDateCaption(), booked, first, last),
                          BookingDateControl, true, rekAboveMaximum);
    if (m_lines.isActive())
        checkLines();
    // An amount its column cannot hold is refused, naming the field: never written beside totals
    // that no longer add up.
    QStringList overflows = columnlimits::Overflows(m_header);
    for (const auto &[rows, word] : {std::pair<MemoryDataSet *, const char *>{&m_lines, "Item"},
                                     {m_products.data(), "Produto"}, {m_installments.data(), "Parcela"}})
        if (rows)
            overflows << columnlimits::Overflows(*rows, QString::fromUtf8(word));
    for (const QString &m : std::as_const(overflows))
        m_header.AddError(m, nullptr, false, rekAboveMaximum);
    if (m_lines.isActive() && !m_lines.isEmpty()) {
        const Money stated = m_header.fieldByName(m_kind.contabilField).asMoney();
        const Money lines = SumOfLines().sum;
        if (stated != lines)
            m_header.AddError(ContabilMismatchMessage(stated, lines), AccountingValueControl, false, rekAboveMaximum);
    }
    if (m_header.PendingErrorCount() > 0)
        return;
    // The month goes back to "not computed"; so does the month the document left.
    m_refs.ResetMonth(booked);
    if (m_header.state() == DataSetState::Edit && State.StartBookingDate.isValid()
        && fiscal::MonthStart(State.StartBookingDate) != fiscal::MonthStart(booked))
        m_refs.ResetMonth(State.StartBookingDate);
    // A status below "2" also resets the later months of its year: the first month of each
    // year of the instalments is enough.
    QMap<int, QDate> firstOfYear;
    for (const QDate &d : std::as_const(m_installmentMonths))
        if (!firstOfYear.contains(d.year()) || d < firstOfYear.value(d.year()))
            firstOfYear.insert(d.year(), d);
    for (const QDate &d : std::as_const(firstOfYear))
        m_refs.ResetMonth(d);
}

void DocumentEntry::AfterWriteDelete()
{
    m_refs.ResetMonth(bookingDate());
}

} // namespace entry
