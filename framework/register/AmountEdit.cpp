#include "framework/register/AmountEdit.h"

#include "framework/routines/DisplayFormats.h"
#include "framework/routines/MessageBoxes.h"

#include <QLabel>

AmountEdit::AmountEdit(int decimals, QWidget *parent) : QLineEdit(parent), m_decimals(decimals)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

QString AmountEdit::Caption() const
{
    if (!m_caption.isEmpty())
        return m_caption;
    if (parentWidget())
        for (const QLabel *l : parentWidget()->findChildren<QLabel *>())
            if (l->buddy() == this) {
                QString t = l->text();
                t.remove(QLatin1Char('&'));
                t = t.trimmed();
                while (t.endsWith(QLatin1Char(':')))
                    t.chop(1);
                return t.trimmed();
            }
    return objectName();
}

void AmountEdit::SetValue(Money value)
{
    m_value = value;
    if (m_decimals >= 0) {
        m_shown = value.toBrString(m_decimals, true);
    } else {
        m_shown = value.toBrString(4, true);
        for (int i = 0; i < 2 && m_shown.endsWith(QLatin1Char('0')); ++i)
            m_shown.chop(1);
    }
    setText(m_shown);
}

bool AmountEdit::Read(Money &out, QString *message) const
{
    if (!Typed()) {
        out = m_value;
        return true;
    }
    return display::readTypedAmount(text(), Caption(), out, message);
}

Money AmountEdit::Value() const
{
    Money m;
    return Read(m) ? m : Money();
}

bool AmountEdit::Take(Money &out)
{
    QString message;
    if (Read(out, &message))
        return true;
    ShowError(message);
    setFocus();
    selectAll();
    return false;
}

bool AmountEdit::ShowAsRead()
{
    if (!Typed())
        return true;
    Money m;
    if (!Read(m))
        return false;
    SetValue(m);
    return true;
}
