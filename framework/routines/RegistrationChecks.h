#pragma once
// Check digits of the Brazilian registration numbers: CPF (persons), CNPJ (companies) and
// the state registration (inscrição estadual) of each of the 27 states.
//
// None of these raises: bad input of any kind gives false.

#include <QString>

// CPF: the text must be exactly 11 digits, the last two being the check digits of the first
// nine (weights 10..2 and 11..2, modulus 11, a remainder of 0 or 1 giving 0). A formatted
// number ("123.456.789-09") is refused: strip it with OnlyDigits first. As the system always
// did, repeated digits whose check digits match (eleven zeros) are accepted.
bool ValidaCPF(const QString &text);
// CNPJ: exactly 14 digits, the last two the check digits of the first twelve (weights
// 5,4,3,2,9..2 and 6,5,4,3,2,9..2, modulus 11, a remainder of 0 or 1 giving 0).
bool ValidaCNPJ(const QString &text);

// The state registration of `state` (two letters, any case): true when it follows that
// state's published format and check-digit rule. Dots, hyphens, slashes and blanks are
// ignored; "ISENTO" (exempt) is accepted for every state. An unknown state gives false.
bool ValidaInscricaoEstadual(const QString &state, const QString &registration);
