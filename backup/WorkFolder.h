#pragma once
// WorkFolder: where one run of VtSorvik (a backup's archive, a restore) keeps its own work: the
// archive being built, the volumes of a spanned archive joined for reading, and its record (the
// journal of a swap of sets, the temporary files it makes beside the user's files). It is a
// folder of its own in the program's state folder ($XDG_STATE_HOME/Valtri/Sorvik, the user's
// alone, 0700), never in a folder a backup reads or a restore writes into: no archive can put a
// file there, so what is found there was put by the program.
//
// A run holds its record locked while it lives. A run cut by a kill or a power cut leaves its
// folder unlocked, and the next run ends what it left (endLeftovers): the swap of sets it was in
// is finished or undone (SetReplacement), the temporary files it recorded beside the user's files
// are removed, and its folder goes with the partial archive in it. A record is only acted on when
// it is a regular file of this user, in a folder of this user that no one else may enter, and its
// header names the program and the user.
//
//   WorkFolder work;
//   if (!work.open(&error)) return false;
//   build(work.filePath("copia.zip")); ...   // the folder goes when work does

#include <QByteArray>
#include <QString>

class WorkFolder
{
public:
    WorkFolder() = default;
    // The run is over: its folder goes, with its record and whatever is left in it.
    ~WorkFolder();
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    // Makes the run's folder and its record (the state folder too, when missing).
    bool open(QString *error);
    QString path() const { return m_path; }
    QString filePath(const QString &name) const;

    // A line added to the record and flushed to the disk before the caller goes on.
    bool note(const QByteArray &line);
    // A temporary file the run made outside its folder (beside a file of the user's, where only
    // a rename puts it in place in one step): a cut run's goes at the next run. Only names that
    // start with hiddenPrefix() are ever removed so.
    void noteTemporary(const QString &path);

    // $XDG_STATE_HOME/Valtri/Sorvik (~/.local/state/Valtri/Sorvik when unset).
    static QString stateFolder();
    // What starts the name of every file the program makes beside the user's files (temporary
    // files, earlier files moved aside): a restore never writes such a name.
    static QString hiddenPrefix() { return QStringLiteral(".vtsorvik-"); }

    // Ends what runs that did not live to end left in the state folder (see above). Runs still
    // alive are left alone.
    static void endLeftovers();
    // Earlier versions built the archive in a hidden folder beside it (".vtsorvik-XXXXXX") that
    // a killed run left for good. Such a folder is removed when it can only be one: this user's,
    // 0700, holding nothing but the archive being built ("archive.zip"). A restore makes no
    // folder, so none of these was put there by an archive.
    static void removeOldWorkFolders(const QString &folder);

    // The first lines of every record: the program's mark and the user's id. Tests forge records
    // with it.
    static QByteArray recordHeader();
    static QString recordName() { return QStringLiteral("registro"); }

private:
    QString m_path;
    int m_recordFd = -1;
};
