#pragma once

#include "spacemap/SpaceScanner.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

// One entry of the scan cache's index.
struct SpaceCacheMeta {
    QString id; // upper-case UUID text, also the record file's name without ".plist"
    QString rootPath; // the scanned root's resolved path, as path text
    qint64 total = 0;
    QDateTime scannedAt;
    bool operator==(const SpaceCacheMeta&) const = default;
};

// The cache's files are binary property lists of exactly two shapes, written and read here without a general
// property-list tree (a record holds a few entries per folder: a million folders must stay cheap). Names are
// path text, so names that are not UTF-8 survive. Decoding is strict: a wrong type, a missing key, a bad offset
// or anything out of bounds gives none; it never reads outside the bytes it was given.
namespace SpaceCacheCoding {

// Largest record and index files read or written.
inline constexpr qint64 maxRecordBytes = qint64(1) << 30;
inline constexpr qint64 maxIndexBytes = qint64(1) << 20;

// A snapshot as a record dictionary (rootPath, total, folderNames, folderParents, folderTotals, folderCategories,
// scannedAt, scannedFiles, scannedDirs, skipNoise); none when it would exceed maxRecordBytes. The four folder
// arrays hold one entry per recorded folder, every folder after the one it hangs under: its name relative to
// that folder (a whole path for a folder with none above it), that folder's position (its own for none), its total
// and its categories. No folder's whole path is written, so a record grows with the folders, not their depth;
// equal numbers and equal category dictionaries are written once.
std::optional<QByteArray> encodeRecord(const SpaceSnapshot& snapshot);
// The snapshot a record holds (`cancelled` false); category keys that name no category are dropped. Records of
// the earlier layout (totals and categories as dictionaries keyed by whole paths) still decode.
std::optional<SpaceSnapshot> decodeRecord(const QByteArray& bytes);

// The index: an array of {id, rootPath, total, scannedAt} dictionaries, in the order given.
std::optional<QByteArray> encodeIndex(const QList<SpaceCacheMeta>& entries);
// None as well when an entry's id is not a UUID's text: ids name files, and must never name another one.
std::optional<QList<SpaceCacheMeta>> decodeIndex(const QByteArray& bytes);
bool isUuidText(const QString& id);

} // namespace SpaceCacheCoding

} // namespace qv
