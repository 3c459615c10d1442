#pragma once
// BookNumbering: the fiscal page numbering of one book of a branch and year (no widgets). It
// gives the book number and the book page of each printed page, and stores the pages a print
// used.
//
// The month's first page follows LV_INICIAL and the pages the earlier months used (LV_MES_nn).
// The assessment books ("03" ICMS, "04" ICMS substitution, "05" IPI) print a month period by
// period (decêndios, fortnights); each period's pages are kept apart (NUMERO_FISCAL_PERIODO) and
// the month column is their sum, so printing the periods one by one keeps the book pages
// contiguous whatever the size of each period: a period's first page is the month's first page
// plus the pages its earlier periods stored (two for one not printed yet).
//
// A store writes only its month (and period), in a transaction of its own: counts that other
// months stored meanwhile, from this or another workstation, stay.

#include <QChar>
#include <QString>
#include <stdexcept>

class TsysDataModules;

namespace books {

class BookNumbering
{
public:
    explicit BookNumbering(TsysDataModules &dm) : m_dm(dm) {}

    // Loads the numbering of the branch's book of that code for the year and sets the first page
    // of the month (1..12) and, for the assessment books, of the period ('1'..'4'; QChar() for a
    // book printed by month). Raises BookNumberingError "Nao existe numeração fiscal para este
    // relatório !" ... when the book has no numbering that year.
    void load(int empresa, int filial, const QString &book, int year, int month, QChar period = QChar());

    bool loaded() const { return m_loaded; }
    int firstPage() const { return m_firstPage; }
    int bookNumber() const { return m_bookNumber; }
    // The book page of a page of the print (from 1), and its four-digit text ("0013").
    int bookPage(int reportPage) const { return reportPage + m_firstPage - 1; }
    QString bookPageText(int reportPage) const;

    // Stores the pages the print used for the loaded month and period. Raises
    // BookNumberingError when nothing is loaded or the numbering has no year; database errors
    // pass on. The transaction is rolled back on any failure.
    void store(int pages);

    // True for the books whose months print period by period ("03" to "05").
    static bool byPeriod(const QString &book);

private:
    TsysDataModules &m_dm;
    bool m_loaded = false;
    int m_empresa = 0, m_filial = 0, m_livro = 0, m_year = 0, m_month = 0, m_ano = 0;
    QChar m_period;
    int m_firstPage = 0;
    int m_bookNumber = 0;
};

class BookNumberingError : public std::runtime_error
{
public:
    explicit BookNumberingError(const QString &m) : std::runtime_error(m.toStdString()), m_message(m) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

extern const char *const kNoNumberingMessage;

} // namespace books
