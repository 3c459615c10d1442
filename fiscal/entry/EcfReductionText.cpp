#include "fiscal/entry/EcfReductionText.h"

#include <QList>
#include <algorithm>
#include <climits>

namespace {

enum Marker { Desc, Canc, Iss, Gt, Z, MarkerCount };

const char *const MarkerText[MarkerCount] = {"DESC", "CANC", "ISS", "GT=", "Z="};

struct Found
{
    int pos;
    int kind;
};

// Every marker occurrence of the text, in order of position.
QList<Found> markersOf(const QString &text)
{
    const QString upper = text.toUpper();
    QList<Found> found;
    for (int k = 0; k < MarkerCount; ++k) {
        const QString m = QString::fromLatin1(MarkerText[k]);
        for (int p = upper.indexOf(m); p >= 0; p = upper.indexOf(m, p + m.size()))
            found.append({p, k});
    }
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.pos < b.pos; });
    return found;
}

// The digits after the first occurrence of a marker, up to the next marker; null when the
// marker is absent.
QString digitsOf(const QString &text, const QList<Found> &found, int kind)
{
    for (int i = 0; i < found.size(); ++i) {
        if (found[i].kind != kind)
            continue;
        const int from = found[i].pos + int(qstrlen(MarkerText[kind]));
        const int to = i + 1 < found.size() ? found[i + 1].pos : int(text.size());
        QString digits(QLatin1String(""));
        for (int p = from; p < to; ++p)
            if (text[p].isDigit() && text[p].unicode() < 128)
                digits.append(text[p]);
        return digits;
    }
    return QString();
}

QString stripZeros(const QString &digits)
{
    int i = 0;
    while (i < digits.size() - 1 && digits[i] == QLatin1Char('0'))
        ++i;
    return digits.mid(i);
}

// Cents as an amount; more than 16 significant digits would not fit NUMERIC(18,4).
Money amountOf(const QString &digits, const QString &text)
{
    const QString d = stripZeros(digits);
    if (d.isEmpty())
        return Money();
    if (d.size() > 16)
        throw EcfTextError(QStringLiteral("Valor fora do limite na redução do ECF: \"%1\"").arg(text));
    return Money::fromScaled(d.toLongLong(), 2);
}

QString reductionAmount(Money m)
{
    return m.toBrString(2, true);
}

int elementsStart(const QString &text)
{
    const QList<Found> found = markersOf(text);
    return found.isEmpty() ? -1 : found.first().pos;
}

QString checkedLength(const QString &text)
{
    if (text.size() > EcfTextMaxLength)
        throw EcfTextError(QStringLiteral("A observação passaria de %1 caracteres: \"%2\"")
                               .arg(EcfTextMaxLength).arg(text));
    return text;
}

// Joins a kept note and the elements with one blank (the spaced form brings its own).
QString join(QString note, const QString &elements)
{
    while (!note.isEmpty() && note.back().isSpace())
        note.chop(1);
    if (note.isEmpty())
        return elements;
    if (elements.isEmpty())
        return note;
    return elements.front().isSpace() ? note + elements : note + QLatin1Char(' ') + elements;
}

} // namespace

QString BuildEcfText(const EcfReduction &v, EcfTextForm form)
{
    const bool hasZ = v.reductionZ >= 0;
    if (form == EcfTextForm::ReductionOnly)
        return hasZ ? QStringLiteral("Z=%1").arg(v.reductionZ) : QString();
    const bool spaced = form == EcfTextForm::Spaced;
    const QString lead = spaced ? QStringLiteral(" ") : QString();
    const QString tail = spaced ? QStringLiteral(", ") : QStringLiteral(",");
    QString out;
    if (v.discounts > Money())
        out += lead + QStringLiteral("DESC.=") + reductionAmount(v.discounts) + tail;
    if (v.cancellations > Money())
        out += lead + QStringLiteral("CANC.=") + reductionAmount(v.cancellations) + tail;
    if (v.iss > Money())
        out += lead + (spaced ? QStringLiteral("ISS=") : QStringLiteral("ISS.=")) + reductionAmount(v.iss) + tail;
    if (v.grandTotal > Money())
        out += lead + QStringLiteral("GT=") + reductionAmount(v.grandTotal) + tail;
    if (hasZ)
        out += lead + QStringLiteral("Z=") + QString::number(v.reductionZ);
    return out;
}

EcfReduction ParseEcfText(const QString &text)
{
    const QList<Found> found = markersOf(text);
    EcfReduction r;
    const QString gt = digitsOf(text, found, Gt);
    if (!gt.isNull() && gt.isEmpty())
        throw EcfTextError(QStringLiteral("Grande Total sem valor na redução do ECF: \"%1\"").arg(text));
    r.grandTotal = amountOf(gt, text);
    r.discounts = amountOf(digitsOf(text, found, Desc), text);
    r.cancellations = amountOf(digitsOf(text, found, Canc), text);
    r.iss = amountOf(digitsOf(text, found, Iss), text);
    const QString z = digitsOf(text, found, Z);
    if (!z.isNull()) {
        const QString d = stripZeros(z);
        if (d.size() > 10 || d.toLongLong() > INT_MAX)
            throw EcfTextError(QStringLiteral("Contagem de redução Z fora do limite: \"%1\"").arg(text));
        r.reductionZ = d.isEmpty() ? 0 : d.toInt();
    }
    return r;
}

bool HasEcfElements(const QString &text)
{
    return elementsStart(text) >= 0;
}

QString ReplaceEcfElements(const QString &observation, const EcfReduction &values, EcfTextForm form)
{
    const int start = elementsStart(observation);
    const QString note = start < 0 ? observation : observation.left(start);
    return checkedLength(join(note, BuildEcfText(values, form)));
}

QString WithNoteKeepingEcf(const QString &note, const QString &observation)
{
    const int start = elementsStart(observation);
    if (start < 0)
        return checkedLength(note);
    return checkedLength(join(note, observation.mid(start)));
}
