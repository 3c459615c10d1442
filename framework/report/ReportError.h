#pragma once
// ReportError, the one error type of the report engine: a message for the user, in Portuguese,
// that names the template file and the name or position at fault.

#include <QString>
#include <stdexcept>

namespace report {

class ReportError : public std::runtime_error
{
public:
    explicit ReportError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace report
