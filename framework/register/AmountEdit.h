#pragma once
// AmountEdit: the edit of an amount that no dataset field holds (a dialog's value, a declaration's
// figure, an accumulator). It reads what a person types as every bound field does
// (display::readTypedAmount: "1.234,56", "1.500", "1234,56", "1234.56", "12.5"; blank is 0) and refuses
// anything else with the message that names its field.
//
// An amount set by the program keeps its exact value while its text stays as shown: the edit shows
// it with its decimals, but Value() gives it back whole, so a value computed to four decimals is
// not cut to what the edit shows. Once the text changes, the text is what counts.
//
//   auto *e = new AmountEdit(2, parent);  e->SetCaption("Valor Base");
//   e->SetValue(base);  ...  Money m;  if (!e->Take(m)) return;   // told and focused

#include "framework/routines/Money.h"

#include <QLineEdit>

class AmountEdit : public QLineEdit
{
    Q_OBJECT
public:
    // decimals: the places shown; AllDecimals shows two, or the places the amount has (up to four).
    static constexpr int AllDecimals = -1;
    explicit AmountEdit(int decimals = 2, QWidget *parent = nullptr);

    // The field's name in messages; empty: the text of the label whose buddy it is, else its
    // object name.
    void SetCaption(const QString &caption) { m_caption = caption; }
    QString Caption() const;
    int Decimals() const { return m_decimals; }

    // Shows the amount (with the edit's decimals) and keeps it exact.
    void SetValue(Money value);
    // The amount: the one set while nothing was typed over it, else the typed text read; false
    // when the text is not an amount (message: the one naming the field).
    bool Read(Money &out, QString *message = nullptr) const;
    // Read, or 0 when the text is not an amount.
    Money Value() const;
    // Read; when the text is not an amount the error box names the field, the edit takes the
    // focus with its text selected, and false is returned.
    bool Take(Money &out);
    // A typed text that reads as an amount is shown again as that amount ("100.000" becomes
    // "100.000,00"), so what is kept is what the person sees; false when it does not read.
    bool ShowAsRead();
    // The text is no longer the one SetValue showed (typed over, or set as text).
    bool Typed() const { return text() != m_shown; }

private:
    int m_decimals;
    QString m_caption;
    Money m_value;
    QString m_shown;   // the text SetValue showed for m_value
};
