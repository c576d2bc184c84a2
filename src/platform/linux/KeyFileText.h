#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qv::platform {

// The text of a key-file style configuration file (desktop entries, systemd units): none when it is larger than
// `maxBytes`, holds a NUL byte or is not UTF-8; a leading byte-order mark is dropped.
std::optional<QString> keyFileText(const QByteArray& bytes, qint64 maxBytes);

} // namespace qv::platform
