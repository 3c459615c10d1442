#include "fiscal/core/mainwin/FiscalMenu.h"

namespace {

using E = FiscalMenuEntry;

// A command item; its action is named "act" + the item's name without "mnu" (an item of the
// base window, "def_mnu...", has the action "def_act...").
E cmd(const char *parent, const char *name, const char *caption, int accessId, const char *shortcut,
      const char *command, int toolbar = 0, int image = -1, bool hidden = false)
{
    const QString n = QString::fromLatin1(name);
    const QString action = n.startsWith(QLatin1String("def_mnu")) ? QStringLiteral("def_act") + n.mid(7)
                                                                  : QStringLiteral("act") + n.mid(3);
    return {E::Command, QString::fromLatin1(parent), n, QString::fromUtf8(caption), accessId,
            QString::fromLatin1(shortcut), QString::fromLatin1(command), action, toolbar, image, hidden};
}

// A command item that opens a register screen.
E reg(const char *parent, const char *name, const char *caption, int accessId, const char *shortcut,
      const char *command, int toolbar = 0, int image = -1)
{
    E e = cmd(parent, name, caption, accessId, shortcut, command, toolbar, image);
    e.rightsLeaves = true;
    return e;
}

E group(const char *parent, const char *name, const char *caption, int accessId)
{
    return {E::Group, QString::fromLatin1(parent), QString::fromLatin1(name), QString::fromUtf8(caption), accessId,
            {}, {}, {}};
}

E direct(const char *parent, const char *name, const char *caption, int accessId)
{
    const QString n = QString::fromLatin1(name);
    return {E::Direct, QString::fromLatin1(parent), n, QString::fromUtf8(caption), accessId, {}, {},
            QStringLiteral("act") + n};
}

E plain(const char *parent, const char *name, const char *caption)
{
    return {E::Plain, QString::fromLatin1(parent), QString::fromLatin1(name), QString::fromUtf8(caption), -1, {}, {},
            {}};
}

E separator(const char *parent, const char *name)
{
    return {E::Separator, QString::fromLatin1(parent), QString::fromLatin1(name), {}, -1, {}, {}, {}};
}

} // namespace

