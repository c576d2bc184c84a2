#include "core/FileSystem.h"

#include "platform/GuardJudgement.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qv {

namespace {

QDateTime mtimeOf(const struct stat& st)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

// The size fallback chain: the kernel always reports allocated blocks here, so that is the answer.
qint64 sizeOf(const struct stat& st)
{
    return qint64(st.st_blocks) * 512;
}

// How often a folder walk looks at its token: a check takes two locks, a directory entry far less.
constexpr int kEntriesPerCheck = 256;

struct WalkStop {
    const ScanTokenPtr* token = nullptr; // none: the walk runs to the end
    int sinceCheck = 0;
    bool stopped = false;

    bool check()
    {
        if (!token || stopped)
            return stopped;
        if (++sinceCheck >= kEntriesPerCheck) {
            sinceCheck = 0;
            stopped = ScanToken::isCancelled(*token);
        }
        return stopped;
    }
};

// Sums the allocated sizes of everything below an open directory; takes ownership of dirfd.
qint64 sumDirectory(int dirfd, WalkStop& stop)
{
    DIR* dir = fdopendir(dirfd);
    if (!dir) {
        close(dirfd);
        return 0;
    }
    qint64 total = 0;
    while (struct dirent* e = readdir(dir)) {
        if (stop.check())
            break;
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (e->d_type == DT_LNK)
            continue;
        if (e->d_type == DT_DIR) {
            int child = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                total += sumDirectory(child, stop);
            continue;
        }
        struct stat st;
        if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(st.st_mode))
            continue;
        if (S_ISDIR(st.st_mode)) {
            int child = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                total += sumDirectory(child, stop);
            continue;
        }
        total += sizeOf(st);
    }
    closedir(dir);
    return total;
}

qint64 sumFolder(const Path& path, const ScanTokenPtr* token)
{
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    WalkStop stop { token };
    return sumDirectory(fd, stop);
}

// The pattern with a leading "~" or "~user" replaced, and the home folder that replaced it (empty when none).
std::pair<std::string, std::string> expandTilde(const std::string& s)
{
    if (s.empty() || s[0] != '~')
        return { s, {} };
    size_t slash = s.find('/');
    std::string user = s.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? std::string() : s.substr(slash);
    std::string home;
    if (user.empty()) {
        home = platform::Profile::current().home().native();
    } else {
        struct passwd* pw = getpwnam(user.c_str());
        if (!pw || !pw->pw_dir)
            return { s, {} };
        home = pw->pw_dir;
    }
    return { home + rest, home };
}

bool isWildcardName(const std::string& name)
{
    return name.find_first_of("*?[\\") != std::string::npos;
}

// Matches a pattern's names below an open folder, one name per level. Every level is opened from the one above
// with O_NOFOLLOW, so a link is never passed through; it can only be the last name, and then it is the finding
// itself.
class PatternWalk {
public:
    // literal: the pattern has no wildcards; its last name is then followed when it is a link, as stat does.
    PatternWalk(const std::vector<std::string>& names, bool literal, bool foldersOnly)
        : m_names(names)
        , m_literal(literal)
        , m_foldersOnly(foldersOnly)
    { }

    // Takes ownership of fd, the folder that `path` (no trailing "/") names, where names[index] is looked up.
    void descend(int fd, const std::string& path, size_t index)
    {
        const std::string& name = m_names[index];
        const bool last = index + 1 == m_names.size();
        // Without wildcards in the whole pattern every name is literal, a backslash included.
        if (m_literal || !isWildcardName(name)) {
            visit(fd, path, name, last, index, false);
        } else {
            std::vector<std::string> matched;
            // A descriptor of its own for the listing, so the read position of `fd` is not shared.
            const int listed = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr) {
                while (const dirent* e = ::readdir(dir)) {
                    const char* n = e->d_name;
                    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                        continue;
                    if (::fnmatch(name.c_str(), n, FNM_PERIOD) == 0)
                        matched.emplace_back(n);
                }
                ::closedir(dir);
            } else if (listed >= 0) {
                ::close(listed);
            }
            for (const std::string& m : matched)
                visit(fd, path, m, last, index, true);
        }
        ::close(fd);
    }

    std::vector<std::string> found;

private:
    // listed: the name was just read from the folder, so a last name needs no further look unless its type counts.
    void visit(int fd, const std::string& path, const std::string& name, bool last, size_t index, bool listed)
    {
        // Stepping back up would leave the place the finding's path names.
        if (name == "." || name == "..")
            return;
        const std::string child = path + '/' + name;
        if (!last) {
            const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                descend(sub, child, index + 1);
            return;
        }
        if (!listed || m_foldersOnly) {
            struct stat st { };
            if (::fstatat(fd, name.c_str(), &st, m_literal ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
                return;
            if (m_foldersOnly && !S_ISDIR(st.st_mode))
                return;
        }
        found.push_back(m_foldersOnly ? child + '/' : child);
    }

    const std::vector<std::string>& m_names;
    bool m_literal;
    bool m_foldersOnly;
};

} // namespace

