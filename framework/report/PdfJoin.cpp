/*
 * Joins several PDF files, each a separately written part, into one PDF whose pages are the first
 * part's followed by each later part's in order. readPart accepts only a narrow layout: a classic
 * cross-reference table, generation-0 objects laid end to end, and a catalog whose single pages
 * node lists every page directly. It records where each object lies and throws ReportError through
 * badPart at the first mismatch. joinPdfParts copies the first part almost byte for byte,
 * rewriting only its pages node, renumbers the later parts' objects after it, drops their catalog,
 * information and metadata objects, and writes a new table and trailer.
 */
#include "framework/report/PdfJoin.h"

#include "framework/report/ReportError.h"

#include <QByteArray>
#include <QIODevice>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>

namespace report {

namespace {

// The part number in the message is one-based, so index 0 is shown as part 1. Every call leaves by
// throwing.
[[noreturn]] void badPart(size_t part, const char *why)
{
    throw ReportError(QStringLiteral("Não foi possível juntar as partes do PDF: a parte %1 não é um PDF esperado (%2).")
                          .arg(part + 1)
                          .arg(QString::fromUtf8(why)));
}

// ---------------------------------------------------------------- the syntax of the dictionaries

bool isWhite(char c)
{
    // PDF's white-space characters; NUL counts as white space too.
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// Bytes that end a name, number or keyword token. ')' is listed, so an unmatched one stops a
// keyword and then comes back as Bad.
bool isDelimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}'
        || c == '/' || c == '%';
}

struct Token
{
    // End means no text is left. Bad is a sequence the object syntax does not allow: a lone '>' or
    // ')', or an unclosed string. Brace covers both '{' and '}'.
    enum Kind { End, Bad, Number, Name, String, Keyword, ArrayOpen, ArrayClose, DictOpen, DictClose, Brace };
    Kind kind = End;
    // Offsets into the text the lexer was given, end exclusive.
    qsizetype begin = 0, end = 0;
};

// The tokens of PDF's object syntax, from `pos` on. Strings are passed over whole (a parenthesis,
// a "R" or a "stream" inside one is text, not syntax).
class Lexer
{
public:
    // Only views `text`, so the bytes it views must outlive the lexer; `pos` is an offset into
    // them.
    Lexer(QByteArrayView text, qsizetype pos) : m_text(text), m_pos(pos) {}
    qsizetype pos() const { return m_pos; }

