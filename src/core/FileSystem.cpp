#include "core/FileSystem.h"

#include "platform/Profile.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string expandTilde(const std::string& s)
{
    if (s.empty() || s[0] != '~')
        return s;
    size_t slash = s.find('/');
    std::string user = s.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? std::string() : s.substr(slash);
    if (user.empty())
        return platform::Profile::current().home().native() + rest;
    struct passwd* pw = getpwnam(user.c_str());
    if (!pw || !pw->pw_dir)
        return s;
    return std::string(pw->pw_dir) + rest;
}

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
    const std::string expanded = expandTilde(pattern.native());
    if (expanded.find_first_of("*?[") == std::string::npos) {
        struct stat st;
        if (stat(expanded.c_str(), &st) != 0)
            return {};
        return { Path(expanded) };
    }
    glob_t g {};
    QList<Path> out;
    if (glob(expanded.c_str(), 0, nullptr, &g) == 0) {
        out.reserve(qsizetype(g.gl_pathc));
        for (size_t i = 0; i < g.gl_pathc; ++i)
            if (g.gl_pathv[i])
                out.append(Path(g.gl_pathv[i]));
    }
    globfree(&g);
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
