#pragma once
// Builtin: the language's own routines (rounding, conversions, texts, dates, Inc/Dec), constants.
// Host registrations of the same name take precedence.

#include "framework/script/Value.h"

#include <QString>

namespace script {

struct Builtin
{
    const char *name;
    int minArgs;
    int maxArgs;       // at most Builtin::MaxArgs
    bool returnsValue;
    unsigned refMask;  // bit i set: argument i must be a variable, which the routine writes
    Value (*fn)(Value *args, int count);

    static constexpr int MaxArgs = 4;
};

// By lower-case name; nullptr when there is none.
const Builtin *findBuiltin(const QString &lowerName);
// True/False (Booleans) and the like; false when there is none.
bool findBuiltinConstant(const QString &lowerName, Value &out);

} // namespace script
