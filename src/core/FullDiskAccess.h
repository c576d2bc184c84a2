#pragma once

#include "platform/PathText.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

// Whether the application may read the places only trusted applications may read, told by trying to list the
// profile's probe folders. Nothing is cached: every call probes again.
namespace qv::FullDiskAccess {

enum class Status { granted, denied, unknown };

// "已授权", "未授权", "无法判断", looked up for localisation.
QString title(Status status);

// Blocks for up to one listing per probe folder; any thread.
Status status();
// The same over the given folders.
Status status(const QList<Path>& probes);
// The first of the profile's probe folders that refused a listing (the place to send the user where the host
// has no settings page for the permission); none when every one could be listed or is missing.
std::optional<Path> firstRefusedProbe();
// The probe on the file-system pool, for the GUI thread.
QCoro::Task<Status> statusAsync();

// Where the user grants the permission; empty where the host has no such setting.
QUrl settingsURL();

} // namespace qv::FullDiskAccess
