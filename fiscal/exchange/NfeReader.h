#pragma once
// Reads one NF-e XML file (layouts 2.00, 3.10 and 4.00; root NFe or nfeProc) into the value
// objects of NfeDocument. The file comes from outside, so the reader trusts nothing in it: a DTD
// is refused before any entity could be expanded or fetched, and size, depth, item count, text
// length, encoding, digits, amounts and the access key's check digit are all checked. A refusal
// names the file and the element or cause.

#include "fiscal/exchange/NfeDocument.h"

#include <QString>

struct NfeReadResult
{
    bool ok = false;
    QString reason;  // empty when ok
};

class NfeReader
{
public:
    static constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;
    static constexpr int MaxDepth = 32;
    static constexpr int MaxItems = 990;
    static constexpr int MaxTextChars = 64 * 1024;

    // Fills doc, which must be freshly made; on a refusal doc may hold part of the file and
    // must not be posted.
    static NfeReadResult LoadXML(const QString &fileName, NfeDocument &doc);
    // The same over bytes already in memory; fileName only names them in a refusal.
    static NfeReadResult LoadXMLData(const QByteArray &data, const QString &fileName, NfeDocument &doc);

    // The access key's last digit by modulus 11 over its first 43 digits.
    static bool validKey(const QString &key);
};
