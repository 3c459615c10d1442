#pragma once
// The access ids of the program's menu items: the one list from which a new database gives
// its first supervisor and the master login their rights (and an upgrade gives the master
// login the items new in a version). The rights rows are keyed by these ids, and every
// functional item has an id of its own (none shares id 0). When a menu item with a new access
// id is added to the program, add its row here.

#include <QList>

struct MenuAccessItem
{
    int accessId;
    const char *menu;   // where the item sits, for the reader of this list
};

const QList<MenuAccessItem> &menuAccessItems();
// The distinct ids of menuAccessItems(), in list order.
QList<int> menuAccessIds();
