#pragma once
// SorvikMessageBoxes, the real boxes: owned by no window, as the program always showed them.

#include "backup/SorvikMessages.h"

class SorvikMessageBoxes : public SorvikMessages
{
public:
    void MsgError(const QString &text) override;
    void MsgInfo(const QString &text) override;
    bool MsgConfirm(const QString &text) override;
    bool MsgOkCancel(const QString &text) override;
};
