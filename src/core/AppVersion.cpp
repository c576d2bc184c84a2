/*
 * Returns the version texts set at build time through macros, with a default for an empty one.
 */
#include "core/AppVersion.h"

namespace qv {

QString appShortVersion()
{
    const QString v = QStringLiteral(QV_SHORT_VERSION);
    return v.isEmpty() ? QStringLiteral("0.1") : v;
}

QString appBuildVersion()
{
    const QString v = QStringLiteral(QV_BUILD_VERSION);
    return v.isEmpty() ? QStringLiteral("1") : v;
}

} // namespace qv
