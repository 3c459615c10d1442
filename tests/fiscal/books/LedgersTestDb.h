#pragma once
// LedgersTestDb: the books' test database with documents as the books of entries, exits and
// services read them: purchases, sales and services of company 1, branch 1, with the ICMS (5) and
// ISS (12) taxes of the seed, the IPI and ICMS substitution taxes of the sample regimes and a
// rate-difference tax (30).

#include "fiscal/books/BookRows.h"
#include "tests/fiscal/books/BooksTestDb.h"

#include <QList>

struct BookLine
{
    int tax;
    QString cfop;
    const char *base = "0";
    const char *imposto = "0";
    const char *isentas = "0";
    const char *outras = "0";
    const char *aliquota = "0";
    QString obs;
};

class LedgersTestDb : public BooksTestDb
{
public:
    static constexpr int kIcms = 5, kDifAliq = 30, kIss = 12;
    int kIpi = 0, kSubst = 0;

    LedgersTestDb();

    int addEntry(const QDate &date, int nota, int person, const char *valor, const QList<BookLine> &lines,
                 const QString &especie = "NF");
    int addExit(const QDate &date, qint64 inicial, qint64 final, int person, const char *valor,
                const QList<BookLine> &lines, const QString &especie = "NF");
    int addService(const QDate &date, qint64 inicial, const char *valor, const char *aliquota,
                   const char *iss, const QString &obs = {});

    // January: 60 rows of entries (one document with ICMS codes 1, 2, 3 and an IPI line, and 56
    // more), 58 of exits, 57 services; February: 100 of each; March: 5; April: none.
    void seedThreeMonths();

    std::vector<books::BookRow> rows(books::LedgerKind kind, int month, bool grouped = false);
};
