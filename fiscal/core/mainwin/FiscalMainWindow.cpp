#include "fiscal/core/mainwin/FiscalMainWindow.h"

#include "fiscal/core/mainwin/FiscalMenu.h"
#include "fiscal/core/mainwin/FiscalPrograms.h"
#include "fiscal/core/mainwin/InvoiceValidity.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "fiscal/core/mainwin/FiscalCommandModule.h"
#include "framework/db/DbError.h"
#include "framework/config/Configuration.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QToolBar>
#include <QToolBox>
#include <QVBoxLayout>

namespace {

// Runs a dialog routine of another area, or says that it is not part of this version yet.
void runScreen(const std::function<void()> &show, const QString &function)
{
    if (show)
        show();
    else
        Tdef_sysMain::ShowNotAvailable(function);
}

// The picture that starts the SPED module.
class ClickablePicture : public QLabel
{
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick)
            onClick();
        QLabel::mouseReleaseEvent(e);
    }
};

QPixmap spedPicture(int width, int height)
{
    QPixmap pm(width, height);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, QColor(0x2e, 0x7d, 0x32));
    g.setColorAt(1, QColor(0x1b, 0x5e, 0x20));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, width - 2, height - 2), 6, 6);
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPixelSize(height / 2);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, width, height), Qt::AlignCenter, QStringLiteral("SPED"));
    return pm;
}

// The pictures of the fiscal actions, drawn when the program carries no bitmap of that name:
// a coloured tile with the action's initials.
QPixmap fiscalBitmap(int index)
{
    struct Tile { const char *text; QRgb colour; };
    static const Tile tiles[] = {
        {"EF", 0x1565c0},  {"TF", 0x6a1b9a}, {"PS", 0x00838f}, {"fx", 0xef6c00},
        {"N\u00ba", 0x4e342e}, {"RT", 0x2e7d32}, {"CF", 0xad1457}, {"ES", 0xc62828},
        {"SI", 0x283593},  {"DMA", 0x37474f}, {"NE", 0x00695c}, {"NS", 0x558b2f},
    };
    const Tile &t = tiles[index % int(std::size(tiles))];
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(t.colour));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPixelSize(QString::fromUtf8(t.text).size() > 2 ? 11 : 14);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QString::fromUtf8(t.text));
    return pm;
}

QMenu *menuOf(QAction *parent)
{
    if (auto *group = qobject_cast<TMenuSecurity *>(parent))
        return group->SubMenu(true);
    return QMenu::menuInAction(parent);
}

} // namespace

FiscalMainScreens &fiscalMainScreens()
{
    static FiscalMainScreens screens;
    return screens;
}

TfmFiscal::TfmFiscal(QWidget *parent) : Tdef_sysMain(parent)
{
    setObjectName(QStringLiteral("fmFiscal"));
    // Only the window's placement is kept, so the rights-refresh timer is never switched on.
    StoredProperties.clear();
    buildFiscalMenu();
    buildSpedPicture();
    def_ToolbarAtalho->setVisible(true);
}

TfmFiscal::~TfmFiscal()
{
    Plugins.removeAll(PluginFile.get());
}

void TfmFiscal::def_FormCreate()
{
    Tdef_sysMain::def_FormCreate();
    if (!PluginFile)
        PluginFile.reset(CreatePluginFile());
    if (!Plugins.contains(PluginFile.get()))
        Plugins.append(PluginFile.get());
}

// ---------------------------------------------------------------------------------------------
// Menus

