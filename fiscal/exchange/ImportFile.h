#pragma once
// ImportFile: the exchange import file read line by line in code page 1252, never held whole.
// Opening it refuses (SysError, in Portuguese) a file that cannot be read, one above MaxFileBytes
// (a size far above any month's file, said in the message), one written in UTF-8 (every accented
// letter would be read as two wrong ones) and one that mixes UTF-8 accents with code page 1252
// ones (half its accents would be read wrong). Lines end in CR LF, LF or CR alone (a file with
// CR line ends alone is read by them); a line longer than MaxLineBytes is refused naming it,
// never read as two records.
//
//   ImportFile file(path);
//   for (QString line; file.next(line);) ...

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

class ImportFile
{
public:
    static constexpr qint64 MaxFileBytes = 100 * 1024 * 1024;
    static constexpr qsizetype MaxLineBytes = 64 * 1024;

    explicit ImportFile(const QString &path);
    ~ImportFile();
    // The next line without its line end; false at the end of the file.
    bool next(QString &line);
    qint64 position() const;
    qint64 size() const;

    // How a file's bytes are written: every byte below 0x80; accents of code page 1252 (bytes
    // above 0x7F that form no UTF-8 sequence); UTF-8 (a byte order mark, or every byte above
    // 0x7F within a valid UTF-8 sequence); or both kinds of accent at once.
    enum class Encoding { Ascii, Cp1252, Utf8, Mixed };
    // The verdict over bytes given slice after slice (a sequence may run across two slices).
    class EncodingScan
    {
    public:
        void add(const QByteArray &bytes);
        Encoding verdict() const;

    private:
        QByteArray m_carry;   // the start of a sequence the slice cut
        bool m_first = true, m_bom = false;
        qint64 m_sequences = 0, m_single = 0;
    };
    static Encoding encodingOf(const QByteArray &bytes);
    static bool isUtf8(const QByteArray &bytes) { return encodingOf(bytes) == Encoding::Utf8; }

private:
    struct File;
    std::unique_ptr<File> m_file;
};
