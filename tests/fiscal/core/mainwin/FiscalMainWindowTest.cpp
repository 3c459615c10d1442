// The fiscal main window on a test database: every command of the built-in module driven
// through its real menu item, the items that open utilities directly, the validity warnings
// after a company pick, the fiscal module's reload, what a person sees on wide and narrow
// screens, and bad input.

#include "FiscalMainFixture.h"
#include "database/MenuAccessIds.h"
#include "fiscal/core/startup/FrameworkCommands.h"
#include "fiscal/core/mainwin/FiscalMenu.h"
#include "fiscal/core/mainwin/FiscalCommandModule.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/mainwin/DialogForm.h"
#include "framework/register/UsersRegister.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "framework/mainwin/ScreenFactory.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSplitter>
#include <QTreeWidgetItemIterator>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolBox>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// A screen as a command creates it; it keeps the access item the factory gave it.
class FakeScreen : public TsysFormDialogo
{
public:
    FakeScreen(const QString &command, TMenuSecurity *access) : Access(access)
    {
        setObjectName(command);
        setWindowTitle(command);
    }
    TMenuSecurity *Access;
};

enum Kind { Register, Form, Outside };

// The commands of the built-in module as the menus name them: command, menu path, access id,
// shortcut, and what runs. All screens dock. Where the items shared access id 0, each has an
// id of its own (marked "was 0").
struct CommandRow
{
    const char *command;
    const char *menu;
    int accessId;
    const char *shortcut;
    Kind kind;
    const char *message = "";   // outside programs: the message when not installed
};

