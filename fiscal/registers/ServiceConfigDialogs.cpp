#include "fiscal/registers/ServiceConfigDialogs.h"

#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/DbError.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/register/LookupCombo.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/SysError.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

int currentCompany() { return sysControl ? int(sysControl->Empresa) : 0; }

db::Connection *mainConnection() { return sysDataModules ? &sysDataModules->conn() : nullptr; }

// Firebird's codes of a unique or primary key violation.
constexpr long kUniqueKeyViolation = 335544665;
constexpr long kNoDuplicates = 335544349;

// The keys of the grid: Enter confirms the row being typed (it never closes the dialog).
class EnterConfirmsRow : public QObject
{
public:
    EnterConfirmsRow(QTableView *view, MemoryDataSet *rows) : QObject(view), m_rows(rows) {}

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const auto *k = static_cast<QKeyEvent *>(e);
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && m_rows && m_rows->isEditing()) {
                try {
                    m_rows->post();
                } catch (const SilentAbort &) {
                } catch (const std::exception &ex) {
                    ShowError(errorText(ex));
                }
                return true;
            }
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
                return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    QPointer<MemoryDataSet> m_rows;
};

} // namespace

GridEditDialog::GridEditDialog(const GridDialogSpec &spec, QWidget *parent) : TsysFormDialogo(parent), m_spec(spec)
{
    setObjectName(m_spec.objectName);
    setWindowTitle(m_spec.caption);
    def_labComentario->setText(m_spec.comment);
    def_labDescComentario->setText(m_spec.description);
    resize(m_spec.size);

    qryGrade = new TDetailQuery(mainConnection(), this);
    qryGrade->setObjectName(QStringLiteral("qryGrade"));
    qryGrade->setSql(m_spec.select);
    qryGrade->UpdateTable = m_spec.table;
    qryGrade->UpdateKeyFields = m_spec.keyFields;
    if (!m_spec.insertProc.isEmpty()) {
        spInsert = new StoredProc(mainConnection(), m_spec.insertProc, this);
        spInsert->setObjectName(QStringLiteral("spInsert"));
    }
    if (m_spec.perCompany)
        qryGrade->newRecordHandler = [](MemoryDataSet &d) {
            d.fieldByName(QStringLiteral("ID_EMPRESA")).setValue(currentCompany());
        };

    auto guard = [](const std::function<void()> &work) {
        try {
            work();
            return true;
        } catch (const SilentAbort &) {
        } catch (const std::exception &e) {
            ShowError(errorText(e));
        }
        return false;
    };
    Grade = new DetailGrid(nullptr, qryGrade, DetailGrid::Entry::EntersEdit, guard, ClientArea());
    Grade->Columns = m_spec.columns;
    Grade->RequiredFields = m_spec.requiredFields;
    Grade->UniqueFields = m_spec.uniqueFields;
    if (!m_spec.referencedBy.isEmpty())
        Grade->RowInUse = [this](const MemoryDataSet &row) {
            if (row.updateStatus() == UpdateStatus::Inserted)
                return QString();
            QStringList columns = m_spec.referenceColumns;
            QVariantList values;
            for (const QString &c : std::as_const(columns))
                values << row.fieldByName(c).oldValue();
            if (m_spec.perCompany) {
                columns.prepend(QStringLiteral("ID_EMPRESA"));
                values.prepend(currentCompany());
            }
            const QString table = FindReferencingTable(m_spec.referencedBy, columns, values);
            return table.isEmpty()
                       ? QString()
                       : StillReferencedMessage(row.fieldByName(m_spec.referenceColumns.first()).displayLabel(), table);
        };
    gridGrade = Grade->View;
    gridGrade->installEventFilter(new EnterConfirmsRow(gridGrade, qryGrade));
    auto *layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(gridGrade, 1);

    def_btnOK = new QPushButton(QStringLiteral("&OK"), this);
    def_btnOK->setObjectName(QStringLiteral("def_btnOK"));
    def_btnOK->setAutoDefault(false);
    connect(def_btnOK, &QPushButton::clicked, this, &GridEditDialog::btnOKClick);
    ButtonBar()->addWidget(def_btnOK);
    // Cancel: the cached changes are thrown away (the base closes the dialog).
    connect(def_btnCancelar, &QPushButton::clicked, this, [this] {
        if (qryGrade->isActive())
            qryGrade->cancelUpdates();
    });
}

void GridEditDialog::FormCreate()
{
    TsysFormDialogo::FormCreate();
    OpenLookups();
    Reload();
}

void GridEditDialog::Reload()
{
    qryGrade->close();
    if (m_spec.select.contains(QLatin1String(":EMPRESA_ATUAL")))
        qryGrade->setParam(QStringLiteral("EMPRESA_ATUAL"), currentCompany());
    qryGrade->setCachedUpdates(true);
    qryGrade->open();
    gridGrade->resizeColumnsToContents();
    // A column showing a name is sized for the names, not for the rows read so far.
    for (auto it = m_spec.minimumWidths.constBegin(); it != m_spec.minimumWidths.constEnd(); ++it) {
        const int column = Grade->Model->columnOf(it.key());
        if (column >= 0 && gridGrade->columnWidth(column) < it.value())
            gridGrade->setColumnWidth(column, it.value());
    }
}

