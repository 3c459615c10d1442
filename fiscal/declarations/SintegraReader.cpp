#include "fiscal/declarations/SintegraReader.h"

#include "framework/routines/Cp1252.h"
#include "framework/routines/Errors.h"
#include "framework/routines/SystemErrors.h"
#include "framework/routines/FixedWidth.h"

#include <QFile>
#include <QFileInfo>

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
std::unique_ptr<TSintegraRecord> made(const QString &line)
{
    auto r = std::make_unique<R>();
    r->SetRecord(line);
    return r;
}

template <class R>
void take(SintegraList<R> &list, std::vector<const TSintegraRecord *> &all, std::unique_ptr<TSintegraRecord> &r)
{
    if (auto *typed = dynamic_cast<R *>(r.get())) {
        r.release();
        all.push_back(typed);
        list.emplace_back(typed);
    }
}
} // namespace

std::unique_ptr<TSintegraRecord> TLoadSintegra::RecordOf(const QString &line)
{
    const QString two = line.left(2).trimmed();
    const QString three = line.left(3).trimmed();
    if (two == u"10") return made<TSintegraReg10>(line);
    if (two == u"11") return made<TSintegraReg11>(line);
    if (two == u"50") return made<TSintegraReg50>(line);
    if (two == u"51") return made<TSintegraReg51>(line);
    if (two == u"53") return made<TSintegraReg53>(line);
    if (two == u"54") return made<TSintegraReg54>(line);
    if (two == u"55") return made<TSintegraReg55>(line);
    if (two == u"70") return made<TSintegraReg70>(line);
    if (two == u"71") return made<TSintegraReg71>(line);
    if (two == u"74") return made<TSintegraReg74>(line);
    if (two == u"75") return made<TSintegraReg75>(line);
    if (two == u"90") return made<TSintegraReg90>(line);
    if (three == u"60A") return made<TSintegraReg60A>(line);
    if (three == u"60M") return made<TSintegraReg60M>(line);
    if (three == u"60R") return made<TSintegraReg60R>(line);
    // A letter in column 3 makes another record (61R), which is not read.
    if (two == u"61" && line.mid(2, 1).trimmed().isEmpty()) return made<TSintegraReg61>(line);
    return nullptr;
}

void TLoadSintegra::LoadLines(const QStringList &lines)
{
    clear();
    int number = 0;
    for (const QString &line : lines) {
        ++number;
        std::unique_ptr<TSintegraRecord> r = RecordOf(line);
        if (!r)
            continue;
        r->LineNumber = number;
        take(m_10, m_all, r); take(m_11, m_all, r); take(m_50, m_all, r); take(m_51, m_all, r);
        take(m_53, m_all, r); take(m_54, m_all, r); take(m_55, m_all, r); take(m_60A, m_all, r);
        take(m_60M, m_all, r); take(m_60R, m_all, r); take(m_61, m_all, r); take(m_70, m_all, r);
        take(m_71, m_all, r); take(m_74, m_all, r); take(m_75, m_all, r); take(m_90, m_all, r);
    }
}

void TLoadSintegra::ReadEach(const QString &fileName, const std::function<bool(const Line &)> &visit)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw SysError(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(fileName, FileErrorText(file)));
    const qint64 size = file.size();
    if (size > MaxFileBytes)
        throw SysError(QStringLiteral("O arquivo %1 tem %2 MiB, mais que os %3 MiB aceitos: nenhum arquivo do SINTEGRA de "
                                      "um mês chega perto disso; nada foi importado.")
                           .arg(QFileInfo(fileName).fileName())
                           .arg(size / (1024 * 1024))
                           .arg(MaxFileBytes / (1024 * 1024)));
    int number = 0;
    qint64 read = 0;
    while (!file.atEnd()) {
        // A line longer than any record is read in parts: each part a line of its own, which
        // the record's checks then refuse.
        const QByteArray bytes = file.readLine(64 * 1024);
        if (bytes.isEmpty() && file.error() != QFileDevice::NoError)
            throw SysError(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(fileName, FileErrorText(file)));
        read += bytes.size();
        QString text = cp1252::decode(bytes);
        while (text.endsWith(u'\n') || text.endsWith(u'\r'))
            text.chop(1);
        ++number;
        std::unique_ptr<TSintegraRecord> r = RecordOf(text);
        if (r)
            r->LineNumber = number;
        if (!visit(Line{text, number, r.get(), read, size}))
            return;
    }
}

int TLoadSintegra::Count(const QString &type) const
{
    return int(std::count_if(m_all.begin(), m_all.end(),
                             [&](const TSintegraRecord *r) { return r->TypeName() == type; }));
}
