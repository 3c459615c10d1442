#pragma once
// DmsFile: writes the monthly municipal services declaration (DMS, ".DFI") of one branch without
// a window: IN, then H01/L01 (services rendered), H02/L02 (services taken), H03/L03 (services
// rendered through fiscal printers) and F, in the field tables of dms::Layout(). TsysDlgDMS
// (DmsDialog.h) is its screen.
//
//   DmsFile w(conn, *sysDataModules_Fiscal);
//   w.KeepGoing = [&] { qApp->processEvents(); return running; };   // tested between documents
//   if (w.Write(options) == DmsFile::Result::Done) ShowWarning("DMS gerada com SUCESSO !");
//
// The file is written to a temporary name and renamed at the end, so a refusal (a value that does
// not fit its field, named with the branch, the document, the record and the field), a failure
// or a cancel leaves any earlier file as it was.

#include "framework/routines/FixedWidth.h"

#include <QDate>
#include <QString>
#include <functional>

class TsysDataModules_Fiscal;

namespace db {
class Connection;
}

namespace dms {

// The field tables: "IN", "H" (H01/H02/H03), "L01", "L02", "L03", "F".
const fixedwidth::RecordLayout &Layout(const QString &record);

// The service types of the screen: "SG - Outros Serviços Tributados pelo ISS" ... ; the code is
// the item's first two letters.
QStringList ServiceTypes();

// The person's document of the L01/L02 lines (15 characters): the digits of the CNPJ, or of the
// CPF when the CNPJ has one digit or none; a CNPJ (14 digits) is written "0" + digits, a CPF (11)
// as its first nine digits, "0000" and its last two. Empty when the person has neither; a
// document of any other length is refused (SysError naming the person).
QString PersonDocument(int pessoa, const QString &cgc, const QString &cpf);

// The situation of an L01 line: the stored one, else "C" (observation holds "CANC"), "R" (no rate
// or no tax), "F" (fixed ISS), "P" (nothing exempt) or "I".
struct ServiceLine
{
    QString situacao;        // LA_SITUACAO
    QString motivoCanc;      // LA_MOTIVO_CANC
    QString observacao;      // IT_OBSERVACAO
    Money aliquota, imposto, isentas;
};
QString Situation(const ServiceLine &line, bool issFixo);
// The cancellation reason (9 characters) of an L01 line.
QString CancellationReason(const ServiceLine &line);

} // namespace dms

struct DmsOptions
{
    int empresa = 0;
    int filial = 0;
    int ano = 0;
    int mes = 0;
    QString folder;          // the file's folder; the name comes from the branch (FileName)
    QString tipoServico;     // "SG", "AD", "ED", "NP", "SU"
};

// What the branch gives the file: the CGA parts and the CNPJ as digits, zero-filled.
struct DmsBranch
{
    QString cnpj;            // 14
    QString cgaInscricao;    // 6
    QString cgaOrdem;        // 3
    QString cgaDigito;       // 2
    qint64 atividade = 0;    // PAR_ATIVIDADE_MUNICIPAL
    bool issFixo = false;    // PAR_ALIQ_FIXA_ISS = "S"
};

class DmsFile
{
public:
    enum class Result { Done, Cancelled };

    DmsFile(db::Connection &conn, TsysDataModules_Fiscal &fiscal);

    // Asked before every document; false cancels the run, and no file is written.
    std::function<bool()> KeepGoing;

    // The branch's values at the first day of the month. A CGA part that is not made of digits
    // or is longer than its field, a CNPJ of more than 14 digits or an activity code that is not
    // a number is refused naming the value.
    DmsBranch Branch(const DmsOptions &options);
    // folder + CGA inscription, order and digit + "_" + mmyyyy + "_" + service type + ".DFI".
    static QString FileName(const QString &folder, const DmsBranch &branch, int mes, int ano,
                            const QString &tipoServico);

    // Raises SysError (FixedWidthError, FileWriteError, db::DbError) on a refusal or failure;
    // "Não foi informado o código de Atividade!!!" before any file is touched.
    Result Write(const DmsOptions &options);

    QString LastFileName;    // the file of the last run
    int Lines = 0;           // lines of the last complete file, F included

private:
    db::Connection &m_conn;
    TsysDataModules_Fiscal &m_fiscal;
};
