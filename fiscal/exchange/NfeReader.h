#pragma once
// Reads one NF-e XML file (layouts 2.00, 3.10 and 4.00; root NFe or nfeProc) into the value
// objects of NfeDocument. The file comes from outside, so the reader trusts nothing in it: a DTD
// is refused before any entity could be expanded or fetched, and size, depth, item count, text
// length, encoding, digits, amounts and the access key's check digit are all checked. A refusal
// names the file and the element or cause.

#include "fiscal/exchange/NfeDocument.h"

#include <QDate>
#include <QString>
#include <functional>

struct NfeReadResult
{
    bool ok = false;
    QString reason;          // empty when ok
    bool cancelled = false;  // the progress answered "stop"
};

class NfeReader
{
public:
    static constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;
    static constexpr int MaxDepth = 32;
    static constexpr int MaxItems = 990;
    static constexpr int MaxTextChars = 64 * 1024;
    // No element of an NF-e has more than a handful of attributes (versao, Id, nItem, xmlns,
    // Algorithm); the XML reader checks a tag's attributes against each other, in a time that
    // grows with the square of their number, so a tag with more is refused before it is parsed.
    static constexpr int MaxAttributes = 16;

    // Asked now and then while a file is read with how far it got (bytes of the total); false
    // stops the reading (cancelled).
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    // Fills doc, which must be freshly made; on a refusal doc may hold part of the file and
    // must not be posted.
    static NfeReadResult LoadXML(const QString &fileName, NfeDocument &doc, const Progress &progress = {});
    // The same over bytes already in memory; fileName only names them in a refusal.
    static NfeReadResult LoadXMLData(const QByteArray &data, const QString &fileName, NfeDocument &doc,
                                     const Progress &progress = {});

    // The access key's last digit by modulus 11 over its first 43 digits.
    static bool validKey(const QString &key);
    // A date an invoice may carry: from 2006 (the first NF-e) to the end of next year. A year
    // 0001 or 9999 is a fault of the file, not a date to book.
    static bool acceptedDate(const QDate &date);
};
