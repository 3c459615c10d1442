#pragma once
// TuilPluginManager, the main window's command-module manager. The program's modules are built in
// and appended to the main window's Plugins list when the program is composed; no module is
// ever loaded from a library file, so the manager only keeps the two settings the main window
// gives it: the extension of module files and the configured plug-in folder.

#include <QObject>
#include <QString>
#include <stdexcept>

#include "framework/routines/Errors.h"

class EuilPluginError : public SysError
{
public:
    using SysError::SysError;
};

class TuilPluginManager : public QObject
{
    Q_OBJECT
public:
    explicit TuilPluginManager(QObject *owner = nullptr) : QObject(owner) {}

    // Always "5.0a1".
    static QString Version() { return QStringLiteral("5.0a1"); }

    virtual QString GetExtension() const { return m_extension; }
    // One to three characters; anything else raises EuilPluginError
    // "Extension must be between 1 and 3 characters" (setting the same value does nothing).
    virtual void SetExtension(const QString &extension);

    // Empty means the program's folder.
    virtual QString GetPluginFolder() const { return m_pluginFolder; }
    virtual void SetPluginFolder(const QString &folder) { m_pluginFolder = folder; }

private:
    QString m_extension = QStringLiteral("uil");
    QString m_pluginFolder;
};
