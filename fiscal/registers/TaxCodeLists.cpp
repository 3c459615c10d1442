#include "fiscal/registers/TaxCodeLists.h"

#include <QHash>

namespace taxcodes {
namespace {

struct Row
{
    const char *code;
    const char *wording;   // UTF-8
};

struct Table
{
    List list;
    Caption caption;
    std::initializer_list<Row> rows;
};

// The federal ICMS situation table (the second digit pair of the CST; the origin is its own list).
const Table kIcmsCst{List::IcmsCst, Caption::CodeDashWording,
                     {{"00", "Tributado Integralmente"},
                      {"10", "Tributado e com Cobrança do ICMS por Substituição Tributária"},
                      {"20", "Com Redução de Base de Cálculo"},
                      {"30", "Isento ou Não Tributado e com Cobrança do ICMS por Substituição Tributária"},
                      {"40", "Isento"},
                      {"41", "Não Tributado"},
                      {"50", "Suspensão"},
                      {"51", "Diferimento"},
                      {"60", "ICMS Cobrado Anteriormente por Substituição Tributária"},
                      {"70", "Com Redução de Base de Cálculo e Cobrança do ICMS por Substituição Tributária"},
                      {"90", "Outras"}}};

const Table kIpiEntrada{List::IpiEntrada, Caption::Wording,
                        {{"00", "Entrada com recuperação de crédito"},
                         {"01", "Entrada tributada com alíquota zero"},
                         {"02", "Entrada isenta"},
                         {"03", "Entrada não-tributada"},
                         {"04", "Entrada imune"},
                         {"05", "Entrada com suspensão"},
                         {"49", "Outras entradas"}}};

const Table kIpiSaida{List::IpiSaida, Caption::Wording,
                      {{"50", "Saída tributada"},
                       {"51", "Saída tributada com alíquota zero"},
                       {"52", "Saída isenta"},
                       {"53", "Saída não-tributada"},
                       {"54", "Saída imune"},
                       {"55", "Saída com suspensão"},
                       {"99", "Outras Saídas"}}};

// The CST table of PIS/Pasep and COFINS of the EFD-Contribuições.
const Table kPisCofinsCst{
    List::PisCofinsCst,
    Caption::CodeBlankWording,
    {{"01", "Operação Tributável com Alíquota Básica"},
     {"02", "Operação Tributável com Alíquota Diferenciada"},
     {"03", "Operação Tributável com Alíquota por Unidade de Medida de Produto"},
     {"04", "Operação Tributável Monofásica - Revenda a Alíquota Zero"},
     {"05", "Operação Tributável por Substituição Tributária"},
     {"06", "Operação Tributável a Alíquota Zero"},
     {"07", "Operação Isenta da Contribuição"},
     {"08", "Operação sem Incidência da Contribuição"},
     {"09", "Operação com Suspensão da Contribuição"},
     {"49", "Outras Operações de Saída"},
     {"50", "Operação com Direito a Crédito - Vinculada Exclusivamente a Receita Tributada no Mercado Interno"},
     {"51", "Operação com Direito a Crédito - Vinculada Exclusivamente a Receita Não-Tributada no Mercado Interno"},
     {"52", "Operação com Direito a Crédito - Vinculada Exclusivamente a Receita de Exportação"},
     {"53", "Operação com Direito a Crédito - Vinculada a Receitas Tributadas e Não-Tributadas no Mercado Interno"},
     {"54", "Operação com Direito a Crédito - Vinculada a Receitas Tributadas no Mercado Interno e de Exportação"},
     {"55", "Operação com Direito a Crédito - Vinculada a Receitas Não-Tributadas no Mercado Interno e de "
            "Exportação"},
     {"56", "Operação com Direito a Crédito - Vinculada a Receitas Tributadas e Não-Tributadas no Mercado Interno, "
            "e de Exportação"},
     {"60", "Crédito Presumido - Operação de Aquisição Vinculada Exclusivamente a Receita Tributada no Mercado "
            "Interno"},
     {"61", "Crédito Presumido - Operação de Aquisição Vinculada Exclusivamente a Receita Não-Tributada no "
            "Mercado Interno"},
     {"62", "Crédito Presumido - Operação de Aquisição Vinculada Exclusivamente a Receita de Exportação"},
     {"63", "Crédito Presumido - Operação de Aquisição Vinculada a Receitas Tributadas e Não-Tributadas no "
            "Mercado Interno"},
     {"64", "Crédito Presumido - Operação de Aquisição Vinculada a Receitas Tributadas no Mercado Interno e de "
            "Exportação"},
     {"65", "Crédito Presumido - Operação de Aquisição Vinculada a Receitas Não-Tributadas no Mercado Interno e "
            "de Exportação"},
     {"66", "Crédito Presumido - Operação de Aquisição Vinculada a Receitas Tributadas e Não-Tributadas no "
            "Mercado Interno, e de Exportação"},
     {"67", "Crédito Presumido - Outras Operações"},
     {"70", "Operação de Aquisição sem Direito a Crédito"},
     {"71", "Operação de Aquisição com Isenção"},
     {"72", "Operação de Aquisição com Suspensão"},
     {"73", "Operação de Aquisição a Alíquota Zero"},
     {"74", "Operação de Aquisição sem Incidência da Contribuição"},
     {"75", "Operação de Aquisição por Substituição Tributária"},
     {"98", "Outras Operações de Entrada"},
     {"99", "Outras Operações"}}};

const Table kModalidadeBc{List::ModalidadeBc, Caption::Wording,
                          {{"0", "Margem Valor Agregado (%)"},
                           {"1", "Pauta (Valor)"},
                           {"2", "Preço Tabelado Máx. (valor)"},
                           {"3", "Valor da Operação"}}};

const Table kModalidadeBcSt{List::ModalidadeBcSt, Caption::Wording,
                            {{"0", "Preço tabelado ou máximo sugerido"},
                             {"1", "Lista Negativa (valor)"},
                             {"2", "Lista Positiva (valor)"},
                             {"3", "Lista Neutra (valor)"},
                             {"4", "Margem Valor Agregado (%)"},
                             {"5", "Pauta (valor)"}}};

const Table kOrigemMercadoria{List::OrigemMercadoria, Caption::CodeDashWording,
                              {{"0", "Nacional"},
                               {"1", "Estrangeira - Importação Direta"},
                               {"2", "Estrangeira - Adquirida no Mercado Interno"}}};

// The table of the nature of the credit base of the EFD-Contribuições.
const Table kNaturezaBaseCredito{
    List::NaturezaBaseCredito,
    Caption::CodeBlankWording,
    {{"01", "Aquisição de bens para revenda"},
     {"02", "Aquisição de bens utilizados como insumo"},
     {"03", "Aquisição de serviços utilizados como insumo"},
     {"04", "Energia elétrica e térmica, inclusive sob a forma de vapor"},
     {"05", "Aluguéis de prédios"},
     {"06", "Aluguéis de máquinas e equipamentos"},
     {"07", "Armazenagem de mercadoria e frete na operação de venda"},
     {"08", "Contraprestações de arrendamento mercantil"},
     {"09", "Máquinas, equipamentos e outros bens incorporados ao ativo imobilizado (crédito sobre encargos de "
            "depreciação)"},
     {"10", "Máquinas, equipamentos e outros bens incorporados ao ativo imobilizado (crédito com base no valor de "
            "aquisição)"},
     {"11", "Amortização e depreciação de edificações e benfeitorias em imóveis"},
     {"12", "Devolução de vendas sujeitas à incidência não-cumulativa"},
     {"13", "Outras operações com direito a crédito"},
     {"14", "Atividade de transporte de cargas - subcontratação"},
     {"15", "Atividade imobiliária - custo incorrido de unidade imobiliária"},
     {"16", "Atividade imobiliária - custo orçado de unidade não concluída"},
     {"17", "Atividade de prestação de serviços de limpeza, conservação e manutenção - vale-transporte, "
            "vale-refeição ou vale-alimentação, fardamento ou uniforme"},
     {"18", "Estoque de abertura de bens"}}};

const Table kOrigemCredito{List::OrigemCredito, Caption::CodeDashWording,
                           {{"0", "Operação Mercado Interno"}, {"1", "Operação de Importação"}}};

const Table &tableOf(List list)
{
    switch (list) {
    case List::IcmsCst: return kIcmsCst;
    case List::IpiEntrada: return kIpiEntrada;
    case List::IpiSaida: return kIpiSaida;
    case List::PisCofinsCst: return kPisCofinsCst;
    case List::ModalidadeBc: return kModalidadeBc;
    case List::ModalidadeBcSt: return kModalidadeBcSt;
    case List::OrigemMercadoria: return kOrigemMercadoria;
    case List::NaturezaBaseCredito: return kNaturezaBaseCredito;
    case List::OrigemCredito: return kOrigemCredito;
    }
    return kIcmsCst;
}

} // namespace

const QList<TaxCode> &Codes(List list)
{
    static QHash<int, QList<TaxCode>> built;
    auto it = built.find(int(list));
    if (it == built.end()) {
        QList<TaxCode> rows;
        for (const Row &r : tableOf(list).rows)
            rows.append({QString::fromLatin1(r.code), QString::fromUtf8(r.wording)});
        it = built.insert(int(list), rows);
    }
    return *it;
}

Caption CaptionOf(List list) { return tableOf(list).caption; }

QString CaptionText(List list, const TaxCode &row)
{
    switch (CaptionOf(list)) {
    case Caption::CodeDashWording: return row.code + QStringLiteral(" - ") + row.wording;
    case Caption::CodeBlankWording: return row.code + QLatin1Char(' ') + row.wording;
    case Caption::Wording: break;
    }
    return row.wording;
}

PickList Items(List list)
{
    PickList items;
    for (const TaxCode &row : Codes(list))
        items.append({CaptionText(list, row), row.code});
    return items;
}

QString Wording(List list, const QString &code)
{
    for (const TaxCode &row : Codes(list))
        if (row.code == code)
            return row.wording;
    return {};
}

bool Contains(List list, const QString &code)
{
    for (const TaxCode &row : Codes(list))
        if (row.code == code)
            return true;
    return false;
}

} // namespace taxcodes
