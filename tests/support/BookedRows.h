#pragma once
// BookedRows: a document as the books hold it, header and lines, each row as "COLUMN=value"
// texts, for comparing what an importer booked with what the poster books from the same input.
// The columns that name the row rather than its content (the document's id, the branch, the time
// of the change) are left out.

#include "framework/db/Connection.h"
#include "framework/db/Statement.h"

#include <QStringList>

inline QStringList BookedRows(db::Connection &conn, const QString &headerTable, const QString &lineTable, int filial,
                              int documento, const QStringList &alsoSkipped = {})
{
    const QStringList skipped = QStringList{QStringLiteral("ID_LANCAMENTO"), QStringLiteral("ID_FILIAL"),
                                            QStringLiteral("DT_UPDATE")} + alsoSkipped;
    QStringList rows;
    // Table names are the test's own constants.
    for (const QString &sql : {QStringLiteral("select * from %1 where id_empresa = 1 and id_filial = :f "
                                              "and id_lancamento = :l").arg(headerTable),
                               QStringLiteral("select * from %1 where id_empresa = 1 and id_filial = :f "
                                              "and id_lancamento = :l order by 4, 5, 6").arg(lineTable)}) {
        db::Statement q(conn, sql);
        q.bind(QStringLiteral("f"), filial);
        q.bind(QStringLiteral("l"), documento);
        for (q.open(); q.next();) {
            QStringList row;
            for (int c = 0; c < q.columnCount(); ++c)
                if (!skipped.contains(q.columnName(c).toUpper()))
                    row << q.columnName(c).toUpper() + u'='
                               + (q.isNull(c) ? QStringLiteral("<null>") : q.value(c).toString());
            rows << row.join(u';');
        }
        q.close();
    }
    return rows;
}
