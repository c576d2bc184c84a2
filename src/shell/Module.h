#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace qv {

// The sixteen modules of the main window, in declaration order (the order of allModules() and of the theme's
// module accents).
enum class Module {
    dashboard,
    careScan,
    cleanup,
    largeFiles,
    duplicates,
    similarImages,
    privacy,
    mailAttachments,
    uninstaller,
    updater,
    loginItems,
    extensions,
    spaceMap,
    optimize,
    status,
    activity,
};

// The raw value, which is also the module's identifier.
QString toString(Module module);
// None for an unrecognised raw value (a stale stored setting, for one).
std::optional<Module> moduleFromString(const QString& raw);

const QList<Module>& allModules();
// Looked up for localisation at every read.
QString moduleTitle(Module module);
// A symbol name of the icon map.
QString moduleIcon(Module module);

} // namespace qv
