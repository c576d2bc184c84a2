/*
 * Judges the permission by listing the profile's probe folders and sorting the errors into
 * refusals and other failures. status() combines the results of all probes, while
 * firstRefusedProbe() stops at the first folder that will not open. statusAsync() runs the same
 * blocking probe on ioPool() and hands the result back through a coroutine.
 */
#include "core/FullDiskAccess.h"

#include "core/Format.h"
#include "core/TaskPool.h"
#include "platform/Profile.h"

#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace qv::FullDiskAccess {

namespace {

enum class Listing { readable, refused, failed };

Listing list(const Path& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return errno == EACCES || errno == EPERM ? Listing::refused : Listing::failed;
    // readdir returns null both at the end and on an error, so only an errno cleared beforehand
    // tells them apart. It is saved before closedir, which may overwrite it.
    errno = 0;
    while (::readdir(dir)) { }
    const int readError = errno;
    ::closedir(dir);
    if (readError == 0)
        return Listing::readable;
    return readError == EACCES || readError == EPERM ? Listing::refused : Listing::failed;
}

QCoro::Task<Status> awaited(QFuture<Status> future)
{
    // The future is a by-value parameter, so the coroutine frame keeps it alive while suspended.
    co_return co_await future;
}

} // namespace

QString title(Status status)
{
    switch (status) {
    case Status::granted:
        return localized("已授权");
    case Status::denied:
        return localized("未授权");
    case Status::unknown:
        break;
    }
    return localized("无法判断");
}

Status status(const QList<Path>& probes)
{
    bool readable = false;
    bool denied = false;
    for (const Path& folder : probes) {
        // What kind of item is there does not matter here; a listing of a file fails with another code.
        struct stat st;
        // A probe that stat cannot reach counts neither for nor against the permission.
        if (::stat(folder.c_str(), &st) != 0)
            continue;
        switch (list(folder)) {
        case Listing::readable:
            readable = true;
            break;
        case Listing::refused:
            denied = true;
            break;
        case Listing::failed:
            break;
        }
    }
    // One refusal outweighs any number of readable folders: readable plus refused gives denied.
    // With no probes, or only failed ones, the answer is unknown.
    if (denied)
        return Status::denied;
    return readable ? Status::granted : Status::unknown;
}

Status status()
{
    const platform::Profile& profile = platform::Profile::current();
    return status(profile.expandAll(profile.fullDiskAccessProbes));
}

std::optional<Path> firstRefusedProbe()
{
    const platform::Profile& profile = platform::Profile::current();
    for (const Path& folder : profile.expandAll(profile.fullDiskAccessProbes)) {
        DIR* dir = ::opendir(folder.c_str());
        if (dir) {
            ::closedir(dir);
            continue;
        }
        // errno still belongs to the failed opendir here; a missing folder gives ENOENT and is
        // passed over.
        if (errno == EACCES || errno == EPERM)
            return folder;
    }
    return std::nullopt;
}

QCoro::Task<Status> statusAsync()
{
    // The probe is queued as soon as this is called, not when the task is awaited. The lambda
    // selects the overload without arguments.
    return awaited(QtConcurrent::run(ioPool(), [] { return status(); }));
}

QUrl settingsURL()
{
    return QUrl(platform::Profile::current().fullDiskAccessSettings);
}

} // namespace qv::FullDiskAccess
