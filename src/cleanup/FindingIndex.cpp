#include "cleanup/FindingIndex.h"

#include <algorithm>

namespace qv {

namespace {

// Calls `visit` with the key of each lexical parent of the path keyed `key`, innermost first, as `insideAny`
// walks them.
template <typename Visit> void forEachParent(std::string_view key, Visit&& visit)
{
    if (key.size() > 1 && key.front() == '/') {
        // Its parents are its prefixes up to each separator, which spares building a path per parent.
        for (size_t end = key.size();;) {
            const size_t cut = key.rfind('/', end - 1);
            visit(cut == 0 ? key.substr(0, 1) : key.substr(0, cut));
            if (cut == 0)
                return;
            end = cut;
        }
    }
    Path current { std::string(key) };
    while (current.has_relative_path()) {
        Path parent = current.parent_path();
        if (parent == current)
            return;
        visit(std::string_view(parent.native()));
        current = std::move(parent);
    }
}

// Per-id lists from (id, value) pairs, as start offsets and one flat array.
void group(int count, const std::vector<std::pair<int, int>>& pairs, std::vector<int>& start, std::vector<int>& flat)
{
    start.assign(size_t(count) + 1, 0);
    for (const auto& [id, value] : pairs)
        ++start[size_t(id) + 1];
    for (size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    flat.resize(pairs.size());
    std::vector<int> next(start.begin(), start.end() - 1);
    for (const auto& [id, value] : pairs)
        flat[size_t(next[size_t(id)]++)] = value;
}

} // namespace

FindingIndex::FindingIndex(const QList<RuleResult>& results)
{
    size_t findings = 0;
    for (const RuleResult& r : results)
        findings += size_t(r.entries.size());
    m_ids.reserve(findings);
    m_entryIds.reserve(findings);
    m_resultStart.reserve(size_t(results.size()) + 1);
    std::vector<std::pair<int, int>> occurrences;
    occurrences.reserve(findings);
    for (int r = 0; r < results.size(); ++r) {
        m_resultStart.push_back(int(m_entryIds.size()));
        const QList<ScanEntry>& entries = results[r].entries;
        for (int e = 0; e < entries.size(); ++e) {
            std::string spelled;
            const std::string_view k = key(entries[e].url, spelled);
            auto at = m_ids.find(k);
            if (at == m_ids.end()) {
                const std::string_view kept = spelled.empty() ? k : std::string_view(m_spelled.emplace_back(spelled));
                at = m_ids.emplace(kept, size()).first;
                m_first.push_back(First { r, e });
                m_keys.push_back(kept);
            }
            m_entryIds.push_back(at->second);
            occurrences.emplace_back(at->second, r);
        }
    }
    m_resultStart.push_back(int(m_entryIds.size()));
    group(size(), occurrences, m_occurrenceStart, m_occurrences);

    std::vector<std::pair<int, int>> inside; // (descendant, ancestor)
    for (int id = 0; id < size(); ++id) {
        forEachParent(m_keys[size_t(id)], [this, id, &inside](std::string_view parent) {
            const auto at = m_ids.find(parent);
            if (at != m_ids.end())
                inside.emplace_back(id, at->second);
        });
    }
    group(size(), inside, m_ancestorStart, m_ancestors);
    for (auto& [descendant, ancestor] : inside)
        std::swap(descendant, ancestor);
    group(size(), inside, m_descendantStart, m_descendants);
}

std::string_view FindingIndex::key(const Path& path, std::string& spelled)
{
    const std::string_view s = path.native();
    if (s.find("//") == std::string_view::npos)
        return s;
    spelled.reserve(s.size());
    for (const char c : s) {
        if (c != '/' || spelled.empty() || spelled.back() != '/')
            spelled.push_back(c);
    }
    return spelled;
}

int FindingIndex::find(const Path& path) const
{
    std::string spelled;
    const auto at = m_ids.find(key(path, spelled));
    return at == m_ids.end() ? -1 : at->second;
}

bool FindingIndex::liesInside(int id, const Path& folder) const
{
    std::string spelled;
    const std::string_view outer = key(folder, spelled);
    bool inside = false;
    forEachParent(m_keys[size_t(id)], [&](std::string_view parent) { inside = inside || parent == outer; });
    return inside;
}

qint64 FindingIndex::uniqueTotal(const QList<RuleResult>& results) const
{
    // A path is counted with the rule that finds it first, unless it lies inside another listed path.
    std::vector<qint64> own(size_t(results.size()), 0);
    for (int id = 0; id < size(); ++id) {
        const auto [begin, end] = ancestors(id);
        if (begin == end)
            own[size_t(firstResult(id))] += results[firstResult(id)].entries[firstEntry(id)].size;
    }
    qint64 sum = 0;
    for (int r = 0; r < results.size(); ++r) {
        qint64 listedBytes = 0;
        for (const ScanEntry& e : results[r].entries)
            listedBytes += e.size;
        // Beyond the listed findings the paths are not known: that part counts as the rule found it. A rule
        // never adds more than its own total.
        const qint64 counted = own[size_t(r)] + std::max<qint64>(results[r].totalSize - listedBytes, 0);
        sum += std::min(counted, std::max<qint64>(results[r].totalSize, 0));
    }
    return sum;
}

} // namespace qv
