#pragma once

#include "platform/PathText.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The leftover finder's operations are InstalledApp's (InstalledApp.h); these are its pattern helpers.
namespace qv::LeftoverFinder {

// A key from an application's metadata as it may go into a glob pattern, or none when it could change what
// the pattern reaches: empty, "." or "..", a leading ".", a "/" or "\", a glob character or a control
// character.
std::optional<QString> patternKey(const QString& key);

// The template with its home and XDG tokens expanded first and then each "{placeholder}" replaced in one
// pass, so a key can never introduce a token or another placeholder.
Path fillPattern(const QString& templ, const QList<QPair<QString, QString>>& values);

} // namespace qv::LeftoverFinder