std::function<void()> TfmFiscal::handler(const QString &itemName)
{
    const QHash<QString, void (TfmFiscal::*)()> handlers = {
        {QStringLiteral("ImportNFe1"), &TfmFiscal::NteClick},
        {QStringLiteral("ExcluirLanamentosImportados1"), &TfmFiscal::ExcluirLanamentosImportados1Click},
        {QStringLiteral("Lanamentoderetenes1"), &TfmFiscal::Lanamentoderetenes1Click},
        {QStringLiteral("ExcluirLanamentosderetenes1"), &TfmFiscal::ExcluirLanamentosderetenes1Click},
        {QStringLiteral("ImportaoSintegra1"), &TfmFiscal::ImportaoSintegra1Click},
        {QStringLiteral("CopiadeSeguranca1"), &TfmFiscal::CopiadeSeguranca1Click},
    };
    const auto method = handlers.value(itemName);
    if (!method)
        RaiseSysError(QStringLiteral("Item de menu sem tratamento [%1]").arg(itemName));
    return [this, method] { guarded([this, method] { (this->*method)(); }); };
}

void TfmFiscal::buildFiscalMenu()
{
    QList<QPair<int, QAction *>> toolbar;
    for (const FiscalMenuEntry &e : FiscalMenuEntries()) {
        // A parent is a group of the table or a group of the base window.
        QAction *parent = e.parent.isEmpty() ? nullptr
                                             : m_entries.value(e.parent, findChild<QAction *>(e.parent));
        if (!e.parent.isEmpty() && !parent)
            RaiseSysError(QStringLiteral("Grupo de menu [%1] não encontrado para [%2]").arg(e.parent, e.name));
        QAction *existing = findChild<QAction *>(e.name);
        switch (e.kind) {
        case FiscalMenuEntry::Group: {
            if (!existing) {
                // Movimentação goes between Cadastro and Relatórios.
                QAction *before = parent ? nullptr : def_mnuRelatorio;
                auto *item = NewMenuItem(parent, e.name, e.caption, e.accessId, nullptr, {},
                                         QStringLiteral("100"), QStringLiteral("Truxel.dll"), before);
                item->SubMenu(true);
                existing = item;
            }
            break;
        }
        case FiscalMenuEntry::Command: {
            auto *item = qobject_cast<TMenuSecurity *>(existing);
            QAction *action = item ? item->Action() : nullptr;
            if (!action) {
                action = NewCommandAction(e.action, e.caption, e.accessId, QKeySequence(e.shortcut), e.image);
                if (item)
                    item->SetAction(action);
            }
            if (!item)
                item = NewMenuItem(parent, e.name, {}, 0, action, e.command);
            item->CommandID = e.command;
            if (e.rightsLeaves)
                item->TypeAcess = tsDatabase;
            if (e.hidden)
                item->setVisible(false);
            if (e.toolbar > 0)
                toolbar.append({e.toolbar, action});
            existing = item;
            break;
        }
        case FiscalMenuEntry::Direct: {
            auto *action = new TsysAction(e.caption, this);
            action->setObjectName(e.action);
            action->Tag = e.accessId;
            action->setEnabled(false);   // until the item's rights enable it
            addAction(action);
            connect(action, &QAction::triggered, this, handler(e.name));
            existing = NewMenuItem(parent, e.name, {}, 0, action, {});
            break;
        }
        case FiscalMenuEntry::Plain: {
            auto *action = new QAction(e.caption, this);
            action->setObjectName(e.name);
            menuOf(parent)->addAction(action);
            connect(action, &QAction::triggered, this, handler(e.name));
            existing = action;
            break;
        }
        case FiscalMenuEntry::Separator: {
            existing = menuOf(parent)->addSeparator();
            existing->setObjectName(e.name);
            break;
        }
        }
        m_entries.insert(e.name, existing);
    }

    mnuMovimentacao = MenuItem(QStringLiteral("mnuMovimentacao"));
    ImportNFe1 = MenuItem(QStringLiteral("ImportNFe1"));
    ExcluirLanamentosImportados1 = MenuItem(QStringLiteral("ExcluirLanamentosImportados1"));
    Lanamentoderetenes1 = MenuItem(QStringLiteral("Lanamentoderetenes1"));
    ExcluirLanamentosderetenes1 = MenuItem(QStringLiteral("ExcluirLanamentosderetenes1"));
    ImportaoSintegra1 = MenuItem(QStringLiteral("ImportaoSintegra1"));
    CopiadeSeguranca1 = MenuItem(QStringLiteral("CopiadeSeguranca1"));

    std::sort(toolbar.begin(), toolbar.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[place, action] : toolbar) {
        if (place == kToolbarSeparatorBefore)
            def_ToolbarAtalho->addSeparator();
        def_ToolbarAtalho->addAction(action);
    }
}

