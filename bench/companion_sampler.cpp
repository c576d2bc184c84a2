// The companion sampler's costs on this machine, side by side in one run:
// - trashSnapshot over a generated 100,000-file Trash against `du -s -B1` on the same folder (goal: at most 1x
//   du's time, the byte totals agreeing);
// - the CPU per run of each shim subcommand the companion starts several times a minute.
// --print-snapshot: no timing; one pass of each monitor loop (the fast one twice, 1 s apart, so the processor and
// network figures are differences), printed as one JSON object of the published records.
#include "BenchStats.h"
#include "companion/monitor/HelperMonitorModel.h"
#include "companion/monitor/HelperSnapshotJson.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <cstdio>

#include <sys/resource.h>

using namespace qv;

namespace {

double childCpu()
{
    rusage u {};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int printSnapshot()
{
    HelperMonitorModel model;
    QCoro::waitFor(model.passFast());
    QThread::msleep(1000);
    QCoro::waitFor(model.passFast());
    QCoro::waitFor(model.passSlow());
    QCoro::waitFor(model.passProcesses());
    using namespace HelperSnapshotJson;
    QJsonArray recommendations;
    for (const HelperRecommendation& r : model.recommendations())
        recommendations.append(toJson(r));
    const auto apps = [](const QList<HelperAppUsage>& list) {
        QJsonArray a;
        for (const HelperAppUsage& u : list)
            a.append(toJson(u));
        return a;
    };
    const QJsonObject snapshot { { "disk", toJson(model.disk()) }, { "memory", toJson(model.memory()) },
        { "battery", toJson(model.battery()) }, { "cpu", toJson(model.cpu()) }, { "network", toJson(model.network()) },
        { "devices", toJson(model.devices()) }, { "protection", toJson(model.protection()) },
        { "health", toJson(model.health()) }, { "recommendations", recommendations },
        { "appsByCPU", apps(model.appsByCPU()) }, { "appsByMemory", apps(model.appsByMemory()) } };
    std::fputs(QJsonDocument(snapshot).toJson(QJsonDocument::Indented).constData(), stdout);
    return 0;
}

void trashAgainstDu()
{
    QTemporaryDir dir;
    const QString trash = dir.filePath("Trash/files");
    const int folders = 1000;
    const int perFolder = 100;
    for (int f = 0; f < folders; ++f) {
        const QString folder = QStringLiteral("%1/item-%2").arg(trash).arg(f);
        QDir().mkpath(folder);
        for (int i = 0; i < perFolder; ++i) {
            QFile file(QStringLiteral("%1/f%2.bin").arg(folder).arg(i));
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray((i % 7) * 1500 + 10, 'x'));
        }
    }
    std::printf("Trash of %d files in %d entries\n", folders * perFolder, folders);
    const Path folder(trash.toStdString());
    HelperSystemSampler::trashSnapshot(folder); // warm the caches for both sides
    QList<double> ours, du;
    qint64 ourBytes = 0, duBytes = 0;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        ourBytes = HelperSystemSampler::trashSnapshot(folder).size;
        ours << t.nsecsElapsed() / 1e6;
        QProcess p;
        t.restart();
        p.start(QStringLiteral("du"), { "-s", "-B1", trash });
        p.waitForFinished(120'000);
        du << t.nsecsElapsed() / 1e6;
        duBytes = QString::fromUtf8(p.readAllStandardOutput()).section(QLatin1Char('\t'), 0, 0).toLongLong();
    }
    // du counts the files folder itself; the snapshot counts what is in it.
    QFileInfo top(trash);
    bench::print("trashSnapshot", ours);
    bench::print("du -s -B1", du);
    std::printf(
        "ratio: %.2fx du (goal at most 1x); bytes ours %lld, du %lld (du also counts the folders' own blocks)\n",
        bench::stats(ours).median / bench::stats(du).median, (long long)ourBytes, (long long)duBytes);
}

void shimCosts()
{
    const QString shim = QCoreApplication::applicationDirPath() + "/../src/app/quillotaver-sys";
    if (!QFileInfo(shim).isExecutable()) {
        std::fprintf(stderr, "quillotaver-sys not found at %s\n", qPrintable(shim));
        return;
    }
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const QList<QStringList> commands { { "ipconfig", "getsummary", "lo" }, { "scutil", "--nc", "list" },
        { "system_profiler", "SPBluetoothDataType" }, { "ps", "-axo", "pid=,pcpu=,rss=,comm=" },
        { "top", "-l", "1", "-n", "40", "-o", "power", "-stats", "pid,power" } };
    for (const QStringList& c : commands) {
        QList<double> cpu;
        for (int i = 0; i < 10; ++i) {
            const double before = childCpu();
            QProcess p;
            p.start(shim, c);
            p.waitForFinished(30'000);
            cpu << (childCpu() - before) * 1000.0;
        }
        bench::print(qPrintable(QStringLiteral("quillotaver-sys %1 CPU per run").arg(c.join(' '))), cpu);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--print-snapshot")))
        return printSnapshot();
    trashAgainstDu();
    shimCosts();
    return 0;
}
