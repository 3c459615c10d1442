#pragma once
// ScriptError, the one error of a formula: a syntax error found compiling, a fault while running,
// a message raised by the formula itself or by a host handler, a limit reached or a cancel.
// Line and column count from 1; 0 means "no position" (the host's own mistakes, before a run).

#include <QString>
#include <stdexcept>

namespace script {

class ScriptError : public std::runtime_error
{
public:
    enum class Kind {
        Syntax,    // the text does not compile
        Runtime,   // a fault while running (types, division by zero, unknown member...)
        Raised,    // the formula's own `raise`
        Host,      // a handler of the host raised; the message is the host's, unchanged
        Limit,     // step, call-depth or size limit
        Cancelled  // the host asked to stop
    };

    ScriptError(Kind kind, const QString &message, int line = 0, int column = 0)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message), m_line(line), m_column(column)
    {
    }

    Kind kind() const { return m_kind; }
    // The bare message, as the user should read it.
    const QString &message() const { return m_message; }
    int line() const { return m_line; }
    int column() const { return m_column; }
    bool hasPosition() const { return m_line > 0; }
    void setPosition(int line, int column)
    {
        m_line = line;
        m_column = column;
    }
    // "Linha 3, coluna 7: <message>" (the message alone when there is no position).
    QString describe() const
    {
        if (!hasPosition())
            return m_message;
        return QStringLiteral("Linha %1, coluna %2: %3").arg(m_line).arg(m_column).arg(m_message);
    }

private:
    Kind m_kind;
    QString m_message;
    int m_line;
    int m_column;
};

} // namespace script
