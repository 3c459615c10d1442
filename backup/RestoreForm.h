#pragma once
// TfrmRestore, the restore form: which archive, into which folder.

#include <QDialog>

class PathPicker;
class SorvikMessages;

class TfrmRestore : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmRestore(SorvikMessages &messages, QWidget *parent = nullptr);

    PathPicker *edtFileBackup;
    PathPicker *edtDirDestino;

    // "&Iniciar": closes with OK only when both fields are filled.
    void btnOkClick();

private:
    SorvikMessages &m_messages;
};
