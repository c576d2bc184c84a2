#pragma once

#include "core/ScanModel.h"
#include "platform/PathText.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv {

namespace platform {
class DefaultsStore;
}

// Folders (with everything below them) and whole rules the user told the program to leave alone, kept in
// the defaults under "excludedPaths" and "excludedRuleIDs". Any thread may use it; the lock is held only to
// copy, test or change a list, never while the defaults are written. Every change empties the safe-scan
// cache, so nothing the user has just excluded can be cleaned from a cached scan.
class ExclusionStore {
public:
    static ExclusionStore& shared();
    explicit ExclusionStore(platform::DefaultsStore& defaults);

    QStringList paths() const;
    QStringList ruleIDs() const;

    // Below (or equal to) an excluded path, compared as text; the path is also tested with its parent
    // folder resolved through symbolic links, so an excluded folder reached through a link stays excluded.
    bool isExcluded(const Path& path) const;
    bool isRuleExcluded(const QString& id) const;
    // The rules in order, without those whose id is excluded.
    QList<ScanRule> withoutExcludedRules(const QList<ScanRule>& rules) const;

    // Refuses "" and "/" (false, nothing written); true when the path was appended. Keeps the list sorted.
    bool addPath(const QString& path);
    void removePath(const QString& path);
    void addRule(const QString& id);
    void removeRule(const QString& id);

    // Reads both lists again from the defaults (a test's fresh home).
    void reload();

    static const QString pathsKey;
    static const QString rulesKey;

private:
    using Prefixes = std::vector<std::string>;
    void setPathsLocked(QStringList paths);
    bool matches(const Prefixes& excluded, const std::string& path) const;

    platform::DefaultsStore& m_defaults;
    mutable std::mutex m_lock;
    QStringList m_paths;
    QStringList m_ruleIDs;
    std::shared_ptr<const Prefixes> m_prefixes; // m_paths as bytes, each ending in "/"
};

} // namespace qv
