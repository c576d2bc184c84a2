#pragma once

#include "core/ScanModel.h"

#include <QList>

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv {

// The findings of a set of results, each distinct path once, with what de-duplicated sums need of them: where
// each path is first found, which rules list it, and which listed paths it lies strictly inside (lexically,
// by whole components, as `insideAny`). Paths are equal as `Path` compares them: "/a//b" is "/a/b".
//
// Built in one pass over the results, then read without hashing a path again. It holds views into the
// results' paths: the results must outlive it and stay unmodified, so it is rebuilt whenever they change.
class FindingIndex {
public:
    FindingIndex() = default;
    explicit FindingIndex(const QList<RuleResult>& results);
    // Moved, never copied: the keys view strings it holds.
    FindingIndex(FindingIndex&&) = default;
    FindingIndex& operator=(FindingIndex&&) = default;
    FindingIndex(const FindingIndex&) = delete;
    FindingIndex& operator=(const FindingIndex&) = delete;

    // Distinct paths, numbered in the order their first finding comes in scan order.
    int size() const { return int(m_first.size()); }
    // The id of `path`, -1 when no result lists it.
    int find(const Path& path) const;
    // Whether the path `id` lies strictly inside `folder`.
    bool liesInside(int id, const Path& folder) const;
    // The id of a result's finding.
    int id(int result, int entry) const { return m_entryIds[size_t(m_resultStart[size_t(result)] + entry)]; }

    // The first finding of a path, in scan order.
    int firstResult(int id) const { return m_first[size_t(id)].result; }
    int firstEntry(int id) const { return m_first[size_t(id)].entry; }

    // Listed paths that `id` lies strictly inside, and listed paths strictly inside `id`.
    std::pair<const int*, const int*> ancestors(int id) const { return span(m_ancestorStart, m_ancestors, id); }
    std::pair<const int*, const int*> descendants(int id) const { return span(m_descendantStart, m_descendants, id); }
    // The results that list the path, once per finding (a rule listing it twice is named twice).
    std::pair<const int*, const int*> occurrences(int id) const { return span(m_occurrenceStart, m_occurrences, id); }

    // The bytes of the results with each path counted once: see `uniqueTotal`.
    qint64 uniqueTotal(const QList<RuleResult>& results) const;

private:
    struct First {
        int result;
        int entry;
    };
    static std::pair<const int*, const int*> span(const std::vector<int>& start, const std::vector<int>& flat, int id)
    {
        const int* base = flat.data();
        return { base + start[size_t(id)], base + start[size_t(id) + 1] };
    }

    // The bytes of a path with each run of separators written as one, which compare as `Path` compares; a
    // view of the path itself when it is written so already, else of a copy kept in `spelled`.
    static std::string_view key(const Path& path, std::string& spelled);

    std::unordered_map<std::string_view, int> m_ids; // by key
    std::vector<std::string_view> m_keys; // per id
    std::deque<std::string> m_spelled; // keys that are not the paths' own bytes
    std::vector<First> m_first;
    std::vector<int> m_resultStart; // per result, where its findings' ids begin in m_entryIds
    std::vector<int> m_entryIds;
    // Per id, ranges into the flat lists (one more start than ids).
    std::vector<int> m_ancestorStart, m_ancestors;
    std::vector<int> m_descendantStart, m_descendants;
    std::vector<int> m_occurrenceStart, m_occurrences;
};

} // namespace qv
