#pragma once

#include "shell/Module.h"
#include "shell/NavGroup.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace qv {

// One row of the sidebar: a single module or a group of modules.
class NavEntry {
public:
    explicit NavEntry(Module module)
        : m_value(module)
    { }
    explicit NavEntry(NavGroup group)
        : m_value(std::move(group))
    { }

    // "m-" + the module's raw value, or "g-" + the group's id.
    QString id() const;
    std::optional<Module> module() const;
    std::optional<NavGroup> group() const;

    bool operator==(const NavEntry& other) const { return id() == other.id(); }

    // The fixed sidebar, built once; group titles are looked up at that moment.
    static const QList<NavEntry>& sidebar();

private:
    std::variant<Module, NavGroup> m_value;
};

} // namespace qv
