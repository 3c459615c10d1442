#include "fiscal/exchange/IntegrationRun.h"

#include "fiscal/common/ImportProblemList.h"
#include "framework/db/Connection.h"

void TIntegracao::AddProblem(const QString &key, const QString &text, int kind)
{
    if (ErroImportacao)
        ErroImportacao->AddMessage(key, text, kind);
}

IntegrationOutcome RunIntegration(db::Connection &writes, const ImportProblemList &list,
                                  const std::function<void()> &work)
{
    writes.startTransaction();
    try {
        work();
        if (list.IsEmpty()) {
            writes.commit();
            return IntegrationOutcome::Committed;
        }
    } catch (...) {
        // A failed commit leaves the transaction open: it goes the same way.
        if (writes.inTransaction())
            writes.rollback();
        throw;
    }
    writes.rollback();
    return IntegrationOutcome::RolledBack;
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
