#pragma once
// OptionalDateEdit: a date that may be left blank (a guide's due date): typed as the system reads
// dates ("20/04/2024", "20042024", "20/4/24"), or picked on a calendar that opens on the date
// typed, else on the month the screen works in. Blank is no date.
//
//   auto *e = new OptionalDateEdit(parent);  e->SetWorkingMonth(QDate(2024, 3, 1));
//   QDate d;  if (!e->Read(d)) ...;   // false: the text is no date

#include <QDate>
#include <QWidget>

class QCalendarWidget;
class QLineEdit;
class QMenu;
class QToolButton;

class OptionalDateEdit : public QWidget
{
    Q_OBJECT
public:
    explicit OptionalDateEdit(QWidget *parent = nullptr);

    // Shows the date ("dd/mm/yyyy"); an invalid date leaves the field blank.
    void SetDate(const QDate &date);
    // The date typed; blank gives an invalid date and true; a text that is no date gives false.
    bool Read(QDate &out) const;
    // Read, or an invalid date when the text is no date.
    QDate Date() const;
    // The month the calendar opens on while nothing is typed.
    void SetWorkingMonth(const QDate &month) { m_workingMonth = month; }

    // Opens the calendar under the field (the button does the same).
    void OpenCalendar();
    // The month the calendar opens on now: the date typed, else the working month, else today's.
    QDate OpeningMonth() const;

    QLineEdit *Edit() const { return m_edit; }
    QToolButton *Button() const { return m_button; }
    QCalendarWidget *Calendar() const { return m_calendar; }
    QMenu *Popup() const { return m_popup; }

signals:
    void dateChanged();

private:
    QLineEdit *m_edit;
    QToolButton *m_button;
    QMenu *m_popup;
    QCalendarWidget *m_calendar;
    QDate m_workingMonth;
};
