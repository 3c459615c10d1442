#pragma once
// PathPicker: an edit with a button beside it that opens the file or folder chooser.

#include <QWidget>

class QFileDialog;
class QLineEdit;

class PathPicker : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { File, Folder };
    PathPicker(Kind kind, const QString &filter, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QLineEdit *edit() const { return m_edit; }
    // The chooser the button opens, starting where the edit points (the caller owns it).
    QFileDialog *createDialog();

private:
    void browse();

    Kind m_kind;
    QString m_filter;
    QLineEdit *m_edit;
};
