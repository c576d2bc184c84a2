#pragma once

#include "platform/PathText.h"

// Access to the photo library. Nobody is asked on this system: the library is a folder, authorised (3) when it
// can be listed (or does not exist yet) and denied (2) when listing it is refused. Under
// $QUILLOTAVER_STANDIN_ROOT the file photos/auth.json ({"status": 0-4, "answer": 0-4}) holds the state instead;
// an unreadable or malformed file counts as absent.
namespace qv::platform::PhotoAuthorization {

enum Status { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, limited = 4 };

Status status(const Path& libraryFolder);
// The status; only when it is not determined is the stand-in's answer taken, stored as the status and returned.
Status request(const Path& libraryFolder);

} // namespace qv::platform::PhotoAuthorization
