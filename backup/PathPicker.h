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
    // Where the chooser starts while the edit is empty.
    void setStartFolder(const QString &folder) { m_startFolder = folder; }
    // The chooser the button opens, starting where the edit points (the caller owns it); it
    // shows hidden folders too.
    QFileDialog *createDialog();

private:
    void browse();

    Kind m_kind;
    QString m_filter;
    QLineEdit *m_edit;
    QString m_startFolder;
};
