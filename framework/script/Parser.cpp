#include "framework/script/Parser.h"

#include "framework/script/Lexer.h"
#include "framework/script/ScriptError.h"

#include <algorithm>
#include <initializer_list>

namespace script {

QString opSpelling(BinOp op)
{
    switch (op) {
    case BinOp::Add: return QStringLiteral("+");
    case BinOp::Sub: return QStringLiteral("-");
    case BinOp::Mul: return QStringLiteral("*");
    case BinOp::Divide: return QStringLiteral("/");
    case BinOp::IntDiv: return QStringLiteral("div");
    case BinOp::Mod: return QStringLiteral("mod");
    case BinOp::And: return QStringLiteral("and");
    case BinOp::Or: return QStringLiteral("or");
    case BinOp::Xor: return QStringLiteral("xor");
    case BinOp::Shl: return QStringLiteral("shl");
    case BinOp::Shr: return QStringLiteral("shr");
    case BinOp::Eq: return QStringLiteral("=");
    case BinOp::Ne: return QStringLiteral("<>");
    case BinOp::Lt: return QStringLiteral("<");
    case BinOp::Le: return QStringLiteral("<=");
    case BinOp::Gt: return QStringLiteral(">");
    case BinOp::Ge: return QStringLiteral(">=");
    }
    return {};
}

namespace {

class Parser
{
public:
    Parser(const QString &source, int maxNesting) : m_toks(tokenize(source)), m_maxNesting(maxNesting) {}

    SynProgram program()
    {
        SynProgram p;
        if (at(Tok::KwProgram)) {
            next();
            expectIdent();
            expect(Tok::Semi);
        }
        for (;;) {
            if (at(Tok::KwVar)) {
                varSection(p.vars);
            } else if (at(Tok::KwConst)) {
                constSection(p.consts);
            } else if (at(Tok::KwProcedure) || at(Tok::KwFunction)) {
                p.routines.push_back(routine());
            } else {
                break;
            }
        }
        auto body = std::make_unique<SynStmt>();
        body->k = SynStmt::K::Compound;
        body->line = cur().line;
        body->column = cur().column;
        statementList(body->list, {Tok::End, Tok::Dot});
        if (at(Tok::Dot))
            next();
        if (!at(Tok::End))
            unexpected(QStringLiteral("fim do texto"));
        p.body = std::move(body);
        return p;
    }

private:
    // Counts recursion through statements and expressions; too deep a text is refused, not crashed on.
    struct Nest
    {
        explicit Nest(Parser &p) : m_p(p)
        {
            if (++m_p.m_depth > m_p.m_maxNesting)
                m_p.tooDeep();
        }
        ~Nest() { --m_p.m_depth; }
        Parser &m_p;
    };

    const Token &cur() const { return m_toks[m_pos]; }
    const Token &peekTok(int n = 1) const { return m_toks[std::min(m_pos + n, m_toks.size() - 1)]; }
    bool at(Tok t) const { return cur().type == t; }
    const Token &next()
    {
        const Token &t = m_toks[m_pos];
        if (m_pos + 1 < m_toks.size())
            ++m_pos;
        return t;
    }

    [[noreturn]] void failAt(const Token &t, const QString &msg)
    {
        throw ScriptError(ScriptError::Kind::Syntax, msg, t.line, t.column);
    }
    [[noreturn]] void unexpected(const QString &expected)
    {
        failAt(cur(), QStringLiteral("Esperado %1, encontrado %2").arg(expected, describeToken(cur())));
    }
    [[noreturn]] void tooDeep()
    {
        failAt(cur(), QStringLiteral("Aninhamento excessivo: mais de %1 níveis de blocos ou expressões").arg(m_maxNesting));
    }

