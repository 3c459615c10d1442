#include "framework/script/Compiler.h"

namespace script {

namespace {

[[noreturn]] void compileError(int line, int column, const QString &message)
{
    throw ScriptError(ScriptError::Kind::Syntax, message, line, column);
}

template<class Node, class... A>
std::unique_ptr<Node> at(int line, int column, A &&...a)
{
    auto n = std::make_unique<Node>(std::forward<A>(a)...);
    n->line = line;
    n->column = column;
    return n;
}

struct Symbol
{
    enum class K { Var, Const, Routine } k = K::Var;
    VarRef ref;
    const Routine *routine = nullptr;
};

// What a name stands for, in the order names are looked up.
struct Binding
{
    enum class K { None, Var, Const, Routine, HostConst, HostFunction, Object, DefaultProperty, DefaultMethod, BuiltinConst, Builtin };
    K k = K::None;
    VarRef ref;
    const Routine *routine = nullptr;
    Value value;
    const FunctionInfo *function = nullptr;
    const NamedObject *object = nullptr;
    const PropertyInfo *property = nullptr;
    const Builtin *builtin = nullptr;
};

struct CExpr
{
    ExprPtr e;
    TypeInfo type;
};

class Compiler
{
public:
    Compiler(const Registry &reg, Program &prog) : m_reg(reg), m_prog(prog) {}

    void run(const SynProgram &p)
    {
        // Routines first, so any routine can call any other and the main block can call them all.
        for (const auto &r : p.routines)
            declareRoutine(*r);
        for (const auto &v : p.vars)
            declareGlobal(v.name, resolveType(v.type), Symbol::K::Var, v.line, v.column);
        for (const auto &c : p.consts) {
            const int slot = declareGlobal(c.name, {}, Symbol::K::Const, c.line, c.column);
            m_prog.constInits.emplace_back(slot, expr(*c.value).e);
        }
        for (size_t i = 0; i < p.routines.size(); ++i)
            compileRoutine(*p.routines[i], *m_prog.routines[i]);
        m_prog.body = stmt(*p.body);
    }

private:
    // ---- declarations

    TypeInfo resolveType(const SynType &t)
    {
        if (t.name.isEmpty())
            return {};
        const QString n = t.name.toLower();
        static const QHash<QString, VarType> names = {
            {QStringLiteral("integer"), VarType::Integer},   {QStringLiteral("int64"), VarType::Integer},
            {QStringLiteral("longint"), VarType::Integer},   {QStringLiteral("cardinal"), VarType::Integer},
            {QStringLiteral("word"), VarType::Integer},      {QStringLiteral("byte"), VarType::Integer},
            {QStringLiteral("smallint"), VarType::Integer},  {QStringLiteral("shortint"), VarType::Integer},
            {QStringLiteral("longword"), VarType::Integer},  {QStringLiteral("double"), VarType::Real},
            {QStringLiteral("real"), VarType::Real},         {QStringLiteral("extended"), VarType::Real},
            {QStringLiteral("single"), VarType::Real},       {QStringLiteral("currency"), VarType::Currency},
            {QStringLiteral("string"), VarType::String},     {QStringLiteral("ansistring"), VarType::String},
            {QStringLiteral("widestring"), VarType::String}, {QStringLiteral("shortstring"), VarType::String},
            {QStringLiteral("char"), VarType::String},       {QStringLiteral("boolean"), VarType::Boolean},
            {QStringLiteral("tdatetime"), VarType::Date},    {QStringLiteral("tdate"), VarType::Date},
            {QStringLiteral("ttime"), VarType::Date},        {QStringLiteral("variant"), VarType::Any},
            {QStringLiteral("olevariant"), VarType::Any},    {QStringLiteral("tobject"), VarType::Object},
        };
        const auto it = names.constFind(n);
        if (it != names.constEnd())
            return {*it, nullptr};
        const auto c = m_reg.classes.constFind(n);
        if (c != m_reg.classes.constEnd())
            return {VarType::Object, c->get()};
        compileError(t.line, t.column, QStringLiteral("Tipo desconhecido: '%1'").arg(t.name));
    }

