#pragma once

#include "core/ScanModel.h"
#include "duplicates/FileStamp.h"
#include "platform/PathText.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <optional>

namespace qv {

// The photo library on this system: the profile's photo folder, walked like a folder scan (image extensions,
// no hidden entries, no links, exclusions and media libraries left out). An asset's id is its path relative
// to the folder; its creation date is the file's modification time. Deleted photos go to the Trash, which
// stands for "Recently Deleted".
class PhotoLibrary {
public:
    struct Asset {
        QString id;
        Path path;
        std::optional<QDateTime> created;
        FileStamp stamp; // its file as the walk read it
        qint64 bytes = 0; // allocated on disk
    };

    explicit PhotoLibrary(Path folder);
    // The library of the profile's photo folder.
    static PhotoLibrary current();

    const Path& folder() const { return m_folder; }

    // Every image of the folder, newest first (undated last, then in walk order). Pixel sizes are not read.
    QList<Asset> assets() const;
    // The file of an id, when it names one inside the folder.
    std::optional<Path> pathOf(const QString& id) const;
    // The id's file as it is now; none when the id names no regular file of the folder.
    std::optional<FileStamp> stampOf(const QString& id) const;

    // A rendition covering `target` (aspect fill), none when the id or its image is unreadable.
    QImage rendition(const QString& id, QSize target) const;

    struct Removal {
        bool ok = false;
        std::optional<QString> message; // with failedIds: the system's reason for the first of them
        int deleted = 0; // photos that went to the Trash, also when another one failed
        QStringList failedIds; // photos whose move into the Trash failed; they are where they were
        // The run as a removal: what went to the Trash (with its Trash map, for put-back) and what failed.
        CleanReport report;
    };
    // Every existing id's file passes the deletion guard (a refusal moves nothing), then each goes to the
    // Trash; one that cannot be moved (a read-only folder) is kept in failedIds and the others still go, the
    // whole removal then failing with the first reason. Ids that no longer exist are left out (and not counted);
    // none existing gives "所选照片已不存在".
    Removal remove(const QStringList& ids) const;

private:
    Path m_folder;
};

} // namespace qv
