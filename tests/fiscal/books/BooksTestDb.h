#pragma once
// BooksTestDb: an assessment test database with what the books need: a regime of ICMS (its
// period kind chosen by the test), ICMS substitution and IPI for branch 1 of company 1, the
// regime's taxes loaded in the fiscal data module, the book numbering register, and the
// program's globals pointing at these objects while a test runs.

#include "tests/fiscal/assessment/AssessmentTestDb.h"

class BooksTestDb : public AssessmentTestDb
{
public:
    explicit BooksTestDb(const QString &icmsKind = QStringLiteral("M"));
    ~BooksTestDb();

    // A book of the code with its numbering for 2024: first page, book number, month pages.
    int addBook(const QString &code, int inicial, int numero, const QList<int> &monthPages = {});
    QVariant monthPages(int livro, int month);
    void setTaxKind(int tax, const QString &kind);

    int regime = 0;
    int icms = 5, subst = 0, ipi = 0;
};
