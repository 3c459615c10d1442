#pragma once
// PadLeft, ZeroPad, CurrencyOrBlank, TextTooWideError ...: text and number routines of every screen.
//
// Texts are QStrings, but the books and declaration files they build are single-byte code
// page 1252 texts: one character is one byte, so lengths and widths count characters.
// Nothing here depends on the machine's locale: amounts and dates always come out in the
// same form, whatever the workstation is set to.

#include "framework/routines/Money.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// ---------------------------------------------------------------- filling and cutting

// Text repeated Count times; 0 gives the empty text.
QString Replicate(const QString &text, quint16 count);
// Text repeated Count times; a count below 1 gives the empty text.
QString ReplicateStr(const QString &text, int count);
// Count blanks.
QString Spaces(quint16 count);

// Width below the length: the first Width characters (the start survives, also for
// numbers). Otherwise the text followed (PadRight) or preceded (PadLeft) by Fill repeated
// (Width - length) times. Fill is normally one character.
QString PadRight(const QString &text, const QString &fill, quint16 width);
QString PadLeft(const QString &text, const QString &fill, quint16 width);
// Centres the text: the text itself when its length is the width; otherwise padded on the
// left to Width - d, then on the right to Width, where d = Width/2 - length/2 rounded to
// the nearest integer with ties to even (0 is taken as 1). A longer text is cut.
QString PadCenter(const QString &text, const QString &fill, quint16 width);

// Thrown by the strict padding routines when a value does not fit its cell.
class TextTooWideError : public std::runtime_error
{
public:
    TextTooWideError(const QString &text, int width);
    QString text() const { return m_text; }
    int width() const { return m_width; }

private:
    QString m_text;
    int m_width;
};

// PadLeft for amounts and numbers in printed cells: instead of keeping the first
// characters of a value too wide for its cell (which would print a wrong figure), it
// raises TextTooWideError.
QString PadLeftStrict(const QString &text, const QString &fill, quint16 width);

// The number in decimal, "0" inserted until it is Width characters long; a longer number
// comes back whole. A negative number keeps its sign in front of the zeros ("-07").
QString ZeroPad(qint32 number, quint8 width);
// "0" repeated (width - length) times, then the text; a text as long or longer comes back whole.
QString ZeroPadText(const QString &text, int width);

// The amount in cents as bare digits (",0.00" without the separators, rounded half away
// from zero), "0" in front up to Width; a longer result comes back whole. A negative
// amount gets its sign in front of the zeros ("-00725" for -7.25 in 6).
QString FormatFixedAmount(quint16 width, Money amount);
// The value with at least n integer digits and d decimals, cut (not rounded) to d decimals
// after rounding at the (d+3)-th, without the decimal point: n=3, d=2 turns 1.23999 into
// "00123" and 912.6 into "91260".
QString FormatFixedFloat(quint16 integerDigits, quint16 decimals, double value);
// The amount through a number mask such as ",0.00" or ",0.00;(,0.00)" (display::formatNumber,
// sections included) in Brazilian form ("1.234,50"); one blank for zero.
QString CurrencyOrBlank(const QString &mask, Money amount);
// Rounds half away from zero to the given number of decimals (0..4; more changes nothing).
Money RoundValue(Money value, int decimals);

// ---------------------------------------------------------------- tests and conversions

// True when nothing is left after removing characters of code 32 or below from both ends.
bool IsBlankText(const QString &text);
// The same test, used for messages and field texts.
bool IsBlank(const QString &text);
// True when Sub occurs in Text, the letters A to Z compared without case (accented
// letters keep theirs). An empty Sub is never found.
bool ContainsText(const QString &sub, const QString &text);
// True when Sub occurs in Text, with regard to case. An empty Sub is never found.
bool ContainsStr(const QString &sub, const QString &text);
QString BoolToSN(bool value);
// True only for "S" or "s".
bool SNToBool(const QString &text);
// Same calendar date, hour, minute and second; milliseconds are ignored.
bool SameMinute(const QDateTime &a, const QDateTime &b);
// Replaces the letters of "àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ" by their plain forms; others stay.
QString RemoveAccents(const QString &text);
// The characters "0" to "9" of the text, in order.
QString OnlyDigits(const QString &text);
// True when every character is "0" to "9"; the empty text gives true.
bool IsAllDigits(const QString &text);
// Characters 1-2, 3-4 and 5-8 read as day, month and year ("ddmmyyyy"): true for a real date.
bool IsDateDDMMYYYY(const QString &text);

// Every occurrence of Old replaced by New, searching again from the start after each
// replacement (so "aaaa" with "aa" -> "a" ends as "a"). An empty Old changes nothing.
// When New contains Old the repeated search could never end; the replacement is then
// done in one pass from left to right.
QString ReplaceAll(const QString &oldText, const QString &newText, const QString &text);

// ---------------------------------------------------------------- texts and files

// The parts of Text between the delimiters, in order; the part after the last delimiter is
// always added (an empty text gives one empty part).
QStringList SplitText(const QString &text, QChar delimiter);
// Cuts a text for a line of Width characters. Returns the head; Rest gets the remainder.
// A text that fits gives itself and a Rest of one blank. Otherwise the cut is at the last
// blank among the first Width characters (the blank is dropped unless it is the Width-th
// character); with no blank there the head is the first Width characters and Rest the rest.
QString WrapText(const QString &text, QString &rest, quint16 width);

// The folder with its separator appended when it is not empty and has none yet.
QString AddBackslash(const QString &path);

// The four numbers of a file's version information (see framework/routines/FileVersion.h for how
// our programs carry it). A file without it, or a missing file, raises SysError
// "Can't get file version information for <file>".
void GetFileVersion(const QString &fileName, quint16 &major, quint16 &minor, quint16 &release,
                    quint16 &build);
// "major.minor.release.build".
QString FileVersionText(const QString &fileName);
// As GetFileVersion, but a missing file gives four zeros.
void GetFileVersionNumbers(const QString &fileName, quint16 &major, quint16 &minor,
                           quint16 &release, quint16 &build);

// ---------------------------------------------------------------- database names

// The address at the start of a text: up to three groups, each up to and including the
// next ".", while a "." remains in the rest; then, only when the rest still holds a ".",
// up to three digits. "10.0.0.5/dir/db.gdb" gives "10.0.0.5"; no dot gives "".
QString ExtractLeadingAddress(const QString &text);
// Splits a database name into host and path: "srv:/data/x.fdb" -> srv, /data/x.fdb;
// "C:\dados\x.gdb" -> localhost, the whole text; "srv:C:\dados\x.gdb" -> srv, C:\dados\x.gdb;
// "10.0.0.5/dir/db.gdb" -> 10.0.0.5, /dir/db.gdb; "/var/db/x.fdb" -> localhost, the whole text.
void SplitServerPath(const QString &serverName, QString &host, QString &path);

// ---------------------------------------------------------------- the workstation

// The login name of the user running the program.
QString GetWindowsUserName();
// How many top-level windows of the application are open.
int CountOpenForms();
