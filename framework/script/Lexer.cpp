#include "framework/script/Lexer.h"

#include "framework/script/ScriptError.h"

#include <QHash>

namespace script {

namespace {

const QHash<QString, Tok> &keywords()
{
    static const QHash<QString, Tok> k = {
        {QStringLiteral("and"), Tok::KwAnd},           {QStringLiteral("begin"), Tok::KwBegin},
        {QStringLiteral("break"), Tok::KwBreak},       {QStringLiteral("case"), Tok::KwCase},
        {QStringLiteral("const"), Tok::KwConst},       {QStringLiteral("continue"), Tok::KwContinue},
        {QStringLiteral("div"), Tok::KwDiv},           {QStringLiteral("do"), Tok::KwDo},
        {QStringLiteral("downto"), Tok::KwDownto},     {QStringLiteral("else"), Tok::KwElse},
        {QStringLiteral("end"), Tok::KwEnd},           {QStringLiteral("exit"), Tok::KwExit},
        {QStringLiteral("for"), Tok::KwFor},           {QStringLiteral("function"), Tok::KwFunction},
        {QStringLiteral("if"), Tok::KwIf},             {QStringLiteral("mod"), Tok::KwMod},
        {QStringLiteral("nil"), Tok::KwNil},           {QStringLiteral("not"), Tok::KwNot},
        {QStringLiteral("of"), Tok::KwOf},             {QStringLiteral("or"), Tok::KwOr},
        {QStringLiteral("procedure"), Tok::KwProcedure}, {QStringLiteral("program"), Tok::KwProgram},
        {QStringLiteral("raise"), Tok::KwRaise},       {QStringLiteral("repeat"), Tok::KwRepeat},
        {QStringLiteral("shl"), Tok::KwShl},           {QStringLiteral("shr"), Tok::KwShr},
        {QStringLiteral("then"), Tok::KwThen},         {QStringLiteral("to"), Tok::KwTo},
        {QStringLiteral("until"), Tok::KwUntil},       {QStringLiteral("var"), Tok::KwVar},
        {QStringLiteral("while"), Tok::KwWhile},       {QStringLiteral("xor"), Tok::KwXor},
    };
    return k;
}

bool isIdentStart(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
}

bool isIdentPart(QChar c)
{
    const char16_t u = c.unicode();
    return isIdentStart(c) || (u >= '0' && u <= '9');
}

bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

class Lexer
{
public:
    explicit Lexer(const QString &s) : m_s(s) {}

    std::vector<Token> run()
    {
        std::vector<Token> out;
        for (;;) {
            skipSpaceAndComments();
            Token t;
            t.line = m_line;
            t.column = column();
            if (m_pos >= m_s.size()) {
                t.type = Tok::End;
                out.push_back(t);
                return out;
            }
            lexOne(t);
            out.push_back(std::move(t));
        }
    }

private:
    int column() const { return m_pos - m_lineStart + 1; }

    [[noreturn]] void fail(const QString &msg, int line, int col)
    {
        throw ScriptError(ScriptError::Kind::Syntax, msg, line, col);
    }

    void advance()
    {
        if (m_s[m_pos] == u'\n') {
            ++m_line;
            m_lineStart = m_pos + 1;
        }
        ++m_pos;
    }

    QChar peek(int ahead = 0) const
    {
        const int p = m_pos + ahead;
        return p < m_s.size() ? m_s[p] : QChar();
    }

    void skipSpaceAndComments()
    {
        while (m_pos < m_s.size()) {
            const QChar c = m_s[m_pos];
            if (c.isSpace() || c == QChar(0xFEFF)) {
                advance();
            } else if (c == u'{') {
                const int l = m_line, col = column();
                while (m_pos < m_s.size() && m_s[m_pos] != u'}')
                    advance();
                if (m_pos >= m_s.size())
                    fail(QStringLiteral("Comentário não terminado"), l, col);
                advance();
            } else if (c == u'(' && peek(1) == u'*') {
                const int l = m_line, col = column();
                advance();
                advance();
                while (m_pos < m_s.size() && !(m_s[m_pos] == u'*' && peek(1) == u')'))
                    advance();
                if (m_pos >= m_s.size())
                    fail(QStringLiteral("Comentário não terminado"), l, col);
                advance();
                advance();
            } else if (c == u'/' && peek(1) == u'/') {
                while (m_pos < m_s.size() && m_s[m_pos] != u'\n')
                    advance();
            } else {
                return;
            }
        }
    }

