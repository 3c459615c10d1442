#pragma once
// An amount written as the tests read best: M("1234.56"), or as a Brazilian screen shows it:
// Br("1.234,56").

#include "framework/routines/Money.h"

#include <QString>

inline Money M(const char *text)
{
    return Money::parse(QString::fromLatin1(text));
}

inline Money Br(const char *text)
{
    return Money::parseBr(QString::fromLatin1(text));
}
