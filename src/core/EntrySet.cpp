/*
 * Reduces a selection to the paths a removal must name, looking up a path's parents in a hash set
 * instead of comparing entries pairwise.
 */
#include "core/EntrySet.h"

namespace qv {

bool insideAny(const Path& path, const PathSet& set)
{
    if (set.empty())
        return false;
    Path current = path;
    // For "/a/b/c" this tests "/a/b", "/a" and "/", but not the path itself, so an entry listed in
    // `among` does not rule itself out.
    while (current.has_relative_path()) {
        Path parent = current.parent_path();
        if (parent == current)
            break;
        if (set.contains(parent))
            return true;
        current = std::move(parent);
    }
    return false;
}

QList<ScanEntry> distinctEntries(const QList<ScanEntry>& entries, const PathSet& among)
{
    QList<ScanEntry> out;
    out.reserve(entries.size());
    PathSet sent;
    for (const ScanEntry& e : entries) {
        if (sent.contains(e.url) || insideAny(e.url, among))
            continue;
        sent.insert(e.url);
        out.append(e);
    }
    return out;
}

QList<ScanEntry> distinctEntries(const QList<ScanEntry>& entries)
{
    PathSet among;
    for (const ScanEntry& e : entries)
        among.insert(e.url);
    return distinctEntries(entries, among);
}

} // namespace qv