void GridEditDialog::writeRow(UpdateKind kind)
{
    if (kind == UpdateKind::Insert && spInsert && spInsert->hasParams()) {
        ExecProcWithFields(*spInsert, *qryGrade, true);
        return;
    }
    qryGrade->ApplyRecord(kind);
}

QString GridEditDialog::failureMessage(const std::exception &e) const
{
    const auto *de = dynamic_cast<const db::DbError *>(&e);
    if (de && (de->hasGdsCode(kUniqueKeyViolation) || de->hasGdsCode(kNoDuplicates))) {
        QStringList labels;
        for (const QString &k : m_spec.keyFields)
            if (const DataField *f = qryGrade->findField(k); f && f->isVisible())
                labels << f->displayLabel();
        return FormatMessage(QString::fromUtf8(sysmsg::DuplicateValue), {labels.join(QLatin1Char(','))})
               + QStringLiteral("\nNenhuma alteração foi gravada.");
    }
    return QStringLiteral("Nenhuma alteração foi gravada:\n") + errorText(e);
}

bool GridEditDialog::ApplyChanges()
{
    if (!qryGrade->isActive())
        return true;
    try {
        qryGrade->checkBrowseMode();
    } catch (const SilentAbort &) {
        return false;
    } catch (const std::exception &e) {
        ShowError(errorText(e));
        return false;
    }
    if (!qryGrade->updatesPending())
        return true;
    const QStringList faults = Grade->RowFaults();
    if (!faults.isEmpty()) {
        ShowError(faults.join(QLatin1Char('\n')));
        return false;
    }
    if (!sysDataModules || sysDataModules->ValtriServer->InTransaction()) {
        // Another operation's transaction: joining it would leave this one's end to it.
        ShowError(TransactionBusyMessage());
        return false;
    }
    db::Connection &conn = sysDataModules->conn();
    try {
        conn.startTransaction(sysDataModules->ValtriServer->TransactionOptions);
        qryGrade->applyUpdates([this](UpdateKind kind) { writeRow(kind); });
        conn.commit();
    } catch (const std::exception &e) {
        // Nothing of this OK stays: the rows keep their changes for the user to mend.
        if (conn.inTransaction()) {
            try {
                conn.rollback();
            } catch (const std::exception &) {
            }
        }
        ShowError(failureMessage(e));
        return false;
    }
    qryGrade->commitUpdates();
    return true;
}

void GridEditDialog::btnOKClick()
{
    if (!ApplyChanges())
        return;
    accept();
}

// ------------------------------------------------------------------ the two dialogs

GridDialogSpec ConfigServicoSpec()
{
    GridDialogSpec s;
    s.objectName = QStringLiteral("sysDlgConfigServico");
    s.caption = QStringLiteral("Configuração Kolvar Para Serviço");
    s.comment = QStringLiteral("Configuração Kolvar Para Serviço");
    s.description = QStringLiteral("Informe pelo menos uma configuração contábil para os serviços. Máscaras para o "
                                   "histórico: {MAnt} Mês Anterior :: {MAtu} Mês Atual :: {UD} Conta Débito :: "
                                   "{UC} Conta Crédito :: {NF} Nota Fiscal");
    s.select = QStringLiteral("select id_empresa, id_configuracao_servico, cc_descricao_configuracao, id_plano_debito,"
                              " id_plano_debito_aprazo, id_plano_credito, id_plano_credito_aprazo, cc_historico,"
                              " cc_historico_aprazo from configuracao_servico where id_empresa = :EMPRESA_ATUAL"
                              " order by id_configuracao_servico");
    s.table = QStringLiteral("CONFIGURACAO_SERVICO");
    s.keyFields = {QStringLiteral("ID_EMPRESA"), QStringLiteral("ID_CONFIGURACAO_SERVICO")};
    s.columns = {{QStringLiteral("ID_CONFIGURACAO_SERVICO"), QStringLiteral("Cód")},
                 {QStringLiteral("CC_DESCRICAO_CONFIGURACAO"), QStringLiteral("Descrição da Configuração")},
                 {QStringLiteral("ID_PLANO_DEBITO"), QStringLiteral("Conta Débito")},
                 {QStringLiteral("ID_PLANO_DEBITO_APRAZO"), QStringLiteral("Conta Débito P")},
                 {QStringLiteral("ID_PLANO_CREDITO"), QStringLiteral("Conta Crédito")},
                 {QStringLiteral("ID_PLANO_CREDITO_APRAZO"), QStringLiteral("Conta Crédito P")},
                 {QStringLiteral("CC_HISTORICO"), QStringLiteral("Histórico a Vista")},
                 {QStringLiteral("CC_HISTORICO_APRAZO"), QStringLiteral("Histórico a Prazo")}};
    s.requiredFields = {QStringLiteral("ID_CONFIGURACAO_SERVICO")};
    s.uniqueFields = {QStringLiteral("ID_CONFIGURACAO_SERVICO")};
    s.perCompany = true;
    // Each service document carries its configuration.
    s.referencedBy = {QStringLiteral("LANCAMENTO_SERVICO"), QStringLiteral("LANCAMENTO_SERVICO_ENT")};
    s.referenceColumns = {QStringLiteral("ID_CONFIGURACAO_SERVICO")};
    s.size = QSize(1000, 420);
    return s;
}

