#include "framework/routines/DelimitedRecord.h"

#include "framework/routines/Cp1252.h"
#include "framework/routines/TextRoutines.h"

namespace delimited {

using fixedwidth::FixedWidthError;
using fixedwidth::Value;

DelimitedLayout::DelimitedLayout(const QString &tag, std::initializer_list<Field> fields, QChar separator)
    : m_tag(tag), m_fields(fields), m_separator(separator)
{
}

QString DelimitedLayout::write(const fixedwidth::Record &values) const
{
    for (const QString &name : values.fields()) {
        bool known = false;
        for (const Field &f : m_fields)
            known = known || f.name == name;
        if (!known)
            throw FixedWidthError(FixedWidthError::Reason::UnknownField, m_tag, name, {});
    }

    QString line = m_tag + m_separator;
    for (const Field &f : m_fields) {
        const Value v = values.value(f.name);
        const QString shown = values.text(f.name);
        auto refuse = [&](FixedWidthError::Reason r) { return FixedWidthError(r, m_tag, f.name, shown); };

        QString out;
        switch (f.kind) {
        case Kind::Text:
            if (const auto *t = std::get_if<QString>(&v))
                out = *t;
            else if (const auto *n = std::get_if<qint64>(&v))
                out = QString::number(*n);
            else if (!std::holds_alternative<std::monostate>(v))
                throw refuse(FixedWidthError::Reason::WrongType);
            for (QChar c : out) {
                if (c == m_separator)
                    throw refuse(FixedWidthError::Reason::Delimiter);
                if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                    throw refuse(FixedWidthError::Reason::ControlCharacter);
                if (!cp1252::canEncode(c))
                    throw refuse(FixedWidthError::Reason::Unencodable);
            }
            break;
        case Kind::Digits:
            if (const auto *n = std::get_if<qint64>(&v)) {
                if (*n < 0)
                    throw refuse(FixedWidthError::Reason::Negative);
                out = QString::number(*n);
            } else if (const auto *t = std::get_if<QString>(&v)) {
                out = OnlyDigits(*t);
            } else if (!std::holds_alternative<std::monostate>(v)) {
                throw refuse(FixedWidthError::Reason::WrongType);
            }
            if (f.zeroFill > 0)
                out = ZeroPadText(out, f.zeroFill);
            break;
        case Kind::Date:
            if (const auto *d = std::get_if<QDate>(&v)) {
                if (!d->isNull()) {
                    if (!d->isValid() || d->year() < 1 || d->year() > 9999)
                        throw refuse(FixedWidthError::Reason::BadDate);
                    out = d->toString(QStringLiteral("yyyyMMdd"));
                }
            } else if (!std::holds_alternative<std::monostate>(v)) {
                throw refuse(FixedWidthError::Reason::WrongType);
            }
            break;
        case Kind::Amount:
            if (const auto *m = std::get_if<Money>(&v)) {
                const qint64 cents = m->toScaled(2);   // half away from zero
                if (cents < 0)
                    throw refuse(FixedWidthError::Reason::Negative);
                // ",0.00" keeps the units digit: zero is "000", five cents "005".
                out = ZeroPadText(QString::number(cents), 3);
            } else if (!std::holds_alternative<std::monostate>(v)) {
                throw refuse(FixedWidthError::Reason::WrongType);
            }
            break;
        }
        if (f.width > 0 && out.size() > f.width)
            throw refuse(FixedWidthError::Reason::TooLong);
        line += out + m_separator;
    }
    return line;
}

} // namespace delimited
