#pragma once
// TermNumbering, TermTotalPages, TermRegistrationText, TermRegistryText: the values the opening
// and closing term of a book prints besides the company's data.

#include <QString>
#include <QVariant>

namespace books {

extern const char *const kTermBookMissing;   // "Um livro deve ser selecionado !"

// The book's numbering of the year (NUMERO_FISCAL): its first page and the pages of each month.
struct TermNumbering
{
    int inicial = 0;
    int meses[12] = {};
};

// The pages the term declares: the first page, the term's own page and every month's pages.
int TermTotalPages(const TermNumbering &n);

// "Inscrição Estadual Nº " + the registration when its tick is set, else empty.
QString TermRegistrationText(bool shown, const QString &caption, const QString &value);

// The registry line: the text the template gives the component, replaced by "com registro no
// Cartório Nº " when the branch's parameter is "C" and by "com registro na JUCEB Nº " for any
// other value; then the registry number. Each print starts again from the template's text, so
// printing twice gives the same line.
QString TermRegistryText(const QString &templateText, const QVariant &cartorioJuceb, const QString &numero);

// A CPF through "999.999.999-99;0;*" (digits as stored, blank when none).
QString TermCpfText(const QString &cpf);

} // namespace books
