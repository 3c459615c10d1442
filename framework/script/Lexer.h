#pragma once
// tokenize, Token: a formula's text split into tokens. Names ignore case; comments are
// { ... }, (* ... *) and // to the end of the line. Lines and columns count from 1.

#include <QString>
#include <cstdint>
#include <vector>

namespace script {

enum class Tok : uint8_t {
    End,
    Ident,
    IntLit,
    RealLit,
    StrLit,
    Plus,
    Minus,
    Star,
    Slash,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    LParen,
    RParen,
    LBracket,
    RBracket,
    Comma,
    Semi,
    Colon,
    Dot,
    DotDot,
    Assign,
    // keywords
    KwAnd,
    KwBegin,
    KwBreak,
    KwCase,
    KwConst,
    KwContinue,
    KwDiv,
    KwDo,
    KwDownto,
    KwElse,
    KwEnd,
    KwExit,
    KwFor,
    KwFunction,
    KwIf,
    KwMod,
    KwNil,
    KwNot,
    KwOf,
    KwOr,
    KwProcedure,
    KwProgram,
    KwRaise,
    KwRepeat,
    KwShl,
    KwShr,
    KwThen,
    KwTo,
    KwUntil,
    KwVar,
    KwWhile,
    KwXor,
};

struct Token
{
    Tok type = Tok::End;
    QString text;     // as written (names, numbers) or the decoded text of a string literal
    int64_t intValue = 0;
    int line = 1;
    int column = 1;
};

// Throws ScriptError (Syntax) with the position of the bad character.
std::vector<Token> tokenize(const QString &source);

// How a token is named in messages: "'begin'", "identificador 'x'", "fim do texto".
QString describeToken(const Token &t);
QString tokenSpelling(Tok t);

} // namespace script
