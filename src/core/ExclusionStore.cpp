/*
 * Holds the excluded folders and rule ids in memory and tests paths against them. Folders are kept
 * twice, as stored texts and as prefixes ending in "/", which are replaced as a whole so that
 * readers can go on with the list they took. A path test compares the text first and then, if
 * needed, the path with its parent resolved through links. A change updates memory under the lock,
 * writes a copy to the defaults without it, and empties the scan cache last.
 */
#include "core/ExclusionStore.h"

#include "core/MediaGuard.h"
#include "core/SafeScanCache.h"
#include "platform/DefaultsStore.h"

#include <QDir>
#include <QJsonArray>

#include <climits>
#include <cstdlib>

namespace qv {

const QString ExclusionStore::pathsKey = QStringLiteral("excludedPaths");
const QString ExclusionStore::rulesKey = QStringLiteral("excludedRuleIDs");

namespace {

std::optional<std::string> realParent(const std::string& parent)
{
    char buf[PATH_MAX];
    if (::realpath(parent.c_str(), buf))
        return std::string(buf);
    return std::nullopt;
}

// The parent folder resolved through symbolic links, cached per thread: scans test many siblings in a row.
std::optional<std::string> resolvedParent(const std::string& parent)
{
    thread_local std::string lastParent;
    thread_local std::optional<std::string> lastResolved;
    if (parent == lastParent)
        return lastResolved;
    lastParent = parent;
    lastResolved = realParent(parent);
    return lastResolved;
}

// The texts of a stored list, salvaged from a wrong shape where possible; a problem when the shape was wrong.
QStringList readList(const platform::DefaultsStore& defaults, const QString& key, QList<ExclusionReadProblem>& problems)
{
    const std::optional<QJsonValue> value = defaults.value(key);
    if (!value)
        return {};
    QStringList out;
    // An array ["/a", 5, "/b"] gives two texts with kept 2 and ignored 1; a lone text gives kept
    // 1; a number or an object gives an empty list marked unreadable. A well-formed array leaves
    // without a report.
    ExclusionReadProblem problem { key };
    if (value->isArray()) {
        for (const QJsonValue& e : value->toArray()) {
            if (e.isString())
                out.append(e.toString());
            else
                ++problem.ignored;
        }
        if (problem.ignored == 0)
            return out;
    } else if (value->isString()) {
        out.append(value->toString());
    } else {
        problem.unreadable = true;
    }
    problem.kept = int(out.size());
    problems.append(problem);
    return out;
}

} // namespace

ExclusionStore& ExclusionStore::shared()
{
    static ExclusionStore instance(platform::DefaultsStore::standard());
    return instance;
}

ExclusionStore::ExclusionStore(platform::DefaultsStore& defaults)
    : m_defaults(defaults)
{
    reload();
}

void ExclusionStore::reload()
{
    QList<ExclusionReadProblem> problems;
    QStringList paths = readList(m_defaults, pathsKey, problems);
    QStringList rules = readList(m_defaults, rulesKey, problems);
    std::scoped_lock lock(m_lock);
    setPathsLocked(std::move(paths));
    m_ruleIDs = std::move(rules);
    m_problems = std::move(problems);
}

QList<ExclusionReadProblem> ExclusionStore::readProblems() const
{
    std::scoped_lock lock(m_lock);
    return m_problems;
}

bool ExclusionStore::exclusionsKnown() const
{
    if (m_defaults.setAsideFile())
        return false;
    std::scoped_lock lock(m_lock);
    return std::none_of(
        m_problems.cbegin(), m_problems.cend(), [](const ExclusionReadProblem& p) { return p.unreadable; });
}

// The caller holds the lock and has just written the list successfully.
void ExclusionStore::wroteLocked(const QString& key)
{
    m_problems.removeIf([&key](const ExclusionReadProblem& p) { return p.key == key; });
}

void ExclusionStore::setPathsLocked(QStringList paths)
{
    // A new vector for each change, since batches and snapshots may still be reading the old one
    // through their pointers.
    auto prefixes = std::make_shared<Prefixes>();
    for (const QString& p : paths) {
        // An empty text would end up as "/" below and exclude every absolute path.
        if (p.isEmpty())
            continue;
        std::string bytes = pathFromUtf8(p).native();
        // A stored trailing "/" means the same folder.
        while (bytes.size() > 1 && bytes.back() == '/')
            bytes.pop_back();
        // The root already ends in "/"; a second one would keep it from matching "/a".
        if (bytes != "/")
            bytes.push_back('/');
        prefixes->push_back(std::move(bytes));
    }
    m_paths = std::move(paths);
    m_prefixes = std::move(prefixes);
}

QStringList ExclusionStore::paths() const
{
    std::scoped_lock lock(m_lock);
    return m_paths;
}

QStringList ExclusionStore::ruleIDs() const
{
    std::scoped_lock lock(m_lock);
    return m_ruleIDs;
}

// The closing "/" keeps whole names apart: "/a/b/" matches "/a/b" and "/a/b/c" but not "/a/bc".
bool ExclusionStore::matches(const Prefixes& excluded, const std::string& path)
{
    for (const std::string& prefix : excluded) {
        // Equal to the folder itself, or below it.
        if (path.size() + 1 == prefix.size() && prefix.compare(0, path.size(), path) == 0)
            return true;
        if (path.size() >= prefix.size() && path.compare(0, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

bool ExclusionStore::isExcluded(const Path& path) const
{
    std::shared_ptr<const Prefixes> excluded;
    {
        // Just the pointer is copied under the lock; the comparison and a possible realpath call
        // run without it.
        std::scoped_lock lock(m_lock);
        excluded = m_prefixes;
    }
    return isExcluded(*excluded, path);
}

bool ExclusionStore::isExcluded(const Prefixes& excluded, const Path& path)
{
    return isExcluded(excluded, path, resolvedParent);
}

template <typename ResolveParent>
bool ExclusionStore::isExcluded(const Prefixes& excluded, const Path& path, ResolveParent&& resolveParent)
{
    if (excluded.empty())
        return false;
    const Path standard = standardizedPath(path);
    if (matches(excluded, standard.native()))
        return true;
    if (!standard.has_parent_path() || standard.parent_path() == standard)
        return false;
    // The item's own name is not resolved, so a link is judged by where it lies and not by its
    // target. With "/data/keep" excluded and "/link" leading to "/data", "/link/keep" becomes
    // "/data/keep" and matches.
    const std::optional<std::string> parent = resolveParent(standard.parent_path().native());
    if (!parent || *parent == standard.parent_path().native())
        return false;
    return matches(excluded, (Path(*parent) / standard.filename()).native());
}

ExclusionStore::Batch ExclusionStore::batch() const
{
    Batch b;
    std::scoped_lock lock(m_lock);
    b.m_prefixes = m_prefixes;
    return b;
}

bool ExclusionStore::Batch::isExcluded(const Path& path)
{
    if (empty())
        return false;
    return ExclusionStore::isExcluded(*m_prefixes, path, [this](const std::string& parent) {
        // The empty optional differs from any text, so the first call resolves. A failed
        // resolution is remembered too.
        if (m_lastParent != parent) {
            m_lastParent = parent;
            m_lastResolved = realParent(parent);
        }
        return m_lastResolved;
    });
}

ExclusionStore::Snapshot ExclusionStore::snapshot(const Path& root) const
{
    Snapshot s;
    {
        std::scoped_lock lock(m_lock);
        s.m_prefixes = m_prefixes;
    }
    s.m_root = standardizedPath(root).native();
    // The root folder is held as an empty text so that a child's "/" stands at index
    // m_root.size(), here 0.
    if (s.m_root == "/")
        s.m_root.clear();
    char buf[PATH_MAX];
    if (::realpath(s.m_root.empty() ? "/" : s.m_root.c_str(), buf)) {
        s.m_resolvedRoot = buf;
        if (s.m_resolvedRoot == "/")
            s.m_resolvedRoot.clear();
    } else {
        // With both roots equal, isExcluded() skips the comparison through the resolved root.
        s.m_resolvedRoot = s.m_root;
    }
    return s;
}

bool ExclusionStore::Snapshot::isExcluded(const std::string& path) const
{
    if (empty())
        return false;
    // Strictly below the root: the parent resolves to the resolved root followed by the same names.
    if (path.size() > m_root.size() + 1 && path[m_root.size()] == '/' && path.compare(0, m_root.size(), m_root) == 0
        && path.find("/./") == std::string::npos && path.find("/../") == std::string::npos && path.back() != '/') {
        if (matches(*m_prefixes, path))
            return true;
        if (m_resolvedRoot == m_root)
            return false;
        // With root "/u/link" leading to "/data", "/u/link/a" becomes "/data/a", without a
        // realpath call.
        std::string resolved = m_resolvedRoot;
        resolved.append(path, m_root.size(), std::string::npos);
        return matches(*m_prefixes, resolved);
    }
    // The root itself, paths outside it and texts with "/./", "/../" or a closing "/" come here,
    // where the path is standardized and its parent resolved.
    return ExclusionStore::isExcluded(*m_prefixes, Path(path));
}

bool ExclusionStore::isRuleExcluded(const QString& id) const
{
    std::scoped_lock lock(m_lock);
    return m_ruleIDs.contains(id);
}

QList<ScanRule> ExclusionStore::withoutExcludedRules(const QList<ScanRule>& rules) const
{
    QList<ScanRule> out;
    out.reserve(rules.size());
    // Held for the whole loop so that all rules are judged by one state of the list.
    std::scoped_lock lock(m_lock);
    for (const ScanRule& r : rules)
        if (!m_ruleIDs.contains(r.id))
            out.append(r);
    return out;
}

bool ExclusionStore::addPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    Path p = pathFromUtf8(path);
    if (p.is_relative())
        p = pathFromUtf8(QDir::currentPath()) / p;
    const Path normal = standardizedPath(p);
    if (normal.empty() || normal == Path("/"))
        return false;
    const QString text = QString::fromStdString(normal.native());
    bool added = false;
    QStringList copy;
    {
        std::scoped_lock lock(m_lock);
        // Edited as a copy and passed to setPathsLocked(), because the prefixes must follow any
        // change of the texts.
        QStringList list = m_paths;
        if (!list.contains(text)) {
            list.append(text);
            list.sort(Qt::CaseSensitive);
            added = true;
        }
        setPathsLocked(list);
        copy = m_paths;
    }
    // Written even when the path was already listed, which puts a salvaged list back in good
    // shape. If the write fails, the change stays in memory and a read problem stays reported.
    if (m_defaults.setStringList(pathsKey, copy)) {
        std::scoped_lock lock(m_lock);
        wroteLocked(pathsKey);
    }
    // Emptied after the list has changed; if emptied earlier, a scan could store a result made
    // with the old list.
    if (added)
        SafeScanCache::shared().clear();
    return added;
}

void ExclusionStore::removePath(const QString& path)
{
    QStringList copy;
    bool removed = false;
    {
        std::scoped_lock lock(m_lock);
        QStringList list = m_paths;
        // Compares the stored text exactly: with "/a" listed, "/a/" removes nothing.
        removed = list.removeAll(path) > 0;
        setPathsLocked(list);
        copy = m_paths;
    }
    if (m_defaults.setStringList(pathsKey, copy)) {
        std::scoped_lock lock(m_lock);
        wroteLocked(pathsKey);
    }
    if (removed)
        SafeScanCache::shared().clear();
}

void ExclusionStore::addRule(const QString& id)
{
    QStringList copy;
    bool added = false;
    {
        std::scoped_lock lock(m_lock);
        if (!m_ruleIDs.contains(id)) {
            // Ids stay in order of addition, unlike the sorted paths, and have no derived prefixes
            // to rebuild.
            m_ruleIDs.append(id);
            added = true;
        }
        copy = m_ruleIDs;
    }
    if (m_defaults.setStringList(rulesKey, copy)) {
        std::scoped_lock lock(m_lock);
        wroteLocked(rulesKey);
    }
    if (added)
        SafeScanCache::shared().clear();
}

void ExclusionStore::removeRule(const QString& id)
{
    QStringList copy;
    bool removed = false;
    {
        std::scoped_lock lock(m_lock);
        removed = m_ruleIDs.removeAll(id) > 0;
        copy = m_ruleIDs;
    }
    // An unknown id still rewrites the list, but leaves the scan cache as it is.
    if (m_defaults.setStringList(rulesKey, copy)) {
        std::scoped_lock lock(m_lock);
        wroteLocked(rulesKey);
    }
    if (removed)
        SafeScanCache::shared().clear();
}

} // namespace qv
