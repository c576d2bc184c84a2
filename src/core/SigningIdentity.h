#pragma once

#include "platform/PathText.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qv::AppIdentity {

struct SigningInfo {
    std::optional<QString> teamID; // never empty when present
    QStringList groupIDs; // application groups of the entitlements, in stored order

    bool operator==(const SigningInfo&) const = default;
};

// At most this many bundles are remembered; the oldest answer is dropped first.
inline constexpr int signingCacheCapacity = 1024;

// The signing information of a bundle, remembered per standardized path for the life of the process.
SigningInfo signingInfo(const Path& bundle);
// The same, read afresh.
SigningInfo readSigningInfo(const Path& bundle);
// The path as the cache keys it: lexically normal, without a trailing "/".
Path standardizedPath(const Path& bundle);

// The name without a trailing version ("App 2", "App 1.2.3 ").
QString strippingVersion(const QString& name);

struct TeamSplit {
    QString remainder;
    std::optional<QString> teamID;
    bool operator==(const TeamSplit&) const = default;
};
// "ABCDE12345.rest" -> ("rest", "ABCDE12345"); anything else comes back whole with no team.
TeamSplit splitTeamPrefix(const QString& identifier);

// The second part of a bundle identifier of at least three parts, unless it is a single character or a
// platform maker's word.
std::optional<QString> vendorWord(const QString& bundleID);

} // namespace qv::AppIdentity
