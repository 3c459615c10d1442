#pragma once
// The two registers of the progressive tables the assessment formulas read, on one
// master-and-brackets class:
//
//   TDlgCadTabela        "Cadastro de Tabela e Faixas"              rate tables (TABELA) and their
//                        brackets by exercise (FAIXA_TABELA): range, total rate, fixed amount and
//                        the share of each tax; the total rate follows the shares (RateBrackets.h)
//   TDlgCadTabelaFator   "Cadastros de Tabelas, Faixas e Fatores"   factor tables (TABELA_FATOR) whose
//                        brackets (TABELA_FATOR_FAIXA) name, for a value range, the rate table to
//                        use, chosen by its description
//
// MasterBracketsRegister holds what both share: the table's code and description (a descriptor
// of DescribedRegister), the grid "Faixas" of its brackets, newest exercise first, kept in cached
// updates and written with the table (new brackets through the brackets' insert procedure, the
// others by statements keyed by the brackets' old key), the rows of years other than the newest
// shaded (the year taken again for every table loaded), entering the grid puts the table into
// edit, Insert adds a bracket and Delete (or Ctrl+Del) removes the selected one after a question.
// A bracket needs its exercise (and, in a factor table, its rate table).

#include "fiscal/registers/DescribedRegister.h"
#include "fiscal/registers/DetailGrid.h"

class QTableView;

// The brackets of one master-and-brackets register.
struct BracketsSpec
{
    QString select;                        // the brackets of the table shown (":<master key>")
    QString table;                         // the brackets' table
    QStringList keyFields;                 // their key, located by its old values
    QString insertProc;
    QString masterKey;                     // the master's key field, copied into each bracket
    QList<QPair<QString, QString>> columns;   // the grid's columns and titles; other fields hidden
    QStringList requiredFields;            // a bracket without one of these is refused
    QString deleteQuestion;
};

// The grid's model: the brackets of years other than the noted one are shaded.
class BracketsModel : public DataSetModel
{
    Q_OBJECT
public:
    using DataSetModel::DataSetModel;
    int NotedYear = 0;
    bool RowShaded(int row) const;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

class MasterBracketsRegister : public DescribedRegister
{
    Q_OBJECT
public:
    MasterBracketsRegister(const RegisterDescriptor &master, const BracketsSpec &brackets,
                           const AccessRights *accessItem, QWidget *parent);

    const BracketsSpec &Brackets() const { return m_brackets; }
    TDetailQuery *qryFaixa = nullptr;
    StoredProc *spInsertFaixa = nullptr;
    DetailGrid *Faixas = nullptr;
    QTableView *gridFaixas = nullptr;
    BracketsModel *gridFaixasModel = nullptr;

    // The year whose brackets are not shaded (that of the newest bracket of the table shown).
    int NotedYear() const { return gridFaixasModel->NotedYear; }
    // Removes the selected bracket after the question, while the table is in edit.
    void DeleteBracket() { Faixas->DeleteSelected(); }

    void SaveRecord() override;

protected:
    void FormCreate() override;
    void defTableBeforePost() override;
    // A field of the bracket being edited changed.
    virtual void BracketFieldChanged(DataField &) {}
    // A new bracket starts.
    virtual void NewBracket(MemoryDataSet &) {}

private:
    BracketsSpec m_brackets;
};

RegisterDescriptor TabelaDescriptor();
BracketsSpec FaixaTabelaSpec();
RegisterDescriptor TabelaFatorDescriptor();
BracketsSpec FaixaTabelaFatorSpec();

class TDlgCadTabela : public MasterBracketsRegister
{
    Q_OBJECT
public:
    explicit TDlgCadTabela(const AccessRights *accessItem = nullptr, QWidget *parent = nullptr);
    ~TDlgCadTabela() override;

protected:
    // The total rate follows the seven shares; the ISS share changes nothing.
    void BracketFieldChanged(DataField &field) override;
    // The eight shares start at 0.
    void NewBracket(MemoryDataSet &bracket) override;
};

class TDlgCadTabelaFator : public MasterBracketsRegister
{
    Q_OBJECT
public:
    explicit TDlgCadTabelaFator(const AccessRights *accessItem = nullptr, QWidget *parent = nullptr);
    ~TDlgCadTabelaFator() override;

    // The rate tables, by description.
    SqlQuery *qryTabela = nullptr;

protected:
    void FormCreate() override;
};
