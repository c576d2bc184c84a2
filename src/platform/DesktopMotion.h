#pragma once

#include "platform/PathText.h"

#include <QObject>

#include <functional>
#include <optional>

namespace qv::platform {

// The desktop's reduce-motion setting. GNOME and the settings portal say "enable-animations" (false means
// reduce); KDE says AnimationDurationFactor in kdeglobals (0 means reduce).

// KDE's answer from `<configHome>/kdeglobals`; none when the file or the key is absent or unreadable.
std::optional<bool> kdeReducesMotion(const Path& configHome);

// Asks the session's settings portal without blocking; `done` runs on `context`'s thread with the answer,
// or none when nothing answers. `changed` (optional) runs on every later change the portal announces.
void queryPortalReducesMotion(
    QObject* context, std::function<void(std::optional<bool>)> done, std::function<void(bool)> changed = {});

} // namespace qv::platform
