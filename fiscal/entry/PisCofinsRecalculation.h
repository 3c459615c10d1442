#pragma once
// TsysRecalcularPisCofinsClass: applies one product's PIS and COFINS data to the service
// documents of a date range, taken services first, then issued services, each only when its
// direction is chosen. No windows: the dialog (PisCofinsRecalculationDialog.h) sets the fields
// and calls Run inside one transaction.
//
// A fixed number of set-based statements per direction, each driven by the headers' date
// index (company, branch, LA_SAIDA):
//   1. with Replace, the product's items of the range's documents are deleted;
//   2. a document with tax lines of tax 12 and no service item at all gets one item of the
//      product, whose value and bases are the sum of those lines' bases (two such lines make
//      one item, not two that the item's key would refuse);
//   3. the product's items get the direction's rates and situation codes, their values
//      rounded to two decimals as the entry screens round them;
//   4. each document holding the product gets its PIS/COFINS totals summed over all its
//      items; documents without the product keep theirs.

#include "framework/routines/Money.h"

#include <QDate>
#include <QString>

namespace db {
class Connection;
}

class TsysRecalcularPisCofinsClass
{
public:
    explicit TsysRecalcularPisCofinsClass(db::Connection &conn);

    QDate DataInicial, DataFinal;
    int Empresa = 0, Filial = 0, Produto = 0;
    Money PisEntrada, CofinsEntrada, PisSaida, CofinsSaida;
    QString CstPisEntrada, CstCofinsEntrada, CstPisSaida, CstCofinsSaida;
    bool FazPis = true, FazCofins = true;
    bool Tomados = false, Prestados = true;
    bool Substituir = false;

    // Step 1 and 2 for the chosen directions.
    void CreateMissingItems();
    // Steps 3 and 4 for the chosen directions.
    void ApplyRates();
    // Both, in the caller's transaction.
    void Run();

private:
    struct Direction;
    void createMissingItems(const Direction &d);
    void applyRates(const Direction &d);
    db::Connection &m_conn;
};
