#pragma once
// FixedAssetMonthCredit, ReadFixedAssetMonthCredit: the fixed-asset ICMS credit of a month as the
// law computes it (LC 87/96, art. 20, § 5º, as LC 102/2000 wrote it): the forty-eighths due in the
// month times the month's taxed exits over all its exits, exports counting as taxed. The
// formula library (Credito_Imobilizado) and the instalment listing read it here.

#include "framework/routines/Money.h"

#include <QDate>

namespace db {
class Connection;
}

namespace fiscal {

struct FixedAssetMonthCredit
{
    Money instalments;   // the instalments due in the month
    Money taxedExits;    // the month's taxed exits (exports included)
    Money allExits;      // all the month's exits
    // instalments x taxed / all, rounded once to the cent, half away from zero; nothing in a
    // month without exits (no share of taxed exits to take).
    Money credit() const;
};

// The month's figures of a branch (SP_CREDITO_IMOBILIZADO); any day of the month will do.
FixedAssetMonthCredit ReadFixedAssetMonthCredit(db::Connection &conn, int empresa, int filial, const QDate &month);

} // namespace fiscal
