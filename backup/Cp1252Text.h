#pragma once
// Cp1252Text: backup.ini is in code page 1252. Qt 6 has no codec for it, and this program
// shares no code with the others, so it keeps its own small table.

#include <QByteArray>
#include <QString>

class Cp1252Text
{
public:
    static QString decode(const QByteArray &bytes);
    // False when a character has no byte in code page 1252; *badChar then holds it.
    static bool encode(const QString &text, QByteArray *bytes, QString *badChar = nullptr);
};
