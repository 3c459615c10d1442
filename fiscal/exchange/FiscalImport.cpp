#include "fiscal/exchange/FiscalImport.h"
#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/exchange/FiscalImportParts.h"
#include "framework/routines/SysError.h"

using namespace fiscalimport;

FiscalImport::FiscalImport(TsysDataModules_Fiscal &fiscal, ImportProblemList &problems)
    : m_fiscal(fiscal), m_problems(problems)
{
}

FiscalImport::~FiscalImport() = default;

FiscalImport::Statements &FiscalImport::st()
{
    if (!m_st) {
        m_st = std::make_unique<Statements>(m_fiscal.connection(), empresa, usuario);
        m_st->together = writesTogether.value_or(m_fiscal.connection().isRemote());
    }
    return *m_st;
}

void FiscalImport::AddLineProblem(const QString &key, const QString &text)
{
    m_lineProblem = true;
    m_problems.AddMessage(key, QStringLiteral("Linha %1::%2").arg(five(m_lineNumber), text), ImportProblemList::Error);
}

bool FiscalImport::cfopExists(const QString &cfop)
{
    if (const auto it = m_cfops.constFind(cfop); it != m_cfops.constEnd())
        return it.value();
    st().cfop.bind(QStringLiteral("c"), cfop);
    const bool found = entry::FirstInt(st().cfop) > 0;
    m_cfops.insert(cfop, found);
    return found;
}

bool FiscalImport::costCentreExists(int id)
{
    if (const auto it = m_costCentres.constFind(id); it != m_costCentres.constEnd())
        return it.value();
    st().costCentre.bind(QStringLiteral("e"), empresa);
    st().costCentre.bind(QStringLiteral("c"), id);
    const bool found = entry::FirstInt(st().costCentre) > 0;
    m_costCentres.insert(id, found);
    return found;
}

int FiscalImport::accountingConfiguration(const QString &cfop)
{
    if (const auto it = m_configs.constFind(cfop); it != m_configs.constEnd())
        return it.value();
    st().config.bind(QStringLiteral("e"), empresa);
    st().config.bind(QStringLiteral("c"), cfop);
    const int id = entry::FirstInt(st().config);
    m_configs.insert(cfop, id);
    return id;
}

int FiscalImport::serviceConfiguration()
{
    if (!m_serviceConfig) {
        st().serviceConfig.bind(QStringLiteral("e"), empresa);
        m_serviceConfig = entry::FirstInt(st().serviceConfig);
    }
    return *m_serviceConfig;
}

int FiscalImport::firstCostCentre()
{
    if (!m_firstCostCentre) {
        st().firstCostCentre.bind(QStringLiteral("e"), empresa);
        m_firstCostCentre = entry::FirstInt(st().firstCostCentre);
    }
    return *m_firstCostCentre;
}

bool FiscalImport::regimeTax(int taxId, bool service, entry::TaxFlags &flags)
{
    MemoryDataSet *table = service ? m_fiscal.tbImposto_Servico : m_fiscal.tbImposto_Entrada;
    if (table && entry::RegimeTaxFlags(*table, taxId, flags))
        return true;
    AddLineProblem(QString::number(taxId) + QStringLiteral("Imposto"),
                   QStringLiteral("Código do Imposto não existe para o regime tributário do estabelecimento !"));
    return false;
}

// ------------------------------------------------------------------------ the run

void FiscalImport::keepLine()
{
    for (const MonthReopener::Month &m : m_lineMonths)
        m_months.Add(m.empresa, m.filial, m.month);
    DocumentsCreated += m_lineDocuments;
    m_undo.clear();
}

void FiscalImport::dropLine()
{
    // What the line added to the caches is gone from the database with the savepoint.
    for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it)
        (*it)();
    m_undo.clear();
}

// A block's lines, and the run as it stood when the block began.
struct FiscalImport::Block
{
    // A block grows while its lines go through clean, and starts small again after one was taken back.
    static constexpr std::size_t kFirst = 8, kMost = 256;
    bool open = false;
    std::size_t limit = kFirst;
    std::vector<std::pair<QString, int>> lines;
    std::vector<MonthReopener::Month> months;   // of its kept lines
    ImportProblemList problems;
    int posted = 0, refused = 0, documents = 0;
    std::size_t pending = 0;
    // The new purchase and sale documents of its lines, not looked up when their first line came:
    // each is looked up when the block ends (blockDocumentsBookedBefore).
    struct NewDocument
    {
        QString key;   // in m_runDocuments
        int filial = 0, pessoa = 0;
        QString especie, serie;   // the species as fiscal::IdentityPart gives it
        qint64 numero = 0;
        bool entrada = false;
        QDate month;   // the booking month's first day
    };
    std::vector<NewDocument> newDocuments;
};

