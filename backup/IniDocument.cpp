#include "backup/IniDocument.h"

#include "backup/Cp1252Text.h"

IniDocument IniDocument::fromBytes(const QByteArray &bytes)
{
    IniDocument doc;
    const QString text = Cp1252Text::decode(bytes);
    doc.m_lines = text.split(QLatin1Char('\n'));
    for (QString &line : doc.m_lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // The final line end leaves one empty piece behind; it is not a line of the file.
    if (!doc.m_lines.isEmpty() && doc.m_lines.last().isEmpty())
        doc.m_lines.removeLast();
    return doc;
}

bool IniDocument::toBytes(QByteArray *bytes, QString *badChar) const
{
    QString text;
    for (const QString &line : m_lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return Cp1252Text::encode(text, bytes, badChar);
}

bool IniDocument::sectionName(const QString &line, QString *name)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return false;
    *name = t.mid(1, close - 1).trimmed();
    return true;
}

bool IniDocument::keyOf(const QString &line, QString *key, QString *value)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
        return false;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    *key = t.left(eq).trimmed();
    QString v = t.mid(eq + 1).trimmed();
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        v = v.mid(1, v.size() - 2);
    *value = v;
    return true;
}

std::optional<QString> IniDocument::value(const QString &section, const QString &key) const
{
    bool inSection = false;
    for (const QString &line : m_lines) {
        QString name;
        if (sectionName(line, &name)) {
            // Only the first section of a name counts, as on Windows.
            if (inSection)
                return std::nullopt;
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        QString k, v;
        if (inSection && keyOf(line, &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    }
    return std::nullopt;
}

void IniDocument::setValue(const QString &section, const QString &key, const QString &value)
{
    qsizetype sectionLine = -1;
    qsizetype lastKeyLine = -1;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        QString name;
        if (sectionName(m_lines[i], &name)) {
            if (sectionLine >= 0)
                break;
            if (name.compare(section, Qt::CaseInsensitive) == 0) {
                sectionLine = i;
                lastKeyLine = i;
            }
            continue;
        }
        if (sectionLine < 0)
            continue;
        QString k, v;
        if (!keyOf(m_lines[i], &k, &v))
            continue;
        if (k.compare(key, Qt::CaseInsensitive) == 0) {
            m_lines[i] = k + QLatin1Char('=') + value;
            return;
        }
        lastKeyLine = i;
    }
    const QString entry = key + QLatin1Char('=') + value;
    if (sectionLine < 0) {
        if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
            m_lines.append(QString());
        m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        m_lines.append(entry);
        return;
    }
    m_lines.insert(lastKeyLine + 1, entry);
}
