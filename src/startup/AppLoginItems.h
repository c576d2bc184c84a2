#pragma once

#include "core/InstalledApp.h"
#include "platform/PathText.h"
#include "startup/LoginItem.h"

#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The login items and background jobs of one application, for the uninstaller: which login items belong to it,
// and stopping its jobs and deleting its login items when it goes. Nothing here reports a failure.
namespace qv::LoginItems {

// One listed login item: its name and path as listed; here also its autostart entry (desktop id and file).
struct ListedLoginItem {
    QString name;
    QString path; // empty when none is listed
    std::optional<QString> desktopId;
    std::optional<Path> file;
};

// The login items in listing order; empty when the listing fails.
QCoro::Task<QList<ListedLoginItem>> listLoginItems();

// The listed login items of an application: by its name or bundle file name (any case), by the names of its
// embedded bundles (only items listed without a path), by a path inside the bundle, and here by a desktop id
// that is the application's id.
QCoro::Task<QList<AppLoginItem>> appLoginItems(QString name, QString bundleID, Path bundle);

// Stops the application's loaded jobs and deletes its login items; exactNames, when given, are the only login
// items deleted; embedded, when given, stands for the bundle's embedded identifiers and names. The autostart
// entries it moved to the Trash, for the removal's record.
QCoro::Task<QList<TrashedFile>> stopBackgroundItems(QString name, QString bundleID, Path bundle,
    std::optional<QSet<QString>> exactNames = std::nullopt,
    std::optional<QList<EmbeddedBundle>> embedded = std::nullopt);

// Stops the user's loaded jobs whose label belongs to one of the identifiers (compared in lower case).
QCoro::Task<void> bootoutJobs(QSet<QString> identifiers);
// Whether a job label belongs to an identifier (both lower case): the identifier itself, or it followed by ".",
// "application.<id>." at the start or ".<id>." inside; an identifier without "." only itself or itself with a
// unit suffix.
bool labelBelongs(const QString& label, const QString& identifier);

// Deletes the login items whose name (any case) is in names, or in embeddedNames for an item listed without a
// path, or whose path lies in appPath; with exactNames only those. Here an item whose desktop id (without
// ".desktop") is one of desktopIds goes too. The autostart entries moved to the Trash.
QCoro::Task<QList<TrashedFile>> deleteLoginApp(QSet<QString> names, QSet<QString> embeddedNames, QString appPath,
    std::optional<QSet<QString>> exactNames, QSet<QString> desktopIds = {});

} // namespace qv::LoginItems
