#pragma once

#include "platform/PathText.h"

#include <QList>
#include <QUrl>

#include <functional>

namespace qv::platform {

// Showing files in the desktop's file manager and opening URLs with the desktop's default handler.
namespace Reveal {

enum class Outcome {
    fileManager, // the file manager accepted the request to show the items selected
    parentOpened, // no file manager answered; the parent folders were opened instead
    failed, // neither worked
};
QString toString(Outcome outcome);

// Shows the items selected in the file manager, falling back to opening each distinct parent folder.
// Paths are passed on without any test of their existence. Returns at once; `done` (optional) runs on the
// calling thread, which needs an event loop, once the outcome is known.
void showItems(const QList<Path>& paths, std::function<void(Outcome)> done = {});

// Opens a URL or a path with the desktop's default application. False when nothing could be started.
bool open(const QUrl& url);
bool openPath(const Path& path);

// The file URL of a path, lossless: the path's bytes percent-encoded, also when they are not UTF-8.
// A relative path is made absolute against the working folder first.
QUrl fileUrl(const Path& path);

// Replaces how URLs are opened (tests record them instead); an empty function restores the desktop's.
using Opener = std::function<bool(const QUrl&)>;
void setOpener(Opener opener);

// Called on the GUI thread when nothing could show or open what was asked (no file manager, no handler), with
// the paths (or the URL's path) concerned, so the program can at least tell the user where the item is. One
// call per request; empty by default.
using FailureHandler = std::function<void(const QList<Path>& paths)>;
void setFailureHandler(FailureHandler handler);
void reportFailure(const QList<Path>& paths);
// The desktop's open without the failure report (the fallback of showItems reports once for all).
bool openQuietly(const QUrl& url);

} // namespace Reveal

} // namespace qv::platform
