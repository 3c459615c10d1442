#include "framework/routines/SystemErrors.h"

#include <QFileDevice>
#include <QHash>

#include <cerrno>
#include <cstring>

namespace {

struct ErrorText
{
    int errnum;
    const char *text;   // UTF-8
};

// The errors that opening, reading, writing, renaming and removing files and folders meet.
const ErrorText kTexts[] = {
    {EPERM, "operação não permitida"},
    {ENOENT, "arquivo ou pasta não encontrado"},
    {EINTR, "operação interrompida"},
    {EIO, "erro de leitura ou gravação no disco"},
    {ENXIO, "dispositivo não encontrado"},
    {EBADF, "arquivo não está aberto"},
    {EAGAIN, "recurso temporariamente indisponível"},
    {ENOMEM, "memória insuficiente"},
    {EACCES, "acesso negado"},
    {EBUSY, "arquivo ou dispositivo em uso"},
    {EEXIST, "o arquivo já existe"},
    {EXDEV, "não é possível mover entre discos diferentes"},
    {ENODEV, "dispositivo não encontrado"},
    {ENOTDIR, "não é uma pasta"},
    {EISDIR, "é uma pasta"},
    {EINVAL, "argumento inválido"},
    {ENFILE, "arquivos abertos demais no sistema"},
    {EMFILE, "arquivos abertos demais"},
    {ETXTBSY, "arquivo em uso"},
    {EFBIG, "arquivo grande demais"},
    {ENOSPC, "disco cheio"},
    {ESPIPE, "posicionamento inválido no arquivo"},
    {EROFS, "disco somente para leitura"},
    {EMLINK, "ligações demais"},
    {ENAMETOOLONG, "nome de arquivo longo demais"},
    {ENOTEMPTY, "a pasta não está vazia"},
    {ELOOP, "ligações simbólicas demais"},
    {EDQUOT, "cota de disco esgotada"},
    {ESTALE, "arquivo de rede não está mais disponível"},
    {ETIMEDOUT, "tempo esgotado"},
    {ECONNREFUSED, "conexão recusada"},
    {EHOSTUNREACH, "máquina inacessível"},
};

// The C library's English texts (the program runs in the "C" messages locale, and Qt writes
// the same words for the four errors it names itself), each with ours.
const QHash<QString, QString> &byEnglishText()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const ErrorText &e : kTexts)
            t.insert(QString::fromLocal8Bit(std::strerror(e.errnum)), QString::fromUtf8(e.text));
        // Qt names these four itself, in English whatever the locale.
        const std::pair<const char *, int> qtOwn[] = {{"Permission denied", EACCES},
                                                      {"Too many open files", EMFILE},
                                                      {"No such file or directory", ENOENT},
                                                      {"No space left on device", ENOSPC}};
        for (const auto &[english, errnum] : qtOwn)
            t.insert(QString::fromLatin1(english), SystemErrorText(errnum));
        return t;
    }();
    return table;
}

} // namespace

QString SystemErrorText(int errnum)
{
    for (const ErrorText &e : kTexts)
        if (e.errnum == errnum)
            return QString::fromUtf8(e.text);
    return QString::fromLocal8Bit(std::strerror(errnum));
}

QString PortugueseErrorText(const QString &text)
{
    const QString trimmed = text.trimmed();
    const auto it = byEnglishText().constFind(trimmed);
    if (it != byEnglishText().constEnd())
        return *it;
    // Qt's own words for a few.
    if (trimmed == QLatin1String("Unknown error"))
        return QStringLiteral("erro desconhecido");
    return text;
}

QString FileErrorText(const QFileDevice &file)
{
    return PortugueseErrorText(file.errorString());
}
