#include "framework/db/ScriptRunner.h"
#include "framework/routines/SystemErrors.h"
#include "framework/db/FbStatus.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace db {

using detail::usage;

namespace {

// isql's own settings: they mean nothing to the server.
const QSet<QString> &isqlSettings()
{
    static const QSet<QString> s = {
        QStringLiteral("SQL"),     QStringLiteral("NAMES"),   QStringLiteral("AUTODDL"),
        QStringLiteral("ECHO"),    QStringLiteral("BAIL"),    QStringLiteral("LIST"),
        QStringLiteral("STATS"),   QStringLiteral("PLAN"),    QStringLiteral("PLANONLY"),
        QStringLiteral("HEADING"), QStringLiteral("WARNINGS"), QStringLiteral("WNG"),
        QStringLiteral("BLOB"),    QStringLiteral("BLOBDISPLAY"), QStringLiteral("COUNT"),
        QStringLiteral("TIME"),    QStringLiteral("ROWCOUNT"), QStringLiteral("WIDTH"),
        QStringLiteral("EXPLAIN"), QStringLiteral("MAXROWS"), QStringLiteral("SQLDA_DISPLAY"),
        QStringLiteral("KEEP_TRAN_PARAMS"), QStringLiteral("NOWARNINGS"), QStringLiteral("PER_TABLE_STATS"),
    };
    return s;
}

const QSet<QString> &ddlWords()
{
    static const QSet<QString> s = {
        QStringLiteral("CREATE"), QStringLiteral("ALTER"),  QStringLiteral("DROP"),
        QStringLiteral("RECREATE"), QStringLiteral("DECLARE"), QStringLiteral("GRANT"),
        QStringLiteral("REVOKE"), QStringLiteral("COMMENT"),
    };
    return s;
}

[[noreturn]] void scriptError(const QString &source, int line, const QString &what, const QString &sql = {})
{
    throw DbError(DbError::Kind::Usage, QStringLiteral("%1, linha %2: %3").arg(source).arg(line).arg(what), sql);
}

} // namespace

ScriptRunner::ScriptRunner(Connection &c) : m_c(c) {}

