#pragma once

#include "startup/LoginItem.h"

#include <QList>
#include <QString>

#include <optional>

namespace qv::LoginItems {

struct LoginAppListing {
    QList<LoginItem> items;
    std::optional<QString> message; // only when the listing failed; items are then empty
};

// The message of a failed listing, looked up for localisation.
QString loginAppsDeniedMessage();

// The session's login applications: the autostart entries of the profile's folders, a user entry shadowing a
// system one of the same file name, entries that are hidden or switched off by the desktop left out, in
// folder then file-name order. Fails only when the user's folder exists and cannot be read. Stores the
// outcome under "automationDenied" in the standard defaults.
LoginAppListing readLoginApps();

// The profile's login-application folders with "$XDG_CONFIG_DIRS" expanded to each of its folders.
QList<Path> loginAppFolders();

} // namespace qv::LoginItems
