#pragma once
// AmountEdit: a line edit of an exact amount in the Brazilian form ("1.234,56"), for the small
// dialogs of the tax lines. What cannot be read as an amount reads as 0.

#include "framework/routines/Money.h"

#include <QLineEdit>

class AmountEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit AmountEdit(int decimals = 2, QWidget *parent = nullptr);
    Money Value() const;
    void SetValue(Money value);

private:
    int m_decimals;
};
