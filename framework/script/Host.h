#pragma once
// FunctionInfo, ClassInfo, Call: host registrations: functions of fixed argument count and a result
// kind, classes with methods and properties, and the call object a handler works with.
//
// A handler reads its arguments by position (as text, integer, Boolean, float, money or date),
// reaches the object a method was called on, and hands back its value and, after it, any further
// values in order. A formula receives those further values by passing variables after the
// regular arguments:  v := SaldoApurado(e, f, t, c, m, d, acc, vImposto, vIsentas);
// Anything a handler throws stops the formula; its message reaches the user unchanged.

#include "framework/script/ScriptError.h"
#include "framework/script/Value.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

namespace script {

class ClassInfo;

enum class ResultKind { None, Integer, Float, String, Boolean, Date, Object, Any };

// The declared result of a function or method. It says whether a call gives a value (None does
// not, so using it in an expression is a compile error) and, for objects, of which class. The
// value a handler hands back is passed on as it is: an amount stays exact.
struct ResultType
{
    ResultKind kind = ResultKind::None;
    const ClassInfo *cls = nullptr;

    ResultType() = default;
    ResultType(ResultKind k) : kind(k) {}
    ResultType(const ClassInfo &c) : kind(ResultKind::Object), cls(&c) {}
};

class Call
{
public:
    Call(const QString &name, const Value *args, int count, const Value *self = nullptr)
        : m_name(name), m_args(args), m_count(count), m_self(self)
    {
    }

    const QString &name() const { return m_name; }
    int count() const { return m_count; }
    // Argument i (from 0). Each reader raises a message naming the argument and the function
    // when the value does not convert (see Value).
    const Value &arg(int i) const;
    QString text(int i) const;
    int64_t integer(int i) const;
    bool boolean(int i) const;
    double floating(int i) const;
    Money money(int i) const;
    QDate date(int i) const;
    QDateTime dateTime(int i) const;

    // The object the method was called on (methods only).
    const Value &selfValue() const;
    template<class T> T &self() const;

    void setResult(const Value &v) { m_result = v; }
    // Further results, in order, after the value.
    void addResult(const Value &v) { m_extra.push_back(v); }
    const Value &result() const { return m_result; }
    const std::vector<Value> &extraResults() const { return m_extra; }

private:
    [[noreturn]] void badArgument(int i, const ScriptError &e) const;

    const QString &m_name;
    const Value *m_args;
    int m_count;
    const Value *m_self;
    Value m_result;
    std::vector<Value> m_extra;
};

using Handler = std::function<void(Call &)>;

struct FunctionInfo
{
    QString name;
    int argCount = 0;
    int extraResults = 0; // how many further values a call may receive into variables
    ResultType result;
    Handler handler;
};

struct PropertyInfo
{
    QString name;
    std::function<Value(void *)> get;
    std::function<void(void *, const Value &)> set; // empty: read-only
};

class ClassInfo
{
public:
    ClassInfo(const QString &name, std::type_index type) : m_name(name), m_type(type) {}
    ClassInfo(const ClassInfo &) = delete;
    ClassInfo &operator=(const ClassInfo &) = delete;

    const QString &name() const { return m_name; }
    std::type_index cppType() const { return m_type; }

    ClassInfo &addMethod(const QString &name, int argCount, ResultType result, Handler handler, int extraResults = 0);

    // A read-only property: get(T&) -> Value.
    template<class T, class Get>
    ClassInfo &addProperty(const QString &name, Get get)
    {
        checkType<T>();
        return addPropertyRaw(name, [get](void *p) { return Value(get(*static_cast<T *>(p))); }, {});
    }
    // A read-write property: set(T&, const Value&) converts with Value's readers.
    template<class T, class Get, class Set>
    ClassInfo &addProperty(const QString &name, Get get, Set set)
    {
        checkType<T>();
        return addPropertyRaw(
            name, [get](void *p) { return Value(get(*static_cast<T *>(p))); },
            [set](void *p, const Value &v) { set(*static_cast<T *>(p), v); });
    }

    // The value of an object of this class, for handing to a formula. The host keeps ownership.
    template<class T>
    Value wrap(T *object) const
    {
        checkType<T>();
        return Value::fromObject(this, object);
    }

    // Look-ups by name, without regard to case.
    const FunctionInfo *findMethod(const QString &name) const;
    const PropertyInfo *findProperty(const QString &name) const;

private:
    template<class T>
    void checkType() const
    {
        if (std::type_index(typeid(T)) != m_type)
            throw std::logic_error("script::ClassInfo: C++ type does not match the registered class");
    }
    ClassInfo &addPropertyRaw(const QString &name, std::function<Value(void *)> get,
                              std::function<void(void *, const Value &)> set);

    QString m_name;
    std::type_index m_type;
    QHash<QString, std::shared_ptr<FunctionInfo>> m_methods;
    QHash<QString, std::shared_ptr<PropertyInfo>> m_properties;
    // A member registered again replaces the old one for new look-ups; the old one stays alive,
    // since a compiled formula may still point at it.
    std::vector<std::shared_ptr<void>> m_replaced;
};

// The object behind a value, checked against its C++ type; nullptr for nil.
template<class T>
T *objectOf(const Value &v)
{
    if (v.kind() != Kind::Object)
        throw ScriptError(ScriptError::Kind::Runtime,
                          QStringLiteral("Tipo incompatível: esperado um objeto, encontrado %1").arg(v.typeName()));
    if (v.isNil())
        return nullptr;
    if (v.objectClass()->cppType() != std::type_index(typeid(T)))
        throw ScriptError(ScriptError::Kind::Runtime,
                          QStringLiteral("Objeto da classe %1 não é do tipo esperado").arg(v.objectClass()->name()));
    return static_cast<T *>(v.objectPointer());
}

template<class T>
T &Call::self() const
{
    T *p = objectOf<T>(selfValue());
    if (!p)
        throw ScriptError(ScriptError::Kind::Runtime, QStringLiteral("Objeto nulo (nil) em '%1'").arg(m_name));
    return *p;
}

} // namespace script