    // Returns one token per call, and End on every call once past the last byte.
    Token next()
    {
        const qsizetype n = m_text.size();
        for (;;) {
            // A '%' outside a string runs to the end of its line and counts as white space, so the
            // loop repeats until a real token begins.
            while (m_pos < n && isWhite(m_text[m_pos]))
                ++m_pos;
            if (m_pos < n && m_text[m_pos] == '%') {
                while (m_pos < n && m_text[m_pos] != '\n' && m_text[m_pos] != '\r')
                    ++m_pos;
                continue;
            }
            break;
        }
        Token t;
        t.begin = m_pos;
        if (m_pos >= n)
            return t;
        const char c = m_text[m_pos];
        auto one = [&](Token::Kind k, qsizetype len) {
            m_pos += len;
            t.kind = k;
            t.end = m_pos;
            return t;
        };
        if (c == '[')
            return one(Token::ArrayOpen, 1);
        if (c == ']')
            return one(Token::ArrayClose, 1);
        if (c == '{' || c == '}')
            return one(Token::Brace, 1);
        // '<<' must be tested before the lone '<' of a hex string.
        if (c == '<' && m_pos + 1 < n && m_text[m_pos + 1] == '<')
            return one(Token::DictOpen, 2);
        if (c == '>')
            return m_pos + 1 < n && m_text[m_pos + 1] == '>' ? one(Token::DictClose, 2) : one(Token::Bad, 1);
        // A hex string runs to the first '>' without any check of its digits. A missing '>' makes
        // the rest of the text one Bad token.
        if (c == '<') {
            const qsizetype close = m_text.indexOf('>', m_pos);
            return close < 0 ? one(Token::Bad, n - m_pos) : one(Token::String, close + 1 - m_pos);
        }
        // Literal strings may nest balanced parentheses. The opening '(' brings depth to 1, and
        // the string ends on the ')' that brings it back to 0, so "(a(b)c)" is one 7-byte token.
        if (c == '(') {
            int depth = 0;
            for (qsizetype i = m_pos; i < n; ++i) {
                // A backslash escapes the next byte, so "\)" neither closes the string nor counts
                // toward depth.
                if (m_text[i] == '\\')
                    ++i;
                else if (m_text[i] == '(')
                    ++depth;
                else if (m_text[i] == ')' && --depth == 0)
                    return one(Token::String, i + 1 - m_pos);
            }
            return one(Token::Bad, n - m_pos);
        }
        if (c == ')')
            return one(Token::Bad, 1);
        // Anything else runs to the next white-space or delimiter byte. Since '/' is a delimiter,
        // "/Type/Page" lexes as two names.
        qsizetype e = m_pos + 1;
        while (e < n && !isWhite(m_text[e]) && !isDelimiter(m_text[e]))
            ++e;
        if (c == '/')
            return one(Token::Name, e - m_pos);
        // A leading sign or dot marks a number, so "-1" and ".5" are Number tokens. true, false,
        // null, obj, R and stream come out as Keyword.
        const bool number = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        return one(number ? Token::Number : Token::Keyword, e - m_pos);
    }

private:
    QByteArrayView m_text;
    qsizetype m_pos;
};

QByteArrayView textOf(QByteArrayView bytes, const Token &t)
{
    return bytes.sliced(t.begin, t.end - t.begin);
}

// A token of digits alone as a number (object numbers and counts); -1 for anything else.
qint64 integerOf(QByteArrayView bytes, const Token &t)
{
    if (t.kind != Token::Number)
        return -1;
    const QByteArrayView s = textOf(bytes, t);
    qint64 v = -1;
    // from_chars must consume the whole token, so "1.5" and "+3" give -1. A negative number such
    // as "-2" comes back as itself.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size() ? v : -1;
}

// The value of an object (the part before "stream", or all of it before "endobj") as tokens;
// `valueEnd` where it stops.
struct Value
{
    std::vector<Token> tokens;
    qsizetype end = 0;
    bool stream = false;
};

// `from` and `to` are offsets within `bytes`, and lexing is cut at `to`. Running out before
// "stream" or "endobj" is therefore an error rather than a read past the object. Stream data is
// never lexed.
Value valueAt(QByteArrayView bytes, qsizetype from, qsizetype to, size_t part)
{
    Value v;
    Lexer lex(bytes.first(to), from);
    for (;;) {
        const Token t = lex.next();
        if (t.kind == Token::End)
            badPart(part, "objeto sem endobj");
        if (t.kind == Token::Bad)
            badPart(part, "sintaxe inválida num objeto");
        // Only these two keywords end the value; "obj" and "R" stay among the tokens.
        if (t.kind == Token::Keyword) {
            const QByteArrayView k = textOf(bytes, t);
            if (k == "stream" || k == "endobj") {
                v.end = t.begin;
                v.stream = k == "stream";
                return v;
            }
        }
        v.tokens.push_back(t);
    }
}

// Where the value starting at token i ends: a reference is three tokens, an array or a dictionary
// runs to its close.
size_t skipValue(QByteArrayView bytes, const std::vector<Token> &ts, size_t i)
{
    // Returns the index just past the value, or i itself when i is already past the end.
    if (i >= ts.size())
        return i;
    // The reference test comes first, since its first token alone would pass as a one-token
    // number.
    if (i + 2 < ts.size() && ts[i].kind == Token::Number && ts[i + 1].kind == Token::Number
        && ts[i + 2].kind == Token::Keyword && textOf(bytes, ts[i + 2]) == "R")
        return i + 3;
    if (ts[i].kind != Token::ArrayOpen && ts[i].kind != Token::DictOpen)
        return i + 1;
    // Arrays and dictionaries count alike. From the '<<' of "<< /A [1 2] >>", it returns i + 7
    // (tokens <<, /A, [, 1, 2, ], >>). An unclosed one runs to the end of the tokens.
    int depth = 0;
    for (size_t j = i; j < ts.size(); ++j) {
        if (ts[j].kind == Token::ArrayOpen || ts[j].kind == Token::DictOpen)
            ++depth;
        else if ((ts[j].kind == Token::ArrayClose || ts[j].kind == Token::DictClose) && --depth == 0)
            return j + 1;
    }
    return ts.size();
}

constexpr size_t kNone = size_t(-1);

// The token where the value of `key` starts in the dictionary that the tokens hold; kNone when
// the dictionary has no such key.
size_t keyValue(QByteArrayView bytes, const std::vector<Token> &ts, QByteArrayView key)
{
    // Only the top level is searched: each value is skipped whole, so a key inside a nested
    // dictionary is not found.
    if (ts.empty() || ts[0].kind != Token::DictOpen)
        return kNone;
    size_t i = 1;
    // The walk stops at the first token in a key's place that is not a name, normally the closing
    // '>>'.
    while (i < ts.size() && ts[i].kind == Token::Name) {
        if (textOf(bytes, ts[i]) == key)
            return i + 1 < ts.size() ? i + 1 : kNone;
        i = skipValue(bytes, ts, i + 1);
    }
    return kNone;
}

// The object number of the reference at token i ("12 0 R"); -1 when there is none.
int referenceAt(QByteArrayView bytes, const std::vector<Token> &ts, size_t i)
{
    // Accepts kNone for i, which fails the bound test. The generation must read exactly 0 and the
    // number must lie between 1 and INT_MAX - 1, so "12 1 R" and "0 0 R" both give -1.
    if (i >= ts.size() || i + 2 >= ts.size() || ts[i + 2].kind != Token::Keyword || textOf(bytes, ts[i + 2]) != "R"
        || integerOf(bytes, ts[i + 1]) != 0)
        return -1;
    const qint64 n = integerOf(bytes, ts[i]);
    return n > 0 && n < INT_MAX ? int(n) : -1;
}

// ---------------------------------------------------------------- one part

struct Object
{
    int number = 0;
    qint64 begin = 0, end = 0;   // "N 0 obj" to the byte before the next object
    qsizetype body = 0;          // just after "obj", from begin
};

// One input file as readPart found it: the device, its in-use objects, and the object numbers of
// its catalog, information dictionary, pages node, metadata and pages.
struct Part
{
    QIODevice *device = nullptr;
    size_t index = 0;              // the part's place, for the messages
    std::vector<Object> objects;   // in the order of the file
    std::vector<int> indexOf;      // object number -> place in objects; -1: none
    // Object numbers; metadata stays -1 when the catalog names none.
    int catalog = -1, info = -1, pages = -1, metadata = -1;
    std::vector<int> kids;

