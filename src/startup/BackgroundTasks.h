#pragma once

#include "startup/LoginItem.h"

#include <QList>
#include <QString>

namespace qv::LoginItems {

// The system's background item dump as read-only records: one per record with an absolute target outside the
// profile's system prefixes, not a developer or smart-card item, first of each path and type (on this system,
// of each unit and type: a record's Identifier names its unit file); missing targets first, then enabled before
// disabled, then names caselessly. Never fails: unreadable text gives nothing.
QList<BackgroundTaskItem> parseBackgroundTasks(const QString& text);

} // namespace qv::LoginItems
