#pragma once
// TfmFiscal, the program's main window: the base one plus the fiscal menus (FiscalMenu.h),
// the shortcut tool bar, the built-in command module (FiscalCommandModule.h), the fiscal data
// module's reload at every company change, the warnings about the branch's invoice
// authorisations after a company pick, the SPED picture of the side panel, and the items that
// open utilities and outside programs directly.

#include "framework/mainwin/MainWindowBase.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

class QLabel;
class QSplitter;
class TuilPluginFile;

// The dialogs that the direct items open modally, supplied by the areas that build them. Until
// one is set, its item says that the function is not available in this version.
struct FiscalMainScreens
{
    std::function<void()> ShowExportImportFiscal;   // "Exportação e Importação de dados"
    std::function<void()> ShowDeleteLancamentos;    // "Excluir Lançamentos"
    std::function<void()> ShowLancaRetencoes;       // "Lançamentos de Parâmetros"
    std::function<void()> ShowExcluiRetencoes;      // "Excluir Lançamentos de retenções"
    // "Importação do Sintegra": a new wizard every time, shown modally and freed.
    std::function<void()> ShowImportSintegra;
    // "Importar Nfe": one NF-e XML file booked into the branch, a new dialog every time.
    std::function<void()> ShowGerarNfe;
};
FiscalMainScreens &fiscalMainScreens();

class TfmFiscal : public Tdef_sysMain
{
    Q_OBJECT
public:
    explicit TfmFiscal(QWidget *parent = nullptr);
    ~TfmFiscal() override;

    TMenuSecurity *mnuMovimentacao = nullptr;
    TMenuSecurity *ImportNFe1 = nullptr;
    TMenuSecurity *ExcluirLanamentosImportados1 = nullptr;
    TMenuSecurity *Lanamentoderetenes1 = nullptr;
    TMenuSecurity *ExcluirLanamentosderetenes1 = nullptr;
    TMenuSecurity *ImportaoSintegra1 = nullptr;
    TMenuSecurity *CopiadeSeguranca1 = nullptr;
    QSplitter *splSideBar = nullptr;
    QLabel *btn_sped = nullptr;
    // The built-in command module (module "100"), appended to Plugins at creation.
    std::unique_ptr<TuilPluginFile> PluginFile;

    // A rights item of the menu by its object name (null when none).
    TMenuSecurity *MenuItem(const QString &name) const;
    // A menu entry of any kind (group, item, action of a plain item) by its object name.
    QAction *MenuAction(const QString &name) const;

    // --- overrides
    bool SelEmp() override;
    void ListBitmapNames() override;
    void LoadBitmaps() override;
    void RefreshCompanyProperties() override;
    void ExportImport() override;

    // The two warnings about the branch's invoice authorisations, exits first.
    void ShowValidityWarnings();

    // --- handlers of the items that run no command
    void ExcluirLanamentosImportados1Click();
    void Lanamentoderetenes1Click();
    void ExcluirLanamentosderetenes1Click();
    void ImportaoSintegra1Click();
    // The backup program, with the program's database filled in.
    void CopiadeSeguranca1Click();
    void NteClick();
    void btn_spedClick();
    // The SPED module, as the command "PluginSPED" starts it.
    void StartSpedModule();

protected:
    void def_FormCreate() override;

private:
    void buildFiscalMenu();
    void buildSpedPicture();
    std::function<void()> handler(const QString &itemName);
    // Runs a direct handler only while a user works on a company; failures become error boxes.
    void guarded(const std::function<void()> &work);
    // Refuses ("Acesso negado: ...") a user without rights on the item, whatever way its
    // handler was reached.
    static void requireRights(const TMenuSecurity *item, const QString &caption);

    QHash<QString, QAction *> m_entries;
};
