#include "fiscal/registers/RateTableRegisters.h"

#include "fiscal/registers/RateBrackets.h"
#include "framework/datamodule/DataModule.h"
#include "framework/register/LookupCombo.h"
#include "framework/routines/MessageBoxes.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QTableView>
#include <QVBoxLayout>

// ------------------------------------------------------------------ model

bool BracketsModel::RowShaded(int row) const
{
    const MemoryDataSet *ds = dataSet();
    const DataField *f = ds ? ds->findField(QStringLiteral("FX_EXERCICIO")) : nullptr;
    return f && row >= 0 && row < ds->recordCount() && ExerciseShaded(ds->valueAt(row, f->index()), NotedYear);
}

QVariant BracketsModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::BackgroundRole && index.isValid() && RowShaded(index.row()))
        return QApplication::palette().color(QPalette::Button);
    return DataSetModel::data(index, role);
}

// ------------------------------------------------------------------ the base

MasterBracketsRegister::MasterBracketsRegister(const RegisterDescriptor &master, const BracketsSpec &brackets,
                                               const AccessRights *accessItem, QWidget *parent)
    : DescribedRegister(master, accessItem, parent), m_brackets(brackets)
{
    db::Connection *conn = sysDataModules ? &sysDataModules->conn() : nullptr;
    qryFaixa = new TDetailQuery(conn, this);
    qryFaixa->setObjectName(QStringLiteral("qryFaixa"));
    qryFaixa->setSql(m_brackets.select);
    qryFaixa->UpdateTable = m_brackets.table;
    qryFaixa->UpdateKeyFields = m_brackets.keyFields;
    qryFaixa->MasterSource = defTable;
    spInsertFaixa = new StoredProc(conn, m_brackets.insertProc, this);
    spInsertFaixa->setObjectName(QStringLiteral("spInsertFaixa"));
    qryFaixa->OnUpdateRecord = [this](TDetailQuery &d, UpdateKind kind) { ApplyDetailUpdate(d, spInsertFaixa, kind); };

    gridFaixasModel = new BracketsModel(qryFaixa, this);
    Faixas = new DetailGrid(this, qryFaixa, DetailGrid::Entry::EntersEdit,
                            [this](const std::function<void()> &work) { return RunGuarded(work); }, MainPage(),
                            gridFaixasModel);
    Faixas->Columns = m_brackets.columns;
    Faixas->RequiredFields = m_brackets.requiredFields;
    Faixas->DeleteQuestion = m_brackets.deleteQuestion;
    // The year of the table just loaded: its brackets stand out, the older ones shaded.
    Faixas->AfterOpen = [this](MemoryDataSet &d) { gridFaixasModel->NotedYear = NewestExerciseYear(d); };
    gridFaixas = Faixas->View;
    gridFaixas->setSelectionBehavior(QAbstractItemView::SelectRows);
    qryFaixa->newRecordHandler = [this](MemoryDataSet &d) { NewBracket(d); };
    qryFaixa->beforePostHandler = [this](MemoryDataSet &d) {
        d.fieldByName(m_brackets.masterKey).setValue(defTable->fieldByName(m_brackets.masterKey).value());
    };
    connect(qryFaixa, &MemoryDataSet::fieldValueChanged, this, [this](DataField *f) {
        if (f && qryFaixa->isEditing())
            BracketFieldChanged(*f);
    });

    auto *title = new QLabel(QStringLiteral("Faixas"), MainPage());
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    PageLayout()->addWidget(title);
    PageLayout()->addWidget(gridFaixas, 1);
    PageLayout()->addWidget(new QLabel(QStringLiteral("Ins inclui uma faixa; Ctrl+Del exclui a faixa selecionada."),
                                       MainPage()));
}

void MasterBracketsRegister::FormCreate()
{
    DescribedRegister::FormCreate();
    gridFaixas->resizeColumnsToContents();
}

void MasterBracketsRegister::defTableBeforePost()
{
    DescribedRegister::defTableBeforePost();
    // A bracket needs what its table's key and the assessment read.
    Faixas->AddRowFaults(*defTable);
}

void MasterBracketsRegister::SaveRecord()
{
    DescribedRegister::SaveRecord();
    if (defTable->isEditing())
        return;
    // Saved: the brackets read again as stored (their ids from the procedure).
    ReopenDetails();
}

// ------------------------------------------------------------------ rate tables

RegisterDescriptor TabelaDescriptor()
{
    RegisterDescriptor d(QStringLiteral("DlgCadTabela"), QStringLiteral("Cadastro de Tabela e Faixas"),
                         QStringLiteral("TABELA"));
    d.insertProc = QStringLiteral("SP_INSERT_TABELA");
    // Brackets go with their table; a factor table's bracket, a regime's tax (first or second
    // table) or a tax/CFOP binding that names the table keeps it.
    d.add("ID_TABELA", FieldType::Integer, 0, "Código").check({voKey, voDisplayAuto}).width(80)
        .refs({QStringLiteral("TABELA_FATOR_FAIXA"), QStringLiteral("IMPOSTO_REGIME"),
               QStringLiteral("IMPOSTO_REGIME.ID_TABELA_2"), QStringLiteral("IMPOSTO_CODIGO_FISCAL")});
    d.add("TB_DESCRICAO", FieldType::String, 60, "Descrição").check({voCheckDuplic, voNotEmpty});
    d.size = QSize(900, 520);
    return d;
}

