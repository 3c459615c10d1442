#pragma once
// TfrmOpcoes, the options form: the products' database files and how the archive is written.

#include "backup/BackupSettings.h"

#include <QDialog>

class PathPicker;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class TfrmOpcoes : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmOpcoes(QWidget *parent = nullptr);

    void load(const BackupSettings &s);
    void store(BackupSettings *s) const;

    PathPicker *edtFileNameKolvar;
    PathPicker *edtFileNamePelmora;
    PathPicker *edtFileNamePagon;
    PathPicker *edtFileNameTessor;
    QLineEdit *edtFileBackup;
    QCheckBox *chkMultiplosDiscos;
    QLabel *labNumBytes;
    QSpinBox *edtNumBytes;
    QCheckBox *chkRecursoSubDir;

private:
    void chkMultiplosDiscosClick();
};
