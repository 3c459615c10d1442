#pragma once
// NfeImport and TSysGerarNfe, "Importar Nfe": one NF-e XML file read (NfeReader) and booked into
// the current company and branch (TLoadNfe). NfeImport holds the steps of a press of "Importar"
// and runs without a window; the dialog gives it the file name and shows its message. A
// supplier's invoice first shows its items' entry CFOPs (EntryCfopDialog), which the user may
// change or cancel; the question opens over the import's progress and the messages over the
// dialog. The main window's "Importar NF-e (XML)" opens a new dialog modally
// (fiscalMainScreens().ShowGerarNfe).

#include "fiscal/exchange/NfePosting.h"
#include "fiscal/exchange/NfeReader.h"
#include "framework/mainwin/DialogForm.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QLabel;
class QTableWidget;
class QLineEdit;
class QPushButton;
class QToolButton;
class TsysDataModules_Fiscal;

struct NfeImportResult
{
    enum Kind { NoFile, NotRead, Refused, Posted };
    Kind kind = NoFile;
    QString fileName;   // the name used, double quotes removed
    QString message;    // what the user is told
    TLoadNfe::Outcome outcome;
};

class NfeImport
{
public:
    // A session (the screen's, for its presses of "Importar") keeps what the booking prepares;
    // none: the booking prepares its own.
    NfeImport(TsysDataModules_Fiscal &fiscal, int empresa, int filial, int usuario, NfeSession *session = nullptr);

    int regimeNovos = 0;    // the company's "id_regime"
    int pessoaPadrao = 0;   // the company's "id_representante"
    // Shown a supplier's invoice's items with the entry CFOP each would take, before it is
    // booked; changes them in place, or answers false to book nothing. None: the proposals stand.
    std::function<bool(QList<TLoadNfe::EntryChoice> &)> chooseEntryCfops;

    // Reads and books the file. Refusals of the reader or of the posting come back as the
    // result's message; nothing of a refused invoice stays. progress is asked while the file is
    // read (false stops it: NotRead, "leitura cancelada").
    NfeImportResult Run(const QString &typedName, const NfeReader::Progress &progress = {});

private:
    bool isSupplierInvoice(const NfeDocument &doc);

    TsysDataModules_Fiscal &m_fiscal;
    int m_empresa, m_filial, m_usuario;
    NfeSession *m_session;
};

class TSysGerarNfe : public TsysFormDialogo
{
    Q_OBJECT
public:
    explicit TSysGerarNfe(QWidget *parent = nullptr);

    QLabel *Label13;
    QLineEdit *edit;
    QToolButton *btnProcurar;
    QPushButton *BtImportar;

    void BtImportarClick();
    void ProcurarClick();

    // The open-file question; tests replace it. Empty means cancelled.
    static std::function<QString(QWidget *parent)> ChooseFile;
    // Shows the entry CFOPs of a supplier's invoice (EntryCfopDialog) over parent, the import's
    // progress while the import waits for the answer; tests replace it.
    static std::function<bool(QWidget *parent, QList<TLoadNfe::EntryChoice> &)> ChooseEntryCfops;

private:
    // What the bookings prepare, kept while the screen is open.
    std::unique_ptr<NfeSession> m_session;
};

// The items of a supplier's invoice with their exit CFOP and the entry CFOP each takes, the last
// column open to change; "Importar" keeps the choices, "Cancelar" books nothing.
class EntryCfopDialog : public QDialog
{
    Q_OBJECT
public:
    EntryCfopDialog(const QList<TLoadNfe::EntryChoice> &choices, QWidget *parent = nullptr);
    QList<TLoadNfe::EntryChoice> Choices() const;

    QTableWidget *grid;
    QPushButton *btnImportar, *btnCancelar;

private:
    QList<TLoadNfe::EntryChoice> m_choices;
};

// A new dialog shown modally, freed when closed.
void ShowGerarNfe();
