#pragma once
// The state of a municipality, read from a register's list of municipalities (ID_MUNICIPIO,
// ID_UF) already loaded for its look-up combo: no trip to the database.

#include <QString>

class MemoryDataSet;

// The state of municipality `municipio` in the list, trimmed; empty when the list lacks it or
// its columns.
QString StateOfMunicipalityIn(const MemoryDataSet &municipios, int municipio);

// The id of the municipality a typed code names: the code itself when the list has that id,
// else the id of the municipality whose IBGE code (MU_CODIGO_IBGE) it is; 0 when neither.
int MunicipalityOfCodeIn(const MemoryDataSet &municipios, int code);
