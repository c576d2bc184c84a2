#pragma once

#include <QList>
#include <QString>

#include <initializer_list>

// Lists of switchable records (an `id`, a `kind` and an `enabled` flag) as the startup screens' models hold them.
namespace qv::SwitchableList {

// Sets `enabled` on the record whose id is `id`; true when that changed a record. A missing id changes nothing.
template <class Item> bool setEnabled(QList<Item>& items, const QString& id, bool enabled)
{
    for (Item& item : items) {
        if (item.id == id) {
            if (item.enabled == enabled)
                return false;
            item.enabled = enabled;
            return true;
        }
    }
    return false;
}

// The records of each kind, in the order of `kinds` and then of `items`; kinds without records left out.
template <class Group, class Item, class Kinds> QList<Group> groupedByKind(const QList<Item>& items, const Kinds& kinds)
{
    QList<Group> out;
    for (const auto kind : kinds) {
        Group group { kind, {} };
        for (const Item& item : items) {
            if (item.kind == kind)
                group.items.append(item);
        }
        if (!group.items.isEmpty())
            out.append(std::move(group));
    }
    return out;
}

} // namespace qv::SwitchableList
