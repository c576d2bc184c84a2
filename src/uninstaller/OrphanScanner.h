#pragma once

#include "core/ScanToken.h"
#include "platform/PathText.h"
#include "uninstaller/OrphanResidue.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The leftovers of applications that are gone: entries directly inside the profile's data folders named after
// an identifier nothing present claims, then large old folders whose plain names match nothing present. Reads
// only; never changes anything on disk.
namespace qv::OrphanScanner {

struct ParsedKey {
    QString raw; // the name as found
    QString key; // the identifier left after the suffixes, a trailing UUID, "group." and a team prefix
    std::optional<QString> teamID;
    bool grouped = false;

    bool operator==(const ParsedKey&) const = default;
};

// The constant tables (lower case).
const QSet<QString>& reverseDomainRoots();
const QSet<QString>& protectedIdentifiers();
const QStringList& protectedSubstrings();
const QStringList& protectedPrefixes();
// The profile's folder names never reported by name.
QSet<QString> protectedNames();
const QStringList& genericNameWords();

ParsedKey parseKey(const QString& name);
bool hasReverseDomainRoot(const QString& identifier);
// The identifier and its shorter dotted prefixes, longest first, down to two pieces.
QStringList prefixCandidates(const QString& identifier);
bool isProtected(const QString& key);
bool matchesKnownName(const QString& name, const QSet<QString>& lowerNames);
// The short title of a group key: its last dotted piece.
QString lastComponent(const QString& text);

// ---- What counts as present

struct KnownIdentities {
    QSet<QString> bundleIDs;
    QSet<QString> names;
    QSet<QString> teamIDs;
    QSet<QString> groupIDs;
    // Lower-case names of applications removed with their settings kept (packages left as configuration
    // files): folders of these names are theirs.
    QSet<QString> removedNames;
    std::function<bool(const QString&)> isInstalled;
    // The bundle identifiers of at least five characters with a dot (the substring rule's), worked out once by
    // knownIdentities; isKnown derives them when this is empty.
    QStringList matchableIDs;
};

// A background job or autostart entry whose program exists.
struct LiveService {
    QStringList associatedBundleIDs;
    std::optional<QString> label; // kept only when reverse-domain
    std::optional<Path> appURL; // the application bundle that holds the program

    bool operator==(const LiveService&) const = default;
};

// Whether an identifier names an application the host can start: on this host a desktop entry of that id whose
// program exists, or an installed Flatpak of that id. Answers are cached per instance (one scan).
class Registry {
public:
    Registry();
    bool isRegistered(const QString& bundleID);
    // Installed Flatpak application and runtime ids.
    const QSet<QString>& flatpaks() const { return m_flatpaks; }

private:
    QSet<QString> m_flatpaks;
    QHash<QString, bool> m_answers;
    QList<Path> m_entryFolders;
};

// The program a job or entry file runs: a property list's Program or first ProgramArguments; a unit's ExecStart
// or a desktop entry's Exec (bare names resolved on PATH). "flatpak run <id>" is reported as that form.
std::optional<QString> programPath(const Path& file);
// Whether that program is present: an existing file, or "flatpak run <id>" of an installed id.
bool programExists(const QString& program, const QSet<QString>& flatpaks);
std::optional<Path> enclosingApp(const QString& program);
bool isReverseDomainLabel(const QString& label);
QList<LiveService> liveServices(const std::optional<QList<Path>>& folders, const QSet<QString>& flatpaks);
QStringList bundleNames(const Path& bundle);

KnownIdentities knownIdentities(std::function<bool(const QString&)> isInstalled, Registry* registry = nullptr);
bool isKnown(const ParsedKey& key, const KnownIdentities& known);

// ---- The scan

struct ScanOptions {
    // Milliseconds on a monotonic clock; the deadline runs on it.
    std::function<qint64()> clock;
    qint64 timeLimitMs = 60'000;
    // Identities to use instead of collecting them (tests).
    std::optional<KnownIdentities> identities;
};

// Blocking; for a worker thread. Sorted by size, largest first, ties in the order found. A stop through the
// token, the application-wide flag or the time limit ends it with what was found; the time limit also cancels
// the token, so the caller reports the result as incomplete. Both are also watched inside each measurement.
QList<OrphanResidue> scan(const ScanTokenPtr& token = nullptr, ScanOptions options = {});

} // namespace qv::OrphanScanner
