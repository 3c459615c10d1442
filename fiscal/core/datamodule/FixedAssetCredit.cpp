#include "fiscal/core/datamodule/FixedAssetCredit.h"

#include "framework/db/Statement.h"

namespace fiscal {

Money FixedAssetMonthCredit::credit() const
{
    if (allExits <= Money() || instalments.isZero() || taxedExits <= Money())
        return Money();
    // The taxed exits are part of all the exits: the share is never above the whole.
    const Money taxed = taxedExits < allExits ? taxedExits : allExits;
    // Kept whole and rounded once: instalments (4 decimals) x taxed / all gives 4 decimals; the
    // cents are that over 100.
    using Wide = __int128;
    const Wide numerator = Wide(instalments.raw()) * taxed.raw();
    const Wide denominator = Wide(allExits.raw()) * 100;
    const Wide half = denominator / 2;
    const Wide cents = numerator >= 0 ? (numerator + half) / denominator : -((-numerator + half) / denominator);
    return Money::fromRaw(int64_t(cents * 100));
}

FixedAssetMonthCredit ReadFixedAssetMonthCredit(db::Connection &conn, int empresa, int filial, const QDate &month)
{
    db::Statement q(conn, QStringLiteral("select rpi_valor, rsaidas_tributadas, rsaidas_total "
                                         "from sp_credito_imobilizado(:e, :f, :m)"));
    q.bind(QStringLiteral("e"), empresa);
    q.bind(QStringLiteral("f"), filial);
    q.bind(QStringLiteral("m"), month);
    q.open();
    FixedAssetMonthCredit r;
    if (q.next()) {
        r.instalments = q.value(0).toMoney();
        r.taxedExits = q.value(1).toMoney();
        r.allExits = q.value(2).toMoney();
    }
    q.close();
    return r;
}

} // namespace fiscal
