#include "backup/SorvikMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// The texts break their lines with a carriage return, which a Qt box does not show as one.
QString shown(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

int ask(QMessageBox::Icon icon, const QString &caption, const QString &text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, caption, shown(text), buttons, nullptr);
    box.setDefaultButton(defaultButton);
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

} // namespace

void SorvikMessageBoxes::MsgError(const QString &text)
{
    QApplication::beep();
    ask(QMessageBox::Critical, QStringLiteral("Erro"), text, QMessageBox::Ok, QMessageBox::Ok);
}

void SorvikMessageBoxes::MsgInfo(const QString &text)
{
    QApplication::beep();
    ask(QMessageBox::Information, QStringLiteral("Informação"), text, QMessageBox::Ok, QMessageBox::Ok);
}

bool SorvikMessageBoxes::MsgConfirm(const QString &text)
{
    return ask(QMessageBox::Question, QStringLiteral("Confirmação"), text, QMessageBox::Yes | QMessageBox::No,
               QMessageBox::Yes) == QMessageBox::Yes;
}

bool SorvikMessageBoxes::MsgOkCancel(const QString &text)
{
    return ask(QMessageBox::Question, QStringLiteral("Confirmação"), text, QMessageBox::Ok | QMessageBox::Cancel,
               QMessageBox::Ok) == QMessageBox::Ok;
}