TMenuSecurity *TfmFiscal::MenuItem(const QString &name) const
{
    return qobject_cast<TMenuSecurity *>(m_entries.value(name));
}

QAction *TfmFiscal::MenuAction(const QString &name) const
{
    return m_entries.value(name);
}

void TfmFiscal::buildSpedPicture()
{
    // Below the outlook bar, behind a splitter: the picture that starts the SPED module.
    auto *layout = qobject_cast<QVBoxLayout *>(def_SizePanel->layout());
    splSideBar = new QSplitter(Qt::Vertical, def_SizePanel);
    splSideBar->setObjectName(QStringLiteral("splSideBar"));
    splSideBar->setChildrenCollapsible(false);
    auto *picture = new ClickablePicture(splSideBar);
    picture->setObjectName(QStringLiteral("btn_sped"));
    picture->setFixedHeight(47);
    picture->setMinimumWidth(120);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(spedPicture(150, 43));
    picture->setCursor(Qt::PointingHandCursor);
    picture->onClick = [this] { btn_spedClick(); };
    btn_sped = picture;
    const int index = layout ? layout->indexOf(def_mx_OutlookBar) : -1;
    if (layout && index >= 0) {
        layout->removeWidget(def_mx_OutlookBar);
        splSideBar->addWidget(def_mx_OutlookBar);
        splSideBar->addWidget(btn_sped);
        splSideBar->setStretchFactor(0, 1);
        splSideBar->setStretchFactor(1, 0);
        layout->insertWidget(index, splSideBar, 1);
    } else {
        splSideBar->addWidget(btn_sped);
        if (layout)
            layout->addWidget(splSideBar);
    }
}

// ---------------------------------------------------------------------------------------------
// Overrides

void TfmFiscal::ListBitmapNames()
{
    Tdef_sysMain::ListBitmapNames();
    for (int i = 0; i <= 11; ++i)
        BitmapNames.append(QStringLiteral("IMG_PELMORA%1").arg(i));
}

void TfmFiscal::LoadBitmaps()
{
    Tdef_sysMain::LoadBitmaps();
    for (int i = 0; i < BitmapNames.size() && i < def_Images.size(); ++i) {
        const QString &name = BitmapNames.at(i);
        if (!name.startsWith(QLatin1String("IMG_PELMORA")))
            continue;
        if (QFile::exists(QStringLiteral(":/bitmaps/%1.png").arg(name))
            || QFile::exists(QStringLiteral(":/bitmaps/%1.bmp").arg(name)))
            continue;
        const QPixmap pm = fiscalBitmap(name.mid(11).toInt());
        def_Images[i] = QIcon(pm);
        if (BitmapHandles && i < BitmapHandles->size())
            (*BitmapHandles)[i] = pm;
    }
}

void TfmFiscal::RefreshCompanyProperties()
{
    Tdef_sysMain::RefreshCompanyProperties();
    CreateFiscalModule();
}

bool TfmFiscal::SelEmp()
{
    const bool chosen = Tdef_sysMain::SelEmp();
    if (chosen)
        ShowValidityWarnings();
    return chosen;
}