const CommandRow kCommands[] = {
    {"PluginUsuario", "Cadastro > Grupos/&Usuários", 915, "Ctrl+Alt+U", Register},
    {"PluginEmpresa", "Cadastro > &Empresas/Filiais", 40, "", Register},
    {"PluginPais", "Cadastro > Pais", 136, "", Register},
    {"PluginUF", "Cadastro > Unidade Federativa", 60, "", Register},
    {"PluginMunicipio", "Cadastro > Municípios", 80, "", Register},
    {"PluginRepresentante", "Cadastro > Pessoa (Cliente/Fornecedor)", 160, "Ctrl+Alt+R", Register},
    {"PluginContador", "Cadastro > Contador", 195, "", Register},
    {"PluginCentroCusto", "Cadastro > Centro de Custo", 13, "", Register},
    {"PluginProduto", "Cadastro > Produto / Serviço", 135, "", Register},
    {"PluginTabela", "Cadastro > Tabela e Faixas", 100, "", Register},
    {"PluginTabelaFator", "Cadastro > Tabela e Faixas de Fatores", 130, "", Register},
    {"PluginInfaz", "Cadastro > Infaz", 110, "", Register},
    {"PluginCodigoFiscal", "Cadastro > Códigos Fiscais", 150, "Ctrl+Alt+F", Register},
    {"PluginReceita", "Cadastro > Receitas", 180, "", Register},
    {"PluginImposto", "Cadastro > Impostos", 120, "Ctrl+Alt+I", Register},
    {"PluginDetalhe_Fiscal", "Cadastro > Detalhamento Fiscal", 190, "", Register},
    {"PluginECF", "Cadastro > ECF ( Emissor de Cupom Fiscal )", 196, "", Register},
    {"PluginNumeroFiscal", "Cadastro > Numeração dos Livros Fiscais", 170, "", Register},
    {"PluginFormula", "Cadastro > Fórmulas", 185, "", Register},
    {"PluginRegime", "Cadastro > Regime Tributário", 140, "Ctrl+Alt+T", Register},
    {"PluginConfiguracaoServico", "Cadastro > Configuração Kolvar Para Serviço", 197, "", Form},
    {"PluginVinculacaoImpostoCfopTabela", "Cadastro > Vinculação Imposto, Código Fiscal e Tabela", 198, "", Form},
    {"PluginEntrada", "Movimentação > Lançamento de NF de Entrada", 210, "Ctrl+F10", Register},
    {"PluginSaida", "Movimentação > Lançamento de NF de Saída", 220, "Ctrl+F11", Register},
    {"PluginServico", "Movimentação > NF de Serviços Prestados", 240, "Ctrl+F12", Register},
    {"PluginServicoEnt", "Movimentação > NF de Serviços Tomados", 341, "Ctrl+F8", Register},

    {"PluginEstorno", "Movimentação > Estornos", 260, "", Form},
    {"PluginOutraReceita", "Movimentação > Outras Receitas Fiscais", 280, "", Form},
    {"PluginApuracao", "Movimentação > Apuração de Impostos", 300, "F9", Form},
    {"PluginAcumulador", "Movimentação > Editar Acumuladores", 310, "", Form},
    {"PluginRegistroEntrada", "Relatórios > Registros Entrada/Saída > Entradas ( ICMS / IPI )", 4010, "", Form},
    {"PluginRegistroSaida", "Relatórios > Registros Entrada/Saída > Saídas ( ICMS / IPI )", 4020, "", Form},
    {"PluginRegistroServico", "Relatórios > Registros Entrada/Saída > Serviços ( ISS )", 4030, "", Form},
    {"PluginRegistroICMS", "Relatórios > Registros Entrada/Saída > Apuração do ICMS", 4040, "", Form},
    {"PluginRegistroSUBST", "Relatórios > Registros Entrada/Saída > Apuração do ICMS SUBST.", 4050, "", Form},
    {"PluginRegistroIPI", "Relatórios > Registros Entrada/Saída > Apuração do IPI", 4060, "", Form},
    {"PluginRegistroICMSAgrupado", "Relatórios > Registros Entrada/Saída > Apuração do ICMS Agrupado", 4152, "", Form},
    {"PluginLivroEspecialCredito", "Relatórios > Registros Entrada/Saída > Livro Especial de Créditos Acumulados",
     4065 /* was 0 */, "", Form},
    {"PluginTermo", "Relatórios > Termo de Abertura/Encerramento", 4080, "", Form},
    {"PluginListOutrasReceitas", "Relatórios > Listagens > Outras Receitas", 4154, "", Form},
    {"PluginListApuracao", "Relatórios > Listagens > Apuração de Impostos", 4155, "", Form},
    {"PluginListApuracaoAnual", "Relatórios > Listagens > Anual de Apuração de Impostos", 4156 /* was 0 */, "", Form},

    {"PluginSintegra", "Relatórios > Sintegra", 4090, "", Form},
    {"PluginDMA", "Relatórios > DMA", 4100, "", Form},
    {"PluginDME", "Relatórios > DME", 4160, "", Form},
    {"PluginDMS", "Relatórios > DMS", 4161, "", Form},
    {"PluginDmed", "Movimentação > Dmed", 344 /* was 0 */, "", Form},
    {"PluginPgdas", "Movimentação > Pgdas", 345 /* was 0 */, "", Form},

    {"PluginGuia", "Relatórios > Guias/Formulários Oficiais", 4070, "", Form},
    {"PluginConfEntrada", "Relatórios > Conferências > Lançamentos de Entrada", 4110, "", Form},
    {"PluginConfSaida", "Relatórios > Conferências > Lançamentos de Saída", 4120, "", Form},
    {"PluginConfServico", "Relatórios > Conferências > Lançamentos de Serviço", 4130, "", Form},
    {"PluginConfServicoTomado", "Relatórios > Conferências > Lancamentos de Serviço Tomado", 4162, "", Form},
    {"PluginConf_Pag_Servico", "Relatórios > Conferências > Pagamentos de Serviços", 4165 /* was 0 */, "", Form},
    {"PluginConfImposFed", "Relatórios > Conferências > Impostos Federais", 4163, "", Form},
    {"PluginConfImposFedTomados", "Relatórios > Conferências > Impostos Federais Tomados", 4164, "", Form},
    {"PluginParcelaImobilizado", "Relatórios > Conferências > Parcela Imobilizado", 4166 /* was 0 */, "", Form},
    {"PluginConfSuperSimples", "Relatórios > Conferências > Super Simples", 4183, "", Form},
    {"PluginRptCodigoFiscal", "Relatórios > Listagens > Codigo Fiscal", 4157 /* was 0 */, "", Form},
    {"PluginListDetalheFiscal", "Relatórios > Listagens > Detalhamento Fiscal", 4140, "", Form},
    {"PluginListRepresentante", "Relatórios > Listagens > Pessoas", 4150, "", Form},
    {"PluginListEmpresa", "Relatórios > Listagens > Empresa", 4151, "", Form},
    {"PluginListNotaFaltante", "Relatórios > Listagens > Notas Fiscais Faltantes", 4153, "", Form},
    {"PluginListMensalICMS", "Relatórios > Listagens > Apuração do ICMS", 4158 /* was 0 */, "", Form},
    {"PluginRelEstorno", "Relatórios > Listagens > Estornos", 4159 /* was 0 */, "", Form},
    {"PluginListImpostosFed", "Relatórios > Listagens > Impostos Federais", 4170 /* was 0 */, "", Form},
    {"PluginGrafMovimento", "Relatórios > Gráficos Gerenciais > Estatísticas de Lançamento", 5010, "", Form},
    {"PluginCentralIntegracao", "Utilitários > Central de Integração", 5050, "", Form},
    {"PluginCentralIntegracaoContabil", "Utilitários > Integração Contábil (Kolvar)", 5051, "", Form},

    {"PluginSPED", "Relatórios > SPED", 4190, "", Outside, "Módulo SPED não foi localizado na máquina!"},
    {"PluinImportNFe", "Movimentação > Importar NFS-e", 342, "", Outside, "Módulo Importar NF-e não encontrado!"},
    {"PluginSEDIF", "Movimentação > SEDIF", 346 /* was 0 */, "", Outside, "Módulo SEDIF não encontrado!"},
};

// Commands that no menu item names.
const char *const kUnnamedCommands[] = {"PluginDeleteLancamento", "PluginLancaParametro_geral"};

// "Group > Item" paths of every command item, as the menus show them.
void collectPaths(const QList<QAction *> &items, const QString &prefix, QHash<QString, QString> &out)
{
    for (QAction *a : items) {
        if (a->isSeparator())
            continue;
        const QString path = prefix + a->text();
        if (auto *s = qobject_cast<TMenuSecurity *>(a); s && !s->CommandID.isEmpty())
            out.insert(s->CommandID, path);
        collectPaths(SubItems(a), path + QStringLiteral(" > "), out);
    }
}

TMenuSecurity *itemOf(const TfmFiscal &w, const QString &command)
{
    for (TMenuSecurity *s : AllSecurityItems(w.def_mnuMain))
        if (s->CommandID == command)
            return s;
    return nullptr;
}

// Chooses an item as a person does: through its action (menu, tool bar and shortcut run it).
void choose(TMenuSecurity *item)
{
    if (item->Action())
        item->Action()->trigger();
    else
        item->trigger();
    QCoreApplication::processEvents();
}

