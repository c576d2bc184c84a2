#pragma once

#include "updates/AppUpdate.h"
#include "updates/AppcastParser.h"
#include "updates/StoreLookup.h"
#include "updates/VersionCompare.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The update check of installed applications. Each application is asked one source: its declared appcast
// feed when it has one (which then decides alone), else the system's own source (package, Flatpak, Snap,
// AppImage), else the store when the bundle holds a store receipt, else it cannot be checked. The background schedule
// of the shell (shell/UpdateChecker.h) runs over this.
namespace qv::UpdateChecker {

inline constexpr int maxConcurrentChecks = 6;
// The desktop-entry keys that declare a feed and its signing key.
inline constexpr char desktopFeedKey[] = "X-Quillotaver-FeedURL";
inline constexpr char desktopPublicKeyKey[] = "X-Quillotaver-PublicEDKey";

using Progress = std::function<void(int done, int total)>;

// One verdict per application, in display order. At most maxConcurrentChecks run at once and the next one
// starts only when one has finished; progress is queued to the GUI thread after each. The store's database is
// read once, and not at all for an empty list. Await on the GUI thread.
QCoro::Task<QList<AppUpdate>> checkAll(QList<InstalledApp> apps, Progress progress = {});

// The background check's count: the installed applications, listed on the io pool, checked with a progress
// function that does nothing; the number whose update is available, or none for an empty inventory.
QCoro::Task<std::optional<int>> availableUpdateCount();

// One application's verdict; every failure is `unknown` with its reason. After a declared feed, and before a
// store receipt, comes the application's system source (SystemSources): a Debian package, a Flatpak, a snap
// or an AppImage; checkAll asks each of the system's tools once for the whole list.
QCoro::Task<AppUpdate> check(InstalledApp app, QHash<QString, QString> storeVersions);
// How many Flatpak runtimes had updates at the last check that asked Flatpak; none before one did. Runtimes
// are not applications: they count apart and update with the applications that use them.
std::optional<int> flatpakRuntimeUpdates();

// The application's https feed: SUFeedURL of a bundle's Info.plist, or the desktop entry's feed key (not for
// Flatpak or Snap entries, which update themselves). Any other scheme, "HTTPS" included, is no feed.
std::optional<QUrl> feedURL(const InstalledApp& app);
// The file whose presence marks a store installation.
Path storeReceipt(const InstalledApp& app);

// Display order: rank, then name as a file manager sorts (case-insensitive, digits by value); stable.
void sortForDisplay(QList<AppUpdate>& updates);
// That name order: -1, 0 or +1.
int compareNames(const QString& a, const QString& b);

} // namespace qv::UpdateChecker
