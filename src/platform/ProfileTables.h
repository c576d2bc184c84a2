#pragma once

#include <QStringList>

// Lists both platforms' tables share; only Profile*.cpp include this.
namespace qv::platform {

// Where a maintenance row's programs are looked for: the system's own folders, never the user's PATH.
QStringList systemToolFolders();

// Folder names of tool chains, package managers, editors, runtimes and system services that are never the
// leftovers of one removed application.
QStringList orphanToolNames();

} // namespace qv::platform
