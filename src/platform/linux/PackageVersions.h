#pragma once

#include "platform/PathText.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace qv::platform {

// The installed version of the Debian package that owns each file, asked of the package database with two
// runs of the query tool (owners, then versions). Files no package owns are absent from the result; so is
// everything when the tool is missing, fails or takes longer than a few seconds. Keys are native paths.
// The tool is started as program with leadArguments before its own.
QHash<std::string, QString> packageVersions(
    const QList<Path>& files, const QString& program, const QStringList& leadArguments = {});

} // namespace qv::platform
