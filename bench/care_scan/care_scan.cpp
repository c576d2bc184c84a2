// The whole check-up over a generated home (100,000 files, 30 files over 100 MB, 2 GB in duplicate groups,
// browser profiles, a little cache junk) with a cold safe-scan cache, against find for the large files plus
// jdupes for the duplicates over the same roots in the same run, each as its own process, warm page cache,
// median of five; then the time from a stop to the end of the scan in each stage.
//
//   bench_care_scan                    the whole comparison
//   bench_care_scan --checkup          one check-up under the current HOME: each stage's time and each tile
//   bench_care_scan --stop STAGE MS    one check-up stopped MS ms into STAGE: "stop-to-end <ms>"
#include "../BenchFiles.h"
#include "carescan/CareScanModel.h"
#include "core/ExclusionStore.h"
#include "core/SafeScanCache.h"
#include "duplicates/DuplicateScanner.h"
#include "largefiles/LargeFileScanner.h"
#include "platform/Profile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include <qcoro/qcorotask.h>

using namespace qv;

namespace {

constexpr qint64 MiB = 1 << 20;

void writeRandom(const Path& path, qint64 bytes, std::mt19937_64& rng)
{
    std::filesystem::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<quint64> block(1 << 13);
    for (qint64 left = bytes; left > 0;) {
        for (quint64& w : block)
            w = rng();
        const size_t n = size_t(std::min<qint64>(left, qint64(block.size() * sizeof(quint64))));
        if (::write(fd, block.data(), n) != ssize_t(n))
            break;
        left -= qint64(n);
    }
    ::close(fd);
}

void copyFile(const Path& from, const Path& to)
{
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

QStringList texts(const QList<Path>& paths)
{
    QStringList out;
    for (const Path& p : paths)
        out << QString::fromStdString(p.native());
    return out;
}

// The generated home: returns the number of files made.
int makeHome(const Path& home, qint64& grouped)
{
    grouped = 0;
    std::mt19937_64 rng(2024);
    int files = 0;
    const char* folders[] = { "Desktop", "Downloads", "Documents", "Pictures", "Videos", "Music" };
    // About 2 GB in 200 duplicate groups of random content (100 pairs, 100 triples), each of its own size near
    // 4 MiB; every fourth beside a decoy of its size whose content differs.
    for (int g = 0; g < 200; ++g) {
        const int copies = g % 2 ? 3 : 2;
        const qint64 size = 3 * MiB + qint64(g) * 10240;
        const Path first
            = home / folders[g % 5] / ("dup" + std::to_string(g / 5)) / ("copy0-" + std::to_string(g) + ".bin");
        writeRandom(first, size, rng);
        for (int c = 1; c < copies; ++c)
            copyFile(first,
                home / folders[(g + c) % 5] / ("dupc" + std::to_string(g / 5))
                    / ("copy" + std::to_string(c) + "-" + std::to_string(g) + ".bin"));
        if (g % 4 == 0)
            writeRandom(home / folders[(g + 2) % 5] / "decoys" / ("decoy-" + std::to_string(g) + ".bin"), size, rng);
        grouped += copies * size;
        files += copies + (g % 4 == 0 ? 1 : 0);
    }
    // 30 files over 100 MB, each of its own size so no duplicate finder compares their content.
    for (int i = 0; i < 30; ++i) {
        const Path p = home / folders[i % 6] / "big" / ("video-" + std::to_string(i) + ".mkv");
        std::filesystem::create_directories(p.parent_path());
        bench::touch(p, 101 * MiB + qint64(i) * 7 * MiB + i * 4096);
        ++files;
    }
    // Browser profiles and recent-item lists.
    for (const char* profile : { "Default", "Profile 1" }) {
        const Path base = home / ".config/google-chrome" / profile;
        writeRandom(base / "History", 3 * MiB, rng);
        writeRandom(base / "Cookies", 512 * 1024, rng);
        for (int i = 0; i < 300; ++i)
            writeRandom(base / "Cache/Cache_Data" / ("f_" + std::to_string(i)), 8192, rng);
        files += 302;
    }
    const Path firefox = home / ".mozilla/firefox/abcd1234.default-release";
    writeRandom(firefox / "places.sqlite", 10 * MiB, rng);
    writeRandom(firefox / "cookies.sqlite", 1 * MiB, rng);
    writeRandom(home / ".local/share/recently-used.xbel", 64 * 1024, rng);
    files += 3;
    // Junk of the safe rules: thumbnails, the pip and npm caches.
    for (int i = 0; i < 3000; ++i) {
        const char* place[] = { ".cache/thumbnails/normal", ".cache/pip/http", ".npm/_cacache/content-v2" };
        writeRandom(home / place[i % 3] / ("d" + std::to_string(i / 300)) / ("c" + std::to_string(i)), 4096, rng);
    }
    files += 3000;
    // The rest: small documents in folders of 100 across the six folders.
    for (int i = 0; files < 100000; ++i, ++files) {
        const Path p = home / folders[i % 6] / ("notes" + std::to_string(i / 600)) / ("n" + std::to_string(i) + ".txt");
        if (i / 6 % 100 == 0)
            std::filesystem::create_directories(p.parent_path());
        bench::touch(p, 200 + (i * 37) % 3000);
    }
    return files;
}

void useHome(const Path& home)
{
    qputenv("HOME", QByteArray::fromStdString(home.native()));
    for (const char* v : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        qunsetenv(v);
}

const char* const kStages[] = { "junk", "privacy", "large", "duplicates" };

// One check-up in this process: each stage's share of the time and what each tile found.
int checkup()
{
    platform::Profile::setCurrent(platform::Profile::linux());
    ExclusionStore::shared().reload();
    SafeScanCache::shared().clear();
    CareScanModel model;
    QElapsedTimer clock;
    QMap<QString, double> startedAt;
    QObject::connect(&model, &CareScanModel::changed, [&] {
        if (model.activeTileID() && !startedAt.contains(*model.activeTileID()))
            startedAt[*model.activeTileID()] = double(clock.nsecsElapsed()) / 1e6;
    });
    clock.start();
    QCoro::waitFor(model.scan());
    const double total = double(clock.nsecsElapsed()) / 1e6;
    QStringList split;
    for (int i = 0; i < 4; ++i) {
        const double end = i < 3 ? startedAt.value(kStages[i + 1], total) : total;
        split << QStringLiteral("%1 %2 ms").arg(kStages[i]).arg(end - startedAt.value(kStages[i]), 0, 'f', 0);
    }
    std::printf("checkup %.0f ms: %s\n", total, qPrintable(split.join(", ")));
    for (const CareScanItem& item : model.items())
        std::printf("  %-10s %12lld bytes  %lld entries  %s\n", qPrintable(item.id), (long long)item.size,
            (long long)item.entries.size(), qPrintable(item.detail));
    return 0;
}

// A check-up stopped `delayMs` into `stage`: the time from stop() to `scanning` false.
int stopIn(const QString& stage, int delayMs)
{
    platform::Profile::setCurrent(platform::Profile::linux());
    ExclusionStore::shared().reload();
    SafeScanCache::shared().clear();
    CareScanModel model;
    QElapsedTimer sinceStop;
    bool armed = false;
    double ms = -1;
    QObject::connect(&model, &CareScanModel::changed, [&] {
        if (!armed && model.activeTileID() == stage) {
            armed = true;
            QTimer::singleShot(delayMs, [&] {
                if (!model.scanning() || model.activeTileID() != stage)
                    return; // the stage ended first
                sinceStop.start();
                model.stop();
            });
        }
        if (!model.scanning() && sinceStop.isValid() && ms < 0)
            ms = double(sinceStop.nsecsElapsed()) / 1e6;
    });
    QCoro::waitFor(model.scan());
    if (ms < 0)
        std::printf("stop-to-end n/a (the stage ended within %d ms)\n", delayMs);
    else
        std::printf("stop-to-end %.1f ms, items %lld\n", ms, (long long)model.items().size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--checkup")))
        return checkup();
    const int stop = int(args.indexOf(QStringLiteral("--stop")));
    if (stop > 0 && stop + 2 < args.size())
        return stopIn(args[stop + 1], args[stop + 2].toInt());

    QTemporaryDir tmp;
    const Path home = Path(tmp.path().toStdString()) / "home";
    QElapsedTimer made;
    made.start();
    qint64 grouped = 0;
    const int files = makeHome(home, grouped);
    useHome(home);
    platform::Profile::setCurrent(platform::Profile::linux());
    std::printf("generated home: %d files, 30 over 100 MB, %.2f GB in 200 duplicate groups, two browser profiles "
                "(%.1f s)\n",
        files, double(grouped) / 1e9, double(made.elapsed()) / 1000);
    const QStringList largeRoots = texts(LargeFileScanner::defaultRoots());
    const QStringList duplicateRoots = texts(DuplicateScanner::defaultRoots());
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    QByteArray ourOut;
    const double ours = bench::timed(app.applicationFilePath(), { QStringLiteral("--checkup") }, env, &ourOut);
    QByteArray findOut;
    const double find = bench::timed(
        QStringLiteral("find"), largeRoots + QStringList { "-type", "f", "-size", "+100M" }, env, &findOut);
    double jdupes = -1;
    QByteArray jdupesOut;
    if (!QStandardPaths::findExecutable(QStringLiteral("jdupes")).isEmpty())
        jdupes = bench::timed(
            QStringLiteral("jdupes"), QStringList { "-r", "-q", "-X", "size+=:1M" } + duplicateRoots, env, &jdupesOut);
    std::printf("%s", ourOut.constData());
    int jdupesGroups = 0;
    bool inGroup = false;
    for (const QByteArray& line : jdupesOut.split('\n')) {
        if (line.isEmpty())
            inGroup = false;
        else if (!inGroup) {
            inGroup = true;
            ++jdupesGroups;
        }
    }
    std::printf("find: %lld files over 100 MB; jdupes: %d groups\n", (long long)findOut.count('\n'), jdupesGroups);
    if (jdupes < 0) {
        std::printf("ours %.0f ms, find %.0f ms, jdupes missing (scripts/install-deps.sh --bench)\n", ours, find);
    } else {
        std::printf("ours %.0f ms, find %.0f ms + jdupes %.0f ms = %.0f ms (median of 5, warm): %.2fx their sum "
                    "(goal at most 1.0x)\n",
            ours, find, jdupes, find + jdupes, ours / (find + jdupes));
    }
    // The short stages are stopped as they start, the long ones 30 ms in.
    for (const char* stage : kStages) {
        const int delay = qstrcmp(stage, "junk") == 0 || qstrcmp(stage, "privacy") == 0 ? 0 : 30;
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(app.applicationFilePath(),
            { QStringLiteral("--stop"), QString::fromLatin1(stage), QString::number(delay) });
        p.waitForFinished(-1);
        std::printf("stop %2d ms into %-10s %s", delay, stage, p.readAllStandardOutput().constData());
    }
    return 0;
}
