#pragma once

#include "core/ActivityRecord.h"
#include "core/HistoryStore.h"
#include "platform/Trash.h"
#include "support/TestTree.h"

#include <QMap>

namespace qv::test {

inline ActivityRecord activityRecord(ActivityRecord::Kind kind, const QString& title, qint64 freed = 0,
    std::optional<QMap<Path, Path>> restoreMap = std::nullopt, const QDateTime& date = {})
{
    ActivityRecord r;
    r.id = QUuid::createUuid();
    r.date = date.isValid() ? date : QDateTime(QDate(2025, 1, 5), QTime(2, 3, 4), Qt::UTC);
    r.kind = kind;
    r.title = title;
    r.detail = QStringLiteral("detail");
    r.freed = freed;
    r.itemCount = restoreMap ? int(restoreMap->size()) : 1;
    r.restoreMap = std::move(restoreMap);
    return r;
}

// A file moved to the fixture home's Trash the way the deletion engine moves it: the copy and its info file lie
// in the Trash, the former place is free.
inline std::pair<Path, Path> trashed(TestTree& tree, const QString& former, qint64 bytes = 4096)
{
    const Path place = tree.file(former, bytes);
    return { place, platform::Trash::moveToTrash(place).trashedPath.value_or(Path()) };
}

// Every former place accepted, except those with "protected" in their name.
inline HistoryStore::Validator permissiveValidator()
{
    return [](const Path& place) -> std::optional<Path> {
        if (place.native().find("protected") != std::string::npos)
            return std::nullopt;
        return place;
    };
}

} // namespace qv::test
