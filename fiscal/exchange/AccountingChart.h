#pragma once
// PlanAccount, AccountingItem, LocatePlanAccount, ValidateAccount, NextAccountCode,
// ExpandHistory, InsertAccountingBatch, InsertAccountingItem, LastDayOfMonth,
// GetCompanyExercise: the routines on the accounting product's chart of accounts that the
// accounting integration (AccountingIntegration.h) uses. Every call runs on the accounting
// database's connection, in the transaction open there; ExpandHistory and NextAccountCode are
// plain functions.

#include "framework/routines/Money.h"

#include <QDate>
#include <QString>

namespace db {
class Connection;
}

// The accounting product's zero date: what its date inputs and its file readers take for no date.
inline const QDate kAccountingZeroDate(1899, 12, 30);

// An account of the chart, as SP_LOCATE_PLANO gives it.
struct PlanAccount
{
    int id = 0;
    int grau = 0;            // RPL_GRAU read as a number (0 when it is not one)
    QString descricao, codOrdem, depreciacao, sinal, tipo;
    Money taxa;
};

// One posting line (SP_INSERT_ITEM): one side only, the other side's account, branch and cost
// centre are 0.
struct AccountingItem
{
    QDate data;              // the document's date; the exercise is the last day of its month
    QString historico;
    Money valor;
    int grupo = 0;           // the document's item group
    bool lote = false;       // the company works with batches
    int lancamento = 0;      // the batch (0 without batches)
    bool debito = true;
    int plano = 0, filial = 0, custo = 0;
};

// SP_LOCATE_PLANO by id (code and search text empty, kind "C"); true when found (RID_PLANO > 0).
bool LocatePlanAccount(db::Connection &kolvar, int empresa, int accountId, const QString &code,
                       const QString &search, const QString &kind, int lastGrade, PlanAccount *out = nullptr);
// SP_VALIDAR_CONTA: the child of parentCode with that exporter's code (when above 0) or that
// description; its id, 0 when none.
int ValidateAccount(db::Connection &kolvar, int empresa, const QString &parentCode, const QString &description,
                    int exporterCode, const QString &kind);

// The code of the next child account of parentCode, given the code of its last child
// (SP_LAST_COD_ORDEM's answer): the last segment of lastCode (after its last "."; the whole
// text without one) read as a number (0 when it is not one) plus 1; grade 1 gives the number
// alone, any other grade the parent's code, ".", and the number left-padded with "0" to as many
// digits as the grade (a longer number is kept whole).
QString NextAccountCode(const QString &lastCode, const QString &parentCode, int grade);

// A history template with its macros replaced, in this order, every occurrence: {NF} by the
// document number, {UD} and {UC} by the two account descriptions, each only when its value is
// not empty; then, only when the document date is on or after the exercise date, {MAtu} by the
// document's month ("MM/yyyy") and {MAnt} by the month before. A macro left unreplaced stays.
QString ExpandHistory(const QString &templ, const QString &ud, const QString &uc, const QString &nf,
                      const QDate &documentDate, const QDate &exerciseDate);

// SP_INSERT_LANCAMENTO (kind "I"): the new batch's id.
int InsertAccountingBatch(db::Connection &kolvar, int empresa, int usuario, const QString &kind);
// SP_INSERT_ITEM: the new item's id.
int InsertAccountingItem(db::Connection &kolvar, int empresa, int usuario, const AccountingItem &item);

QDate LastDayOfMonth(const QDate &date);
// The accounting company's EM_EXERCICIO; a null date when the company is missing.
QDate GetCompanyExercise(db::Connection &kolvar, int empresa);