    int declareGlobal(const QString &name, TypeInfo type, Symbol::K k, int line, int column)
    {
        const QString key = name.toLower();
        if (m_globals.contains(key))
            compileError(line, column, QStringLiteral("Identificador redeclarado: '%1'").arg(name));
        Symbol s;
        s.k = k;
        s.ref.where = VarRef::Where::Global;
        s.ref.index = static_cast<int>(m_prog.globalTypes.size());
        s.ref.type = type;
        m_prog.globalTypes.push_back(type);
        m_globals.insert(key, s);
        return s.ref.index;
    }

    void declareRoutine(const SynRoutine &sr)
    {
        const QString key = sr.name.toLower();
        if (m_globals.contains(key))
            compileError(sr.line, sr.column, QStringLiteral("Identificador redeclarado: '%1'").arg(sr.name));
        auto r = std::make_unique<Routine>();
        r->name = sr.name;
        r->isFunction = sr.isFunction;
        r->line = sr.line;
        r->column = sr.column;
        for (const auto &p : sr.params) {
            ParamInfo pi;
            pi.name = p.name;
            pi.byRef = p.byRef;
            pi.type = resolveType(p.type);
            r->params.push_back(pi);
            r->slotTypes.push_back(pi.type);
        }
        if (sr.isFunction) {
            r->result = resolveType(sr.result);
            r->resultSlot = static_cast<int>(r->slotTypes.size());
            r->slotTypes.push_back(r->result);
        }
        Symbol s;
        s.k = Symbol::K::Routine;
        s.routine = r.get();
        m_globals.insert(key, s);
        m_prog.routines.push_back(std::move(r));
    }

    void compileRoutine(const SynRoutine &sr, Routine &r)
    {
        QHash<QString, Symbol> locals;
        auto declare = [&](const QString &name, Symbol s, int line, int column) {
            const QString key = name.toLower();
            if (locals.contains(key))
                compileError(line, column, QStringLiteral("Identificador redeclarado: '%1'").arg(name));
            locals.insert(key, s);
        };
        for (size_t i = 0; i < sr.params.size(); ++i) {
            Symbol s;
            s.ref.where = r.params[i].byRef ? VarRef::Where::Ref : VarRef::Where::Local;
            s.ref.index = static_cast<int>(i);
            s.ref.type = r.params[i].type;
            declare(sr.params[i].name, s, sr.params[i].line, sr.params[i].column);
        }
        if (r.isFunction) {
            Symbol s;
            s.ref.where = VarRef::Where::Local;
            s.ref.index = r.resultSlot;
            s.ref.type = r.result;
            declare(QStringLiteral("Result"), s, sr.line, sr.column);
        }
        for (const auto &v : sr.vars) {
            Symbol s;
            s.ref.where = VarRef::Where::Local;
            s.ref.index = static_cast<int>(r.slotTypes.size());
            s.ref.type = resolveType(v.type);
            r.slotTypes.push_back(s.ref.type);
            declare(v.name, s, v.line, v.column);
        }
        m_locals = &locals;
        m_routine = &r;
        for (const auto &c : sr.consts) {
            Symbol s;
            s.k = Symbol::K::Const;
            s.ref.where = VarRef::Where::Local;
            s.ref.index = static_cast<int>(r.slotTypes.size());
            r.slotTypes.push_back({});
            r.constInits.emplace_back(s.ref.index, expr(*c.value).e);
            declare(c.name, s, c.line, c.column);
        }
        r.body = stmt(*sr.body);
        m_locals = nullptr;
        m_routine = nullptr;
    }

    // ---- names

