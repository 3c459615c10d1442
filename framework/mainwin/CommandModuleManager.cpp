#include "framework/mainwin/CommandModuleManager.h"

void TuilPluginManager::SetExtension(const QString &extension)
{
    if (extension == m_extension)
        return;
    if (extension.size() < 1 || extension.size() > 3)
        throw EuilPluginError(QStringLiteral("Extension must be between 1 and 3 characters"));
    m_extension = extension;
}