class FiscalMain : public FiscalMainTest
{
protected:
    void TearDown() override
    {
        for (const QString &name : added)
            FiscalCommandTable::Instance().Remove(name);
        fiscalMainScreens() = {};
        FiscalMainTest::TearDown();
    }
    // Adds a screen row for a command, under a name in another case than the menus use.
    void addFakeScreen(const QString &command, ScreenKind kind)
    {
        const QString rowName = command.toUpper();
        FiscalCommandTable::Instance().AddScreen(
            rowName, kind, [command](TMenuSecurity *access) { return new FakeScreen(command, access); },
            [this](QWidget *screen, TMenuSecurity *item) { ranWith.insert(screen, item); });
        added << rowName;
    }
    void removeFakeScreen(const QString &command)
    {
        FiscalCommandTable::Instance().Remove(command);
        added.removeAll(command.toUpper());
    }

    QStringList added;
    QHash<QWidget *, TMenuSecurity *> ranWith;
};

TEST_F(FiscalMain, EveryCommandRunsThroughItsMenuItemWithThatItemsRights)
{
    auto w = newWindow();
    grantAll(*w);
    logIn(*w);
    ASSERT_TRUE(w->SessionReady()) << texts().join(QLatin1Char('|')).toStdString();
    boxes.shown.clear();

    QHash<QString, QString> paths;
    collectPaths(MenuItems(w->def_mnuMain), {}, paths);
    int commandItems = 0;
    for (TMenuSecurity *s : AllSecurityItems(w->def_mnuMain))
        commandItems += s->CommandID.isEmpty() ? 0 : 1;
    EXPECT_EQ(commandItems, int(std::size(kCommands))) << "every command item is in the table";

    for (const CommandRow &row : kCommands) {
        const QString command = QString::fromLatin1(row.command);
        SCOPED_TRACE(row.command);
        TMenuSecurity *item = itemOf(*w, command);
        ASSERT_TRUE(item);
        EXPECT_EQ(paths.value(command), QString::fromUtf8(row.menu));
        EXPECT_EQ(item->AccessId(), row.accessId);
        EXPECT_EQ(item->PluginID, QStringLiteral("100"));
        // Register screens get insert, edit, delete and view rights in the users register.
        EXPECT_EQ(item->TypeAcess == tsDatabase, row.kind == Register);
        ASSERT_TRUE(item->Action());
        EXPECT_EQ(item->Action()->shortcut(), QKeySequence(QString::fromLatin1(row.shortcut)));
        ASSERT_TRUE(item->isEnabled() && item->Action()->isEnabled());
        const int tabs = w->def_PageControl->count();
        boxes.shown.clear();

        if (row.kind == Outside) {
            choose(item);
            ASSERT_EQ(boxes.shown.size(), 1);
            EXPECT_EQ(boxes.shown.at(0).text.section(QLatin1Char('\n'), 0, 0), QString::fromUtf8(row.message));
            EXPECT_EQ(w->def_PageControl->count(), tabs);
            continue;
        }
        // Until its screen is part of the program, the dispatch says so.
        choose(item);
        EXPECT_EQ(texts(), QStringList{QStringLiteral("Comando não executado [%1] [Truxel.dll] ").arg(command)});
        EXPECT_EQ(w->def_PageControl->count(), tabs);

        boxes.shown.clear();
        addFakeScreen(command, row.kind == Register ? ScreenKind::Register : ScreenKind::Form);
        choose(item);
        EXPECT_TRUE(texts().isEmpty()) << texts().join(QLatin1Char('|')).toStdString();
        ASSERT_EQ(w->def_PageControl->count(), tabs + 1);
        auto *screen = dynamic_cast<FakeScreen *>(w->def_PageControl->currentWidget());
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->objectName(), command);
        // A register screen gets the item's rights; every command is handed its item.
        EXPECT_EQ(screen->Access, row.kind == Register ? item : nullptr);
        EXPECT_EQ(ranWith.value(screen), item);
        removeFakeScreen(command);
        screen->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(w->def_PageControl->count(), 0);

    // The two commands no menu names, and the module's 74 commands once every screen is in.
    for (const char *name : kUnnamedCommands)
        EXPECT_FALSE(itemOf(*w, QString::fromLatin1(name))) << name;
    for (const CommandRow &row : kCommands)
        if (row.kind != Outside)
            addFakeScreen(QString::fromLatin1(row.command), ScreenKind::Form);
    for (const char *name : kUnnamedCommands)
        addFakeScreen(QString::fromLatin1(name), ScreenKind::Form);
    EXPECT_EQ(w->PluginFile->Commands().Count(), 74);
    EXPECT_EQ(w->PluginFile->PluginID, QStringLiteral("100"));
    EXPECT_TRUE(w->Plugins.contains(w->PluginFile.get()));
}

