#pragma once
// ImportProblemList: the problems one import or integration run collects, each a line of text
// with a kind and a key chosen by the caller. A key already added (compared without regard to
// case) is not added again, so a problem raised on several passes is listed once; the first
// line of a key wins. The run never stops at a problem: at its end the caller reads the counts
// and commits or rolls back.
//
//   ImportProblemList &list = ...;
//   list.AddMessage(QString::number(taxId), "[7]Código do imposto não existe! No regime Tributário",
//                   ImportProblemList::Error);
//   if (list.ErrorCount() == 0) commit();

#include <QSet>
#include <QString>
#include <QVector>

class ImportProblemList
{
public:
    enum Kind { Error = 0, Warning = 1 };

    struct Line
    {
        QString text;
        int kind = Error;   // any other value is kept and counted as neither
    };

    void AddMessage(const QString &key, const QString &text, int kind);
    int ErrorCount() const;
    int WarningCount() const;
    int Count() const { return int(m_lines.size()); }
    bool IsEmpty() const { return m_lines.isEmpty(); }
    const QVector<Line> &Lines() const { return m_lines; }
    // Starts a new run's list.
    void Clear();

    // Writes the texts, one a line ended by CR LF, in code page 1252, through a temporary file
    // renamed over the file: a failure raises SysError (FileWriteError) naming the file, and an
    // earlier file stays as it was. A character code page 1252 lacks is written as "?".
    void SaveToFile(const QString &fileName) const;

private:
    QVector<Line> m_lines;
    QSet<QString> m_keys;   // case-folded
};