    Binding lookup(const QString &name) const
    {
        const QString key = name.toLower();
        Binding b;
        auto fromSymbol = [&b](const Symbol &s) {
            b.k = s.k == Symbol::K::Routine ? Binding::K::Routine : s.k == Symbol::K::Const ? Binding::K::Const : Binding::K::Var;
            b.ref = s.ref;
            b.routine = s.routine;
        };
        if (m_locals) {
            const auto it = m_locals->constFind(key);
            if (it != m_locals->constEnd()) {
                fromSymbol(*it);
                return b;
            }
        }
        const auto g = m_globals.constFind(key);
        if (g != m_globals.constEnd()) {
            fromSymbol(*g);
            return b;
        }
        if (const auto c = m_reg.constants.constFind(key); c != m_reg.constants.constEnd()) {
            b.k = Binding::K::HostConst;
            b.value = *c;
            return b;
        }
        if (const auto f = m_reg.functions.constFind(key); f != m_reg.functions.constEnd()) {
            b.k = Binding::K::HostFunction;
            b.function = f->get();
            return b;
        }
        if (const auto o = m_reg.objects.constFind(key); o != m_reg.objects.constEnd()) {
            b.k = Binding::K::Object;
            b.object = o->get();
            return b;
        }
        if (const ClassInfo *dc = defaultClass()) {
            if ((b.property = dc->findProperty(name))) {
                b.k = Binding::K::DefaultProperty;
                return b;
            }
            if ((b.function = dc->findMethod(name))) {
                b.k = Binding::K::DefaultMethod;
                return b;
            }
        }
        if (findBuiltinConstant(key, b.value)) {
            b.k = Binding::K::BuiltinConst;
            return b;
        }
        if ((b.builtin = findBuiltin(key)))
            b.k = Binding::K::Builtin;
        return b;
    }

    const ClassInfo *defaultClass() const
    {
        const Value &d = m_reg.defaultInstance;
        return d.kind() == Kind::Object ? d.objectClass() : nullptr;
    }

    static TypeInfo typeOfResult(const ResultType &r)
    {
        switch (r.kind) {
        case ResultKind::Integer: return {VarType::Integer, nullptr};
        case ResultKind::String: return {VarType::String, nullptr};
        case ResultKind::Boolean: return {VarType::Boolean, nullptr};
        case ResultKind::Date: return {VarType::Date, nullptr};
        case ResultKind::Object: return {VarType::Object, r.cls};
        default: return {};
        }
    }

    static TypeInfo typeOfValue(const Value &v)
    {
        switch (v.kind()) {
        case Kind::Integer: return {VarType::Integer, nullptr};
        case Kind::String: return {VarType::String, nullptr};
        case Kind::Boolean: return {VarType::Boolean, nullptr};
        case Kind::Date: return {VarType::Date, nullptr};
        case Kind::Object: return {VarType::Object, v.objectClass()};
        default: return {};
        }
    }

    [[noreturn]] void undeclared(const SynExpr &e) const
    {
        compileError(e.line, e.column, QStringLiteral("Identificador não declarado: '%1'").arg(e.name));
    }

    [[noreturn]] void wrongCount(const SynExpr &at, const QString &name, int expected, int given, int extra = 0) const
    {
        QString exp = QString::number(expected);
        if (extra > 0)
            exp += QStringLiteral(" (e até %1 variáveis para os resultados adicionais)").arg(extra);
        compileError(at.line, at.column,
                     QStringLiteral("Número de argumentos incorreto para '%1': esperado %2, encontrado %3")
                         .arg(name, exp)
                         .arg(given));
    }

    // A variable given where a routine writes back (var parameter, further result).
    VarRef varArgument(const SynExpr &e, const QString &routine, int position) const
    {
        if (e.k == SynExpr::K::Name) {
            const Binding b = lookup(e.name);
            if (b.k == Binding::K::Var)
                return b.ref;
        }
        compileError(e.line, e.column,
                     QStringLiteral("O argumento %1 de '%2' deve ser uma variável").arg(position).arg(routine));
    }

    std::optional<VarRef> maybeVar(const SynExpr &e) const
    {
        if (e.k == SynExpr::K::Name) {
            const Binding b = lookup(e.name);
            if (b.k == Binding::K::Var)
                return b.ref;
        }
        return std::nullopt;
    }

    // ---- expressions

