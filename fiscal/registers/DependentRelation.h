#pragma once
// The relation of a person's dependant to the person (DEPENDENTE.DE_RELACAO), in the codes of the
// Receita's declarations (the DMED's DTOP record): "03" spouse or partner, "04" child, "06"
// stepchild, "08" father or mother, "10" other. The dependants register offers them and the DMED
// writes them.

#include <QList>
#include <QPair>
#include <QString>

namespace dependents {

// The codes with their captions, in the layout's order.
const QList<QPair<QString, QString>> &RelationCodes();
bool IsRelationCode(const QString &code);

} // namespace dependents
