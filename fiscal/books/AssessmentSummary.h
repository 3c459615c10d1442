#pragma once
// AssessmentSummary: the fourteen numbered lines of the P9 assessment summary (ICMS, ICMS
// substitution, IPI and the special book of accumulated credits), computed once per print from
// the period's totals, its adjustments, the balance carried in and the deduction. The template's
// variables and the text pages read the same values.
//
//   004 = 001 + other debits + credit reversals       008 = 005 + other credits + debit reversals
//   010 = 008 + 009                                   011 = max(0, 004 - 010)
//   012 = the deduction when above 0 (ICMS only)      013 = max(0, 011 - 012)
//   014 = max(0, 010 - 004)
//
// A book of a tax whose formula chooses which entries it credits (ICMS substitution: only the
// returns) prints what the assessment stored once its period is assessed: 011 and 013 its tax
// due, 014 the credit it carried, 009 the credit carried into the period, and 005 and 008 the
// credits it took (008 = 004 + 014 - 011 - 009), so that the book and the next month agree.
//
// CarriedSpecialBalance: line 009 of the special book, the special credit account carried month
// by month.

#include "framework/routines/Money.h"

#include <QDate>
#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace books {

// The three description and value pairs of each kind of adjustment of a period.
struct AdjustmentSlots
{
    std::array<QString, 3> descDebito, descEstornoCredito, descCredito, descEstornoDebito;
    std::array<Money, 3> debito, estornoCredito, credito, estornoDebito;
};

struct SummaryInput
{
    Money exits;             // 001: the tax of the exits
    Money entries;           // 005: the tax of the entries
    AdjustmentSlots adjustments;
    Money previousBalance;   // 009
    Money deduction;         // AB_ABATE_VALOR; only the ICMS book uses it
    bool hasDeduction = false;
    // The stored result of an assessed period (AP_VALOR, AP_SALDO), for the books that print it.
    struct Assessed
    {
        Money valor, saldo;
    };
    std::optional<Assessed> assessed;
};

struct AssessmentSummary
{
    Money l001, l004, l005, l008, l009, l010, l011, l012, l013, l014;
    Money otherDebit3;   // the third other debit (the rate-difference deduction of ICMS)
    // The template's total balance: 014 with the third other debit added back.
    Money totalBalance() const { return l014 + otherDebit3; }

    static AssessmentSummary compute(const SummaryInput &in);
};

// One month's special adjustments of a period, in the order of the months.
struct SpecialMonth
{
    QDate exercicio;
    Money credits;    // special credits + special debit reversals
    Money debits;     // special debits + special credit reversals
};

// The special credit account carried to the month after the last one given: credits added,
// debits taken away, never below zero at the end of any month.
Money CarriedSpecialBalance(const std::vector<SpecialMonth> &months);

} // namespace books
