#pragma once

#include <QString>

namespace qv {

// The running build's version texts: "0.1" and "1" when the build carries none.
QString appShortVersion();
QString appBuildVersion();

} // namespace qv
