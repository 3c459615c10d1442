#pragma once
// Taxes that the program reaches by a fixed id. The schema seeds each of them with this id
// (database/scripts/0106_fiscal_seed.sql); code names them only through these constants.

namespace fiscal {

// COFINS: its other credits are the base of the COFINS credit on other credits.
inline constexpr int ImpostoCofins = 2;
// ICMS: the line that receives the anticipation note; its third other debit holds the
// rate-difference deduction.
inline constexpr int ImpostoIcms = 5;
// ISS: the services of the medical-expenses declaration.
inline constexpr int ImpostoIss = 12;
// PIS: its other credits are the base of the PIS credit on other credits.
inline constexpr int ImpostoPis = 13;
// ICMS anticipation: its value is written as a note on the ICMS line.
inline constexpr int ImpostoAntecipacaoIcms = 19;

} // namespace fiscal
