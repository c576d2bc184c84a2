// The companion monitor's costs on this machine, each side by side with a peer in one run:
// (a) the three sampling loops running headless for a minute (CPU share from /proc/self/stat plus the tools it
//     started) against `top -b -d 1.5` over the same minute (goal: at most 2x top's share and under 1 %);
// (b) emptying a generated 100,000-file Trash against `rm -rf` on a copy of it (goal: at most 1.3x);
// (c) the loopback speed test (the shim's networkQuality) against curl on the same server (goal: download within
//     0.8-1.2x curl's).
// --seconds N shortens (a).
#include "BenchStats.h"
#include "companion/monitor/HelperMonitorModel.h"
#include "companion/monitor/TrashRemoval.h"
#include "support/LoopbackHttps.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

using namespace qv;

namespace {

double ticksToSeconds(const QByteArray& stat)
{
    // utime and stime are fields 14 and 15, after the command in parentheses.
    const qsizetype close = stat.lastIndexOf(')');
    const QList<QByteArray> f = stat.mid(close + 2).split(' ');
    if (f.size() < 13)
        return 0;
    return double(f[11].toLongLong() + f[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

double processSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    return f.open(QIODevice::ReadOnly) ? ticksToSeconds(f.readAll()) : 0;
}

double childrenSeconds()
{
    rusage u {};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QString shimPath()
{
    return QCoreApplication::applicationDirPath() + "/../src/app/quillotaver-sys";
}

void loops(int seconds)
{
    QProcess top;
    top.start(QStringLiteral("top"), { "-b", "-d", "1.5", "-n", QString::number(int(seconds / 1.5) + 2) });
    top.setStandardOutputFile(QProcess::nullDevice());
    if (!top.waitForStarted()) {
        std::printf("(a) top is not installed\n");
        return;
    }
    HelperMonitorModel model;
    const double selfBefore = processSeconds(::getpid());
    const double childrenBefore = childrenSeconds();
    const double topBefore = processSeconds(top.processId());
    QElapsedTimer wall;
    wall.start();
    model.start();
    QEventLoop wait;
    QTimer::singleShot(seconds * 1000, &wait, &QEventLoop::quit);
    wait.exec();
    model.stop();
    const double elapsed = wall.nsecsElapsed() / 1e9;
    const double self = processSeconds(::getpid()) - selfBefore;
    const double tools = childrenSeconds() - childrenBefore;
    const double ours = self + tools;
    const double topCpu = processSeconds(top.processId()) - topBefore;
    top.kill();
    top.waitForFinished();
    std::printf(
        "(a) loops for %.0f s: %.2f %% CPU (the loops %.2f %%, the tools they ran %.2f %%); top -b -d 1.5: %.2f %%; "
        "ratio %.2fx (goal at most 2x and under 1 %%)\n",
        elapsed, ours / elapsed * 100, self / elapsed * 100, tools / elapsed * 100, topCpu / elapsed * 100,
        topCpu > 0 ? ours / topCpu : 0.0);
}

void emptying()
{
    QTemporaryDir dir;
    const QString files = dir.filePath("Trash/files");
    const QString info = dir.filePath("Trash/info");
    QDir().mkpath(info);
    QList<std::string> entries;
    for (int e = 0; e < 1000; ++e) {
        const QString name = QStringLiteral("item-%1").arg(e);
        QDir().mkpath(files + "/" + name);
        for (int i = 0; i < 100; ++i) {
            QFile f(QStringLiteral("%1/%2/f%3").arg(files, name).arg(i));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(i % 5 * 1000 + 1, 'x'));
        }
        QFile t(info + "/" + name + ".trashinfo");
        t.open(QIODevice::WriteOnly);
        t.write("[Trash Info]\nPath=/tmp/x\nDeletionDate=2026-01-01T00:00:00\n");
        entries.append(name.toStdString());
    }
    const QString copy = dir.filePath("copy");
    QProcess::execute(QStringLiteral("cp"), { "-a", files, copy });
    QElapsedTimer t;
    t.start();
    const TrashRemoval::Outcome o = TrashRemoval::remove(Path(files.toStdString()), entries);
    const double ours = t.nsecsElapsed() / 1e6;
    t.restart();
    QProcess::execute(QStringLiteral("rm"), { "-rf", copy });
    const double rm = t.nsecsElapsed() / 1e6;
    std::printf("(b) emptying 100000 files in %d entries: %.1f ms (removed %d, failed %d); rm -rf on a copy: %.1f ms; "
                "ratio %.2fx (goal at most 1.3x)\n",
        int(entries.size()), ours, o.removed, o.failed, rm, ours / rm);
}

void speedTest()
{
    test::LoopbackHttps server;
    // Every size the test asks for, answered exactly.
    for (qint64 size = 1'000'000; size <= 25'000'000; size = std::min<qint64>(size * 2, 25'000'000)) {
        server.setRoute(QStringLiteral("/__down?bytes=%1").arg(size),
            test::LoopbackHttps::Route {
                200, QByteArray(size, 'x'), {}, { { "Content-Type", "application/octet-stream" } }, {} });
        if (size == 25'000'000)
            break;
    }
    server.setRoute(QStringLiteral("/__up"), 200, "ok");
    qputenv("QUILLOTAVER_SPEEDTEST_URL", server.baseUrl().toUtf8());
    qputenv("QUILLOTAVER_CA_CERTS", server.caFile().toUtf8());
    QProcess ours;
    ours.start(shimPath(), { "networkQuality", "-c", "-M", "10" });
    ours.waitForFinished(60'000);
    const QJsonObject result = QJsonDocument::fromJson(ours.readAllStandardOutput()).object();
    const double dl = result.value("dl_throughput").toDouble();
    // curl on as many parallel connections as the test opens, their speeds summed, five rounds.
    QList<double> curl;
    for (int round = 0; round < 5; ++round) {
        QList<QProcess*> transfers;
        for (int i = 0; i < 4; ++i) {
            auto* c = new QProcess;
            c->start(QStringLiteral("curl"),
                { "-s", "-o", "/dev/null", "--cacert", server.caFile(), "-w", "%{speed_download}",
                    server.baseUrl() + "/__down?bytes=25000000" });
            transfers << c;
        }
        double sum = 0;
        for (QProcess* c : transfers) {
            c->waitForFinished(60'000);
            sum += c->readAllStandardOutput().toDouble() * 8.0 / 1e6;
            delete c;
        }
        curl << sum;
    }
    const double curlMbps = bench::stats(curl).median;
    std::printf("(c) speed test download %.0f Mbit/s, upload %.0f Mbit/s; curl on 4 connections %.0f Mbit/s (median of "
                "5); ratio %.2fx "
                "(goal 0.8-1.2x)\n",
        dl / 1e6, result.value("ul_throughput").toDouble() / 1e6, curlMbps, curlMbps > 0 ? dl / 1e6 / curlMbps : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 60;
    const QStringList args = app.arguments();
    if (const qsizetype i = args.indexOf(QStringLiteral("--seconds")); i >= 0 && i + 1 < args.size())
        seconds = std::max(5, args[i + 1].toInt());
    loops(seconds);
    emptying();
    speedTest();
    return 0;
}
