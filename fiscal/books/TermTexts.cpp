#include "fiscal/books/TermTexts.h"

#include "framework/routines/EditMask.h"

namespace books {

const char *const kTermBookMissing = "Um livro deve ser selecionado !";

int TermTotalPages(const TermNumbering &n)
{
    int total = n.inicial + 1;
    for (int m : n.meses)
        total += m;
    return total;
}

QString TermRegistrationText(bool shown, const QString &caption, const QString &value)
{
    return shown ? caption + value : QString();
}

QString TermRegistryText(const QString &templateText, const QVariant &cartorioJuceb, const QString &numero)
{
    QString text = templateText;
    if (!cartorioJuceb.isNull() && cartorioJuceb.isValid())
        text = cartorioJuceb.toString().trimmed() == QLatin1String("C") ? QStringLiteral("com registro no Cartório Nº ")
                                                                         : QStringLiteral("com registro na JUCEB Nº ");
    return text + numero;
}

QString TermCpfText(const QString &cpf)
{
    if (cpf.trimmed().isEmpty())
        return {};
    return EditMask(QStringLiteral("999.999.999-99;0;*")).shown(cpf.trimmed());
}

} // namespace books
