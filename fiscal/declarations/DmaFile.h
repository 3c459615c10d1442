#pragma once
// DmaFile, TDMA, DmaClassLines, DmaStockFields, ComputeDmaAssessment: the DMA, the monthly ICMS
// declaration of the state of Bahia, as a text file: per declared branch a block of records 00 to
// 88 from the assessed books and the figures typed on the DMA screen, then the trailer 99.
//
// Every record is a table of fields (fixedwidth::RecordLayout) written through the framework's
// FileWriter: a temporary file renamed into place when the whole file is written, code page 1252,
// CR LF. A value that does not fit (a negative amount, an amount or identifier too wide) is
// refused with a message naming the branch, the record and the field, and the earlier file is
// left as it was. The file is never read back by the system.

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

// The period a "Mensal" node of the DMA tree stands for: the regime's taxes the file reads and
// the month.
struct TDMA
{
    int IdIcms = 0;      // the regime's tax of type "02"
    int IdSubst = 0;     // "00"
    int IdDifAliq = 0;   // "01"
    int IdCofins = 0;    // "04"
    QChar Periodo = QLatin1Char('1');
    qint16 Mes = 0;
};

// The state whose declaration this is: its entries and exits by state leave it out, and exits
// to other states count under the branch's own municipality.
inline constexpr char DmaState[] = "BA";
// A branch's DMA without its accountant: the message says where accountants are registered.
inline constexpr char DmaWithoutAccountant[] =
    "DMA sem contador ! Os contadores são cadastrados em Cadastro > Contador e escolhidos na DMA.";

// ------------------------------------------------------------------------- tables
// The DMA line of a fiscal class in each region (in the state, other states, abroad).
struct DmaClassLine
{
    const char *classe;
    std::array<int, 3> line;
};
// Entries (record 10): the twelve classes "00" to "11", lines 01 to 09.
const QList<DmaClassLine> &DmaClassLines();
// Exits (record 11): eleven classes (no "02"), lines 01 to 07.
const QList<DmaClassLine> &DmaClassLinesExits();

// The seven stock rows in record 12's line order, with their caption and three fields.
struct DmaStockRow
{
    const char *caption;
    const char *taxed, *exempt, *other;
};
const QList<DmaStockRow> &DmaStockFields();

// The declaration record (sp_dma) and the stock record (sp_dma_estoque), field by field.
const DeclarationFields &DmaFields();
const DeclarationFields &DmaStockTableFields();
// The defaults of a declaration with nothing stored: layout 2000, the balance at the month's
// last day, the four flags "N".
void ApplyDmaDefaults(DeclarationRecord &dma, const QDate &monthLastDay);
// The keys of the two procedures.
DeclarationKey DmaKey(int empresa, int filial, const QDate &month, QChar periodo);
DeclarationKey DmaStockKey(int empresa, int filial, const QDate &month, QChar periodo, QChar tipo);

// ------------------------------------------------------------- ICMS assessment (14, 15)
struct DmaAssessmentInputs
{
    TsysDataModules_Fiscal::OutroDebCre adjustments;   // of ICMS
    TsysDataModules_Fiscal::SaldoImposto icms;         // Balance(ICMS)
    TsysDataModules_Fiscal::SaldoImposto difAliq;      // Balance(DIF. ALIQ.)
    Money debitTax;    // tax of the assessed ICMS exits
    Money creditTax;   // tax of the assessed ICMS entries
};

struct DmaAssessment
{
    // Record 14.
    Money debitTax, otherDebits, creditReversals, creditTax, otherCredits, debitReversals, difPrevious;
    // Record 15.
    Money difValue, totalDebits, totalCredits, toPay, icmsBalance, difToPay;
};

// The arithmetic of records 14 and 15: total debits = debit tax + other debits + credit
// reversals; the other debits written lose DIF. ALIQ.'s value when both are positive (the totals
// keep the full amount); total credits = ICMS's previous balance + credit tax + other credits +
// debit reversals; to pay = debits − credits when not negative. Each figure is taken in cents
// first, so the totals and the balance written are those of the figures written.
DmaAssessment ComputeDmaAssessment(const DmaAssessmentInputs &in);

// ---------------------------------------------------------------------- the writer
class DmaFile
{
public:
    DmaFile(TsysDataModules &dm, TsysDataModules_Fiscal &fiscal);

    // Writes the file for the branches (in order) and the month of the node: nothing is written
    // under fileName unless every branch's block is. Raises SysError with the message to show:
    // a month not assessed ("A Empresa [ (%d,%d) - %s ] não está com o mês apurado !"), no
    // accountant (DmaWithoutAccountant), a value that does not fit (naming branch, record and
    // field), a file that cannot be written.
    void Write(const TDMA &node, int year, const QList<DeclarationBranch> &branches,
               const QList<Accountant> &accountants, const QString &fileName);

    // Tested between branches; false stops the run without a file.
    std::function<bool()> KeepGoing;
    // Lines of the last file written.
    int LineCount() const { return m_lines; }

private:
    TsysDataModules &m_dm;
    TsysDataModules_Fiscal &m_fiscal;
    int m_lines = 0;
};

// The table of a record type ("00" .. "99"); null for a type the file does not have.
const fixedwidth::RecordLayout *DmaLayoutOf(const QString &type);

// The default file: "ADMA.TXT" in the user's home folder.
QString DefaultDmaFileName();
