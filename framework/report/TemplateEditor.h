#pragma once
// TemplateEditor, behind the report host's edit button: the template file as text, saved only
// when it reads as a template and binds to the form's pipelines and handlers.

#include <QDialog>
#include <functional>

class QPlainTextEdit;

namespace report {

class TemplateEditor : public QDialog
{
    Q_OBJECT
public:
    // `check` raises ReportError when the text is not a template the form can print.
    TemplateEditor(const QString &fileName, std::function<void(const QByteArray &)> check, QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return m_edit; }
    // Checks and writes the file; on a fault shows it and returns false (the file stays as it was).
    bool save();

private:
    QString m_file;
    std::function<void(const QByteArray &)> m_check;
    QPlainTextEdit *m_edit = nullptr;
};

} // namespace report
