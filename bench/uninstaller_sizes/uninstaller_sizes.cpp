// The uninstaller's size walks (six at a time on the I/O pool) over 300 generated application folders of 1,000
// files each, against `du -s -B1` over the same folders in one run, both warm. Totals are compared without the
// folders' own entries, which du counts and an application's size does not.

#include "../BenchStats.h"
#include "uninstaller/UninstallerModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;

namespace {

// Together these give 300 * 10 * 100 = 300,000 files in 3,300 folders, not counting the root.
constexpr int folders = 300;
constexpr int subfolders = 10;
constexpr int filesPerSubfolder = 100;

void generate(const Path& root)
{
    for (int a = 0; a < folders; ++a) {
        for (int s = 0; s < subfolders; ++s) {
            const Path dir = root / ("App" + std::to_string(a)) / ("lib" + std::to_string(s));
            std::filesystem::create_directories(dir);
            for (int f = 0; f < filesPerSubfolder; ++f) {
                const int fd = ::open((dir / ("f" + std::to_string(f))).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                // Sizes follow from the indices, so each run builds the same tree. App 1, lib 2,
                // file 3 gives 7 + 26 + 93 = 126, hence 127 bytes. The remainder keeps the length
                // within 1 to 6000, the size of this buffer.
                static const char bytes[6000] = {};
                (void)!::write(fd, bytes, size_t(1 + (a * 7 + s * 13 + f * 31) % 6000));
                ::close(fd);
            }
        }
    }
}

// Sums the disk space of the folders themselves. The iterator does not yield root, which du is not
// asked about either, so both cover the same folders.
qint64 folderBlocks(const Path& root)
{
    qint64 t = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_directory() && !e.is_symlink()) {
            struct stat st { };
            ::lstat(e.path().c_str(), &st);
            // st_blocks counts units of 512 bytes whatever the file system's block size, which
            // makes the sum comparable with du's allocated bytes.
            t += st.st_blocks * 512;
        }
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const Path root = tmp.path().toStdString();
    std::printf(
        "generating %d folders of %d files under %s ...\n", folders, subfolders * filesPerSubfolder, root.c_str());
    generate(root);

    AppList apps;
    QStringList duArgs { QStringLiteral("-s"), QStringLiteral("-B1") };
    for (int a = 0; a < folders; ++a) {
        InstalledApp entry;
        entry.url = root / ("App" + std::to_string(a));
        entry.name = QStringLiteral("App %1").arg(a);
        entry.bundleID = QStringLiteral("bench.app.a%1").arg(a);
        apps.append(entry);
        duArgs.append(QString::fromStdString(entry.url.native()));
    }
    UninstallerModel::Services services;
    services.scanInstalled = [apps] { return apps; };
    // Every application is planned as a whole folder, the same path that du receives as an
    // argument.
    services.plan = [](const InstalledApp& a, const AppList&) {
        RemovalPlan p;
        p.kind = RemovalPlan::Kind::appFolder;
        p.target = a.url;
        return p;
    };

    // du prints one line per folder, the bytes, a tab and the path. The empty piece after the last
    // newline converts to 0 and leaves the sum unchanged.
    auto runDu = [&] {
        QProcess du;
        du.start(QStringLiteral("du"), duArgs);
        du.waitForFinished(-1);
        qint64 sum = 0;
        for (const QByteArray& line : du.readAllStandardOutput().split('\n'))
            sum += line.split('\t').value(0).toLongLong();
        return sum;
    };
    // A new model each time keeps sizes from an earlier run out of the measurement. The sum is
    // read straight after load(), so the comparison relies on the sizes being in place when that
    // task completes.
    auto runOurs = [&] {
        UninstallerModel model(services);
        QCoro::waitFor(model.load());
        qint64 sum = 0;
        for (const InstalledApp& a : model.apps())
            sum += a.size;
        return sum;
    };
    runDu(); // warm the caches
    runOurs();

    QList<double> duTimes;
    QList<double> ourTimes;
    qint64 duBytes = 0;
    qint64 ours = 0;
    // The two take turns, so a change in machine load tends to touch both. The byte totals kept
    // are those of the last round.
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        duBytes = runDu();
        duTimes << double(t.nsecsElapsed()) / 1e6;
        t.restart();
        ours = runOurs();
        ourTimes << double(t.nsecsElapsed()) / 1e6;
    }
    // With folders of 4,096 bytes each, for example, 3,300 * 4,096 = 13,516,800 bytes come off
    // du's total, leaving the files alone.
    const qint64 duContent = duBytes - folderBlocks(root);
    bench::print("du -s -B1 (300 folders, one run)", duTimes);
    bench::print("measureSizes (300 applications, 6 walks)", ourTimes);
    // Medians keep one slow round from deciding the result. 40 ms against 100 ms gives 0.40x, just
    // at the goal.
    const double ratio = bench::stats(ourTimes).median / bench::stats(duTimes).median;
    std::printf("du: %lld bytes (%lld without folder entries); ours: %lld bytes\n", (long long)duBytes,
        (long long)duContent, (long long)ours);
    std::printf(
        "ratio ours/du: %.2fx (goal at most 0.40x), totals %s\n", ratio, ours == duContent ? "equal" : "DIFFER");
    // Totals must match to the byte for exit code 0; the speed ratio has no effect on it.
    return ours == duContent ? 0 : 1;
}
