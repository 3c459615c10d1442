#pragma once
// TDlgLocateFile ("Pesquisa"): the modal look-up that register and entry screens open from
// the button beside a code field. The user picks one of the offered fields, types a text, runs
// an exact or a partial search on the table and picks a row; LocateDialog writes the chosen
// row's value into the screen's field.
//
// The typed text is a bound value ("*" alone lists every row). Nothing chosen, nothing
// returned: every look-up starts with an empty result, so a cancelled or empty look-up never
// hands back the value of an earlier one.

#include "framework/dataset/DataSetModel.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/dataset/SqlBuilders.h"

#include <QDialog>
#include <QStringList>
#include <QVariant>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

class TDlgLocateFile : public QDialog
{
    Q_OBJECT
public:
    explicit TDlgLocateFile(db::Connection *connection, QWidget *parent = nullptr);
    ~TDlgLocateFile() override;

    // --- the look-up's parameters (filled by LocateDialog before the dialog is shown)
    QString LocateTableName;
    bool LocateMultiEmpresa = false;
    bool LocateMultiFilial = false;
    QStringList LocateFields;         // offered fields, also the select list
    QStringList LocateTextFields;     // those of them that hold text: searched regardless of case and accents
    CaptionList LocateCaptions;       // result grid titles; other columns are hidden
    QString LocateOrderField;
    QStringList LocateResultFields;   // one name, or several
    // The chosen row's value (a list when LocateResultFields holds several names);
    // invalid while nothing was chosen.
    QVariant LocateResult;
    QStringList LocateFilterFields;
    QVariantList LocateFilterValues;
    QStringList LocateOrFields;
    QVariantList LocateOrValues;

    // --- components
    QLabel *labTitulo;
    QLabel *labDescricao;
    QComboBox *ComboBoxLocate;
    QLineEdit *EditLocate;
    QPushButton *btnExecutar;
    QRadioButton *rbExata;
    QRadioButton *rbParcial;
    QTableView *DbGridLocate;
    DataSetModel *gridModel;
    SqlQuery *qryLocate;
    QPushButton *btnOK;
    QPushButton *btnCancelar;

    // Fills the field list from LocateCaptions (in the order of LocateFields).
    void FillFields();
    // Runs the search; a failure is told in an error box and the dialog stays open.
    void btnExecutarClick();
    // Takes the current row's value(s) and closes with OK; nothing on an empty result.
    void DbGridLocateDblClick();

    // Shows the dialog modally (or through the runner that tests install).
    int run();
    static void SetRunner(std::function<int(TDlgLocateFile &)> runner);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
};

// Opens the look-up for a bound edit (FieldEdit & co.): the fields of `source` that are
// visible, not read-only and not calculated are offered; the chosen row's `resultFields`
// go into `destFields` of the edit's dataset (the master of a detail put into edit too).
// True when the user chose a row.
bool LocateDialog(QWidget *editControl, MemoryDataSet *source, const QString &tableName, bool exactSearch,
                  bool multiFilial, bool multiEmpresa, const QStringList &destFields,
                  const QStringList &resultFields, const QStringList &filterFields = {},
                  const QVariantList &filterValues = {}, const QStringList &orFields = {},
                  const QVariantList &orValues = {}, const QString &orderField = {});
