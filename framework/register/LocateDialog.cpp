/*
 * Runs a search over one table and hands chosen values back to an edit's record. The dialog holds
 * a query (qryLocate) shown in a read-only grid through a DataSetModel, a combo of searchable
 * fields, a text edit and an exact/partial choice. btnExecutarClick builds the select from the
 * fixed filters plus the chosen field. OK, a double-click or Enter in the grid copies the current
 * row's result fields into LocateResult. LocateDialog sets the Locate* members, calls FillFields,
 * runs the dialog, then puts the edit's dataset into edit and writes LocateResult into the
 * destination fields.
 */
#include "framework/register/LocateDialog.h"
#include "framework/mainwin/DialogRunner.h"

#include "framework/register/FieldControls.h"
#include "framework/register/RecordSaver.h"
#include "framework/db/DbError.h"
#include "framework/datamodule/DataModule.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/SysError.h"
#include "framework/routines/TextRoutines.h"
#include "framework/routines/Cp1252.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>


// The query runs on the given connection; the grid's model wraps that same query, so each search
// refreshes the grid without rebinding.
TDlgLocateFile::TDlgLocateFile(db::Connection *connection, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TDlgLocateFile"));
    setWindowTitle(QStringLiteral("Pesquisa"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    qryLocate = new SqlQuery(connection, this);
    qryLocate->setObjectName(QStringLiteral("qryLocate"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 8);
    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("pnlHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#pnlHeader { background: white; }"));
    auto *hl = new QVBoxLayout(header);
    labTitulo = new QLabel(QStringLiteral("Pesquisa de Registros"), header);
    QFont bold = labTitulo->font();
    bold.setBold(true);
    labTitulo->setFont(bold);
    labDescricao = new QLabel(
        QStringLiteral("Selecione abaixo o registro desejado a ser retornado à Janela anterior."), header);
    labDescricao->setWordWrap(true);
    hl->addWidget(labTitulo);
    hl->addWidget(labDescricao);
    outer->addWidget(header);

    auto *body = new QGridLayout;
    body->setContentsMargins(8, 4, 8, 4);
    body->addWidget(new QLabel(QStringLiteral("Campos para Pesquisa"), this), 0, 0);
    body->addWidget(new QLabel(QStringLiteral("Texto para Pesquisa"), this), 0, 1);
    ComboBoxLocate = new QComboBox(this);
    ComboBoxLocate->setObjectName(QStringLiteral("ComboBoxLocate"));
    ComboBoxLocate->setMinimumWidth(170);
    EditLocate = new QLineEdit(this);
    EditLocate->setObjectName(QStringLiteral("EditLocate"));
    // Watched by eventFilter: Enter here runs the search and Down moves to the grid.
    EditLocate->installEventFilter(this);
    btnExecutar = new QPushButton(QIcon(QStringLiteral(":/register/RUN_SQL.png")), QString(), this);
    btnExecutar->setObjectName(QStringLiteral("btnExecutar"));
    btnExecutar->setToolTip(QStringLiteral("Executar Pesquisa"));
    // No button is auto-default, so Enter in the edit or grid is left to eventFilter rather than
    // pressing a button.
    btnExecutar->setAutoDefault(false);
    body->addWidget(ComboBoxLocate, 1, 0);
    body->addWidget(EditLocate, 1, 1);
    body->addWidget(btnExecutar, 1, 2);
    auto *tipo = new QGroupBox(QStringLiteral("Tipo pesquisa: "), this);
    tipo->setObjectName(QStringLiteral("rdgTipoPesquisa"));
    auto *tl = new QHBoxLayout(tipo);
    rbExata = new QRadioButton(QStringLiteral("Exata"), tipo);
    rbParcial = new QRadioButton(QStringLiteral("Parcial"), tipo);
    rbExata->setChecked(true);
    tl->addWidget(rbExata);
    tl->addWidget(rbParcial);
    body->addWidget(tipo, 0, 3, 2, 1);
    body->setColumnStretch(1, 1);
    outer->addLayout(body);

    DbGridLocate = new QTableView(this);
    DbGridLocate->setObjectName(QStringLiteral("DbGridLocate"));
    DbGridLocate->setSelectionBehavior(QAbstractItemView::SelectRows);
    DbGridLocate->setSelectionMode(QAbstractItemView::SingleSelection);
    DbGridLocate->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DbGridLocate->setAlternatingRowColors(true);
    DbGridLocate->setStyleSheet(QStringLiteral("QTableView { alternate-background-color: silver; background: white; }"));
    DbGridLocate->verticalHeader()->hide();
    DbGridLocate->verticalHeader()->setDefaultSectionSize(20);
    DbGridLocate->horizontalHeader()->setStretchLastSection(true);
    // Watched by eventFilter so that Enter on a row takes it, like a double-click.
    DbGridLocate->installEventFilter(this);
    gridModel = new DataSetModel(qryLocate, this);
    DbGridLocate->setModel(gridModel);
    auto *gridBox = new QVBoxLayout;
    gridBox->setContentsMargins(8, 0, 8, 0);
    gridBox->addWidget(DbGridLocate, 1);
    outer->addLayout(gridBox, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 0, 8, 0);
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // OK stays disabled until a search returns at least one row.
    btnOK->setEnabled(false);
    btnOK->setAutoDefault(false);
    btnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    btnCancelar->setAutoDefault(false);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancelar);
    outer->addLayout(buttons);

    connect(btnExecutar, &QPushButton::clicked, this, &TDlgLocateFile::btnExecutarClick);
    // OK and a double-click share one handler, which reads the grid's current row.
    connect(btnOK, &QPushButton::clicked, this, &TDlgLocateFile::DbGridLocateDblClick);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(DbGridLocate, &QTableView::doubleClicked, this, &TDlgLocateFile::DbGridLocateDblClick);
    setFixedSize(560, 400);
}

TDlgLocateFile::~TDlgLocateFile() = default;

void TDlgLocateFile::SetRunner(std::function<int(TDlgLocateFile &)> runner)
{
    // run() below goes through the same DialogRunner of this class.
    DialogRunner<TDlgLocateFile>::set(std::move(runner));
}

int TDlgLocateFile::run()
{
    return DialogRunner<TDlgLocateFile>::run(*this);
}

// Item i carries LocateFields[i] as data and shows its caption from LocateCaptions, or the bare
// field name when the lookup gives an empty caption; btnExecutarClick relies on index i matching
// LocateFields[i].
void TDlgLocateFile::FillFields()
{
    ComboBoxLocate->clear();
    for (const QString &f : std::as_const(LocateFields)) {
        const QString caption = LookupPair(LocateCaptions, f);
        ComboBoxLocate->addItem(caption.isEmpty() ? f : caption, f);
    }
}

void TDlgLocateFile::keyPressEvent(QKeyEvent *e)
{
    // Escape always cancels, even while the grid or edit has focus.
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TDlgLocateFile::eventFilter(QObject *watched, QEvent *e)
{
    // Enter in the edit is consumed even when nothing runs (no field chosen or blank text), so it
    // never reaches the dialog.
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if (watched == EditLocate) {
            if (enter) {
                if (ComboBoxLocate->currentIndex() >= 0 && !IsBlank(EditLocate->text()))
                    btnExecutarClick();
                return true;
            }
            if (k->key() == Qt::Key_Down) {
                DbGridLocate->setFocus();
                return true;
            }
        } else if (watched == DbGridLocate && enter) {
            DbGridLocateDblClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TDlgLocateFile::btnExecutarClick()
{
    // A text the database cannot hold is refused before it, naming the field searched.
    const QString fault = cp1252::fieldFault(EditLocate->text(), ComboBoxLocate->currentText());
    if (!fault.isEmpty()) {
        ShowError(fault);
        return;
    }
    try {
        const QString typed = EditLocate->text();
        // A lone "*" lists everything the fixed filters allow: no chosen field is added and the
        // exact select is used.
        const bool everything = typed.trimmed() == QLatin1String("*");
        // The fixed filters come first and the chosen field last, so fields.last() names it; e.g.
        // filters {ID_EMPRESA}, field NOME, text "ana" gives fields {ID_EMPRESA, NOME} and values
        // {…, "ana"}.
        QStringList fields = LocateFilterFields;
        QVariantList values = LocateFilterValues;
        if (!everything) {
            const int i = ComboBoxLocate->currentIndex();
            // A combo index outside LocateFields ends the search without a message.
            if (i < 0 || i >= LocateFields.size())
                return;
            fields << LocateFields.at(i);
            values << typed;
        }
        const QStringList order = LocateOrderField.isEmpty() ? QStringList() : QStringList{LocateOrderField};
        // The partial search builds a LIKE select; its last argument tells whether the chosen
        // field is a text column. With "*" this branch is skipped, so fields.last() is not read
        // then.
        if (!everything && rbParcial->isChecked())
            CreateSQLSelectLike(*qryLocate, LocateTableName, LocateMultiEmpresa, LocateMultiFilial, LocateFields,
                                fields, values, LocateOrFields, LocateOrValues, order, LocateCaptions, false,
                                LocateTextFields.contains(fields.last(), Qt::CaseInsensitive));
        else
            CreateSQLSelect(*qryLocate, LocateTableName, LocateMultiEmpresa, LocateMultiFilial, LocateFields, fields,
                            values, LocateOrFields, LocateOrValues, order, LocateCaptions);
        DbGridLocate->resizeColumnsToContents();
        // With rows, focus goes to the first row and the typed text is cleared; with none, the
        // text stays for correcting.
        if (!qryLocate->isEmpty()) {
            DbGridLocate->setFocus();
            DbGridLocate->setCurrentIndex(gridModel->index(0, 0));
            EditLocate->clear();
        }
        btnOK->setEnabled(!qryLocate->isEmpty());
    } catch (const std::exception &e) {
        // Errors of building or running the select are shown with their text; the grid keeps
        // whatever the query then holds.
        ShowError(QStringLiteral("Pesquisa inválida!!!\nErro original: ") + errorText(e));
    }
}

void TDlgLocateFile::DbGridLocateDblClick()
{
    // Nothing to take: the dialog stays, and no earlier value is handed back.
    if (!qryLocate->isActive() || qryLocate->isEmpty())
        return;
    // The query is moved to the grid's current row before its fields are read.
    const QModelIndex current = DbGridLocate->currentIndex();
    if (current.isValid())
        qryLocate->setCurrentRow(current.row());
    // One result field gives a plain value; several give a QVariantList in LocateResultFields
    // order. A field the query lacks gives an invalid QVariant in its place.
    if (LocateResultFields.size() == 1) {
        const DataField *f = qryLocate->findField(LocateResultFields.first());
        LocateResult = f ? f->value() : QVariant();
    } else {
        QVariantList values;
        for (const QString &name : std::as_const(LocateResultFields)) {
            const DataField *f = qryLocate->findField(name);
            values << (f ? f->value() : QVariant());
        }
        LocateResult = values;
    }
    // Accepting is what makes LocateDialog write the result.
    accept();
}

bool LocateDialog(QWidget *editControl, MemoryDataSet *source, const QString &tableName, bool exactSearch,
                  bool multiFilial, bool multiEmpresa, const QStringList &destFields,
                  const QStringList &resultFields, const QStringList &filterFields, const QVariantList &filterValues,
                  const QStringList &orFields, const QVariantList &orValues, const QString &orderField)
{
    // The connection is the source query's own when the source is an SqlQuery, else the data
    // modules' connection when they exist.
    db::Connection *conn = nullptr;
    if (auto *q = qobject_cast<SqlQuery *>(source))
        conn = q->connection();
    if (!conn && sysDataModules)
        conn = &sysDataModules->conn();
    // The dialog is parented to the edit's window so it opens over it.
    TDlgLocateFile dlg(conn, editControl ? editControl->window() : nullptr);
    dlg.LocateMultiEmpresa = multiEmpresa;
    dlg.LocateMultiFilial = multiFilial;
    dlg.LocateTableName = tableName;
    dlg.LocateResultFields = resultFields;
    dlg.LocateOrderField = orderField;
    dlg.LocateFilterFields = filterFields;
    dlg.LocateFilterValues = filterValues;
    dlg.LocateOrFields = orFields;
    dlg.LocateOrValues = orValues;
    dlg.LocateResult = QVariant();
    if (!exactSearch)
        dlg.rbParcial->setChecked(true);

    // The field named like orderField (case-insensitive) is preselected; otherwise the last listed
    // field, or index -1 when no field was listed.
    int preselect = -1;
    if (source) {
        for (int i = 0; i < source->fieldCount(); ++i) {
            const DataField &f = source->field(i);
            // Hidden, read-only and calculated fields are not offered for searching.
            if (!f.isVisible() || f.isReadOnly() || f.kind() == FieldKind::Calculated)
                continue;
            dlg.LocateFields << f.fieldName();
            dlg.LocateCaptions << qMakePair(f.fieldName(), f.displayLabel());
            // Only these string types are marked as text, which changes how the partial search is
            // built.
            if (f.dataType() == FieldType::String || f.dataType() == FieldType::FixedChar
                || f.dataType() == FieldType::WideString)
                dlg.LocateTextFields << f.fieldName();
            if (f.fieldName().compare(orderField, Qt::CaseInsensitive) == 0)
                preselect = int(dlg.LocateFields.size()) - 1;
        }
    }
    dlg.FillFields();
    dlg.ComboBoxLocate->setCurrentIndex(preselect >= 0 ? preselect : int(dlg.LocateFields.size()) - 1);

    // The dataset of the edit, and the record it belongs to when it is a detail.
    MemoryDataSet *target = nullptr;
    if (editControl)
        target = qobject_cast<MemoryDataSet *>(editControl->property("dataSet").value<QObject *>());
    MemoryDataSet *master = nullptr;
    if (auto *detail = qobject_cast<TDetailQuery *>(target))
        master = detail->MasterSource;

    // A cancelled dialog, or an edit without a bound dataset, writes nothing and returns false.
    if (dlg.run() != QDialog::Accepted || !target)
        return false;
    // A detail's master record is put into edit before the detail itself.
    if (master && master->state() == DataSetState::Browse)
        master->edit();
    if (target->state() == DataSetState::Browse) {
        // A register's record starts its edit through the screen's own step (its check of the
        // stored record); any other dataset directly.
        const FieldLink *link = editControl->findChild<FieldLink *>();
        if (link && link->source() && link->source()->EditHandler)
            link->source()->EditHandler();
        else
            target->edit();
    }
    // The edit may be refused (the screen's edit step can decline), and then nothing is written.
    if (!target->isEditing())
        return false;
    if (destFields.size() == 1) {
        // A single destination takes the first element when several result fields were returned.
        const QVariant value =
            dlg.LocateResult.typeId() == QMetaType::QVariantList ? dlg.LocateResult.toList().value(0) : dlg.LocateResult;
        // An invalid result (a missing field) leaves the destination unchanged instead of clearing
        // it.
        if (DataField *f = target->findField(destFields.first()); f && value.isValid())
            f->setValue(value);
    } else {
        const QVariantList values = dlg.LocateResult.toList();
        // Values pair with destination fields by position; extra entries on either side are
        // ignored.
        for (int i = 0; i < destFields.size() && i < values.size(); ++i)
            if (DataField *f = target->findField(destFields.at(i)); f && values.at(i).isValid())
                f->setValue(values.at(i));
    }
    // True once the record is editing, even if a value was skipped.
    return true;
}
