#pragma once
// sintegra::FileSurvey: the first reading of a SINTEGRA file, before anything is booked. It judges
// the file as a whole (whose it is, its period and purpose, the order of its records, the totals
// of record 90, bytes no field may hold, records that repeat each other, half notes and notes
// cancelled in part) and learns each note's
// date, so that the booking reads the records of one note as one document.
//
//   sintegra::FileSurvey survey(ownCnpj, problems);
//   TLoadSintegra::ReadEach(path, [&](const auto &line) { survey.Take(line); return true; });
//   survey.Finish();
//   if (!survey.Refused()) ... book, dating each record by survey.NoteDate(record)

#include "fiscal/declarations/SintegraReader.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>

class ImportProblemList;

namespace sintegra {

// The situations of a document record that are no document to book (cancelled, cancelled late,
// use refused, number voided), as the problem list names them; empty for any other situation.
QString VoidedSituation(const QString &situacao);

// The key of the note a record belongs to: its party, series and number. Records 50, 51, 53 and
// 54 of one key are one invoice; a transport document (70, with its cargo notes of record 71) is
// a note of its own kind.
QString NoteKeyOf(const TSintegraRecord &r);

// The fields of kind N of the record's table that the import reads (ImportReads) and that hold
// anything but digits in the line (blanks included), by name; fields the line does not reach
// are left to the caller's blank checks.
QStringList NonDigitFields(const TSintegraRecord &r, const QString &line);

class FileSurvey
{
public:
    FileSurvey(const QString &ownCnpj, ImportProblemList &problems);

    void Take(const TLoadSintegra::Line &line);
    // After the last line: the faults of the file as a whole.
    void Finish();

    // The file must not be booked at all: it is another establishment's, or its purpose cannot
    // be honoured by booking it.
    bool Refused() const { return m_refused; }
    // Some line is a SINTEGRA record.
    bool AnyRecord() const { return m_anyRecord; }
    // The date of the note: that of its first record 50 (or 70), else its first record's; null
    // when none of its records had a valid date.
    QDate NoteDate(const TSintegraDocumentRecord &r) const;

private:
    // Where a record of a note stands: its line and type, and the situation that voids it.
    struct NoteRecord
    {
        int line = 0;
        QString type, situacao, voided;
    };
    struct Note
    {
        QDate date;
        bool dateFromMain = false;
        int entryLine = 0, exitLine = 0, otherLine = 0;   // first line of each movement
        QString otherCfop, label;
        // The note's first record 50 (or 70); its first record that depends on it (51, 53, 54,
        // 71); its first other record voided and its first other record not: a note is
        // cancelled whole or not at all.
        NoteRecord main, dependent, voidedOther, liveOther;
    };
    Note &noteOf(const TSintegraRecord &r);
    void markNote(const TSintegraRecord &r, const QString &voided);
    void error(const QString &key, const QString &text);
    void takeRecord10(const TSintegraReg10 &r);
    void takeRecord90(const TSintegraRecord &r, const QString &text);
    void takeDocument(const TSintegraDocumentRecord &r);
    void checkControlBytes(const TLoadSintegra::Line &line);
    void checkDigits(const TSintegraRecord &r, const QString &text);

    QString m_own;
    ImportProblemList &m_problems;
    bool m_refused = false, m_anyRecord = false, m_has10 = false, m_has11 = false, m_has90 = false;
    bool m_after90 = false;
    QString m_cnpj10, m_ie10;
    QDate m_from, m_to;
    int m_records = 0;                  // the lines record 90's "99" counts
    QHash<QString, int> m_linesOfType;  // by columns 1-2
    QList<std::pair<QString, qint64>> m_totals;   // the pairs of record 90
    QHash<QString, Note> m_notes;
    QHash<QString, int> m_seen;         // a record's repeat key → its first line
};

} // namespace sintegra