    CExpr expr(const SynExpr &e, bool asStatement = false)
    {
        switch (e.k) {
        case SynExpr::K::Literal: {
            CExpr c{at<ConstExpr>(e.line, e.column, e.literal), typeOfValue(e.literal)};
            return c;
        }
        case SynExpr::K::Nil:
            return {at<ConstExpr>(e.line, e.column, Value::nil()), {VarType::Object, nullptr}};
        case SynExpr::K::Name:
            return name(e, {}, false, e, asStatement);
        case SynExpr::K::Member:
            return member(e, {}, false, asStatement);
        case SynExpr::K::Call:
            if (e.a->k == SynExpr::K::Name)
                return name(*e.a, e.args, true, e, asStatement);
            return member(*e.a, e.args, true, asStatement);
        case SynExpr::K::Unary: {
            CExpr a = valueExpr(*e.a);
            return {at<UnaryExpr>(e.line, e.column, e.uop, std::move(a.e)), {}};
        }
        case SynExpr::K::Binary: {
            CExpr a = valueExpr(*e.a);
            CExpr b = valueExpr(*e.b);
            ExprPtr n = makeBinary(e.bop, std::move(a.e), std::move(b.e));
            n->line = e.line;
            n->column = e.column;
            return {std::move(n), {}};
        }
        }
        compileError(e.line, e.column, QStringLiteral("Expressão inválida"));
    }

    CExpr valueExpr(const SynExpr &e) { return expr(e, false); }

    std::vector<ExprPtr> values(const std::vector<SynExprPtr> &args)
    {
        std::vector<ExprPtr> out;
        for (const auto &a : args)
            out.push_back(valueExpr(*a).e);
        return out;
    }

    void needsValue(const SynExpr &at, const QString &name, bool hasValue, bool asStatement) const
    {
        if (!hasValue && !asStatement)
            compileError(at.line, at.column, QStringLiteral("'%1' não devolve valor (é um procedimento)").arg(name));
    }

    // A name, called with `args` when `parens`; `whole` is the node for positions.
    CExpr name(const SynExpr &n, const std::vector<SynExprPtr> &args, bool parens, const SynExpr &whole, bool asStatement)
    {
        const Binding b = lookup(n.name);
        const int count = static_cast<int>(args.size());
        const int line = whole.line, column = whole.column;
        switch (b.k) {
        case Binding::K::None:
            undeclared(n);
        case Binding::K::Var:
        case Binding::K::Const:
            if (parens)
                compileError(line, column, QStringLiteral("'%1' não é uma função nem um procedimento").arg(n.name));
            if (asStatement)
                compileError(line, column, QStringLiteral("Instrução inválida: '%1' é uma variável").arg(n.name));
            return {varExpr(b.ref, line, column), b.ref.type};
        case Binding::K::HostConst:
        case Binding::K::BuiltinConst:
            if (parens)
                compileError(line, column, QStringLiteral("'%1' é uma constante").arg(n.name));
            if (asStatement)
                compileError(line, column, QStringLiteral("Instrução inválida: '%1' é uma constante").arg(n.name));
            return {at<ConstExpr>(line, column, b.value), typeOfValue(b.value)};
        case Binding::K::Object:
            if (parens || asStatement)
                compileError(line, column, QStringLiteral("'%1' é um objeto").arg(n.name));
            return {at<NamedObjectExpr>(line, column, b.object), typeOfValue(b.object->value)};
        case Binding::K::Routine: {
            const Routine &r = *b.routine;
            if (count != static_cast<int>(r.params.size()))
                wrongCount(whole, r.name, static_cast<int>(r.params.size()), count);
            needsValue(whole, r.name, r.isFunction, asStatement);
            std::vector<ExprPtr> vals(count);
            std::vector<std::optional<VarRef>> refs(count);
            for (int i = 0; i < count; ++i) {
                if (r.params[i].byRef) {
                    const VarRef v = varArgument(*args[i], r.name, i + 1);
                    const TypeInfo &pt = r.params[i].type;
                    if (pt.type != VarType::Any && (v.type.type != pt.type || v.type.cls != pt.cls))
                        compileError(args[i]->line, args[i]->column,
                                     QStringLiteral("O argumento %1 de '%2' deve ser uma variável %3")
                                         .arg(i + 1)
                                         .arg(r.name, typeInfoName(pt)));
                    refs[i] = v;
                } else {
                    vals[i] = valueExpr(*args[i]).e;
                }
            }
            return {at<RoutineCallExpr>(line, column, &r, std::move(vals), std::move(refs)), r.result};
        }
        case Binding::K::HostFunction: {
            const FunctionInfo &f = *b.function;
            if (count < f.argCount || count > f.argCount + f.extraResults)
                wrongCount(whole, f.name, f.argCount, count, f.extraResults);
            needsValue(whole, f.name, f.result.kind != ResultKind::None, asStatement);
            std::vector<ExprPtr> vals;
            std::vector<VarRef> extras;
            for (int i = 0; i < count; ++i) {
                if (i < f.argCount)
                    vals.push_back(valueExpr(*args[i]).e);
                else
                    extras.push_back(varArgument(*args[i], f.name, i + 1));
            }
            return {at<HostCallExpr>(line, column, &f, std::move(vals), std::move(extras)), typeOfResult(f.result)};
        }
        case Binding::K::Builtin: {
            const Builtin &bi = *b.builtin;
            const QString bname = QString::fromLatin1(bi.name);
            if (count < bi.minArgs || count > bi.maxArgs)
                wrongCount(whole, bname, bi.minArgs, count);
            needsValue(whole, bname, bi.returnsValue, asStatement);
            std::vector<ExprPtr> vals(count);
            std::vector<std::optional<VarRef>> refs(count);
            for (int i = 0; i < count; ++i) {
                if (bi.refMask & (1u << i))
                    refs[i] = varArgument(*args[i], bname, i + 1);
                else
                    vals[i] = valueExpr(*args[i]).e;
            }
            return {at<BuiltinCallExpr>(line, column, &bi, std::move(vals), std::move(refs)), {}};
        }
        case Binding::K::DefaultProperty:
        case Binding::K::DefaultMethod:
            return memberCall(at<DefaultInstanceExpr>(line, column), defaultClass(), n.name, args, parens, whole,
                              asStatement);
        }
        undeclared(n);
    }