TEST_F(FiscalMain, ShortcutsAndRepeatedCommandsBringTheOpenScreenForward)
{
    auto w = newWindow();
    grantAll(*w);
    logIn(*w);
    addFakeScreen(QStringLiteral("PluginEntrada"), ScreenKind::Register);
    addFakeScreen(QStringLiteral("PluginSaida"), ScreenKind::Register);
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w.get());
    QCoreApplication::processEvents();

    QTest::keySequence(w.get(), QKeySequence(QStringLiteral("Ctrl+F10")));
    QCoreApplication::processEvents();
    choose(itemOf(*w, QStringLiteral("PluginSaida")));
    ASSERT_EQ(w->def_PageControl->count(), 2) << texts().join(QLatin1Char('|')).toStdString();
    auto *entrada = dynamic_cast<FakeScreen *>(w->def_PageControl->widget(0));
    ASSERT_TRUE(entrada);
    EXPECT_EQ(entrada->Access->AccessId(), 210);
    // The menu item and the shortcut again: the open screen comes forward, no second copy.
    choose(itemOf(*w, QStringLiteral("PluginEntrada")));
    EXPECT_EQ(w->def_PageControl->count(), 2);
    EXPECT_EQ(w->def_PageControl->currentWidget(), entrada);
    w->def_PageControl->setCurrentIndex(1);
    QTest::keySequence(w.get(), QKeySequence(QStringLiteral("Ctrl+F10")));
    QCoreApplication::processEvents();
    EXPECT_EQ(w->def_PageControl->count(), 2);
    EXPECT_EQ(w->def_PageControl->currentWidget(), entrada);
    // Closed, it opens anew.
    entrada->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ASSERT_EQ(w->def_PageControl->count(), 1);
    choose(itemOf(*w, QStringLiteral("PluginEntrada")));
    ASSERT_EQ(w->def_PageControl->count(), 2);
    EXPECT_EQ(w->def_PageControl->currentIndex(), 1);
}

TEST_F(FiscalMain, ItemsThatOpenUtilitiesDirectly)
{
    auto w = newWindow();
    grantAll(*w);
    logIn(*w);
    ASSERT_TRUE(w->SessionReady());

    struct Direct { QAction *action; const char *function; std::function<void()> FiscalMainScreens::*slot; };
    const Direct items[] = {
        {w->def_actExport_Import, "Exportação e Importação de dados", &FiscalMainScreens::ShowExportImportFiscal},
        {w->ExcluirLanamentosImportados1->Action(), "Excluir Lançamentos", &FiscalMainScreens::ShowDeleteLancamentos},
        {w->Lanamentoderetenes1, "Lançamentos de Parâmetros", &FiscalMainScreens::ShowLancaRetencoes},
        {w->ExcluirLanamentosderetenes1->Action(), "Excluir Lançamentos de retenções",
         &FiscalMainScreens::ShowExcluiRetencoes},
        {w->ImportaoSintegra1, "Importação do Sintegra", &FiscalMainScreens::ShowImportSintegra},
        {w->ImportNFe1->Action(), "Importar Nfe", &FiscalMainScreens::ShowGerarNfe},
    };
    for (const Direct &d : items) {
        SCOPED_TRACE(d.function);
        ASSERT_TRUE(d.action);
        boxes.shown.clear();
        d.action->trigger();
        EXPECT_EQ(texts(), QStringList{QStringLiteral("A função [%1] ainda não está disponível nesta versão do programa.")
                                           .arg(QString::fromUtf8(d.function))});
        int shown = 0;
        fiscalMainScreens().*d.slot = [&shown] { ++shown; };
        boxes.shown.clear();
        d.action->trigger();
        d.action->trigger();   // chosen twice: two separate runs
        EXPECT_EQ(shown, 2);
        EXPECT_TRUE(texts().isEmpty());
        EXPECT_EQ(w->def_PageControl->count(), 0) << "these dialogs are modal, not docked";
    }

    // "Importar NF-e" is in the menus once.
    int nfeItems = 0;
    for (QMenu *menu : w->findChildren<QMenu *>())
        for (QAction *a : menu->actions())
            if (a->text().remove(QLatin1Char('&')).startsWith(QStringLiteral("Importar NF-e")))
                ++nfeItems;
    EXPECT_EQ(nfeItems, 1);

    // The SPED picture: a program that is not there is told, not ignored.
    boxes.shown.clear();
    QTest::mouseClick(w->btn_sped, Qt::LeftButton);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown.at(0).text.startsWith(QStringLiteral("Módulo SPED não foi localizado na máquina!")));
}

TEST_F(FiscalMain, DeletingItemsAndUnrightedItemsCarryTheirOwnRights)
{
    auto w = newWindow();
    // The group has no rights on the two deletions nor on the opening terms; the master login
    // has no row for "Importar NF-e".
    grantAll(*w, {5020, 5030, 4080});
    db::Statement(conn(), QStringLiteral("delete from acesso where id_acesso = 343")).execute();
    logIn(*w);
    ASSERT_TRUE(w->SessionReady());

    for (TMenuSecurity *item : {w->ExcluirLanamentosImportados1, w->ExcluirLanamentosderetenes1}) {
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
        EXPECT_FALSE(item->Action()->isEnabled());
    }
    int deletions = 0;
    fiscalMainScreens().ShowDeleteLancamentos = [&deletions] { ++deletions; };
    w->ExcluirLanamentosImportados1->Action()->trigger();
    EXPECT_EQ(deletions, 0);
    EXPECT_FALSE(w->ImportNFe1->RightsVisible());
    EXPECT_TRUE(w->MenuItem(QStringLiteral("mnuAcumulador"))->RightsVisible()) << "the master login offers it";

    // A command reached for an item without rights is refused by the command itself.
    TMenuSecurity *termo = itemOf(*w, QStringLiteral("PluginTermo"));
    ASSERT_FALSE(termo->isEnabled());
    addFakeScreen(QStringLiteral("PluginTermo"), ScreenKind::Form);
    boxes.shown.clear();
    w->RunMenuClick(termo);
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Acesso negado: o usuário não tem direito a "
                                                  "[Termo de Abertura/Encerramento].")});
    EXPECT_EQ(w->def_PageControl->count(), 0);
}

