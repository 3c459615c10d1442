#include "fiscal/registers/RegimesRegister.h"

#include "fiscal/registers/ControlCommands.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/core/datamodule/WorkingPeriod.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/register/GridLookups.h"
#include "framework/register/LookupCombo.h"
#include "framework/routines/MessageBoxes.h"

#include <QEvent>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const PickList &stateAndFederalKinds()
{
    static const PickList l = {{QStringLiteral("Normal"), QStringLiteral("00")},
                               {QStringLiteral("Simbahia"), QStringLiteral("01")},
                               {QStringLiteral("Simples"), QStringLiteral("02")},
                               {QStringLiteral("Pequeno Porte"), QStringLiteral("03")},
                               {QStringLiteral("Microempresa"), QStringLiteral("04")},
                               {QStringLiteral("Outra"), QStringLiteral("99")}};
    return l;
}

} // namespace

TDlgCadRegime::TDlgCadRegime(const AccessRights *accessItem, QWidget *parent) : TDlgDefault(accessItem, parent)
{
    setObjectName(QStringLiteral("DlgCadRegime"));
    setWindowTitle(QStringLiteral("Cadastro de Regime Tributário"));
    TSysTable &t = *defTable;
    t.TableName = QStringLiteral("REGIME_TRIBUTARIO");
    t.addField(QStringLiteral("ID_REGIME"), FieldType::Integer).setDisplayLabel(QStringLiteral("Código"));
    t.addField(QStringLiteral("RE_DESCRICAO"), FieldType::String, 60).setDisplayLabel(QStringLiteral("Descrição"));
    t.addField(QStringLiteral("RE_TIPO"), FieldType::String, 2).setDisplayLabel(QStringLiteral("Tipo"));
    t.addField(QStringLiteral("RE_TIPO_ESTADUAL"), FieldType::String, 2).setDisplayLabel(QStringLiteral("Tipo Estadual"));
    t.addField(QStringLiteral("RE_TIPO_FEDERAL"), FieldType::String, 2).setDisplayLabel(QStringLiteral("Tipo Federal"));
    t.addField(QStringLiteral("RE_LIMITE"), FieldType::Bcd).setDisplayLabel(QStringLiteral("Limite"));
    t.addField(QStringLiteral("ID_USUARIO"), FieldType::Integer).setVisible(false);
    t.addField(QStringLiteral("DT_UPDATE"), FieldType::DateTime).setVisible(false);
    defStoredProc_Insert->setStoredProcName(QStringLiteral("SP_INSERT_REGIME_TRIBUTARIO"));

    qryImposto = NewLookupQuery(this, QStringLiteral("qryImposto"),
                                QStringLiteral("select id_imposto, im_descricao from imposto order by im_descricao"));
    qryReceita = NewLookupQuery(this, QStringLiteral("qryReceita"),
                                QStringLiteral("select id_receita, re_descricao from receita order by id_receita"));
    qryTabela = NewLookupQuery(this, QStringLiteral("qryTabela"),
                               QStringLiteral("select id_tabela, tb_descricao from tabela order by tb_descricao"));
    qryTabelaFator = NewLookupQuery(this, QStringLiteral("qryTabelaFator"),
                                    QStringLiteral("select id_tabela_fator, tf_descricao from tabela_fator"
                                                   " order by tf_descricao"));
    qryFormula = NewLookupQuery(this, QStringLiteral("qryFormula"),
                                QStringLiteral("select id_formula, fo_descricao from formula order by fo_descricao"));

    // --- the regime
    auto *page = new QVBoxLayout(MainPage());
    page->setContentsMargins(6, 6, 6, 6);
    auto *form = new QFormLayout;
    page->addLayout(form);
    auto *codigo = new FieldEdit(defDataSource, QStringLiteral("ID_REGIME"), MainPage());
    codigo->setMaximumWidth(90);
    auto *descricao = new FieldEdit(defDataSource, QStringLiteral("RE_DESCRICAO"), MainPage());
    auto *tipo = new FieldComboBox(defDataSource, QStringLiteral("RE_TIPO"), MainPage());
    tipo->SetItems({{QStringLiteral("Microempresa"), QStringLiteral("00")},
                    {QStringLiteral("Lucro Presumido"), QStringLiteral("01")},
                    {QStringLiteral("Lucro Real"), QStringLiteral("02")},
                    {QStringLiteral("Estimativa"), QStringLiteral("03")},
                    {QStringLiteral("Pequeno Porte"), QStringLiteral("04")},
                    {QStringLiteral("Outra"), QStringLiteral("99")}});
    auto *estadual = new FieldComboBox(defDataSource, QStringLiteral("RE_TIPO_ESTADUAL"), MainPage());
    estadual->SetItems(stateAndFederalKinds());
    auto *federal = new FieldComboBox(defDataSource, QStringLiteral("RE_TIPO_FEDERAL"), MainPage());
    federal->SetItems(stateAndFederalKinds());
    form->addRow(QStringLiteral("Código"), codigo);
    form->addRow(QStringLiteral("Descrição"), descricao);
    form->addRow(QStringLiteral("Tipo"), tipo);
    form->addRow(QStringLiteral("Tipo Estadual"), estadual);
    form->addRow(QStringLiteral("Tipo Federal"), federal);

    auto command = [&](QWidget *control, TValidOptions options) -> TValidCommand & {
        return AddControlCommand(t, control, options, QStringLiteral("REGIME_TRIBUTARIO"));
    };
    command(codigo, {voKey});
    command(descricao, {voCheckDuplic, voNotEmpty});
    // The three kinds start as "Outra" and then follow the regime saved last.
    for (QWidget *kind : {static_cast<QWidget *>(tipo), static_cast<QWidget *>(estadual), static_cast<QWidget *>(federal)})
        command(kind, {voNotEmpty, voDuplicate}).DefaultValue = QStringLiteral("99");

    // --- grid "Impostos"
    qryImpostoRegime = new TDetailQuery(&sysDataModules->conn(), this);
    qryImpostoRegime->setObjectName(QStringLiteral("qryImpostoRegime"));
    qryImpostoRegime->setSql(QStringLiteral("select id_imposto, ir_periodo, ir_vigora, id_receita, id_tabela, id_tabela_2,"
                                            " id_tabela_fator, id_formula, ir_depende, ir_vencimento, id_regime"
                                            " from imposto_regime where id_regime = :ID_REGIME"
                                            " order by ir_depende, id_imposto, ir_vigora"));
    qryImpostoRegime->UpdateTable = QStringLiteral("IMPOSTO_REGIME");
    qryImpostoRegime->UpdateKeyFields =
        QStringList{QStringLiteral("ID_REGIME"), QStringLiteral("ID_IMPOSTO"), QStringLiteral("IR_VIGORA")};
    qryImpostoRegime->MasterSource = defTable;
    spInsertImpostoRegime = new StoredProc(&sysDataModules->conn(), QStringLiteral("SP_INSERT_IMPOSTO_REGIME"), this);
    spInsertImpostoRegime->setObjectName(QStringLiteral("spInsertImpostoRegime"));
    qryImpostoRegime->OnUpdateRecord = [this](TDetailQuery &d, UpdateKind kind) {
        ApplyDetailUpdate(d, spInsertImpostoRegime, kind);
    };
    qryImpostoRegime->afterOpenHandler = [](MemoryDataSet &d) {
        const struct
        {
            const char *field;
            const char *label;
        } columns[] = {{"ID_IMPOSTO", "Imposto"},       {"IR_PERIODO", "Período"},       {"IR_VIGORA", "Vigoração"},
                       {"ID_RECEITA", "Receita"},       {"ID_TABELA", "Tabela"},         {"ID_TABELA_2", "Tabela 2"},
                       {"ID_TABELA_FATOR", "Tabela Fator"}, {"ID_FORMULA", "Fórmula"},   {"IR_DEPENDE", "Ordem"},
                       {"IR_VENCIMENTO", "Vcto"}};
        for (const auto &c : columns)
            d.fieldByName(QString::fromLatin1(c.field)).setDisplayLabel(QString::fromUtf8(c.label));
        d.fieldByName(QStringLiteral("ID_REGIME")).setVisible(false);
    };
    FollowRecordEdits(qryImpostoRegime);
    qryImpostoRegime->beforePostHandler = [this](MemoryDataSet &d) {
        d.fieldByName(QStringLiteral("ID_REGIME")).setValue(defTable->fieldByName(QStringLiteral("ID_REGIME")).value());
    };
    gridImpostos = new QTableView(MainPage());
    gridImpostos->setObjectName(QStringLiteral("gridImpostos"));
    gridImpostosModel = new DataSetModel(qryImpostoRegime, this);
    gridImpostosModel->SetLookupColumn(QStringLiteral("ID_IMPOSTO"), qryImposto, QStringLiteral("ID_IMPOSTO"),
                                       QStringLiteral("IM_DESCRICAO"));
    gridImpostosModel->SetPickListColumn(QStringLiteral("IR_PERIODO"), {{QStringLiteral("Decendial"), QStringLiteral("D")},
                                                                        {QStringLiteral("Quinzenal"), QStringLiteral("Q")},
                                                                        {QStringLiteral("Mensal"), QStringLiteral("M")},
                                                                        {QStringLiteral("Trimestral"), QStringLiteral("T")}});
    gridImpostosModel->SetLookupColumn(QStringLiteral("ID_RECEITA"), qryReceita, QStringLiteral("ID_RECEITA"),
                                       QStringLiteral("RE_DESCRICAO"));
    for (const char *tabela : {"ID_TABELA", "ID_TABELA_2"})
        gridImpostosModel->SetLookupColumn(QString::fromLatin1(tabela), qryTabela, QStringLiteral("ID_TABELA"),
                                           QStringLiteral("TB_DESCRICAO"));
    gridImpostosModel->SetLookupColumn(QStringLiteral("ID_TABELA_FATOR"), qryTabelaFator,
                                       QStringLiteral("ID_TABELA_FATOR"), QStringLiteral("TF_DESCRICAO"));
    gridImpostosModel->SetLookupColumn(QStringLiteral("ID_FORMULA"), qryFormula, QStringLiteral("ID_FORMULA"),
                                       QStringLiteral("FO_DESCRICAO"));
    gridImpostos->setModel(gridImpostosModel);
    InstallGridChoices(gridImpostos);
    gridImpostos->verticalHeader()->hide();
    gridImpostos->verticalHeader()->setDefaultSectionSize(22);
    gridImpostos->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    gridImpostos->horizontalHeader()->setStretchLastSection(true);
    gridImpostos->installEventFilter(this);
    page->addWidget(new QLabel(QStringLiteral("Impostos"), MainPage()));
    page->addWidget(gridImpostos, 1);
    auto *hint = new QLabel(QStringLiteral("Ins inclui um imposto; Ctrl+Del exclui o imposto selecionado."), MainPage());
    page->addWidget(hint);
    resize(760, 520);
}