void TfmFiscal::ShowValidityWarnings()
{
    if (!sysDataModules_Fiscal || !sysControl)
        return;
    const QDate month = PeriodDate(false);
    const QDate today = QDate::currentDate();
    const struct { InvoiceValidity::Kind kind; const char *field; } dates[] = {
        {InvoiceValidity::Exits, "FL_DTVALIDADENF"},
        {InvoiceValidity::Services, "FL_DTVALIDADENF_SERVICO"},
    };
    for (const auto &d : dates) {
        QVariant value;
        try {
            value = sysDataModules_Fiscal->Get_Filial(sysControl->Empresa, sysControl->Estabelecimento, month,
                                                      QString::fromLatin1(d.field), 0);
        } catch (const std::exception &e) {
            // A warning that cannot be read must not undo the company pick.
            ShowError(errorText(e));
            return;
        }
        const QDate validity = value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime
            ? value.toDate()
            : QDate();
        const QString warning = InvoiceValidity::Warning(d.kind, validity, today);
        if (!warning.isEmpty())
            ShowInfo(warning);
    }
}

void TfmFiscal::ExportImport()
{
    Tdef_sysMain::ExportImport();
    guarded([this] {
        requireRights(ExportImport1, QStringLiteral("Exportação e Importação de dados"));
        runScreen(fiscalMainScreens().ShowExportImportFiscal, QStringLiteral("Exportação e Importação de dados"));
    });
}

// ---------------------------------------------------------------------------------------------
// Items that run no command

void TfmFiscal::guarded(const std::function<void()> &work)
{
    if (!SessionReady())
        return;
    try {
        work();
    } catch (const std::exception &e) {
        ShowError(errorText(e));
    }
}

void TfmFiscal::requireRights(const TMenuSecurity *item, const QString &caption)
{
    if (!item || !(item->Options() & (taPartial | taBrowse)))
        RaiseSysError(QStringLiteral("Acesso negado: o usuário não tem direito a [%1].").arg(caption));
}

void TfmFiscal::ExcluirLanamentosImportados1Click()
{
    requireRights(ExcluirLanamentosImportados1, QStringLiteral("Excluir Lançamentos"));
    runScreen(fiscalMainScreens().ShowDeleteLancamentos, QStringLiteral("Excluir Lançamentos"));
}

void TfmFiscal::Lanamentoderetenes1Click()
{
    requireRights(Lanamentoderetenes1, QStringLiteral("Lançamentos de Parâmetros"));
    runScreen(fiscalMainScreens().ShowLancaRetencoes, QStringLiteral("Lançamentos de Parâmetros"));
}

void TfmFiscal::ExcluirLanamentosderetenes1Click()
{
    requireRights(ExcluirLanamentosderetenes1, QStringLiteral("Excluir Lançamentos de retenções"));
    runScreen(fiscalMainScreens().ShowExcluiRetencoes, QStringLiteral("Excluir Lançamentos de retenções"));
}

void TfmFiscal::ImportaoSintegra1Click()
{
    requireRights(ImportaoSintegra1, QStringLiteral("Importação do Sintegra"));
    runScreen(fiscalMainScreens().ShowImportSintegra, QStringLiteral("Importação do Sintegra"));
}

void TfmFiscal::CopiadeSeguranca1Click()
{
    requireRights(CopiadeSeguranca1, QStringLiteral("Cópia de Segurança"));
    fiscalprograms::StartBackupProgram();
}

void TfmFiscal::NteClick()
{
    runScreen(fiscalMainScreens().ShowGerarNfe, QStringLiteral("Importar Nfe"));
}

void TfmFiscal::btn_spedClick()
{
    guarded([this] {
        // The picture is a second way to the SPED item's program: it asks for the same rights.
        TMenuSecurity *sped = MenuItem(QStringLiteral("mnuSPED"));
        if (!sped || !sped->RightsVisible() || !(sped->Options() & (taPartial | taBrowse)))
            RaiseSysError(QStringLiteral("Acesso negado: o usuário não tem direito a [SPED]."));
        StartSpedModule();
    });
}

void TfmFiscal::StartSpedModule()
{
    fiscalprograms::StartSpedModule();
}
