#pragma once
// SetReplacement: a new set of files (the volumes of a spanned backup, or its one archive) put in
// place of the earlier set whole or not at all. The earlier files move aside under hidden names in
// their folder first; the new ones then take their names one by one; a failure on the way removes
// the new ones placed and gives the earlier ones their names back, so a restore always finds one
// complete set, never volumes of two backups side by side.
//
// Every step is written first to a hidden journal in the folder (".vtsorvik-troca-XXXXXX", held
// locked while the swap runs), so a swap the program did not live to end (a crash, a power cut) is
// ended by the next run that calls recover() on the folder: a swap whose new set was whole is
// finished (the earlier files go), any other is undone (the new files go, the earlier ones get
// their names back).
//
//   SetReplacement::recover(folder);
//   SetReplacement swap;
//   if (!swap.moveAside(earlier, &error)) return false;
//   for (...) { swap.placed(name); if (!volume.commit(&error)) { swap.rollBack(); return false; } }
//   swap.finish();

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class SetReplacement
{
public:
    SetReplacement() = default;
    // Rolls back unless finish() was called.
    ~SetReplacement();
    SetReplacement(const SetReplacement &) = delete;
    SetReplacement &operator=(const SetReplacement &) = delete;

    // Moves the files of the earlier set that exist aside (the journal made in the folder of the
    // first). On failure puts back what it moved and gives the error text.
    bool moveAside(const QStringList &earlier, QString *error);
    // A new file takes this name: called just before it does, so that an undone swap removes it.
    void placed(const QString &fileName);
    // The new files placed removed, the earlier ones under their names again.
    void rollBack();
    // The new set is whole: the earlier files go.
    void finish();

    // Ends every swap left unended in the folder by a run that did not finish (a journal that
    // another run holds is left alone). Returns the names the earlier files got back, or the
    // names whose earlier files went, for the record.
    static QStringList recover(const QString &folder);

    // For tests: called at each step ("aside", "placed", "whole") with the file it concerns (the
    // journal for "whole"), once the step is in the journal.
    static std::function<void(const char *step, const QString &file)> &stepHook();

private:
    struct Aside
    {
        QByteArray name, hidden;
    };
    void journal(const QByteArray &line);
    void closeJournal();
    std::vector<Aside> m_aside;
    std::vector<QByteArray> m_placed;
    QByteArray m_journal;
    int m_journalFd = -1;
    bool m_done = false;
};
