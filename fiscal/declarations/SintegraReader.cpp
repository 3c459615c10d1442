#include "fiscal/declarations/SintegraReader.h"

#include "framework/routines/FixedWidth.h"

#include <algorithm>

TLoadSintegra::TLoadSintegra() = default;
TLoadSintegra::~TLoadSintegra() = default;

void TLoadSintegra::clear()
{
    m_all.clear();
    m_10.clear(); m_11.clear(); m_50.clear(); m_51.clear(); m_53.clear(); m_54.clear();
    m_55.clear(); m_60A.clear(); m_60M.clear(); m_60R.clear(); m_61.clear(); m_70.clear();
    m_71.clear(); m_74.clear(); m_75.clear(); m_90.clear();
}

void TLoadSintegra::LoadFromFile(const QString &fileName)
{
    clear();
    LoadLines(fixedwidth::readLines(fileName));
}

namespace {
template <class R>
void take(SintegraList<R> &list, std::vector<const TSintegraRecord *> &all, const QString &line, int number)
{
    auto r = std::make_unique<R>();
    r->SetRecord(line);
    r->LineNumber = number;
    all.push_back(r.get());
    list.push_back(std::move(r));
}
} // namespace

void TLoadSintegra::LoadLines(const QStringList &lines)
{
    clear();
    int number = 0;
    for (const QString &line : lines) {
        ++number;
        const QString two = line.left(2).trimmed();
        const QString three = line.left(3).trimmed();
        if (two == u"10") take(m_10, m_all, line, number);
        else if (two == u"11") take(m_11, m_all, line, number);
        else if (two == u"50") take(m_50, m_all, line, number);
        else if (two == u"51") take(m_51, m_all, line, number);
        else if (two == u"53") take(m_53, m_all, line, number);
        else if (two == u"54") take(m_54, m_all, line, number);
        else if (two == u"55") take(m_55, m_all, line, number);
        else if (two == u"70") take(m_70, m_all, line, number);
        else if (two == u"71") take(m_71, m_all, line, number);
        else if (two == u"74") take(m_74, m_all, line, number);
        else if (two == u"75") take(m_75, m_all, line, number);
        else if (two == u"90") take(m_90, m_all, line, number);
        else if (three == u"60A") take(m_60A, m_all, line, number);
        else if (three == u"60M") take(m_60M, m_all, line, number);
        else if (three == u"60R") take(m_60R, m_all, line, number);
        // A letter in column 3 makes another record (61R), which is not read.
        else if (two == u"61" && line.mid(2, 1).trimmed().isEmpty()) take(m_61, m_all, line, number);
    }
}

int TLoadSintegra::Count(const QString &type) const
{
    return int(std::count_if(m_all.begin(), m_all.end(),
                             [&](const TSintegraRecord *r) { return r->TypeName() == type; }));
}
