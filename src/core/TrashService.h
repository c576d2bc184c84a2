#pragma once

#include "core/ScanModel.h"

#include <qcoro/qcorotask.h>

#include <string>

namespace qv::TrashService {

struct Snapshot {
    int count = 0; // items directly in the Trash folder
    qint64 size = 0; // their summed allocated size
    bool accessible = true; // whether the Trash folder could be read
    bool operator==(const Snapshot&) const = default;
};

// The profile's Trash folder (its files folder on Linux), as a path.
Path folder();

// Whether the normalised path lies strictly inside a Trash: the profile's folder (normalised here) or a
// volume's own Trash.
bool contains(const Path& normalisedPath);

// contains() with the Trash folders resolved once, for a run over many paths.
class Matcher {
public:
    Matcher();
    bool contains(const Path& normalisedPath) const;

private:
    std::string m_root; // the profile's folder, normalised
    std::string m_homeFiles; // the home Trash's files folder, normalised
};

// Measures the Trash; blocking, for a worker thread. A missing Trash is an empty one.
Snapshot snapshot();

// Deletes every item of the Trash for good through the deletion engine (so exclusions, the guard and the
// failure notice apply) and returns its report. An unreadable Trash gives an empty report.
QCoro::Task<CleanReport> empty();

} // namespace qv::TrashService
