#pragma once

#include "platform/PathText.h"

#include <QString>

#include <optional>
#include <string>

// Reading the kernel's small text files (sysfs attributes, /proc values) the same way everywhere.
namespace qv::platform::sysfs {

// The whole file (at most 64 KiB); none when it cannot be opened or a read fails (ENODATA, EIO: a
// sleeping device).
std::optional<std::string> readFile(const Path& path);

// The file without its trailing line break; none as readFile.
std::optional<std::string> readAttribute(const Path& path);

// Names compared with their runs of digits as numbers: "BAT2" before "BAT10", "hwmon9" before "hwmon10".
bool naturalLess(const QString& a, const QString& b);

} // namespace qv::platform::sysfs
