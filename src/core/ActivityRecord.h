#pragma once

#include "core/ScanModel.h"
#include "platform/PathText.h"
#include "platform/Trash.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace qv {

// One entry of the activity history: what a feature removed, disabled or changed.
struct ActivityRecord {
    enum class Kind {
        cleanup,
        uninstall,
        optimize,
        careScan,
        privacy,
        duplicates,
        similarImages,
        largeFiles,
        mail,
        loginItem,
        updater,
    };

    QUuid id;
    QDateTime date; // UTC, whole seconds in the file
    Kind kind = Kind::cleanup;
    QString title;
    QString detail;
    qint64 freed = 0; // lowered by put-backs, never below 0
    int itemCount = 0;
    std::optional<QMap<Path, Path>> restoreMap; // former path -> path of the copy in the Trash
    std::optional<int> restoredCount;
    // Former path -> what its Trash entry was made as; only a Trash entry that still matches is the record's own.
    // Records written before it was kept have none: their entries are judged by the info file's Path= alone.
    std::optional<QMap<Path, platform::Trash::EntryIdentity>> restoreIdentities;
    // How many of the items the action removed this record cannot put back: Trash entries past the history's
    // bounds, or removals that leave nothing to put back (saved networks). Absent when there are none; records
    // written before it was kept have none.
    std::optional<int> unrestorableCount;

    bool operator==(const ActivityRecord&) const = default;

    // A new record of a removal run, dated now: freed bytes and item count from the report, and its Trash
    // map as the restore map (with the identities of its entries) when anything went to the Trash.
    static ActivityRecord fromReport(Kind kind, const QString& title, const QString& detail, const CleanReport& report);
    // The same with the detail `detailFormat` filled with the removed count ({0}) and the failure count ({1}).
    static ActivityRecord fromRemoval(
        Kind kind, const QString& title, const QString& detailFormat, const CleanReport& report);

    // The file's form of a date: UTC, whole seconds, such as 2025-01-31T08:30:00Z.
    static QString fileDate(const QDateTime& date);
    // The file's object form; absent optionals are left out.
    QJsonObject toJson() const;
    // Strict: the seven required keys with their types, a known kind, an internet date-time without
    // fractional seconds; the optional keys may be missing or null. None on anything else.
    // "restoreIdentities" is an array with one text per restore entry in the map's order:
    // "<device> <inode> <DeletionDate as written>", or "" for an entry without one; its length must be the map's.
    // Kept out of "restoreMap" so that a reader which knows only the map still reads the file.
    // "unrestorableCount", when present, is a whole number from 0 up.
    static std::optional<ActivityRecord> fromJson(const QJsonObject& object);
    // The "restoreIdentities" texts; empty when no entry has an identity.
    QStringList identityTexts() const;
};

QString toString(ActivityRecord::Kind kind);
std::optional<ActivityRecord::Kind> activityKindFromString(const QString& text);

} // namespace qv