GridDialogSpec VinculacaoImpostoCfopTabelaSpec()
{
    GridDialogSpec s;
    s.objectName = QStringLiteral("sysDlgVinculacaoImpostoCfopTabela");
    s.caption = QStringLiteral("Vinculação Imposto, Código Fiscal e Tabela");
    s.comment = QStringLiteral("Vinculação Imposto, Código Fiscal e Tabela");
    s.description = QStringLiteral("Estas vinculações servem ao cálculo do imposto SUPER SIMPLES. Teclas: Ctrl+Del "
                                   "exclui o registro selecionado, Insert inclui um registro, Enter confirma.");
    s.select = QStringLiteral("select id_imposto_codigo_fiscal, id_codigo_fiscal, id_imposto, id_tabela, ic_sub_cofins,"
                              " ic_sub_pis from imposto_codigo_fiscal order by id_imposto_codigo_fiscal");
    s.table = QStringLiteral("IMPOSTO_CODIGO_FISCAL");
    s.keyFields = {QStringLiteral("ID_IMPOSTO_CODIGO_FISCAL")};
    s.insertProc = QStringLiteral("SP_INSERT_IMPOSTO_CODIGO_FISCAL");
    s.columns = {{QStringLiteral("ID_IMPOSTO_CODIGO_FISCAL"), QStringLiteral("Id.")},
                 {QStringLiteral("ID_CODIGO_FISCAL"), QStringLiteral("Cfop")},
                 {QStringLiteral("ID_IMPOSTO"), QStringLiteral("Nome Imposto")},
                 {QStringLiteral("ID_TABELA"), QStringLiteral("Nome Tabela")},
                 {QStringLiteral("IC_SUB_COFINS"), QStringLiteral("Sub. COFINS")},
                 {QStringLiteral("IC_SUB_PIS"), QStringLiteral("Sub. PIS")}};
    s.uniqueFields = {QStringLiteral("ID_IMPOSTO_CODIGO_FISCAL")};
    s.minimumWidths = {{QStringLiteral("ID_CODIGO_FISCAL"), 240},
                       {QStringLiteral("ID_IMPOSTO"), 170},
                       {QStringLiteral("ID_TABELA"), 170}};
    s.size = QSize(900, 420);
    return s;
}

TsysDlgConfigServico::TsysDlgConfigServico(QWidget *parent) : GridEditDialog(ConfigServicoSpec(), parent) {}

TsysDlgVinculacaoImpostoCfopTabela::TsysDlgVinculacaoImpostoCfopTabela(QWidget *parent)
    : GridEditDialog(VinculacaoImpostoCfopTabelaSpec(), parent)
{
    qryCodigoFiscal = NewLookupQuery(this, QStringLiteral("qryCodigoFiscal"),
                                     QStringLiteral("select id_codigo_fiscal, id_codigo_fiscal || ' - ' || cf_descricao"
                                                    " as cf_nome from codigo_fiscal order by id_codigo_fiscal"));
    qryImposto = NewLookupQuery(this, QStringLiteral("qryImposto"),
                                QStringLiteral("select id_imposto, im_descricao from imposto order by im_descricao"));
    qryTabela = NewLookupQuery(this, QStringLiteral("qryTabela"),
                               QStringLiteral("select id_tabela, tb_descricao from tabela order by tb_descricao"));
    Grade->Model->SetLookupColumn(QStringLiteral("ID_CODIGO_FISCAL"), qryCodigoFiscal, QStringLiteral("ID_CODIGO_FISCAL"),
                                  QStringLiteral("CF_NOME"));
    Grade->Model->SetLookupColumn(QStringLiteral("ID_IMPOSTO"), qryImposto, QStringLiteral("ID_IMPOSTO"),
                                  QStringLiteral("IM_DESCRICAO"));
    Grade->Model->SetLookupColumn(QStringLiteral("ID_TABELA"), qryTabela, QStringLiteral("ID_TABELA"),
                                  QStringLiteral("TB_DESCRICAO"));
}

void TsysDlgVinculacaoImpostoCfopTabela::OpenLookups()
{
    for (SqlQuery *q : {qryCodigoFiscal, qryImposto, qryTabela})
        q->open();
}
