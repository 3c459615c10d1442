#include "database/MenuAccessIds.h"

const QList<MenuAccessItem> &menuAccessItems()
{
    static const QList<MenuAccessItem> items = {
        // Main window groups.
        {910, "Cadastro"},
        {200, "Movimentação"},
        {4000, "Relatórios"},
        // Cadastro
        {915, "Cadastro > Grupos/Usuários"},
        {40, "Cadastro > Empresas/Filiais"},
        {136, "Cadastro > Pais"},
        {60, "Cadastro > Unidade Federativa"},
        {80, "Cadastro > Municípios"},
        {160, "Cadastro > Pessoa (Cliente/Fornecedor)"},
        {195, "Cadastro > Contador"},
        {13, "Cadastro > Centro de Custo"},
        {135, "Cadastro > Produto / Serviço"},
        {100, "Cadastro > Tabela e Faixas"},
        {130, "Cadastro > Tabela e Faixas de Fatores"},
        {110, "Cadastro > Infaz"},
        {150, "Cadastro > Códigos Fiscais"},
        {180, "Cadastro > Receitas"},
        {120, "Cadastro > Impostos"},
        {190, "Cadastro > Detalhamento Fiscal"},
        {196, "Cadastro > ECF"},
        {170, "Cadastro > Numeração dos Livros Fiscais"},
        {185, "Cadastro > Fórmulas"},
        {140, "Cadastro > Regime Tributário"},
        {197, "Cadastro > Configuração Kolvar Para Serviço"},
        {198, "Cadastro > Vinculação Imposto, Código Fiscal e Tabela"},
        // Movimentação
        {210, "Movimentação > Lançamento de NF de Entrada"},
        {220, "Movimentação > Lançamento de NF de Saída"},
        {240, "Movimentação > NF de Serviços Prestados"},
        {341, "Movimentação > NF de Serviços Tomados"},
        {260, "Movimentação > Estornos"},
        {280, "Movimentação > Outras Receitas Fiscais"},
        {300, "Movimentação > Apuração de Impostos"},
        {310, "Movimentação > Editar Acumuladores"},
        {342, "Movimentação > Importar NFS-e"},
        {343, "Movimentação > Import NF-e"},
        {347, "Movimentação > Importar NF-e (XML)"},
        {344, "Movimentação > Dmed"},
        {345, "Movimentação > Pgdas"},
        {346, "Movimentação > SEDIF"},
        // Relatórios > Registros Entrada/Saída
        {4001, "Relatórios > Registros Entrada/Saída"},
        {4010, "Relatórios > Registros > Entradas"},
        {4020, "Relatórios > Registros > Saídas"},
        {4030, "Relatórios > Registros > Serviços"},
        {4040, "Relatórios > Registros > Apuração do ICMS"},
        {4050, "Relatórios > Registros > Apuração do ICMS SUBST."},
        {4060, "Relatórios > Registros > Apuração do IPI"},
        {4152, "Relatórios > Registros > Apuração do ICMS Agrupado"},
        {4065, "Relatórios > Registros > Livro Especial de Créditos Acumulados"},
        {4080, "Relatórios > Termo de Abertura/Encerramento"},
        // Relatórios: declarations, guides, conferences, listings, chart
        {4090, "Relatórios > Sintegra"},
        {4100, "Relatórios > DMA"},
        {4160, "Relatórios > DME"},
        {4161, "Relatórios > DMS"},
        {4190, "Relatórios > SPED"},
        {4070, "Relatórios > Guias/Formulários Oficiais"},
        {4002, "Relatórios > Conferências"},
        {4110, "Relatórios > Conferências > Lançamentos de Entrada"},
        {4120, "Relatórios > Conferências > Lançamentos de Saída"},
        {4130, "Relatórios > Conferências > Lançamentos de Serviço"},
        {4162, "Relatórios > Conferências > Lançamentos de Serviço Tomado"},
        {4163, "Relatórios > Conferências > Impostos Federais"},
        {4164, "Relatórios > Conferências > Impostos Federais Tomados"},
        {4165, "Relatórios > Conferências > Pagamentos de Serviços"},
        {4166, "Relatórios > Conferências > Parcela Imobilizado"},
        {4183, "Relatórios > Conferências > Super Simples"},
        {4003, "Relatórios > Listagens"},
        {4140, "Relatórios > Listagens > Detalhamento Fiscal"},
        {4150, "Relatórios > Listagens > Pessoas"},
        {4151, "Relatórios > Listagens > Empresa"},
        {4153, "Relatórios > Listagens > Notas Fiscais Faltantes"},
        {4154, "Relatórios > Listagens > Outras Receitas"},
        {4155, "Relatórios > Listagens > Apuração de Impostos"},
        {4156, "Relatórios > Listagens > Anual de Apuração de Impostos"},
        {4157, "Relatórios > Listagens > Codigo Fiscal"},
        {4158, "Relatórios > Listagens > Apuração do ICMS"},
        {4159, "Relatórios > Listagens > Estornos"},
        {4170, "Relatórios > Listagens > Impostos Federais"},
        {5000, "Relatórios > Gráficos Gerenciais"},
        {5010, "Relatórios > Gráficos Gerenciais > Estatísticas de Lançamento"},
        // Utilitários: the integration centre and its accounting options
        {5050, "Utilitários > Central de Integração"},
        {5051, "Utilitários > Integração Contábil (Kolvar)"},
        // Utilitários: the items that delete data
        {5020, "Utilitários > Excluir Lançamentos"},
        {5030, "Utilitários > Excluir Lançamentos de retenções"},
        // Utilitários: the items that book documents
        {5060, "Utilitários > Exportação e Importação de dados"},
        {5061, "Utilitários > Lançamentos de Parâmetros"},
        {5062, "Utilitários > Importação do Sintegra"},
        // Utilitários: the backup program
        {5070, "Utilitários > Cópia de Segurança"},
        // Utilitários: the maker's site in a tab
        {5040, "Utilitários > Valtri Direct..."},
    };
    return items;
}

QList<int> menuAccessIds()
{
    QList<int> ids;
    for (const MenuAccessItem &item : menuAccessItems())
        if (!ids.contains(item.accessId))
            ids.append(item.accessId);
    return ids;
}