    // The in-use object with that number, or null for zero, negative, unknown or free numbers.
    const Object *object(int number) const
    {
        return number > 0 && size_t(number) < indexOf.size() && indexOf[size_t(number)] >= 0
                   ? &objects[size_t(indexOf[size_t(number)])]
                   : nullptr;
    }

    QByteArray read(qint64 from, qint64 length) const
    {
        // Seeks only when the device is not already at `from`, so objects read in file order
        // follow on without seeking. A failed seek, a negative length or a short read ends in
        // badPart.
        if ((device->pos() != from && !device->seek(from)) || length < 0)
            badPart(index, "não foi possível lê-la");
        QByteArray bytes = device->read(length);
        if (bytes.size() != length)
            badPart(index, "não foi possível lê-la");
        return bytes;
    }
    QByteArray bytesOf(const Object &o) const { return read(o.begin, o.end - o.begin); }
};

// An object read whole, with its value (the dictionary before its stream).
struct ObjectText
{
    QByteArray bytes;
    Value value;
};

// Reads the object's bytes from the device again on each call. The token offsets are relative to
// t.bytes, and lexing starts at body.
ObjectText objectText(const Part &p, const Object &o)
{
    ObjectText t;
    t.bytes = p.bytesOf(o);
    t.value = valueAt(t.bytes, o.body, t.bytes.size(), p.index);
    return t;
}

// The type a dictionary names (/Type /Page ...), empty when it names none.
QByteArray typeOf(const ObjectText &t)
{
    // The name keeps its slash, e.g. "/Page", which is how the callers compare it.
    const size_t at = keyValue(t.bytes, t.value.tokens, "/Type");
    return at != kNone && t.value.tokens[at].kind == Token::Name ? textOf(t.bytes, t.value.tokens[at]).toByteArray()
                                                                 : QByteArray();
}

// A Part returned has every in-use object checked in place and indexed, and every kid checked to
// be a /Page.
Part readPart(QIODevice &device, size_t part)
{
    Part p;
    p.device = &device;
    p.index = part;
    const qint64 size = device.size();
    if (size < 16 || !p.read(0, 5).startsWith("%PDF-"))
        badPart(part, "não começa por %PDF-");

    // The end of the file: "startxref", the table's place, "%%EOF".
    const qint64 tailAt = std::max<qint64>(0, size - 1024);
    const QByteArray tail = p.read(tailAt, size - tailAt);
    // Only the file's last 1024 bytes are searched, and the last "startxref" in them is used.
    const qsizetype sx = tail.lastIndexOf("startxref");
    if (sx < 0)
        badPart(part, "sem startxref");
    // 9 is the length of "startxref", so the next token is the table's offset.
    Lexer endLex(tail, sx + 9);
    const qint64 xref = integerOf(tail, endLex.next());
    // The table must start inside the file, before the startxref keyword's own place (tailAt +
    // sx).
    if (xref <= 0 || xref >= tailAt + sx)
        badPart(part, "posição da tabela de referências inválida");

    // The cross-reference table: subsections of "first count" and entries of 20 bytes each.
    const QByteArray table = p.read(xref, size - xref);
    Lexer lex(table, 0);
    Token t = lex.next();
    // Only a classic table is read. A startxref pointing at a cross-reference stream fails here,
    // since that begins with "N 0 obj", not "xref".
    if (t.kind != Token::Keyword || textOf(table, t) != "xref")
        badPart(part, "sem tabela de referências");
    std::vector<std::pair<qint64, int>> placed;   // offset, object number
    for (;;) {
        t = lex.next();
        if (t.kind == Token::Keyword && textOf(table, t) == "trailer")
            break;
        const qint64 first = integerOf(table, t);
        const qint64 count = integerOf(table, lex.next());
        // A non-number, which integerOf gives as -1, also lands here, as does any keyword other
        // than "trailer" where a subsection should start.
        if (first < 0 || count < 0 || first + count > INT_MAX / 2)
            badPart(part, "subseção da tabela de referências inválida");
        // Entries are read by position from the first non-white byte after the count, not through
        // the lexer, as each is a fixed 20 bytes.
        qsizetype at = lex.pos();
        while (at < table.size() && isWhite(table[at]))
            ++at;
        // For example, "0 3" needs 60 bytes of entries after it.
        if (at + count * 20 > table.size())
            badPart(part, "tabela de referências cortada");
        // indexOf grows to cover the highest number of any subsection; numbers with no in-use
        // entry stay -1.
        if (p.indexOf.size() < size_t(first + count))
            p.indexOf.resize(size_t(first + count), -1);
        for (qint64 i = 0; i < count; ++i, at += 20) {
            const char *e = table.constData() + at;
            qint64 offset = 0;
            int generation = 0;
            // Offset digits sit at bytes 0-9, then a space at 10, generation digits at 11-15 and a
            // space at 16. Byte 17 holds 'n' or 'f'; bytes 18-19, the end of line, are not
            // checked.
            if (std::from_chars(e, e + 10, offset).ptr != e + 10 || e[10] != ' '
                || std::from_chars(e + 11, e + 16, generation).ptr != e + 16 || e[16] != ' '
                || (e[17] != 'n' && e[17] != 'f'))
                badPart(part, "entrada da tabela de referências inválida");
            // Free entries are passed over, whatever offset they hold.
            if (e[17] == 'f')
                continue;
            // An in-use object must have generation 0, a number other than 0 and an offset ahead
            // of the table.
            if (generation != 0 || first + i == 0 || offset <= 0 || offset >= xref)
                badPart(part, "entrada da tabela de referências inválida");
            placed.push_back({offset, int(first + i)});
        }
        // The lexer restarts after the last entry, where the next subsection or "trailer" begins.
        lex = Lexer(table, at);
    }

    // The trailer's dictionary.
    std::vector<Token> tr;
    {
        // Tokens are gathered until every bracket opened since "trailer" is closed. A first token
        // that opens nothing ends the loop at once, and the missing /Root below then refuses the
        // part.
        int depth = 0;
        do {
            t = lex.next();
            if (t.kind == Token::End || t.kind == Token::Bad)
                badPart(part, "trailer inválido");
            tr.push_back(t);
            if (t.kind == Token::DictOpen || t.kind == Token::ArrayOpen)
                ++depth;
            else if (t.kind == Token::DictClose || t.kind == Token::ArrayClose)
                --depth;
        } while (depth > 0);
    }
    p.catalog = referenceAt(table, tr, keyValue(table, tr, "/Root"));
    p.info = referenceAt(table, tr, keyValue(table, tr, "/Info"));
    // Both /Root and /Info must be "N 0 R" references; a part without /Info is refused.
    if (p.catalog < 0 || p.info < 0)
        badPart(part, "trailer sem /Root ou /Info");

    // The objects, each running to the next one (the last to the table), read once through to
    // see that each is where the table says and ends as an object ends.
    std::sort(placed.begin(), placed.end());
    for (size_t i = 0; i < placed.size(); ++i) {
        Object o;
        o.number = placed[i].second;
        o.begin = placed[i].first;
        // An object's span runs to the next object's offset, so only white space may follow its
        // endobj; the check below refuses anything else.
        o.end = i + 1 < placed.size() ? placed[i + 1].first : xref;
        // Sorting puts equal offsets side by side, so two entries at one place give an empty span.
        if (o.end <= o.begin)
            badPart(part, "dois objetos no mesmo lugar");
        const QByteArray bytes = p.bytesOf(o);
        Lexer ol(bytes, 0);
        // The bytes must begin "N 0 obj", with N the number the table gave for that offset.
        const Token num = ol.next(), gen = ol.next(), obj = ol.next();
        if (integerOf(bytes, num) != o.number || integerOf(bytes, gen) != 0 || obj.kind != Token::Keyword
            || textOf(bytes, obj) != "obj")
            badPart(part, "objeto fora do lugar que a tabela diz");
        // body is relative to begin, like every offset into bytesOf(o).
        o.body = obj.end;
        QByteArrayView rest(bytes);
        while (!rest.isEmpty() && isWhite(rest.back()))
            rest.chop(1);
        if (!rest.endsWith("endobj"))
            badPart(part, "objeto sem endobj");
        // indexOf was sized from the table, so o.number is within it.
        p.indexOf[size_t(o.number)] = int(p.objects.size());
        p.objects.push_back(o);
    }
    if (p.objects.empty())
        badPart(part, "sem objetos");

    // Catalog -> pages node -> pages.
    const Object *catalog = p.object(p.catalog);
    if (!catalog || !p.object(p.info))
        badPart(part, "catálogo ou informações ausentes");
    const ObjectText ct = objectText(p, *catalog);
    if (typeOf(ct) != "/Catalog")
        badPart(part, "catálogo inválido");
    // A missing /Metadata leaves -1, which joinPdfParts never matches. A missing /Pages also gives
    // -1, for which object() returns null and the part is refused.
    p.pages = referenceAt(ct.bytes, ct.value.tokens, keyValue(ct.bytes, ct.value.tokens, "/Pages"));
    p.metadata = referenceAt(ct.bytes, ct.value.tokens, keyValue(ct.bytes, ct.value.tokens, "/Metadata"));
    const Object *pages = p.object(p.pages);
    if (!pages)
        badPart(part, "catálogo sem páginas");
    const ObjectText pt = objectText(p, *pages);
    if (typeOf(pt) != "/Pages")
        badPart(part, "nó de páginas inválido");
    const std::vector<Token> &pv = pt.value.tokens;
    size_t k = keyValue(pt.bytes, pv, "/Kids");
    if (k == kNone || pv[k].kind != Token::ArrayOpen)
        badPart(part, "nó de páginas sem /Kids");
    // Each kid must be a three-token "N 0 R" reference, hence the step of 3. A nested /Pages node
    // or a non-reference fails the /Page test, so only single-level page trees are accepted.
    for (++k; k < pv.size() && pv[k].kind != Token::ArrayClose; k += 3) {
        const int kid = referenceAt(pt.bytes, pv, k);
        const Object *page = p.object(kid);
        if (!page || typeOf(objectText(p, *page)) != "/Page")
            badPart(part, "página que não é página");
        p.kids.push_back(kid);
    }
    const size_t c = keyValue(pt.bytes, pv, "/Count");
    // /Count must be a plain integer equal to the number of kids listed.
    if (c == kNone || integerOf(pt.bytes, pv[c]) != qint64(p.kids.size()))
        badPart(part, "/Count diferente das páginas");
    return p;
}

// ---------------------------------------------------------------- the joined file

// The output with the place of each byte (the cross-reference table tells where objects start),
// gathered in large writes.
class Output
{
public:
    explicit Output(QIODevice &out) : m_out(out) { m_buffer.reserve(kBuffer); }

