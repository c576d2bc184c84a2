#pragma once

#include "platform/PathText.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

// One leftover of an application that is no longer installed. Identified by its path; equal when all seven
// fields are.
struct OrphanResidue {
    enum class Reason { bundleID, teamID, nameOnly, service };

    Path url;
    qint64 size = 0;
    std::optional<QDateTime> modified;
    bool isDirectory = false;
    QString key; // the identifier or folder name it was recognised by, in the case found; groups are by it
    Reason reason = Reason::bundleID;
    bool requiresAdmin = false;

    const Path& id() const { return url; }
    // The path with a leading home folder written as "~".
    QString displayPath() const;
    bool operator==(const OrphanResidue&) const = default;
};

QString toString(OrphanResidue::Reason reason);
std::optional<OrphanResidue::Reason> orphanReasonFromString(const QString& text);
size_t qHash(const OrphanResidue& residue, size_t seed = 0);

// The leftovers that share one key; ordered by their summed size, largest first.
struct OrphanGroup {
    QString key;
    QList<OrphanResidue> residues;

    QString id() const { return key.toLower(); }
    qint64 totalSize() const;
    bool operator==(const OrphanGroup&) const = default;
};

} // namespace qv
