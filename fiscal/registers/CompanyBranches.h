#pragma once
// CompanyBranches: the branches of one company as the companies register edits them, without
// any window. One row per branch, as valid at the working month, in the in-memory table Table()
// (the screen's TbFilial, behind the branch grid and the branch inspector), each with its edit
// state DATA_STATE:
//
//   0 loaded, unchanged          nothing is written
//   1 new branch                 inserted, with its balances, books, numbering and access
//   2 changed                    a new history row from the working month, or a correction
//                                of the row's own month (the history question decides)
//   3 branch removed             every history row of the branch deleted
//   4 this history row removed   the one history row deleted
//
// Removed rows (3, 4) leave the table at once and are kept aside until the save. Every row
// keeps the month it was loaded from (FL_EXERCICIO_LIDO): the correction of a changed row and
// the removal of a history row always touch that row's own month, however many rows were
// edited and in whatever order.
//
// A save, driven by the screen inside one RecordSaver transaction:
//   1. before the transaction: AskHistoryQuestions (each changed row of another month asks
//      once; Cancel stops the save with nothing written);
//   2. in the transaction: Write, on the caller's connection (it neither starts nor ends a
//      transaction and changes nothing in the rows, so a retried attempt writes the same);
//   3. after the commit: the screen loads the branches again (Load) and refreshes the fiscal
//      data module; after a failure the rows keep their states for the next attempt.
//
// Posting a row runs the register's row checks (RowFault) and stamps it with the user and
// the time; the checks stay off while a save walks the rows.

#include "framework/routines/Money.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

class MemoryDataSet;
class DataField;
class StoredProc;
class NewCompanyDefaults;

namespace db {
class Connection;
class ProcedureCall;
} // namespace db

namespace branchstate {
inline constexpr int Loaded = 0;
inline constexpr int New = 1;
inline constexpr int Changed = 2;
inline constexpr int Removed = 3;
inline constexpr int HistoryRemoved = 4;
} // namespace branchstate

class CompanyBranches : public QObject
{
    Q_OBJECT
public:
    explicit CompanyBranches(QObject *parent = nullptr);
    ~CompanyBranches() override;

    // The visible rows (states 0, 1 and 2), open from the start.
    MemoryDataSet *Table() const { return m_table; }

    // --- the context, set by the screen when it is created
    QDate WorkingMonth;            // first day of the working month
    int CurrentEmpresa = 0;        // the context's company and branch (balance date rule)
    int CurrentFilial = 0;
    int UserId = 0;                // stamps the rows, owns the new branches' access
    // The state of a municipality, from the screen's look-up; empty when it is not there.
    std::function<QString(int municipio)> StateOfMunicipality;
    // Whether the tax offices' register ("Cadastro > Infaz") holds any office: a branch needs one
    // only then (a new database has none to choose). Unset: always.
    std::function<bool()> InfazRegistered;

    // --- loading: every branch of the company as valid at the working month, with its
    // parameters (also a branch without any), its opening ICMS and IPI balances and last
    // year's gross revenue. An empty or unknown company gives an empty table.
    void Load(db::Connection &c, int empresa);
    void Clear();
    int Empresa() const { return m_empresa; }

    // --- the edits of the screen's actions
    // A new branch: head office when the table is empty, valid from the working month.
    void AddBranch(int empresa);
    // The current row goes into edit (state 0 becomes 2, valid from the working month).
    void EditCurrent(int empresa);
    // Removes the current row: a new one is simply dropped, another one goes aside in state 3
    // (the branch) or 4 (its history row).
    void RemoveCurrent(bool historyRowOnly);

    // The rows of a state, the removed ones included.
    int CountInState(int state) const;
    bool HasChanges() const;
    // Head offices among the rows kept (a removed head office no longer counts).
    int HeadOffices() const;

    // --- checks
    // The first fault of the current row, in the register's order, or an empty text.
    QString RowFault() const;
    // The history question of a changed row, by row of the table.
    QString HistoryQuestion(int row) const;
    // The rows whose change needs the question: changed rows of a month other than the working one.
    QList<int> RowsAskingHistory() const;
    // Asks each of them (ask returns MessageBoxProvider's Yes, No or Cancel) and keeps the
    // answers for Write. False on Cancel: no answer is kept.
    bool AskHistoryQuestions(const std::function<int(const QString &question)> &ask);
    void ClearAnswers() { m_answers.clear(); }

    // --- the walk, inside the caller's transaction on c
    struct WriteResult
    {
        QList<int> insertedBranches;    // ids of the new branches
        bool currentBranchChanged = false;
    };
    // Writes every row with a state. For a company saved new, empresa is its new id.
    // Raises EsysDatabaseError for a removal refused (a branch with documents) and passes on
    // any database error; in both cases the caller rolls back.
    WriteResult Write(db::Connection &c, int empresa);

    // 1 December of the year before the balances' year: the working year for the context's
    // company and branch, the year of the row's month for any other.
    QDate BalanceDate(int empresa, int filial, const QDate &exercicio) const;

    // The names of the table's fields that the branch procedures take (FL_, PAR_, ids).
    static const QStringList &FieldNames();

private:
    struct Removed
    {
        int seq = 0;
        int state = 0;
        int filial = 0;
        QDate exercicio;   // the row's own month
        QString nome;
    };
    class Procedures;

    void buildFields();
    void afterEdit();
    void beforePost();
    int seqOf(int row) const;
    int taxOfType(db::Connection &c, int regime, const QString &tipo);
    void writeBalances(db::Connection &c, int empresa, int filial, const QDate &exercicio);
    void refuseWhenBranchHasDocuments(db::Connection &c, int empresa, int filial, const QString &nome,
                                      bool historyRowOnly);

    MemoryDataSet *m_table;
    QList<Removed> m_removed;
    QHash<int, bool> m_answers;   // by row sequence: true a new history row, false a correction
    QHash<QString, int> m_taxOfType;
    int m_empresa = 0;
    int m_nextSeq = 1;
    bool m_walking = false;
    std::unique_ptr<Procedures> m_procs;
};
