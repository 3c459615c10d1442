#pragma once
// DocumentRecord: a document of one kind without a screen (header, tax lines, products and
// instalments with their save engine and entry engine), and the set-up of a kind's detail
// queries that the screens share with it.

#include "fiscal/entry/DocumentEntry.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/dataset/StoredProc.h"

#include <QStringList>
#include <memory>

namespace entry {

// A document without a screen: header, lines, products and instalments with their save
// engine and entry engine, for imports, benchmarks and tests. The header is opened empty;
// New() starts a document, Load() reads one, Save() and Delete() write through the engine.
class DocumentRecord
{
public:
    // On the framework data module's connection.
    DocumentRecord(const DocumentKind &kind, const EntryData &data, EntryPrompts &prompts, const AccessRights *rights);
    DocumentRecord(const DocumentKind &kind, const EntryData &data, db::Connection &connection, EntryPrompts &prompts,
                   const AccessRights *rights);
    ~DocumentRecord();

    TSysTable table;
    SqlQuery query;
    StoredProc insertProc;
    StoredProc lineInsertProc;
    StoredProc installmentInsertProc;
    TDetailQuery lines;
    TDetailQuery products;
    TDetailQuery installments;
    std::unique_ptr<RecordSaver> saver;
    std::unique_ptr<DocumentEntry> entry;

    void New();
    void Load(int documentId);
    // PrepareSave then the saver's save (SilentAbort when messages were listed).
    void Save();
    void Delete();
    QStringList Messages() const;
};

// The detail queries of a kind, set up as the screens and DocumentRecord use them: their
// statements, update tables and keys, and the insert procedures of new rows.
void SetUpLineQuery(const DocumentKind &kind, TDetailQuery &lines, StoredProc &insertProc);
void SetUpProductQuery(const DocumentKind &kind, TDetailQuery &products);
void SetUpInstallmentQuery(const DocumentKind &kind, TDetailQuery &installments, StoredProc &insertProc);

} // namespace entry
