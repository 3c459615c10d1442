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

int MunicipalityOfCodeIn(const MemoryDataSet &municipios, int code)
{
    const DataField *id = municipios.findField(QStringLiteral("ID_MUNICIPIO"));
    const DataField *ibge = municipios.findField(QStringLiteral("MU_CODIGO_IBGE"));
    if (!id || code <= 0)
        return 0;
    int byIbge = 0;
    for (int row = 0; row < municipios.recordCount(); ++row) {
        if (municipios.valueAt(row, id->index()).toInt() == code)
            return code;
        if (ibge && byIbge == 0 && municipios.valueAt(row, ibge->index()).toInt() == code)
            byIbge = municipios.valueAt(row, id->index()).toInt();
    }
    return byIbge;
}
