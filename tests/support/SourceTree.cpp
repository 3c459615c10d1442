#include "tests/support/SourceTree.h"

QString SourcePath(const char *relative)
{
    return QStringLiteral(VT_SOURCE_DIR) + QString::fromUtf8(relative);
}

QString BuildPath(const char *relative)
{
    return QStringLiteral(VT_BINARY_DIR) + QString::fromUtf8(relative);
}
