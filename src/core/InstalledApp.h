#pragma once

#include "core/ScanModel.h"
#include "platform/PathText.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <unordered_set>

namespace qv {

// One identifier and display name of an application or a bundle embedded in it.
struct EmbeddedBundle {
    QString bundleID;
    QString name;
    bool operator==(const EmbeddedBundle&) const = default;
};

// One installed application. Identity is the path of url alone.
struct InstalledApp {
    Path url; // the bundle folder; on Linux the Flatpak deployment, the AppImage or the desktop entry
    QString name;
    QString bundleID; // never empty
    QString version; // short version, else build version, else "—"
    std::optional<QDateTime> modified;
    qint64 size = 0; // 0 until a caller measures url with allocatedSize
    std::optional<QDateTime> installed;
    std::optional<QDateTime> lastUsed;
    // The program a launch runs, when known (Linux sources); launch agents and units that run it belong to it.
    std::optional<Path> executable;
    // A desktop entry's Name before translation, when the shown name is a translation of it: folders carry it.
    QString untranslatedName;

    const Path& id() const { return url; }
    bool operator==(const InstalledApp& other) const { return url == other.url; }

    // ---- Inventory (InstalledApp.cpp)

    // The record of one ".app" bundle, or none when its Info.plist is unusable.
    static std::optional<InstalledApp> fromBundle(const Path& bundle);
    // The bundle's name in the user's language from its localised InfoPlist.strings; never empty.
    static std::optional<QString> localizedName(const Path& bundle);
    // Every installed application of the profile's sources, de-duplicated by path and sorted by name
    // (case-insensitive, stable).
    static QList<InstalledApp> scanInstalled();
    // The folders searched for bundles, in order.
    static QList<Path> applicationFolders();
    // Allocated bytes of the regular files below url; links count nothing.
    static qint64 allocatedSize(const Path& url);
    // The application's own (bundleID, name) first, then each embedded bundle's, each identifier once.
    static QList<EmbeddedBundle> embeddedBundleIDs(const InstalledApp& app);

    // The Linux source: desktop entries of the data folders (with Flatpak and Snap exports) and AppImages, in
    // folder order, unsorted.
    static QList<InstalledApp> scanDesktopApplications();
    // The bundle source alone, in enumeration order, unsorted.
    static QList<InstalledApp> scanBundles();

    // ---- Leftover finder (LeftoverFinder.cpp)

    // Files and folders outside the application that belong to it, largest first.
    static QList<ScanEntry> findLeftovers(const InstalledApp& app);
    // The candidates that look shared with another installed application (scanInstalled when apps is none).
    static std::unordered_set<Path, PathHash> containerLeftovers(const InstalledApp& app,
        const QList<ScanEntry>& candidates, const std::optional<QList<InstalledApp>>& apps = std::nullopt);
    // Launch agents and daemons, autostart entries and user units that belong to the application.
    static QList<Path> launchdLeftovers(const InstalledApp& app, const QList<EmbeddedBundle>& pairs);
    static QList<Path> libraryLocations();
    // A file name reduced to the lower-case key the Library scan compares with identifiers.
    static QString leftoverKey(const QString& fileName);
};

size_t qHash(const InstalledApp& app, size_t seed = 0);

} // namespace qv
