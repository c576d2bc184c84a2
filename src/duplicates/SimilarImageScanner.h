#pragma once

#include "core/ScanToken.h"
#include "duplicates/SimilarImages.h"
#include "platform/FeaturePrint.h"

#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Finds images that look alike below a list of folders: collects image files (by extension, with a readable
// pixel size; the newest first when there are more than the limit), makes a feature print and a sharpness score of each
// from a rendition of at most 256 px on all cores, compares every pair (rows in parallel blocks) and joins pairs closer
// than the threshold transitively. It only reads; nothing it learns is kept. A stop while collecting gives nothing;
// while comparing, the groups joined so far.
namespace qv::SimilarImageScanner {

struct Options {
    qint64 maxImages = 10'000;
    qint64 minSize = 51'200;
    float threshold = 0.32f;
};

struct Progress {
    QString phase; // localised
    double ratio = 0;
    // Once collected (with the first "正在提取图片特征…"): the images compared and the images found; more found
    // than compared means the limit cut. Both 0 in every other report.
    qint64 compared = 0;
    qint64 found = 0;
};

constexpr int printSide = 256; // the rendition prints and sharpness are made from

// Lower-case extensions that count as images.
const QSet<QString>& imageExtensions();

// The profile's similar-image folders that exist, in order.
QList<Path> defaultRoots();

// Runs runScan on the I/O pool; every progress report arrives on the GUI thread, queued, before the result.
QCoro::Task<QList<SimilarGroup>> scan(
    QList<Path> roots, Options options, ScanTokenPtr token, std::function<void(Progress)> progress = {});

// The blocking scan; `progress` is called on the scanning threads.
QList<SimilarGroup> runScan(const QList<Path>& roots, const Options& options, const ScanTokenPtr& token,
    const std::function<void(Progress)>& progress = {});

struct Collection {
    QList<SimilarFile> files; // newest first
    qint64 found = 0; // qualifying images in all, the files taken and those the limit left out
};
// The newest maxImages qualifying files (undated last, then walk order), each file (path, and device and
// inode) once across the roots; sized by their allocation. Only those taken are opened. A stop gives nothing.
Collection collectImages(const QList<Path>& roots, qint64 maxImages, qint64 minSize, const ScanTokenPtr& token);

// The print and sharpness of one file's rendition; none when it cannot be decoded.
struct Features {
    platform::FeaturePrint print;
    double sharpness = 0;
};
std::optional<Features> featurePrint(const Path& file);

// Joins (i, j), i < j, in `sets` when the prints' distance is strictly below `threshold`: rows compared in
// parallel blocks, each block joined and `afterRow` called for its rows in order. A stop ends it between rows;
// what was joined stays. Shared by both similar-image scans, so the same files give the same groups.
void joinSimilarPrints(const std::vector<const platform::FeaturePrint*>& prints, float threshold,
    const ScanTokenPtr& token, UnionFind& sets, const std::function<void(int row, int count)>& afterRow = {});

// Compares every pair (i < j) serially, joining those whose distance is strictly below `threshold`, and
// returns the groups of two or more, ordered. A stop ends the comparison; what was joined stays.
// `afterRow` is called after each row with its index.
QList<SimilarGroup> groupSimilar(const QList<SimilarFile>& files,
    const std::function<std::optional<float>(int, int)>& distance, float threshold, const ScanTokenPtr& token,
    const std::function<void(int row, int count)>& afterRow = {});

} // namespace qv::SimilarImageScanner
