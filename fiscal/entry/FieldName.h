#pragma once
// A field's name as the datasets take it, from a plain C string.

#include <QLatin1StringView>

inline QLatin1StringView F(const char *name) { return QLatin1StringView(name); }
