#pragma once

#include "platform/linux/PackageVersions.h"
#include "updates/AppUpdate.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

// The system's own update sources: Debian packages (the local package lists, never the network), Flatpak
// installations (user and system), snaps, and AppImages that carry zsync update information. Each tool is
// asked once for a whole list, through the tool map; its output is read in the C locale. Every failure is a
// verdict with its reason; nothing here installs anything.
namespace qv::SystemSources {

inline constexpr char notesNeedNetwork[] = "更新说明需联网获取";
inline constexpr char versionUnknown[] = "当前版本未知";
inline constexpr int changelogEntries = 3; // of an update: at most this many entries newer than the installed one

// The application's system source, or none: the package that lists the program of a desktop entry (followed
// through links; a shell or env wrapper counts as no program), else the package that lists the entry itself;
// a Flatpak deployment; a snap; an AppImage file. Blocking: it may read the package index and the AppImage.
std::optional<UpdateSource> sourceOf(const InstalledApp& app);

// One offered Flatpak update.
struct FlatpakUpdate {
    QString version; // may be empty: not every remote publishes it
    QString commit;
    std::optional<qint64> downloadSize;
    bool operator==(const FlatpakUpdate&) const = default;
};
// What `flatpak remote-ls --updates --columns=application,version,commit,download-size,ref` printed: the
// applications by id, and how many runtimes and extensions have updates besides.
struct FlatpakListing {
    QHash<QString, FlatpakUpdate> apps;
    int runtimes = 0;
    bool operator==(const FlatpakListing&) const = default;
};
FlatpakListing parseFlatpakUpdates(const QByteArray& output);
// `snap refresh --list`: the offered version by snap name; "All snaps up to date." reads as none.
QHash<QString, QString> parseSnapRefreshList(const QByteArray& output);
// A size as Flatpak writes it ("1.2 MB", "850.3 kB", "4 bytes"), decimal units; none when it is not one.
std::optional<qint64> parseSizeText(const QString& text);

// The answers of one round of the batch queries; an absent member was not asked or not answered.
struct Facts {
    std::optional<QHash<QString, platform::PackagePolicy>> packages;
    std::optional<FlatpakListing> flatpakUser;
    std::optional<FlatpakListing> flatpakSystem;
    std::optional<QHash<QString, QString>> snaps;
};
// Runs, concurrently and off the GUI thread, the queries the sources need: one `apt-cache policy` over every
// package, one Flatpak listing per installation in use, one `snap refresh --list`.
QCoro::Task<Facts> gather(QList<UpdateSource> sources);
Facts gatherBlocking(const QList<UpdateSource>& sources);

// The verdict on a package, Flatpak or snap from the facts. A package's installed version replaces the
// application's version text; its notes are the installed changelog's entries newer than that version, or
// notesNeedNetwork when an update has none offline. A Flatpak or snap that its tool lists has an update.
AppUpdate verdict(const InstalledApp& app, const UpdateSource& source, const Facts& facts);

// The whole check of an AppImage: its zsync control file fetched over https, its SHA-1 compared with the local
// file's. Await on the GUI thread.
QCoro::Task<AppUpdate> checkAppImage(InstalledApp app, UpdateSource source);

// ---- AppImage update information

// The bytes of an ELF file's section of that name (at most 64 KiB), or none.
std::optional<QByteArray> elfSection(const Path& file, const QByteArray& name);
// The update information of an AppImage (".upd_info"), trimmed at its first NUL; none when absent or empty.
std::optional<QString> appImageUpdateInfo(const Path& file);
// The control file of the zsync form "zsync|https://…"; none for any other form or scheme.
std::optional<QUrl> zsyncControlFile(const QString& updateInfo);

// The header of a zsync control file (the lines before the first empty one).
struct ZsyncHeader {
    QString fileName;
    QString url; // the new file's location, relative to the control file
    QString sha1; // lower-case hex
    qint64 length = -1;
    bool operator==(const ZsyncHeader&) const = default;
};
// None unless the header has a 40-digit SHA-1.
std::optional<ZsyncHeader> parseZsyncHeader(const QByteArray& data);
// The SHA-1 of a file in lower-case hex (OpenSSL EVP); none when it cannot be read.
std::optional<QString> fileSha1(const Path& file);
// A version-looking part of an AppImage file name ("Tool-2.4.1-x86_64.AppImage" gives "2.4.1"); none without.
std::optional<QString> versionInFileName(const QString& fileName);

// ---- Installing

// One progress line of a system update: which phase it reports and its percentage.
struct Progress {
    enum class Phase { download, install };
    Phase phase = Phase::download;
    double percent = 0; // 0 to 100 of that phase
    QString package; // install lines name their package; "dpkg-exec" and download lines name none
    bool operator==(const Progress&) const = default;
};
// A line of apt's status descriptor ("dlstatus:1:51.2467:Retrieving file 1 of 1", "pmstatus:vim:20.0000:…").
std::optional<Progress> parseAptStatus(const QByteArray& line);
// The last percentage in a line of Flatpak's output ("… 45%"), as the install phase; none without one.
std::optional<Progress> parseFlatpakProgress(const QByteArray& line);
// One figure for a run that downloads, then installs: the download as the first half, the install the second.
double overallPercent(const Progress& progress);

// How the system updates one group of the same kind (and, for Flatpak, the same installation): the tool's
// command and whether the elevator runs it. Packages: `apt-get install --only-upgrade -y` with apt's status on
// standard output and conffiles kept; Flatpak `update -y --noninteractive` (with --user or --system); Snap
// `refresh`. Each name after "--" where the tool takes it, so none reads as an option.
struct UpdateCommand {
    QString program;
    QStringList arguments;
    bool elevated = false;
    bool operator==(const UpdateCommand&) const = default;
};
std::optional<UpdateCommand> updateCommand(UpdateSource::Kind kind, bool systemWide, const QStringList& names);
// The package lists' refresh: `apt-get update`, elevated.
UpdateCommand refreshCommand();
// When the package lists were last refreshed, from the profile's stamps; none without a package system.
std::optional<QDateTime> listsRefreshed();
// Whether the host has a package system to refresh (the profile names its stamps and the tool is there).
bool hasPackageSystem();

} // namespace qv::SystemSources
