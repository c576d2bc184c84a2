#pragma once

#include "platform/PathText.h"

#include <QHash>
#include <QList>

#include <fcntl.h>
#include <sys/stat.h>

namespace qv::test {

// Access times of fixture files, in nanoseconds. A fixture's access time is set three days back first: relatime
// moves an access time older than a day on every read, so a read cannot hide.
inline qint64 accessedNs(const Path& file)
{
    struct stat st { };
    if (::lstat(file.c_str(), &st) != 0)
        return -1;
    return qint64(st.st_atim.tv_sec) * 1'000'000'000 + st.st_atim.tv_nsec;
}

inline bool setAccessedLongAgo(const Path& file)
{
    struct timespec times[2] {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3 * 24 * 3600;
    times[1].tv_nsec = UTIME_OMIT;
    return ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Each file's access time, after setting it long ago.
inline QHash<QString, qint64> accessedLongAgo(const QList<Path>& files)
{
    QHash<QString, qint64> out;
    for (const Path& f : files)
        out.insert(QString::fromStdString(f.native()), setAccessedLongAgo(f) ? accessedNs(f) : -1);
    return out;
}

// The files whose access time moved since `before`.
inline QStringList accessedSince(const QHash<QString, qint64>& before)
{
    QStringList out;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (accessedNs(Path(it.key().toStdString())) != it.value())
            out << it.key();
    out.sort();
    return out;
}

} // namespace qv::test