    const Token &expect(Tok t)
    {
        if (!at(t))
            unexpected(QStringLiteral("'%1'").arg(tokenSpelling(t)));
        return next();
    }
    const Token &expectIdent()
    {
        if (!at(Tok::Ident)) {
            if (cur().type >= Tok::KwAnd)
                failAt(cur(), QStringLiteral("Esperado um identificador, encontrado a palavra reservada '%1'").arg(cur().text));
            unexpected(QStringLiteral("um identificador"));
        }
        return next();
    }

    SynType type()
    {
        SynType t;
        const Token &tok = expectIdent();
        t.name = tok.text;
        t.line = tok.line;
        t.column = tok.column;
        return t;
    }

    void varSection(std::vector<SynVar> &out)
    {
        expect(Tok::KwVar);
        do {
            std::vector<SynVar> group;
            for (;;) {
                const Token &n = expectIdent();
                group.push_back({n.text, {}, n.line, n.column});
                if (!at(Tok::Comma))
                    break;
                next();
            }
            expect(Tok::Colon);
            const SynType t = type();
            expect(Tok::Semi);
            for (auto &v : group) {
                v.type = t;
                out.push_back(v);
            }
        } while (at(Tok::Ident));
    }

    void constSection(std::vector<SynConst> &out)
    {
        expect(Tok::KwConst);
        do {
            const Token &n = expectIdent();
            SynConst c;
            c.name = n.text;
            c.line = n.line;
            c.column = n.column;
            expect(Tok::Eq);
            c.value = expression();
            expect(Tok::Semi);
            out.push_back(std::move(c));
        } while (at(Tok::Ident));
    }

    std::unique_ptr<SynRoutine> routine()
    {
        auto r = std::make_unique<SynRoutine>();
        r->isFunction = at(Tok::KwFunction);
        next();
        const Token &n = expectIdent();
        r->name = n.text;
        r->line = n.line;
        r->column = n.column;
        if (at(Tok::LParen)) {
            next();
            if (!at(Tok::RParen)) {
                for (;;) {
                    bool byRef = false;
                    if (at(Tok::KwVar)) {
                        byRef = true;
                        next();
                    } else if (at(Tok::KwConst)) {
                        next();
                    }
                    std::vector<SynParam> group;
                    for (;;) {
                        const Token &p = expectIdent();
                        group.push_back({p.text, byRef, {}, p.line, p.column});
                        if (!at(Tok::Comma))
                            break;
                        next();
                    }
                    SynType t;
                    if (at(Tok::Colon)) {
                        next();
                        t = type();
                    }
                    for (auto &p : group) {
                        p.type = t;
                        r->params.push_back(p);
                    }
                    if (!at(Tok::Semi))
                        break;
                    next();
                }
            }
            expect(Tok::RParen);
        }
        if (r->isFunction) {
            expect(Tok::Colon);
            r->result = type();
        }
        expect(Tok::Semi);
        for (;;) {
            if (at(Tok::KwVar))
                varSection(r->vars);
            else if (at(Tok::KwConst))
                constSection(r->consts);
            else if (at(Tok::KwProcedure) || at(Tok::KwFunction))
                failAt(cur(), QStringLiteral("Procedimentos e funções dentro de outra rotina não são permitidos"));
            else
                break;
        }
        if (!at(Tok::KwBegin))
            unexpected(QStringLiteral("'begin'"));
        r->body = statement();
        expect(Tok::Semi);
        return r;
    }

    static bool isOneOf(Tok t, std::initializer_list<Tok> set)
    {
        return std::find(set.begin(), set.end(), t) != set.end();
    }

    void statementList(std::vector<SynStmtPtr> &out, std::initializer_list<Tok> terminators)
    {
        for (;;) {
            out.push_back(statement());
            if (at(Tok::Semi)) {
                next();
                if (at(Tok::KwElse) && !isOneOf(Tok::KwElse, terminators))
                    failAt(cur(), QStringLiteral("';' não é permitido antes de 'else'"));
                continue;
            }
            if (isOneOf(cur().type, terminators))
                return;
            if (at(Tok::KwElse))
                failAt(cur(), QStringLiteral("'else' sem 'if' correspondente"));
            QString expected = QStringLiteral("';'");
            const Tok first = *terminators.begin();
            if (first != Tok::End)
                expected += QStringLiteral(" ou '%1'").arg(tokenSpelling(first));
            unexpected(expected);
        }
    }

