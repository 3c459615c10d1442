#pragma once
// compileProgram binds a formula's names (its variables and routines, the host's Registry,
// the built-ins) and builds the executable tree. Unknown names, wrong argument counts and
// assignments to constants or read-only properties of known classes are compile errors.

#include "framework/script/Nodes.h"

#include <QHash>

namespace script {

// What the host registered; names are keys in lower case.
struct Registry
{
    QHash<QString, Value> constants;
    QHash<QString, std::shared_ptr<FunctionInfo>> functions;
    QHash<QString, std::shared_ptr<ClassInfo>> classes;
    QHash<QString, std::shared_ptr<NamedObject>> objects;
    Value defaultInstance;
    // Entries replaced by a later registration of the same name; kept alive because a compiled
    // formula may still point at them.
    std::vector<std::shared_ptr<void>> replaced;
};

std::unique_ptr<Program> compileProgram(const SynProgram &syntax, const Registry &registry);

} // namespace script
