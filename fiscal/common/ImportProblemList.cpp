#include "fiscal/common/ImportProblemList.h"

#include "framework/routines/Cp1252.h"
#include "framework/routines/SafeFileWriter.h"

void ImportProblemList::AddMessage(const QString &key, const QString &text, int kind)
{
    const QString folded = key.toCaseFolded();
    if (m_keys.contains(folded))
        return;
    m_keys.insert(folded);
    m_lines.append({text, kind});
}

int ImportProblemList::ErrorCount() const
{
    int n = 0;
    for (const Line &l : m_lines)
        n += l.kind == Error ? 1 : 0;
    return n;
}

int ImportProblemList::WarningCount() const
{
    int n = 0;
    for (const Line &l : m_lines)
        n += l.kind == Warning ? 1 : 0;
    return n;
}

void ImportProblemList::Clear()
{
    m_lines.clear();
    m_keys.clear();
}

void ImportProblemList::SaveToFile(const QString &fileName) const
{
    QByteArray bytes;
    for (const Line &l : m_lines) {
        QString text = l.text;
        text.replace(u'\r', u' ').replace(u'\n', u' ');
        bytes += cp1252::encodeLossy(text);
        bytes += "\r\n";
    }
    writeFileSafely(fileName, bytes);
}