    void lexOne(Token &t)
    {
        const QChar c = m_s[m_pos];
        if (isIdentStart(c)) {
            const int start = m_pos;
            while (m_pos < m_s.size() && isIdentPart(m_s[m_pos]))
                advance();
            t.text = m_s.mid(start, m_pos - start);
            const auto it = keywords().constFind(t.text.toLower());
            t.type = it == keywords().constEnd() ? Tok::Ident : *it;
            return;
        }
        if (isDigit(c)) {
            lexNumber(t);
            return;
        }
        if (c == u'$') {
            lexHex(t);
            return;
        }
        if (c == u'\'' || c == u'#') {
            lexString(t);
            return;
        }
        advance();
        switch (c.unicode()) {
        case '+': t.type = Tok::Plus; break;
        case '-': t.type = Tok::Minus; break;
        case '*': t.type = Tok::Star; break;
        case '/': t.type = Tok::Slash; break;
        case '=': t.type = Tok::Eq; break;
        case '(': t.type = Tok::LParen; break;
        case ')': t.type = Tok::RParen; break;
        case '[': t.type = Tok::LBracket; break;
        case ']': t.type = Tok::RBracket; break;
        case ',': t.type = Tok::Comma; break;
        case ';': t.type = Tok::Semi; break;
        case '<':
            if (peek() == u'>') {
                advance();
                t.type = Tok::Ne;
            } else if (peek() == u'=') {
                advance();
                t.type = Tok::Le;
            } else {
                t.type = Tok::Lt;
            }
            break;
        case '>':
            if (peek() == u'=') {
                advance();
                t.type = Tok::Ge;
            } else {
                t.type = Tok::Gt;
            }
            break;
        case ':':
            if (peek() == u'=') {
                advance();
                t.type = Tok::Assign;
            } else {
                t.type = Tok::Colon;
            }
            break;
        case '.':
            if (peek() == u'.') {
                advance();
                t.type = Tok::DotDot;
            } else {
                t.type = Tok::Dot;
            }
            break;
        default:
            fail(QStringLiteral("Caractere inválido '%1'").arg(c), t.line, t.column);
        }
        t.text = tokenSpelling(t.type);
    }

    void lexNumber(Token &t)
    {
        const int start = m_pos;
        while (m_pos < m_s.size() && isDigit(m_s[m_pos]))
            advance();
        bool real = false;
        // "1..5" is a range, not the number 1.
        if (peek() == u'.' && isDigit(peek(1))) {
            real = true;
            advance();
            while (m_pos < m_s.size() && isDigit(m_s[m_pos]))
                advance();
        }
        if ((peek() == u'e' || peek() == u'E')
            && (isDigit(peek(1)) || ((peek(1) == u'+' || peek(1) == u'-') && isDigit(peek(2))))) {
            real = true;
            advance();
            if (peek() == u'+' || peek() == u'-')
                advance();
            while (m_pos < m_s.size() && isDigit(m_s[m_pos]))
                advance();
        }
        if (m_pos < m_s.size() && isIdentStart(m_s[m_pos]))
            fail(QStringLiteral("Número inválido: '%1'").arg(m_s.mid(start, m_pos - start + 1)), t.line, t.column);
        t.text = m_s.mid(start, m_pos - start);
        if (real) {
            t.type = Tok::RealLit;
            return;
        }
        t.type = Tok::IntLit;
        bool ok = false;
        t.intValue = t.text.toLongLong(&ok);
        if (!ok)
            fail(QStringLiteral("Número inteiro fora do intervalo: %1").arg(t.text), t.line, t.column);
    }

    void lexHex(Token &t)
    {
        const int start = m_pos;
        advance();
        unsigned long long v = 0;
        int n = 0;
        while (m_pos < m_s.size() && hexDigit(m_s[m_pos]) >= 0) {
            if (++n > 16)
                fail(QStringLiteral("Número inteiro fora do intervalo"), t.line, t.column);
            v = v * 16 + hexDigit(m_s[m_pos]);
            advance();
        }
        if (n == 0)
            fail(QStringLiteral("Número hexadecimal inválido"), t.line, t.column);
        t.type = Tok::IntLit;
        t.text = m_s.mid(start, m_pos - start);
        t.intValue = static_cast<int64_t>(v);
    }