void TDlgCadRegime::FormCreate()
{
    TDlgDefault::FormCreate();
    for (SqlQuery *q : {qryImposto, qryReceita, qryTabela, qryTabelaFator, qryFormula})
        q->open();
    gridImpostos->resizeColumnsToContents();
}

bool TDlgCadRegime::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == gridImpostos) {
        if (e->type() == QEvent::FocusIn) {
            // Entering the taxes puts the regime into edit.
            RunGuarded([this] { EditMaster(); });
        } else if (e->type() == QEvent::KeyPress) {
            const auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == Qt::Key_Insert) {
                RunGuarded([this] { AppendDetail(qryImpostoRegime); });
                return true;
            }
            if (k->key() == Qt::Key_Delete
                && (k->modifiers() == Qt::NoModifier || k->modifiers() == Qt::ControlModifier)) {
                DeleteRegimeTax();
                return true;
            }
        }
    }
    return TDlgDefault::eventFilter(watched, e);
}

void TDlgCadRegime::DeleteRegimeTax()
{
    if (!defTable->isEditing() || !qryImpostoRegime->isActive() || qryImpostoRegime->isEmpty())
        return;
    const QModelIndex current = gridImpostos->currentIndex();
    if (current.isValid())
        qryImpostoRegime->setCurrentRow(current.row());
    if (!Confirm(QStringLiteral("Deseja Excluir Regime")))
        return;
    RunGuarded([this] { DeleteDetail(qryImpostoRegime); });
}

void TDlgCadRegime::SaveRecord()
{
    TDlgDefault::SaveRecord();
    if (defTable->isEditing())
        return;
    // Saved: the rows read again as stored, and the regime taxes of the current branch
    // reloaded when the branch works under this regime (read fresh: the branch may have changed
    // its regime since the module cached it).
    TDlgDefault::ReopenDetails();
    if (!sysDataModules_Fiscal || !sysControl)
        return;
    const int regime = defTable->fieldByName(QStringLiteral("ID_REGIME")).asInteger();
    const int current = sysDataModules_Fiscal
                            ->Get_Filial(sysControl->Empresa, sysControl->Estabelecimento,
                                         PeriodDate(sysControl->Ano, sysControl->Mes, false), QStringLiteral("ID_REGIME"),
                                         0, true)
                            .toInt();
    if (regime > 0 && regime == current)
        sysDataModules_Fiscal->RefreshBranchData(1);
}

// Its datasets' handlers hold the screen: cut while it is whole.
TDlgCadRegime::~TDlgCadRegime() { CutHandlers(); }
