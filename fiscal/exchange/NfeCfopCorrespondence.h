#pragma once
// nfe::EntryCfopOf: the entry CFOP a branch books for an item of a supplier's invoice, from the
// exit CFOP the supplier wrote. Most exit codes have their entry code in the same place of the
// table (5 -> 1, 6 -> 2, 7 -> 3: 5.102 -> 1.102); the others (sales with substitution, sales to
// non-contributors, outside the establishment, fuels, stock write-offs ...) have none there and
// take the entry code of what the buyer did (5.405 -> 1.403, 6.404 -> 2.403, 5.656 -> 1.653).
//
//   nfe::EntryCfopOf("5405") == "1403";   nfe::EntryCfopOf("1102").isEmpty()

#include <QString>

namespace nfe {

// The entry CFOP (digits only) for an exit CFOP ("5405" or "5.405"); empty for a code that is no
// exit.
QString EntryCfopOf(const QString &exitCfop);

} // namespace nfe
