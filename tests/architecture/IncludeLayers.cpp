#include "tests/architecture/IncludeLayers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

namespace {

QString topFolder(const QString &path)
{
    return path.section(QLatin1Char('/'), 0, 0);
}

bool holds(const QString &unit, const QString &path)
{
    return path == unit || path.startsWith(unit + QLatin1Char('/'));
}

} // namespace

IncludeLayers IncludeLayers::parse(const QString &text, QString *error)
{
    IncludeLayers layers;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].section(QLatin1Char('#'), 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")));
        bool ok = false;
        const int level = words.size() >= 2 ? words[1].toInt(&ok) : 0;
        if (!ok || layers.m_units.contains(words[0])) {
            if (error)
                *error = QStringLiteral("line %1: %2").arg(i + 1).arg(lines[i]);
            return {};
        }
        const bool only = words.size() >= 3 && words[2] == QLatin1String("only");
        layers.m_units.insert(words[0], Unit{level, only, words.mid(only ? 3 : 2)});
    }
    return layers;
}

IncludeLayers IncludeLayers::fromFile(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(path);
        return {};
    }
    return parse(QString::fromUtf8(f.readAll()), error);
}

QStringList IncludeLayers::topFolders() const
{
    QStringList tops;
    for (auto it = m_units.cbegin(); it != m_units.cend(); ++it)
        if (!tops.contains(topFolder(it.key())))
            tops << topFolder(it.key());
    tops.sort();
    return tops;
}

QString IncludeLayers::unitOf(const QString &path) const
{
    QString best;
    for (auto it = m_units.cbegin(); it != m_units.cend(); ++it)
        if (holds(it.key(), path) && it.key().size() > best.size())
            best = it.key();
    return best;
}

bool IncludeLayers::allows(const QString &from, const QString &to) const
{
    if (from == to)
        return true;
    for (const QString &used : m_units.value(from).uses)
        if (holds(used, to))
            return true;
    return !m_units.value(from).only && topFolder(from) == topFolder(to) && level(to) < level(from);
}

QStringList IncludeLayers::backwardNames() const
{
    QStringList found;
    for (auto it = m_units.cbegin(); it != m_units.cend(); ++it)
        for (const QString &used : it->uses)
            if (m_units.contains(used) && topFolder(used) == topFolder(it.key()) && level(used) >= it->level)
                found << QStringLiteral("%1 (level %2) names %3 (level %4)")
                             .arg(it.key()).arg(it->level).arg(used).arg(level(used));
    found.sort();
    return found;
}

QString IncludeViolation::text() const
{
    return QStringLiteral("%1:%2: #include \"%3\": %4").arg(file).arg(line).arg(include, why);
}

std::vector<IncludeViolation> checkIncludes(const QString &sourceRoot, const IncludeLayers &layers)
{
    static const QRegularExpression includeLine(QStringLiteral("^\\s*#\\s*include\\s*[\"<]([^\">]+)[\">]"));
    const QDir root(sourceRoot);
    std::vector<IncludeViolation> found;
    QStringList files;
    for (const QString &top : layers.topFolders()) {
        QDirIterator it(root.filePath(top), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << root.relativeFilePath(it.next());
    }
    files.sort();
    for (const QString &file : files) {
        const QString from = layers.unitOf(file);
        if (from.isEmpty()) {
            found.push_back({file, 0, {}, QStringLiteral("no row of the layer table covers this file")});
            continue;
        }
        QFile f(root.filePath(file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QTextStream in(&f);
        for (int lineNo = 1; !in.atEnd(); ++lineNo) {
            const QRegularExpressionMatch m = includeLine.match(in.readLine());
            if (!m.hasMatch())
                continue;
            const QString written = m.captured(1);
            // A path from the root when it names a folder of the tree; else one beside the file.
            // Anything else (Qt, the generated version header) is no part of the table.
            QString target;
            const QString beside = QDir::cleanPath(QFileInfo(file).path() + QLatin1Char('/') + written);
            if (QFileInfo::exists(root.filePath(beside)))
                target = beside;
            else if (written.contains(QLatin1Char('/')) && !written.startsWith(QLatin1Char('.'))
                     && QFileInfo(root.filePath(topFolder(written))).isDir())
                target = QDir::cleanPath(written);
            if (target.isEmpty())
                continue;
            const QString to = layers.unitOf(target);
            if (to.isEmpty())
                found.push_back({file, lineNo, written, QStringLiteral("%1 -> %2, which no row of the layer table covers")
                                                            .arg(from, target)});
            else if (!layers.allows(from, to))
                found.push_back({file, lineNo, written, QStringLiteral("%1 (level %2) -> %3 (level %4) is not allowed")
                                                            .arg(from).arg(layers.level(from)).arg(to).arg(layers.level(to))});
        }
    }
    return found;
}

namespace {

struct WidgetSearch
{
    QDir root;
    QString widgetsDir;
    QStringList found;

    // The files of the tree a file includes are followed once per starting file (`seen`).
    void follow(const QString &file, const QString &chain, QSet<QString> &seen)
    {
        static const QRegularExpression includeLine(QStringLiteral("^\\s*#\\s*include\\s*([\"<])([^\">]+)[\">]"));
        QFile f(root.filePath(file));
        if (!f.open(QIODevice::ReadOnly))
            return;
        QTextStream in(&f);
        for (int lineNo = 1; !in.atEnd(); ++lineNo) {
            const QRegularExpressionMatch m = includeLine.match(in.readLine());
            if (!m.hasMatch())
                continue;
            const QString written = m.captured(2);
            const QString beside = QDir::cleanPath(QFileInfo(file).path() + QLatin1Char('/') + written);
            QString inTree;
            if (QFileInfo::exists(root.filePath(beside)))
                inTree = beside;
            else if (written.contains(QLatin1Char('/')) && QFileInfo::exists(root.filePath(written)))
                inTree = QDir::cleanPath(written);
            if (!inTree.isEmpty()) {
                if (!seen.contains(inTree)) {
                    seen.insert(inTree);
                    follow(inTree, chain + QStringLiteral(" -> ") + inTree, seen);
                }
                continue;
            }
            const QString name = written.startsWith(QLatin1String("QtWidgets/")) ? written.mid(10) : written;
            if (written.startsWith(QLatin1String("QtWidgets/"))
                || (!name.contains(QLatin1Char('/')) && QFileInfo::exists(widgetsDir + QLatin1Char('/') + name)))
                found << QStringLiteral("%1:%2: %3%4%5")
                             .arg(chain).arg(lineNo).arg(m.captured(1) == QLatin1String("<") ? QStringLiteral("<") : QStringLiteral("\""),
                                                          written, m.captured(1) == QLatin1String("<") ? QStringLiteral(">") : QStringLiteral("\""));
        }
    }
};

} // namespace

QStringList widgetIncludes(const QString &sourceRoot, const QStringList &units, const QString &widgetsDir)
{
    WidgetSearch search{QDir(sourceRoot), widgetsDir, {}};
    QStringList files;
    for (const QString &unit : units) {
        QDirIterator it(search.root.filePath(unit), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << search.root.relativeFilePath(it.next());
    }
    files.sort();
    for (const QString &file : files) {
        QSet<QString> seen{file};
        search.follow(file, file, seen);
    }
    return search.found;
}
