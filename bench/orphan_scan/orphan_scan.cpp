// The orphan scan over a generated home: 200 entries in each of the host's places (the machine-wide ones
// redirected into the fixture), 2,000 menu entries and one candidate of 300,000 files, against `du -s -B1` over
// exactly the entries the scan measured, in the same run. Then the time from a stop to the scan's return while
// the large candidate is being measured.

#include "../BenchStats.h"
#include "platform/Profile.h"
#include "uninstaller/OrphanScanner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;

namespace {

// Creates the missing parent folders first, since a stream opened in an absent folder would write
// nothing. An existing file is replaced, and the temporary stream closes at the end of the
// statement, so the text is on disk before the next step.
void write(const Path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Spreads `count` files of 8 bytes over subfolders named 0, 1, 2 and so on, the last one taking
// what remains: 25 files at 20 per folder give 20 and 5. `perFolder` must be above zero, or the
// outer loop would not end.
void files(const Path& folder, int count, int perFolder)
{
    for (int d = 0; d * perFolder < count; ++d) {
        const Path sub = folder / std::to_string(d);
        std::filesystem::create_directories(sub);
        for (int i = 0; i < perFolder && d * perFolder + i < count; ++i) {
            const int fd = ::open((sub / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            (void)!::write(fd, "leftover", 8);
            ::close(fd);
        }
    }
}

// Sums the space taken by the folders themselves, `p` and those beneath it, leaving out the files.
// A plain file, a symlink or a missing path gives 0.
qint64 folderBlocks(const Path& p)
{
    qint64 t = 0;
    struct stat st { };
    if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    // `st_blocks` counts units of 512 bytes whatever the file system's block size. The iterator
    // below does not yield `p` itself, so its own blocks are added here.
    t += st.st_blocks * 512;
    // `is_directory()` follows links, so the symlink test keeps a link to a folder from being
    // counted as one.
    for (auto& e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_directory() && !e.is_symlink() && ::lstat(e.path().c_str(), &st) == 0)
            t += st.st_blocks * 512;
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const Path root = tmp.path().toStdString();
    const Path home = root / "home";
    // Set before the profile is built and the first scan runs, so that lookups through these
    // variables land in the fixture.
    qputenv("HOME", QByteArray::fromStdString(home.native()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home / ".local/share").native()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home / ".config").native()));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((home / ".cache").native()));
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString((home / ".local/state").native()));
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString((root / "usr-share").native()));
    qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString((root / "etc-xdg").native()));

    platform::Profile profile = platform::Profile::linux();
    // Only absolute places are moved under the temporary root: "/etc/x" becomes "<root>/etc/x".
    // The others stay as they are for `expand()` to resolve below.
    for (platform::Profile::OrphanLocation& l : profile.orphanLocations)
        if (l.folder.startsWith(u'/'))
            l.folder = QString::fromStdString(root.native()) + l.folder;
    for (QString& f : profile.liveServiceFolders)
        if (f.startsWith(u'/'))
            f = QString::fromStdString(root.native()) + f;
    profile.packageDatabase.clear();
    // The edits above were made to a local object, so it is handed over only once they are
    // complete.
    platform::Profile::setCurrent(profile);

    std::printf("generating the home under %s ...\n", root.c_str());
    int place = 0;
    for (const platform::Profile::OrphanLocation& l : profile.orphanLocations) {
        const Path folder = profile.expand(l.folder);
        for (int i = 0; i < 200; ++i) {
            // The place number keeps the ids of different locations apart: org.bench0.gone7 and
            // org.bench1.gone7.
            const std::string id = "org.bench" + std::to_string(place) + ".gone" + std::to_string(i);
            // A place with suffixes gets single files whose command lies under /nowhere; one
            // without gets folders of 20 files each.
            if (!l.suffixes.isEmpty())
                write(folder / (id + l.suffixes.first().toStdString()),
                    l.suffixes.first() == QLatin1String(".desktop")
                        ? "[Desktop Entry]\nType=Application\nName=G\nExec=/nowhere/" + id + "\n"
                        : "[Service]\nExecStart=/nowhere/" + id + "\n");
            else
                files(folder / id, 20, 20);
        }
        ++place;
    }
    // Unlike the entries above, these name a command that a usual system has.
    for (int i = 0; i < 2000; ++i)
        write(home / ".local/share/applications" / ("org.bench.present" + std::to_string(i) + ".desktop"),
            "[Desktop Entry]\nType=Application\nName=Present " + std::to_string(i) + "\nExec=/bin/true\n");
    const Path huge = home / ".local/share/org.bench.huge";
    files(huge, 300'000, 1000);

    QList<OrphanResidue> found = OrphanScanner::scan(); // warms the caches
    // The arguments are fixed from this first scan and reused in every round, so the fixture must
    // not change afterwards.
    QStringList duArgs { QStringLiteral("-s"), QStringLiteral("-B1") };
    qint64 folderEntries = 0;
    // du counts folders' own blocks too, so they are summed here to be subtracted later. With
    // 4096-byte blocks, a folder holding one subfolder of 20 small files is 90112 to du, 8192 of
    // it folders, leaving 81920 to compare.
    for (const OrphanResidue& r : found) {
        duArgs.append(QString::fromStdString(r.url.native()));
        folderEntries += folderBlocks(r.url);
    }
    // Adds up the number before the tab on each line; the empty piece after the last newline
    // counts as 0. The time taken includes starting the process.
    auto runDu = [&] {
        QProcess du;
        du.start(QStringLiteral("du"), duArgs);
        du.waitForFinished(-1);
        qint64 sum = 0;
        for (const QByteArray& line : du.readAllStandardOutput().split('\n'))
            sum += line.split('\t').value(0).toLongLong();
        return sum;
    };
    runDu();

    QList<double> scanTimes;
    QList<double> duTimes;
    qint64 ours = 0;
    qint64 theirs = 0;
    // Scan and du take turns within a round, so a change in the machine's load tends to touch
    // both. The byte totals kept are those of the last round.
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        found = OrphanScanner::scan();
        scanTimes << double(t.nsecsElapsed()) / 1e6;
        t.restart();
        theirs = runDu();
        duTimes << double(t.nsecsElapsed()) / 1e6;
        ours = 0;
        for (const OrphanResidue& r : found)
            ours += r.size;
    }
    QList<double> identityTimes;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        // A new registry each time, so that no round starts with an object an earlier one has
        // used.
        OrphanScanner::Registry registry;
        (void)OrphanScanner::knownIdentities(
            [&registry](const QString& id) { return registry.isRegistered(id); }, &registry);
        identityTimes << double(t.nsecsElapsed()) / 1e6;
    }
    bench::print("orphan scan", scanTimes);
    bench::print("  of which the identities", identityTimes);
    bench::print("du -s -B1 over the measured entries", duTimes);
    std::printf("%lld entries reported; ours %lld bytes, du %lld (%lld without folder entries)\n",
        (long long)found.size(), (long long)ours, (long long)theirs, (long long)(theirs - folderEntries));
    std::printf("ratio scan/du: %.2fx (goal at most 1.5x), totals %s\n",
        bench::stats(scanTimes).median / bench::stats(duTimes).median,
        ours == theirs - folderEntries ? "equal" : "DIFFER");

    // Stop while the large candidate is measured: the time from the stop to the return.
    QList<double> stopTimes;
    for (int round = 0; round < 5; ++round) {
        // A cancelled token is not reused: each round needs its own.
        const ScanTokenPtr token = std::make_shared<ScanToken>();
        std::atomic<qint64> stoppedAt = 0;
        QElapsedTimer clock;
        clock.start();
        std::thread stopper([&] {
            // Past the identity collection (which no stop shortens), into the listing and measuring.
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            // Noted before the cancel, so the cost of the call itself is part of the measured
            // time.
            stoppedAt = clock.nsecsElapsed();
            token->cancel();
        });
        OrphanScanner::scan(token);
        // Read before the join, which keeps the thread's ending out of the figure; the join then
        // guarantees that `stoppedAt` has been written before it is used.
        const qint64 returned = clock.nsecsElapsed();
        stopper.join();
        stopTimes << double(returned - stoppedAt) / 1e6;
    }
    bench::print("stop to return (goal under 250 ms)", stopTimes);
    return 0;
}
