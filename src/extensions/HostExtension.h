#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace qv {

// One registration of another application's extension, as the plug-in tool lists it. Identified by `id`
// (identifier and path); only `enabled` changes after the record is made.
struct HostExtension {
    // The families, in display order everywhere (sorting, grouping, chips).
    enum class Kind { finder, safari, quickLook, spotlight, other };

    QString id; // identifier + "@" + path
    QString identifier;
    QString version; // empty for none, "null" or "(null)"
    QString path;
    QString date; // the tool's own date text, unparsed
    std::optional<QString> extensionPoint;
    bool enabled = true;
    Kind kind = Kind::other;

    // The first path component ending in ".app" without that suffix; else the identifier.
    QString hostAppName() const;
    // The last path component without ".appex" (else without its last extension); the identifier when empty.
    QString displayName() const;
    // Family order first, then host names in the file manager's order (caseless, digit runs by value).
    static bool sortsBefore(const HostExtension& a, const HostExtension& b);

    static QList<Kind> allKinds();
    // Looked up for localisation.
    static QString title(Kind kind);
    static QString symbol(Kind kind);

    bool operator==(const HostExtension&) const = default;
};

QString toString(HostExtension::Kind kind);
std::optional<HostExtension::Kind> extensionKindFromString(const QString& text);

} // namespace qv
