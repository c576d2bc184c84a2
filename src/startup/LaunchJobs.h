#pragma once

#include "startup/LoginItem.h"

#include <QSet>
#include <QString>

#include <optional>

// The background job definitions of the profile's folders: property lists on the other platform, service
// manager units here. Reads files and signatures only; runs nothing and reports nothing.
namespace qv::LoginItems {

struct ProgramCheck {
    std::optional<QString> path; // "~" expanded
    std::optional<QString> bundle; // the application bundle that holds it
    std::optional<LoginItem::BrokenReason> reason;
};

// Folder after folder in profile order, each folder's entries in name order; a job whose label is in
// disabled counts as switched off. A unit is named by its Description (else its file name) and judged by its
// main program, a bare name looked up as the service manager does (found nowhere: missingProgram).
QList<LoginItem> scanLaunchdPlists(const QSet<QString>& disabled);

// Bare command names are never judged; absolute and "~" programs must exist and be runnable, and a program
// inside a bundle that is gone is missingApp.
ProgramCheck resolveProgram(const std::optional<QString>& program, bool isDaemon);
// Exists and is no folder; strict (daemons): some execute bit after links are resolved, else the current
// user may execute it.
bool isRunnableProgram(const QString& path, bool strict);
// "签名 {0}" with the team identifier, else the signing identifier; none for unsigned or missing files.
std::optional<QString> signatureText(const std::optional<QString>& path);
// The outermost "….app" on a path, with a leading "/".
std::optional<QString> appBundlePath(const QString& path);

} // namespace qv::LoginItems
