#pragma once
// SintegraWriter: writes the SINTEGRA file of one branch and period, without a window: records
// 10 and 11 of the branch, 50/51/53 of the invoices, 60M/60A of the fiscal printer days, 61 of
// the consumer notes (D1) and CF-e, 70/71 of the transport documents and 90 with the totals, in
// the tables of SintegraLayouts.h. TsysDlgSintegra (SintegraDialog.h) is its screen. A note
// gives one record 50 per CFOP and rate and one record 51, 53 and 70 per CFOP (OneRecordPerRate),
// so that the import reads back what is written; an entry the branch issued itself (its NF-e's
// key, goods from abroad) is written as its own issue ("P").
//
//   SintegraWriter w(conn, *sysDataModules_Fiscal);
//   w.Warning = [](const QString &m) { ShowWarning(m); };       // blank branch fields
//   w.KeepGoing = [&] { qApp->processEvents(); return running; }; // cancel between rows
//   if (w.Write(options) == SintegraWriter::Result::Done) ShowInfo("Sintegra gerado com SUCESSO !");
//
// The file is written to a temporary name and renamed at the end: a refusal (a value that does
// not fit its field, named by record, field and document), a failure or a cancel leaves any
// earlier file as it was.
//
// The month is read by sintegra::MonthReader (SintegraMonthReader.h), a day at a time, and each
// line goes to the records (MonthPass) it makes: records 50 are written as they come, purchases
// before sales, and the records of the later passes wait in spill files of their own
// (SintegraSpill.h) until their turn, so that the file keeps its order; the counts of record 90
// are kept on the way. All of it is read in one stable view.

#include "framework/routines/Money.h"

#include <QDate>
#include <QString>
#include <functional>

class TsysDataModules_Fiscal;

namespace db {
class Connection;
}

namespace sintegra {

// The membership test of species and series, which the database keeps as CHAR(3): the trimmed
// code occurs, ignoring case, within the list text ("PDV_ECF_PV_CMR_BPR"). An empty code is in
// no list.
bool CodeIn(const QString &code, const QString &list);

// The last six digits of a number: the layout's number fields hold six (a 9-digit NF-e
// number 123456789 is written 456789).
qint64 LastSixDigits(qint64 number);

// The CNPJ of the issuer of an NF-e, from its access key (digits 7 to 20 of the 44); empty for a
// key that is not one.
QString IssuerOfAccessKey(const QString &key);

} // namespace sintegra

struct SintegraOptions
{
    int empresa = 0;
    int filial = 0;
    QDate inicio;
    QDate fim;
    QString uf;              // the UF filter; empty for none
    bool retificadora = false;
    bool ocultarSerie = false;
    QString fileName;
};

class SintegraWriter
{
public:
    enum class Result { Done, Cancelled };

    SintegraWriter(db::Connection &conn, TsysDataModules_Fiscal &fiscal);

    // Told once per blank branch field: "O campo [ Fax da filial ] está em branco !"; the run goes on.
    std::function<void(const QString &)> Warning;
    // Asked between every row read and every group written; false cancels the run.
    std::function<bool()> KeepGoing;

    // Raises SysError (FixedWidthError, FileWriteError, db::DbError) on a refusal or failure.
    Result Write(const SintegraOptions &options);

    // The lines of each record type written by the last complete run.
    int Count50 = 0, Count51 = 0, Count53 = 0, Count60 = 0, Count61 = 0, Count70 = 0, Count71 = 0;
    int TotalLines() const { return Count50 + Count51 + Count53 + Count60 + Count61 + Count70 + Count71 + 3; }

private:
    struct Impl;
    db::Connection &m_conn;
    TsysDataModules_Fiscal &m_fiscal;
};
