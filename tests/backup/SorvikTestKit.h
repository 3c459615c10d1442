#pragma once
// Stand-ins for the boxes and the window, and small file helpers, for the backup program's tests.

#include "backup/BackupController.h"
#include "backup/SorvikMessages.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <zip.h>

// The runs of the tests keep their work folders in a state folder of the test program's own,
// never in the user's.
struct SorvikStateHome : ::testing::Environment
{
    QTemporaryDir home;
    void SetUp() override { qputenv("XDG_STATE_HOME", QFile::encodeName(home.path())); }
};
inline ::testing::Environment *const kSorvikStateHome = ::testing::AddGlobalTestEnvironment(new SorvikStateHome);

// Records every box and answers from the test's rules (Yes and OK unless told otherwise).
struct FakeMessages : SorvikMessages
{
    QStringList shown;   // "error: ...", "info: ...", "confirm: ...", "okcancel: ..."
    std::function<bool(const QString &)> confirmAnswer = [](const QString &) { return true; };
    std::function<bool(const QString &)> okCancelAnswer = [](const QString &) { return true; };

    void MsgError(const QString &t) override { shown << QStringLiteral("error: ") + t; }
    void MsgInfo(const QString &t) override { shown << QStringLiteral("info: ") + t; }
    bool MsgConfirm(const QString &t) override
    {
        shown << QStringLiteral("confirm: ") + t;
        return confirmAnswer(t);
    }
    bool MsgOkCancel(const QString &t) override
    {
        shown << QStringLiteral("okcancel: ") + t;
        return okCancelAnswer(t);
    }
    QStringList starting(const QString &prefix) const
    {
        QStringList out;
        for (const QString &s : shown)
            if (s.startsWith(prefix))
                out << s;
        return out;
    }
};

// The window's part, headless.
struct FakeHost : BackupHost
{
    FakeMessages boxes;
    QStringList waitTexts;
    QList<int> progress;
    int optionsOpened = 0;
    int hidden = 0;
    bool waitCursor = false;
    bool selected = true;
    bool restoreAccepted = true;
    QString restoreArchive;
    QString restoreFolder;

    SorvikMessages &messages() override { return boxes; }
    void showWait(const QString &t) override { waitTexts << t; }
    void setProgress(int p) override { progress << p; }
    void hideWait() override { ++hidden; }
    void setWaitCursor(bool on) override { waitCursor = on; }
    std::function<void()> onOptions;   // what the user changes in the options
    void OpenOptionsDialog() override
    {
        ++optionsOpened;
        if (onOptions)
            onOptions();
    }
    bool ShowRestoreDialog(QString *a, QString *f) override
    {
        *a = restoreArchive;
        *f = restoreFolder;
        return restoreAccepted;
    }
    bool hasSelectedItem() const override { return selected; }
};

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Bytes that do not compress, so archives keep the size of their contents.
inline QByteArray randomBytes(quint32 seed, int size)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char &c : b)
        c = static_cast<char>(gen.bounded(256));
    return b;
}

// Entry name -> contents, as libzip reads them (an unreadable entry reads as "<error>").
inline QMap<QString, QByteArray> zipContents(const QString &path)
{
    QMap<QString, QByteArray> out;
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!za)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, i, 0, &st);
        QByteArray data(static_cast<int>(st.size), Qt::Uninitialized);
        zip_file_t *zf = zip_fopen_index(za, i, 0);
        const zip_int64_t n = zf ? zip_fread(zf, data.data(), st.size) : -1;
        if (zf)
            zip_fclose(zf);
        out.insert(QString::fromUtf8(st.name), n == zip_int64_t(st.size) ? data : QByteArray("<error>"));
    }
    zip_discard(za);
    return out;
}

// An archive with exactly these entries, in this order; stored uncompressed when asked, so a
// test can find an entry's bytes in the file.
inline void makeZip(const QString &path, const QList<std::pair<QString, QByteArray>> &entries, bool store = false)
{
    int code = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za)
        qFatal("cannot create %s", qPrintable(path));
    // libzip copies the buffers only at close; keep them alive until then.
    QList<QByteArray> keep;
    for (const auto &[name, data] : entries) {
        keep << data;
        zip_source_t *src = zip_source_buffer(za, keep.last().constData(), keep.last().size(), 0);
        const zip_int64_t idx = zip_file_add(za, name.toUtf8().constData(), src, 0);
        if (idx < 0)
            qFatal("cannot add %s", qPrintable(name));
        if (store)
            zip_set_file_compression(za, idx, ZIP_CM_STORE, 0);
    }
    if (zip_close(za) < 0)
        qFatal("cannot close %s", qPrintable(path));
}

// Every name in the folder, hidden ones included (temporary files start with a dot).
inline QStringList folderNames(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}
