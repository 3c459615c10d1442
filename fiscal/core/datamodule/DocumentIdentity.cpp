/*
 * Decides whether two fiscal documents, or two reductions Z of a fiscal printer, are one, and
 * words the refusals of a repeat. SameDocument and SameReductionDay do the comparing.
 * IdentityCondition gives the SQL that finds a stored header by the same identity. The text
 * functions build on DocumentText and ReductionDayText, so every refusal names a document or a day
 * in one wording.
 */
#include "fiscal/core/datamodule/DocumentIdentity.h"

namespace fiscal {

QString IdentityPart(const QString &text)
{
    return text.trimmed().toUpper();
}

bool SameDocument(const DocumentIdentity &a, const DocumentIdentity &b)
{
    // The keys are compared only with blanks trimmed, not put in capitals. A key on only one side
    // does not decide, and the comparison falls back to party, number, model and series.
    const QString ka = a.chave.trimmed(), kb = b.chave.trimmed();
    if (!ka.isEmpty() && !kb.isEmpty())
        return ka == kb;
    // Model and series go through IdentityPart, so "nf " and "NF" match; party and number must be
    // equal as they are.
    return a.pessoa == b.pessoa && a.numero == b.numero && IdentityPart(a.modelo) == IdentityPart(b.modelo)
           && IdentityPart(a.serie) == IdentityPart(b.serie);
}

QString IdentityCondition(const QString &numberColumn, const QString &pessoa, const QString &numero,
                          const QString &modelo, const QString &serie)
{
    // CHAR columns come back padded, and an older row may hold the series in small letters.
    return QStringLiteral("id_representante + 0 = %1 and %2 = %3 and upper(trim(coalesce(la_especie, ''))) = %4 "
                          "and upper(trim(coalesce(la_serie, ''))) = %5")
        .arg(pessoa, numberColumn, numero, modelo, serie);
}

QString DocumentText(const DocumentIdentity &id)
{
    const QString serie = IdentityPart(id.serie);
    // A blank series reads "sem série" and a blank model "não informada". The key is appended only
    // when the document has one.
    QString text = QStringLiteral("nota %1, %2, espécie %3")
                       .arg(id.numero)
                       .arg(serie.isEmpty() ? QStringLiteral("sem série") : QStringLiteral("série ") + serie,
                            IdentityPart(id.modelo).isEmpty() ? QStringLiteral("não informada") : IdentityPart(id.modelo));
    if (!id.chave.trimmed().isEmpty())
        text += QStringLiteral(", chave %1").arg(id.chave.trimmed());
    return text;
}

QString RepeatedDocumentText(const DocumentIdentity &id, const QString &first, const QString &again)
{
    return QStringLiteral("Documento repetido: %1 em %2 e em %3 !").arg(DocumentText(id), first, again);
}

QString AlreadyBookedText(const DocumentIdentity &id, const QString &booked, const QString &again)
{
    return QStringLiteral("%1: a %2 já está lançada (%3) !").arg(again, DocumentText(id), booked);
}

bool SameReductionDay(const ReductionDay &a, const ReductionDay &b)
{
    if (a.ecf != b.ecf)
        return false;
    // Two days of one printer match on the same date, or on the same counter when that counter is
    // known. A counter of 0 never matches by itself, so two unknown counters on different days
    // stay two reductions.
    return a.data == b.data || (a.contadorZ != 0 && a.contadorZ == b.contadorZ);
}

QString ReductionDayText(const ReductionDay &day)
{
    QString text = QStringLiteral("redução Z do ECF %1 de %2").arg(day.ecf).arg(day.data.toString(QStringLiteral("dd/MM/yyyy")));
    if (day.contadorZ != 0)
        text += QStringLiteral(" (contador %1)").arg(day.contadorZ);
    return text;
}

QString RepeatedReductionText(const ReductionDay &day, const QString &first, const QString &again)
{
    return QStringLiteral("Redução repetida: %1 em %2 e em %3 !").arg(ReductionDayText(day), first, again);
}

} // namespace fiscal
