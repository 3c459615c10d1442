#pragma once
// Code page 1252, our own table (Qt 6.4 has no codec for it).
// Files on disk, configuration files and fixed-width declarations are written in it.

#include <QByteArray>
#include <QString>

namespace cp1252 {

// True when every character of the text has a byte in code page 1252.
// The five unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) are never produced for text.
bool canEncode(const QString &text, int *firstBad = nullptr);
bool canEncode(QChar c);
// Encodes; a character without a byte raises std::invalid_argument (use canEncode first).
QByteArray encode(const QString &text);
// Encodes, putting `replacement` for characters without a byte.
QByteArray encodeLossy(const QString &text, char replacement = '?');
// The text with every character code page 1252 has not put as `replacement`; a character
// outside the basic plane (an emoji, two UTF-16 units) is one character and becomes one
// replacement. `replaced` gets how many were put.
QString replaceUnencodable(const QString &text, QChar replacement = u'?', int *replaced = nullptr);
// The message of a typed text the database cannot hold (its character set is code page 1252),
// naming the first character outside the page and the field as the user knows it:
// "O caractere "✓" do campo [Pesquisa] não é aceito pelo banco de dados !"; empty when every
// character fits. Every check of typed text before the database (records, searches, look-ups,
// filters, procedure inputs, statement values) words its refusal so.
QString fieldFault(const QString &text, const QString &fieldLabel);
// Raises SysError with fieldFault's message when there is one.
void requireEncodable(const QString &text, const QString &fieldLabel);
// Decodes every byte; the five unassigned bytes read as the same-valued control characters.
QString decode(const QByteArray &bytes);
QChar decodeByte(unsigned char b);

} // namespace cp1252
