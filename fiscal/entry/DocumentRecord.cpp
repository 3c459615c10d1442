/*
 * Builds the editing record of one document kind: a header table with its query and insert
 * procedure, a line detail and a product detail, plus an instalment detail when the kind has an
 * instalment table. A saver writes the header and its details, and a DocumentEntry reacts to the
 * header's events. The constructor wires these in order: details, then saver, then entry. Only
 * after that are the handlers set and the table opened. New, Load, Save and Delete go through the
 * saver, with the entry's hooks run around them.
 */
#include "fiscal/entry/DocumentRecord.h"

#include "framework/datamodule/DataModule.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/db/StatementBatch.h"

#include <optional>

namespace entry {

namespace {

// New rows go through the detail's insert procedure; changed and deleted ones by their key.
auto insertsThrough(StoredProc &insertProc)
{
    // The handler keeps only a pointer, so the procedure must outlive the query that holds it;
    // DocumentRecord keeps both as members.
    StoredProc *proc = &insertProc;
    return [proc](TDetailQuery &d, UpdateKind k) {
        if (k == UpdateKind::Insert) {
            // Over a server the rows wait for the save's next request, and go with the next
            // detail's rows (or the commit) in one.
            std::optional<db::WritesWait> wait;
            // With no connection no wait is made, so the insert runs at once; the wait only lasts
            // for this one insert.
            if (d.connection())
                wait.emplace(*d.connection());
            d.InsertThrough(*proc);
        } else {
            // Changed and deleted rows are written by the query's UpdateKeyFields.
            d.ApplyRecord(k);
        }
    };
}

} // namespace

void SetUpLineQuery(const DocumentKind &kind, TDetailQuery &lines, StoredProc &insertProc)
{
    lines.setObjectName(QStringLiteral("qryItem"));
    lines.setSql(kind.LineSelect());
    lines.UpdateTable = kind.lineTable;
    // Changed and deleted lines are found by the key they were read with.
    lines.UpdateKeyFields = kind.lineKeyFields;
    insertProc.setStoredProcName(kind.lineInsertProc);
    lines.OnUpdateRecord = insertsThrough(insertProc);
}

void SetUpProductQuery(const DocumentKind &kind, TDetailQuery &products)
{
    products.setObjectName(QStringLiteral("qryItemProduto"));
    products.setSql(kind.ProductSelect());
    products.UpdateTable = kind.productTable;
    products.UpdateKeyFields = kind.productKeyFields;
    // Plain statements on all columns.
    products.OnUpdateRecord = {};
}

void SetUpInstallmentQuery(const DocumentKind &kind, TDetailQuery &installments, StoredProc &insertProc)
{
    installments.setObjectName(QStringLiteral("QryParcela_imobilizado"));
    installments.setSql(kind.InstallmentSelect());
    installments.UpdateTable = kind.installmentTable;
    installments.UpdateKeyFields = kind.installmentKeyFields;
    insertProc.setStoredProcName(kind.installmentInsertProc);
    installments.OnUpdateRecord = insertsThrough(insertProc);
}


namespace {

class DocumentSaver : public RecordSaver
{
public:
    DocumentSaver(TSysTable &t, db::Connection &c) : RecordSaver(t, c) {}
    DocumentEntry *entry = nullptr;
    void WriteDelete() override
    {
        RecordSaver::WriteDelete();
        // Null until the DocumentRecord constructor sets it, so a delete before then skips the
        // entry's hook.
        if (entry)
            entry->AfterWriteDelete();
    }
};

} // namespace

// Delegates with the connection of the entry data.
DocumentRecord::DocumentRecord(const DocumentKind &kind, const EntryData &data, EntryPrompts &prompts,
                               const AccessRights *rights)
    : DocumentRecord(kind, data, data.data.conn(), prompts, rights)
{
}

DocumentRecord::DocumentRecord(const DocumentKind &kind, const EntryData &data, db::Connection &c,
                               EntryPrompts &prompts, const AccessRights *rights)
    : query(&c), insertProc(&c, kind.headerInsertProc), lineInsertProc(&c), installmentInsertProc(&c), lines(&c),
      products(&c), installments(&c)
{
    kind.defineHeader(table);
    table.KeyGenerator = kind.headerKeyGenerator;
    table.SetQuery(&query);
    table.AccessItem = rights;
    SetUpLineQuery(kind, lines, lineInsertProc);
    SetUpProductQuery(kind, products);
    // A kind without instalments (sales) has no instalment detail.
    const bool withInstallments = !kind.installmentTable.isEmpty();
    if (withInstallments)
        SetUpInstallmentQuery(kind, installments, installmentInsertProc);
    // All three details get the header as master, and a kind without instalments has it cleared
    // again below.
    for (TDetailQuery *d : {&lines, &products, &installments})
        d->MasterSource = &table;
    auto s = std::make_unique<DocumentSaver>(table, c);
    // A raw pointer is kept before ownership moves to saver, so the entry can be handed to the
    // saver's subclass later.
    DocumentSaver *ds = s.get();
    saver = std::move(s);
    saver->InsertProc = &insertProc;
    saver->Details << &lines << &products;
    if (withInstallments)
        saver->Details << &installments;
    else
        installments.MasterSource = nullptr;
    entry = std::make_unique<DocumentEntry>(data, kind, table, lines, &products,
                                            withInstallments ? &installments : nullptr, *saver, prompts);
    ds->entry = entry.get();
    // A new header empties the details first, so a new document never starts with the previous
    // document's lines.
    table.afterInsertHandler = [this](MemoryDataSet &) {
        saver->EmptyDetails();
        entry->HeaderAfterInsert();
    };
    table.afterEditHandler = [this](MemoryDataSet &) { entry->HeaderAfterEdit(); };
    table.beforePostHandler = [this](MemoryDataSet &) { entry->HeaderBeforePost(); };
    // The table opens only after the handlers are set, so opening it already triggers them.
    table.open();
    saver->CollectDetails(nullptr);
    entry->Start();
}

DocumentRecord::~DocumentRecord() = default;

void DocumentRecord::New()
{
    saver->StartNewRecord();
}

void DocumentRecord::Load(int documentId)
{
    // Documents are loaded by ID_LANCAMENTO alone.
    saver->LoadRecord({QStringLiteral("ID_LANCAMENTO")}, {documentId});
    entry->RecordLoaded();
}

void DocumentRecord::Save()
{
    // The entry prepares the record before the saver writes it.
    entry->PrepareSave();
    saver->SaveRecord();
}

void DocumentRecord::Delete()
{
    saver->DeleteRecord();
    // The details are reopened so that they stop showing the deleted document's rows.
    saver->ReopenDetails();
}

QStringList DocumentRecord::Messages() const
{
    QStringList l;
    // The cast is needed because Errors is only reachable through a non-const table.
    auto &t = const_cast<TSysTable &>(table);
    for (int i = 0; i < t.Errors().Count(); ++i)
        l << t.Errors().Items(i).Message;
    return l;
}

} // namespace entry
