#include "framework/db/SchemaObjects.h"
#include "framework/routines/SystemErrors.h"
#include "framework/db/FbStatus.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <functional>

namespace db {

namespace {

// The text with comments and string literals blanked out (same length, so positions hold).
QString codeOnly(const QString &sql)
{
    QString out = sql;
    const int n = int(sql.size());
    auto blank = [&](int from, int to) {
        for (int k = from; k < to && k < n; ++k) {
            if (out[k] != u'\n')
                out[k] = u' ';
        }
    };
    int i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            int end = int(sql.indexOf(u'\n', i));
            end = end < 0 ? n : end;
            blank(i, end);
            i = end;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            int end = int(sql.indexOf(QLatin1String("*/"), i + 2));
            end = end < 0 ? n : end + 2;
            blank(i, end);
            i = end;
        } else if ((c == u'q' || c == u'Q') && i + 2 < n && sql[i + 1] == u'\''
                   && (i == 0 || !(sql[i - 1].isLetterOrNumber() || sql[i - 1] == u'_'))) {
            const QChar open = sql[i + 2];
            const QChar close = open == u'{' ? u'}' : open == u'(' ? u')' : open == u'[' ? u']'
                              : open == u'<' ? u'>' : open;
            int j = i + 3;
            while (j + 1 < n && !(sql[j] == close && sql[j + 1] == u'\''))
                ++j;
            blank(i, j + 2);
            i = j + 2;
        } else if (c == u'\'') {
            int j = i + 1;
            while (j < n) {
                if (sql[j] == u'\'') {
                    if (j + 1 < n && sql[j + 1] == u'\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            blank(i, j + 1);
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

const QRegularExpression &headPattern()
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*CREATE\\s+OR\\s+ALTER\\s+(PROCEDURE|VIEW|TRIGGER)\\s+(\"?)([A-Za-z_][A-Za-z0-9_$]*)\\2"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

int skipSpace(const QString &code, int i)
{
    while (i < code.size() && code[i].isSpace())
        ++i;
    return i;
}

// The position after the parenthesis that closes the one at i (blanked text: no literal inside).
int skipParens(const QString &code, int i)
{
    int depth = 0;
    for (; i < code.size(); ++i) {
        if (code[i] == u'(')
            ++depth;
        else if (code[i] == u')' && --depth == 0)
            return i + 1;
    }
    return -1;
}

bool wordAt(const QString &code, int i, QLatin1String word)
{
    if (QStringView(code).mid(i, word.size()).compare(word, Qt::CaseInsensitive) != 0)
        return false;
    const int end = i + int(word.size());
    return end >= code.size() || !(code[end].isLetterOrNumber() || code[end] == u'_' || code[end] == u'$');
}

} // namespace

QString SchemaObject::kindWord() const
{
    switch (kind) {
    case Kind::Procedure: return QStringLiteral("PROCEDURE");
    case Kind::View: return QStringLiteral("VIEW");
    case Kind::Trigger: return QStringLiteral("TRIGGER");
    }
    return {};
}

QString SchemaObject::dropSql() const
{
    return QStringLiteral("DROP %1 %2").arg(kindWord(), name);
}

QString SchemaObject::stubSql() const
{
    if (kind != Kind::Procedure)
        return {};
    const QString code = codeOnly(sql);
    const auto m = headPattern().match(code);
    if (!m.hasMatch())
        return {};
    int i = skipSpace(code, int(m.capturedEnd()));
    if (i < code.size() && code[i] == u'(') {
        i = skipParens(code, i);
        if (i < 0)
            return {};
        i = skipSpace(code, i);
    }
    if (wordAt(code, i, QLatin1String("RETURNS"))) {
        i = skipSpace(code, i + 7);
        if (i >= code.size() || code[i] != u'(')
            return {};
        i = skipParens(code, i);
        if (i < 0)
            return {};
        i = skipSpace(code, i);
    }
    if (!wordAt(code, i, QLatin1String("AS")))
        return {};
    const int start = int(m.capturedStart(1)) - 1;   // keep "CREATE OR ALTER " before the kind
    const int create = int(code.lastIndexOf(QLatin1String("CREATE"), start, Qt::CaseInsensitive));
    return sql.mid(create, i - create) + QStringLiteral("AS BEGIN END");
}

bool SchemaObjectSet::parseHead(const QString &sql, SchemaObject::Kind &kind, QString &name)
{
    const auto m = headPattern().match(codeOnly(sql));
    if (!m.hasMatch())
        return false;
    const QString word = m.captured(1).toUpper();
    kind = word == u"VIEW" ? SchemaObject::Kind::View
         : word == u"TRIGGER" ? SchemaObject::Kind::Trigger : SchemaObject::Kind::Procedure;
    name = m.captured(3).toUpper();
    return true;
}

QSet<QString> SchemaObjectSet::identifiers(const QString &sql)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z_][A-Za-z0-9_$]*"));
    QSet<QString> out;
    const QString code = codeOnly(sql);
    for (auto it = word.globalMatch(code); it.hasNext();)
        out.insert(it.next().captured().toUpper());
    return out;
}

SchemaObjectSet SchemaObjectSet::read(const QString &dir)
{
    SchemaObjectSet set;
    const QDir root(dir);
    if (!root.exists())
        return set;
    QStringList paths;
    for (QDirIterator it(dir, {QStringLiteral("*.sql")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        paths.append(root.relativeFilePath(it.next()));
    std::sort(paths.begin(), paths.end());

    for (const QString &rel : paths) {
        QFile f(root.filePath(rel));
        if (!f.open(QIODevice::ReadOnly))
            detail::usage(QStringLiteral("Não foi possível ler %1: %2").arg(f.fileName(), FileErrorText(f)));
        const QByteArray bytes = f.readAll();
        SchemaObject o;
        o.path = rel;
        o.sql = QString::fromUtf8(bytes).trimmed();
        o.checksum = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        if (!parseHead(o.sql, o.kind, o.name))
            detail::usage(QStringLiteral("%1: o arquivo deve conter um só comando CREATE OR ALTER "
                                         "PROCEDURE, VIEW ou TRIGGER.").arg(rel));
        if (o.name != QFileInfo(rel).completeBaseName().toUpper())
            detail::usage(QStringLiteral("%1: o arquivo define %2; o nome do arquivo deve ser o do objeto.")
                              .arg(rel, o.name));
        if (set.m_index.contains(o.name))
            detail::usage(QStringLiteral("%1: %2 já está definido em %3.")
                              .arg(rel, o.name, set.m_objects[set.m_index[o.name]].path));
        set.m_index.insert(o.name, int(set.m_objects.size()));
        set.m_objects.append(std::move(o));
    }
    for (SchemaObject &o : set.m_objects) {
        // The name after the head is the object's own use of itself.
        const int headEnd = int(headPattern().match(codeOnly(o.sql)).capturedEnd());
        for (const QString &id : identifiers(o.sql.mid(headEnd))) {
            if (id == o.name)
                o.usesItself = true;
            else if (set.m_index.contains(id))
                o.uses.insert(id);
        }
    }
    return set;
}

const SchemaObject *SchemaObjectSet::find(const QString &name) const
{
    const auto it = m_index.constFind(name.toUpper());
    return it == m_index.constEnd() ? nullptr : &m_objects[*it];
}

QSet<QString> SchemaObjectSet::withUsers(const QSet<QString> &names) const
{
    QSet<QString> out = names;
    bool grew = true;
    while (grew) {
        grew = false;
        for (const SchemaObject &o : m_objects) {
            if (out.contains(o.name))
                continue;
            for (const QString &used : o.uses) {
                if (out.contains(used)) {
                    out.insert(o.name);
                    grew = true;
                    break;
                }
            }
        }
    }
    return out;
}

QStringList SchemaObjectSet::ordered(const QSet<QString> &names) const
{
    // In file order, each object after the ones of the list it uses (depth first). A cycle is
    // cut where it closes: its procedures exist by then as stubs (see SchemaInstaller).
    QStringList out;
    QSet<QString> seen;
    std::function<void(const SchemaObject &)> visit = [&](const SchemaObject &o) {
        if (seen.contains(o.name))
            return;
        seen.insert(o.name);
        QStringList uses(o.uses.begin(), o.uses.end());
        std::sort(uses.begin(), uses.end(), [&](const QString &a, const QString &b) {
            return m_index.value(a) < m_index.value(b);
        });
        for (const QString &u : uses) {
            if (names.contains(u))
                visit(*find(u));
        }
        out.append(o.name);
    };
    for (const SchemaObject &o : m_objects) {
        if (names.contains(o.name))
            visit(o);
    }
    return out;
}

bool SchemaObjectSet::inCycle(const QString &name) const
{
    const SchemaObject *start = find(name);
    if (!start)
        return false;
    if (start->usesItself)
        return true;
    QSet<QString> seen;
    QStringList todo(start->uses.begin(), start->uses.end());
    while (!todo.isEmpty()) {
        const QString n = todo.takeLast();
        if (n == start->name)
            return true;
        if (seen.contains(n))
            continue;
        seen.insert(n);
        if (const SchemaObject *o = find(n))
            todo.append(QStringList(o->uses.begin(), o->uses.end()));
    }
    return false;
}

} // namespace db