    void put(QByteArrayView bytes)
    {
        m_pos += bytes.size();
        // A chunk that would overflow the 1 MiB buffer flushes it first. A chunk as large as the
        // buffer is then written straight through instead of being copied.
        if (m_buffer.size() + bytes.size() > kBuffer) {
            flush();
            if (bytes.size() >= kBuffer) {
                write(bytes);
                return;
            }
        }
        m_buffer.append(bytes);
    }
    // Counts every byte handed to put, written or still buffered, so this is the offset of the
    // next byte from where the output began.
    qint64 pos() const { return m_pos; }
    // Returns false if any write since construction failed, not only this one.
    bool flush()
    {
        if (!m_buffer.isEmpty())
            write(m_buffer);
        m_buffer.clear();
        return m_ok;
    }

private:
    static constexpr qsizetype kBuffer = 1 << 20;
    // After the first failed or short write, m_ok stays false and later writes are skipped.
    void write(QByteArrayView bytes)
    {
        if (m_ok && m_out.write(bytes.data(), bytes.size()) != bytes.size())
            m_ok = false;
    }
    QIODevice &m_out;
    QByteArray m_buffer;
    qint64 m_pos = 0;
    bool m_ok = true;
};

QByteArray number(qint64 n)
{
    return QByteArray::number(n);
}

} // namespace