FiscalImport::Block &FiscalImport::block()
{
    if (!m_block)
        m_block = std::make_unique<Block>();
    return *m_block;
}

void FiscalImport::startBlock()
{
    Block &b = block();
    st().blockSavepoint.execute();
    st().batchWrites(true);
    m_deferDocuments = true;
    b.open = true;
    b.lines.clear();
    b.months.clear();
    b.problems = m_problems;
    b.posted = LinesPosted;
    b.refused = LinesRefused;
    b.documents = DocumentsCreated;
    b.pending = m_pendingDocuments.size();
    b.newDocuments.clear();
    m_undo.clear();
}

void FiscalImport::endBlock()
{
    if (!m_block || !m_block->open)
        return;
    Block &b = *m_block;
    // What the block's lines left waiting goes now, inside the block: a refusal of it is told
    // as its line's own by the block written again line by line.
    // A new document whose key the books already hold (another import's) is booked as the lines
    // alone book it: the block is written again line by line, each line looking its document up.
    try {
        if (blockDocumentsBookedBefore()) {
            m_lookUpEachDocument = true;
            replayBlock();
            return;
        }
        writeOpenDocument();
        st().writes.send();
    } catch (const db::DbError &e) {
        if (e.isRetryable())
            throw;
        replayBlock();
        return;
    }
    st().batchWrites(false);
    m_deferDocuments = false;
    st().blockRelease.execute();
    b.open = false;
    b.newDocuments.clear();
    for (const MonthReopener::Month &m : b.months)
        m_months.Add(m.empresa, m.filial, m.month);
    b.lines.clear();
    b.months.clear();
    m_undo.clear();
    b.limit = std::min(b.limit * 2, Block::kMost);
}

void FiscalImport::replayBlock()
{
    Block &b = block();
    // The database, the caches and the run as the block found them (what still waited is
    // dropped: the roll-back takes back what it would have written)...
    m_open.reset();
    m_deferDocuments = false;
    st().writes.clear();
    st().batchWrites(false);
    st().blockRollback.execute();
    b.newDocuments.clear();
    dropLine();
    m_problems = b.problems;
    LinesPosted = b.posted;
    LinesRefused = b.refused;
    DocumentsCreated = b.documents;
    m_pendingDocuments.resize(std::min(m_pendingDocuments.size(), b.pending));
    // ... and its lines once more, each under its own savepoint.
    const std::vector<std::pair<QString, int>> lines = std::move(b.lines);
    b.lines.clear();
    b.months.clear();
    for (const auto &[text, number] : lines)
        processLineAlone(text, number);
    st().blockRelease.execute();
    b.open = false;
    b.limit = Block::kFirst;
}

