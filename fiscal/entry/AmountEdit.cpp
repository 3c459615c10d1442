#include "fiscal/entry/AmountEdit.h"

#include "framework/routines/DisplayFormats.h"

AmountEdit::AmountEdit(int decimals, QWidget *parent) : QLineEdit(parent), m_decimals(decimals)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

Money AmountEdit::Value() const
{
    Money m;
    return display::parseAmount(text(), m) ? m : Money();
}

void AmountEdit::SetValue(Money value)
{
    setText(value.toBrString(m_decimals, true));
}
