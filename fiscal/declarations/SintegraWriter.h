#pragma once
// SintegraWriter: writes the SINTEGRA file of one branch and period, without a window: records
// 10 and 11 of the branch, 50/51/53 of the invoices, 60M/60A of the fiscal printer days, 61 of
// the consumer notes (D1) and CF-e, 70/71 of the transport documents and 90 with the totals, in
// the tables of SintegraLayouts.h. TsysDlgSintegra (SintegraDialog.h) is its screen.
//
//   SintegraWriter w(conn, *sysDataModules_Fiscal);
//   w.Warning = [](const QString &m) { ShowWarning(m); };       // blank branch fields
//   w.KeepGoing = [&] { qApp->processEvents(); return running; }; // cancel between rows
//   if (w.Write(options) == SintegraWriter::Result::Done) ShowWarning("Sintegra gerado com SUCESSO !");
//
// The file is written to a temporary name and renamed at the end: a refusal (a value that does
// not fit its field, named by record, field and document), a failure or a cancel leaves any
// earlier file as it was.
//
// The lines of each movement are read once, in one statement prepared once, and grouped by
// document, tax, fiscal code and rate; the groups are then written pass after pass in the
// record order of the layout.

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

// The statement that reads every line of a movement (sales when `exits`, else purchases) of a
// branch period, with its document, person, state, tax kind and fiscal class: parameters :e
// (company), :f (branch), :d1 and :d2 (the period).
QString MovementStatement(bool exits);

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
