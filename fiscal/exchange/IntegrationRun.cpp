#include "fiscal/exchange/IntegrationRun.h"

#include "fiscal/common/ImportProblemList.h"
#include "framework/db/Connection.h"
#include "framework/routines/Errors.h"

void TIntegracao::AddProblem(const QString &key, const QString &text, int kind)
{
    if (ErroImportacao)
        ErroImportacao->AddMessage(key, text, kind);
}

IntegrationOutcome RunIntegration(db::Connection &writes, const ImportProblemList &list,
                                  const std::function<void()> &work, const db::RetryPolicy &policy)
{
    if (writes.inTransaction())
        throw SysError(QStringLiteral("A integração precisa de uma transação própria."));
    struct Problems {};
    try {
        db::RunRetryingConflicts(writes, db::TransactionOptions{}, [&] {
            work();
            if (!list.IsEmpty())
                throw Problems{};   // rolls the run back
        }, policy);
    } catch (const Problems &) {
        return IntegrationOutcome::RolledBack;
    }
    return IntegrationOutcome::Committed;
}

QString IntegrationDoneMessage(int skipped)
{
    QString text = QStringLiteral("Integração Concluída !!!");
    if (skipped == 1)
        text += QStringLiteral("\r\n1 documento já integrado antes foi ignorado.");
    else if (skipped > 1)
        text += QStringLiteral("\r\n%1 documentos já integrados antes foram ignorados.").arg(skipped);
    return text;
}
