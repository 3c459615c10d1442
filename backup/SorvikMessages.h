#pragma once
// SorvikMessages, the program's message boxes. Windows show real ones (SorvikMessageBoxes); tests
// put answers in their place, so no test ever waits on a modal box.

#include <QString>

class SorvikMessages
{
public:
    virtual ~SorvikMessages() = default;
    // A beep, then an error box captioned "Erro". A "\r" in the text breaks the line.
    virtual void MsgError(const QString &text) = 0;
    // A beep, then an information box captioned "Informação".
    virtual void MsgInfo(const QString &text) = 0;
    // Yes and No; true on Yes.
    virtual bool MsgConfirm(const QString &text) = 0;
    // OK and Cancel; true on OK.
    virtual bool MsgOkCancel(const QString &text) = 0;
};
