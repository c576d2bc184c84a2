// Repeated rescans in one process: the system-junk model scans a generated HOME of 20,000 files again and
// again and the resident memory is printed after each scan, to tell a level from a leak. Built with the asan
// preset, the leak checker reports anything left unreachable at exit. Options: --scans N (default 20);
// QV_BENCH_OWN_ARENAS=1 leaves the allocator's default of an arena per thread, for comparison. Ends with
// the per-rescan slope of the resident memory.
#include "cleanup/CleanupModel.h"
#include "core/ExclusionStore.h"
#include "platform/HeapArenas.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>
#include <vector>

using namespace qv;

namespace {

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    // As the program's own main does: the scans' worker threads share two heap arenas.
    if (!qEnvironmentVariableIsSet("QV_BENCH_OWN_ARENAS"))
        platform::HeapArenas::limit();
    QCoreApplication app(argc, argv);
    int scans = 20;
    const int at = int(app.arguments().indexOf(QStringLiteral("--scans")));
    if (at > 0 && at + 1 < app.arguments().size())
        scans = std::max(1, app.arguments().at(at + 1).toInt());
    QTemporaryDir tmp;
    const Path home = Path(tmp.path().toStdString()) / "home";
    qputenv("HOME", QByteArray::fromStdString(home.native()));
    for (const char* v : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        qunsetenv(v);
    ExclusionStore::shared().reload();
    char buf[2000] = {};
    for (const char* folder : { ".cache/app-a", ".cache/app-b", ".local/share/Trash/files", ".cache/thumbnails" }) {
        for (int f = 0; f < 5000; ++f) {
            const Path dir = home / folder / ("d" + std::to_string(f / 100));
            if (f % 100 == 0)
                std::filesystem::create_directories(dir);
            const Path p = dir / ("f" + std::to_string(f) + ".log");
            const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const ssize_t n = ::write(fd, buf, size_t(100 + f % 1900));
            (void)n;
            ::close(fd);
        }
    }
    CleanupModel model;
    std::printf("before the first scan: %.1f MiB resident\n", residentMiB());
    std::vector<double> after;
    for (int i = 0; i < scans; ++i) {
        QCoro::waitFor(model.scan());
        model.selectAllSafe();
        after.push_back(residentMiB());
        std::printf("scan %2d: %lld findings selected, %.1f MiB resident\n", i + 1, (long long)model.selectedCount(),
            after.back());
        std::fflush(stdout);
    }
    // The growth per rescan: a least-squares line through the scans after the first two, which fill the caches
    // that stay (a level), so that only what each further scan keeps (a leak) tilts it.
    const size_t from = after.size() > 4 ? 2 : 0;
    const double n = double(after.size() - from);
    if (n >= 2) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (size_t i = from; i < after.size(); ++i) {
            const double x = double(i);
            sx += x;
            sy += after[i];
            sxx += x * x;
            sxy += x * after[i];
        }
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        std::printf("slope over scans %zu-%zu: %+.3f MiB per rescan (goal <= 0.1)\n", from + 1, after.size(), slope);
    }
    return 0;
}
