#include "framework/script/Host.h"

namespace script {

const Value &Call::arg(int i) const
{
    if (i < 0 || i >= m_count)
        throw ScriptError(ScriptError::Kind::Runtime,
                          QStringLiteral("'%1' não recebeu o argumento %2").arg(m_name).arg(i + 1));
    return m_args[i];
}

void Call::badArgument(int i, const ScriptError &e) const
{
    throw ScriptError(ScriptError::Kind::Runtime,
                      QStringLiteral("Argumento %1 de '%2': %3").arg(i + 1).arg(m_name, e.message()));
}

QString Call::text(int i) const
{
    const Value &v = arg(i);
    try {
        return v.toText();
    } catch (const ScriptError &e) {
        badArgument(i, e);
    }
}

int64_t Call::integer(int i) const
{
    const Value &v = arg(i);
    try {
        return v.toInteger();
    } catch (const ScriptError &e) {
        badArgument(i, e);
    }
}

bool Call::boolean(int i) const
{
    const Value &v = arg(i);
    try {
        return v.toBoolean();
    } catch (const ScriptError &e) {
        badArgument(i, e);
    }
}

double Call::floating(int i) const
{
    const Value &v = arg(i);
    try {
        return v.toFloat();
    } catch (const ScriptError &e) {
        badArgument(i, e);
    }
}

Money Call::money(int i) const
{
    const Value &v = arg(i);
    try {
        return v.toMoney();
    } catch (const ScriptError &e) {
        badArgument(i, e);
    }
}

QDate Call::date(int i) const
{
    const Value &v = arg(i);
    try {
        return v.toDate();
    } catch (const ScriptError &e) {
        badArgument(i, e);
    }
}

QDateTime Call::dateTime(int i) const
{
    const Value &v = arg(i);
    try {
        return v.toDateTime();
    } catch (const ScriptError &e) {
        badArgument(i, e);
    }
}

const Value &Call::selfValue() const
{
    static const Value none;
    return m_self ? *m_self : none;
}

ClassInfo &ClassInfo::addMethod(const QString &name, int argCount, ResultType result, Handler handler,
                                int extraResults)
{
    auto f = std::make_shared<FunctionInfo>(FunctionInfo{
        .name = name, .argCount = argCount, .extraResults = extraResults, .result = result, .handler = std::move(handler)});
    const QString key = name.toLower();
    if (m_methods.contains(key))
        m_replaced.push_back(m_methods.value(key));
    m_methods.insert(key, f);
    return *this;
}

ClassInfo &ClassInfo::addPropertyRaw(const QString &name, std::function<Value(void *)> get,
                                     std::function<void(void *, const Value &)> set)
{
    auto p = std::make_shared<PropertyInfo>();
    p->name = name;
    p->get = std::move(get);
    p->set = std::move(set);
    const QString key = name.toLower();
    if (m_properties.contains(key))
        m_replaced.push_back(m_properties.value(key));
    m_properties.insert(key, p);
    return *this;
}

const FunctionInfo *ClassInfo::findMethod(const QString &name) const
{
    const auto it = m_methods.constFind(name.toLower());
    return it == m_methods.constEnd() ? nullptr : it->get();
}

const PropertyInfo *ClassInfo::findProperty(const QString &name) const
{
    const auto it = m_properties.constFind(name.toLower());
    return it == m_properties.constEnd() ? nullptr : it->get();
}

} // namespace script
