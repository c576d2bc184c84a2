#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// The keep-one selection of the similar-image screens, over any group of items named by a text id: one item
// of each group is kept (the chosen one, else the first), the others may be selected. A group has at least
// one item.
namespace qv::KeeperPick {

// The item kept of `items`: the one `keepers` names for `groupId` when it is still there, else the first.
template <class Item, class IdOf>
const Item& keeper(const QList<Item>& items, const QHash<QString, QString>& keepers, const QString& groupId, IdOf idOf)
{
    if (const auto it = keepers.constFind(groupId); it != keepers.cend())
        for (const Item& item : items)
            if (idOf(item) == *it)
                return item;
    return items.first();
}

// The ids of every item but the kept one.
template <class Item, class IdOf> QSet<QString> others(const QList<Item>& items, const QString& kept, IdOf idOf)
{
    QSet<QString> out;
    for (const Item& item : items)
        if (idOf(item) != kept)
            out.insert(idOf(item));
    return out;
}

// True when the group has items besides the kept one and all of them are selected.
inline bool allSelected(const QSet<QString>& selected, const QSet<QString>& others)
{
    return !others.isEmpty() && selected.contains(others);
}

// The selection with `id` flipped.
inline QSet<QString> toggled(QSet<QString> selected, const QString& id)
{
    if (!selected.remove(id))
        selected.insert(id);
    return selected;
}

// The selection with a group's other items all removed when all were selected, else all added.
inline QSet<QString> toggledGroup(QSet<QString> selected, const QSet<QString>& others)
{
    if (allSelected(selected, others))
        selected.subtract(others);
    else
        selected.unite(others);
    return selected;
}

} // namespace qv::KeeperPick
