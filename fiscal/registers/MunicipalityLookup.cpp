#include "fiscal/registers/MunicipalityLookup.h"

#include "framework/dataset/MemoryDataSet.h"

QString StateOfMunicipalityIn(const MemoryDataSet &municipios, int municipio)
{
    const DataField *id = municipios.findField(QStringLiteral("ID_MUNICIPIO"));
    const DataField *uf = municipios.findField(QStringLiteral("ID_UF"));
    if (!id || !uf)
        return QString();
    for (int row = 0; row < municipios.recordCount(); ++row)
        if (municipios.valueAt(row, id->index()).toInt() == municipio)
            return municipios.valueAt(row, uf->index()).toString().trimmed();
    return QString();
}