    ExprPtr varExpr(const VarRef &r, int line, int column)
    {
        ExprPtr e;
        switch (r.where) {
        case VarRef::Where::Global:
            e = at<GlobalVarExpr>(line, column, r.index);
            break;
        case VarRef::Where::Local:
            e = at<LocalVarExpr>(line, column, r.index);
            break;
        case VarRef::Where::Ref:
            e = at<RefVarExpr>(line, column, r.index);
            break;
        }
        // Variables declared as numbers take the numeric paths (what they hold is checked there).
        e->numeric = r.type.type == VarType::Integer || r.type.type == VarType::Real || r.type.type == VarType::Currency;
        e->integral = r.type.type == VarType::Integer;
        return e;
    }

    CExpr member(const SynExpr &m, const std::vector<SynExprPtr> &args, bool parens, bool asStatement)
    {
        CExpr obj = valueExpr(*m.a);
        const ClassInfo *cls = obj.type.type == VarType::Object ? obj.type.cls : nullptr;
        return memberCall(std::move(obj.e), cls, m.name, args, parens, m, asStatement);
    }

    // A member of an object; checked now when the object's class is known here, always when it runs.
    CExpr memberCall(ExprPtr object, const ClassInfo *cls, const QString &name, const std::vector<SynExprPtr> &args,
                     bool parens, const SynExpr &whole, bool asStatement)
    {
        const int count = static_cast<int>(args.size());
        TypeInfo type;
        if (cls) {
            const PropertyInfo *p = cls->findProperty(name);
            const FunctionInfo *f = p ? nullptr : cls->findMethod(name);
            if (!p && !f)
                compileError(whole.line, whole.column,
                             QStringLiteral("A classe %1 não tem o membro '%2'").arg(cls->name(), name));
            if (p && parens)
                compileError(whole.line, whole.column,
                             QStringLiteral("'%1' é uma propriedade e não recebe argumentos").arg(p->name));
            if (p && asStatement)
                compileError(whole.line, whole.column,
                             QStringLiteral("'%1' é uma propriedade, não um procedimento").arg(p->name));
            if (f) {
                if (count < f->argCount || count > f->argCount + f->extraResults)
                    wrongCount(whole, f->name, f->argCount, count, f->extraResults);
                for (int i = f->argCount; i < count; ++i)
                    varArgument(*args[i], f->name, i + 1);
                needsValue(whole, f->name, f->result.kind != ResultKind::None, asStatement);
                type = typeOfResult(f->result);
            }
        }
        std::vector<ExprPtr> vals;
        std::vector<std::optional<VarRef>> refs;
        for (const auto &a : args) {
            refs.push_back(maybeVar(*a));
            vals.push_back(valueExpr(*a).e);
        }
        return {at<MemberExpr>(whole.line, whole.column, std::move(object), name, std::move(vals), std::move(refs),
                               parens, asStatement),
                type};
    }