    SynStmtPtr make(SynStmt::K k, const Token &at)
    {
        auto s = std::make_unique<SynStmt>();
        s->k = k;
        s->line = at.line;
        s->column = at.column;
        return s;
    }

    SynStmtPtr statement()
    {
        Nest guard(*this);
        const Token &t = cur();
        switch (t.type) {
        case Tok::KwBegin: {
            next();
            auto s = make(SynStmt::K::Compound, t);
            statementList(s->list, {Tok::KwEnd});
            expect(Tok::KwEnd);
            return s;
        }
        case Tok::KwIf: {
            next();
            auto s = make(SynStmt::K::If, t);
            s->expr = expression();
            expect(Tok::KwThen);
            s->body = statement();
            if (at(Tok::KwElse)) {
                next();
                s->other = statement();
            }
            return s;
        }
        case Tok::KwWhile: {
            next();
            auto s = make(SynStmt::K::While, t);
            s->expr = expression();
            expect(Tok::KwDo);
            s->body = statement();
            return s;
        }
        case Tok::KwRepeat: {
            next();
            auto s = make(SynStmt::K::Repeat, t);
            statementList(s->list, {Tok::KwUntil});
            expect(Tok::KwUntil);
            s->expr = expression();
            return s;
        }
        case Tok::KwFor: {
            next();
            auto s = make(SynStmt::K::For, t);
            const Token &v = expectIdent();
            s->target = nameExpr(v);
            expect(Tok::Assign);
            s->expr = expression();
            if (at(Tok::KwDownto))
                s->downto = true;
            else if (!at(Tok::KwTo))
                unexpected(QStringLiteral("'to' ou 'downto'"));
            next();
            s->expr2 = expression();
            expect(Tok::KwDo);
            s->body = statement();
            return s;
        }
        case Tok::KwCase:
            return caseStatement();
        case Tok::KwExit:
            next();
            return make(SynStmt::K::Exit, t);
        case Tok::KwBreak:
            next();
            return make(SynStmt::K::Break, t);
        case Tok::KwContinue:
            next();
            return make(SynStmt::K::Continue, t);
        case Tok::KwRaise: {
            next();
            auto s = make(SynStmt::K::Raise, t);
            s->expr = expression();
            return s;
        }
        case Tok::Semi:
        case Tok::KwEnd:
        case Tok::KwUntil:
        case Tok::End:
        case Tok::Dot:
        case Tok::KwElse:
            return make(SynStmt::K::Empty, t);
        case Tok::Ident:
        case Tok::LParen: {
            SynExprPtr d = postfix();
            if (at(Tok::Assign)) {
                if (d->k != SynExpr::K::Name && d->k != SynExpr::K::Member)
                    failAt(t, QStringLiteral("O lado esquerdo de ':=' deve ser uma variável ou propriedade"));
                next();
                auto s = make(SynStmt::K::Assign, t);
                s->target = std::move(d);
                s->expr = expression();
                return s;
            }
            if (at(Tok::Eq))
                failAt(cur(), QStringLiteral("Esperado ':=' na atribuição, encontrado '='"));
            auto s = make(SynStmt::K::Call, t);
            s->expr = std::move(d);
            return s;
        }
        default:
            failAt(t, QStringLiteral("Esperada uma instrução, encontrado %1").arg(describeToken(t)));
        }
    }

