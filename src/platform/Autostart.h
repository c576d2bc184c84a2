#pragma once

#include "platform/PathText.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace qv::platform {

// Login items of the user's session: XDG autostart entries "<id>.desktop" in the profile's autostart folder.
namespace Autostart {

struct Result {
    bool ok = true;
    QString message; // why it failed; empty on success
};

Path entryPath(const QString& id);

// Writes (replaces) the entry that starts program with args at login.
Result write(const QString& id, const QString& name, const Path& program, const QStringList& args = {});
// Writes (replaces) an entry that hides one of the same file name in the system's folders.
Result hide(const QString& id, const QString& name);
// A value as a desktop entry holds it: backslash, line feed, tab and carriage return escaped, so it stays one
// line.
QString escapeValue(const QString& value);
// Removes the entry; a missing entry is success.
Result remove(const QString& id);
// Whether an entry exists that the session will start: not Hidden, not switched off by the desktop.
bool isEnabled(const QString& id);

// One Exec argument quoted as the desktop entry format requires (field codes "%" doubled, reserved
// characters quoted, the value's own backslash escapes applied). None for text that is not UTF-8.
std::optional<QString> quoteExecArgument(const std::string& bytes);

} // namespace Autostart

} // namespace qv::platform
