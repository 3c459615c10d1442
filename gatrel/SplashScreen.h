#pragma once
// TSplashDlg, the start-up splash. It stays on screen, with no modal loop, while the host goes on.
// One picture per product lies stacked on the others, all hidden until the system name or
// the title picks one; the last created lies highest.

#include <QWidget>

class QLabel;

class TSplashDlg : public QWidget
{
public:
    TSplashDlg(const QString &systemName, const QString &title);

    // Bottom to top.
    QLabel *imgManagement = nullptr;
    QLabel *imgPayroll = nullptr;
    QLabel *imgFiscal = nullptr;
    QLabel *imgAccounting = nullptr;
    QLabel *imgAutomation = nullptr;
    QLabel *lblAguarde = nullptr;

private:
    void choosePictures(const QString &systemName, const QString &title);
};
