#include "fiscal/exchange/BulkDeletion.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/db/ConflictRetry.h"

#include "fiscal/exchange/MonthReopener.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/Connection.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"

namespace {

struct DocumentTable
{
    bool DeletionRequest::*chosen;
    const char *table;
    const char *dateColumn;
};

// The order in which the tables are emptied.
const DocumentTable kTables[] = {
    {&DeletionRequest::saida, "LANCAMENTO_SAIDA", "LA_SAIDA"},
    {&DeletionRequest::entrada, "LANCAMENTO_ENTRADA", "LA_ENTRADA"},
    {&DeletionRequest::servico, "LANCAMENTO_SERVICO", "LA_SAIDA"},
    {&DeletionRequest::servicoTomado, "LANCAMENTO_SERVICO_ENT", "LA_SAIDA"},
};

} // namespace

QString BulkDeletion::Validate(const DeletionRequest &r)
{
    if (r.final < r.inicial)
        return QStringLiteral("Data inicial maior que data final !!!");
    if (!r.importados && !r.normais)
        return QStringLiteral("Você precisa selecionar um tipo !!!");
    if (!r.saida && !r.entrada && !r.servico && !r.servicoTomado)
        return QStringLiteral("Você precisa selecionar um Lançamento !!!");
    if (r.filiais.isEmpty())
        return QStringLiteral("É preciso selecionar pelo menos uma filial !!");
    return {};
}

bool BulkDeletion::IsSuperUser(int userId) const
{
    return m_dm.GetUserField(userId, QStringLiteral("US_SUPER")) == QLatin1String("S");
}

qint64 BulkDeletion::Run(const DeletionRequest &r)
{
    const QString refusal = Validate(r);
    if (!refusal.isEmpty())
        throw SysError(refusal);
    // The screen disables the box for other users; the run holds the same rule.
    if (r.normais && !IsSuperUser(r.userId))
        throw SysError(QStringLiteral("Somente o supervisor pode excluir lançamentos normais !"));

    // A document typed by hand may carry no mark at all; it counts as typed.
    QString kindLine;
    if (r.importados && !r.normais)
        kindLine = QStringLiteral("AND LA_IMPORTACAO = 'S'");
    else if (r.normais && !r.importados)
        kindLine = QStringLiteral("AND (LA_IMPORTACAO = 'N' OR LA_IMPORTACAO IS NULL)");

    QStringList branchLines;
    for (int i = 0; i < r.filiais.size(); ++i)
        branchLines << (i ? QStringLiteral("OR ") : QString()) + QStringLiteral("(ID_FILIAL = :FILIAL%1)").arg(i);

    db::Connection &c = m_dm.conn();
    qint64 deleted = 0;
    // Tried again, whole, after another user's conflicting transaction on the documents.
    db::RunRetryingConflicts(c, m_fiscal.WriteOptions(), [&] {
        // Every month of the range, for each branch: a range from December to January reopens both.
        MonthReopener reopen;
        for (int filial : r.filiais)
            reopen.AddRange(r.empresa, filial, r.inicial, r.final);
        reopen.Apply(m_fiscal);

        deleted = 0;
        for (const DocumentTable &t : kTables) {
            if (!(r.*t.chosen))
                continue;
            const QString date = QString::fromLatin1(t.dateColumn);
            QStringList sql{QStringLiteral("DELETE FROM ") + QLatin1String(t.table),
                            QStringLiteral("WHERE (ID_EMPRESA = :EMPRESA) AND"),
                            QStringLiteral("(%1 >= :DATAINICIAL AND %1 <= :DATAFINAL) AND").arg(date),
                            QStringLiteral("(")};
            sql << branchLines << QStringLiteral(")");
            if (!kindLine.isEmpty())
                sql << kindLine;
            db::Statement st(c, sql.join(QLatin1Char('\n')));
            st.bind(QStringLiteral("EMPRESA"), r.empresa);
            st.bind(QStringLiteral("DATAINICIAL"), r.inicial);
            st.bind(QStringLiteral("DATAFINAL"), r.final);
            for (int i = 0; i < r.filiais.size(); ++i)
                st.bind(QStringLiteral("FILIAL%1").arg(i), r.filiais[i]);
            st.execute();
            deleted += st.rowsAffected();
        }
    }, m_fiscal.Retry);
    return deleted;
}
