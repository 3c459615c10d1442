#pragma once
// The about box of the host program: a click anywhere closes it.

#include <QDialog>

class QLabel;

class TDlgSobre : public QDialog
{
public:
    explicit TDlgSobre(const QString &version);
    QLabel *LabelVersion = nullptr;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
