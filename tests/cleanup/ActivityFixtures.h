#pragma once

#include "core/ActivityRecord.h"
#include "core/HistoryStore.h"
#include "core/TrashService.h"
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

// A file that was moved to the fixture Trash: the copy lies in the Trash, the former place is free.
inline std::pair<Path, Path> trashed(TestTree& tree, const QString& former, qint64 bytes = 4096)
{
    const Path place = tree.path(former);
    const Path copy = TrashService::folder() / place.filename();
    tree.file(QString::fromStdString(copy.native()), bytes);
    tree.folder(QString::fromStdString(place.parent_path().native()));
    return { place, copy };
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
