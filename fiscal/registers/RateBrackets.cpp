#include "fiscal/registers/RateBrackets.h"

#include <QDate>

namespace {

const QStringList &sevenShares()
{
    static const QStringList l = {QStringLiteral("FX_IRPJ"), QStringLiteral("FX_CSLL"), QStringLiteral("FX_COFINS"),
                                  QStringLiteral("FX_PIS"),  QStringLiteral("FX_INSS"), QStringLiteral("FX_ICMS"),
                                  QStringLiteral("FX_IPI")};
    return l;
}

Money shareOf(const MemoryDataSet &bracket, const char *field)
{
    const DataField *f = bracket.findField(QString::fromLatin1(field));
    return f ? f->asMoney() : Money();
}

} // namespace

Money BracketTotalRate(const BracketShares &s, Money typed)
{
    const Money seven = s.irpj + s.csll + s.cofins + s.pis + s.inss + s.icms + s.ipi;
    const bool anyPositive = s.irpj > Money() || s.csll > Money() || s.cofins > Money() || s.pis > Money()
                             || s.inss > Money() || s.icms > Money() || s.ipi > Money();
    return anyPositive ? seven : typed;
}

const QStringList &BracketShareFields()
{
    static const QStringList l = {QStringLiteral("FX_COFINS"), QStringLiteral("FX_CSLL"), QStringLiteral("FX_ICMS"),
                                  QStringLiteral("FX_INSS"),   QStringLiteral("FX_IPI"),  QStringLiteral("FX_IRPJ"),
                                  QStringLiteral("FX_PIS"),    QStringLiteral("FX_ISS")};
    return l;
}

bool RecomputesTotalRate(const QString &fieldName)
{
    return sevenShares().contains(fieldName, Qt::CaseInsensitive)
           || fieldName.compare(QLatin1String("ID_TABELA"), Qt::CaseInsensitive) == 0
           || fieldName.compare(QLatin1String("ID_FAIXA"), Qt::CaseInsensitive) == 0;
}

BracketShares SharesOf(const MemoryDataSet &b)
{
    return {shareOf(b, "FX_IRPJ"), shareOf(b, "FX_CSLL"), shareOf(b, "FX_COFINS"), shareOf(b, "FX_PIS"),
            shareOf(b, "FX_INSS"), shareOf(b, "FX_ICMS"), shareOf(b, "FX_IPI"),    shareOf(b, "FX_ISS")};
}

void ApplyTotalRate(MemoryDataSet &bracket)
{
    DataField *total = bracket.findField(QStringLiteral("FX_PERCENTUAL"));
    if (!total || !bracket.isEditing())
        return;
    const Money typed = total->asMoney();
    const Money computed = BracketTotalRate(SharesOf(bracket), typed);
    if (computed != typed || total->isNull())
        total->setValue(QVariant::fromValue(computed));
}

int NewestExerciseYear(const MemoryDataSet &brackets, const QString &exerciseField)
{
    const DataField *f = brackets.findField(exerciseField);
    if (!f || !brackets.isActive())
        return 0;
    for (int row = 0; row < brackets.recordCount(); ++row) {
        const QVariant v = brackets.valueAt(row, f->index());
        if (v.isValid() && !v.isNull()) {
            const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
            if (d.isValid())
                return d.year();
        }
    }
    return 0;
}

bool ExerciseShaded(const QVariant &exercise, int notedYear)
{
    if (!exercise.isValid() || exercise.isNull() || notedYear == 0)
        return false;
    const QDate d = exercise.typeId() == QMetaType::QDateTime ? exercise.toDateTime().date() : exercise.toDate();
    return d.isValid() && d.year() != notedYear;
}
