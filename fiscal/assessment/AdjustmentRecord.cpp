#include "fiscal/assessment/AdjustmentRecord.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/dataset/StoredProc.h"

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
        t.addField(s.valueField, FieldType::Currency).setScale(2);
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

} // namespace assessment
