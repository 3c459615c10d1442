#include "fiscal/entry/AmountColumns.h"

#include "framework/dataset/ColumnLimits.h"
#include "framework/routines/SysError.h"

#include <QHash>

namespace entry {

QString DocumentColumnCaption(const QString &column)
{
    static const QHash<QString, QString> captions{
        {QStringLiteral("LA_VALOR_CONTABIL"), QStringLiteral("Valor Contábil")},
        {QStringLiteral("LA_TOT_ICMS"), QStringLiteral("ICMS")},
        {QStringLiteral("LA_TOT_SUBST"), QStringLiteral("ICMS Subst.")},
        {QStringLiteral("LA_TOT_IPI"), QStringLiteral("IPI")},
        {QStringLiteral("LA_TOT_OUTRO"), QStringLiteral("Outros")},
        {QStringLiteral("LA_TOT_ISS"), QStringLiteral("Valor ISS")},
        {QStringLiteral("LA_TOT_IRPF"), QStringLiteral("Valor IRRF Retido")},
        {QStringLiteral("LA_VALOR_CARGA"), QStringLiteral("Valor da Carga")},
        {QStringLiteral("LA_BASE_PIS"), QStringLiteral("Base PIS")},
        {QStringLiteral("LA_VALOR_PIS"), QStringLiteral("Valor PIS")},
        {QStringLiteral("LA_BASE_COFINS"), QStringLiteral("Base COFINS")},
        {QStringLiteral("LA_VALOR_COFINS"), QStringLiteral("Valor COFINS")},
        {QStringLiteral("IT_VALOR_BASE"), QStringLiteral("Base")},
        {QStringLiteral("IT_ALIQUOTA"), QStringLiteral("Aliq%")},
        {QStringLiteral("IT_VALOR_IMPOSTO"), QStringLiteral("Vl. Imposto")},
        {QStringLiteral("IT_VALOR_ISENTAS"), QStringLiteral("Vl. Isentas")},
        {QStringLiteral("IT_VALOR_OUTRAS"), QStringLiteral("Vl. Outras")},
        {QStringLiteral("IT_VALOR_CONTABIL"), QStringLiteral("Vl.Contabil")},
        {QStringLiteral("IT_VALOR_ICMS"), QStringLiteral("Valor ICMS")},
        {QStringLiteral("IT_TVA"), QStringLiteral("TVA%")},
    };
    const QString c = column.toUpper();
    return captions.value(c, c);
}

void RefuseOverflow(const QString &input, const db::Value &value)
{
    if (value.type() != db::Value::Type::Decimal)
        return;
    // Inputs are named P + column.
    const QString column = input.startsWith(QLatin1Char('P'), Qt::CaseInsensitive) ? input.mid(1) : input;
    if (const auto m = columnlimits::Check(column, DocumentColumnCaption(column), value.toMoney()))
        throw SysError(*m);
}

} // namespace entry
