#pragma once

#include "platform/PathText.h"

#include <QVariantMap>

#include <optional>

namespace qv::platform::CodeSigning {

// The signing information of a bundle as the platform's code-signing service would hand it over
// ("teamid", "entitlements" ...). This system has no code signatures: a stand-in answers from
// $QUILLOTAVER_STANDIN_ROOT/codesign.json, an object from bundle path to that dictionary; without the root,
// the file or an entry for the path, the bundle is unsigned (none).
std::optional<QVariantMap> copySigningInformation(const Path& bundle);

} // namespace qv::platform::CodeSigning