BracketsSpec FaixaTabelaSpec()
{
    BracketsSpec b;
    b.select = QStringLiteral("select id_tabela, id_faixa, fx_exercicio, fx_inicial, fx_final, fx_percentual, fx_valor,"
                              " fx_cofins, fx_csll, fx_icms, fx_inss, fx_ipi, fx_irpj, fx_pis, fx_iss"
                              " from faixa_tabela where id_tabela = :ID_TABELA"
                              " order by fx_exercicio desc, fx_inicial, fx_final");
    b.table = QStringLiteral("FAIXA_TABELA");
    b.keyFields = {QStringLiteral("ID_TABELA"), QStringLiteral("ID_FAIXA"), QStringLiteral("FX_EXERCICIO")};
    b.insertProc = QStringLiteral("SP_INSERT_FAIXA_TABELA");
    b.masterKey = QStringLiteral("ID_TABELA");
    b.columns = {{QStringLiteral("FX_EXERCICIO"), QStringLiteral("Vigora")},
                 {QStringLiteral("FX_INICIAL"), QStringLiteral("Inicial")},
                 {QStringLiteral("FX_FINAL"), QStringLiteral("Final")},
                 {QStringLiteral("FX_PERCENTUAL"), QStringLiteral("Perc.")},
                 {QStringLiteral("FX_VALOR"), QStringLiteral("Valor")},
                 {QStringLiteral("FX_COFINS"), QStringLiteral("COFINS")},
                 {QStringLiteral("FX_CSLL"), QStringLiteral("CSLL")},
                 {QStringLiteral("FX_ICMS"), QStringLiteral("ICMS")},
                 {QStringLiteral("FX_INSS"), QStringLiteral("INSS")},
                 {QStringLiteral("FX_IPI"), QStringLiteral("IPI")},
                 {QStringLiteral("FX_IRPJ"), QStringLiteral("IRPJ")},
                 {QStringLiteral("FX_PIS"), QStringLiteral("PIS")},
                 {QStringLiteral("FX_ISS"), QStringLiteral("ISS")}};
    b.requiredFields = {QStringLiteral("FX_EXERCICIO")};
    b.deleteQuestion = QStringLiteral("Deseja Excluir Registro");
    return b;
}

TDlgCadTabela::TDlgCadTabela(const AccessRights *accessItem, QWidget *parent)
    : MasterBracketsRegister(TabelaDescriptor(), FaixaTabelaSpec(), accessItem, parent)
{
}

void TDlgCadTabela::BracketFieldChanged(DataField &field)
{
    if (RecomputesTotalRate(field.fieldName()))
        ApplyTotalRate(*qryFaixa);
}

void TDlgCadTabela::NewBracket(MemoryDataSet &bracket)
{
    for (const QString &share : BracketShareFields())
        if (DataField *f = bracket.findField(share))
            f->setValue(QVariant::fromValue(Money()));
}

// ------------------------------------------------------------------ factor tables

RegisterDescriptor TabelaFatorDescriptor()
{
    RegisterDescriptor d(QStringLiteral("DlgCadTabelaFator"), QStringLiteral("Cadastros de Tabelas, Faixas e Fatores"),
                         QStringLiteral("TABELA_FATOR"));
    d.insertProc = QStringLiteral("SP_INSERT_TABELA_FATOR");
    d.add("ID_TABELA_FATOR", FieldType::Integer, 0, "Código").check({voKey, voDisplayAuto}).width(80)
        .refs({QStringLiteral("IMPOSTO_REGIME")});
    d.add("TF_DESCRICAO", FieldType::String, 60, "Descrição").check({voCheckDuplic, voNotEmpty});
    d.size = QSize(720, 480);
    return d;
}

BracketsSpec FaixaTabelaFatorSpec()
{
    BracketsSpec b;
    b.select = QStringLiteral("select id_tabela_fator_faixa, id_tabela_fator, fx_exercicio, fx_inicial, fx_final, id_tabela"
                              " from tabela_fator_faixa where id_tabela_fator = :ID_TABELA_FATOR"
                              " order by fx_exercicio desc, fx_inicial, fx_final");
    b.table = QStringLiteral("TABELA_FATOR_FAIXA");
    b.keyFields = {QStringLiteral("ID_TABELA_FATOR_FAIXA")};
    b.insertProc = QStringLiteral("SP_INSERT_TABELA_FATOR_FAIXA");
    b.masterKey = QStringLiteral("ID_TABELA_FATOR");
    b.columns = {{QStringLiteral("FX_EXERCICIO"), QStringLiteral("Vigora")},
                 {QStringLiteral("FX_INICIAL"), QStringLiteral("Inicial")},
                 {QStringLiteral("FX_FINAL"), QStringLiteral("Final")},
                 {QStringLiteral("ID_TABELA"), QStringLiteral("Código")}};
    b.requiredFields = {QStringLiteral("FX_EXERCICIO"), QStringLiteral("ID_TABELA")};
    b.deleteQuestion = QStringLiteral("Deseja Excluir Faixa");
    return b;
}

TDlgCadTabelaFator::TDlgCadTabelaFator(const AccessRights *accessItem, QWidget *parent)
    : MasterBracketsRegister(TabelaFatorDescriptor(), FaixaTabelaFatorSpec(), accessItem, parent)
{
    qryTabela = NewLookupQuery(this, QStringLiteral("qryTabela"),
                               QStringLiteral("select id_tabela, tb_descricao from tabela order by tb_descricao"));
    gridFaixasModel->SetLookupColumn(QStringLiteral("ID_TABELA"), qryTabela, QStringLiteral("ID_TABELA"),
                                     QStringLiteral("TB_DESCRICAO"));
}

void TDlgCadTabelaFator::FormCreate()
{
    qryTabela->open();
    MasterBracketsRegister::FormCreate();
}

// Its datasets' handlers hold the screen: cut while it is whole.
TDlgCadTabela::~TDlgCadTabela() { CutHandlers(); }

// Its datasets' handlers hold the screen: cut while it is whole.
TDlgCadTabelaFator::~TDlgCadTabelaFator() { CutHandlers(); }
