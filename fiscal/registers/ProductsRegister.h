#pragma once
// TDlgCadProduto ("Cadastro de Produtos e Serviços"): the products and services of the current
// company (table PRODUTO) with their tax settings: the ICMS situation, modalities and rate, the
// IPI rates, situations and classification, the PIS and COFINS rates and situations of entries
// and exits, and the ISS rate. The code lists come from TaxCodeLists.h. Every tax field of the
// product saved last is carried into the next new one (the name is not).
//
// The button "Recalcular Pis/Cofins" applies the product's PIS and COFINS data to the service
// documents of a period. That run belongs to the services entry; it is reached through a hook
// that the services entry sets when the program is composed:
//
//   SetPisCofinsRecalcHook([](const ProductPisCofins &p, QWidget *screen) { ...dialog... });
//
// The button is enabled while the register browses a product with a positive code and the hook
// is set; with no hook it stays disabled.

#include "fiscal/registers/DescribedRegister.h"

#include <functional>

class QPushButton;

// What the recalculation takes from the product shown: its code, rates and situation codes.
struct ProductPisCofins
{
    int produto = 0;
    Money pisEntrada, cofinsEntrada, pisSaida, cofinsSaida;
    QString cstPisEntrada, cstCofinsEntrada, cstPisSaida, cstCofinsSaida;
};

// Opens the recalculation for a product (modally, over the products register).
using PisCofinsRecalcHook = std::function<void(const ProductPisCofins &product, QWidget *screen)>;
// Sets (or, empty, clears) the hook; the open products registers follow it.
void SetPisCofinsRecalcHook(PisCofinsRecalcHook hook);
const PisCofinsRecalcHook &PisCofinsRecalc();

RegisterDescriptor ProdutoDescriptor();

class TDlgCadProduto : public DescribedRegister
{
    Q_OBJECT
public:
    explicit TDlgCadProduto(const AccessRights *accessItem = nullptr, QWidget *parent = nullptr);

    QPushButton *btnRecalcularPisCofins = nullptr;

    // The product shown, as the recalculation takes it.
    ProductPisCofins CurrentProduct() const;
    // The button's rule: browsing a product with a positive code, and a hook to call.
    bool RecalcAllowed() const;
    void btnRecalcularPisCofinsClick();
    void UpdateActions() override;
};
