#pragma once
// DeclarationRecord, LoadDeclaration, StoreDeclaration, LoadDeclarationBranches, Accountant: the
// parts the monthly declarations (DMA, DME) share: the typed record of a branch and month kept
// through its "P"/"U" procedure, the branches a file declares (the picker's walk with the
// branch's register and parameters), the checks and closing record of their files, the
// accountants, and the switch of the editing controls.
//
// Only the data differ between the screens: the field table, the procedure and the keys.

#include "framework/routines/FixedWidth.h"
#include "framework/routines/Money.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class CompanyBranchSelection;
class QComboBox;
class QWidget;
class TsysDataModules;
class TsysDataModules_Fiscal;

namespace db {
class Value;
}

enum class DeclarationFieldType { Integer, Date, Text, Money };

struct DeclarationField
{
    QString name;
    DeclarationFieldType type = DeclarationFieldType::Text;
};
using DeclarationFields = QList<DeclarationField>;

// One record of a declaration table: a value per field of its table (null until set).
class DeclarationRecord
{
public:
    explicit DeclarationRecord(const DeclarationFields &fields = {});

    const DeclarationFields &Fields() const { return m_fields; }
    bool Has(const QString &field) const { return m_index.contains(field.toUpper()); }
    // An unknown field raises SysError: the field tables are the program's, not the user's.
    QVariant Value(const QString &field) const;
    void SetValue(const QString &field, const QVariant &value);
    bool IsNull(const QString &field) const { return Value(field).isNull(); }
    Money AsMoney(const QString &field) const;     // null: 0
    int AsInteger(const QString &field) const;     // null: 0
    QString AsString(const QString &field) const;  // null: ""
    QDate AsDate(const QString &field) const;

    // Every field null, nothing pending.
    void Clear();
    // A change not stored yet.
    bool Modified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }

private:
    DeclarationFields m_fields;
    QHash<QString, int> m_index;
    QList<QVariant> m_values;
    bool m_modified = false;
};

using DeclarationKey = QList<QPair<QString, QVariant>>;

// Reads the stored record of the key (the procedure's first inputs, without the "P") with PTIPO
// "P" and copies every non-null output "R" + field into the record, so the defaults the caller
// set stay where nothing is stored. Not modified afterwards.
void LoadDeclaration(TsysDataModules &dm, const QString &procedure, const DeclarationKey &key,
                     DeclarationRecord &record);
// Stores the record with PTIPO "U": every field as input "P" + field, a zero amount as null (the
// declaration keeps only what was typed). Runs in the main transaction (begun here when none is
// open, rolled back on failure); the record is then not modified.
void StoreDeclaration(TsysDataModules &dm, const QString &procedure, DeclarationRecord &record);

// ------------------------------------------------------------- branches to declare
// The 38 fields of each branch a file declares, copied from SP_LOCATE_FILIAL and
// sp_locate_parametro_filial.
const QStringList &DeclarationBranchFields();
using DeclarationBranch = QHash<QString, QVariant>;
// The branches the picker's walk yields (selection null: the current branch), each with its
// register at the date and its parameters. Raises "Nenhuma Empresa Selecionada !" when a
// selection chooses nothing.
QList<DeclarationBranch> LoadDeclarationBranches(TsysDataModules_Fiscal &fiscal,
                                                 const CompanyBranchSelection *selection, int currentCompany,
                                                 int currentBranch, const QDate &date);

// ---------------------------------------------------------------- the file's blocks
// Raises "A Empresa [ (e,f) - name ] não está com o mês apurado !" unless the branch's month is
// assessed: the files declare the books' figures.
void CheckMonthAssessed(TsysDataModules_Fiscal &fiscal, const DeclarationBranch &branch, const QDate &month);
// Writes one branch's block; a value that does not fit its field is told with the branch named
// as well ("A Empresa [ (e,f) - name ]: ..."), since the file holds one block per branch.
void WriteBranchBlock(const DeclarationBranch &branch, const std::function<void()> &write);
// A digits field's value: the digits of the text (none: the field's zeros).
fixedwidth::Value DigitsField(const QString &text);
// The closing record 99 (REGISTRO, EMPRESAS: the count of branches declared), then the file
// takes its name.
void CloseDeclarationFile(fixedwidth::FileWriter &out, const fixedwidth::RecordLayout &layout99, int branches);

// -------------------------------------------------------------------- municipalities
// The five-digit code by which the state's declarations name a municipality (its
// MU_CODIGO_ESTADUAL, held beside its IBGE code; one registered by hand under a five-digit id
// and without an IBGE code answers its id). A municipality without one, or with one of
// more than five digits, raises SysError naming the municipality, whose it is (`whose`: "da
// filial", "do contador"), the declaration, and where the code is typed.
qint64 StateMunicipalityCode(TsysDataModules &dm, int municipio, const QString &declaration, const QString &whose);

// --------------------------------------------------------------------- accountants
struct Accountant
{
    int id = 0;
    int municipio = 0;
    QString nome, crc, cpf, endereco, bairro, numero, telefone, cep;
};
// "select * from contador order by co_nome".
QList<Accountant> LoadAccountants(TsysDataModules &dm);
// The accountant of that id; raises SysError(message) when there is none (a null id included).
const Accountant &CheckContador(const QList<Accountant> &accountants, const QVariant &id, const QString &message);
// Fills a combo with the accountants: the id as item data, the name as text, and a drop-down
// list with the columns "Nome", "Código", "C.R.C." and "C.P.F.".
void FillAccountantCombo(QComboBox *combo, const QList<Accountant> &accountants);

// ------------------------------------------------------------------ editing switch
// Enables or disables the editing controls: `painted` ones also take the window colour when
// enabled and the button-face colour when disabled, `plain` ones (check boxes) only change state.
void SetDeclarationEditable(const QList<QWidget *> &painted, const QList<QWidget *> &plain, bool editable);
