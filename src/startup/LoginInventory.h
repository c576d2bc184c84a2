#pragma once

#include "core/InstalledApp.h"
#include "startup/LoginItem.h"

#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qv::LoginItems {

struct Inventory {
    QList<LoginItem> items; // display order
    std::optional<QString> message; // the login-application listing's failure
};

// Every login application and job with its state, process, application and health, read afresh. Never
// fails: a source that fails contributes nothing.
QCoro::Task<Inventory> loadAll();

// Links items to the installed applications (first of a bundle id wins) and marks jobs whose associated
// applications are all gone. Same items, same order. The first form scans the installed applications itself,
// on the I/O pool.
QCoro::Task<QList<LoginItem>> resolveApps(QList<LoginItem> items);
QList<LoginItem> resolveApps(QList<LoginItem> items, const QList<InstalledApp>& installed);

// True when there are associated ids, the program's own application bundle is not there, and no id (in lower
// case, untrimmed) is an installed bundle id.
bool associatedAppsMissing(const QStringList& ids, const QSet<QString>& installedIds, bool programAppExists);

// Enabled before disabled, then by application name (else name), numbers by value; stable.
void sortForDisplay(QList<LoginItem>& items);

} // namespace qv::LoginItems
