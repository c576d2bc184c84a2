#pragma once

#include "platform/PathText.h"

#include <QMetaType>
#include <QtGlobal>

namespace qv {

// Capacity figures of the volume that holds the home folder, in bytes. The one definition every screen and
// the diagnostics show, df's: its size, its available bytes and its used bytes. The blocks kept for the
// administrator are in neither, so "used" is never size less available.
struct DiskInfo {
    qint64 total = 0;
    qint64 free = 0; // available to this user, without the blocks kept for the administrator
    qint64 used = 0; // blocks in use, df's "Used"

    bool operator==(const DiskInfo&) const = default;

    // df's use share, used / (used + free), and its whole percent truncated; 0 for an unread volume.
    double usedShare() const;
    int usedPercent() const;

    // All zero when the volume cannot be read.
    static DiskInfo read(const Path& folder);
    static DiskInfo readHome();
};

} // namespace qv

Q_DECLARE_METATYPE(qv::DiskInfo)