    // ---- statements

    std::vector<StmtPtr> stmts(const std::vector<SynStmtPtr> &list)
    {
        // Empty statements (a ';' before 'end') do nothing and are left out of blocks.
        std::vector<StmtPtr> out;
        for (const auto &s : list)
            if (s->k != SynStmt::K::Empty)
                out.push_back(stmt(*s));
        return out;
    }

    StmtPtr stmt(const SynStmt &s)
    {
        const int line = s.line, column = s.column;
        switch (s.k) {
        case SynStmt::K::Empty:
            return at<EmptyStmt>(line, column);
        case SynStmt::K::Compound:
            return at<BlockStmt>(line, column, stmts(s.list));
        case SynStmt::K::Assign:
            return assign(s);
        case SynStmt::K::Call: {
            const SynExpr &e = *s.expr;
            if (e.k != SynExpr::K::Name && e.k != SynExpr::K::Member && e.k != SynExpr::K::Call)
                compileError(line, column, QStringLiteral("Instrução inválida"));
            return at<ExprStmt>(line, column, expr(e, true).e);
        }
        case SynStmt::K::If: {
            ExprPtr c = valueExpr(*s.expr).e;
            StmtPtr t = stmt(*s.body);
            StmtPtr o = s.other ? stmt(*s.other) : nullptr;
            return at<IfStmt>(line, column, std::move(c), std::move(t), std::move(o));
        }
        case SynStmt::K::While: {
            ExprPtr c = valueExpr(*s.expr).e;
            ++m_loops;
            StmtPtr b = stmt(*s.body);
            --m_loops;
            return at<WhileStmt>(line, column, std::move(c), std::move(b));
        }
        case SynStmt::K::Repeat: {
            ++m_loops;
            auto body = stmts(s.list);
            --m_loops;
            return at<RepeatStmt>(line, column, std::move(body), valueExpr(*s.expr).e);
        }
        case SynStmt::K::For: {
            const SynExpr &v = *s.target;
            const Binding b = lookup(v.name);
            if (b.k == Binding::K::None)
                undeclared(v);
            if (b.k != Binding::K::Var)
                compileError(v.line, v.column, QStringLiteral("A variável de controle do 'for' deve ser uma variável"));
            if (b.ref.type.type != VarType::Integer && b.ref.type.type != VarType::Any)
                compileError(v.line, v.column,
                             QStringLiteral("A variável de controle do 'for' deve ser Integer, '%1' é %2")
                                 .arg(v.name, typeInfoName(b.ref.type)));
            ExprPtr from = valueExpr(*s.expr).e;
            ExprPtr to = valueExpr(*s.expr2).e;
            ++m_loops;
            StmtPtr body = stmt(*s.body);
            --m_loops;
            return at<ForStmt>(line, column, b.ref, std::move(from), std::move(to), s.downto, std::move(body));
        }
        case SynStmt::K::Case: {
            ExprPtr sel = valueExpr(*s.expr).e;
            std::vector<CaseStmt::Arm> arms;
            for (const auto &a : s.arms) {
                CaseStmt::Arm arm;
                for (const auto &l : a.labels)
                    arm.labels.push_back({valueExpr(*l.low).e, l.high ? valueExpr(*l.high).e : nullptr});
                arm.body = stmt(*a.body);
                arms.push_back(std::move(arm));
            }
            return at<CaseStmt>(line, column, std::move(sel), std::move(arms), stmts(s.list));
        }
        case SynStmt::K::Exit:
            return at<FlowStmt>(line, column, Flow::Exit);
        case SynStmt::K::Break:
        case SynStmt::K::Continue:
            if (m_loops == 0)
                compileError(line, column,
                             QStringLiteral("'%1' fora de um laço")
                                 .arg(s.k == SynStmt::K::Break ? QStringLiteral("break") : QStringLiteral("continue")));
            return at<FlowStmt>(line, column, s.k == SynStmt::K::Break ? Flow::Break : Flow::Continue);
        case SynStmt::K::Raise: {
            // raise Exception.Create('...') as Pascal writes it, or simply raise '...'.
            const SynExpr &e = *s.expr;
            if (e.k == SynExpr::K::Call && e.a->k == SynExpr::K::Member && e.a->a->k == SynExpr::K::Name
                && e.a->a->name.compare(QLatin1String("Exception"), Qt::CaseInsensitive) == 0
                && e.a->name.compare(QLatin1String("Create"), Qt::CaseInsensitive) == 0) {
                if (e.args.size() != 1)
                    wrongCount(e, QStringLiteral("Exception.Create"), 1, static_cast<int>(e.args.size()));
                return at<RaiseStmt>(line, column, valueExpr(*e.args[0]).e);
            }
            return at<RaiseStmt>(line, column, valueExpr(e).e);
        }
        }
        compileError(line, column, QStringLiteral("Instrução inválida"));
    }

