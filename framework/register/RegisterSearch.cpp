#include "framework/register/RegisterSearch.h"
#include "framework/routines/Cp1252.h"

#include <QDateTime>

namespace {

void requireName(const QString &name)
{
    if (!IsValidSqlName(name))
        throw SqlBuildError(QStringLiteral("Nome inválido em comando SQL: [%1]").arg(name.left(80)));
}

QVariant rangeValue(const RegisterSearch &s, const QVariant &v, bool upper)
{
    if (s.kind == RegisterSearch::Date) {
        const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        if (s.fieldType == FieldType::DateTime)
            return upper ? QDateTime(d, QTime(23, 59, 59, 999)) : QDateTime(d, QTime(0, 0));
        return d;
    }
    return v;
}

// A bound of a range that was not given: empty, or the zero the number boxes start with, or
// no date.
bool openBound(const RegisterSearch &s, const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return true;
    if (s.kind == RegisterSearch::Date)
        return !(v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate()).isValid();
    return NumberIsZero(v);
}

bool isTextColumn(FieldType t)
{
    return t == FieldType::String || t == FieldType::FixedChar || t == FieldType::WideString;
}

bool hasWildcard(const QString &text)
{
    return text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('_'));
}

} // namespace

bool RegisterSearch::listsEverything() const
{
    if (kind == Text)
        return text.trimmed() == QLatin1String("*");
    return openBound(*this, from) && openBound(*this, to);
}

int SearchKindOf(FieldType type)
{
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
    case FieldType::FormattedMemo:
    case FieldType::FixedChar:
    case FieldType::WideString:
        return RegisterSearch::Text;
    case FieldType::Date:
    case FieldType::DateTime:
        return RegisterSearch::Date;
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::Bcd:
        return RegisterSearch::Number;
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Bytes:
    case FieldType::LargeInt:
        return RegisterSearch::Integer;
    default:
        return -1;
    }
}

SqlCommand BuildSearchSQL(const RegisterSearch &s)
{
    requireName(s.table);
    if (s.scope.multiFilial && !s.scope.multiEmpresa)
        throw SqlBuildError(QStringLiteral("CreateSQLSelect:parametro invalido para multifilial"));

    SqlCommand c;
    if (s.displayFields.isEmpty())
        c.lines << QStringLiteral("select *");
    else
        BuildSelectFields(c.lines, s.displayFields, s.scope.multiEmpresa, s.scope.multiFilial);

    bool hasWhere = false;
    if (s.scope.multiEmpresa) {
        c.lines << QStringLiteral("from %1 where").arg(s.table);
        c.lines << QStringLiteral("Id_Empresa = :%1").arg(QLatin1String(CompanyParam));
        c.params.append({QLatin1String(CompanyParam), db::Value(s.scope.empresa)});
        if (s.scope.multiFilial) {
            c.lines << QStringLiteral("and Id_Filial = :%1").arg(QLatin1String(BranchParam));
            c.params.append({QLatin1String(BranchParam), db::Value(s.scope.filial)});
        }
        hasWhere = true;
    } else {
        c.lines << QStringLiteral("from %1").arg(s.table);
    }
    auto condition = [&](const QString &text) {
        c.lines << (hasWhere ? QStringLiteral("and ") : QStringLiteral("where ")) + text;
        hasWhere = true;
    };

    for (int i = 0; i < s.exclusions.size(); ++i) {
        requireName(s.exclusions[i].first);
        const QString p = QStringLiteral("EXCLUDE%1").arg(i + 1);
        condition(QStringLiteral("%1 <> :%2").arg(s.exclusions[i].first, p));
        c.params.append({p, toDbValue(s.exclusions[i].second)});
    }

    if (!s.field.isEmpty()) {
        requireName(s.field);
        if (s.kind == RegisterSearch::Text) {
            if (!s.listsEverything()) {
                cp1252::requireEncodable(s.text, s.fieldLabel.isEmpty() ? s.field : s.fieldLabel);
                switch (s.match) {
                case RegisterSearch::TextMatch::Exact:
                    condition(s.field + QStringLiteral(" = :valor"));
                    c.params.append({QStringLiteral("valor"), db::Value(s.text), QueryParam::Match::Equal, s.field});
                    break;
                case RegisterSearch::TextMatch::StartsWith:
                    if (isTextColumn(s.fieldType) && !hasWildcard(s.text)) {
                        condition(AccentFreeColumn(s.field) + QStringLiteral(" starting with :valor"));
                        c.params.append({QStringLiteral("valor"), db::Value(s.text), QueryParam::Match::Like, s.field});
                        break;
                    }
                    condition((isTextColumn(s.fieldType) ? AccentFreeColumn(s.field) : s.field)
                              + QStringLiteral(" like :valor"));
                    c.params.append({QStringLiteral("valor"), db::Value(s.text + QLatin1Char('%')),
                                     QueryParam::Match::Like, s.field});
                    break;
                case RegisterSearch::TextMatch::Contains:
                    condition((isTextColumn(s.fieldType) ? AccentFreeColumn(s.field) : s.field)
                              + QStringLiteral(" like :valor"));
                    c.params.append({QStringLiteral("valor"),
                                     db::Value(QLatin1Char('%') + s.text + QLatin1Char('%')),
                                     QueryParam::Match::Like, s.field});
                    break;
                }
            }
        } else if (!s.listsEverything()) {
            condition(s.field + QStringLiteral(" >=:valorInicial"));
            c.lines << QStringLiteral("and ") + s.field + QStringLiteral(" <=:valorFinal");
            c.params.append({QStringLiteral("valorInicial"), toDbValue(rangeValue(s, s.from, false)),
                             QueryParam::Match::None, s.field});
            c.params.append({QStringLiteral("valorFinal"), toDbValue(rangeValue(s, s.to, true)),
                             QueryParam::Match::None, s.field});
        }
    }

    if (!s.orderFields.isEmpty()) {
        c.lines << QStringLiteral("order by");
        bool first = true;
        if (s.orderByCompany && s.scope.multiEmpresa) {
            c.lines << QStringLiteral("Id_Empresa ");
            first = false;
            if (s.scope.multiFilial)
                c.lines << QStringLiteral(",Id_Filial");
        }
        for (const QString &o : s.orderFields) {
            requireName(o);
            c.lines << (first ? o : QLatin1Char(',') + o);
            first = false;
        }
    }
    return c;
}
