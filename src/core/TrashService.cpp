/*
 * Lists, measures and empties the profile's Trash folder, and tells whether a path lies inside a
 * Trash. snapshot and empty both start from listTrash, which reads direct children only, and take
 * each child's size from itemInfo. empty lists and measures on the I/O pool, then hands the
 * entries to Cleaner::clean and returns its report. Matcher works on path text, against folders
 * resolved when it is constructed.
 */
#include "core/TrashService.h"

#include "core/Cleaner.h"
#include "core/FileSystem.h"
#include "core/TaskPool.h"
#include "platform/Profile.h"
#include "platform/Trash.h"

#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace qv::TrashService {

namespace {

// The Trash's direct children, hidden ones included; none with the error code when it cannot be listed.
std::optional<QList<Path>> listTrash(int* err)
{
    const Path dir = folder();
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        *err = errno;
        return std::nullopt;
    }
    QList<Path> items;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        items.append(dir / e->d_name);
    }
    ::closedir(d);
    return items;
}

} // namespace

Path folder()
{
    const platform::Profile& profile = platform::Profile::current();
    return profile.expand(profile.trashFolder);
}

namespace {

std::string normalisedText(const Path& p)
{
    std::error_code ec;
    Path n = std::filesystem::weakly_canonical(p, ec);
    // weakly_canonical resolves links in the part of the path that exists, so a Trash not created
    // yet still gets a comparable text. On an error only the spelling is normalised.
    return (ec ? p.lexically_normal() : n).native();
}

bool isStrictlyInside(const std::string& path, const std::string& folder)
{
    // For the folder "/a/files", "/a/files/x" is inside; "/a/files/" is too short, and
    // "/a/files2/x" fails because index 8 holds "2" instead of a slash.
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

} // namespace

Matcher::Matcher()
    : m_root(normalisedText(folder()))
    , m_homeFiles(normalisedText(platform::Trash::homeFilesFolder()))
{ }

bool Matcher::contains(const Path& path) const
{
    const std::string& p = path.native();
    return isStrictlyInside(p, m_root) || isStrictlyInside(p, m_homeFiles) || platform::Trash::isInVolumeTrash(path);
}

bool contains(const Path& path)
{
    return Matcher().contains(path);
}

Snapshot snapshot()
{
    int err = 0;
    std::optional<QList<Path>> items = listTrash(&err);
    // Only ENOENT leaves accessible true; a folder that exists but refuses to open gives zero
    // counts with accessible false.
    if (!items)
        return { 0, 0, err == ENOENT };
    Snapshot s;
    s.count = int(items->size());
    for (const Path& item : *items)
        s.size += itemInfo(item).size;
    return s;
}

QCoro::Task<CleanReport> empty()
{
    QFuture<QList<ScanEntry>> listing = QtConcurrent::run(ioPool(), [] {
        int err = 0;
        QList<ScanEntry> entries;
        for (const Path& item : listTrash(&err).value_or(QList<Path> {})) {
            const ItemInfo info = itemInfo(item);
            entries.append({ item, info.size, info.modified, info.isDirectory });
        }
        return entries;
    });
    QList<ScanEntry> entries = co_await listing;
    QCoro::Task<CleanReport> removal = Cleaner::clean(std::move(entries));
    co_return co_await std::move(removal);
}

} // namespace qv::TrashService
