#pragma once

#include "core/ScanModel.h"

#include <QList>

#include <unordered_set>

namespace qv {

using PathSet = std::unordered_set<Path, PathHash>;

// Whether `path` lies strictly inside a member of `set` (lexically, by whole components).
bool insideAny(const Path& path, const PathSet& set);

// What one removal sends of `entries`: each path once (its first entry), leaving out the paths that lie inside
// a member of `among` (the whole selection, so a folder takes its contents with it).
QList<ScanEntry> distinctEntries(const QList<ScanEntry>& entries, const PathSet& among);
// The same with `among` the entries' own paths.
QList<ScanEntry> distinctEntries(const QList<ScanEntry>& entries);

} // namespace qv
