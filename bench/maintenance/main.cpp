// The font cache row through OptimizeModel::run (profile row, runner, record into a scratch history) against
// `fc-cache -f` started directly, on this machine's fonts: one unmeasured warm-up, then 5 alternating runs of
// each. Prints every pair, the medians and their ratio; the goal is at most 1.1.
#include "core/HistoryStore.h"
#include "core/Shell.h"
#include "performance/OptimizeModel.h"
#include "platform/Profile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>

using namespace qv;

namespace {

// Times one maintenance row run through the model against the same tool started directly, and
// turns the ratio of the medians into the exit code. The model holds that one task and a history
// in a temporary folder, so the user's own history stays untouched. Two closures each return
// seconds, or -1 on failure, and are called in turn so that slow changes in machine load fall on
// both. Exit code 0 means the goal was met, 1 that nothing could be measured, 2 that the ratio was
// too high.
constexpr int runs = 5;
constexpr double goal = 1.1;

// Takes a copy, so sorting leaves the caller's run order alone. The list must not be empty; with
// five values it returns the third.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const platform::Profile& profile = platform::Profile::linux();
    const auto row = std::find_if(profile.maintenanceTasks.begin(), profile.maintenanceTasks.end(),
        [](const auto& r) { return r.id == QLatin1String("fontcache"); });
    const QString fcCache = QStringLiteral("/usr/bin/fc-cache");
    if (row == profile.maintenanceTasks.end() || !QFileInfo(fcCache).isExecutable()) {
        std::fprintf(stderr, "bench_maintenance: no fc-cache here (Debian package fontconfig)\n");
        return 1;
    }

    const QList<MaintenanceTask> listed = OptimizeModel::defaultTasks();
    const auto found = std::find_if(listed.begin(), listed.end(), [](const auto& t) { return t.id == "fontcache"; });
    if (found == listed.end()) {
        std::fprintf(stderr, "bench_maintenance: the font cache row is not listed here\n");
        return 1;
    }
    const MaintenanceTask task = *found;

    QTemporaryDir scratch;
    HistoryStore history(Path(scratch.filePath(QStringLiteral("history.json")).toStdString()));
    // Keeps a pointer to history, which is declared first and therefore outlives it.
    OptimizeModel model({ task }, &history);

    const auto direct = [&] {
        QElapsedTimer t;
        t.start();
        const Shell::Result r = Shell::runBlocking(fcCache, { QStringLiteral("-f") });
        const double s = double(t.nsecsElapsed()) / 1e9;
        return r.status == 0 ? s : -1.0;
    };
    const auto throughModel = [&] {
        QElapsedTimer t;
        t.start();
        QCoro::waitFor(model.run(task));
        const double s = double(t.nsecsElapsed()) / 1e9;
        // The outcome is read from the model's own entry, because task is a constant copy taken
        // before the run.
        return model.task(task.id)->state.kind == MaintenanceTask::State::Kind::done ? s : -1.0;
    };

    std::printf("maintenance: row \"%s\" (%s) vs %s -f, %d alternating runs after one warm-up\n", qPrintable(task.id),
        qPrintable(task.command), qPrintable(fcCache), runs);
    // Brings the fonts and the tool into the file cache, so the first measured run is not slower
    // than the rest, and shows early whether the tool works at all.
    if (direct() < 0) {
        std::fprintf(stderr, "bench_maintenance: fc-cache -f failed\n");
        return 1;
    }
    QList<double> peer, ours;
    for (int i = 0; i < runs; ++i) {
        const double a = direct();
        const double b = throughModel();
        // One failure ends the benchmark, since a -1 among the times would distort the median.
        if (a < 0 || b < 0) {
            std::fprintf(
                stderr, "bench_maintenance: run %d failed (%s)\n", i + 1, qPrintable(model.task(task.id)->state.text));
            return 1;
        }
        peer << a;
        ours << b;
        std::printf("  run %d  fc-cache -f %7.3f s   OptimizeModel::run %7.3f s\n", i + 1, a, b);
    }
    // Medians of 2.1 s and 2.0 s give 1.05 and exit code 0; 2.4 s and 2.0 s give 1.2 and exit code
    // 2.
    const double ratio = median(ours) / median(peer);
    std::printf("median  fc-cache -f %7.3f s   OptimizeModel::run %7.3f s   ratio %.3f (goal <= %.1f)\n", median(peer),
        median(ours), ratio, goal);
    std::printf("records written: %lld, last: %s\n", qlonglong(history.records().size()),
        history.records().isEmpty() ? "-" : qPrintable(history.records().first().detail));
    return ratio <= goal ? 0 : 2;
}
