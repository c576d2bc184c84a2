#pragma once

#include "spacemap/SpaceCacheCoding.h"
#include "spacemap/SpaceScanner.h"

#include <QList>

#include <mutex>
#include <optional>

namespace qv {

// The last finished scans of at most eight roots, one record file each plus "index.plist", in "SpaceCache" under
// the application's support folder. Never reports an error: what cannot be read is an empty cache, and a save
// that fails leaves the root's previous record usable (the new record is written before the old one goes).
// Every load and save holds the one process-wide cache lock from its first look at the index to its last file
// operation; a caller reading the index for the recent-scans list holds lock() around loadIndex().
namespace SpaceCache {

std::mutex& lock();

// The cache folder; none when the host has no support folder. Not created here.
std::optional<Path> directory();
std::optional<Path> recordURL(const QString& id);

// Newest first (stable among equal times); empty when the index is missing or unreadable. Takes no lock.
QList<SpaceCacheMeta> loadIndex();

// The cached scan of a root (resolved first, so a trailing "/", dots or a link find the same entry).
std::optional<SpaceSnapshot> load(const Path& root);

// Stores a finished scan as its root's entry; a cancelled scan is not stored, an empty one drops the entry.
void save(const SpaceSnapshot& snapshot);

// Removes the root's record, if any: a finished scan of an emptied folder leaves no stale size in the list.
void forget(const Path& root);

} // namespace SpaceCache

} // namespace qv
