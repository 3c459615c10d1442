#pragma once
// IniDocument: a Windows ini file kept as its lines, so that writing some keys back leaves every
// other line, section and key order as the user or another program left them.
// Section and key names compare without regard to case, as the Windows ini functions do.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

class IniDocument
{
public:
    // Bytes in code page 1252, lines ended by CR LF or LF.
    static IniDocument fromBytes(const QByteArray &bytes);
    // CR LF line ends. False when a text has a character outside code page 1252;
    // *badChar then holds that character.
    bool toBytes(QByteArray *bytes, QString *badChar = nullptr) const;

    // The first occurrence of the key in the first section of that name; spaces around the
    // value and one pair of enclosing double quotes are dropped.
    std::optional<QString> value(const QString &section, const QString &key) const;
    // Replaces the key's line (keeping the key as it is spelt in the file) or adds it at the
    // end of its section; a missing section is added at the end of the file.
    void setValue(const QString &section, const QString &key, const QString &value);

private:
    static bool sectionName(const QString &line, QString *name);
    static bool keyOf(const QString &line, QString *key, QString *value);

    QStringList m_lines;
};