    SynStmtPtr caseStatement()
    {
        const Token &t = next();
        auto s = make(SynStmt::K::Case, t);
        s->expr = expression();
        expect(Tok::KwOf);
        while (!at(Tok::KwElse) && !at(Tok::KwEnd)) {
            SynCaseArm arm;
            for (;;) {
                SynCaseArm::Label l;
                l.low = expression();
                if (at(Tok::DotDot)) {
                    next();
                    l.high = expression();
                }
                arm.labels.push_back(std::move(l));
                if (!at(Tok::Comma))
                    break;
                next();
            }
            expect(Tok::Colon);
            arm.body = statement();
            s->arms.push_back(std::move(arm));
            if (at(Tok::Semi)) {
                next();
                continue;
            }
            if (!at(Tok::KwElse) && !at(Tok::KwEnd))
                unexpected(QStringLiteral("';' ou 'end'"));
        }
        if (at(Tok::KwElse)) {
            next();
            s->hasElse = true;
            statementList(s->list, {Tok::KwEnd});
        }
        expect(Tok::KwEnd);
        return s;
    }

    // ---- expressions

    SynExprPtr makeExpr(SynExpr::K k, const Token &at)
    {
        auto e = std::make_unique<SynExpr>();
        e->k = k;
        e->line = at.line;
        e->column = at.column;
        return e;
    }

    SynExprPtr nameExpr(const Token &t)
    {
        auto e = makeExpr(SynExpr::K::Name, t);
        e->name = t.text;
        return e;
    }

    void setHeight(SynExpr &e, int h)
    {
        e.height = h;
        // Long chains such as 1+1+1+... make a deep tree without deep recursion here; bound it too.
        if (h > m_maxNesting * 4)
            failAt(cur(), QStringLiteral("Expressão complexa demais: divida-a em partes"));
    }

    SynExprPtr binary(const Token &opTok, BinOp op, SynExprPtr l, SynExprPtr r)
    {
        auto e = makeExpr(SynExpr::K::Binary, opTok);
        e->bop = op;
        setHeight(*e, std::max(l->height, r->height) + 1);
        e->a = std::move(l);
        e->b = std::move(r);
        return e;
    }

    SynExprPtr expression()
    {
        Nest guard(*this);
        SynExprPtr l = simpleExpression();
        BinOp op;
        switch (cur().type) {
        case Tok::Eq: op = BinOp::Eq; break;
        case Tok::Ne: op = BinOp::Ne; break;
        case Tok::Lt: op = BinOp::Lt; break;
        case Tok::Le: op = BinOp::Le; break;
        case Tok::Gt: op = BinOp::Gt; break;
        case Tok::Ge: op = BinOp::Ge; break;
        default:
            return l;
        }
        const Token &opTok = next();
        SynExprPtr r = simpleExpression();
        return binary(opTok, op, std::move(l), std::move(r));
    }

    SynExprPtr simpleExpression()
    {
        SynExprPtr l = term();
        for (;;) {
            BinOp op;
            switch (cur().type) {
            case Tok::Plus: op = BinOp::Add; break;
            case Tok::Minus: op = BinOp::Sub; break;
            case Tok::KwOr: op = BinOp::Or; break;
            case Tok::KwXor: op = BinOp::Xor; break;
            default:
                return l;
            }
            const Token &opTok = next();
            SynExprPtr r = term();
            l = binary(opTok, op, std::move(l), std::move(r));
        }
    }

    SynExprPtr term()
    {
        SynExprPtr l = factor();
        for (;;) {
            BinOp op;
            switch (cur().type) {
            case Tok::Star: op = BinOp::Mul; break;
            case Tok::Slash: op = BinOp::Divide; break;
            case Tok::KwDiv: op = BinOp::IntDiv; break;
            case Tok::KwMod: op = BinOp::Mod; break;
            case Tok::KwAnd: op = BinOp::And; break;
            case Tok::KwShl: op = BinOp::Shl; break;
            case Tok::KwShr: op = BinOp::Shr; break;
            default:
                return l;
            }
            const Token &opTok = next();
            SynExprPtr r = factor();
            l = binary(opTok, op, std::move(l), std::move(r));
        }
    }