const QList<FiscalMenuEntry> &FiscalMenuEntries()
{
    static const QList<FiscalMenuEntry> entries = {
        // ---------------------------------------------------------------- Cadastro
        group("", "def_mnuCadastro", "Cadastro", 910),
        reg("def_mnuCadastro", "def_mnuEmpresasFiliais", "&Empresas/Filiais", 40, "", "PluginEmpresa", 1, 11),
        reg("def_mnuCadastro", "def_mnuUsuario", "Grupos/&Usuários", 915, "Ctrl+Alt+U", "PluginUsuario", 0, 0),
        reg("def_mnuCadastro", "mnuPais", "Pais", 136, "", "PluginPais"),
        reg("def_mnuCadastro", "mnuUF", "Unidade Federativa", 60, "", "PluginUF"),
        reg("def_mnuCadastro", "mnuMunicipio", "Municípios", 80, "", "PluginMunicipio"),
        reg("def_mnuCadastro", "mnuRepresentante", "Pessoa (Cliente/Fornecedor)", 160, "Ctrl+Alt+R",
            "PluginRepresentante", 3, 13),
        reg("def_mnuCadastro", "mnuContador", "Contador", 195, "", "PluginContador"),
        reg("def_mnuCadastro", "mnuCentroCusto", "Centro de Custo", 13, "", "PluginCentroCusto"),
        reg("def_mnuCadastro", "mnuProduto", "Produto / Serviço", 135, "", "PluginProduto"),
        reg("def_mnuCadastro", "mnuTabela", "Tabela e Faixas", 100, "", "PluginTabela", 2, 12),
        reg("def_mnuCadastro", "mnuTabelaFator", "Tabela e Faixas de Fatores", 130, "", "PluginTabelaFator"),
        reg("def_mnuCadastro", "mnuInfaz", "Infaz", 110, "", "PluginInfaz"),
        reg("def_mnuCadastro", "mnuCodigoFiscal", "Códigos Fiscais", 150, "Ctrl+Alt+F", "PluginCodigoFiscal", 7, 17),
        reg("def_mnuCadastro", "mnuReceita", "Receitas", 180, "", "PluginReceita"),
        reg("def_mnuCadastro", "mnuImposto", "Impostos", 120, "Ctrl+Alt+I", "PluginImposto"),
        reg("def_mnuCadastro", "mnuDetalhe_Fiscal", "Detalhamento Fiscal", 190, "", "PluginDetalhe_Fiscal"),
        reg("def_mnuCadastro", "mnuECF", "ECF ( Emissor de Cupom Fiscal )", 196, "", "PluginECF"),
        reg("def_mnuCadastro", "mnuNumeroFiscal", "Numeração dos Livros Fiscais", 170, "", "PluginNumeroFiscal", 5, 15),
        reg("def_mnuCadastro", "mnuFormula", "Fórmulas", 185, "", "PluginFormula", 4, 14),
        reg("def_mnuCadastro", "mnuRegime", "Regime Tributário", 140, "Ctrl+Alt+T", "PluginRegime", 6, 16),
        // The two grid dialogs of the services' accounting configurations and the tax/CFOP/table
        // bindings had no menu item of their own; each has one, with its own access id.
        cmd("def_mnuCadastro", "mnuConfiguracaoServico", "Configuração Kolvar Para Serviço", 197, "",
            "PluginConfiguracaoServico"),
        cmd("def_mnuCadastro", "mnuVinculacaoImpostoCfopTabela", "Vinculação Imposto, Código Fiscal e Tabela", 198, "",
            "PluginVinculacaoImpostoCfopTabela"),

        // ------------------------------------------------------------ Movimentação
        group("", "mnuMovimentacao", "Movimentação", 200),
        reg("mnuMovimentacao", "mnuEntrada", "Lançamento de NF de Entrada", 210, "Ctrl+F10", "PluginEntrada", 0, 21),
        reg("mnuMovimentacao", "mnuSaida", "Lançamento de NF de Saída", 220, "Ctrl+F11", "PluginSaida", 0, 22),
        reg("mnuMovimentacao", "mnuServico", "NF de Serviços Prestados", 240, "Ctrl+F12", "PluginServico"),
        reg("mnuMovimentacao", "mnuServicoEnt", "NF de Serviços Tomados", 341, "Ctrl+F8", "PluginServicoEnt"),
        cmd("mnuMovimentacao", "mnuImportNFSe", "Importar NFS-e", 342, "", "PluinImportNFe"),
        // One "Importar NF-e": the program's own import of NF-e XML files into the branch.
        direct("mnuMovimentacao", "ImportNFe1", "Importar NF-e", 343),
        separator("mnuMovimentacao", "N1"),
        cmd("mnuMovimentacao", "mnuEstorno", "Estornos", 260, "", "PluginEstorno", 8, 18),
        cmd("mnuMovimentacao", "mnuOutraReceita", "Outras Receitas Fiscais", 280, "", "PluginOutraReceita"),
        cmd("mnuMovimentacao", "mnuApuracao", "Apuração de Impostos", 300, "F9", "PluginApuracao"),
        // Designed hidden: shown when the master login's rights offer it. It opens the
        // accumulators dialog once that dialog is part of the program.
        cmd("mnuMovimentacao", "mnuAcumulador", "Editar Acumuladores", 310, "", "PluginAcumulador", 0, -1, true),
        separator("mnuMovimentacao", "N2"),
        cmd("mnuMovimentacao", "mnuDmed", "Dmed", 344, "", "PluginDmed"),
        cmd("mnuMovimentacao", "mnuPgdas", "Pgdas", 345, "", "PluginPgdas"),
        cmd("mnuMovimentacao", "mnuSEDIF", "SEDIF", 346, "", "PluginSEDIF"),

        // -------------------------------------------------------------- Relatórios
        group("", "def_mnuRelatorio", "Relatórios", 4000),
        group("def_mnuRelatorio", "mnuRegistros", "Registros Entrada/Saída", 4001),
        cmd("mnuRegistros", "mnuRegistroEntrada", "Entradas ( ICMS / IPI )", 4010, "", "PluginRegistroEntrada"),
        cmd("mnuRegistros", "mnuRegistroSaida", "Saídas ( ICMS / IPI )", 4020, "", "PluginRegistroSaida"),
        cmd("mnuRegistros", "mnuRegistroServico", "Serviços ( ISS )", 4030, "", "PluginRegistroServico"),
        cmd("mnuRegistros", "mnuRegistroICMS", "Apuração do ICMS", 4040, "", "PluginRegistroICMS"),
        cmd("mnuRegistros", "mnuRegistroSUBST", "Apuração do ICMS SUBST.", 4050, "", "PluginRegistroSUBST"),
        cmd("mnuRegistros", "mnuRegistroIPI", "Apuração do IPI", 4060, "", "PluginRegistroIPI"),
        cmd("mnuRegistros", "mnuRegistroICMSAgrupado", "Apuração do ICMS Agrupado", 4152, "",
            "PluginRegistroICMSAgrupado"),
        cmd("mnuRegistros", "mnuLivroEspecialCredito", "Livro Especial de Créditos Acumulados", 4065, "",
            "PluginLivroEspecialCredito"),
        cmd("def_mnuRelatorio", "mnuTermo", "Termo de Abertura/Encerramento", 4080, "", "PluginTermo"),
        cmd("def_mnuRelatorio", "mnuGuia", "Guias/Formulários Oficiais", 4070, "", "PluginGuia"),
        separator("def_mnuRelatorio", "N3"),
        cmd("def_mnuRelatorio", "mnuSintegra", "Sintegra", 4090, "", "PluginSintegra", 9, 19),
        cmd("def_mnuRelatorio", "mnuDMA", "DMA", 4100, "", "PluginDMA", 10, 20),
        cmd("def_mnuRelatorio", "mnuDME", "DME", 4160, "", "PluginDME"),
        cmd("def_mnuRelatorio", "mnuDMS", "DMS", 4161, "", "PluginDMS"),
        cmd("def_mnuRelatorio", "mnuSPED", "SPED", 4190, "", "PluginSPED"),
        separator("def_mnuRelatorio", "N4"),
        group("def_mnuRelatorio", "mnuConferencias", "Conferências", 4002),
        cmd("mnuConferencias", "mnuConfEntrada", "Lançamentos de Entrada", 4110, "", "PluginConfEntrada"),
        cmd("mnuConferencias", "mnuConfSaida", "Lançamentos de Saída", 4120, "", "PluginConfSaida"),
        cmd("mnuConferencias", "mnuConfServico", "Lançamentos de Serviço", 4130, "", "PluginConfServico"),
        cmd("mnuConferencias", "mnuConfServicoTomado", "Lancamentos de Serviço Tomado", 4162, "",
            "PluginConfServicoTomado"),
        cmd("mnuConferencias", "mnuConf_Pag_Servico", "Pagamentos de Serviços", 4165, "", "PluginConf_Pag_Servico"),
        cmd("mnuConferencias", "mnuConfImposFed", "Impostos Federais", 4163, "", "PluginConfImposFed"),
        cmd("mnuConferencias", "mnuConfImposFedTomados", "Impostos Federais Tomados", 4164, "",
            "PluginConfImposFedTomados"),
        cmd("mnuConferencias", "mnuParcelaImobilizado", "Parcela Imobilizado", 4166, "", "PluginParcelaImobilizado"),
        cmd("mnuConferencias", "mnuConfSuperSimples", "Super Simples", 4183, "", "PluginConfSuperSimples"),
        group("def_mnuRelatorio", "mnuListagens", "Listagens", 4003),
        cmd("mnuListagens", "mnuRptCodigoFiscal", "Codigo Fiscal", 4157, "", "PluginRptCodigoFiscal"),
        cmd("mnuListagens", "mnuListDetalheFiscal", "Detalhamento Fiscal", 4140, "", "PluginListDetalheFiscal"),
        cmd("mnuListagens", "mnuListRepresentante", "Pessoas", 4150, "", "PluginListRepresentante"),
        cmd("mnuListagens", "mnuListEmpresa", "Empresa", 4151, "", "PluginListEmpresa"),
        cmd("mnuListagens", "mnuListNotaFaltante", "Notas Fiscais Faltantes", 4153, "", "PluginListNotaFaltante"),
        cmd("mnuListagens", "mnuListOutrasReceitas", "Outras Receitas", 4154, "", "PluginListOutrasReceitas"),
        cmd("mnuListagens", "mnuListApuracao", "Apuração de Impostos", 4155, "", "PluginListApuracao"),
        cmd("mnuListagens", "mnuListApuracaoAnual", "Anual de Apuração de Impostos", 4156, "",
            "PluginListApuracaoAnual"),
        cmd("mnuListagens", "mnuListMensalICMS", "Apuração do ICMS", 4158, "", "PluginListMensalICMS"),
        cmd("mnuListagens", "mnuRelEstorno", "Estornos", 4159, "", "PluginRelEstorno"),
        cmd("mnuListagens", "mnuListImpostosFed", "Impostos Federais", 4170, "", "PluginListImpostosFed"),
        group("def_mnuRelatorio", "mnuGraficos", "Gráficos Gerenciais", 5000),
        cmd("mnuGraficos", "mnuGrafMovimento", "Estatísticas de Lançamento", 5010, "", "PluginGrafMovimento"),

        // -------------------------------------------------------------- Utilitários
        // The integration centre, and the same screen on the accounting run's options (its
        // module button is the accounting product's own and stays disabled here).
        cmd("def_mnuUtilitario", "mnuCentralIntegracao", "Central de Integração", 5050, "", "PluginCentralIntegracao"),
        cmd("def_mnuUtilitario", "mnuIntegracaoContabil", "Integração Contábil (Kolvar)", 5051, "",
            "PluginCentralIntegracaoContabil"),
        separator("def_mnuUtilitario", "NIntegracao"),
        // The deletions and the imports carry rights of their own, like every item that changes
        // data: the withholdings' entries and the SINTEGRA import book documents.
        direct("def_mnuUtilitario", "ExcluirLanamentosImportados1", "Excluir Lançamentos", kExcluirLancamentosAccessId),
        separator("def_mnuUtilitario", "N5"),
        direct("def_mnuUtilitario", "Lanamentoderetenes1", "Lançamentos de Parâmetros", kLancaParametrosAccessId),
        direct("def_mnuUtilitario", "ExcluirLanamentosderetenes1", "Excluir Lançamentos de retenções", 5030),
        direct("def_mnuUtilitario", "ImportaoSintegra1", "Importação do Sintegra", kImportSintegraAccessId),
        separator("def_mnuUtilitario", "NBackup"),
        direct("def_mnuUtilitario", "CopiadeSeguranca1", "Cópia de Segurança", kBackupAccessId),
    };
    return entries;
}
