#pragma once

#include "platform/PathText.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

// One file of a group of identical content. Its identity is its path; equal when all three fields are.
struct DuplicateFile {
    Path url; // as the walk produced it, below one of the roots
    qint64 size = 0; // logical size
    std::optional<QDateTime> modified; // content modification at scan time

    bool operator==(const DuplicateFile&) const = default;
};

size_t qHash(const DuplicateFile& file, size_t seed = 0);

// Files of identical content, identified by `hash`: the size in decimal digits, "-", and the 64 lowercase hex
// digits of the SHA-256 of the whole content. Two or more files, oldest first.
struct DuplicateGroup {
    QString hash;
    qint64 size = 0; // of one file
    QList<DuplicateFile> files;

    bool operator==(const DuplicateGroup&) const = default;
    // What removing every file but one would free.
    qint64 reclaimable() const { return size * std::max<qint64>(files.size() - 1, 0); }
};

} // namespace qv
