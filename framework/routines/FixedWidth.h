#pragma once
// RecordLayout, FileWriter: one table of fields per record type drives the writer, the reader
// and the tests of every declaration and exchange file.
//
//   using namespace fixedwidth;
//   static const RecordLayout kMaster("10", {
//       {"TIPO",     1,  2, Kind::Digits},
//       {"CNPJ",     3, 14, Kind::Digits},
//       {"NOME",    17, 35, Kind::Text},
//       {"DATA",    52,  8, Kind::Date, "yyyyMMdd"},
//       {"VALOR",   60, 13, Kind::Amount},            // cents, 2 implied decimals
//   });
//   FileWriter out(path);                 // a temporary file beside `path`
//   out.write(kMaster, {{"TIPO", 10}, {"CNPJ", cnpj}, {"NOME", name},
//                       {"DATA", date}, {"VALOR", amount}});
//   out.commit();                         // only now does `path` change
//
//   for (const QString &line : readLines(path))
//       if (line.startsWith("10")) { Record r = kMaster.read(line); r.amount("VALOR"); ... }
//
// Nothing is cut or shifted: a value that does not fit its field, a negative number or
// amount, a non-digit in a digits field, or a character that code page 1252 cannot hold is
// refused with a FixedWidthError naming the record and the field. Only a text field its table
// marks as cut (Field::CutText) takes the first characters of a longer text.

#include "framework/routines/Money.h"
#include "framework/routines/Errors.h"
#include "framework/routines/SafeFileWriter.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <initializer_list>
#include <memory>
#include <utility>
#include <variant>

namespace fixedwidth {

enum class Kind {
    Digits,   // whole number or digit text, zero-filled on the left
    Text,     // text, blank-filled on the right
    Date,     // a date in the field's form ("yyyyMMdd", "ddMMyyyy", "MMyyyy"...); zeros when empty
    Amount,   // money as digits with implied decimals (2 unless said), zero-filled on the left
};

struct Field
{
    QString name;
    int start = 1;         // column of the first character, counted from 1 as layouts print it
    int width = 1;
    Kind kind = Kind::Text;
    QString dateForm;      // Date: the form, as QDate::toString reads it
    int decimals = 2;      // Amount: implied decimals (0..4)
    // Amount: a negative value is written as "-" and width - 1 digits (balances of the
    // exchange files); without it a negative amount is refused.
    bool allowNegative = false;
    // Amount, with allowNegative: the minus sign stands behind the zeros, right before the
    // digits ("0000000000-2550"), as the accounting product's import reads it.
    bool signAfterZeros = false;
    // Text: a longer text is cut to the width (names and addresses some layouts allow to cut);
    // without it a longer text is refused.
    bool cutToWidth = false;

    Field(const char *n, int s, int w, Kind k) : name(QString::fromUtf8(n)), start(s), width(w), kind(k) {}
    Field(const char *n, int s, int w, Kind k, const char *form)
        : name(QString::fromUtf8(n)), start(s), width(w), kind(k), dateForm(QString::fromLatin1(form)) {}
    Field(const char *n, int s, int w, Kind k, int implied)
        : name(QString::fromUtf8(n)), start(s), width(w), kind(k), decimals(implied) {}
    // A signed amount with two implied decimals.
    static Field SignedAmount(const char *n, int s, int w)
    {
        Field f(n, s, w, Kind::Amount);
        f.allowNegative = true;
        return f;
    }
    // A signed amount with two implied decimals, its sign behind the zeros.
    static Field ZeroSignedAmount(const char *n, int s, int w)
    {
        Field f = SignedAmount(n, s, w);
        f.signAfterZeros = true;
        return f;
    }
    // A text cut to its width.
    static Field CutText(const char *n, int s, int w)
    {
        Field f(n, s, w, Kind::Text);
        f.cutToWidth = true;
        return f;
    }
};

// A field's value: nothing (the field's empty form), a whole number, a text, a date or money.
using Value = std::variant<std::monostate, qint64, QString, QDate, Money>;

// The values of one record, by field name.
class Record
{
public:
    Record() = default;
    Record(std::initializer_list<std::pair<QString, Value>> values);

    void set(const QString &field, const Value &value);
    bool contains(const QString &field) const { return indexOf(field) >= 0; }
    Value value(const QString &field) const;
    QStringList fields() const { return m_names; }

    // Read back: digits and texts as text (texts without the trailing fill), numbers of
    // digits fields, dates (null for zeros), amounts.
    QString text(const QString &field) const;
    qint64 number(const QString &field) const;
    QDate date(const QString &field) const;
    Money amount(const QString &field) const;

private:
    friend class RecordLayout;
    // The position of the field, or -1. A record is filled and read in its layout's order, so
    // the search starts where the last one ended and a whole record costs one pass.
    int indexOf(const QString &field) const;

    // In the order the fields were first set; a record has a few dozen fields at most.
    QVector<QString> m_names;
    QVector<Value> m_values;
    mutable int m_next = 0;
};

// A value refused, or a line that does not match its layout.
class FixedWidthError : public SysError
{
public:
    enum class Reason { TooLong, Negative, NotDigits, Unencodable, ControlCharacter, WrongType,
                        UnknownField, BadLine, BadDate, Delimiter };
    FixedWidthError(Reason reason, const QString &record, const QString &field, const QString &detail);
    Reason reason() const { return m_reason; }
    QString record() const { return m_record; }
    QString field() const { return m_field; }

private:
    Reason m_reason;
    QString m_record;
    QString m_field;
};

class RecordLayout
{
public:
    // The fields must follow each other from column 1 without gaps or overlaps; a table that
    // does not is a programming fault and raises SysError at once.
    RecordLayout(const QString &name, std::initializer_list<Field> fields);

    const QString &name() const { return m_name; }
    int length() const { return m_length; }
    const QVector<Field> &fields() const { return m_fields; }
    const Field *field(const QString &name) const;

    // The record as one line of exactly length() characters (no line end).
    QString write(const Record &values) const;
    // A line of exactly length() characters (a trailing CR is ignored) read field by field.
    Record read(const QString &line) const;
    // The tolerant read of files from outside, which nothing checks before us: every field as
    // its text trimmed of blanks on both sides, in the table's order. A short line gives short
    // or empty fields, a long one is cut, and no kind is checked: the caller converts the
    // fields it uses and reports what it cannot.
    QStringList readTexts(const QString &line) const;

private:
    QString m_name;
    QVector<Field> m_fields;
    QHash<QString, int> m_index;   // field name -> position in m_fields
    int m_length = 0;
};

// Writes a file through a temporary file in the same folder: the file under the user's name
// appears (or is replaced) only on commit(). A writer destroyed without commit(), as when a
// refusal is thrown half-way, removes its temporary file and leaves any earlier file alone.
// Lines are written in code page 1252 and end in CR LF. A failed write (a full disk) raises
// FileWriteError naming the file, and the earlier file stays.
class FileWriter
{
public:
    explicit FileWriter(const QString &path);
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    void write(const RecordLayout &layout, const Record &values);
    // A line made elsewhere; refused (FixedWidthError naming `record`) when code page 1252
    // cannot hold it or it holds a line break.
    void writeLine(const QString &line, const QString &record = QString());
    void commit();
    void cancel();
    int lineCount() const { return m_lines; }

private:
    std::unique_ptr<SafeFileWriter> m_file;
    QString m_path;
    int m_lines = 0;
};

// The lines of a code page 1252 file; CR LF and LF both end a line. Raises SysError when
// the file cannot be read.
QStringList readLines(const QString &path);

} // namespace fixedwidth
