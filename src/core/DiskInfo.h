#pragma once

#include "platform/PathText.h"

#include <QMetaType>
#include <QtGlobal>

namespace qv {

// Capacity figures of the volume that holds the home folder, in bytes. The one definition every screen and
// the diagnostics show: df's size and df's available bytes.
struct DiskInfo {
    qint64 total = 0;
    qint64 free = 0; // available to this user, without the blocks kept for the administrator

    bool operator==(const DiskInfo&) const = default;

    // Total 0 and free 0 when the volume cannot be read.
    static DiskInfo read(const Path& folder);
    static DiskInfo readHome();
};

} // namespace qv

Q_DECLARE_METATYPE(qv::DiskInfo)
