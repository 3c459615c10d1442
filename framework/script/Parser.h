#pragma once
// Reads a formula's text into a syntax tree. The grammar is the Pascal dialect of the tax formulas:
//
//   [program Name;]
//   { var a, b: Type; ...  |  const N = expr; ...  |  procedure/function declarations }
//   begin statements end[.]        (or the statements alone)
//
// Syntax errors raise ScriptError (Syntax) at the offending token. Nesting deeper than
// `maxNesting` levels raises instead of recursing without bound.

#include "framework/script/Syntax.h"

namespace script {

SynProgram parseProgram(const QString &source, int maxNesting);

} // namespace script
