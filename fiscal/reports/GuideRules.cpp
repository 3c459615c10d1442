#include "fiscal/reports/GuideRules.h"
#include "fiscal/core/datamodule/AccountingValue.h"

#include <algorithm>

namespace GuideRules {

namespace {

QString BaseName(GuideType type)
{
    switch (type) {
    case GuideType::Dae:
        return QStringLiteral("Dae");
    case GuideType::Darf:
        return QStringLiteral("Darf");
    case GuideType::DarfSimples:
        return QStringLiteral("Darf_simples");
    case GuideType::Dam:
        break;
    }
    return QStringLiteral("Dam");
}

bool IsDarf(GuideType type)
{
    return type == GuideType::Darf || type == GuideType::DarfSimples;
}

} // namespace

QString TemplateName(GuideType type, const TemplateOptions &options, int quotas)
{
    QString name = BaseName(type);
    if (options.continuous)
        name += QStringLiteral("_continuo");
    if (options.zeroed)
        name += QStringLiteral("_zerado");
    if (options.byPeriod)
        name += QStringLiteral("_periodo");
    if (quotas > 1 && type == GuideType::Darf)
        name += QStringLiteral("Parcela");
    return name + QStringLiteral(".rtm");
}

QStringList AllTemplateNames()
{
    QStringList names;
    for (GuideType type : {GuideType::Dae, GuideType::Darf, GuideType::DarfSimples, GuideType::Dam})
        for (int bits = 0; bits < 8; ++bits)
            for (int quotas : {1, 2}) {
                if (quotas > 1 && type != GuideType::Darf)
                    continue;
                names.append(TemplateName(type, {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0},
                                          quotas));
            }
    return names;
}

bool IsInstalment(GuideType type, const QString &taxTypeCode, int quotas)
{
    return IsDarf(type) && (taxTypeCode == fiscal::taxtype::Irpj || taxTypeCode == fiscal::taxtype::ContSocial)
           && quotas > 1;
}

QList<QDate> QuotaDueDates(const QDate &dueDate, int quotas)
{
    QList<QDate> dates;
    if (!dueDate.isValid())
        return dates;
    QDate month(dueDate.year(), dueDate.month(), 1);
    for (int k = 0; k < std::max(quotas, 1); ++k, month = month.addMonths(1))
        dates.append(QDate(month.year(), month.month(), month.daysInMonth()));
    return dates;
}

QList<Money> SplitQuotas(Money total, int quotas)
{
    const int n = std::max(quotas, 1);
    const int64_t cents = total.cents();
    const int64_t share = cents / n;
    QList<Money> parts;
    for (int k = 0; k < n; ++k)
        parts.append(Money::fromScaled(k == 0 ? cents - share * (n - 1) : share, 2));
    return parts;
}

QuotaShare QuotaShareOf(Money principal, Money fine, Money interest, int quotas, int quota)
{
    const int k = std::clamp(quota, 1, std::max(quotas, 1)) - 1;
    QuotaShare s;
    s.principal = SplitQuotas(principal, quotas).value(k);
    s.fine = SplitQuotas(fine, quotas).value(k);
    s.interest = SplitQuotas(interest, quotas).value(k);
    s.total = s.principal + s.fine + s.interest;
    return s;
}

bool SkipsZeroGuide(GuideType type, bool forceZero, const QList<Money> &values)
{
    if (forceZero || type != GuideType::Darf)
        return false;
    for (const Money &v : values)
        if (!v.isZero())
            return false;
    return true;
}

QDate DueDate(int year, int startMonth, int dueDay)
{
    if (dueDay <= 0 || startMonth < 1 || startMonth > 12)
        return {};
    const QDate next = QDate(year, startMonth, 1).addMonths(1);
    return QDate(next.year(), next.month(), std::min(dueDay, next.daysInMonth()));
}

Money SimbahiaMinimum()
{
    return Money::fromInt(460);
}

std::optional<Money> SimbahiaComplement(Money companyTotal)
{
    if (companyTotal < SimbahiaMinimum())
        return SimbahiaMinimum() - companyTotal;
    return std::nullopt;
}

Money SimbahiaComplementaryDue(Money companyTotal)
{
    return SimbahiaComplement(companyTotal).value_or(companyTotal);
}

Money SimbahiaNormalDue(Money assessed, Money employmentDeduction)
{
    return assessed + employmentDeduction;
}

Money GuideTotal(Money extra1, Money value, Money extra2)
{
    return extra1 + value + extra2;
}

} // namespace GuideRules
