#include "framework/db/StatementPool.h"
#include "framework/db/FbStatus.h"

namespace db::detail {

namespace {

void freeHandle(Firebird::IStatement *s)
{
    FbStatus st;
    s->free(&st);
    if (st.failed())
        s->release();
}

// The first word of the text, upper case, after blanks and comments.
QString firstWord(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
            while (i < n && text[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    qsizetype j = i;
    while (j < n && (text[j].isLetter() || text[j] == u'_'))
        ++j;
    return text.mid(i, j - i).toUpper();
}

} // namespace

StatementPool::~StatementPool() { clear(); }

bool StatementPool::changesObjects(const QString &text)
{
    // DDL, and the statements that steer transactions and savepoints (not worth keeping).
    static const char *const kWords[] = {"CREATE", "ALTER", "DROP", "RECREATE", "DECLARE", "COMMENT", "GRANT",
                                         "REVOKE", "SET", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE"};
    const QString word = firstWord(text);
    for (const char *w : kWords)
        if (word == QLatin1String(w))
            return true;
    return false;
}

Firebird::IStatement *StatementPool::take(const QString &text)
{
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->first == text) {
            Firebird::IStatement *s = it->second;
            m_kept.erase(it);
            return s;
        }
    }
    return nullptr;
}

void StatementPool::keep(const QString &text, Firebird::IStatement *statement)
{
    if (!statement)
        return;
    if (changesObjects(text)) {
        freeHandle(statement);
        return;
    }
    m_kept.emplace_front(text, statement);
    while (m_kept.size() > kCapacity) {
        freeHandle(m_kept.back().second);
        m_kept.pop_back();
    }
}

void StatementPool::clear()
{
    while (!m_kept.empty()) {
        freeHandle(m_kept.back().second);
        m_kept.pop_back();
    }
}

} // namespace db::detail
