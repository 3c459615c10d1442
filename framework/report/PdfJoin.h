#pragma once
// joinPdfParts: one PDF file out of several that QPdfWriter wrote, their pages one after the other.
// A long export paints its pages on several threads, each into a PDF of its own (Qt's PDF engine
// paints on one thread per writer); this joins those parts into the file the user asked for.
//
// It reads the PDFs QPdfWriter writes (numbered objects, one cross-reference table, a trailer
// naming the catalog and the information; the catalog names one pages node with every page as
// its kid) and nothing more general: a part of another shape is refused, never guessed at.
// The first part's objects are kept as they are (its catalog, information and metadata become the
// file's), its pages node given every page of every part, in order. Of the later parts every
// object is kept but their catalog, pages node, information and metadata, numbered after the
// first part's, their references rewritten and their pages hung on the first part's pages node.
// Streams are copied byte for byte: only the dictionaries before them are rewritten.

#include <vector>

class QIODevice;

namespace report {

// Writes the parts (open for reading, in the order of their pages) joined to `out`. The parts are
// read an object at a time, never held whole. Raises ReportError when a part is not a PDF of that
// shape (before anything is written when its structure is at fault). Returns false when `out`
// refused a write; whatever was written then, or before an error, is to be thrown away.
bool joinPdfParts(const std::vector<QIODevice *> &parts, QIODevice &out);

} // namespace report
