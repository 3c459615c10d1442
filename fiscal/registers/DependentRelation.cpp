#include "fiscal/registers/DependentRelation.h"

namespace dependents {

const QList<QPair<QString, QString>> &RelationCodes()
{
    static const QList<QPair<QString, QString>> codes = {
        {QStringLiteral("03"), QStringLiteral("Cônjuge/companheiro(a)")},
        {QStringLiteral("04"), QStringLiteral("Filho(a)")},
        {QStringLiteral("06"), QStringLiteral("Enteado(a)")},
        {QStringLiteral("08"), QStringLiteral("Pai/mãe")},
        {QStringLiteral("10"), QStringLiteral("Agregado/outros")}};
    return codes;
}

bool IsRelationCode(const QString &code)
{
    for (const auto &c : RelationCodes())
        if (c.first == code.trimmed())
            return true;
    return false;
}

} // namespace dependents
