/*
 * Decides by text alone whether a path lies in a protected media location. The constructor expands
 * the profile's library templates and lower-cases its container prefixes once, and isProtected
 * then compares each standardized path with those stored strings. A path is protected if it is a
 * library, lies below one, or has a matching name after a container segment.
 */
#include "core/MediaGuard.h"

#include "platform/Profile.h"

#include <QString>

namespace qv {

namespace {

std::vector<std::string> lowerUtf8(const QStringList& list)
{
    std::vector<std::string> out;
    for (const QString& s : list)
        out.push_back(s.toLower().toStdString());
    return out;
}

// The first name after the last occurrence of the segment, lower-cased, tested against the prefixes.
bool containerMatches(const std::string& path, const std::string& segment, const std::vector<std::string>& prefixes)
{
    // An empty segment turns the container test off; rfind would otherwise match it at the end of
    // every path.
    if (segment.empty())
        return false;
    const size_t at = path.rfind(segment);
    if (at == std::string::npos)
        return false;
    size_t start = at + segment.size();
    while (start < path.size() && path[start] == '/')
        ++start;
    const size_t end = path.find('/', start);
    const std::string first
        = QString::fromUtf8(path.substr(start, end == std::string::npos ? std::string::npos : end - start))
              .toLower()
              .toStdString();
    for (const std::string& p : prefixes)
        if (first.starts_with(p))
            return true;
    return false;
}

} // namespace

Path standardizedPath(const Path& path)
{
    std::string s = path.lexically_normal().native();
    // lexically_normal keeps a trailing slash, so "/a/b/../" becomes "/a/" and is cut to "/a"
    // here.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return Path(s);
}

bool isProtectedMediaPath(const Path& path)
{
    return MediaGuard(platform::Profile::current()).isProtected(path);
}

MediaGuard::MediaGuard(const platform::Profile& profile)
    : m_containers(profile.containersSegment.toStdString())
    , m_containerPrefixes(lowerUtf8(profile.mediaContainerPrefixes))
    , m_groupContainers(profile.groupContainersSegment.toStdString())
    , m_groupPrefixes(lowerUtf8(profile.mediaGroupContainerPrefixes))
{
    for (const QString& t : profile.mediaLibraries)
        m_libraries.push_back(standardizedPath(profile.expand(t)).native());
}

bool MediaGuard::isProtected(const Path& path) const
{
    const std::string p = standardizedPath(path).native();
    for (const std::string& lib : m_libraries) {
        // The match must end at a component boundary: library "/m/Music" covers "/m/Music/x" but
        // not "/m/Musical". Equal sizes are tested first, so the index stays inside p.
        if (p.size() >= lib.size() && p.compare(0, lib.size(), lib) == 0
            && (p.size() == lib.size() || p[lib.size()] == '/'))
            return true;
    }
    return containerMatches(p, m_containers, m_containerPrefixes)
        || containerMatches(p, m_groupContainers, m_groupPrefixes);
}

} // namespace qv
