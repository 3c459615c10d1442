#include "framework/script/Interpreter.h"

#include "framework/script/Compiler.h"
#include "framework/script/Parser.h"

#include <new>

namespace script {

struct Interpreter::Impl
{
    Registry registry;
    Limits limits;
    std::function<void()> progress;
    int64_t progressEvery = 20000;
    std::atomic<bool> cancel{false};
    QString source;
    std::unique_ptr<Program> program;
    bool running = false;
    int64_t lastSteps = 0;

    template<class T>
    void replacing(QHash<QString, std::shared_ptr<T>> &table, const QString &key, std::shared_ptr<T> entry)
    {
        if (table.contains(key))
            registry.replaced.push_back(table.value(key));
        table.insert(key, std::move(entry));
    }

    void notWhileRunning(const char *what) const
    {
        if (running)
            throw std::logic_error(std::string("script::Interpreter: ") + what + " while a formula runs");
    }
};

Interpreter::Interpreter() : d(std::make_unique<Impl>()) {}

Interpreter::~Interpreter() = default;

void Interpreter::registerConstant(const QString &name, const Value &value)
{
    d->registry.constants.insert(name.toLower(), value);
}

void Interpreter::registerFunction(const QString &name, int argCount, ResultType result, Handler handler, int extraResults)
{
    auto f = std::make_shared<FunctionInfo>(FunctionInfo{
        .name = name, .argCount = argCount, .extraResults = extraResults, .result = result, .handler = std::move(handler)});
    d->replacing(d->registry.functions, name.toLower(), std::move(f));
}

ClassInfo &Interpreter::addClass(const QString &name, std::type_index type)
{
    auto c = std::make_shared<ClassInfo>(name, type);
    ClassInfo &ref = *c;
    d->replacing(d->registry.classes, name.toLower(), std::move(c));
    return ref;
}

ClassInfo *Interpreter::findClass(const QString &name) const
{
    const auto it = d->registry.classes.constFind(name.toLower());
    return it == d->registry.classes.constEnd() ? nullptr : it->get();
}

const FunctionInfo *Interpreter::findFunction(const QString &name) const
{
    const auto it = d->registry.functions.constFind(name.toLower());
    return it == d->registry.functions.constEnd() ? nullptr : it->get();
}

bool Interpreter::findConstant(const QString &name, Value &value) const
{
    const auto it = d->registry.constants.constFind(name.toLower());
    if (it == d->registry.constants.constEnd())
        return false;
    value = *it;
    return true;
}

void Interpreter::registerObject(const QString &name, const Value &object)
{
    const QString key = name.toLower();
    const auto it = d->registry.objects.constFind(key);
    if (it != d->registry.objects.constEnd()) {
        (*it)->value = object; // compiled formulas see the new object
        return;
    }
    auto o = std::make_shared<NamedObject>();
    o->name = name;
    o->value = object;
    d->registry.objects.insert(key, std::move(o));
}

void Interpreter::setDefaultInstance(const Value &object)
{
    d->registry.defaultInstance = object;
}

void Interpreter::setLimits(const Limits &limits)
{
    d->limits = limits;
}

const Interpreter::Limits &Interpreter::limits() const
{
    return d->limits;
}

void Interpreter::setProgressHandler(std::function<void()> handler, int64_t everySteps)
{
    d->progress = std::move(handler);
    d->progressEvery = everySteps > 0 ? everySteps : 20000;
}

void Interpreter::requestCancel()
{
    d->cancel.store(true);
}

void Interpreter::compile(const QString &source)
{
    d->notWhileRunning("compile");
    d->program.reset();
    d->source = source;
    if (source.size() > d->limits.maxSourceLength)
        throw ScriptError(ScriptError::Kind::Limit,
                          QStringLiteral("O texto da fórmula é grande demais (%1 caracteres; o limite é %2)")
                              .arg(source.size())
                              .arg(d->limits.maxSourceLength),
                          1, 1);
    try {
        const SynProgram syntax = parseProgram(source, d->limits.maxNesting);
        d->program = compileProgram(syntax, d->registry);
    } catch (const std::bad_alloc &) {
        throw ScriptError(ScriptError::Kind::Limit, QStringLiteral("Memória insuficiente para compilar a fórmula"), 1, 1);
    }
}

bool Interpreter::isCompiled() const
{
    return d->program != nullptr;
}

const QString &Interpreter::source() const
{
    return d->source;
}

void Interpreter::execute()
{
    d->notWhileRunning("execute");
    if (!d->program)
        throw ScriptError(ScriptError::Kind::Runtime, QStringLiteral("Nenhuma fórmula compilada"));
    RunControl control;
    control.maxSteps = d->limits.maxSteps;
    control.maxCallDepth = d->limits.maxCallDepth;
    control.stackBudget = d->limits.stackBudget;
    // Without a progress handler the cancel flag is still looked at now and then, for a cancel
    // requested from another thread.
    control.progressEvery = d->progress ? d->progressEvery : 65536;
    control.progress = d->progress;
    control.cancel = &d->cancel;
    d->cancel.store(false);

    Exec x(control, d->program->globalTypes.size());
    x.defaultInstance = d->registry.defaultInstance;
    d->running = true;
    struct Done
    {
        Impl &d;
        Exec &x;
        ~Done()
        {
            d.running = false;
            d.lastSteps = x.steps;
        }
    } done{*d, x};
    try {
        runProgram(*d->program, x);
    } catch (ScriptError &e) {
        if (!e.hasPosition() && x.current)
            e.setPosition(x.current->line, x.current->column);
        throw;
    } catch (const std::bad_alloc &) {
        throw ScriptError(ScriptError::Kind::Limit, QStringLiteral("Memória insuficiente para executar a fórmula"),
                          x.current ? x.current->line : 0, x.current ? x.current->column : 0);
    } catch (const std::exception &e) {
        throw ScriptError(ScriptError::Kind::Runtime, QString::fromUtf8(e.what()), x.current ? x.current->line : 0,
                          x.current ? x.current->column : 0);
    }
}

int64_t Interpreter::lastStepCount() const
{
    return d->lastSteps;
}

} // namespace script
