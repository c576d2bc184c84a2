// The status screen's costs on this machine, side by side with procps in one run:
// - 1,000 StatusModel::refresh calls (CPU per sample from getrusage) against one iteration of
//   `top -b -d 0.05 -n 101` (the child's CPU over its 101 iterations);
// - `quillotaver-sys ps -axo pid=,pcpu=,rss=,comm=` against procps' `ps -axo pid=,pcpu=,rss=,comm=`, CPU per call
//   over 30 calls each (ours 0.25 s apart, so each call uses its previous state and reads /proc once).
// Goals: a sample at most 0.25x one top iteration and under 2 ms; our ps at most 1x procps' ps.
#include "core/DiskInfo.h"
#include "performance/StatusModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

#include <sys/resource.h>

using namespace qv;

namespace {

double cpuSeconds(int who)
{
    rusage u {};
    ::getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The children's CPU seconds one run of the program takes; its output must not be empty.
double childCpu(const QString& program, const QStringList& arguments, qsizetype* outputSize = nullptr)
{
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(60'000);
    const QByteArray out = p.readAllStandardOutput();
    if (outputSize)
        *outputSize = out.size();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || out.isEmpty())
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
    return cpuSeconds(RUSAGE_CHILDREN) - before;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString shim = QCoreApplication::applicationDirPath() + "/../src/app/quillotaver-sys";
    if (!QFileInfo(shim).isExecutable()) {
        std::fprintf(stderr, "quillotaver-sys not found at %s\n", qPrintable(shim));
        return 1;
    }
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());

    // ---- One sample against one top iteration.
    StatusModel::Services services;
    services.disk = [] { return std::optional<DiskInfo>(DiskInfo::readHome()); };
    StatusModel model(std::move(services));
    constexpr int samples = 1000;
    model.refresh();
    const double start = cpuSeconds(RUSAGE_SELF);
    for (int i = 0; i < samples; ++i)
        model.refresh();
    const double perSample = (cpuSeconds(RUSAGE_SELF) - start) / samples;

    constexpr int iterations = 101;
    const double perTop = childCpu("top", { "-b", "-d", "0.05", "-n", QString::number(iterations) }) / iterations;

    std::printf("status sample      %8.3f ms CPU per sample (%d samples)\n", perSample * 1e3, samples);
    std::printf("top -b iteration   %8.3f ms CPU per iteration (%d iterations)\n", perTop * 1e3, iterations);
    std::printf("ratio              %8.3fx  (goal: at most 0.25x and under 2 ms) %s\n", perSample / perTop,
        perSample <= 0.25 * perTop && perSample < 0.002 ? "met" : "MISSED");

    // ---- Our ps against procps' ps.
    constexpr int calls = 30;
    const QStringList columns { "-axo", "pid=,pcpu=,rss=,comm=" };
    childCpu(shim, QStringList { "ps" } + columns); // leaves the state the later calls use
    double ours = 0;
    qsizetype ourBytes = 0;
    for (int i = 0; i < calls; ++i) {
        QThread::msleep(250);
        ours += childCpu(shim, QStringList { "ps" } + columns, &ourBytes);
    }
    double theirs = 0;
    qsizetype theirBytes = 0;
    for (int i = 0; i < calls; ++i)
        theirs += childCpu("ps", columns, &theirBytes);
    ours /= calls;
    theirs /= calls;
    std::printf("quillotaver-sys ps %8.3f ms CPU per call (%lld bytes of output)\n", ours * 1e3, qint64(ourBytes));
    std::printf("procps ps          %8.3f ms CPU per call (%lld bytes of output)\n", theirs * 1e3, qint64(theirBytes));
    std::printf("ratio              %8.3fx  (goal: at most 1x) %s\n", ours / theirs, ours <= theirs ? "met" : "MISSED");
    return 0;
}