    SynExprPtr factor()
    {
        Nest guard(*this);
        const Token &t = cur();
        switch (t.type) {
        case Tok::KwNot:
        case Tok::Minus:
        case Tok::Plus: {
            next();
            auto e = makeExpr(SynExpr::K::Unary, t);
            e->uop = t.type == Tok::KwNot ? UnOp::Not : t.type == Tok::Minus ? UnOp::Neg : UnOp::Plus;
            e->a = factor();
            setHeight(*e, e->a->height + 1);
            return e;
        }
        case Tok::IntLit: {
            next();
            auto e = makeExpr(SynExpr::K::Literal, t);
            e->literal = Value::fromInteger(t.intValue);
            return e;
        }
        case Tok::RealLit: {
            next();
            auto e = makeExpr(SynExpr::K::Literal, t);
            e->literal = realLiteral(t);
            return e;
        }
        case Tok::StrLit: {
            next();
            auto e = makeExpr(SynExpr::K::Literal, t);
            e->literal = Value::fromString(t.text);
            return e;
        }
        case Tok::KwNil:
            next();
            return makeExpr(SynExpr::K::Nil, t);
        case Tok::Ident:
        case Tok::LParen:
            return postfix();
        default:
            failAt(t, QStringLiteral("Esperada uma expressão, encontrado %1").arg(describeToken(t)));
        }
    }

    // Decimal literals with up to four decimals and no exponent are exact amounts; others are Float.
    Value realLiteral(const Token &t)
    {
        const QString &s = t.text;
        const int dot = s.indexOf(u'.');
        const bool exponent = s.contains(u'e', Qt::CaseInsensitive);
        if (!exponent && dot >= 0 && s.size() - dot - 1 <= Money::Decimals) {
            Money m;
            if (Money::tryParse(s, m))
                return Value::fromMoney(m);
        }
        bool ok = false;
        const double d = s.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            failAt(t, QStringLiteral("Número fora do intervalo: %1").arg(s));
        return Value::fromFloat(d);
    }

    // A name or a parenthesised expression, then any number of ".member" and "(arguments)".
    SynExprPtr postfix()
    {
        SynExprPtr e;
        const Token &t = cur();
        if (at(Tok::LParen)) {
            next();
            e = expression();
            expect(Tok::RParen);
        } else {
            e = nameExpr(expectIdent());
        }
        for (;;) {
            if (at(Tok::Dot)) {
                const Token &dot = next();
                const Token &m = expectIdent();
                auto mem = makeExpr(SynExpr::K::Member, m);
                mem->name = m.text;
                setHeight(*mem, e->height + 1);
                mem->a = std::move(e);
                e = std::move(mem);
                Q_UNUSED(dot);
            } else if (at(Tok::LParen)) {
                if (e->k != SynExpr::K::Name && e->k != SynExpr::K::Member)
                    failAt(cur(), QStringLiteral("Somente funções e métodos podem ser chamados"));
                const Token &lp = next();
                auto call = makeExpr(SynExpr::K::Call, e->k == SynExpr::K::Name ? t : lp);
                call->line = e->line;
                call->column = e->column;
                int h = e->height;
                if (!at(Tok::RParen)) {
                    for (;;) {
                        call->args.push_back(expression());
                        h = std::max(h, call->args.back()->height);
                        if (!at(Tok::Comma))
                            break;
                        next();
                    }
                }
                expect(Tok::RParen);
                setHeight(*call, h + 1);
                call->a = std::move(e);
                e = std::move(call);
            } else {
                return e;
            }
        }
    }

    std::vector<Token> m_toks;
    size_t m_pos = 0;
    int m_depth = 0;
    int m_maxNesting;
};

} // namespace

SynProgram parseProgram(const QString &source, int maxNesting)
{
    return Parser(source, maxNesting).program();
}

} // namespace script
