#pragma once
// SintegraImport: books a SINTEGRA file's invoices (records 50, 51, 53 and 70) as entry and exit
// documents of the current branch, without a window; TsysDlgImport_Export_Sintegra
// (SintegraImportDialog.h) is its screen.
//
//   SintegraImport run(*sysDataModules_Fiscal, problems);   // on the module's connection
//   run.empresa = 1; run.filial = 1; run.usuario = 3; run.aPrazo = true;
//   const auto outcome = run.Run(path);   // SysError: "Ocorreu um erro ..." is the caller's
//
// The file is read line by line (TLoadSintegra::ReadEach) and never held whole, twice: a first
// reading judges it as a whole (sintegra::FileSurvey: whose it is, its period and purpose, the
// totals of record 90, control bytes, repeated records, notes whose records cannot all be
// booked: records 51, 53, 54 or 71 without their note's 50 or 70, a note cancelled in some of its
// records and not in others) and a second one books it. A file far above any month's size is refused before it is
// read. The whole run is one transaction on the main connection, run again whole after another
// user's conflicting transaction (db::RunRetryingConflicts): it commits when the problem list
// holds no error line (warnings alone commit) and rolls back otherwise, and on any exception, so
// a note is booked whole or not at all. Cancelled and voided documents (situation "S", "X", "2",
// "4") are passed over and listed one by one, whatever their other fields hold (the purchases
// and sales keep no cancelled state). Records 51 and 53 are dated as their note's record 50.
// Parties are found by CNPJ or CPF or registered (entry::PersonLookup); a party abroad ("EX",
// written with zeros) is the company's person abroad. Lines are booked through
// entry::DocumentPoster, which merges the lines of one party, number and date into one document;
// at the end each document's accounting value is the sum of its records' total values (records
// 50 and 70), what no column of its lines holds being another amount of its first ICMS line,
// checked against the lines under the branch's difference rule (entry::SettleImported). Records
// 60A and 61 are converted (their dates and amounts checked) but not booked.

#include "fiscal/declarations/SintegraReader.h"
#include "framework/routines/Money.h"

#include <QDate>
#include <QString>
#include <functional>

class ImportProblemList;
class TsysDataModules_Fiscal;

namespace sintegra {

// The municipality of every party of Bahia: the file names states, not towns.
inline constexpr int MunicipioBahia = 27400;

// The species of a record's model, as every document of the model is booked
// (fiscal::species::OfModel: "01" "NF", "02" "D", "55" "NFE", ..., anything else "NF").
QString EspecieByModelo(const QString &modelo);
// "5102" → "5.102"; a code shorter than two characters gives "".
QString FormatCFOP(const QString &code);
// A field of cents ("0000000012345" → 123.45); raises SysError naming the line and field when it
// is not all digits (a blank field included).
Money AmountOf(const QString &text, int line, const QString &record, const QString &field);
// The whole rate of a transport document: tax ÷ base × 100, rounded to two decimals and then to a
// whole number half to even (12.5 → 12, 13.5 → 14); 0 when the base is 0.
Money TransportRate(Money base, Money tax);

} // namespace sintegra

class SintegraImport
{
public:
    SintegraImport(TsysDataModules_Fiscal &fiscal, ImportProblemList &problems);

    int empresa = 0;
    int filial = 0;
    int usuario = 0;
    int regimeNovos = 0;   // the regime given to new persons ("id_regime" of the company)
    bool aPrazo = true;    // the payment form of the documents created
    QDate referencia;      // the month whose branch data (its CNPJ) the file must match

    // Asked after every hundred lines with how far the reading got; false stops the run
    // (SysError "Operação cancelada pelo usuário !!!", nothing booked).
    std::function<bool(qint64 done, qint64 total)> progress;

    enum class Outcome { Committed, RolledBack, NoRecords };
    // Reads and books the file. NoRecords when it holds no SINTEGRA record at all; raises
    // SysError for a file that cannot be read or is too big, a cancel, or another user's hold
    // on the month (nothing is booked).
    Outcome Run(const QString &fileName);

    // What the last run booked.
    int DocumentsCreated = 0;
    int LinesBooked = 0;

private:
    struct Pass;
    // One reading and booking of the file in the transaction open; the outcome it calls for.
    Outcome runOnce(const QString &fileName);
    QString ownCnpj() const;
    void readFile(const QString &fileName, int half, const std::function<void(const TLoadSintegra::Line &)> &take);
    void preparePass(Pass &pass);
    TsysDataModules_Fiscal &m_fiscal;
    ImportProblemList &m_problems;
};
