#pragma once
// Check digits of the Brazilian registration numbers: CPF (persons), CNPJ (companies) and
// the state registration (inscrição estadual) of each of the 27 states.
//
// None of these raises: bad input of any kind gives false.

#include <QString>

// CPF: the text must be exactly 11 digits, the last two being the check digits of the first
// nine (weights 10..2 and 11..2, modulus 11, a remainder of 0 or 1 giving 0). A formatted
// number ("123.456.789-09") is refused: strip it with OnlyDigits first. Eleven equal digits
// ("00000000000", "11111111111") are refused although their check digits match: the Receita
// issues no such number and its programs refuse them.
bool ValidaCPF(const QString &text);
// CNPJ: exactly 14 digits, the last two the check digits of the first twelve (weights
// 5,4,3,2,9..2 and 6,5,4,3,2,9..2, modulus 11, a remainder of 0 or 1 giving 0). Fourteen equal
// digits are refused like a CPF of equal digits; the zeros of a party abroad pass only through
// IsAbroadZeroCnpj.
bool ValidaCNPJ(const QString &text);

// The one place where fourteen zeros stand for a CNPJ: a party abroad, whose state is "EX", as
// the SINTEGRA and DMA layouts write it. True for exactly that pair (the CNPJ's separators are
// ignored, the state's case too).
bool IsAbroadZeroCnpj(const QString &cnpj, const QString &state);
// A party's CNPJ as the registers and the imports check it: valid check digits, or the zeros of
// a party abroad.
bool ValidaCNPJDaParte(const QString &cnpj, const QString &state);

// The state registration of `state` (two letters, any case): true when it follows that
// state's published format and check-digit rule. Dots, hyphens, slashes and blanks are
// ignored; "ISENTO" (exempt) is accepted for every state. An unknown state gives false.
bool ValidaInscricaoEstadual(const QString &state, const QString &registration);
// The registration as the state files write it: without its dots, hyphens, slashes and blanks
// (the São Paulo rural producer keeps its leading "P", upper case); "ISENTO" in upper case.
QString InscricaoEstadualSemFormato(const QString &registration);
