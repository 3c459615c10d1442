#pragma once
// The start-up splash. It stays on screen, without a modal loop, while the host goes on.

#include <QWidget>

class TSplashDlg : public QWidget
{
public:
    TSplashDlg(const QString &systemName, const QString &title);
};
