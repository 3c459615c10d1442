#pragma once
// FitAmountToCell, FitAmountText, AmountTooWideError: the one rule by which every printed amount
// (books, reports, guides, declarations) meets its cell. An amount too wide for its cell prints
// without its thousands separators; when it still does not fit, the run stops with a message
// naming the book or report, the page, the line and the field. An amount is never cut and never
// replaced by stars: a printed figure is either whole or not printed at all.

#include "framework/routines/Money.h"

#include <QString>
#include <functional>
#include <stdexcept>

// Where an amount is printed, for the message when it does not fit.
struct AmountCellPlace
{
    QString book;    // the book or report ("Registro de ICMS", "RegICMSP9.rtm")
    int page = 0;    // the page of the print, from 1
    QString line;    // the line of a text page ("12") or the band of a template ("Summary")
    QString field;   // the field or cell ("CF_CONTABIL", "013")
};

class AmountTooWideError : public std::runtime_error
{
public:
    AmountTooWideError(const QString &amount, const AmountCellPlace &place);
    QString message() const { return m_message; }
    const AmountCellPlace &place() const { return m_place; }

private:
    QString m_message;
    AmountCellPlace m_place;
};

// The formatted amount as it fits: itself when fits() accepts it, else without the thousands
// separator when that fits; otherwise AmountTooWideError.
QString FitAmountText(const QString &formatted, QChar thousands, const std::function<bool(const QString &)> &fits,
                      const AmountCellPlace &place);

// Text pages: the amount through the mask (CurrencyOrBlank: a single blank for zero), fitted to
// `width` characters and right-aligned in them (PadLeftStrict).
QString FitAmountToCell(Money amount, int width, const AmountCellPlace &place,
                        const QString &mask = QStringLiteral(",0.00"));
// The same amount fitted to `width` characters but not padded (for centred cells).
QString FitAmountText(Money amount, int width, const AmountCellPlace &place,
                      const QString &mask = QStringLiteral(",0.00"));
