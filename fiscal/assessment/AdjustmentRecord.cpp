#include "fiscal/assessment/AdjustmentRecord.h"
#include "framework/db/ConflictRetry.h"

#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/dataset/StoredProc.h"
#include "framework/db/Statement.h"

#include <QSet>

namespace assessment {

const QList<AdjustmentSlot> &AdjustmentRecord::SlotTable()
{
    static const QList<AdjustmentSlot> table = [] {
        const char *const kinds[] = {"CREDITO", "ESTORNO_DEBITO", "DEBITO", "ESTORNO_CREDITO"};
        QList<AdjustmentSlot> t;
        for (int kind = 0; kind < Kinds; ++kind) {
            const QString esp = kind >= 4 ? QStringLiteral("ESP_") : QString();
            for (int slot = 1; slot <= Slots; ++slot) {
                const QString tail = QString::fromLatin1(kinds[kind % 4]) + QString::number(slot);
                t.append({kind, slot, QStringLiteral("DC_") + esp + QStringLiteral("DESC_") + tail,
                          QStringLiteral("DC_") + esp + QStringLiteral("VAL_") + tail});
            }
        }
        return t;
    }();
    return table;
}

const AdjustmentSlot *AdjustmentRecord::Slot(int kind, int slot)
{
    if (kind < 0 || kind >= Kinds || slot < 1 || slot > Slots)
        return nullptr;
    return &SlotTable()[kind * Slots + slot - 1];
}

void AdjustmentRecord::DefineTable(MemoryDataSet &t)
{
    t.addField(QStringLiteral("ID_EMPRESA"), FieldType::Integer);
    t.addField(QStringLiteral("ID_FILIAL"), FieldType::Integer);
    t.addField(QStringLiteral("ID_IMPOSTO"), FieldType::Integer);
    t.addField(QStringLiteral("DC_PERIODO"), FieldType::FixedChar, 1);
    t.addField(QStringLiteral("DC_EXERCICIO"), FieldType::DateTime);
    for (const AdjustmentSlot &s : SlotTable()) {
        t.addField(s.descField, FieldType::String, DescriptionLength);
        // An adjustment is an amount of the books: typed, it is held in cents.
        DataField &value = t.addField(s.valueField, FieldType::Currency);
        value.setScale(2);
        value.setHeldDecimals(2);
    }
}

void AdjustmentRecord::Load(MemoryDataSet &t, TsysDataModules_Fiscal &fiscal, int empresa, int filial, int imposto,
                            QChar periodo, const QDate &month, bool zeroBlanks)
{
    const QDate first(month.year(), month.month(), 1);
    fiscal.Existe_OutroDebCre(empresa, filial, imposto, periodo, first);
    if (!t.isActive())
        t.open();
    t.emptyTable();
    t.append();
    try {
        CopyProcResults(t, fiscal.spLocateOutroDebCre(), false);
        t.fieldByName(QStringLiteral("ID_EMPRESA")).setValue(empresa);
        t.fieldByName(QStringLiteral("ID_FILIAL")).setValue(filial);
        t.fieldByName(QStringLiteral("ID_IMPOSTO")).setValue(imposto);
        t.fieldByName(QStringLiteral("DC_PERIODO")).setValue(QString(periodo));
        t.fieldByName(QStringLiteral("DC_EXERCICIO")).setValue(first.startOfDay());
        if (zeroBlanks)
            for (const AdjustmentSlot &s : SlotTable()) {
                DataField &f = t.fieldByName(s.valueField);
                if (f.isNull())
                    f.setValue(QVariant::fromValue(Money()));
            }
        t.post();
    } catch (...) {
        t.cancel();
        throw;
    }
}

void AdjustmentRecord::Save(const MemoryDataSet &t, db::Connection &connection)
{
    StoredProc sp(&connection, QStringLiteral("SP_OUTRO_DEB_CRE"));
    sp.clearInputs();
    ExecProcWithFields(sp, t, false);
}

void AdjustmentRecord::SaveAndReopenMonth(const MemoryDataSet &table, TsysDataModules_Fiscal &fiscal)
{
    db::Connection &c = fiscal.connection();
    // Tried again after another user's conflicting transaction on the month.
    db::RunRetryingConflicts(c, c.autoTransactionOptions(), [&] {
        Save(table, c);
        fiscal.Set_SituacaoApuracao(table.fieldByName(QStringLiteral("ID_EMPRESA")).asInteger(),
                                    table.fieldByName(QStringLiteral("ID_FILIAL")).asInteger(),
                                    table.fieldByName(QStringLiteral("DC_EXERCICIO")).asDate(), QLatin1Char('1'));
    }, fiscal.Retry);
}

QList<AdjustmentTax> AdjustmentTaxes(TsysDataModules_Fiscal &fiscal, int regime)
{
    static const QStringList types = {fiscal::taxtype::Icms, fiscal::taxtype::Subst, fiscal::taxtype::Pis,
                                      fiscal::taxtype::Ipi, fiscal::taxtype::Cofins};
    fiscal.LoadRegimeTaxes(regime, true);
    SqlQuery &q = *fiscal.qryImposto_Regime;
    MemoryDataSet &taxes = *fiscal.tbImposto;
    const int taxIdField = taxes.fieldByName(QStringLiteral("ID_IMPOSTO")).index();
    const int titleField = taxes.fieldByName(QStringLiteral("IM_TITULO")).index();
    const int typeField = taxes.fieldByName(QStringLiteral("IM_TIPO")).index();
    const int regimeTaxField = q.fieldByName(QStringLiteral("ID_IMPOSTO")).index();
    QList<AdjustmentTax> out;
    QSet<QString> added;
    for (int r = 0; r < q.recordCount(); ++r) {
        const int taxId = q.valueAt(r, regimeTaxField).toInt();
        for (int t = 0; t < taxes.recordCount(); ++t) {
            if (taxes.valueAt(t, taxIdField).toInt() != taxId)
                continue;
            const QString type = taxes.valueAt(t, typeField).toString();
            if (types.contains(type) && !added.contains(type)) {
                added.insert(type);
                out.append({taxId, taxes.valueAt(t, titleField).toString(), type});
            }
            break;
        }
    }
    q.close();
    return out;
}

QList<DeductionRow> Deductions::Load(db::Connection &c, int empresa, int filial, const QDate &month)
{
    QList<DeductionRow> out;
    db::Statement q(c, QStringLiteral("select * from abatimento where id_empresa=:id_empresa and "
                                      "id_filial=:id_filial and ap_exercicio=:ap_exercicio "
                                      "order by id_imposto, ap_periodo"));
    q.bind(QStringLiteral("id_empresa"), empresa);
    q.bind(QStringLiteral("id_filial"), filial);
    q.bind(QStringLiteral("ap_exercicio"), QDate(month.year(), month.month(), 1));
    for (q.open(); q.next();) {
        const QString p = q.value(QStringLiteral("AP_PERIODO")).toString();
        out.append({int(q.value(QStringLiteral("ID_IMPOSTO")).toInt()), p.isEmpty() ? QLatin1Char('1') : p.at(0),
                    q.value(QStringLiteral("AB_ABATE_BASE")).toMoney(),
                    q.value(QStringLiteral("AB_ABATE_VALOR")).toMoney()});
    }
    return out;
}

namespace {

void bindKey(db::Statement &s, int empresa, int filial, const QDate &month, const DeductionRow &row,
             const QString &prefix)
{
    s.bind(prefix + QStringLiteral("e"), empresa);
    s.bind(prefix + QStringLiteral("f"), filial);
    s.bind(prefix + QStringLiteral("x"), QDate(month.year(), month.month(), 1));
    s.bind(prefix + QStringLiteral("i"), row.Id_Imposto);
    s.bind(prefix + QStringLiteral("p"), QString(row.Periodo));
}

} // namespace

void Deductions::Post(TsysDataModules_Fiscal &fiscal, int empresa, int filial, const QDate &month,
                      const DeductionRow *old, const DeductionRow &row)
{
    db::Connection &c = fiscal.connection();
    db::RunRetryingConflicts(c, c.autoTransactionOptions(), [&] {
        if (old) {
            db::Statement u(c, QStringLiteral("update abatimento set id_imposto=:i, ap_periodo=:p, ab_abate_base=:b, "
                                              "ab_abate_valor=:v where id_empresa=:oe and id_filial=:of and "
                                              "ap_exercicio=:ox and id_imposto=:oi and ap_periodo=:op"));
            u.bind(QStringLiteral("i"), row.Id_Imposto);
            u.bind(QStringLiteral("p"), QString(row.Periodo));
            u.bind(QStringLiteral("b"), row.Base);
            u.bind(QStringLiteral("v"), row.Valor);
            bindKey(u, empresa, filial, month, *old, QStringLiteral("o"));
            u.execute();
        } else {
            db::Statement i(c, QStringLiteral("insert into abatimento (id_empresa, id_filial, ap_exercicio, id_imposto, "
                                              "ap_periodo, ab_abate_base, ab_abate_valor) "
                                              "values (:e, :f, :x, :i, :p, :b, :v)"));
            bindKey(i, empresa, filial, month, row, QString());
            i.bind(QStringLiteral("b"), row.Base);
            i.bind(QStringLiteral("v"), row.Valor);
            i.execute();
        }
        fiscal.Set_SituacaoApuracao(empresa, filial, month, QLatin1Char('1'));
    }, fiscal.Retry);
}

void Deductions::Remove(TsysDataModules_Fiscal &fiscal, int empresa, int filial, const QDate &month,
                        const DeductionRow &row)
{
    db::Connection &c = fiscal.connection();
    db::RunRetryingConflicts(c, c.autoTransactionOptions(), [&] {
        db::Statement d(c, QStringLiteral("delete from abatimento where id_empresa=:e and id_filial=:f and "
                                          "ap_exercicio=:x and id_imposto=:i and ap_periodo=:p"));
        bindKey(d, empresa, filial, month, row, QString());
        d.execute();
        fiscal.Set_SituacaoApuracao(empresa, filial, month, QLatin1Char('1'));
    }, fiscal.Retry);
}

} // namespace assessment
