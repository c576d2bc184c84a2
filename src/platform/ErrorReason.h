#pragma once

#include "platform/PathText.h"

#include <QString>

// The one table from system error numbers to the reasons the user reads. Every failure value of the platform
// layer carries its text from here, so no English system message reaches a screen.
namespace qv::platform {

// The Chinese reason for an error number; an unusual number keeps the system's own text after a Chinese lead.
QString errorReason(int err);

// The reason when the Trash itself refused an item (its folder could not be made, written or used): names the
// Trash and where it lies, so the item is not blamed.
QString trashRefusedReason(int err, const Path& trashFolder);

} // namespace qv::platform
