#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace qv {

// One registration of another application's extension, as the plug-in tool lists it. Identified by `id`
// (identifier and path); only `enabled` changes after the record is made.
struct HostExtension {
    // The families, in display order everywhere (sorting, grouping, chips). `desktop` (the desktop shell's own
    // extensions) is a family only where the profile's markers name it.
    enum class Kind { finder, safari, quickLook, spotlight, desktop, other };

    QString id; // identifier + "@" + path
    QString identifier;
    QString version; // empty for none, "null" or "(null)"
    QString path;
    QString date; // the tool's own date text, unparsed
    std::optional<QString> extensionPoint;
    bool enabled = true;
    Kind kind = Kind::other;
    // What the tool says beyond the line grammar, in tagged fields between the identifier and the date: the
    // owning application's name ("app=") and why the registration cannot be switched here ("locked=", a code
    // of lockReason); both empty when the tool says nothing.
    QString appName;
    QString lockCode;

    // The first path component ending in ".app" without that suffix; else the tool's application name; else
    // the identifier.
    QString hostAppName() const;
    // The last path component without ".appex" (else, for a file, without its last extension; a folder, written
    // with a trailing "/", keeps its whole name); the identifier when empty.
    QString displayName() const;
    bool switchable() const { return lockCode.isEmpty(); }
    // A file the desktop cannot read as this kind of extension: listed, flagged, never switched.
    bool unreadable() const { return lockCode.startsWith(QLatin1String("unreadable")); }
    // Why the switch is off limits, in words true here (looked up); none for a switchable record.
    std::optional<QString> lockReason() const { return lockReason(lockCode); }
    static std::optional<QString> lockReason(const QString& code);
    // Family order first, then host names in the file manager's order (caseless, digit runs by value).
    static bool sortsBefore(const HostExtension& a, const HostExtension& b);

    // The families of this profile, in display order.
    static QList<Kind> allKinds();
    // Looked up for localisation.
    static QString title(Kind kind);
    static QString symbol(Kind kind);

    bool operator==(const HostExtension&) const = default;
};

QString toString(HostExtension::Kind kind);
std::optional<HostExtension::Kind> extensionKindFromString(const QString& text);

} // namespace qv
