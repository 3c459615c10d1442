#pragma once
// SysError: the framework's plain error, carrying its message; and the texts of the layers below
// the screens. Free of Qt Widgets, so the database and script layers can use it
// (framework/routines/Errors.h adds the errors of a record being saved, which name controls).

#include <QString>
#include <stdexcept>

// A plain error of the framework, carrying its message (what() is the UTF-8 text).
class SysError : public std::runtime_error
{
public:
    explicit SysError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The text of any error a screen shows: our own errors and the database's carry their message
// as what(), in UTF-8.
QString errorText(const std::exception &e);

namespace sysmsg {
// Another user's work on the same month outlasted the retries of an import, a posting or the
// assessment.
inline constexpr char MonthBusy[] = "O mês está sendo alterado por outro usuário; tente de novo.";
} // namespace sysmsg