TEST_F(FiscalMain, TheImportsOpenOnlyWithTheirOwnRightsByEveryPath)
{
    // A user reported that a clerk without the right to enter purchases booked them through the
    // SINTEGRA import: the three items had no rights of their own.
    auto w = newWindow();
    const QList<int> imports{kExportImportAccessId, kLancaParametrosAccessId, kImportSintegraAccessId};
    grantAll(*w, imports);
    logIn(*w);
    ASSERT_TRUE(w->SessionReady());

    int opened = 0;
    fiscalMainScreens().ShowExportImportFiscal = [&opened] { ++opened; };
    fiscalMainScreens().ShowLancaRetencoes = [&opened] { ++opened; };
    fiscalMainScreens().ShowImportSintegra = [&opened] { ++opened; };
    struct Item { TMenuSecurity *item; const char *caption; std::function<void()> handler; };
    const Item items[] = {
        {w->ExportImport1, "Exportação e Importação de dados", [&] { w->ExportImport(); }},
        {w->Lanamentoderetenes1, "Lançamentos de Parâmetros", [&] { w->Lanamentoderetenes1Click(); }},
        {w->ImportaoSintegra1, "Importação do Sintegra", [&] { w->ImportaoSintegra1Click(); }},
    };
    QStringList sideBar;
    for (QTreeWidget *tree : w->def_mx_OutlookBar->findChildren<QTreeWidget *>())
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            sideBar << (*it)->text(0);
    for (const Item &i : items) {
        SCOPED_TRACE(i.caption);
        ASSERT_TRUE(i.item);
        EXPECT_TRUE(imports.contains(i.item->AccessId()));
        // Menu, tool bar and shortcut all run the item's action: disabled, it runs nothing.
        EXPECT_FALSE(i.item->isEnabled());
        EXPECT_FALSE(i.item->Action()->isEnabled());
        EXPECT_TRUE(i.item->Action()->shortcut().isEmpty());
        choose(i.item);
        i.item->Action()->trigger();
        EXPECT_FALSE(sideBar.contains(QString::fromUtf8(i.caption)));
        // The handler reached any other way refuses.
        boxes.shown.clear();
        try {
            i.handler();
        } catch (const SysError &e) {
            boxes.shown.append({MessageBoxProvider::Icon::Error, QString(), e.message()});
        }
        EXPECT_EQ(texts(), QStringList{QStringLiteral("Acesso negado: o usuário não tem direito a [%1].")
                                           .arg(QString::fromUtf8(i.caption))});
    }
    EXPECT_EQ(opened, 0);
    if (QMenu *utilities = QMenu::menuInAction(w->def_mnuUtilitario)) {
        w->show();
        utilities->popup(w->mapToGlobal(QPoint(200, 30)));
        QCoreApplication::processEvents();
        EXPECT_TRUE(SaveScreenshot(utilities, QStringLiteral("utilities_without_import_rights.png")));
        utilities->hide();
    }

    // The docked command of "Lançamentos de Parâmetros", and that of "Excluir Lançamentos", run
    // only for an item of their own id: an item the user has rights on that names them is refused.
    const struct { const char *command; int accessId; } guarded[] = {
        {"PluginLancaParametro_geral", kLancaParametrosAccessId}, {"PluginDeleteLancamento", kExcluirLancamentosAccessId}};
    for (const auto &[command, accessId] : guarded) {
        SCOPED_TRACE(command);
        FiscalCommandTable::Instance().AddScreen(
            QString::fromLatin1(command), ScreenKind::Form,
            [command](TMenuSecurity *access) { return new FakeScreen(QString::fromLatin1(command), access); }, {},
            accessId);
        added << QString::fromLatin1(command);
        TsysAction *act = w->NewCommandAction(QStringLiteral("actDesvio%1").arg(QLatin1String(command)),
                                              QStringLiteral("Desvio"), 5050);
        TMenuSecurity *forged = w->NewMenuItem(w->def_mnuCadastro, QStringLiteral("mnuDesvio%1").arg(QLatin1String(command)),
                                               {}, 0, act, QString::fromLatin1(command));
        w->RefreshAccess(false);
        ASSERT_TRUE(forged->isEnabled());
        boxes.shown.clear();
        w->RunMenuClick(forged);
        EXPECT_EQ(texts(), QStringList{QStringLiteral("Acesso negado: o usuário não tem direito a [Desvio].")});
        EXPECT_EQ(w->def_PageControl->count(), 0);
    }

    // Given the rights, each opens.
    for (int id : imports)
        grant(group, id, 31);
    w->RefreshAccess(false);
    for (const Item &i : items) {
        SCOPED_TRACE(i.caption);
        EXPECT_TRUE(i.item->isEnabled());
        choose(i.item);
    }
    EXPECT_EQ(opened, 3);
}

