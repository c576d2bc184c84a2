#pragma once

#include "core/InstalledApp.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace qv {

// Where an application's updates come from when the system's own tools install it.
struct UpdateSource {
    enum class Kind { package, flatpak, snap, appImage };
    Kind kind = Kind::package;
    QString name; // the Debian package, the Flatpak application id or the snap; empty for an AppImage
    bool systemWide = false; // Flatpak: the system's installation, changed only through the elevator
    std::optional<QUrl> controlFile; // AppImage: the zsync control file its update information names
    QString newSha1; // AppImage with an update: the SHA-1 (lower-case hex) the new file must have

    bool operator==(const UpdateSource&) const = default;
};

QString toString(UpdateSource::Kind kind); // "package", "flatpak", "snap", "appImage"
// The source's name as the screen shows it: "软件包", "Flatpak", "Snap", "AppImage".
QString sourceTitle(UpdateSource::Kind kind);

// The verdict on one installed application. Identified, like the application, by the path of its bundle.
struct AppUpdate {
    // available (latest, url, signature), unknown (reason) or upToDate; only the active case's payload is set.
    struct Status {
        enum class Kind { available, unknown, upToDate };
        Kind kind = Kind::unknown;
        QString latest; // available: the newer version's text
        std::optional<QUrl> url; // available: the feed item's download link, or the store page
        std::optional<QString> signature; // available from a feed: the base64 Ed25519 signature
        QString reason; // unknown: the user-visible text

        static Status available(QString latest, std::optional<QUrl> url, std::optional<QString> signature);
        static Status unknown(QString reason);
        static Status upToDate();

        bool operator==(const Status&) const = default;
    };

    InstalledApp app;
    Status status;
    std::optional<QString> storeName; // the store's name of the application; store results only
    std::optional<QString> releaseNotes;
    std::optional<qint64> downloadSize; // available only
    std::optional<UpdateSource> source; // set when the system's tools check and install it

    const Path& id() const { return app.url; }
    bool operator==(const AppUpdate& other) const { return app.url == other.app.url; }

    // available 0, upToDate 1, unknown 2: the display order's first key.
    int sortRank() const;
    // The outcome with its reason looked up; the other fields absent.
    static AppUpdate unknown(const InstalledApp& app, const char* reason);
};

QString toString(AppUpdate::Status::Kind kind); // "available", "unknown", "upToDate"

} // namespace qv
