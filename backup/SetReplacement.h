#pragma once
// SetReplacement: a new set of files (the volumes of a spanned backup, or its one archive) put in
// place of the earlier set whole or not at all. The earlier files move aside under hidden names in
// their folder first; the new ones then take their names one by one; a failure on the way removes
// the new ones placed and gives the earlier ones their names back, so a restore always finds one
// complete set, never volumes of two backups side by side.
//
// Every step is written first to the record of the run's work folder (WorkFolder, in the
// program's state folder, where no archive can write), starting with every name the swap may
// give a file. A swap the program did not live to end (a crash, a power cut) is ended by the next
// run (WorkFolder::endLeftovers): a swap whose new set was whole is finished (the earlier files
// go), any other is undone (the new files go, the earlier ones get their names back). A record
// that names a file outside its set, or a file moved aside under a name the program does not
// give, is refused: nothing it names is touched.
//
//   WorkFolder work;  ... work.open(&error) ...
//   SetReplacement swap(work);
//   if (!swap.moveAside(set, &error)) return false;
//   for (...) { swap.placed(name); if (!volume.commit(&error)) { swap.rollBack(); return false; } }
//   swap.finish();

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class WorkFolder;

class SetReplacement
{
public:
    explicit SetReplacement(WorkFolder &work) : m_work(work) {}
    // Rolls back unless finish() was called.
    ~SetReplacement();
    SetReplacement(const SetReplacement &) = delete;
    SetReplacement &operator=(const SetReplacement &) = delete;

    // set: every name of the swap, in one folder: the earlier set's and the new set's. The set
    // goes to the record, then the files of it that exist move aside. On failure puts back what
    // it moved and gives the error text.
    bool moveAside(const QStringList &set, QString *error);
    // A new file takes this name (one of the set): called just before it does, so that an
    // undone swap removes it.
    void placed(const QString &fileName);
    // The new files placed removed, the earlier ones under their names again.
    void rollBack();
    // The new set is whole: the earlier files go.
    void finish();

    // Ends the swap told of by the lines of a cut run's record (WorkFolder::endLeftovers); true
    // when there was none or it is ended. False keeps the record: it is refused (a name outside
    // its set, a hidden name the program does not give), or its folder is not there now (a disk
    // not mounted).
    static bool endSwap(const QList<QByteArray> &record);

    // For tests: called at each step ("aside", "placed", "whole") with the file it concerns (the
    // set's first name for "whole"), once the step is in the record.
    static std::function<void(const char *step, const QString &file)> &stepHook();

private:
    struct Aside
    {
        QByteArray name, hidden;
    };
    WorkFolder &m_work;
    std::vector<QByteArray> m_set;
    std::vector<Aside> m_aside;
    std::vector<QByteArray> m_placed;
    bool m_done = false;
};
