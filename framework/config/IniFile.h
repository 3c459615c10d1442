#pragma once
// IniFile: a small reader and writer of .ini files in the byte format the program has always used:
// code page 1252, sections and keys kept in the order of the file, booleans as 1 and 0,
// CR LF line ends on write (CR LF or LF accepted on read). Comments and blank lines of a
// file that is read and written back stay where they were.
//
// Sections and keys are found without regard to case, as the platform's own ini routines
// did; the first occurrence wins when a file repeats one.

#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

// An .ini file that cannot be read, is not an .ini file, or cannot be written.
// The message is meant for the user, in Portuguese, and names the file.
class IniFileError : public std::runtime_error
{
public:
    explicit IniFileError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

class IniFile
{
public:
    IniFile() = default;

    // Reads and parses a file. A missing file gives an empty IniFile; a file that exists but
    // cannot be read, or is malformed, raises IniFileError.
    static IniFile load(const QString &fileName);
    // Parses bytes; `fileName` only names the file in error messages.
    static IniFile parse(const QByteArray &bytes, const QString &fileName = QString());

    // The file's bytes: code page 1252, CR LF after every line.
    QByteArray toBytes() const;
    // Writes the file whole under a temporary name in the same folder and renames it, so a
    // failed write never leaves a cut file behind. The folder must exist. Raises IniFileError.
    void save(const QString &fileName,
              QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner) const;

    // Creates the folder that will hold `fileName` when missing; a folder made here is readable
    // by its owner only, since configuration files keep a scrambled server password.
    // False with a message in `error` when it cannot be made.
    static bool makeFolderFor(const QString &fileName, QString *error);

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;

    // The value with the blanks around it removed, decoded from code page 1252.
    QString readString(const QString &section, const QString &key, const QString &defaultValue = QString()) const;
    // The value's bytes exactly as they stand after the "=" (for scrambled values, where a
    // blank at either end is part of the value).
    QByteArray readBytes(const QString &section, const QString &key, const QByteArray &defaultValue = QByteArray()) const;
    // A decimal integer, blanks around it allowed; anything else gives the default.
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    // Any integer other than 0 is true; a value that is not an integer gives the default.
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;

    // Writing keeps the place of an existing key; a new key goes to the end of its section,
    // a new section to the end of the file. Texts that code page 1252 cannot hold, line breaks
    // and NUL are refused with IniFileError (they would corrupt the file).
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeBytes(const QString &section, const QString &key, const QByteArray &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);

    void deleteKey(const QString &section, const QString &key);
    void eraseSection(const QString &section);

private:
    struct Line
    {
        bool isKey = false;
        QByteArray raw;   // the whole line, written back as it is
        QByteArray key;   // trimmed key name
        QByteArray value; // everything after the first "="
    };
    struct Section
    {
        QByteArray header; // the header line as read, or built for a new section
        QString name;
        QList<Line> lines;
    };

    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);
    const Line *findKey(const QString &section, const QString &key) const;
    Section &sectionForWrite(const QString &section);
    static QByteArray encodeName(const QString &text, const char *what);

    QList<Line> m_preamble; // comments and blank lines before the first section
    QList<Section> m_sections;
};
