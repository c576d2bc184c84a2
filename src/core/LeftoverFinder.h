#pragma once

#include "platform/PathText.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <optional>

namespace qv {
struct InstalledApp;
}

// The leftover finder's operations are InstalledApp's (InstalledApp.h); these are its pattern helpers.
namespace qv::LeftoverFinder {

// A key from an application's metadata as it may go into a glob pattern, or none when it could change what
// the pattern reaches: empty, "." or "..", a leading ".", a "/" or "\", a glob character or a control
// character.
std::optional<QString> patternKey(const QString& key);

// The template with its home and XDG tokens expanded first and then each "{placeholder}" replaced in one
// pass, so a key can never introduce a token or another placeholder.
Path fillPattern(const QString& templ, const QList<QPair<QString, QString>>& values);

// The names, lower-case, that an application's own folders may carry in the data folders on Linux, where
// folders are named by hand in any case: its shown and untranslated names, its desktop or Flatpak id, the base
// name of a program that is its own, and an AppImage's name without version and machine. Names shorter than
// three characters, generic words and the profile's protected folder names are left out.
QSet<QString> folderNames(const InstalledApp& app);

// The program that identifies the application: its AppImage, else its executable unless that only starts
// something else (a shell, an interpreter, /usr/bin/true) or the entry is a user's own launcher of a program
// outside the home folder. Units and entries that run it are the application's.
std::optional<Path> ownProgram(const InstalledApp& app);

} // namespace qv::LeftoverFinder
