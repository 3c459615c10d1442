#include "framework/config/IniFile.h"
#include "framework/routines/SystemErrors.h"

#include "framework/routines/Cp1252.h"
#include "framework/routines/SafeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

IniFileError::IniFileError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

namespace {

QString malformed(const QString &fileName, int lineNumber, const QString &why)
{
    return QStringLiteral("O arquivo de configuração \"%1\" está com erro na linha %2: %3.\n"
                          "Corrija ou apague o arquivo e execute o programa novamente.")
        .arg(fileName)
        .arg(lineNumber)
        .arg(why);
}

bool sameName(const QByteArray &stored, const QString &wanted)
{
    return cp1252::decode(stored).compare(wanted, Qt::CaseInsensitive) == 0;
}

bool isBlank(const QByteArray &line)
{
    return line.trimmed().isEmpty();
}

} // namespace

IniFile IniFile::load(const QString &fileName)
{
    QFile file(fileName);
    if (!file.exists())
        return IniFile();
    if (!file.open(QIODevice::ReadOnly))
        throw IniFileError(QStringLiteral("Não foi possível ler o arquivo de configuração \"%1\": %2")
                               .arg(fileName, FileErrorText(file)));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw IniFileError(QStringLiteral("Não foi possível ler o arquivo de configuração \"%1\": %2")
                               .arg(fileName, FileErrorText(file)));
    return parse(bytes, fileName);
}

IniFile IniFile::parse(const QByteArray &bytes, const QString &fileName)
{
    IniFile ini;
    if (bytes.contains('\0'))
        throw IniFileError(malformed(fileName, bytes.left(bytes.indexOf('\0')).count('\n') + 1,
                                     QStringLiteral("o arquivo contém caracteres nulos (não é um arquivo de texto)")));

    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the split after the last line end
    int number = 0;
    for (QByteArray line : lines) {
        ++number;
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#')) {
            Line l;
            l.raw = line;
            (ini.m_sections.isEmpty() ? ini.m_preamble : ini.m_sections.last().lines).append(l);
            continue;
        }
        if (trimmed.startsWith('[')) {
            if (!trimmed.endsWith(']'))
                throw IniFileError(malformed(fileName, number, QStringLiteral("falta o \"]\" que fecha o nome da seção")));
            const QByteArray name = trimmed.mid(1, trimmed.size() - 2).trimmed();
            if (name.isEmpty())
                throw IniFileError(malformed(fileName, number, QStringLiteral("seção sem nome")));
            Section s;
            s.header = line;
            s.name = cp1252::decode(name);
            ini.m_sections.append(s);
            continue;
        }
        const int eq = line.indexOf('=');
        if (eq < 0)
            throw IniFileError(malformed(fileName, number, QStringLiteral("a linha não é uma seção nem um par chave=valor")));
        if (ini.m_sections.isEmpty())
            throw IniFileError(malformed(fileName, number, QStringLiteral("chave fora de qualquer seção")));
        Line l;
        l.isKey = true;
        l.raw = line;
        l.key = line.left(eq).trimmed();
        l.value = line.mid(eq + 1);
        if (l.key.isEmpty())
            throw IniFileError(malformed(fileName, number, QStringLiteral("chave sem nome")));
        ini.m_sections.last().lines.append(l);
    }
    return ini;
}

QByteArray IniFile::toBytes() const
{
    QByteArray out;
    auto put = [&out](const Line &l) {
        out += l.raw; // untouched lines come back byte for byte
        out += "\r\n";
    };
    for (const Line &l : m_preamble)
        put(l);
    for (const Section &s : m_sections) {
        out += s.header;
        out += "\r\n";
        for (const Line &l : s.lines)
            put(l);
    }
    return out;
}

void IniFile::save(const QString &fileName, QFileDevice::Permissions permissions) const
{
    // The permissions reach the temporary file before anything is written to it, so the
    // settings (the scrambled server password among them) are never readable by others.
    try {
        writeFileSafely(fileName, toBytes(), permissions);
    } catch (const FileWriteError &e) {
        throw IniFileError(QStringLiteral("Não foi possível gravar o arquivo de configuração \"%1\": %2")
                               .arg(fileName, e.reason()));
    }
}

bool IniFile::makeFolderFor(const QString &fileName, QString *error)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    if (QFileInfo(folder).isDir())
        return true;
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("não foi possível criar a pasta \"%1\"").arg(folder);
        return false;
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

