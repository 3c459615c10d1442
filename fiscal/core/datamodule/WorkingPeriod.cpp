#include "fiscal/core/datamodule/WorkingPeriod.h"

#include "framework/routines/Money.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/config/Configuration.h"
#include "framework/routines/DisplayFormats.h"

#include <array>

QDate PeriodDate(int year, int month, bool last)
{
    const QDate first(year, month, 1);
    return last ? QDate(year, month, first.daysInMonth()) : first;
}

QDate PeriodDate(bool last)
{
    if (!sysControl)
        return {};
    return PeriodDate(sysControl->Ano, sysControl->Mes, last);
}

void FillRunningTotals(MemoryDataSet &source, MemoryDataSet &target)
{
    static const std::array<const char *, 5> amounts = {"Val_Base", "Val_Outras", "Val_Imposto",
                                                        "Val_Isentas", "Val_Contabil"};
    if (!target.isActive())
        target.open();
    target.emptyTable();
    std::array<Money, 5> sums{};
    if (!source.isActive() || source.isEmpty())
        return;
    // Target fields are looked up once, by the source's field names.
    std::vector<DataField *> targetFields;
    for (int i = 0; i < source.fieldCount(); ++i)
        targetFields.push_back(&target.fieldByName(source.field(i).fieldName()));
    std::array<DataField *, 5> amountFields{};
    std::array<DataField *, 5> totalFields{};
    for (size_t k = 0; k < amounts.size(); ++k) {
        amountFields[k] = &target.fieldByName(QString::fromLatin1(amounts[k]));
        totalFields[k] = &target.fieldByName(QStringLiteral("Tot_") + QString::fromLatin1(amounts[k]));
    }
    while (!source.eof()) {
        target.append();
        for (int i = 0; i < source.fieldCount(); ++i)
            targetFields[size_t(i)]->setValue(source.field(i).value());
        for (size_t k = 0; k < amounts.size(); ++k) {
            sums[k] += amountFields[k]->asMoney();
            totalFields[k]->setValue(QVariant::fromValue(sums[k]));
        }
        target.post();
        source.next();
    }
}

QString OutsidePeriodMessage(const QString &fieldCaption, const QDate &date, const QDate &first, const QDate &last)
{
    const bool wholeMonth = first.day() == 1 && last == first.addMonths(1).addDays(-1);
    const QString period = wholeMonth
        ? QStringLiteral("do mês de trabalho %1").arg(first.toString(QStringLiteral("MM/yyyy")))
        : QStringLiteral("do período de trabalho %1 a %2")
              .arg(display::dateText(first), display::dateText(last));
    QString caption = fieldCaption;
    caption.remove(QLatin1Char('&'));
    return QStringLiteral("Lançamento fora do Exercício corrente: o campo [%1] (%2) está fora %3.")
        .arg(caption.trimmed(), display::dateText(date), period);
}
