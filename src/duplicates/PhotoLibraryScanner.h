#pragma once

#include "core/ScanToken.h"
#include "duplicates/KeeperPick.h"
#include "duplicates/PhotoLibrary.h"
#include "platform/standin/PhotoAuthorization.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace qv {

struct PhotoAssetItem {
    QString id;
    std::optional<QDateTime> created;
    qint64 width = 0; // of the full photo
    qint64 height = 0;
    double sharpness = 0;
    FileStamp stamp; // the asset's file as the scan read it: a deletion checks it is still that file
    qint64 bytes = 0; // allocated on disk

    qint64 pixels() const { return width * height; }
    KeeperPick::Facts keeperFacts() const;
    // Best first, by KeeperPick::keepsBefore: the same rule as the folder mode's.
    static bool sortsBefore(const PhotoAssetItem& a, const PhotoAssetItem& b);
    bool operator==(const PhotoAssetItem&) const = default;
};

struct PhotoSimilarGroup {
    QString id; // "photos-" and 16 hex digits, from the set of member ids alone
    QList<PhotoAssetItem> assets; // at least two, best first

    static PhotoSimilarGroup make(QList<PhotoAssetItem> assets);
    // More photos first, then the larger best photo.
    static bool sortsBefore(const PhotoSimilarGroup& a, const PhotoSimilarGroup& b);
};

// Look-alike photos among the newest of the photo library, with the library operations the similar-photos
// screen needs. The scan itself neither asks for nor checks access.
namespace PhotoLibraryScanner {

struct Options {
    qint64 maxAssets = 800;
    float threshold = 0.32f;
};

constexpr int renditionSide = 256;

QCoro::Task<platform::PhotoAuthorization::Status> requestAuthorization();

// Runs runScan on the I/O pool; progress arrives on the GUI thread, queued, before the result.
QCoro::Task<QList<PhotoSimilarGroup>> scan(
    Options options, ScanTokenPtr token, std::function<void(double)> progress = {});
QList<PhotoSimilarGroup> runScan(const PhotoLibrary& library, const Options& options, const ScanTokenPtr& token,
    const std::function<void(double)>& progress = {});

QCoro::Task<QImage> loadThumbnail(QString id, QSizeF targetSize);

// The ids' files as they are now, on the I/O pool; an id whose file is gone is left out.
QCoro::Task<QHash<QString, FileStamp>> stamps(QStringList ids);

// (true, none) on success, else (false, the reason); with the number of photos that went to Recently Deleted.
QCoro::Task<PhotoLibrary::Removal> deleteAssets(QStringList ids);

} // namespace PhotoLibraryScanner

} // namespace qv
