#include "fiscal/exchange/ImportFile.h"
#include "fiscal/exchange/FiscalImportParts.h"

#include "framework/routines/Cp1252.h"
#include "framework/routines/Errors.h"
#include "framework/routines/SystemErrors.h"

#include <QFile>
#include <QLocale>

namespace {

// The length of the UTF-8 sequence that starts at `at`: 0 when the bytes there form none, -1
// when the bytes end before the sequence does.
int sequenceAt(const QByteArray &b, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(b[i]); };
    const unsigned char lead = byte(at);
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;   // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        if (at + k >= b.size())
            return -1;
        const unsigned char c = byte(at + k);
        if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF))
            return 0;
    }
    return length;
}

QString thousands(qint64 n)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(n);
}

} // namespace

void ImportFile::EncodingScan::add(const QByteArray &slice)
{
    QByteArray bytes = m_carry + slice;
    m_carry.clear();
    qsizetype at = 0;
    if (m_first && !bytes.isEmpty()) {
        if (bytes.size() < 3 && QByteArray("\xEF\xBB\xBF").startsWith(bytes)) {
            m_carry = bytes;   // too short to tell the mark yet
            return;
        }
        m_first = false;
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            m_bom = true;
            at = 3;
        }
    }
    const qsizetype n = bytes.size();
    const char *data = bytes.constData();
    while (at < n) {
        if (static_cast<unsigned char>(data[at]) < 0x80) {
            ++at;
            continue;
        }
        const int length = sequenceAt(bytes, at);
        if (length < 0) {
            m_carry = bytes.mid(at);
            return;
        }
        if (length == 0) {
            ++m_single;
            ++at;
        } else {
            ++m_sequences;
            at += length;
        }
    }
}

ImportFile::Encoding ImportFile::EncodingScan::verdict() const
{
    // A sequence the file's end cut short is made of single bytes.
    const qint64 single = m_single + (m_carry.isEmpty() ? 0 : 1);
    if (m_sequences > 0 && single > 0)
        return Encoding::Mixed;
    if (m_bom)
        return single > 0 ? Encoding::Mixed : Encoding::Utf8;
    if (m_sequences > 0)
        return Encoding::Utf8;
    return single > 0 ? Encoding::Cp1252 : Encoding::Ascii;
}

ImportFile::Encoding ImportFile::encodingOf(const QByteArray &bytes)
{
    EncodingScan scan;
    scan.add(bytes);
    return scan.verdict();
}

struct ImportFile::File
{
    QFile file;
    qint64 size = 0;
    QByteArray buffer;      // read ahead, from `at` on not yet given
    qsizetype at = 0;
    qint64 given = 0;       // the bytes of the lines given so far, their ends included
    char end = '\n';        // '\r' for a file whose lines end in CR alone
    int line = 0;
};

ImportFile::ImportFile(const QString &path) : m_file(std::make_unique<File>())
{
    QFile &f = m_file->file;
    f.setFileName(path);
    if (!f.open(QIODevice::ReadOnly))
        throw SysError(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(path, FileErrorText(f)));
    m_file->size = f.size();
    if (m_file->size > MaxFileBytes)
        throw SysError(QStringLiteral("Arquivo inválido !!! O arquivo tem %1 MiB, mais que os %2 MiB aceitos: nenhum "
                                      "arquivo de importação de um mês chega perto disso.")
                           .arg(m_file->size / (1024 * 1024))
                           .arg(MaxFileBytes / (1024 * 1024)));
    // One pass in slices before the first line is given: how the accents are written, and how
    // the lines end.
    EncodingScan scan;
    bool anyLf = false, anyCr = false;
    while (!f.atEnd()) {
        const QByteArray slice = f.read(1024 * 1024);
        if (slice.isEmpty())
            break;
        scan.add(slice);
        anyLf = anyLf || slice.contains('\n');
        anyCr = anyCr || slice.contains('\r');
    }
    switch (scan.verdict()) {
    case Encoding::Utf8:
        throw SysError(QStringLiteral("Arquivo inválido !!! O arquivo está em UTF-8; o arquivo de importação "
                                      "deve estar na página de código 1252 (Windows)."));
    case Encoding::Mixed:
        throw SysError(QStringLiteral("Arquivo inválido !!! O arquivo mistura acentos gravados em UTF-8 com acentos "
                                      "da página de código 1252 (Windows), e parte dos nomes seria lida errada; o "
                                      "arquivo de importação deve estar todo na página de código 1252 (Windows)."));
    case Encoding::Ascii:
    case Encoding::Cp1252:
        break;
    }
    if (anyCr && !anyLf)
        m_file->end = '\r';
    f.seek(0);
}

