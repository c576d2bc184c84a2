#pragma once

#include "platform/PathText.h"

#include <string>
#include <vector>

namespace qv {

namespace platform {
struct Profile;
}

// The path with "." and ".." resolved lexically and no trailing "/" (except the root itself).
Path standardizedPath(const Path& path);

// Whether a path lies in a media application's library or container, whose contents must never be offered
// for cleaning or removed piecemeal. Pure text comparison; no file-system access.
bool isProtectedMediaPath(const Path& path);

// The same test with the profile's places expanded once, for callers that test many paths in a row.
class MediaGuard {
public:
    explicit MediaGuard(const platform::Profile& profile);
    bool isProtected(const Path& path) const;

private:
    std::vector<std::string> m_libraries;
    std::string m_containers;
    std::vector<std::string> m_containerPrefixes;
    std::string m_groupContainers;
    std::vector<std::string> m_groupPrefixes;
};

} // namespace qv