    StmtPtr assign(const SynStmt &s)
    {
        const SynExpr &t = *s.target;
        const int line = s.line, column = s.column;
        if (t.k == SynExpr::K::Member) {
            CExpr obj = valueExpr(*t.a);
            if (obj.type.type == VarType::Object && obj.type.cls)
                checkWritable(obj.type.cls, t.name, t);
            return at<AssignMemberStmt>(line, column, std::move(obj.e), t.name, valueExpr(*s.expr).e);
        }
        // Inside a function, its own name on the left stands for its result.
        if (m_routine && m_routine->isFunction && t.name.compare(m_routine->name, Qt::CaseInsensitive) == 0) {
            VarRef r;
            r.where = VarRef::Where::Local;
            r.index = m_routine->resultSlot;
            r.type = m_routine->result;
            return at<AssignStmt>(line, column, r, valueExpr(*s.expr).e);
        }
        const Binding b = lookup(t.name);
        switch (b.k) {
        case Binding::K::None:
            undeclared(t);
        case Binding::K::Var:
            return at<AssignStmt>(line, column, b.ref, valueExpr(*s.expr).e);
        case Binding::K::Const:
        case Binding::K::HostConst:
        case Binding::K::BuiltinConst:
            compileError(t.line, t.column, QStringLiteral("Não é possível atribuir a uma constante: '%1'").arg(t.name));
        case Binding::K::DefaultProperty:
            checkWritable(defaultClass(), t.name, t);
            return at<AssignMemberStmt>(line, column, at<DefaultInstanceExpr>(line, column), t.name,
                                        valueExpr(*s.expr).e);
        default:
            compileError(t.line, t.column,
                         QStringLiteral("O lado esquerdo da atribuição deve ser uma variável ou propriedade: '%1'")
                             .arg(t.name));
        }
    }

    void checkWritable(const ClassInfo *cls, const QString &name, const SynExpr &at) const
    {
        const PropertyInfo *p = cls->findProperty(name);
        if (!p) {
            if (cls->findMethod(name))
                compileError(at.line, at.column, QStringLiteral("'%1' é um método; não recebe atribuição").arg(name));
            compileError(at.line, at.column, QStringLiteral("A classe %1 não tem a propriedade '%2'").arg(cls->name(), name));
        }
        if (!p->set)
            compileError(at.line, at.column, QStringLiteral("A propriedade '%1' é somente leitura").arg(p->name));
    }

    const Registry &m_reg;
    Program &m_prog;
    QHash<QString, Symbol> m_globals;
    QHash<QString, Symbol> *m_locals = nullptr;
    Routine *m_routine = nullptr;
    int m_loops = 0;
};

} // namespace

std::unique_ptr<Program> compileProgram(const SynProgram &syntax, const Registry &registry)
{
    auto p = std::make_unique<Program>();
    Compiler(registry, *p).run(syntax);
    return p;
}

} // namespace script
