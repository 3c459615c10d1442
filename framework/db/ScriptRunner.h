#pragma once
// ScriptRunner runs SQL script files (UTF-8 text) statement by statement, as the schema scripts are
// written for isql: "SET TERM" changes the terminator, comments and string literals are
// understood, "COMMIT;" commits. DDL is committed right after each statement (the next
// statement may use the new object); DML runs in the script's transaction, which is
// committed at COMMIT and at the end. isql-only commands (SET SQL DIALECT, SET NAMES,
// SET AUTODDL, SET ECHO...) are skipped; CREATE DATABASE and CONNECT are refused.
//
// A failing statement rolls back the uncommitted part and raises DbError whose message
// names the file and the line where the statement starts. The connection must have no
// transaction open.

#include "framework/db/Connection.h"

#include <QList>
#include <QString>
#include <functional>

namespace db {

struct ScriptStatement
{
    QString sql;    // without the terminator
    int line = 0;   // 1-based line of the statement's first character
};

// A run of a script that can be taken up where an earlier one stopped (SchemaInstaller): the
// statements an earlier run committed are skipped, each statement is noted inside the transaction
// that commits it (a DDL statement then commits in a transaction of its own together with its
// note), and the script's own record is written inside the transaction of its last statement.
struct ScriptJournal
{
    int done = 0;                               // statements (split()'s numbering) already committed
    std::function<void(int index)> note;        // inside the statement's transaction
    std::function<void()> finish;               // inside the last transaction, before it commits
    std::function<void(int index)> committed;   // after a commit, with the last statement it holds
};

class ScriptRunner
{
public:
    explicit ScriptRunner(Connection &c);

    void runFile(const QString &path);
    // sourceName is used in error messages.
    void runText(const QString &text, const QString &sourceName = QStringLiteral("script"));
    void runFile(const QString &path, const ScriptJournal &journal);
    void runText(const QString &text, const QString &sourceName, const ScriptJournal *journal);

    // Splits a script into statements ("SET TERM" handled here and not returned).
    // An unterminated literal or comment raises DbError.
    static QList<ScriptStatement> split(const QString &text, const QString &sourceName = {});

private:
    Connection &m_c;
};

} // namespace db