TEST_F(FiscalMain, BadInputGivesClearMessages)
{
    auto w = newWindow();
    grantAll(*w);
    // An item naming a module the program does not have.
    TsysAction *act = w->NewCommandAction(QStringLiteral("actOutro"), QStringLiteral("Outro módulo"), 40);
    TMenuSecurity *stray = w->NewMenuItem(w->def_mnuCadastro, QStringLiteral("mnuOutro"), {}, 0, act,
                                          QStringLiteral("PluginEmpresa"), QStringLiteral("101"));
    logIn(*w);
    addFakeScreen(QStringLiteral("PluginEmpresa"), ScreenKind::Register);
    boxes.shown.clear();
    choose(stray);
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Comando não executado [PluginEmpresa] [Truxel.dll] ")});
    EXPECT_EQ(w->def_PageControl->count(), 0);

    // A row without anything to run is refused when it is added.
    FiscalCommand empty;
    empty.Name = QStringLiteral("PluginVazio");
    EXPECT_THROW(FiscalCommandTable::Instance().Add(empty), SysError);
    EXPECT_FALSE(FiscalCommandTable::Instance().Find(QStringLiteral("PluginVazio")));

    // A screen that fails to build: an error box, no tab, the window goes on.
    FiscalCommandTable::Instance().AddScreen(QStringLiteral("PluginPais"), ScreenKind::Register,
                                             [](TMenuSecurity *) -> QWidget * {
                                                 throw SysError(QStringLiteral("Tabela pais não encontrada"));
                                             });
    added << QStringLiteral("PluginPais");
    boxes.shown.clear();
    choose(itemOf(*w, QStringLiteral("PluginPais")));
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Tabela pais não encontrada")});
    EXPECT_EQ(w->def_PageControl->count(), 0);

    // With the embedded database, a module that opens the database asks for a server.
    const QString jar = folders.filePath(QStringLiteral("Jornek.jar"));
    QFile(jar).open(QIODevice::WriteOnly);
    const QString file = sysControl->LocalIniName();
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile ini(file);
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write(QStringLiteral("[Programas]\r\nJornek=%1\r\nJava=/bin/true\r\n").arg(jar).toUtf8());
    ini.close();
    boxes.shown.clear();
    choose(itemOf(*w, QStringLiteral("PluginSPED")));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown.at(0).text.startsWith(QStringLiteral("Não é possível executar o módulo SPED: ele precisa "
                                                                 "acessar o banco de dados")))
        << boxes.shown.at(0).text.toStdString();
}

TEST_F(FiscalMain, ValidityWarningsAfterEveryCompanyPick)
{
    const QDate today = QDate::currentDate();
    db::Statement st(conn(), QStringLiteral("update filial set fl_dtvalidadenf = ?, fl_dtvalidadenf_servico = ? "
                                            "where id_empresa = 7 and id_filial = 12"));
    st.bind(0, today);
    st.bind(1, today.addDays(10));
    st.execute();
    auto w = newWindow();
    grantAll(*w);
    logIn(*w);
    ASSERT_TRUE(w->SessionReady());
    const QStringList expected = {
        QStringLiteral("A Nota fiscal de saída VENCEU A VALIDADE !"),
        QStringLiteral("Faltam exatamente 0 mes(es) e 10 dia(s) para o término da validade da nota fiscal de serviço "
                       "desta empresa!"),
    };
    EXPECT_EQ(texts(), expected);
    for (const auto &s : boxes.shown)
        EXPECT_EQ(s.icon, MessageBoxProvider::Icon::Information);

    // Another pick: the other branch has no dates and warns of nothing; back again, both warn.
    boxes.shown.clear();
    branches = {13};
    w->def_SelEmpresaClick();
    EXPECT_TRUE(texts().isEmpty()) << texts().join(QLatin1Char('|')).toStdString();
    branches = {12};
    w->def_SelEmpresaClick();
    EXPECT_EQ(texts(), expected);
}

TEST_F(FiscalMain, CompanyChangeReloadsTheFiscalModuleForTheBranchsRegime)
{
    const int regime = call(QStringLiteral("SP_INSERT_REGIME_TRIBUTARIO"), {{"PRE_DESCRICAO", QStringLiteral("NORMAL")}})
                           .value(QStringLiteral("RID_REGIME"))
                           .toInt32();
    call(QStringLiteral("SP_INSERT_IMPOSTO"),
         {{"PID_IMPOSTO", 1}, {"PIM_DESCRICAO", QStringLiteral("ICMS")}, {"PIM_TITULO", QStringLiteral("ICMS")},
          {"PIM_TIPO", QStringLiteral("02")}, {"PIM_BASE", QStringLiteral("3")}, {"PIM_IMPOSTO", QStringLiteral("0")},
          {"PIM_ISENTAS", QStringLiteral("3")}, {"PIM_OUTRAS", QStringLiteral("3")}});
    call(QStringLiteral("SP_INSERT_IMPOSTO_REGIME"), {{"PID_REGIME", regime}, {"PID_IMPOSTO", 1},
                                                      {"PIR_VIGORA", QDate(2000, 1, 1)},
                                                      {"PIR_PERIODO", QStringLiteral("M")}, {"PIR_DEPENDE", 1}});
    db::Statement st(conn(), QStringLiteral("update filial set id_regime = ? where id_empresa = 7 and id_filial = 13"));
    st.bind(0, regime);
    st.execute();
    // Branch 12 without a regime (written without one, it got the sample regime).
    db::Statement(conn(), QStringLiteral("update filial set id_regime = null where id_empresa = 7 and id_filial = 12"))
        .execute();

    auto w = newWindow();
    grantAll(*w);
    logIn(*w);
    ASSERT_TRUE(sysDataModules_Fiscal);
    EXPECT_EQ(sysDataModules_Fiscal->tbImposto->recordCount(), 0);
    branches = {13};
    w->def_SelEmpresaClick();
    EXPECT_EQ(sysDataModules_Fiscal->tbImposto->recordCount(), 1);
    branches = {12};
    w->def_SelEmpresaClick();
    EXPECT_EQ(sysDataModules_Fiscal->tbImposto->recordCount(), 0);
}

