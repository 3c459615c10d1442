#include "backup/BackupErrors.h"

#include <QFileDevice>
#include <cerrno>

namespace {

// The causes the operating system gives most often to a backup or a restore.
QString systemCause(int err)
{
    switch (err) {
    case ENOENT: return QStringLiteral("arquivo ou pasta não encontrado");
    case EACCES:
    case EPERM: return QStringLiteral("permissão negada");
    case ENOSPC: return QStringLiteral("não há espaço no disco");
    case EDQUOT: return QStringLiteral("a cota de disco acabou");
    case EROFS: return QStringLiteral("o disco só aceita leitura");
    case EIO: return QStringLiteral("erro de entrada e saída no disco");
    case EISDIR: return QStringLiteral("é uma pasta");
    case ENOTDIR: return QStringLiteral("não é uma pasta");
    default: return QStringLiteral("erro %1 do sistema").arg(err);
    }
}

QString zipCause(int code)
{
    switch (code) {
    case ZIP_ER_OK: return QString();
    case ZIP_ER_MULTIDISK: return QStringLiteral("arquivo em vários volumes não aceito");
    case ZIP_ER_RENAME: return QStringLiteral("não foi possível renomear o arquivo temporário");
    case ZIP_ER_CLOSE: return QStringLiteral("não foi possível fechar o arquivo");
    case ZIP_ER_SEEK: return QStringLiteral("erro ao posicionar no arquivo");
    case ZIP_ER_READ: return QStringLiteral("erro de leitura");
    case ZIP_ER_WRITE: return QStringLiteral("erro de gravação");
    case ZIP_ER_CRC: return QStringLiteral("o conteúdo não confere (CRC)");
    case ZIP_ER_ZIPCLOSED: return QStringLiteral("o arquivo compactado já foi fechado");
    case ZIP_ER_NOENT: return QStringLiteral("o arquivo não existe");
    case ZIP_ER_EXISTS: return QStringLiteral("o arquivo já existe");
    case ZIP_ER_OPEN: return QStringLiteral("não foi possível abrir o arquivo");
    case ZIP_ER_TMPOPEN: return QStringLiteral("não foi possível criar o arquivo temporário");
    case ZIP_ER_ZLIB: return QStringLiteral("erro na descompactação");
    case ZIP_ER_MEMORY: return QStringLiteral("falta de memória");
    case ZIP_ER_CHANGED: return QStringLiteral("a entrada foi alterada");
    case ZIP_ER_COMPNOTSUPP: return QStringLiteral("método de compactação não suportado");
    case ZIP_ER_EOF: return QStringLiteral("fim de arquivo antes do esperado");
    case ZIP_ER_INVAL: return QStringLiteral("argumento inválido");
    case ZIP_ER_NOZIP: return QStringLiteral("não é um arquivo compactado (ZIP)");
    case ZIP_ER_INTERNAL: return QStringLiteral("erro interno da biblioteca ZIP");
    case ZIP_ER_INCONS: return QStringLiteral("arquivo compactado inconsistente");
    case ZIP_ER_REMOVE: return QStringLiteral("não foi possível remover o arquivo");
    case ZIP_ER_DELETED: return QStringLiteral("a entrada foi apagada");
    case ZIP_ER_ENCRNOTSUPP: return QStringLiteral("criptografia não suportada");
    case ZIP_ER_RDONLY: return QStringLiteral("o arquivo compactado só aceita leitura");
    case ZIP_ER_NOPASSWD: return QStringLiteral("senha não informada");
    case ZIP_ER_WRONGPASSWD: return QStringLiteral("senha errada");
    case ZIP_ER_CANCELLED: return QStringLiteral("operação cancelada");
    default: return QStringLiteral("erro %1 da biblioteca ZIP").arg(code);
    }
}

} // namespace

QString SorvikSystemError(int err)
{
    return systemCause(err);
}

QString SorvikFileError(const QFileDevice &file)
{
    switch (file.error()) {
    case QFileDevice::NoError: return QString();
    case QFileDevice::ReadError: return QStringLiteral("erro de leitura");
    case QFileDevice::WriteError: return QStringLiteral("erro de gravação (o disco pode estar cheio)");
    case QFileDevice::FatalError: return QStringLiteral("erro grave do arquivo");
    case QFileDevice::ResourceError: return QStringLiteral("faltam recursos do sistema (disco ou memória)");
    case QFileDevice::OpenError: return QStringLiteral("não foi possível abrir o arquivo");
    case QFileDevice::AbortError: return QStringLiteral("operação interrompida");
    case QFileDevice::TimeOutError: return QStringLiteral("tempo esgotado");
    case QFileDevice::RemoveError: return QStringLiteral("não foi possível remover o arquivo");
    case QFileDevice::RenameError: return QStringLiteral("não foi possível renomear o arquivo");
    case QFileDevice::PositionError: return QStringLiteral("erro ao posicionar no arquivo");
    case QFileDevice::ResizeError: return QStringLiteral("não foi possível mudar o tamanho do arquivo");
    case QFileDevice::PermissionsError: return QStringLiteral("permissão negada");
    case QFileDevice::CopyError: return QStringLiteral("não foi possível copiar o arquivo");
    default: return QStringLiteral("erro do arquivo");
    }
}

QString SorvikZipError(zip_error_t *error)
{
    if (!error)
        return zipCause(ZIP_ER_INTERNAL);
    const QString cause = zipCause(zip_error_code_zip(error));
    if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0)
        return cause + QStringLiteral(": ") + systemCause(zip_error_code_system(error));
    return cause;
}

QString SorvikZipError(zip_t *archive)
{
    return SorvikZipError(archive ? zip_get_error(archive) : nullptr);
}

QString SorvikZipFileError(zip_file_t *file)
{
    return SorvikZipError(file ? zip_file_get_error(file) : nullptr);
}
