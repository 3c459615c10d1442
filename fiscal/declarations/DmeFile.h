#pragma once
// DmeFile, TDME, DmeFigures, YearStart/PeriodEnd: the DME, the yearly declaration of the economic
// movement of small companies under the state's SimBahia regime, as a text file: per declared
// branch the records 00 to 05 (and 30/31 for transport companies) from the figures typed on the
// DME screen and the books accumulated from 1 January to the end of the chosen month, then the
// trailer 99.
//
// Every record is a table of fields (fixedwidth::RecordLayout) written through the framework's
// FileWriter: a temporary file renamed into place when the whole file is written, code page 1252,
// CR LF. A value that does not fit (a negative amount, an amount or identifier too wide, a state
// registration of more than 8 digits) is refused with a message naming the branch, the record and
// the field, and the earlier file is left as it was.

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/declarations/DeclarationRecords.h"
#include "framework/routines/Money.h"

#include <QChar>
#include <QDate>
#include <QList>
#include <QString>
#include <array>
#include <functional>

class TsysDataModules;

namespace fixedwidth {
class RecordLayout;
}

// The period a "Mensal" node of the DME tree stands for.
struct TDME
{
    int IdIcms = 0;       // the regime's tax of type "02"
    int IdSimbahia = 0;   // "10" (0: the regime has none)
    QChar Periodo = QLatin1Char('1');
    qint16 Mes = 0;
};

// The window of a declaration: kind 1 is the first half-year (1 January to the end of the month,
// 30 June from June on), kind 2 the year (1 July / the end of the month, 31 December in December);
// any other kind gives a null date.
QDate YearStart(int kind, const QDate &date);
QDate PeriodEnd(int kind, const QDate &date);

// The figures of records 02 to 04 and of the printed report: 16 rows of three columns. Column 1
// holds the declared value, column 2 a second value that stays zero, column 0 their sum (rows 10
// and 11 keep zero there).
struct DmeFigures
{
    std::array<std::array<Money, 3>, 16> value{};
    // Zero from the given column to column 2, in every row but 10 and 11.
    void Clear(int fromColumn);
    void Total();
    Money at(int row, int column) const { return value[size_t(row)][size_t(column)]; }
};
// The figures of the last run (the last branch's), which the printed report shows.
DmeFigures &LastDmeFigures();

// The declaration record (sp_dme) field by field; its defaults when nothing is stored (layout
// 2000, the balance at the month's last day, every flag "N", the amounts 0); its key.
const DeclarationFields &DmeFields();
void ApplyDmeDefaults(DeclarationRecord &dme, const QDate &monthLastDay);
DeclarationKey DmeKey(int empresa, int filial, const QDate &month, QChar periodo);

class DmeFile
{
public:
    DmeFile(TsysDataModules &dm, TsysDataModules_Fiscal &fiscal);

    // Writes the file for the branches (in order) and the month of the node: nothing is written
    // under fileName unless every branch's block is. Raises SysError with the message to show: a
    // month not assessed ("A Empresa [ (%d,%d) - %s ] não está com o mês apurado !"), no
    // accountant ("DME sem contador !"), a value that does not fit (naming branch, record and
    // field), a file that cannot be written. withService: "Enviar com serviço".
    void Write(const TDME &node, int year, bool withService, const QList<DeclarationBranch> &branches,
               const QList<Accountant> &accountants, const QString &fileName);

    // The figures after the run (those of the last branch); also kept in LastDmeFigures().
    const DmeFigures &Figures() const { return m_figures; }
    // The tax accumulated in the year of the last branch (record 01), which the report shows.
    Money AccumulatedTax() const { return m_accumulated; }
    int LineCount() const { return m_lines; }

private:
    TsysDataModules &m_dm;
    TsysDataModules_Fiscal &m_fiscal;
    DmeFigures m_figures;
    Money m_accumulated;
    int m_lines = 0;
};

// The table of a record type ("00" .. "05", "30", "31", "99"); null for a type the file does not have.
const fixedwidth::RecordLayout *DmeLayoutOf(const QString &type);

// The default file: "ADME.TXT" in the user's home folder.
QString DefaultDmeFileName();
