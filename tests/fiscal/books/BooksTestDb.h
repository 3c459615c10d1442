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
    // Branch 1 on the sample regime "Regime Normal (modelo)" with its formulas, for the books
    // read after a real assessment.
    struct SampleRegime {};
    explicit BooksTestDb(SampleRegime);
    ~BooksTestDb();

    // A book of the code with its numbering for 2024: first page, book number, month pages.
    int addBook(const QString &code, int inicial, int numero, const QList<int> &monthPages = {}, int filial = 1);
    QVariant monthPages(int livro, int month);
    void setTaxKind(int tax, const QString &kind);

    // The fixture month, March 2024, assessed: month totals of ICMS by CFOP (70 entry codes, so
    // the entries go on over a second page), of ICMS substitution by state and of IPI; ICMS
    // adjustments, a deduction and the balance carried from February; twelve more decendial taxes
    // with stored values, so the list of the month's taxes passes the summary page; the
    // numbering of books "03" to "05" (first page 1, book 3, January and February 2 pages each).
    void seedBookMonth();
    // One month-total row of APURACAO_DETALHE.
    void addTotal(char movimento, int tax, const QDate &month, QChar periodo, const QString &kind, const QString &cfop,
                  const QString &uf, bool contribuinte, Money base, Money imposto, Money isentas, Money outras, Money contabil);

    int regime = 0;
    int icms = 5, subst = 0, ipi = 0;
    int books03 = 0, books04 = 0, books05 = 0;
};
