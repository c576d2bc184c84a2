/*
 * Lists the images under one folder and gives each an id, its path relative to that folder, by
 * which the stamp, rendition and removal calls later find the file again. Every such call turns
 * the id back into a path through pathOf, which refuses ids that would lead out of the folder.
 * Removal works in three passes: it collects the files that exist, puts all of them to the
 * deletion guard, and only then moves them to the Trash one by one.
 */
#include "duplicates/PhotoLibrary.h"

#include "core/DeletionGuard.h"
#include "core/ExclusionStore.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/MediaGuard.h"
#include "core/TreeWalk.h"
#include "duplicates/SimilarImageScanner.h"
#include "platform/ImageReader.h"
#include "platform/Profile.h"
#include "platform/Trash.h"

#include <algorithm>
#include <sys/stat.h>

namespace qv {

namespace {

// "IMG.JPG" gives "jpg", while "IMG" and "IMG." give an empty text, which matches no image
// extension.
QString lowerExtension(std::string_view name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 >= name.size())
        return {};
    return QString::fromUtf8(name.data() + dot + 1, qsizetype(name.size() - dot - 1)).toLower();
}

} // namespace

PhotoLibrary::PhotoLibrary(Path folder)
    : m_folder(std::move(folder))
{ }

PhotoLibrary PhotoLibrary::current()
{
    const platform::Profile& profile = platform::Profile::current();
    return PhotoLibrary(profile.expand(profile.photoLibraryFolder));
}

QList<PhotoLibrary::Asset> PhotoLibrary::assets() const
{
    QList<Asset> out;
    const Path root = standardizedPath(m_folder);
    const MediaGuard media(platform::Profile::current());
    if (media.isProtected(root))
        return out;
    TreeWalk walk(root);
    if (!walk.isOpen())
        return out;
    const ExclusionStore::Snapshot excluded = ExclusionStore::shared().snapshot(root);
    // The prefix ends in exactly one slash, also when the root is "/" itself. With the root
    // "/p/Photos", the file "/p/Photos/2020/a.jpg" gets the id "2020/a.jpg".
    const std::string prefix = root.native() + (root.native().ends_with('/') ? "" : "/");
    while (const TreeWalk::Entry* e = walk.next()) {
        if (media.isProtected(Path(e->path))) {
            // Skipping the entry alone would still let the walk go down into the protected folder.
            walk.skipDescendants();
            continue;
        }
        if (!excluded.empty() && excluded.isExcluded(e->path))
            continue;
        if (!e->statOk || e->type != TreeWalk::Type::file)
            continue;
        if (!SimilarImageScanner::imageExtensions().contains(lowerExtension(e->name())))
            continue;
        if (!e->path.starts_with(prefix))
            continue;
        out.append(Asset { pathToText(Path(e->path.substr(prefix.size()))), Path(e->path), e->modified(),
            FileStamp::of(*e), e->allocated });
    }
    // Dates are a consistent key, so a stable sort keeps the walk's order among equals.
    std::stable_sort(out.begin(), out.end(), [](const Asset& a, const Asset& b) {
        // A dated photo goes before an undated one, and two undated ones compare false both ways,
        // so they count as equal and the sort's ordering rule holds.
        if (!a.created || !b.created)
            return a.created.has_value() && !b.created;
        return *a.created > *b.created;
    });
    return out;
}

std::optional<Path> PhotoLibrary::pathOf(const QString& id) const
{
    const Path relative = pathFromText(id);
    // Joining an absolute path to the folder would replace the folder instead of extending it.
    if (relative.empty() || relative.is_absolute())
        return std::nullopt;
    for (const Path& part : relative)
        if (part == ".." || part == ".")
            return std::nullopt; // an id never leaves the folder
    return m_folder / relative;
}

std::optional<FileStamp> PhotoLibrary::stampOf(const QString& id) const
{
    const std::optional<Path> path = pathOf(id);
    return path ? FileStamp::read(*path) : std::nullopt;
}

QImage PhotoLibrary::rendition(const QString& id, QSize target) const
{
    const std::optional<Path> path = pathOf(id);
    if (!path)
        return {};
    return platform::ImageReader::scaledToCover(*path, target);
}

PhotoLibrary::Removal PhotoLibrary::remove(const QStringList& ids) const
{
    if (ids.isEmpty())
        return { true, std::nullopt };
    QList<Path> existing;
    QStringList existingIds; // beside existing, one for one
    for (const QString& id : ids) {
        const std::optional<Path> path = pathOf(id);
        struct stat st { };
        // lstat looks at the entry itself, so a link whose target is gone still counts as
        // existing. A path named twice is taken once, or its second move would fail and be
        // reported as a failure.
        if (path && ::lstat(path->c_str(), &st) == 0 && !existing.contains(*path)) {
            existing.append(*path);
            existingIds.append(id);
        }
    }
    if (existing.isEmpty())
        return { false, localized("所选照片已不存在") };
    // Every file is judged before any moves, so a refusal leaves the library as it was.
    DeletionGuard::Batch guard;
    QList<Path> allowed;
    for (const Path& p : existing) {
        const DeletionGuard::Verdict verdict = guard.validate(p);
        if (!verdict.allowed())
            return { false, verdict.reason };
        // Each pass of the loop appends one path or leaves the function, so allowed[i],
        // existing[i] and existingIds[i] belong to the same photo. The failure branch below needs
        // this to name the right id.
        allowed.append(*verdict.path);
    }
    platform::Trash::MoveBatch trash;
    Removal removal { true, std::nullopt, 0, {} };
    CleanReport& report = removal.report;
    for (qsizetype i = 0; i < allowed.size(); ++i) {
        const qint64 size = allocatedSize(allowed[i]); // measured before the move, as every removal does
        const platform::Trash::MoveResult moved = trash.move(allowed[i]);
        if (moved.ok) {
            ++removal.deleted;
            report.removed.append(allowed[i]);
            report.freed += size;
            report.trashedBytes += size;
            report.trashMap.insert(allowed[i], *moved.trashedPath);
            if (moved.identity)
                report.trashIdentities.insert(allowed[i], *moved.identity);
            continue;
        }
        const QString reason = moved.error.isEmpty() ? localized("删除失败") : moved.error;
        // The flag is still true only at the first failure, so it has to be tested before it is
        // cleared. With three photos and the second one failing, deleted is 2, failedIds holds one
        // id and the message is that photo's reason.
        if (removal.ok)
            removal.message = reason;
        removal.ok = false;
        removal.failedIds.append(existingIds[i]);
        report.failures.append(CleanFailure { allowed[i], reason });
    }
    return removal;
}

} // namespace qv
