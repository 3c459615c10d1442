#pragma once
// RefuseOverflowingInputs, DocumentColumnCaption: an import's amounts against what the
// document's columns hold (framework/dataset/ColumnLimits.h, the one limit of every engine),
// before the books' procedures take them: an amount past the column is refused with the field's
// name as the entry screens caption it, and nothing of the document is written beside it.
//
//   RefuseOverflowingInputs(std::begin(in), std::end(in));   // throws SysError

#include "framework/db/Value.h"

#include <QString>

namespace entry {

// The caption of a document column ("LA_VALOR_CONTABIL" "Valor Contábil"); the column's own
// name when it has none.
QString DocumentColumnCaption(const QString &column);
// Throws SysError naming the input's column when its amount does not fit; an input that is no
// exact number passes.
void RefuseOverflow(const QString &input, const db::Value &value);

template <class Input>
void RefuseOverflowingInputs(const Input *begin, const Input *end)
{
    for (const Input *in = begin; in != end; ++in)
        RefuseOverflow(QString::fromLatin1(in->name), in->value);
}

} // namespace entry
