#include "framework/routines/Errors.h"

#include "framework/routines/TextRoutines.h"

SysError::SysError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

QString errorText(const std::exception &e)
{
    if (const auto *se = dynamic_cast<const SysError *>(&e))
        return se->message();
    return QString::fromUtf8(e.what());
}

QString FormatMessage(const QString &pattern, std::initializer_list<QVariant> args)
{
    QString out;
    out.reserve(pattern.size() + 32);
    auto next = args.begin();
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c != u'%' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        const QChar kind = pattern[i + 1];
        if (kind == u'%') {
            out += u'%';
            ++i;
        } else if ((kind == u's' || kind == u'd') && next != args.end()) {
            out += kind == u's' ? next->toString() : QString::number(next->toLongLong());
            ++next;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

void RaiseSysError(const QString &message)
{
    throw EsysDatabaseError(message);
}

void RaiseSysErrorFmt(const QString &pattern, std::initializer_list<QVariant> args)
{
    throw EsysDatabaseError(FormatMessage(pattern, args));
}

QString RecordErrorPicture(int kind, bool ignorable)
{
    switch (kind) {
    case rekEmptyField:
        return ignorable ? QStringLiteral("GREEN") : QStringLiteral("EDIT");
    case rekCodeReplaced:
        return QStringLiteral("USER_CHANGED");
    case rekReferenceMissing:
    case rekDuplicate:
        return QStringLiteral("KEY_ERROR");
    case rekStillReferenced:
        return QStringLiteral("DEPENDE");
    default: // database failure, changed by another user, below the minimum, above the maximum
        return ignorable ? QStringLiteral("GREEN") : QStringLiteral("RED");
    }
}

TRecordError &TErrorList::Add()
{
    m_items.append(TRecordError());
    return m_items.last();
}

TRecordError &TErrorList::Items(int index)
{
    if (index < 0 || index >= m_items.size())
        throw SysError(QStringLiteral("Índice fora da lista de erros: %1").arg(index));
    return m_items[index];
}

const TRecordError &TErrorList::Items(int index) const
{
    return const_cast<TErrorList *>(this)->Items(index);
}

int TErrorList::IndexOfMessage(const QString &text) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].Message == text)
            return i;
    return -1;
}

void ErrorLists::AddError(const QString &message, QWidget *control, bool ignorable, int kind)
{
    if (IsBlank(message) || Errors.IndexOfMessage(message) >= 0
        || IgnoredErrors.IndexOfMessage(message) >= 0)
        return;
    TRecordError &e = Errors.Add();
    e.Message = message;
    e.Control = control;
    e.Ignorable = ignorable;
    e.Kind = kind;
}

int ErrorLists::PendingErrorCount() const
{
    int n = 0;
    for (int i = 0; i < Errors.Count(); ++i)
        if (IgnoredErrors.IndexOfMessage(Errors.Items(i).Message) < 0)
            ++n;
    return n;
}

void ErrorLists::IgnoreErrors()
{
    for (int i = 0; i < Errors.Count(); ++i) {
        const TRecordError &e = Errors.Items(i);
        if (e.Ignorable && IgnoredErrors.IndexOfMessage(e.Message) < 0)
            IgnoredErrors.Add() = e;
    }
}

void ErrorLists::ClearErrors()
{
    Errors.Clear();
    IgnoredErrors.Clear();
}