// Returns false when writing to `out` failed. Throws ReportError for an empty list, an unusable
// part, a reference to an absent object, or an output too large for the table.
bool joinPdfParts(const std::vector<QIODevice *> &parts, QIODevice &out)
{
    if (parts.empty())
        throw ReportError(QStringLiteral("Não foi possível juntar as partes do PDF: nenhuma parte."));
    std::vector<Part> ps;
    ps.reserve(parts.size());
    for (size_t i = 0; i < parts.size(); ++i)
        ps.push_back(readPart(*parts[i], i));
    const Part &first = ps.front();

    // The later parts' objects are numbered on from the first part's; their pages node is the
    // first part's, and their catalog, information and metadata go.
    std::vector<std::vector<int>> newNumber(ps.size());
    // One past the highest number in the first part's table, so the later parts' objects are
    // numbered from there.
    int next = int(first.indexOf.size());
    std::vector<int> kids = first.kids;
    for (size_t i = 1; i < ps.size(); ++i) {
        const Part &p = ps[i];
        std::vector<int> &map = newNumber[i];
        map.assign(p.indexOf.size(), -1);
        for (size_t n = 1; n < p.indexOf.size(); ++n) {
            if (p.indexOf[n] < 0 || int(n) == p.catalog || int(n) == p.info || int(n) == p.metadata)
                continue;
            // The later part's pages node maps onto the first part's, so its pages' references to
            // it point at the joined node. E.g. with 10 here and a part whose catalog is 1,
            // information 2, pages node 3 and others 4-8: 4-8 become 10-14, 3 becomes first.pages,
            // and next ends at 15.
            map[n] = int(n) == p.pages ? first.pages : next++;
        }
        // readPart checked every kid, so each has a mapped number.
        for (const int kid : p.kids)
            kids.push_back(map[size_t(kid)]);
    }

    // Indexed by output object number; entries left at -1 become free entries in the table.
    std::vector<qint64> offsets(size_t(next), -1);
    Output o(out);
    // objects is in file order, so everything before the first object is copied unchanged.
    o.put(first.read(0, first.objects.front().begin));   // "%PDF-1.4" and its binary comment line

    // The first part as it is, but for its pages node, which takes every page.
    for (const Object &obj : first.objects) {
        offsets[size_t(obj.number)] = o.pos();
        // Every object but the pages node is copied whole, with its trailing white space.
        if (obj.number != first.pages) {
            o.put(first.bytesOf(obj));
            continue;
        }
        const ObjectText t = objectText(first, obj);
        const std::vector<Token> &v = t.value.tokens;
        const size_t kidsAt = keyValue(t.bytes, v, "/Kids");
        // kidsAt is the '[' (checked in readPart), and one before skipValue's result is its
        // matching ']', so the whole array is replaced, brackets included.
        const size_t kidsEnd = skipValue(t.bytes, v, kidsAt) - 1;
        const size_t countAt = keyValue(t.bytes, v, "/Count");
        struct Replace { qsizetype from, to; QByteArray with; };
        QByteArray list("[\n");
        for (const int kid : kids)
            list += number(kid) + " 0 R\n";
        list += ']';
        std::vector<Replace> edits = {{v[kidsAt].begin, v[kidsEnd].end, list},
                                      {v[countAt].begin, v[countAt].end, number(qint64(kids.size()))}};
        // /Count may come before /Kids, and the bytes are copied in order of place, so the edits
        // must be too.
        std::sort(edits.begin(), edits.end(), [](const Replace &a, const Replace &b) { return a.from < b.from; });
        const QByteArrayView bytes(t.bytes);
        // Starting at 0 keeps "N 0 obj", and the final slice keeps everything after the last edit,
        // stream included.
        qsizetype at = 0;
        for (const Replace &e : edits) {
            o.put(bytes.sliced(at, e.from - at));
            o.put(e.with);
            at = e.to;
        }
        o.put(bytes.sliced(at));
    }

    // The later parts: each kept object under its new number, the references of its dictionary
    // rewritten token by token, its stream as it was.
    for (size_t i = 1; i < ps.size(); ++i) {
        const Part &p = ps[i];
        const std::vector<int> &map = newNumber[i];
        for (const Object &obj : p.objects) {
            const int n = map[size_t(obj.number)];
            // Dropped objects map to -1; the pages node is skipped because the first part's node
            // already lists every kid.
            if (n < 0 || obj.number == p.pages)
                continue;
            offsets[size_t(n)] = o.pos();
            // Only the header is new; copying resumes at body, keeping what followed "obj" in the
            // part.
            o.put(number(n) + " 0 obj");
            const ObjectText t = objectText(p, obj);
            const std::vector<Token> &v = t.value.tokens;
            const QByteArrayView bytes(t.bytes);
            qsizetype at = obj.body;
            // Only the value's tokens are scanned, so the bytes after "stream" are copied
            // unchanged.
            for (size_t k = 0; k + 2 < v.size(); ++k) {
                if (v[k + 2].kind != Token::Keyword || textOf(bytes, v[k + 2]) != "R")
                    continue;
                const int ref = referenceAt(bytes, v, k);
                // A reference to a dropped catalog, information or metadata object, or to a number
                // the part's table lacks, stops the join.
                if (ref < 0 || size_t(ref) >= map.size() || map[size_t(ref)] < 0)
                    badPart(i, "referência a um objeto ausente");
                o.put(bytes.sliced(at, v[k].begin - at));
                // Only the object-number token is replaced; the " 0 R" after it is copied from the
                // part.
                o.put(number(map[size_t(ref)]));
                at = v[k].end;
                // Together with the loop's ++k, this moves past the "R".
                k += 2;
            }
            o.put(bytes.sliced(at));
        }
    }

    // The table and the trailer: the first part's catalog and information.
    const qint64 xref = o.pos();
    // One subsection from object 0, whose entry heads the free list with generation 65535.
    o.put("xref\n0 " + number(next) + "\n0000000000 65535 f \n");
    char entry[32];
    for (size_t n = 1; n < offsets.size(); ++n) {
        // Offsets are written as ten digits, and 9999999999 is the largest that fits.
        if (offsets[n] > 9999999999LL)
            throw ReportError(QStringLiteral("Não foi possível juntar as partes do PDF: o arquivo passa do tamanho que um PDF comporta."));
        if (offsets[n] < 0)
            std::memcpy(entry, "0000000000 65535 f \n", 20);
        else
            std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(offsets[n]));
        // Both entry forms are exactly 20 bytes, so only the first 20 bytes of entry are written.
        o.put(QByteArrayView(entry, 20));
    }
    // /Size is next, one past the highest number used; the first part's catalog and information
    // dictionary stand for the whole file.
    o.put("trailer\n<<\n/Size " + number(next) + "\n/Info " + number(first.info) + " 0 R\n/Root "
          + number(first.catalog) + " 0 R\n>>\nstartxref\n" + number(xref) + "\n%%EOF\n");
    return o.flush();
}

} // namespace report