TEST_F(FiscalMain, MenusToolBarAndAccessIds)
{
    auto w = newWindow();
    // Every item has an access id of its own, and the set-up gives rights on each of them.
    const QList<int> setUp = menuAccessIds();
    QHash<int, QString> seen;
    for (TMenuSecurity *item : AllSecurityItems(w->def_mnuMain)) {
        const int id = item->AccessId();
        EXPECT_NE(id, 0) << item->objectName().toStdString();
        EXPECT_FALSE(seen.contains(id)) << id << " " << item->objectName().toStdString() << " and "
                                        << seen.value(id).toStdString();
        seen.insert(id, item->objectName());
        EXPECT_TRUE(setUp.contains(id)) << id << " " << item->objectName().toStdString();
    }

    QStringList toolbar;
    for (QAction *a : w->def_ToolbarAtalho->actions())
        toolbar << (a->isSeparator() ? QStringLiteral("|") : a->text());
    EXPECT_EQ(toolbar, (QStringList{"&Empresas/Filiais", "Tabela e Faixas", "Pessoa (Cliente/Fornecedor)", "Fórmulas",
                                    "Numeração dos Livros Fiscais", "Regime Tributário", "Códigos Fiscais", "Estornos",
                                    "|", "Sintegra", "DMA"}));

    QStringList top;
    for (QAction *a : MenuItems(w->def_mnuMain))
        top << a->text();
    EXPECT_EQ(top, (QStringList{"Cadastro", "Movimentação", "Relatórios", "Utilitários", "Ajuda", "Sair"}));
    QStringList utilities;
    for (QAction *a : SubItems(w->def_mnuUtilitario))
        utilities << (a->isSeparator() ? QStringLiteral("|") : a->text());
    EXPECT_EQ(utilities.mid(utilities.size() - 7),
              (QStringList{"Excluir Lançamentos", "|", "Lançamentos de Parâmetros", "Excluir Lançamentos de retenções",
                           "Importação do Sintegra", "|", "Cópia de Segurança"}));
    EXPECT_TRUE(w->StoredProperties.isEmpty());
    EXPECT_FALSE(w->MenuItem(QStringLiteral("mnuAcumulador"))->RightsVisible()) << "designed hidden";
}

// What a person sees after log-in, on a wide and on a narrow screen.
TEST_F(FiscalMain, ScreenshotsWideAndNarrow)
{
    struct Case { int width, height; const char *file; };
    for (const Case c : {Case{1280, 800, "fiscal_main_1280x800.png"}, Case{1023, 768, "fiscal_main_1023x768.png"}}) {
        SCOPED_TRACE(c.file);
        boxes.shown.clear();
        auto w = newWindow(c.width, c.height);
        grantAll(*w, {4190});   // no SPED for this user
        logIn(*w);
        ASSERT_TRUE(w->SessionReady());
        w->show();
        QCoreApplication::processEvents();
        const bool wide = c.width > 1023;

        // The menu bar: the rights groups move to the side bar on a wide screen.
        QStringList bar;
        for (QAction *a : MenuItems(w->def_mnuMain))
            if (a->isVisible())
                bar << a->text();
        const QStringList expectedBar = wide ? QStringList{"Utilitários", "Ajuda", "Sair"}
                                             : QStringList{"Cadastro", "Movimentação", "Relatórios", "Utilitários",
                                                           "Ajuda", "Sair"};
        EXPECT_EQ(bar, expectedBar);
        EXPECT_EQ(!w->def_SizePanel->isHidden(), wide);
        EXPECT_TRUE(w->def_ToolbarAtalho->isVisible());
        const QString company = QStringLiteral("00007 - ACME [ 00012 - MATRIZ ]");
        if (wide) {
            QStringList headers;
            for (int i = 0; i < w->def_mx_OutlookBar->count(); ++i)
                headers << w->def_mx_OutlookBar->itemText(i);
            EXPECT_EQ(headers, (QStringList{"Cadastro", "Movimentação", "Relatórios"}));
            auto *reports = w->def_mx_OutlookBar->findChild<QTreeWidget *>(QStringLiteral("def_Treeview_3"));
            ASSERT_TRUE(reports);
            QStringList nodes;
            for (int i = 0; i < reports->topLevelItemCount(); ++i)
                nodes << reports->topLevelItem(i)->text(0);
            EXPECT_EQ(nodes.mid(0, 8),
                      (QStringList{"Registros Entrada/Saída", "Termo de Abertura/Encerramento",
                                   "Guias/Formulários Oficiais", "Sintegra", "DMA", "DME", "DMS", "Conferências"}))
                << nodes.join(QLatin1Char('|')).toStdString();
            EXPECT_FALSE(nodes.contains(QStringLiteral("SPED")));
            EXPECT_EQ(reports->topLevelItem(0)->childCount(), 8);
            EXPECT_EQ(w->def_lab_usrs->text(), QStringLiteral("ana"));
            EXPECT_EQ(w->def_lab_nome_empresa->text(), company);
            EXPECT_TRUE(w->btn_sped->isVisible());
            EXPECT_EQ(w->btn_sped->height(), 47);
            EXPECT_EQ(w->StatusPanelText(0), QString());
        } else {
            EXPECT_EQ(w->def_mx_OutlookBar->isVisible(), false);
            EXPECT_EQ(w->StatusPanelText(0), company);
            EXPECT_EQ(w->StatusPanelText(1), QStringLiteral("ana"));
            EXPECT_EQ(w->StatusPanelText(4), Tdef_sysMain::PeriodText(sysControl->Ano, sysControl->Mes));
        }
        if (wide) {
            // Every item of the side panel reads whole ("Pessoa (Cliente/Forneced..." was cut),
            // and names itself on hover.
            auto *cadastro = w->def_mx_OutlookBar->findChild<QTreeWidget *>(QStringLiteral("def_Treeview_1"));
            ASSERT_TRUE(cadastro);
            const QFontMetrics fm(cadastro->font());
            for (QTreeWidgetItemIterator it(cadastro); *it; ++it) {
                const QRect cell = cadastro->visualItemRect(*it);
                const int textEnd = cadastro->visualRect(cadastro->indexFromItem(*it)).left()
                                    + cadastro->iconSize().width() + 8 + fm.horizontalAdvance((*it)->text(0));
                EXPECT_LE(textEnd, cadastro->viewport()->width()) << (*it)->text(0).toStdString();
                EXPECT_EQ((*it)->toolTip(0), (*it)->text(0));
                EXPECT_FALSE(cell.isEmpty());
            }
        }
        QImage shot;
        EXPECT_TRUE(SaveScreenshot(w.get(), QString::fromLatin1(c.file), &shot));
        EXPECT_EQ(shot.width(), c.width);
        if (wide) {
            // The reports' tree: groups with their items beneath them, plain items beside.
            w->def_mx_OutlookBar->setCurrentIndex(2);
            QCoreApplication::processEvents();
            EXPECT_TRUE(SaveScreenshot(w.get(), QStringLiteral("fiscal_main_1280x800_relatorios.png")));
        }
        delete sysDataModules_Fiscal;
        sysDataModules_Fiscal = nullptr;
    }
}

} // namespace

