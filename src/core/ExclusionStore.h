#pragma once

#include "core/ScanModel.h"
#include "platform/PathText.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv {

namespace platform {
class DefaultsStore;
}

// A stored list that was not a list of texts when it was read: what was kept of it and what was not.
struct ExclusionReadProblem {
    QString key; // ExclusionStore::pathsKey or rulesKey
    int kept = 0; // texts salvaged from it (an array's texts, or one text standing alone)
    int ignored = 0; // elements that were not texts
    bool unreadable = false; // neither an array nor a text: nothing could be salvaged

    bool operator==(const ExclusionReadProblem&) const = default;
};

// Folders (with everything below them) and whole rules the user told the program to leave alone, kept in
// the defaults under "excludedPaths" and "excludedRuleIDs". Any thread may use it; the lock is held only to
// copy, test or change a list, never while the defaults are written. Every change empties the safe-scan
// cache, so nothing the user has just excluded can be cleaned from a cached scan. A stored list of the wrong
// shape keeps whatever texts it holds and is reported, never dropped in silence.
class ExclusionStore {
    using Prefixes = std::vector<std::string>;

public:
    // The excluded paths of one moment, for a walk below `root`: the same answers as isExcluded, with the
    // root resolved once. A path below the root is taken to have no links between the root and itself (the
    // tree walk never follows one); any other path is resolved as isExcluded does. Safe to copy and to use
    // from any thread; later changes of the store do not reach it.
    class Snapshot {
    public:
        bool isExcluded(const std::string& path) const;
        bool isExcluded(const Path& path) const { return isExcluded(path.native()); }
        bool empty() const { return !m_prefixes || m_prefixes->empty(); }

    private:
        friend class ExclusionStore;
        std::shared_ptr<const Prefixes> m_prefixes;
        std::string m_root; // standardized, without a trailing "/"
        std::string m_resolvedRoot; // the root through its links; empty when it could not be resolved
    };

    // isExcluded for one run over many paths: the list as it stood when the batch was made, and a parent folder
    // resolved once for siblings that follow one another, as isExcluded does on one thread. One thread at a time.
    class Batch {
    public:
        bool isExcluded(const Path& path);
        bool empty() const { return !m_prefixes || m_prefixes->empty(); }

    private:
        friend class ExclusionStore;
        std::shared_ptr<const Prefixes> m_prefixes;
        std::optional<std::string> m_lastParent;
        std::optional<std::string> m_lastResolved;
    };

    static ExclusionStore& shared();
    explicit ExclusionStore(platform::DefaultsStore& defaults);

    QStringList paths() const;
    QStringList ruleIDs() const;

    // Below (or equal to) an excluded path, compared as text; the path is also tested with its parent
    // folder resolved through symbolic links, so an excluded folder reached through a link stays excluded.
    bool isExcluded(const Path& path) const;
    Snapshot snapshot(const Path& root) const;
    Batch batch() const;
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

    // The lists that were of the wrong shape at the last reload and have not been written since.
    QList<ExclusionReadProblem> readProblems() const;
    // False while the user's exclusions cannot be known: the settings file was unreadable and set aside, or a
    // list could not be read at all. Nothing unattended may clean then.
    bool exclusionsKnown() const;

    static const QString pathsKey;
    static const QString rulesKey;

private:
    void setPathsLocked(QStringList paths);
    void wroteLocked(const QString& key); // the key's list on disk is well-formed again
    static bool matches(const Prefixes& excluded, const std::string& path);
    static bool isExcluded(const Prefixes& excluded, const Path& path);
    template <typename ResolveParent>
    static bool isExcluded(const Prefixes& excluded, const Path& path, ResolveParent&& resolveParent);

    platform::DefaultsStore& m_defaults;
    mutable std::mutex m_lock;
    QStringList m_paths;
    QStringList m_ruleIDs;
    QList<ExclusionReadProblem> m_problems;
    std::shared_ptr<const Prefixes> m_prefixes; // m_paths as bytes, each ending in "/"
};

} // namespace qv