namespace {

// A control character (a NUL, a tab, ...) inside a record: the field it lies in (by the record's
// table) and its code, or nothing. Such a byte used to cut the name it stood in when stored.
std::optional<QString> controlCharacterFault(const QString &text)
{
    const auto at = std::find_if(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    if (at == text.end())
        return std::nullopt;
    const int column = int(at - text.begin()) + 1;
    const fixedwidth::RecordLayout &layout =
        text.startsWith(QLatin1String("01")) ? importlayout::Participant() : importlayout::Document();
    QString where = QStringLiteral("coluna %1").arg(column);
    for (const fixedwidth::Field &f : layout.fields())
        if (column >= f.start && column < f.start + f.width) {
            where = QStringLiteral("campo %1 (colunas %2-%3)").arg(f.name).arg(f.start).arg(f.start + f.width - 1);
            break;
        }
    return QStringLiteral("Registro %1, %2: caractere de controle (código %3) no texto; corrija o arquivo")
        .arg(text.left(2), where)
        .arg(at->unicode());
}

} // namespace

void FiscalImport::runLine(const QString &text)
{
    m_lineMonths.clear();
    m_lineDocuments = 0;
    m_lineWrites = 0;
    // Refused whole, naming its field: nothing of such a line is written, cut or not.
    if (const std::optional<QString> fault = controlCharacterFault(text)) {
        AddLineProblem(QString::number(m_lineNumber) + QStringLiteral("controle"), *fault);
        return;
    }
    // Writes of earlier lines of the block that still wait go with this line's first statement:
    // a refusal then may be theirs, and the block is written again line by line.
    const bool earlierWaiting = st().writes.waiting() > 0 || m_open;
    try {
        ImportParticipantLine(text);
        ImportDocumentLine(text);
    } catch (const db::DbError &e) {
        if (earlierWaiting)
            noteWrite();
        lineDbError(e);
    }
}

void FiscalImport::processLine(const QString &text, int lineNumber)
{
    m_line = text;
    m_lineNumber = lineNumber;
    m_lineProblem = false;
    const QString type = text.left(2);
    if (type == QLatin1String("08") || type == QLatin1String("09")) {
        endBlock();
        ImportEcfLine(text);   // written when the reduction ends
        return;
    }
    // The branch records were read with the header; any other type is one this import does not know.
    if (type == QLatin1String("00"))
        return;
    if (type != QLatin1String("01") && type != QLatin1String("07") && !isDocumentRecord(type)) {
        ++UnknownRecords;
        return;
    }
    Block &b = block();
    if (!b.open)
        startBlock();
    const std::size_t undoMark = m_undo.size();
    runLine(text);
    b.lines.emplace_back(text, lineNumber);
    if (!m_lineProblem) {
        b.months.insert(b.months.end(), m_lineMonths.begin(), m_lineMonths.end());
        DocumentsCreated += m_lineDocuments;
        ++LinesPosted;
    } else if (m_lineWrites == 0) {
        // Refused before it wrote anything: nothing of it is in the database to take back, only
        // what it added to the caches.
        for (std::size_t i = m_undo.size(); i > undoMark; --i)
            m_undo[i - 1]();
        m_undo.resize(undoMark);
        ++LinesRefused;
    } else {
        replayBlock();
        return;
    }
    if (b.lines.size() >= b.limit)
        endBlock();
}

void FiscalImport::processLineAlone(const QString &text, int lineNumber)
{
    m_line = text;
    m_lineNumber = lineNumber;
    m_lineProblem = false;
    m_undo.clear();
    // The line's savepoint; a failure that ends the run takes the line back on its way out.
    struct LineSavepoint
    {
        Statements &st;
        bool open = true;
        explicit LineSavepoint(Statements &s) : st(s) { st.lineSavepoint.execute(); }
        ~LineSavepoint()
        {
            if (open && st.c.inTransaction())
                try {
                    end(false);
                } catch (...) {
                    // The run's owner rolls the whole run back then.
                }
        }
        void end(bool keep)
        {
            open = false;
            if (keep) {
                st.lineRelease.execute();
            } else {
                st.lineRollback.execute();
                st.lineRelease.execute();
            }
        }
    } sp(st());
    runLine(text);
    if (m_lineProblem) {
        sp.end(false);
        dropLine();
        ++LinesRefused;
    } else {
        sp.end(true);
        keepLine();
        ++LinesPosted;
    }
}

QString FiscalImport::contribuinte(int pessoa)
{
    if (const auto it = m_contribuintes.constFind(pessoa); it != m_contribuintes.constEnd())
        return it.value();
    db::Statement &q = st().update(QStringLiteral("select re_contribuinte from representante where id_empresa = :e "
                                                  "and id_representante = :p"));
    q.bind(QStringLiteral("e"), empresa);
    q.bind(QStringLiteral("p"), pessoa);
    QString c;
    q.open();
    if (q.next())
        c = q.value(0).toString().trimmed();
    q.close();
    m_contribuintes.insert(pessoa, c);
    return c;
}

QString FiscalImport::differenceParameter(int filial)
{
    auto it = m_parameters.find(filial);
    if (it == m_parameters.end())
        it = m_parameters.insert(filial, m_fiscal.Get_ParametroFilial(empresa, filial, QStringLiteral("PAR_DIFERENCA_CONTABIL"),
                                                                      QStringLiteral("N"))
                                             .toString());
    return it.value();
}

void FiscalImport::lineDbError(const db::DbError &e)
{
    if (e.isRetryable())
        throw;   // the error being handled, to the retry that owns the transaction
    // The refusal in the words of every import, named with its line as the file's problems are
    // ("Linha 00003::...").
    AddLineProblem(QString::number(m_lineNumber) + QStringLiteral("Banco"), entry::RefusalText(QString(), e));
}

void FiscalImport::beginRun()
{
    LinesPosted = LinesRefused = UnknownRecords = DocumentsCreated = 0;
    m_months.Clear();
    m_reduction.reset();
    m_undo.clear();
    m_block.reset();
    m_persons.clear();
    m_municipios.clear();
    m_ecfs.clear();
    m_ecfNames.clear();
    m_reductionDays.clear();
    m_ecfRenames = 0;
    m_cfops.clear();
    m_costCentres.clear();
    m_configs.clear();
    m_ufs.clear();
    m_serviceConfig.reset();
    m_firstCostCentre.reset();
    m_contribuintes.clear();
    m_parameters.clear();
    m_runDocuments.clear();
    m_itemLines.clear();
    m_pendingDocuments.clear();
    m_open.reset();
    m_deferDocuments = false;
    m_lookUpEachDocument = false;
    m_icms = m_fiscal.GetImpostoByTipo(fiscal::taxtype::Icms);
    m_ipi = m_fiscal.GetImpostoByTipo(fiscal::taxtype::Ipi);
    m_subst = m_fiscal.GetImpostoByTipo(fiscal::taxtype::Subst);
    m_iss = m_fiscal.GetImpostoByTipo(fiscal::taxtype::Iss);
    m_difal = m_fiscal.GetImpostoByTipo(fiscal::taxtype::DifAliquota);
    m_antecipacao = m_fiscal.GetImpostoByTipo(fiscal::taxtype::Antecipacao);
}

FiscalImport::Outcome FiscalImport::ImportEntries(const QString &path)
{
    db::Connection &conn = m_fiscal.connection();
    if (conn.inTransaction())
        return importEntriesOnce(path, false);
    // The whole file again after another user's conflicting transaction, from the problems the
    // list held before it.
    const ImportProblemList before = m_problems;
    Outcome outcome = Outcome::Committed;
    m_conflictLine = 1;
    try {
        db::RunRetryingConflicts(conn, m_fiscal.WriteOptions(), [&] {
            m_problems = before;
            outcome = importEntriesOnce(path, true);
        }, m_fiscal.Retry);
    } catch (const db::ConflictGiveUp &e) {
        throw ImportRunError(QStringLiteral("Erro: linha %1:: %2").arg(five(m_conflictLine), e.message()));
    }
    return outcome;
}

FiscalImport::Outcome FiscalImport::importEntriesOnce(const QString &path, bool retried)
{
    int lineNumber = 1;
    try {
        beginRun();
        ImportFile file(path);
        QString first;
        file.next(first);
        const Line h(importlayout::Header(), first);
        if (h["SISTEMA"].compare(QStringLiteral("Pelmora"), Qt::CaseInsensitive) != 0)
            throw SysError(QStringLiteral("Arquivo inválido !!!"));
        lineNumber = 2;
        if (clientePadrao <= 0 || regimePadrao <= 0)
            throw SysError(QStringLiteral("Você precisa informar no cadastro de empresa o Cliente Padrão e o Regime "
                                          "Tributário Padrão !!!"));
        lineNumber = 1;
        db::Connection &conn = m_fiscal.connection();
        db::TransactionScope tx(conn);
        // The run's own savepoint: a No at the end takes back the run alone, also inside a
        // transaction some caller opened.
        db::Savepoint run(conn);
        m_st = std::make_unique<Statements>(conn, empresa, usuario);
        m_st->together = writesTogether.value_or(conn.isRemote());
        // The file is read line by line as the lines are booked, never held whole.
        for (QString text; file.next(text);) {
            ++lineNumber;
            // A blank line (a trailing one, or one left in the middle) ends nothing: the file is
            // read to its end.
            if (!text.trimmed().isEmpty()) {
                if (!text.startsWith(QStringLiteral("09")))
                    flushReduction();
                processLine(text, lineNumber);
            }
            if (progress)
                progress(lineNumber + 1);
            if (cancelled && cancelled())
                throw SysError(QStringLiteral("Operação cancelada pelo usuário !!!"));
        }
        endBlock();
        flushReduction();
        flushDocumentTotals();
        m_st.reset();
        if (!m_problems.IsEmpty() && !(keepValid && keepValid())) {
            run.rollback();
            tx.rollback();
            return Outcome::RolledBack;
        }
        m_months.Apply(m_fiscal);
        run.release();
        tx.commit();
        return Outcome::Committed;
    } catch (const db::DbError &e) {
        m_st.reset();
        m_reduction.reset();
        // A conflict with another user goes to the retry that owns the transaction.
        if (retried && e.isRetryable()) {
            m_conflictLine = lineNumber;
            throw;
        }
        // Any other refusal of the database, told in our words.
        throw ImportRunError(entry::RefusalText(QStringLiteral("Erro: linha %1:").arg(five(lineNumber)), e));
    } catch (const std::exception &e) {
        m_st.reset();
        m_reduction.reset();
        throw ImportRunError(QStringLiteral("Erro: linha %1:: %2").arg(five(lineNumber), errorText(e)));
    }
}
