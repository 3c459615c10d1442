#include "fiscal/exchange/DeleteEntriesScreen.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/mainwin/ScreenFactory.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/DisplayFormats.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTreeWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QDateEdit *dateEdit(QWidget *parent, const char *name)
{
    auto *e = new QDateEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setCalendarPopup(true);
    e->setDisplayFormat(display::DateMask);
    return e;
}

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &caption, bool on)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setChecked(on);
    return c;
}

} // namespace

TsysDeleteLancamentos::TsysDeleteLancamentos(QWidget *parent) : TsysFormDialogo(parent)
{
    setObjectName(QStringLiteral("sysDeleteLancamentos"));
    setWindowTitle(QStringLiteral("Excluir Lancamentos"));
    def_labComentario->setText(QStringLiteral("Excluir Lançamentos"));
    def_labDescComentario->setText(QStringLiteral("Exclui lançamentos normais e importados de uma ou várias filiais"));
    def_btnCancelar->setText(QStringLiteral("&Fechar"));

    QWidget *body = ClientArea();
    dtDataInicial = dateEdit(body, "dtDataInicial");
    dtDataFinal = dateEdit(body, "dtDataFinal");
    chkLancamentoImportado = checkBox(body, "chkLancamentoImportado", QStringLiteral("Lançamentos Importados"), true);
    chkLancamentoNormal = checkBox(body, "chkLancamentoNormal", QStringLiteral("Lançamentos Normais"), false);
    chkEntrada = checkBox(body, "chkEntrada", QStringLiteral("Entrada"), false);
    chkSaida = checkBox(body, "chkSaida", QStringLiteral("Saída"), false);
    chkServico = checkBox(body, "chkServico", QStringLiteral("Serviço"), false);
    chk_servico_tomado = checkBox(body, "chk_servico_tomado", QStringLiteral("Serviço Tomado"), false);
    BtnSelFilial = new QPushButton(QStringLiteral("&Seleção de Filiais"), body);
    BtnSelFilial->setObjectName(QStringLiteral("BtnSelFilial"));
    BtnSelFilial->setToolTip(QStringLiteral("Ativa consulta"));
    btnExcluir = new QPushButton(QStringLiteral("&Excluir"), this);
    btnExcluir->setObjectName(QStringLiteral("btnExcluir"));
    ButtonBar()->addWidget(btnExcluir);

    auto *dates = new QFormLayout;
    dates->addRow(QStringLiteral("Data Inicial"), dtDataInicial);
    dates->addRow(QStringLiteral("Data Final"), dtDataFinal);
    auto *kind = new QGroupBox(QStringLiteral("Tipo"), body);
    auto *kindLayout = new QVBoxLayout(kind);
    kindLayout->addWidget(chkLancamentoImportado);
    kindLayout->addWidget(chkLancamentoNormal);
    auto *tables = new QGroupBox(QStringLiteral("Lançamentos: "), body);
    auto *tablesLayout = new QVBoxLayout(tables);
    for (QCheckBox *c : {chkEntrada, chkSaida, chkServico, chk_servico_tomado})
        tablesLayout->addWidget(c);
    auto *groups = new QHBoxLayout;
    groups->addWidget(kind);
    groups->addWidget(tables);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->addLayout(dates);
    layout->addLayout(groups);
    auto *pick = new QHBoxLayout;
    pick->addWidget(BtnSelFilial);
    pick->addStretch(1);
    layout->addLayout(pick);
    layout->addStretch(1);

    qryFilial = new SqlQuery(sysDataModules ? &sysDataModules->conn() : nullptr, this);
    qryFilial->setSql(QStringLiteral("select * from sp_list_filial_acesso( :usuario, :empresa )"));

    connect(BtnSelFilial, &QPushButton::clicked, this, &TsysDeleteLancamentos::BtnSelFilialClick);
    connect(btnExcluir, &QPushButton::clicked, this, &TsysDeleteLancamentos::btnExcluirClick);
}

TsysDeleteLancamentos::~TsysDeleteLancamentos() = default;

void TsysDeleteLancamentos::FormCreate()
{
    TsysFormDialogo::FormCreate();
    dtDataInicial->setDate(PeriodDate(false));
    dtDataFinal->setDate(PeriodDate(true));
    const bool super = sysDataModules && sysDataModules_Fiscal
        && BulkDeletion(*sysDataModules, *sysDataModules_Fiscal).IsSuperUser(sysControl->UserId);
    chkLancamentoNormal->setEnabled(super);
    if (!super)
        chkLancamentoNormal->setChecked(false);
}

void TsysDeleteLancamentos::BtnSelFilialClick()
{
    qryFilial->close();
    qryFilial->setParam(QStringLiteral("usuario"), int(sysControl->UserId));
    qryFilial->setParam(QStringLiteral("empresa"), int(sysControl->Empresa));
    PrepareSelMany(Filiais, qryFilial, QStringLiteral("ID_FILIAL"), QStringLiteral("FL_NOME"));
    // The current branch comes checked.
    const QString current = QString::number(sysControl->Estabelecimento);
    for (int i = 0; i < Filiais->NodeCount(); ++i)
        if (TRecordSelect *rec = Filiais->GetRecordSelect(i); rec && rec->KeyValue == current)
            Filiais->SelList->topLevelItem(0)->child(0)->child(i - 2)->setCheckState(0, Qt::Checked);
    if (ShowPicker)
        ShowPicker(*Filiais);
    else
        Filiais->exec();
}

DeletionRequest TsysDeleteLancamentos::Request() const
{
    DeletionRequest r;
    r.empresa = sysControl->Empresa;
    r.userId = sysControl->UserId;
    r.inicial = dtDataInicial->date();
    r.final = dtDataFinal->date();
    r.importados = chkLancamentoImportado->isChecked();
    r.normais = chkLancamentoNormal->isChecked();
    r.entrada = chkEntrada->isChecked();
    r.saida = chkSaida->isChecked();
    r.servico = chkServico->isChecked();
    r.servicoTomado = chk_servico_tomado->isChecked();
    if (Filiais)
        for (const QString &key : Filiais->SelectedKeys())
            r.filiais << key.toInt();
    return r;
}

void TsysDeleteLancamentos::btnExcluirClick()
{
    const DeletionRequest r = Request();
    const QString refusal = BulkDeletion::Validate(r);
    if (!refusal.isEmpty()) {
        ShowError(refusal);
        return;
    }
    try {
        BulkDeletion(*sysDataModules, *sysDataModules_Fiscal).Run(r);
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("Ocorreu um erro na exclusão de lançamentos! ") + QString::fromUtf8(e.what()));
        return;
    }
    ShowInfo(QStringLiteral("Registros excluídos com sucesso."));
}

void ShowDeleteLancamentos()
{
    TCreateFormFactory factory;
    factory.FormClass = [](TMenuSecurity *) -> QWidget * { return new TsysDeleteLancamentos; };
    factory.CreateCenteredForm(true);
}