// The side panel's width, once the user has set it, is the one the next run opens with.
TEST_F(FiscalMain, TheSidePanelKeepsTheWidthTheUserGaveIt)
{
    {
        auto w = newWindow();
        grantAll(*w);
        logIn(*w);
        w->show();
        QCoreApplication::processEvents();
        const int fitted = w->def_Splitter->sizes().value(0);
        EXPECT_GE(fitted, 260);
        EXPECT_LE(fitted, 1280 / 3);
        w->def_Splitter->setSizes({333, 900});
        emit w->def_Splitter->splitterMoved(333, 1);
        boxes.answers = {MessageBoxProvider::Yes, MessageBoxProvider::Yes};   // leave the program
        EXPECT_TRUE(w->close()) << texts().join(QLatin1Char('|')).toStdString();
    }
    auto w = newWindow();
    grantAll(*w);
    logIn(*w);
    w->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->def_Splitter->sizes().value(0), 333);
}

TEST_F(FiscalMain, FrameworkScreensJoinWhenTheProgramIsComposed)
{
    auto w = newWindow();
    grantAll(*w);
    logIn(*w);
    ASSERT_TRUE(w->SessionReady()) << texts().join(QLatin1Char('|')).toStdString();
    RegisterFrameworkCommands();
    TMenuSecurity *users = itemOf(*w, QStringLiteral("PluginUsuario"));
    ASSERT_TRUE(users && users->Action());

    // Only a supervisor may open the users register.
    boxes.shown.clear();
    const int tabs = w->def_PageControl->count();
    users->Action()->trigger();
    EXPECT_EQ(w->def_PageControl->count(), tabs);
    EXPECT_TRUE(texts().join(QLatin1Char('|')).contains(QStringLiteral("SUPERVISOR"))) << texts().join(QLatin1Char('|')).toStdString();

    db::Statement(conn(), QStringLiteral("update usuario set us_super = 'S' where us_login = 'ana'")).execute();
    boxes.shown.clear();
    users->Action()->trigger();
    ASSERT_EQ(w->def_PageControl->count(), tabs + 1) << texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(qobject_cast<TDlgDefUsuario *>(w->def_PageControl->currentWidget()));
    EXPECT_TRUE(bool(mainWindowScreens().openLogViewer));
    EXPECT_TRUE(bool(mainWindowScreens().createUpdateGuide));
    EXPECT_TRUE(bool(mainWindowScreens().openBrowserTab));

    FiscalCommandTable::Instance().Remove(QStringLiteral("PluginUsuario"));
    mainWindowScreens().openLogViewer = {};
    mainWindowScreens().createUpdateGuide = {};
    mainWindowScreens().openBrowserTab = {};
}

TEST_F(FiscalMain, TheBackupItemRunsOnlyWithItsOwnRights)
{
    const struct
    {
        bool granted;
        QString text;
    } cases[] = {
        {false, QStringLiteral("Acesso negado: o usuário não tem direito a [Cópia de Segurança].")},
        // Granted, it goes on to the program: a database of another machine is told, never started.
        {true, QStringLiteral("O banco de dados está em outra máquina (dbserver): a cópia de segurança deve ser feita "
                              "na máquina do servidor.")},
    };
    for (const auto &c : cases) {
        auto w = newWindow();
        grantAll(*w, c.granted ? QList<int>{} : QList<int>{kBackupAccessId});
        logIn(*w);
        ASSERT_TRUE(w->SessionReady());
        ASSERT_TRUE(w->CopiadeSeguranca1);
        EXPECT_EQ(w->CopiadeSeguranca1->AccessId(), kBackupAccessId);
        EXPECT_EQ(w->CopiadeSeguranca1->Action()->isEnabled(), c.granted);
        ExternalProgramLauncher::SetMainDatabaseForTests(QStringLiteral("dbserver:/dados/pelmora.fdb"));
        boxes.shown.clear();
        try {
            w->CopiadeSeguranca1Click();
        } catch (const SysError &e) {
            boxes.shown.append({MessageBoxProvider::Icon::Error, QString(), e.message()});
        }
        ExternalProgramLauncher::SetMainDatabaseForTests(QString());
        EXPECT_EQ(texts(), QStringList{c.text});
    }
}
