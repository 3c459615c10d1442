#pragma once
// BulkDeletion: deletes, in one transaction, the documents of a company in a date range for the
// chosen branches and document tables, limited to imported documents, typed documents or both,
// and sets every month of the range back to not assessed for each branch. The screen
// TsysDeleteLancamentos (DeleteEntriesScreen.h) gathers the request and shows the outcome.

#include <QDate>
#include <QList>
#include <QString>

class TsysDataModules;
class TsysDataModules_Fiscal;

struct DeletionRequest
{
    int empresa = 0;
    int userId = 0;          // typed documents may only be deleted by a super user
    QDate inicial, final;
    bool importados = true;  // LA_IMPORTACAO "S"
    bool normais = false;    // LA_IMPORTACAO "N" (or none)
    bool saida = false, entrada = false, servico = false, servicoTomado = false;
    QList<int> filiais;      // the branches checked in the picker, in its order
};

class BulkDeletion
{
public:
    BulkDeletion(TsysDataModules &dm, TsysDataModules_Fiscal &fiscal) : m_dm(dm), m_fiscal(fiscal) {}

    // The first refusal of the request, as the screen shows it; empty when it may run.
    static QString Validate(const DeletionRequest &r);
    // True when the user's US_SUPER is "S".
    bool IsSuperUser(int userId) const;

    // Validates (a typed-document deletion by a user who is not super is refused too), then
    // deletes in one transaction on the main connection: the month statuses and the document
    // rows commit together or not at all (their tax lines go with them by the database's
    // cascade). Raises SysError with the refusal, or the database's error after the rollback.
    // Returns the number of documents deleted.
    qint64 Run(const DeletionRequest &r);

private:
    TsysDataModules &m_dm;
    TsysDataModules_Fiscal &m_fiscal;
};