QList<ScriptStatement> ScriptRunner::split(const QString &text, const QString &sourceName)
{
    static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    QList<ScriptStatement> out;
    QString term = QStringLiteral(";");
    const int n = int(text.size());
    int line = 1;
    int start = -1;
    int startLine = 0;

    auto finish = [&](int end) {
        const QString sql = text.mid(start, end - start).trimmed();
        start = -1;
        if (sql.isEmpty())
            return;
        const auto m = setTerm.match(sql);
        if (m.hasMatch()) {
            term = m.captured(1);
            return;
        }
        out.append({sql, startLine});
    };

    int i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\n') {
            ++line;
            ++i;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
            while (i < n && text[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            const int end = int(text.indexOf(QLatin1String("*/"), i + 2));
            if (end < 0)
                scriptError(sourceName, line, QStringLiteral("comentário sem fim"));
            line += int(QStringView(text).mid(i, end - i).count(u'\n'));
            i = end + 2;
            continue;
        }
        if (start < 0) {
            start = i;
            startLine = line;
        }
        if (c == u'\'' || c == u'"') {
            const int litLine = line;
            int j = i + 1;
            for (;;) {
                if (j >= n)
                    scriptError(sourceName, litLine, c == u'\'' ? QStringLiteral("texto sem aspas de fechamento")
                                                                : QStringLiteral("identificador sem aspas de fechamento"));
                if (text[j] == u'\n')
                    ++line;
                if (text[j] == c) {
                    if (j + 1 < n && text[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            i = j + 1;
            continue;
        }
        if ((c == u'q' || c == u'Q') && i + 2 < n && text[i + 1] == u'\''
            && (i == 0 || !(text[i - 1].isLetterOrNumber() || text[i - 1] == u'_'))) {
            const QChar open = text[i + 2];
            const QChar close = open == u'{' ? u'}' : open == u'(' ? u')' : open == u'[' ? u']' : open == u'<' ? u'>' : open;
            const int litLine = line;
            int j = i + 3;
            while (j + 1 < n && !(text[j] == close && text[j + 1] == u'\'')) {
                if (text[j] == u'\n')
                    ++line;
                ++j;
            }
            if (j + 1 >= n)
                scriptError(sourceName, litLine, QStringLiteral("texto sem aspas de fechamento"));
            i = j + 2;
            continue;
        }
        if (QStringView(text).mid(i).startsWith(term, Qt::CaseInsensitive)) {
            finish(i);
            i += int(term.size());
            continue;
        }
        ++i;
    }
    if (start >= 0)
        finish(n);
    return out;
}

namespace {
QByteArray readScript(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        usage(QStringLiteral("Não foi possível ler o script %1: %2").arg(path, FileErrorText(f)));
    return f.readAll();
}

bool isCommit(const QString &first) { return first == u"COMMIT"; }
bool isRollback(const QString &first, const QString &second)
{
    return first == u"ROLLBACK" && (second.isEmpty() || second == u"WORK");
}
} // namespace

void ScriptRunner::runFile(const QString &path)
{
    runText(QString::fromUtf8(readScript(path)), path, nullptr);
}

void ScriptRunner::runFile(const QString &path, const ScriptJournal &journal)
{
    runText(QString::fromUtf8(readScript(path)), path, &journal);
}

void ScriptRunner::runText(const QString &text, const QString &sourceName)
{
    runText(text, sourceName, nullptr);
}

void ScriptRunner::runText(const QString &text, const QString &sourceName, const ScriptJournal *journal)
{
    if (m_c.inTransaction())
        usage(QStringLiteral("O script %1 não pode rodar com uma transação aberta.").arg(sourceName));
    const QList<ScriptStatement> statements = split(text, sourceName);
    const int skip = journal ? journal->done : 0;
    // The last statement that does work: the script's record goes into its transaction.
    int lastWork = -1;
    for (int i = 0; i < int(statements.size()); ++i) {
        const QStringList w = detail::leadingWords(statements[i].sql, 2).split(QLatin1Char(' '));
        if (!(w.value(0) == u"SET" && isqlSettings().contains(w.value(1))) && !isCommit(w.value(0))
            && !isRollback(w.value(0), w.value(1)))
            lastWork = i;
    }
    bool finished = !journal || !journal->finish;
    int uncommitted = -1;   // the last statement of the open transaction
    const auto commit = [&] {
        m_c.commit();
        if (journal && journal->committed && uncommitted >= 0)
            journal->committed(uncommitted);
        uncommitted = -1;
    };
    const auto finish = [&] {
        if (!finished) {
            journal->finish();
            finished = true;
        }
    };
    for (int i = 0; i < int(statements.size()); ++i) {
        const ScriptStatement &s = statements[i];
        const QStringList w = detail::leadingWords(s.sql, 2).split(QLatin1Char(' '));
        const QString first = w.value(0);
        const QString second = w.value(1);
        if (first == u"SET" && (isqlSettings().contains(second)))
            continue;
        if ((first == u"CREATE" && second == u"DATABASE") || first == u"CONNECT" || first == u"INPUT"
            || first == u"OUTPUT" || first == u"SHOW") {
            if (m_c.inTransaction())
                m_c.rollback();
            scriptError(sourceName, s.line, QStringLiteral("comando não permitido em script: %1").arg(first), s.sql);
        }
        if (i < skip)
            continue;
        try {
            if (isCommit(first)) {
                if (m_c.inTransaction()) {
                    if (i > lastWork)
                        finish();
                    commit();
                }
                continue;
            }
            if (isRollback(first, second)) {
                if (m_c.inTransaction())
                    m_c.rollback();
                uncommitted = -1;
                continue;
            }
            const bool ddl = ddlWords().contains(first)
                             || (first == u"SET" && (second == u"GENERATOR" || second == u"STATISTICS"));
            if (ddl) {
                // The objects of one statement are used by the next: commit each DDL.
                if (m_c.inTransaction())
                    commit();
                if (journal) {
                    // The statement and its note commit together.
                    m_c.startTransaction();
                    m_c.executeImmediate(s.sql);
                    if (journal->note)
                        journal->note(i);
                    uncommitted = i;
                    if (i == lastWork)
                        finish();
                    commit();
                } else {
                    m_c.executeImmediate(s.sql);
                }
                m_c.clearProcedureCache();
            } else {
                if (!m_c.inTransaction())
                    m_c.startTransaction();
                m_c.executeImmediate(s.sql);
                if (journal && journal->note)
                    journal->note(i);
                uncommitted = i;
            }
        } catch (const DbError &e) {
            if (m_c.inTransaction()) {
                try {
                    m_c.rollback();
                } catch (...) {
                }
            }
            throw DbError(e.kind(), QStringLiteral("%1, linha %2: %3").arg(sourceName).arg(s.line).arg(e.message()),
                          s.sql, e.sqlCode(), e.gdsCodes());
        }
    }
    try {
        if (!finished && !m_c.inTransaction())
            m_c.startTransaction();
        finish();
        if (m_c.inTransaction())
            commit();
    } catch (const DbError &e) {
        if (m_c.inTransaction()) {
            try {
                m_c.rollback();
            } catch (...) {
            }
        }
        throw DbError(e.kind(), QStringLiteral("%1: %2").arg(sourceName, e.message()), {}, e.sqlCode(), e.gdsCodes());
    }
}

} // namespace db
