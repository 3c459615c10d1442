#pragma once
// FiscalExport: the fiscal export file for the accounting product: a header, per branch its "00"
// record, the document lines of purchases "01", sales "02", services rendered "03" and taken
// "15", and the assessed months as "04" (one per tax written) and "05" (other revenues). The
// record tables (ExportLayouts) drive the writer and the tests. The run reads in one read-only
// snapshot transaction, checks a cancel callback between rows, and writes through a temporary
// file: the file under the user's name appears only when the whole export succeeded.

#include "framework/db/Value.h"
#include "framework/routines/FixedWidth.h"

#include <QDate>
#include <QList>
#include <QString>
#include <functional>

class TsysDataModules;
class TsysDataModules_Fiscal;
namespace db {
class Statement;
}

struct ExportBranch
{
    int empresa = 0, filial = 0;
    QString empresaCaption;   // EM_NOMERAZAO
    QString nodeCaption;      // "%d - %s" of branch id and FL_NOME
};

struct ExportOptions
{
    QList<ExportBranch> branches;   // in the wizard tree's order
    QDate inicial, final;
    bool compraVenda = true, servico = true, servicoTomado = true, apuracao = true;
    QString path;
    QDate today;                    // the export's date in the header
    QString systemName = QStringLiteral("Pelmora");
};

namespace exportlayout {
const fixedwidth::RecordLayout &Header();      // 86
const fixedwidth::RecordLayout &Branch();      // "00", 132
const fixedwidth::RecordLayout &Document();    // "01", "02", 439
const fixedwidth::RecordLayout &Service();     // "03", "15", 456
const fixedwidth::RecordLayout &Assessment();  // "04", 386
const fixedwidth::RecordLayout &OtherRevenue();// "05", 170
} // namespace exportlayout

// The default export file: the user's documents folder and "Pelmora.exp" (the program's own
// folder is not writable for a user on Linux).
QString DefaultExportPath();

// The value of a row's column by name, or def when the row has no such column or its value is
// empty: null, blank text, a zero number or the zero date (30/12/1899).
db::Value FieldOrDefault(const db::Statement &row, const QString &name, const db::Value &def);
// The same by the column's position (found once per statement); -1 stands for a missing column.
db::Value FieldOrDefault(const db::Statement &row, int column, const db::Value &def);
// Whether a tax of that period kind and digit is assessed in the month.
bool IsAssessmentMonth(int month, QChar periodKind, QChar periodDigit);
// The first month of the tax's period that ends in the month.
int PeriodStartMonth(int month, QChar periodKind);

// A run the user cancelled: nothing was written under the user's name.
class ExportCancelled : public SysError
{
public:
    ExportCancelled() : SysError(QStringLiteral("Exportação cancelada")) {}
};

class FiscalExport
{
public:
    FiscalExport(TsysDataModules &dm, TsysDataModules_Fiscal &fiscal) : m_dm(dm), m_fiscal(fiscal) {}

    // Asked before every row and month: true stops the run (ExportCancelled, no file).
    std::function<bool()> Cancelled;

    // Writes the whole file; raises (and leaves any earlier file alone) on a refusal, a month
    // not assessed, a database error or a cancel.
    void RunExport(const ExportOptions &options);
    void ExportData(fixedwidth::FileWriter &out, const ExportOptions &options);
    enum class DocumentKind { Compra, Venda, Servico, ServicoTomado };
    void WriteDocumentLines(fixedwidth::FileWriter &out, DocumentKind kind, int empresa, int filial,
                            const QDate &inicial, const QDate &final);
    void WriteAssessment(fixedwidth::FileWriter &out, int empresa, int filial, const QDate &inicial,
                         const QDate &final);

private:
    void checkCancel();
    TsysDataModules &m_dm;
    TsysDataModules_Fiscal &m_fiscal;
};
