#pragma once
// TIntegracao, RunIntegration: the base of the integration runs with the sibling products
// (ManagementIntegration.h, AccountingIntegration.h) and the one way a run is wrapped in its
// transaction.
//
// A run writes through one connection only, inside one transaction that RunIntegration opens
// on it; it collects its problems in the run's ImportProblemList and never stops at one. At
// the end the transaction is committed when the list stayed empty and rolled back otherwise
// (a warning rolls back too: the user sees the list and runs again), and any exception rolls
// back and is passed on. Nothing of a run is ever kept half-written.
//
//   ImportProblemList &list = ...;
//   TIntegracaoZimberFiscal run(...);
//   run.ErroImportacao = &list;
//   IntegrationOutcome r = RunIntegration(sysDataModules->conn(), list, [&] { run.Execute(); });

#include "framework/db/ConflictRetry.h"

#include <QDate>
#include <QString>
#include <functional>

class ImportProblemList;

namespace db {
class Connection;
}

class TIntegracao
{
public:
    virtual ~TIntegracao() = default;
    virtual void Execute() = 0;

    QDate DataInicial, DataFinal;
    ImportProblemList *ErroImportacao = nullptr;   // the run's problem list, not owned

    // Documents a run found already integrated by an earlier run and skipped.
    int Skipped() const { return m_skipped; }

protected:
    void AddProblem(const QString &key, const QString &text, int kind = 0);
    int m_skipped = 0;
};

enum class IntegrationOutcome { Committed, RolledBack };

// Starts a transaction on `writes` (which must have none open), runs the work, then commits
// when the list is empty and rolls back otherwise. An exception rolls back and is passed on.
// Another user's conflicting transaction runs the work again from its start (policy): the work
// must begin afresh each time (a new run, an empty list).
IntegrationOutcome RunIntegration(db::Connection &writes, const ImportProblemList &list,
                                  const std::function<void()> &work, const db::RetryPolicy &policy = {});

// The closing message of a run that committed: "Integração Concluída !!!", and when
// documents integrated by an earlier run were skipped, how many.
QString IntegrationDoneMessage(int skipped);
