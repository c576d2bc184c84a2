#pragma once

#include "startup/LoginItem.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qv::LoginItems {

inline constexpr double packageToolTimeout = 5;

// Marks the jobs not yet judged broken whose installing package (of the job file, else of an absolute
// program) lists applications that are all gone: missingAssociatedApp, appName the first of them. Successful
// answers are remembered for the pass; nothing else changes. Where one query reads the whole package
// database (this system), every candidate is asked in one run and the paths it leaves ownerless are not
// asked again.
QCoro::Task<QList<LoginItem>> owningApp(QList<LoginItem> items);

// The application bundles a package's file list puts directly in the profile's package application folder or
// one subfolder of it, as absolute paths in list order, each once.
QStringList packageApps(const QString& fileList);

// The package named by the first "pkgid:" line with a non-blank remainder.
std::optional<QString> packageIdFromFileInfo(const QString& output);
// A query about many paths: each "path: P" block with the package of its first non-blank "pkgid:" line, none
// for a path no package owns.
QHash<QString, std::optional<QString>> parseFileInfoBlocks(const QString& output);

} // namespace qv::LoginItems
