#include "fiscal/reports/OptionalDateEdit.h"

#include "framework/routines/DisplayFormats.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

OptionalDateEdit::OptionalDateEdit(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_edit = new QLineEdit(this);
    m_edit->setPlaceholderText(QStringLiteral("dd/mm/aaaa"));
    m_edit->setMaxLength(10);
    m_edit->setMaximumWidth(110);
    layout->addWidget(m_edit);
    m_button = new QToolButton(this);
    m_button->setArrowType(Qt::DownArrow);
    m_button->setToolTip(QStringLiteral("Calendário"));
    layout->addWidget(m_button);
    layout->addStretch();
    setFocusProxy(m_edit);

    m_popup = new QMenu(this);
    m_calendar = new QCalendarWidget(m_popup);
    m_calendar->setGridVisible(true);
    auto *action = new QWidgetAction(m_popup);
    action->setDefaultWidget(m_calendar);
    m_popup->addAction(action);

    connect(m_button, &QToolButton::clicked, this, &OptionalDateEdit::OpenCalendar);
    connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate d) {
        SetDate(d);
        m_popup->close();
    });
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate d) {
        SetDate(d);
        m_popup->close();
    });
    connect(m_edit, &QLineEdit::textChanged, this, &OptionalDateEdit::dateChanged);
}

void OptionalDateEdit::SetDate(const QDate &date)
{
    m_edit->setText(date.isValid() ? display::dateText(date) : QString());
}

bool OptionalDateEdit::Read(QDate &out) const
{
    const QString text = m_edit->text().trimmed();
    if (text.isEmpty()) {
        out = QDate();
        return true;
    }
    return display::parseDate(text, out);
}

QDate OptionalDateEdit::Date() const
{
    QDate d;
    return Read(d) ? d : QDate();
}

QDate OptionalDateEdit::OpeningMonth() const
{
    const QDate typed = Date();
    if (typed.isValid())
        return typed;
    if (m_workingMonth.isValid())
        return m_workingMonth;
    return QDate::currentDate();
}

void OptionalDateEdit::OpenCalendar()
{
    const QDate at = OpeningMonth();
    const QDate typed = Date();
    if (typed.isValid())
        m_calendar->setSelectedDate(typed);
    m_calendar->setCurrentPage(at.year(), at.month());
    m_popup->popup(mapToGlobal(QPoint(0, height())));
}