ImportFile::~ImportFile() = default;

bool ImportFile::next(QString &line)
{
    File &F = *m_file;
    QFile &f = F.file;
    auto tooLong = [&] {
        return SysError(QStringLiteral("Arquivo inválido !!! A linha %1 do arquivo tem mais de %2 caracteres; nenhum "
                                       "registro do arquivo de importação chega perto disso, e a linha não foi lida.")
                            .arg(F.line + 1)
                            .arg(thousands(MaxLineBytes)));
    };
    for (;;) {
        const qsizetype stop = F.buffer.indexOf(F.end, F.at);
        if (stop >= 0 || f.atEnd()) {
            if (stop < 0 && F.at >= F.buffer.size())
                return false;
            qsizetype length = (stop >= 0 ? stop : F.buffer.size()) - F.at;
            const qsizetype consumed = length + (stop >= 0 ? 1 : 0);
            if (F.end == '\n' && length > 0 && F.buffer[F.at + length - 1] == '\r')
                --length;
            if (length > MaxLineBytes)
                throw tooLong();
            line = cp1252::decode(QByteArray::fromRawData(F.buffer.constData() + F.at, length));
            F.at += consumed;
            F.given += consumed;
            ++F.line;
            return true;
        }
        // No line end in what is read: the line goes on in the next slice, unless it is already
        // longer than any line may be.
        if (F.buffer.size() - F.at > MaxLineBytes + 1)
            throw tooLong();
        F.buffer.remove(0, F.at);
        F.at = 0;
        const QByteArray more = f.read(1024 * 1024);
        if (more.isEmpty() && f.error() != QFileDevice::NoError)
            throw SysError(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(f.fileName(), FileErrorText(f)));
        F.buffer += more;
    }
}

qint64 ImportFile::position() const
{
    return m_file->given;
}

qint64 ImportFile::size() const
{
    return m_file->size;
}

// ------------------------------------------------------------- fields and header

using namespace fiscalimport;

std::optional<Money> ImportAmount(const QString &digits, int decimals)
{
    if (!allDigits(digits) || digits.size() > 18)
        return std::nullopt;
    return Money::fromScaled(digits.toLongLong(), decimals);
}

QDate ImportDate(const QString &text)
{
    if (text.size() != 8 || !allDigits(text))
        return {};
    // Eight digits: day, month and year by position (every line has two or three dates, and
    // QDate::fromString parses its form again for each).
    auto number = [&](int at, int count) {
        int n = 0;
        for (int i = at; i < at + count; ++i)
            n = n * 10 + (text[i].unicode() - u'0');
        return n;
    };
    return QDate(number(4, 4), number(2, 2), number(0, 2));   // none for a day that does not exist
}

ImportHeader ReadImportHeader(const QString &path, bool importChosen)
{
    ImportFile file(path);
    QString first;
    file.next(first);
    const Line h(importlayout::Header(), first);
    if (!importChosen || h["SISTEMA"].compare(QStringLiteral("Pelmora"), Qt::CaseInsensitive) != 0)
        throw SysError(QStringLiteral("Arquivo inválido !!!"));
    ImportHeader out;
    out.inicio = ImportDate(h["DATA_INICIAL"]);
    out.fim = ImportDate(h["DATA_FINAL"]);
    if (!out.inicio.isValid() || !out.fim.isValid())
        throw SysError(QStringLiteral("Arquivo inválido !!! Período do cabeçalho [%1 a %2] não é uma data válida.")
                           .arg(h["DATA_INICIAL"], h["DATA_FINAL"]));
    out.exportador = h["EXPORTADOR"];
    QString company;
    QSet<QString> seen;
    // Only the lines up to the first of another company are read.
    for (QString text; file.next(text);) {
        if (text.trimmed().isEmpty())
            break;
        const Line b(importlayout::Branch(), text);
        // Once a company is taken, its branches end at the first line of another company.
        if (!company.isNull() && b["EMPRESA"] != company)
            break;
        if (!text.startsWith(QStringLiteral("00")))
            continue;
        if (company.isNull())
            company = b["EMPRESA"];
        const QString filial = text.mid(7, 5);
        if (seen.contains(filial))
            continue;
        seen.insert(filial);
        out.filiais.append({int(intOf(b["EMPRESA"])), int(intOf(filial)), filial + QStringLiteral("-") + b["FILIAL_NOME"]});
        out.empresaNome = b["EMPRESA_NOME"];
    }
    return out;
}
