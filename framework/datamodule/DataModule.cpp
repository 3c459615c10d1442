#include "framework/datamodule/DataModule.h"

#include "framework/config/DatabaseAliases.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/WaitCursor.h"
#include "framework/db/DbError.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/config/Configuration.h"
#include "framework/routines/MessageBoxes.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QListWidget>
#include <QRegularExpression>
#include <QVBoxLayout>

TsysDataModules *sysDataModules = nullptr;

namespace {

const char *const kLogOperationNames[] = {"Inclusão", "Exclusão", "Alteração"};

std::function<QString(const QStringList &, const QString &)> g_selectAliasHandler;

db::ConnectParams paramsFromContext(const QString &database)
{
    db::ConnectParams p;
    p.database = database;
    if (sysControl) {
        if (!sysControl->LoginServerName.isEmpty())
            p.user = sysControl->LoginServerName;
        p.password = sysControl->PasswordServer;
        p.pageCacheMb = sysControl->PageCacheMB;
    }
    return p;
}

// Table names reach SQL only from the program itself; still, refuse anything that is not a
// plain identifier rather than build a statement around it.
bool isPlainIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]{0,62}$"));
    return re.match(name).hasMatch();
}

QString valueText(const db::Value &v)
{
    if (v.isNull())
        return {};
    switch (v.type()) {
    case db::Value::Type::Decimal:
        return v.toDecimal().toString();
    case db::Value::Type::Date:
        return display::dateText(v.toDate());
    case db::Value::Type::DateTime:
        return display::dateTimeText(v.toDateTime());
    default:
        return v.toString();
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TsysDatabase

TsysDatabase::TsysDatabase(const QString &componentName, const QString &databaseName, const QString &aliasName)
    : ComponentName(componentName), DatabaseName(databaseName), AliasName(aliasName)
{
}

void TsysDatabase::Open()
{
    const QString database = GetAliasServerName(AliasName);
    if (database.isEmpty())
        throw db::DbError(db::DbError::Kind::DatabaseMissing,
                          QStringLiteral("O alias \"%1\" não tem banco de dados configurado (%2).")
                              .arg(AliasName, DatabaseAliases::FileName()));
    Open(paramsFromContext(database));
}

void TsysDatabase::Open(const db::ConnectParams &params)
{
    m_conn.close();
    m_conn.open(params);
    m_conn.setAutoTransactionOptions(TransactionOptions);
}

void TsysDatabase::Close()
{
    m_conn.close();
}

void TsysDatabase::StartTransaction()
{
    m_conn.startTransaction(TransactionOptions);
}

void TsysDatabase::StartReadTransaction()
{
    db::TransactionOptions reads = TransactionOptions;
    reads.committedAsItRuns = true;
    m_conn.startTransaction(reads);
}

void TsysDatabase::Commit()
{
    m_conn.commit();
}

void TsysDatabase::Rollback()
{
    m_conn.rollback();
}

// ---------------------------------------------------------------------------------------------
// TsysDataModules

TsysDataModules::TsysDataModules(QObject *owner)
    : QObject(owner),
      ValtriServer(new TsysDatabase(QStringLiteral("ValtriServer"), QStringLiteral("vtnDatabase"), QString())),
      ValtConection(new TsysDatabase(QStringLiteral("ValtConection"), QStringLiteral("vtnNative"), QString())),
      ValtriKolvar(new TsysDatabase(QStringLiteral("ValtriKolvar"), QStringLiteral("vtnKolvar"), QStringLiteral("kolvar"))),
      ValtriPelmora(new TsysDatabase(QStringLiteral("ValtriPelmora"), QStringLiteral("vtnPelmora"), QStringLiteral("pelmora"))),
      ValtriPagon(new TsysDatabase(QStringLiteral("ValtriPagon"), QStringLiteral("vtnPagon"), QStringLiteral("Pagon"))),
      ValtriZimber(new TsysDatabase(QStringLiteral("ValtriZimber"), QStringLiteral("vtnZimber"), QStringLiteral("zimber")))
{
    setObjectName(QStringLiteral("sysDataModules"));
}

TsysDataModules::~TsysDataModules()
{
    for (TsysDatabase *d : {ValtriZimber, ValtriPagon, ValtriPelmora, ValtriKolvar, ValtConection, ValtriServer})
        delete d;
    if (sysDataModules == this)
        sysDataModules = nullptr;
}

TsysDatabase *TsysDataModules::DatabaseByName(const QString &databaseName) const
{
    for (TsysDatabase *d : {ValtriServer, ValtriPelmora, ValtriZimber, ValtriKolvar, ValtriPagon})
        if (d->DatabaseName.compare(databaseName, Qt::CaseInsensitive) == 0)
            return d;
    return nullptr;
}

void TsysDataModules::ConnectDatabase()
{
    WaitCursor cursor;
    ValtriServer->Close();
    ValtConection->Close();

    const QString systemName = sysControl ? sysControl->SystemName : QStringLiteral("Pelmora");
    const QString serverName = sysControl ? sysControl->ServerName : systemName;

    // The check connection goes to the alias of the system's own name; it only proves that the
    // database answers, and its failure is told before the main connection is tried.
    const QString nativeDatabase = GetAliasServerName(systemName);
    try {
        if (nativeDatabase.isEmpty())
            throw db::DbError(db::DbError::Kind::DatabaseMissing,
                              QStringLiteral("alias \"%1\" sem banco de dados em %2")
                                  .arg(systemName, DatabaseAliases::FileName()));
        ValtConection->Open(paramsFromContext(nativeDatabase));
    } catch (const db::DbError &e) {
        const QString crlf = QStringLiteral("\r\n");
        ShowError(QStringLiteral(" Erro de conexção com Connection [ IBDAC ] verifique o zimber.ini se o Servername = Zimber, ") + crlf
                  + QStringLiteral(" ou Pelmora.ini o Servername = Pelmora, ") + crlf
                  + QStringLiteral(" ou Kolvar.ini ServerName = Kolvar,") + crlf
                  + QStringLiteral(" Erro: ") + e.message() + crlf
                  + QStringLiteral("======================== Dados Capturados Zimber.ini =======================>") + crlf
                  + QStringLiteral(" ServerName Capturado : ") + serverName + crlf
                  + QStringLiteral(" HostName   Capturado : ") + nativeDatabase + crlf
                  + QStringLiteral("======================== Dados IBDAC =======================================>") + crlf
                  + QStringLiteral(" Database             : ") + nativeDatabase
                  + QStringLiteral("============================================================================>"));
        m_terminateRequested = true;
    }

    QString alias = serverName;
    if (sysControl && sysControl->MultiAlias) {
        alias = SelectAlias(GetAliasNames(), serverName);
        if (alias.isEmpty())
            throw db::DbError(db::DbError::Kind::Usage, QStringLiteral("Nenhum alias selecionado."));
        sysControl->ServerName = alias;
    }
    ValtriServer->AliasName = alias;
    ValtriServer->Open();   // a failure here ends start-up

    if (sysControl) {
        QString host, path;
        if (GetAliasHostAndPath(alias, host, path) && !GetAliasServerName(alias).isEmpty()) {
            sysControl->HostName = host;
            sysControl->HostPath = path;
        }
    }
}

bool TsysDataModules::BeginWork()
{
    if (ValtriServer->InTransaction())
        return false;
    ValtriServer->StartTransaction();
    return true;
}

void TsysDataModules::CommitWork()
{
    if (ValtriServer->InTransaction())
        ValtriServer->Commit();
}

void TsysDataModules::RollbackWork()
{
    if (ValtriServer->InTransaction())
        ValtriServer->Rollback();
}

void TsysDataModules::RunWork(const std::function<void()> &work)
{
    const bool started = BeginWork();
    try {
        work();
    } catch (...) {
        if (started)
            RollbackWork();
        throw;
    }
    if (started)
        CommitWork();
}

void TsysDataModules::RunRead(const std::function<void()> &read)
{
    // Committed also when they fail: each statement may as well commit as it ends (over a
    // server, with no request to start or end the transaction).
    const bool started = !ValtriServer->InTransaction();
    if (started)
        ValtriServer->StartReadTransaction();
    try {
        read();
    } catch (...) {
        // Reads commit what they opened, also when they fail.
        if (started)
            CommitWork();
        throw;
    }
    if (started)
        CommitWork();
}

QList<QPair<QString, QString>> TsysDataModules::currentRow(db::Statement &st) const
{
    QList<QPair<QString, QString>> row;
    for (int i = 0; i < st.columnCount(); ++i)
        row.append({st.columnName(i), valueText(st.value(i))});
    return row;
}

void TsysDataModules::GetUserProperty(int userId)
{
    db::Statement own(conn(), QStringLiteral("select * from propriedade_usuario where id_usuario = ?"));
    own.bind(0, userId);
    own.open();
    if (own.next()) {
        sysControl->SetUserProperties(currentRow(own));
        own.close();
        return;
    }
    // No row of his own: the properties of the user's group.
    db::Statement group(conn(), QStringLiteral(
        "select p.* from propriedade_usuario p inner join usuario u on (p.id_usuario = u.us_grupo) "
        "where u.id_usuario = ?"));
    group.bind(0, userId);
    group.open();
    if (group.next()) {
        sysControl->SetUserProperties(currentRow(group));
        group.close();
    } else {
        sysControl->SetUserProperties({});
    }
}

void TsysDataModules::GetCompanyProperty(const QString &tableName, bool branch)
{
    if (!isPlainIdentifier(tableName))
        throw db::DbError(db::DbError::Kind::Usage, QStringLiteral("Nome de tabela inválido: %1").arg(tableName));
    QString sql = QStringLiteral("select * from %1 where id_empresa = ?").arg(tableName);
    if (branch)
        sql += QStringLiteral(" and id_filial = ?");
    db::Statement st(conn(), sql);
    st.bind(0, int(sysControl->Empresa));
    if (branch)
        st.bind(1, int(sysControl->Estabelecimento));
    st.open();
    if (st.next()) {
        sysControl->SetCompanyProperties(currentRow(st));
        st.close();
    } else {
        sysControl->SetCompanyProperties({});
    }
}

void TsysDataModules::LoadProperties(const QString &tableName, bool branch)
{
    GetUserProperty(sysControl->UserId);
    if (!tableName.trimmed().isEmpty())
        GetCompanyProperty(tableName, branch);
}

QString TsysDataModules::GetUserField(int userId, const QString &column)
{
    QString result;
    RunRead([&] {
        // Asked at every record shown with its last change: prepared once per connection.
        db::ProcedureCall &sp = conn().keptProcedureCall(QStringLiteral("SP_LOCATE_USUARIO"));
        sp.clear();
        sp.set(QStringLiteral("PID_USUARIO"), userId);
        sp.set(QStringLiteral("PUS_LOGIN"), QString());
        sp.set(QStringLiteral("PTIPO_LOCATE"), QStringLiteral("C"));
        sp.execute();
        QString name = column.toUpper();
        if (!name.startsWith(u'R') || sp.info().outputIndex(name) < 0)
            name = u'R' + column.toUpper();
        const bool found = sp.info().outputIndex(QStringLiteral("RID_USUARIO")) >= 0
                           && !sp.output(QStringLiteral("RID_USUARIO")).isNull();
        if (found && sp.info().outputIndex(name) >= 0)
            result = valueText(sp.output(name));
    });
    return result;
}

void TsysDataModules::InsertLog(const QString &table, const QString &history, const QDateTime &when)
{
    // Every save writes one: the call is prepared once per connection.
    db::ProcedureCall &sp = conn().keptProcedureCall(QStringLiteral("SP_INSERT_LOG_RECORD"));
    sp.clear();
    sp.set(QStringLiteral("PID_EMPRESA"), int(sysControl ? sysControl->Empresa : 0));
    sp.set(QStringLiteral("PID_FILIAL"), int(sysControl ? sysControl->Estabelecimento : 0));
    sp.set(QStringLiteral("PID_USUARIO"), int(sysControl ? sysControl->UserId : 0));
    sp.set(QStringLiteral("PLG_DATA_MAQ"), when.isValid() ? when : Now());
    sp.set(QStringLiteral("PLG_TABELA"), table);
    sp.set(QStringLiteral("PLG_HISTORICO"), history);
    // Inside a transaction over a server the line goes with the transaction's next request.
    sp.executeLater();
}

QString TsysDataModules::BuildLogHistory(int operation, const QString &key, const QList<LogField> &fields)
{
    QString prefix = QString::fromUtf8(kLogOperationNames[qBound(0, operation, 2)]);
    if (!key.isEmpty())
        prefix += u'{' + key + u'}';
    // The fields' text is cut to what the history holds after the prefix: no field is added
    // once that length is reached.
    const qsizetype room = qMax(0, LogHistoryMax - int(prefix.size()) - 4);
    QString text = prefix;
    text += QLatin1String(": [");
    const qsizetype start = text.size();
    text.reserve(start + room + 1);
    bool first = true;
    for (const LogField &f : fields) {
        if (text.size() - start >= room)
            break;
        if (!f.visible || f.isNull)
            continue;
        if (!first)
            text += QLatin1String("; ");
        text += f.label;
        text += QLatin1String(":=");
        text += f.value;
        first = false;
    }
    text.truncate(start + room);
    text += u']';
    return text;
}

void TsysDataModules::InsertLogRecord(const QString &table, int operation, const QString &key,
                                      const QList<LogField> &fields, const QDateTime &when)
{
    InsertLog(table, BuildLogHistory(operation, key, fields), when);
}

QString TsysDataModules::GetHelpText(int tag)
{
    QString text;
    RunRead([&] {
        db::ProcedureCall sp(conn(), QStringLiteral("SP_HELP"));
        sp.set(QStringLiteral("PTAG"), tag);
        sp.set(QStringLiteral("PTIPO"), QStringLiteral("X"));
        sp.execute();
        const db::Value v = sp.output(QStringLiteral("RHELP"));
        text = v.isNull() ? QStringLiteral("0") : v.toString();
    });
    return text;
}

void InsertLog(const QString &table, const QString &history)
{
    sysDataModules->InsertLog(table, history);
}

void InsertLogRecord(const QString &table, int operation, const QString &key, const QList<LogField> &fields)
{
    sysDataModules->InsertLogRecord(table, operation, key, fields);
}

QString GetHelpText(int tag)
{
    return sysDataModules->GetHelpText(tag);
}

// ---------------------------------------------------------------------------------------------
// The alias picker

void SetSelectAliasHandler(std::function<QString(const QStringList &, const QString &)> handler)
{
    g_selectAliasHandler = std::move(handler);
}

QString SelectAlias(const QStringList &aliases, const QString &current)
{
    if (g_selectAliasHandler)
        return g_selectAliasHandler(aliases, current);

    QDialog dlg(QApplication::activeWindow());
    dlg.setObjectName(QStringLiteral("TsysDlgSelectAlias"));
    dlg.setWindowTitle(QStringLiteral("Selecione um alias para a aplicação"));
    auto *layout = new QVBoxLayout(&dlg);
    auto *list = new QListWidget(&dlg);
    list->setObjectName(QStringLiteral("listAliasBDE"));
    list->addItems(aliases);
    for (int i = 0; i < aliases.size(); ++i)
        if (aliases[i].compare(current, Qt::CaseInsensitive) == 0)
            list->setCurrentRow(i);
    layout->addWidget(list);
    // Enter or a double click closes it; so does the close box. The result is the selection.
    QObject::connect(list, &QListWidget::itemActivated, &dlg, &QDialog::accept);
    dlg.exec();
    const QListWidgetItem *item = list->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}
