#pragma once

#include "core/ScanToken.h"
#include "largefiles/LargeFile.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>

// Finds every regular file at or above a size threshold below a list of folders, reading metadata only and
// changing nothing. Hidden entries, package contents, media libraries and link targets are never walked;
// excluded entries are walked but neither counted nor collected. What cannot be examined (an unreadable or
// vanished folder, unreadable metadata, a stop, more than 50,000 counted entries in one root) makes the
// result incomplete; nothing else is reported. Also called by Care Scan, so the forms below stay as they are.
namespace qv::LargeFileScanner {

// Decimal units, like every size the screens show: a file of exactly 100,000,000 bytes shows as "100 MB" and
// is at or above "≥ 100 MB".
enum class Threshold : qint64 {
    medium = 100'000'000,
    large = 500'000'000,
    huge = 1'000'000'000,
};
const QList<Threshold>& allThresholds();
constexpr qint64 bytes(Threshold t)
{
    return qint64(t);
}

struct ScanResult {
    QList<LargeFile> files; // largest first; equal sizes in the order the roots finished, then walk order
    bool incomplete = false;
};

// Entries examined per root at most.
constexpr int entryLimit = 50000;

// Walks every root in parallel on the I/O pool; progress (finished roots / roots) is called on the GUI
// thread, queued, and the last report (1.0) comes before the result. No roots: an empty complete result at
// once, without progress. A file (device and inode) reached by two names, in one root or two, is listed once
// (from the root that finished first, by its first name there) with its other names in `otherNames`.
QCoro::Task<ScanResult> scan(
    qint64 threshold, QList<Path> roots, ScanTokenPtr token, std::function<void(double)> progress = {});

// One root, on the calling thread: its large files in walk order (hard links once), and whether the walk was
// incomplete. Sizes are allocated bytes.
ScanResult scanRoot(const Path& root, qint64 threshold, const ScanTokenPtr& token);

// The profile's default folders that exist, in the profile's order.
QList<Path> defaultRoots();

} // namespace qv::LargeFileScanner
