#include "backup/PathPicker.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

PathPicker::PathPicker(Kind kind, const QString &filter, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_filter(filter), m_edit(new QLineEdit(this))
{
    auto *button = new QToolButton(this);
    button->setText(QStringLiteral("..."));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(m_edit, 1);
    row->addWidget(button);
    connect(button, &QToolButton::clicked, this, &PathPicker::browse);
}

QString PathPicker::text() const
{
    return m_edit->text();
}

void PathPicker::setText(const QString &text)
{
    m_edit->setText(text);
}

void PathPicker::browse()
{
    const QString start = m_edit->text().isEmpty() ? QString() : QFileInfo(m_edit->text()).absolutePath();
    const QString chosen = m_kind == Kind::Folder
        ? QFileDialog::getExistingDirectory(this, QString(), m_edit->text())
        : QFileDialog::getOpenFileName(this, QString(), start, m_filter);
    if (!chosen.isEmpty())
        m_edit->setText(chosen);
}