    // 'It''s', #13#10 and their runs ('a'#13'b') make one literal.
    void lexString(Token &t)
    {
        QString value;
        while (m_pos < m_s.size() && (m_s[m_pos] == u'\'' || m_s[m_pos] == u'#')) {
            if (m_s[m_pos] == u'\'') {
                const int l = m_line, col = column();
                advance();
                for (;;) {
                    if (m_pos >= m_s.size() || m_s[m_pos] == u'\n' || m_s[m_pos] == u'\r')
                        fail(QStringLiteral("Texto entre aspas não terminado"), l, col);
                    if (m_s[m_pos] == u'\'') {
                        if (peek(1) == u'\'') {
                            value += u'\'';
                            advance();
                            advance();
                            continue;
                        }
                        advance();
                        break;
                    }
                    value += m_s[m_pos];
                    advance();
                }
            } else {
                const int l = m_line, col = column();
                advance();
                long code = 0;
                int n = 0;
                if (peek() == u'$') {
                    advance();
                    while (m_pos < m_s.size() && hexDigit(m_s[m_pos]) >= 0 && n < 6) {
                        code = code * 16 + hexDigit(m_s[m_pos]);
                        advance();
                        ++n;
                    }
                } else {
                    while (m_pos < m_s.size() && isDigit(m_s[m_pos]) && n < 7) {
                        code = code * 10 + (m_s[m_pos].unicode() - '0');
                        advance();
                        ++n;
                    }
                }
                if (n == 0 || code > 0xFFFF)
                    fail(QStringLiteral("Código de caractere inválido"), l, col);
                value += QChar(static_cast<char16_t>(code));
            }
        }
        t.type = Tok::StrLit;
        t.text = value;
    }

    const QString &m_s;
    int m_pos = 0;
    int m_line = 1;
    int m_lineStart = 0;
};

} // namespace

std::vector<Token> tokenize(const QString &source)
{
    return Lexer(source).run();
}

QString tokenSpelling(Tok t)
{
    switch (t) {
    case Tok::End: return QStringLiteral("fim do texto");
    case Tok::Ident: return QStringLiteral("identificador");
    case Tok::IntLit:
    case Tok::RealLit: return QStringLiteral("número");
    case Tok::StrLit: return QStringLiteral("texto");
    case Tok::Plus: return QStringLiteral("+");
    case Tok::Minus: return QStringLiteral("-");
    case Tok::Star: return QStringLiteral("*");
    case Tok::Slash: return QStringLiteral("/");
    case Tok::Eq: return QStringLiteral("=");
    case Tok::Ne: return QStringLiteral("<>");
    case Tok::Lt: return QStringLiteral("<");
    case Tok::Le: return QStringLiteral("<=");
    case Tok::Gt: return QStringLiteral(">");
    case Tok::Ge: return QStringLiteral(">=");
    case Tok::LParen: return QStringLiteral("(");
    case Tok::RParen: return QStringLiteral(")");
    case Tok::LBracket: return QStringLiteral("[");
    case Tok::RBracket: return QStringLiteral("]");
    case Tok::Comma: return QStringLiteral(",");
    case Tok::Semi: return QStringLiteral(";");
    case Tok::Colon: return QStringLiteral(":");
    case Tok::Dot: return QStringLiteral(".");
    case Tok::DotDot: return QStringLiteral("..");
    case Tok::Assign: return QStringLiteral(":=");
    default:
        break;
    }
    for (auto it = keywords().constBegin(); it != keywords().constEnd(); ++it)
        if (it.value() == t)
            return it.key();
    return QStringLiteral("?");
}

QString describeToken(const Token &t)
{
    switch (t.type) {
    case Tok::End:
        return QStringLiteral("fim do texto");
    case Tok::Ident:
        return QStringLiteral("'%1'").arg(t.text);
    case Tok::IntLit:
    case Tok::RealLit:
        return QStringLiteral("o número %1").arg(t.text);
    case Tok::StrLit:
        return QStringLiteral("um texto entre aspas");
    default:
        return QStringLiteral("'%1'").arg(tokenSpelling(t.type));
    }
}

} // namespace script
