#pragma once

// Set-up the file-finder benchmarks share: sized files, timed peer commands and a screen host that does nothing.
#include "kit/ScreenHost.h"
#include "platform/PathText.h"

#include <QElapsedTimer>
#include <QList>
#include <QProcess>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace qv::bench {

// Creates (or truncates) `p` with `bytes` of zeros; large files are allocated, not written.
inline void touch(const Path& p, qint64 bytes)
{
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (bytes > 4096) {
        (void)::posix_fallocate(fd, 0, bytes);
    } else if (bytes > 0) {
        static const char buf[4096] = {};
        (void)!::write(fd, buf, size_t(bytes));
    }
    ::close(fd);
}

// Median of five warm runs of one command, in milliseconds; the standard output of the last run.
inline double timed(
    const QString& program, const QStringList& args, const QProcessEnvironment& env, QByteArray* out = nullptr)
{
    QList<double> times;
    for (int run = 0; run < 6; ++run) {
        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(program, args);
        p.waitForFinished(-1);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (run == 0)
            continue; // warms the cache
        times << ms;
        if (out)
            *out = p.readAllStandardOutput();
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

// A screen host with nothing behind it.
struct QuietHost : ScreenHost {
    DiskInfo disk() const override { return {}; }
    void refreshDisk() override { }
    TrashService::Snapshot trash() const override { return {}; }
    void refreshTrash() override { }
    void showToast(const QString&, const ToastAction&) override { }
    void selectModule(const QString&) override { }
    void requestEmptyTrash() override { }
    FullDiskAccess::Status fullDiskAccess() const override { return FullDiskAccess::Status::granted; }
    int lastKnownUpdateCount() const override { return 0; }
    std::optional<UninstallRequest> uninstallRequest() const override { return {}; }
    void clearUninstallRequest() override { }
};

} // namespace qv::bench
