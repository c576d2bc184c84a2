/*
 * Lists a Trash folder and permanently removes chosen entries from it, together with their info
 * files. The names that list() returns can be handed to remove(), which works relative to open
 * folder descriptors and tallies each entry as removed or failed. infoFolder() only rearranges the
 * path, without touching the disk.
 */
#include "companion/monitor/TrashRemoval.h"

#include "platform/TreeRemoval.h"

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

} // namespace

Listing list(const Path& filesFolder)
{
    Listing l;
    DIR* dir = ::opendir(filesFolder.c_str());
    if (!dir) {
        // errno is read before another call can change it.
        l.readable = errno == ENOENT;
        return l;
    }
    l.readable = true;
    while (dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        // Only "." and ".." are skipped; names such as ".a" or "..a" are kept.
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
    // A trailing slash leaves the last component empty, so "Trash/files/" is first cut to
    // "Trash/files" and then gives "Trash/info".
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
    if (root < 0) {
        o.failed = int(entries.size());
        return o;
    }
    const std::optional<Path> info = infoFolder(filesFolder);
    const int infoFd = info ? ::open(info->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    for (const std::string& name : entries) {
        if (!validName(name)) {
            ++o.failed;
            continue;
        }
        const platform::TreeRemoval::Outcome removed = platform::TreeRemoval::removeAt(root, name);
        // Counted before the success check, so space freed by a partly removed tree is still
        // reported.
        o.freedBytes += removed.freedBytes;
        if (!removed.ok) {
            ++o.failed;
            continue;
        }
        ++o.removed;
        // Reached only after a successful removal, so an entry that stays keeps its info file. A
        // link or folder under the info name is left alone.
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
