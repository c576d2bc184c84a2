#include "companion/monitor/TrashRemoval.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::TrashRemoval {

namespace {

bool validName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Removes `name` below the open folder `parent`; false when anything of it stays.
bool removeAt(int parent, const char* name, dev_t device, qint64& freed)
{
    struct stat st;
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(parent, name, 0) != 0)
            return errno == ENOENT;
        if (st.st_nlink <= 1)
            freed += qint64(st.st_blocks) * 512;
        return true;
    }
    if (st.st_dev != device)
        return false; // a file system mounted inside the Trash is never entered
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // Names first, removal after: removing while reading may skip entries.
    std::vector<std::string> children;
    while (dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        children.emplace_back(n);
    }
    bool ok = true;
    for (const std::string& child : children)
        ok = removeAt(::dirfd(dir), child.c_str(), device, freed) && ok;
    ::closedir(dir);
    if (!ok)
        return false;
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0)
        return errno == ENOENT;
    freed += qint64(st.st_blocks) * 512;
    return true;
}

} // namespace

Listing list(const Path& filesFolder)
{
    Listing l;
    DIR* dir = ::opendir(filesFolder.c_str());
    if (!dir) {
        l.readable = errno == ENOENT;
        return l;
    }
    l.readable = true;
    while (dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        l.entries.append(n);
    }
    ::closedir(dir);
    return l;
}

std::optional<Path> infoFolder(const Path& filesFolder)
{
    Path folder = filesFolder;
    if (!folder.has_filename())
        folder = folder.parent_path();
    if (folder.filename() != "files")
        return std::nullopt;
    return folder.parent_path() / "info";
}

Outcome remove(const Path& filesFolder, const QList<std::string>& entries)
{
    Outcome o;
    const int root = ::open(filesFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat rootStat;
    if (root < 0 || ::fstat(root, &rootStat) != 0) {
        if (root >= 0)
            ::close(root);
        o.failed = int(entries.size());
        return o;
    }
    const std::optional<Path> info = infoFolder(filesFolder);
    const int infoFd = info ? ::open(info->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    for (const std::string& name : entries) {
        if (!validName(name) || !removeAt(root, name.c_str(), rootStat.st_dev, o.freedBytes)) {
            ++o.failed;
            continue;
        }
        ++o.removed;
        if (infoFd >= 0) {
            const std::string trashinfo = name + ".trashinfo";
            struct stat st;
            if (::fstatat(infoFd, trashinfo.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                ::unlinkat(infoFd, trashinfo.c_str(), 0);
        }
    }
    if (infoFd >= 0)
        ::close(infoFd);
    ::close(root);
    return o;
}

} // namespace qv::TrashRemoval
