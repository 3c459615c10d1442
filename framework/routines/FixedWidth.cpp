#include "framework/routines/FixedWidth.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/SystemErrors.h"

#include "framework/routines/Cp1252.h"

#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>

namespace fixedwidth {

namespace {

QString reasonText(FixedWidthError::Reason reason)
{
    using R = FixedWidthError::Reason;
    switch (reason) {
    case R::TooLong:
        return QStringLiteral("valor maior que o campo");
    case R::Negative:
        return QStringLiteral("valor negativo em campo numérico");
    case R::NotDigits:
        return QStringLiteral("campo numérico com caractere que não é dígito");
    case R::Unencodable:
        return QStringLiteral("caractere sem representação na página de código 1252");
    case R::ControlCharacter:
        return QStringLiteral("caractere de controle no texto");
    case R::WrongType:
        return QStringLiteral("tipo de valor impróprio para o campo");
    case R::UnknownField:
        return QStringLiteral("campo inexistente no registro");
    case R::BadLine:
        return QStringLiteral("linha fora do leiaute");
    case R::BadDate:
        return QStringLiteral("data inválida");
    case R::Delimiter:
        return QStringLiteral("caractere separador de campos no texto");
    }
    return {};
}

QString describe(const Value &v)
{
    if (const auto *n = std::get_if<qint64>(&v))
        return QString::number(*n);
    if (const auto *s = std::get_if<QString>(&v))
        return *s;
    if (const auto *d = std::get_if<QDate>(&v))
        return display::dateText(*d);
    if (const auto *m = std::get_if<Money>(&v))
        return m->toString(4);
    return {};
}

bool isDigitText(const QString &s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------- Record

Record::Record(std::initializer_list<std::pair<QString, Value>> values)
{
    for (const auto &[name, value] : values)
        set(name, value);
}

int Record::indexOf(const QString &field) const
{
    const int n = int(m_names.size());
    for (int k = 0; k < n; ++k) {
        const int i = (m_next + k) % n;
        if (m_names[i] == field) {
            m_next = i + 1 == n ? 0 : i + 1;
            return i;
        }
    }
    return -1;
}

void Record::set(const QString &field, const Value &value)
{
    const int i = indexOf(field);
    if (i >= 0) {
        m_values[i] = value;
        return;
    }
    m_names.append(field);
    m_values.append(value);
}

Value Record::value(const QString &field) const
{
    const int i = indexOf(field);
    return i < 0 ? Value() : m_values[i];
}

QString Record::text(const QString &field) const
{
    return describe(value(field));
}

qint64 Record::number(const QString &field) const
{
    const Value v = value(field);
    if (const auto *n = std::get_if<qint64>(&v))
        return *n;
    if (const auto *s = std::get_if<QString>(&v)) {
        bool ok = false;
        const qint64 n = s->toLongLong(&ok);
        if (ok)
            return n;
        throw SysError(QStringLiteral("Campo [%1]: \"%2\" não é um número").arg(field, *s));
    }
    return 0;
}

QDate Record::date(const QString &field) const
{
    const Value v = value(field);
    if (const auto *d = std::get_if<QDate>(&v))
        return *d;
    return {};
}

Money Record::amount(const QString &field) const
{
    const Value v = value(field);
    if (const auto *m = std::get_if<Money>(&v))
        return *m;
    return {};
}

// ---------------------------------------------------------------- FixedWidthError

FixedWidthError::FixedWidthError(Reason reason, const QString &record, const QString &field,
                                 const QString &detail)
    : SysError(QStringLiteral("Registro [%1], campo [%2]: %3%4")
                   .arg(record, field, reasonText(reason),
                        detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail))),
      m_reason(reason), m_record(record), m_field(field)
{
}

// ---------------------------------------------------------------- RecordLayout

RecordLayout::RecordLayout(const QString &name, std::initializer_list<Field> fields)
    : m_name(name), m_fields(fields)
{
    int next = 1;
    for (const Field &f : m_fields) {
        QString problem;
        if (f.start != next)
            problem = QStringLiteral("começa na coluna %1, esperada %2").arg(f.start).arg(next);
        else if (f.width < 1)
            problem = QStringLiteral("largura %1").arg(f.width);
        else if (f.kind == Kind::Amount && (f.decimals < 0 || f.decimals > Money::Decimals))
            problem = QStringLiteral("%1 casas decimais").arg(f.decimals);
        else if (f.kind == Kind::Date
                 && (f.dateForm.isEmpty() || QDate(2000, 12, 31).toString(f.dateForm).size() != f.width
                     || QDate(2001, 1, 1).toString(f.dateForm).size() != f.width))
            problem = QStringLiteral("forma de data \"%1\" não ocupa %2 posições").arg(f.dateForm).arg(f.width);
        if (!problem.isEmpty())
            throw SysError(QStringLiteral("Leiaute do registro [%1], campo [%2]: %3").arg(name, f.name, problem));
        next += f.width;
        m_index.insert(f.name, int(m_index.size()));
    }
    m_length = next - 1;
}

const Field *RecordLayout::field(const QString &name) const
{
    const auto it = m_index.constFind(name);
    return it == m_index.constEnd() ? nullptr : &m_fields[*it];
}

namespace {

// The date in a form made of "dd", "MM", "yyyy" and other characters taken as they are (every
// form the layouts use but two-digit years); false for any other form, which QDate writes.
bool appendPlainDate(QString &line, const QDate &d, const QString &form)
{
    for (qsizetype i = 0; i < form.size();) {
        const QStringView rest = QStringView(form).mid(i);
        if (rest.startsWith(u"yyyy")) {
            i += 4;
        } else if (rest.startsWith(u"dd") || rest.startsWith(u"MM")) {
            if (rest.size() > 2 && rest[2] == rest[0])
                return false;   // "ddd", "MMM": names of days and months
            i += 2;
        } else if (rest[0].isLetter() || rest[0] == u'\'') {
            return false;
        } else {
            i += 1;
        }
    }
    const qsizetype at = line.size();
    line.resize(at + form.size());
    for (qsizetype i = 0; i < form.size();) {
        const QStringView rest = QStringView(form).mid(i);
        const qsizetype here = at + i;
        if (rest.startsWith(u"yyyy")) {
            int y = d.year();
            for (int k = 3; k >= 0; --k, y /= 10)
                line[here + k] = QChar(u'0' + y % 10);
            i += 4;
        } else if (rest.startsWith(u"dd") || rest.startsWith(u"MM")) {
            const int v = rest[0] == u'd' ? d.day() : d.month();
            line[here] = QChar(u'0' + v / 10);
            line[here + 1] = QChar(u'0' + v % 10);
            i += 2;
        } else {
            line[here] = rest[0];
            i += 1;
        }
    }
    return true;
}

// Digits of a whole number, zero-filled on the left to the width; false when they do not fit.
bool appendZeroFilled(QString &line, QStringView digits, int width)
{
    if (digits.size() > width)
        return false;
    line.resize(line.size() + (width - digits.size()), u'0');
    line.append(digits);
    return true;
}

// The same for a number that is not negative, its digits made in place (as QString::number
// writes them) rather than in a text of their own: every record has several.
bool appendZeroFilled(QString &line, quint64 n, int width)
{
    char16_t digits[20];
    int count = 0;
    do {
        digits[19 - count++] = char16_t(u'0' + n % 10);
        n /= 10;
    } while (n != 0);
    return appendZeroFilled(line, QStringView(digits + 20 - count, count), width);
}

} // namespace

QString RecordLayout::write(const Record &values) const
{
    // Each value's field, found in one pass when the record was filled in the layout's order.
    const int count = int(m_fields.size());
    QVarLengthArray<const Value *, 64> slot(count, nullptr);
    int hint = 0;
    for (int k = 0; k < int(values.m_names.size()); ++k) {
        const QString &name = values.m_names[k];
        int i = hint < count && m_fields[hint].name == name ? hint : m_index.value(name, -1);
        if (i < 0)
            throw FixedWidthError(FixedWidthError::Reason::UnknownField, m_name, name, {});
        slot[i] = &values.m_values[k];
        hint = i + 1;
    }

    static const Value none;
    QString line;
    line.reserve(m_length);
    for (int i = 0; i < count; ++i) {
        const Field &f = m_fields[i];
        const Value &v = slot[i] ? *slot[i] : none;
        auto refuse = [&](FixedWidthError::Reason r) -> FixedWidthError {
            return FixedWidthError(r, m_name, f.name, describe(v));
        };
        auto zeroFilled = [&](const auto &digits) {
            if (!appendZeroFilled(line, digits, f.width))
                throw refuse(FixedWidthError::Reason::TooLong);
        };

        switch (f.kind) {
        case Kind::Digits:
            if (std::holds_alternative<std::monostate>(v)) {
                line.resize(line.size() + f.width, u'0');
            } else if (const auto *n = std::get_if<qint64>(&v)) {
                if (*n < 0)
                    throw refuse(FixedWidthError::Reason::Negative);
                zeroFilled(quint64(*n));
            } else if (const auto *s = std::get_if<QString>(&v)) {
                if (s->startsWith(u'-'))
                    throw refuse(FixedWidthError::Reason::Negative);
                if (!isDigitText(*s))
                    throw refuse(FixedWidthError::Reason::NotDigits);
                zeroFilled(QStringView(*s));
            } else {
                throw refuse(FixedWidthError::Reason::WrongType);
            }
            break;
        case Kind::Text: {
            QString number;
            QStringView s;
            if (const auto *t = std::get_if<QString>(&v)) {
                s = *t;
            } else if (const auto *n = std::get_if<qint64>(&v)) {
                number = QString::number(*n);
                s = number;
            } else if (!std::holds_alternative<std::monostate>(v)) {
                throw refuse(FixedWidthError::Reason::WrongType);
            }
            for (QChar c : s) {
                // A line break or any control character inside a record breaks the file.
                if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                    throw refuse(FixedWidthError::Reason::ControlCharacter);
                if (c.unicode() >= 0x80 && !cp1252::canEncode(c))
                    throw refuse(FixedWidthError::Reason::Unencodable);
            }
            if (s.size() > f.width && f.cutToWidth)
                s.truncate(f.width);
            if (s.size() > f.width)
                throw refuse(FixedWidthError::Reason::TooLong);
            line.append(s);
            line.resize(line.size() + (f.width - s.size()), u' ');
            break;
        }
        case Kind::Date:
            if (std::holds_alternative<std::monostate>(v)) {
                line.resize(line.size() + f.width, u'0');
            } else if (const auto *d = std::get_if<QDate>(&v)) {
                if (d->isNull()) {
                    line.resize(line.size() + f.width, u'0');
                } else {
                    if (!d->isValid() || d->year() < 1 || d->year() > 9999)
                        throw refuse(FixedWidthError::Reason::BadDate);
                    if (!appendPlainDate(line, *d, f.dateForm))
                        line += d->toString(f.dateForm);
                }
            } else {
                throw refuse(FixedWidthError::Reason::WrongType);
            }
            break;
        case Kind::Amount:
            if (std::holds_alternative<std::monostate>(v)) {
                line.resize(line.size() + f.width, u'0');
            } else if (const auto *m = std::get_if<Money>(&v)) {
                const qint64 scaled = m->toScaled(f.decimals);   // half away from zero
                if (scaled < 0 && !f.allowNegative)
                    throw refuse(FixedWidthError::Reason::Negative);
                if (scaled < 0) {
                    const QString digits = QString::number(-scaled);
                    if (digits.size() > f.width - 1)
                        throw refuse(FixedWidthError::Reason::TooLong);
                    const qsizetype zeros = f.width - 1 - digits.size();
                    if (f.signAfterZeros) {
                        line.resize(line.size() + zeros, u'0');
                        line += u'-';
                    } else {
                        line += u'-';
                        line.resize(line.size() + zeros, u'0');
                    }
                    line += digits;
                } else {
                    zeroFilled(quint64(scaled));
                }
            } else {
                throw refuse(FixedWidthError::Reason::WrongType);
            }
            break;
        }
    }
    return line;
}

Record RecordLayout::read(const QString &lineIn) const
{
    QString line = lineIn;
    if (line.endsWith(u'\r'))
        line.chop(1);
    if (line.size() != m_length)
        throw FixedWidthError(FixedWidthError::Reason::BadLine, m_name, QString(),
                              QStringLiteral("%1 posições, esperadas %2").arg(line.size()).arg(m_length));
    Record r;
    for (const Field &f : m_fields) {
        const QString raw = line.mid(f.start - 1, f.width);
        auto refuse = [&](FixedWidthError::Reason reason) {
            return FixedWidthError(reason, m_name, f.name, raw);
        };
        switch (f.kind) {
        case Kind::Digits:
            if (!isDigitText(raw))
                throw refuse(FixedWidthError::Reason::NotDigits);
            r.set(f.name, raw);
            break;
        case Kind::Text: {
            qsizetype end = raw.size();
            while (end > 0 && raw[end - 1] == u' ')
                --end;
            r.set(f.name, raw.left(end));
            break;
        }
        case Kind::Date: {
            if (raw == QString(f.width, u'0')) {
                r.set(f.name, QDate());
                break;
            }
            const QDate d = QDate::fromString(raw, f.dateForm);
            if (!d.isValid() || d.toString(f.dateForm) != raw)
                throw refuse(FixedWidthError::Reason::BadDate);
            r.set(f.name, d);
            break;
        }
        case Kind::Amount: {
            // The sign first, or (signAfterZeros) behind the zeros that fill the field.
            const qsizetype sign = f.allowNegative ? raw.indexOf(u'-') : -1;
            const bool negative = sign == 0 || (sign > 0 && f.signAfterZeros && raw.left(sign) == QString(sign, u'0'));
            const QString digits = negative ? raw.left(sign) + raw.mid(sign + 1) : raw;
            bool ok = false;
            qint64 n = digits.toLongLong(&ok);
            if (!isDigitText(digits) || !ok)
                throw refuse(FixedWidthError::Reason::NotDigits);
            if (negative)
                n = -n;
            try {
                r.set(f.name, Money::fromScaled(n, f.decimals));
            } catch (const MoneyError &) {
                throw refuse(FixedWidthError::Reason::TooLong);
            }
            break;
        }
        }
    }
    return r;
}

QStringList RecordLayout::readTexts(const QString &lineIn) const
{
    QString line = lineIn;
    if (line.endsWith(u'\r'))
        line.chop(1);
    QStringList texts;
    texts.reserve(m_fields.size());
    for (const Field &f : m_fields)
        texts.append(line.mid(f.start - 1, f.width).trimmed());
    return texts;
}

// ---------------------------------------------------------------- files

FileWriter::FileWriter(const QString &path) : m_file(std::make_unique<SafeFileWriter>(path)), m_path(path)
{
}

FileWriter::~FileWriter() = default;   // an uncommitted file leaves no trace

void FileWriter::write(const RecordLayout &layout, const Record &values)
{
    writeLine(layout.write(values), layout.name());
}

void FileWriter::writeLine(const QString &line, const QString &record)
{
    if (!m_file)
        throw SysError(QStringLiteral("Arquivo %1 já encerrado").arg(m_path));
    // A record's characters are nearly always printable ASCII and the Latin letters, each its
    // own byte in code page 1252: such a line is encoded in one pass. Any other character
    // (those of 0x80..0x9F, a control character) sends the line through the checks below.
    const qsizetype size = line.size();
    QByteArray bytes(size + 2, Qt::Uninitialized);
    char *out = bytes.data();
    const char16_t *in = reinterpret_cast<const char16_t *>(line.constData());
    qsizetype i = 0;
    for (; i < size; ++i) {
        const char16_t u = in[i];
        if ((u < 0x20 || u >= 0x7F) && (u < 0xA0 || u > 0xFF))
            break;
        out[i] = char(u);
    }
    if (i == size) {
        out[size] = '\r';
        out[size + 1] = '\n';
    } else {
        int bad = -1;
        if (!cp1252::canEncode(line, &bad))
            throw FixedWidthError(FixedWidthError::Reason::Unencodable, record, QString(),
                                  QStringLiteral("posição %1").arg(bad + 1));
        if (line.contains(u'\n') || line.contains(u'\r'))
            throw FixedWidthError(FixedWidthError::Reason::ControlCharacter, record, QString(), {});
        bytes = cp1252::encode(line);
        bytes += "\r\n";
    }
    m_file->write(bytes);
    ++m_lines;
}

void FileWriter::commit()
{
    if (!m_file)
        throw SysError(QStringLiteral("Arquivo %1 já encerrado").arg(m_path));
    const std::unique_ptr<SafeFileWriter> file = std::move(m_file);
    file->commit();
}

void FileWriter::cancel()
{
    m_file.reset();
}

QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw SysError(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(path, FileErrorText(f)));
    const QString text = cp1252::decode(f.readAll());
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();   // the line end of the last line
    for (QString &l : lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    return lines;
}

} // namespace fixedwidth
