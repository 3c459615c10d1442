#pragma once
// TDlgSobre, the host program's about box: the product's picture, the host program file's version
// and the maker's addresses. A click anywhere closes it.

#include <QDialog>

class QLabel;
class TShellLink;

class TDlgSobre : public QDialog
{
public:
    // versionText: the four numbers of the host program file, "2.5.1.4".
    TDlgSobre(const QString &systemName, const QString &versionText);

    // Bottom to top.
    QLabel *imgAccounting = nullptr;
    QLabel *imgFiscal = nullptr;
    QLabel *imgPayroll = nullptr;
    QLabel *imgManagement = nullptr;
    QLabel *LabelVersion = nullptr;
    TShellLink *linkHomepage = nullptr;   // the maker's home page
    TShellLink *linkEmail = nullptr;      // a mail to its support

    // The host's application object, kept for the length of the call.
    void *HostApplication = nullptr;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
