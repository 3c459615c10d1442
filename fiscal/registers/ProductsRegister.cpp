#include "fiscal/registers/ProductsRegister.h"

#include "fiscal/registers/TaxCodeLists.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

PisCofinsRecalcHook &hookStore()
{
    static PisCofinsRecalcHook hook;
    return hook;
}

QList<QPointer<TDlgCadProduto>> &openScreens()
{
    static QList<QPointer<TDlgCadProduto>> screens;
    return screens;
}

} // namespace

void SetPisCofinsRecalcHook(PisCofinsRecalcHook hook)
{
    hookStore() = std::move(hook);
    for (const QPointer<TDlgCadProduto> &s : std::as_const(openScreens()))
        if (s)
            s->UpdateActions();
}

const PisCofinsRecalcHook &PisCofinsRecalc() { return hookStore(); }

RegisterDescriptor ProdutoDescriptor()
{
    using taxcodes::Items;
    using taxcodes::List;
    RegisterDescriptor d(QStringLiteral("DlgCadProduto"), QStringLiteral("Cadastro de Produtos e Serviços"),
                         QStringLiteral("PRODUTO"));
    d.multiEmpresa = true;
    d.insertProc = QStringLiteral("SP_INSERT_PRODUTO");
    d.add("ID_PRODUTO", FieldType::Integer, 0, "Código").check({voKey}).width(80)
        .refs({QStringLiteral("ITEM_ENTRADA"), QStringLiteral("ITEM_SAIDA"), QStringLiteral("ITEM_SERVICO"),
               QStringLiteral("ITEM_SERVICO_ENT")});
    d.add("ID_PRODUTO_ANTIGO", FieldType::Integer, 0, "Cód. Anterior").locked().width(80);
    d.add("PR_NOME", FieldType::String, 60, "Nome do Produto").check({voCheckDuplic, voNotEmpty});
    d.add("PR_REFERENCIA", FieldType::String, 40, "Referência ou código EAN").check({voCheckDuplic, voNotEmpty});
    d.add("PR_UNIDADE", FieldType::String, 3, "Und").check({voNotEmpty}).carry().width(50);
    d.add("PR_SITUACAO_ESTOQUE", FieldType::String, 1, "Situação Estoque")
        .pick({{QStringLiteral("Produto Ativo"), QStringLiteral("0")}, {QStringLiteral("Serviço Ativo"), QStringLiteral("2")}})
        .check({voNotEmpty}).carry().width(150);
    d.add("ID_CODIGO_SERVICO", FieldType::Integer, 0, "Cód. Lista de Serviço").width(80);
    d.add("PR_GENERO", FieldType::String, 2, "Gênero").width(50);
    d.add("PR_NCM", FieldType::String, 30, "NCM").width(150);
    d.add("PR_VALOR_UNIT", FieldType::Bcd, 0, "Valor Unit.").width(110);
    d.add("PR_QTD", FieldType::Bcd, 0, "Quant.").decimals(4).width(110);
    d.columns(QString(), 2);

    const QString icms = QStringLiteral("ICMS");
    d.add("PR_ORIGEM_MERCADORIA", FieldType::String, 1, "Origem Mercadoria/Serviço").pick(Items(List::OrigemMercadoria))
        .carry().in(icms);
    d.add("PR_ICMS", FieldType::Bcd, 0, "% Alíquota ICMS").carry().in(icms).width(80);
    d.add("PR_TRIBUTACAO", FieldType::String, 2, "Tributação de Entrada").pick(Items(List::IcmsCst)).carry().in(icms);
    d.add("PR_TRIBUTACAO_SAIDA", FieldType::String, 2, "Tributação de Saída").pick(Items(List::IcmsCst)).carry().in(icms);
    d.add("PR_MODALIDADE_BC", FieldType::String, 1, "Modalidade BC ICMS").pick(Items(List::ModalidadeBc)).carry().in(icms);
    d.add("PR_MODALIDADE_BC_ST", FieldType::String, 1, "Modal. BC ICMS Sub.Trib.").pick(Items(List::ModalidadeBcSt))
        .carry().in(icms);
    d.columns(icms, 2);

    const QString ipi = QStringLiteral("IPI");
    d.add("PR_IPI_E", FieldType::Bcd, 0, "% Entrada").carry().in(ipi).width(80);
    d.add("PR_IPI_S", FieldType::Bcd, 0, "% Saída").carry().in(ipi).width(80);
    d.add("PR_SITUACAO_TRIB_IPI", FieldType::String, 2, "Sit. Tributária do IPI Entrada").pick(Items(List::IpiEntrada))
        .carry().in(ipi);
    d.add("PR_SITUACAO_TRIB_IPI_S", FieldType::String, 2, "Sit. Tributária do IPI Saída").pick(Items(List::IpiSaida))
        .carry().in(ipi);
    d.add("PR_CLASSE_IPI", FieldType::String, 10, "Classe de Enquadramento").carry().in(ipi).width(110);
    d.add("PR_CODIGO_LEGAL_IPI", FieldType::String, 10, "Cód de Enquadramento").carry().in(ipi).width(110);
    d.add("PR_CNPJ_PRODUTOR_IPI", FieldType::String, 14, "CNPJ Produtor").mask(QStringLiteral("99.999.999/9999-99;0; "))
        .carry().in(ipi).width(150);
    d.columns(ipi, 2);

    const QString pis = QStringLiteral("PIS/COFINS");
    d.add("PR_PIS_E", FieldType::Bcd, 0, "% PIS").label(QStringLiteral("% PIS Entrada")).carry().in(pis).width(80);
    d.add("PR_PIS_S", FieldType::Bcd, 0, "% PIS").label(QStringLiteral("% PIS Saída")).carry().in(pis).width(80);
    d.add("PR_COFINS_E", FieldType::Bcd, 0, "% COFINS").label(QStringLiteral("% COFINS Entrada")).carry().in(pis)
        .width(80);
    d.add("PR_COFINS_S", FieldType::Bcd, 0, "% COFINS").label(QStringLiteral("% COFINS Saída")).carry().in(pis)
        .width(80);
    d.add("PR_SITUACAO_TRIB_PIS_E", FieldType::String, 2, "Sit. Tributária do PIS Entrada")
        .pick(Items(List::PisCofinsCst)).carry().in(pis);
    d.add("PR_SITUACAO_TRIB_PIS_S", FieldType::String, 2, "Sit. Tributária do PIS Saída")
        .pick(Items(List::PisCofinsCst)).carry().in(pis);
    d.add("PR_SITUACAO_TRIB_COFINS_E", FieldType::String, 2, "Sit. Tributária do COFINS Entrada")
        .pick(Items(List::PisCofinsCst)).carry().in(pis);
    d.add("PR_SITUACAO_TRIB_COFINS_S", FieldType::String, 2, "Sit. Tributária do COFINS Saída")
        .pick(Items(List::PisCofinsCst)).carry().in(pis);
    d.columns(pis, 2);

    d.add("PR_ISS", FieldType::Bcd, 0, "% Alíquota ISS").carry().in(QStringLiteral("ISS")).width(80);

    // Kept with the product as stored; no control edits them.
    d.add("PR_VALOR_ITEM", FieldType::Bcd, 0, "Valor Item").noControl();
    d.add("PR_TIPO", FieldType::String, 2, "Tipo").noControl();
    d.add("PR_PROPRIO", FieldType::String, 1, "Próprio").noControl();
    d.add("PR_EX_TIPI", FieldType::String, 3, "EX TIPI").noControl();
    d.add("ID_REPRESENTANTE", FieldType::Integer, 0, "Pessoa").noControl();
    d.add("ID_CONTA", FieldType::Integer, 0, "Conta").noControl();
    d.size = QSize(980, 720);
    return d;
}

