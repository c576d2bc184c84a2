/*
 * Describes the sidebar as a fixed list of entries, each holding either a single module or a named
 * group of modules. Callers ask module() or group() which kind an entry is, and id() gives both
 * kinds one string identifier.
 */
#include "shell/NavEntry.h"

#include "core/Format.h"

namespace qv {

// The prefix keeps the two kinds apart even if a group and a module share a name: "m-cleanup" is a
// module, "g-clean" a group.
QString NavEntry::id() const
{
    if (const Module* m = std::get_if<Module>(&m_value))
        return QStringLiteral("m-") + toString(*m);
    return QStringLiteral("g-") + std::get<NavGroup>(m_value).id;
}

std::optional<Module> NavEntry::module() const
{
    if (const Module* m = std::get_if<Module>(&m_value))
        return *m;
    return std::nullopt;
}

std::optional<NavGroup> NavEntry::group() const
{
    if (const NavGroup* g = std::get_if<NavGroup>(&m_value))
        return *g;
    return std::nullopt;
}

const QList<NavEntry>& NavEntry::sidebar()
{
    // Each module appears once, alone or in one group, so a new module must be added here to show
    // up. Group titles go through localized() only when the list is first built.
    static const QList<NavEntry> entries = {
        NavEntry(Module::dashboard),
        NavEntry(Module::careScan),
        NavEntry(NavGroup { QStringLiteral("clean"), localized("清理"), QStringLiteral("bubbles.and.sparkles.fill"),
            { Module::cleanup, Module::mailAttachments, Module::privacy } }),
        NavEntry(NavGroup { QStringLiteral("space"), localized("空间整理"), QStringLiteral("square.grid.3x3.fill"),
            { Module::largeFiles, Module::duplicates, Module::similarImages, Module::spaceMap } }),
        NavEntry(NavGroup { QStringLiteral("apps"), localized("应用管理"), QStringLiteral("square.stack.3d.up.fill"),
            { Module::uninstaller, Module::updater, Module::loginItems, Module::extensions } }),
        NavEntry(NavGroup { QStringLiteral("perf"), localized("性能优化"), QStringLiteral("bolt.fill"),
            { Module::optimize, Module::status } }),
        NavEntry(Module::activity),
    };
    return entries;
}

} // namespace qv
