#pragma once
// CreateSchemaDatabase: the database of a benchmark over the fiscal schema: a new file in a
// temporary folder, without forced writes (the figures are about the program, not the disk), with
// the repository's scripts applied, then seeded by the benchmark (timed and told).

#include "framework/db/Connection.h"
#include "framework/db/SchemaInstaller.h"

#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

// seed fills the database and says what it put there ("20000 documents, 60000 tax lines").
inline db::ConnectParams CreateSchemaDatabase(const QTemporaryDir &dir, const QString &file,
                                              const std::function<QString(db::Connection &)> &seed)
{
    db::ConnectParams params;
    params.database = dir.filePath(file);
    params.user = QStringLiteral("SYSDBA");
    db::Connection c;
    db::CreateOptions options;
    options.forcedWrites = false;
    c.create(params, options);
    db::SchemaInstaller(c).apply(QStringLiteral(VT_SOURCE_DIR "/database/scripts"));
    QElapsedTimer t;
    t.start();
    const QString what = seed(c);
    std::printf("seeded %s in %.1f s\n", qPrintable(what), t.elapsed() / 1000.0);
    c.close();
    return params;
}
