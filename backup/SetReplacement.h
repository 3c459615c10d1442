#pragma once
// SetReplacement: a new set of files (the volumes of a spanned backup, or its one archive) put in
// place of the earlier set whole or not at all. The earlier files move aside under hidden names in
// their folder first; the new ones then take their names one by one; a failure on the way removes
// the new ones placed and gives the earlier ones their names back, so a restore always finds one
// complete set, never volumes of two backups side by side.
//
//   SetReplacement swap;
//   if (!swap.moveAside(earlier, &error)) return false;
//   for (...) { if (!volume.commit(&error)) { swap.rollBack(); return false; } swap.placed(name); }
//   swap.finish();

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

class SetReplacement
{
public:
    SetReplacement() = default;
    // Rolls back unless finish() was called.
    ~SetReplacement();
    SetReplacement(const SetReplacement &) = delete;
    SetReplacement &operator=(const SetReplacement &) = delete;

    // Moves the files of the earlier set that exist aside. On failure puts back what it moved
    // and gives the error text.
    bool moveAside(const QStringList &earlier, QString *error);
    // A new file now stands under this name.
    void placed(const QString &fileName);
    // The new files placed removed, the earlier ones under their names again.
    void rollBack();
    // The new set is whole: the earlier files go.
    void finish();

private:
    struct Aside
    {
        QByteArray name, hidden;
    };
    std::vector<Aside> m_aside;
    std::vector<QByteArray> m_placed;
    bool m_done = false;
};
