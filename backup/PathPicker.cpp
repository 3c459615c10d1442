#include "backup/PathPicker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <memory>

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

QFileDialog *PathPicker::createDialog()
{
    auto *dialog = new QFileDialog(this);
    // The databases live in hidden folders (~/.local/share/Valtri/...): they must be reachable.
    dialog->setFilter(dialog->filter() | QDir::Hidden);
    if (m_edit->text().isEmpty() && !m_startFolder.isEmpty() && QDir(m_startFolder).exists())
        dialog->setDirectory(m_startFolder);
    if (m_kind == Kind::Folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        if (!m_edit->text().isEmpty())
            dialog->setDirectory(m_edit->text());
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(m_filter);
        if (!m_edit->text().isEmpty())
            dialog->setDirectory(QFileInfo(m_edit->text()).absolutePath());
    }
    return dialog;
}

void PathPicker::browse()
{
    const std::unique_ptr<QFileDialog> dialog(createDialog());
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        m_edit->setText(dialog->selectedFiles().constFirst());
}
