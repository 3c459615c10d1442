#pragma once
// An amount written as the tests read best: M("1234.56").

#include "framework/routines/Money.h"

#include <QString>

inline Money M(const char *text)
{
    return Money::parse(QString::fromLatin1(text));
}
