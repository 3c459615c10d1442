#pragma once
// TDuplicateDlg ("Duplicações"): the user picks which fields of a register are carried into the
// next new record, and may give a standard value for each (double-click a row). The register
// screen builds it from the table's choices (TSysTable::DuplicateChoices) and hands the answers
// back (ApplyDuplicateChoices); each row stands for one validation command.

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class QTreeWidget;
class QPushButton;
class TSysTable;
class TValidCommand;

class TDuplicateDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TDuplicateDlg(QWidget *parent = nullptr);

    QTreeWidget *FieldView;
    QPushButton *btnOK;
    QPushButton *btnCancelar;

    void addRow(const QString &caption, const QString &value, bool checked, TValidCommand *command);
    int rowCount() const;
    TValidCommand *rowCommand(int row) const;
    QString rowCaption(int row) const;
    bool rowChecked(int row) const;
    void setRowChecked(int row, bool checked);
    QString rowValue(int row) const;
    void setRowValue(int row, const QString &value);

    // Asks "Digite o Valor Padrão" for the selected row; the typed text becomes its value.
    void FieldViewDblClick();

    // Shows the dialog modally through the runner in use: QDialog::Accepted or Rejected.
    int run();

    // The register screen's "Duplicações": builds the dialog from the table's choices the first
    // time and keeps it in `dialog`, so that it shows again what the person left there; runs it
    // and, on OK, hands the rows to the table. A standard value the table cannot read raises.
    static void Edit(TSysTable &table, std::unique_ptr<TDuplicateDlg> &dialog);
    // Tests replace the modal loop and the input box so that nothing waits for a person.
    using Runner = std::function<int(TDuplicateDlg &)>;
    static void setRunner(Runner runner);
    using InputBox = std::function<bool(const QString &title, const QString &prompt, QString &value)>;
    static void setInputBox(InputBox box);
};