namespace {

ItemInfo itemInfoOf(const Path& path, const ScanTokenPtr* token)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return {};
    if (S_ISLNK(st.st_mode))
        return { 0, false, mtimeOf(st) };
    if (S_ISDIR(st.st_mode))
        return { sumFolder(path, token), true, mtimeOf(st) };
    return { sizeOf(st), false, mtimeOf(st) };
}

qint64 allocatedSizeOf(const Path& path, const ScanTokenPtr* token)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return 0;
    if (S_ISDIR(st.st_mode))
        return sumFolder(path, token);
    return sizeOf(st);
}

} // namespace

ItemInfo itemInfo(const Path& path)
{
    return itemInfoOf(path, nullptr);
}

ItemInfo itemInfo(const Path& path, const ScanTokenPtr& token)
{
    return itemInfoOf(path, &token);
}

qint64 allocatedSize(const Path& path)
{
    return allocatedSizeOf(path, nullptr);
}

qint64 allocatedSize(const Path& path, const ScanTokenPtr& token)
{
    return allocatedSizeOf(path, &token);
}

QList<Path> expandPathPattern(const Path& pattern)
{
    const auto [expanded, tildeHome] = expandTilde(pattern.native());
    if (expanded.empty())
        return {};
    const bool wild = expanded.find_first_of("*?[") != std::string::npos;
    const bool absolute = expanded.front() == '/';
    const std::vector<std::string> names = platform::GuardJudgement::components(expanded);
    if (names.empty()) // "/" itself
        return { Path(expanded) };

    // The leading names taken as they stand, links and all: the names before the first wildcard, and never more
    // than the home folder for a pattern below it (a home reached through a link is still the user's). Without
    // wildcards, the parent outside the home folder.
    size_t trusted = names.size() - 1;
    if (wild) {
        trusted = 0;
        while (trusted < names.size() && !isWildcardName(names[trusted]))
            ++trusted;
    }
    const std::vector<std::string> homeNames = platform::GuardJudgement::components(
        tildeHome.empty() ? platform::Profile::current().home().native() : tildeHome);
    if (absolute && !homeNames.empty() && homeNames.size() < names.size()
        && std::equal(homeNames.begin(), homeNames.end(), names.begin()))
        trusted = std::min(trusted, homeNames.size());

    std::string prefix;
    for (size_t i = 0; i < trusted; ++i) {
        if (absolute || i > 0)
            prefix += '/';
        prefix += names[i];
    }
    const bool here = !absolute && trusted == 0; // relative to the working folder
    if (here)
        prefix = ".";
    const int fd = ::open(prefix.empty() ? "/" : prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    // Without wildcards the last name keeps naming what it leads to (a dangling link names nothing).
    PatternWalk walk(names, !wild, expanded.back() == '/');
    walk.descend(fd, prefix, trusted);

    std::vector<std::string>& found = walk.found;
    if (here)
        for (std::string& f : found)
            f.erase(0, 2);
    // glob's order: the whole list sorted as the locale collates.
    std::sort(found.begin(), found.end(),
        [](const std::string& x, const std::string& y) { return ::strcoll(x.c_str(), y.c_str()) < 0; });
    QList<Path> out;
    out.reserve(qsizetype(found.size()));
    for (std::string& f : found)
        out.append(Path(std::move(f)));
    return out;
}

QList<Path> expandPathPattern(const QString& pattern)
{
    return expandPathPattern(pathFromUtf8(pattern));
}

bool isHiddenName(const Path& path)
{
    const std::string n = path.filename().native();
    return !n.empty() && n[0] == '.';
}

std::string normalText(const Path& path)
{
    const std::string& t = path.native();
    bool plain = !t.empty() && t.front() == '/' && (t.size() == 1 || t.back() != '/');
    for (size_t i = 0; plain && i + 1 < t.size(); ++i) {
        if (t[i] != '/')
            continue;
        const std::string_view rest = std::string_view(t).substr(i + 1);
        plain = !rest.starts_with('/') && rest != "." && !rest.starts_with("./") && rest != ".."
            && !rest.starts_with("../");
    }
    return plain ? t : path.lexically_normal().native();
}

QList<Path> visibleChildren(const Path& folder)
{
    QList<Path> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (!isHiddenName(it->path()))
            out.append(it->path());
    return out;
}

} // namespace qv