TDlgCadProduto::TDlgCadProduto(const AccessRights *accessItem, QWidget *parent)
    : DescribedRegister(ProdutoDescriptor(), accessItem, parent)
{
    // The products found show their person by name, not by code.
    SearchNameColumns.append({QStringLiteral("ID_REPRESENTANTE"), QStringLiteral("REPRESENTANTE"),
                              QStringLiteral("RE_RAZAO_SOCIAL"), true});
    btnRecalcularPisCofins = new QPushButton(QStringLiteral("Recalcular Pis/Cofins"), MainPage());
    btnRecalcularPisCofins->setObjectName(QStringLiteral("btnRecalcularPisCofins"));
    connect(btnRecalcularPisCofins, &QPushButton::clicked, this, [this] { btnRecalcularPisCofinsClick(); });
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(btnRecalcularPisCofins);
    PageLayout()->addLayout(row);
    PageLayout()->addStretch(1);
    openScreens().append(this);
    connect(defTable, &MemoryDataSet::currentRowChanged, this, [this] { UpdateActions(); });
    connect(defTable, &MemoryDataSet::dataReset, this, [this] { UpdateActions(); });
    connect(defTable, &MemoryDataSet::fieldValueChanged, this, [this] { UpdateActions(); });
}

ProductPisCofins TDlgCadProduto::CurrentProduct() const
{
    auto value = [this](const char *f) { return defTable->fieldByName(QString::fromLatin1(f)); };
    ProductPisCofins p;
    p.produto = value("ID_PRODUTO").asInteger();
    p.pisEntrada = value("PR_PIS_E").asMoney();
    p.cofinsEntrada = value("PR_COFINS_E").asMoney();
    p.pisSaida = value("PR_PIS_S").asMoney();
    p.cofinsSaida = value("PR_COFINS_S").asMoney();
    p.cstPisEntrada = value("PR_SITUACAO_TRIB_PIS_E").asString();
    p.cstCofinsEntrada = value("PR_SITUACAO_TRIB_COFINS_E").asString();
    p.cstPisSaida = value("PR_SITUACAO_TRIB_PIS_S").asString();
    p.cstCofinsSaida = value("PR_SITUACAO_TRIB_COFINS_S").asString();
    return p;
}

bool TDlgCadProduto::RecalcAllowed() const
{
    return PisCofinsRecalc() && defTable->state() == DataSetState::Browse && !defTable->isEmpty() && !Searching()
           && defTable->fieldByName(QStringLiteral("ID_PRODUTO")).asInteger() > 0;
}

void TDlgCadProduto::btnRecalcularPisCofinsClick()
{
    if (!RecalcAllowed())
        return;
    const ProductPisCofins product = CurrentProduct();
    RunGuarded([&] { PisCofinsRecalc()(product, this); });
}

void TDlgCadProduto::UpdateActions()
{
    DescribedRegister::UpdateActions();
    if (btnRecalcularPisCofins)
        btnRecalcularPisCofins->setEnabled(RecalcAllowed());
}