const IniFile::Section *IniFile::findSection(const QString &name) const
{
    for (const Section &s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

IniFile::Section *IniFile::findSection(const QString &name)
{
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

const IniFile::Line *IniFile::findKey(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    if (!s)
        return nullptr;
    for (const Line &l : s->lines)
        if (l.isKey && sameName(l.key, key))
            return &l;
    return nullptr;
}

bool IniFile::sectionExists(const QString &section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    return findKey(section, key) != nullptr;
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Section &s : m_sections)
        names << s.name;
    return names;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList names;
    if (const Section *s = findSection(section))
        for (const Line &l : s->lines)
            if (l.isKey)
                names << cp1252::decode(l.key);
    return names;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Line *l = findKey(section, key);
    return l ? cp1252::decode(l->value.trimmed()) : defaultValue;
}

QByteArray IniFile::readBytes(const QString &section, const QString &key, const QByteArray &defaultValue) const
{
    const Line *l = findKey(section, key);
    return l ? l->value : defaultValue;
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    const Line *l = findKey(section, key);
    if (!l)
        return defaultValue;
    bool ok = false;
    const int v = l->value.trimmed().toInt(&ok, 10);
    return ok ? v : defaultValue;
}

bool IniFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

QByteArray IniFile::encodeName(const QString &text, const char *what)
{
    int bad = -1;
    if (!cp1252::canEncode(text, &bad))
        throw IniFileError(QStringLiteral("O %1 \"%2\" tem o caractere \"%3\", que o arquivo de configuração não pode guardar.")
                               .arg(QString::fromLatin1(what), text, text.mid(bad, 1)));
    const QByteArray bytes = cp1252::encode(text);
    if (bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0'))
        throw IniFileError(QStringLiteral("O %1 \"%2\" tem uma quebra de linha, que o arquivo de configuração não pode guardar.")
                               .arg(QString::fromLatin1(what), text));
    return bytes;
}

IniFile::Section &IniFile::sectionForWrite(const QString &section)
{
    if (Section *s = findSection(section))
        return *s;
    const QByteArray name = encodeName(section, "nome de seção");
    if (name.trimmed().isEmpty() || name.contains(']'))
        throw IniFileError(QStringLiteral("Nome de seção inválido: \"%1\".").arg(section));
    Section s;
    s.header = '[' + name + ']';
    s.name = section;
    m_sections.append(s);
    return m_sections.last();
}

void IniFile::writeBytes(const QString &section, const QString &key, const QByteArray &value)
{
    const QByteArray keyBytes = encodeName(key, "nome de chave");
    if (keyBytes.trimmed() != keyBytes || keyBytes.isEmpty() || keyBytes.contains('=')
        || keyBytes.startsWith('[') || keyBytes.startsWith(';') || keyBytes.startsWith('#'))
        throw IniFileError(QStringLiteral("Nome de chave inválido: \"%1\".").arg(key));
    if (value.contains('\r') || value.contains('\n') || value.contains('\0'))
        throw IniFileError(QStringLiteral("O valor da chave \"%1\" tem uma quebra de linha ou um caractere nulo, "
                                          "que o arquivo de configuração não pode guardar.")
                               .arg(key));
    Section &s = sectionForWrite(section);
    for (Line &l : s.lines)
        if (l.isKey && sameName(l.key, key)) {
            l.value = value;
            l.raw = l.key + '=' + value;
            return;
        }
    Line l;
    l.isKey = true;
    l.key = keyBytes;
    l.value = value;
    l.raw = keyBytes + '=' + value;
    // After the section's last non-blank line, so a blank line that separates it from the
    // next section stays at its end.
    qsizetype at = s.lines.size();
    while (at > 0 && !s.lines[at - 1].isKey && isBlank(s.lines[at - 1].raw))
        --at;
    s.lines.insert(at, l);
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    writeBytes(section, key, encodeName(value, "valor"));
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeBytes(section, key, QByteArray::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeBytes(section, key, value ? "1" : "0");
}

void IniFile::deleteKey(const QString &section, const QString &key)
{
    if (Section *s = findSection(section))
        s->lines.removeIf([&key](const Line &l) { return l.isKey && sameName(l.key, key); });
}

void IniFile::eraseSection(const QString &section)
{
    m_sections.removeIf([&section](const Section &s) { return s.name.compare(section, Qt::CaseInsensitive) == 0; });
}
