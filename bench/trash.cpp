// Moving a large tree to the Trash through the deletion engine, against `gio trash` on an identical tree, and
// one history record written at the store's caps. Runs in a temporary HOME: the user's Trash is never touched.
// Each round builds both trees afresh and syncs before each side; which side goes first alternates.
// Options: --moves or --history for one part only, --rounds N (default 5).
#include "BenchStats.h"

#include "core/Cleaner.h"
#include "core/ExclusionStore.h"
#include "core/HistoryStore.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace qv;

namespace {

constexpr int kLooseFiles = 10000;
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;

void writeFile(const Path& p, size_t bytes)
{
    static const char buf[512] = {};
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(p.c_str());
        std::exit(1);
    }
    const ssize_t n = ::write(fd, buf, bytes);
    (void)n;
    ::close(fd);
}

// The tree both contenders remove: loose small files and folders full of them. Returns the top-level items.
QList<ScanEntry> makeTree(const Path& root)
{
    QList<ScanEntry> items;
    std::filesystem::create_directories(root);
    for (int i = 0; i < kLooseFiles; ++i) {
        const Path p = root / ("file-" + std::to_string(i) + ".log");
        const size_t size = 64 + size_t(i % 400);
        writeFile(p, size);
        items.append(ScanEntry { p, qint64(size), QDateTime(), false });
    }
    for (int d = 0; d < kFolders; ++d) {
        const Path dir = root / ("folder-" + std::to_string(d));
        std::filesystem::create_directory(dir);
        for (int i = 0; i < kFilesPerFolder; ++i)
            writeFile(dir / ("part-" + std::to_string(i) + ".tmp"), 100);
        items.append(ScanEntry { dir, qint64(kFilesPerFolder) * 4096, QDateTime(), true });
    }
    return items;
}

void emptyTrash(const Path& dataHome)
{
    std::error_code ec;
    std::filesystem::remove_all(dataHome / "Trash", ec);
}

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// gio with every item on its command line, in as few calls as the argument limit allows.
bool gioTrash(const QString& gio, const QList<ScanEntry>& items)
{
    QStringList args { QStringLiteral("trash") };
    qsizetype bytes = 0;
    auto flush = [&]() {
        if (args.size() == 1)
            return true;
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(gio, args);
        const bool ok = p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        args = QStringList { QStringLiteral("trash") };
        bytes = 0;
        return ok;
    };
    for (const ScanEntry& e : items) {
        const QString path = QString::fromStdString(e.url.native());
        if (bytes + path.size() > 512 * 1024 && !flush())
            return false;
        args << path;
        bytes += path.size() + 1;
    }
    return flush();
}

qsizetype trashCount(const Path& dataHome)
{
    std::error_code ec;
    qsizetype n = 0;
    for (auto it = std::filesystem::directory_iterator(dataHome / "Trash/files", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// One side of a round: a fresh tree, everything on disk first (sync), then the timed move to the Trash, which is
// checked and emptied afterwards. Returns seconds, or a negative value on failure.
double ourRound(const Path& root, const Path& dataHome)
{
    const QList<ScanEntry> items = makeTree(root);
    ::sync();
    QElapsedTimer t;
    t.start();
    QCoro::Task<CleanReport> run = Cleaner::clean(items);
    const CleanReport report = QCoro::waitFor(std::move(run));
    const double secs = seconds(t);
    const qsizetype landed = trashCount(dataHome);
    emptyTrash(dataHome);
    if (report.removed.size() != items.size() || landed != items.size()) {
        std::printf("  FAILED: not every item reached the Trash (removed %lld, failed %lld, in Trash %lld)\n",
            (long long)report.removed.size(), (long long)report.failures.size(), (long long)landed);
        return -1;
    }
    return secs;
}

double gioRound(const QString& gio, const Path& root, const Path& dataHome)
{
    const QList<ScanEntry> items = makeTree(root);
    ::sync();
    QElapsedTimer t;
    t.start();
    const bool ok = gioTrash(gio, items);
    const double secs = seconds(t);
    const qsizetype landed = trashCount(dataHome);
    emptyTrash(dataHome);
    if (!ok || landed != items.size()) {
        std::printf("  gio reported a failure or left items behind (in Trash %lld)\n", (long long)landed);
        return -1;
    }
    return secs;
}

void benchMoves(const Path& home, const Path& dataHome, int rounds)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    const double items = double(kLooseFiles + kFolders);
    std::printf("trash: %d items each side per round (%d loose files, %d folders of %d files), sync before each "
                "side, order alternating\n",
        kLooseFiles + kFolders, kLooseFiles, kFolders, kFilesPerFolder);
    if (gio.isEmpty())
        std::printf("  gio trash        not installed (Debian package libglib2.0-bin): our side only\n");
    QList<double> ours, theirs, ratios;
    for (int r = 0; r < rounds; ++r) {
        double ourSecs = -1, gioSecs = -1;
        const bool oursFirst = r % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == oursFirst)
                ourSecs = ourRound(home / "Downloads/ours", dataHome);
            else if (!gio.isEmpty())
                gioSecs = gioRound(gio, home / "Downloads/gio", dataHome);
        }
        if (ourSecs < 0)
            std::exit(1);
        ours << items / ourSecs;
        std::printf("  round %d (%s first)  Cleaner::clean %7.3f s %8.0f items/s", r + 1, oursFirst ? "ours" : "gio",
            ourSecs, items / ourSecs);
        if (gioSecs > 0) {
            theirs << items / gioSecs;
            ratios << gioSecs / ourSecs;
            std::printf(
                "   gio trash %7.3f s %8.0f items/s   %.2fx gio's rate", gioSecs, items / gioSecs, gioSecs / ourSecs);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    bench::print("Cleaner::clean", ours, "items/s");
    if (!theirs.isEmpty()) {
        bench::print("gio trash", theirs, "items/s");
        bench::print("ratio (goal 5x)", ratios, "x gio's rate");
    }
}

void benchHistory(const Path& home)
{
    // Trash copies the restore maps name: record() keeps only entries whose copy exists.
    const Path copies = home / "copies";
    std::filesystem::create_directories(copies);
    // The whole history's bound spread over the most records: the largest file the store writes.
    const int perRecord = HistoryStore::maxStoredRestoreEntries / HistoryStore::maxRecords;
    QMap<Path, Path> map;
    QMap<Path, platform::Trash::EntryIdentity> identities; // as the deletion engine stores them with each entry
    for (int i = 0; i < perRecord; ++i) {
        const Path copy = copies / ("item-" + std::to_string(i) + ".cache");
        writeFile(copy, 0);
        const Path former = home / "Downloads/some/longer/former/place" / ("item-" + std::to_string(i) + ".cache");
        map.insert(former, copy);
        identities.insert(former,
            platform::Trash::EntryIdentity { 2049, quint64(1'000'000 + i), QStringLiteral("2025-01-31T08:30:00") });
    }
    auto make = [&map, &identities](int n) {
        ActivityRecord r;
        r.id = QUuid::createUuid();
        r.date = QDateTime::currentDateTimeUtc().addSecs(-n);
        r.kind = ActivityRecord::Kind::cleanup;
        r.title = QStringLiteral("系统垃圾");
        r.detail = QStringLiteral("清理 1000 项");
        r.freed = 123456789;
        r.itemCount = perRecord;
        r.restoreMap = map;
        r.restoreIdentities = identities;
        return r;
    };
    QList<ActivityRecord> full;
    for (int i = 0; i < HistoryStore::maxRecords; ++i)
        full.append(make(i + 1));

    HistoryStore store(home / "history/history.json");
    store.setRecords(full);
    if (!store.save().ok) {
        std::printf("history: FAILED to save\n");
        std::exit(1);
    }
    std::printf("history: %d records of %d restore entries, file %.1f MB\n", HistoryStore::maxRecords, perRecord,
        double(std::filesystem::file_size(store.fileURL())) / 1e6);
    double best = 1e9;
    double total = 0;
    const int rounds = 5;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        const HistoryStore::SaveResult saved = store.record(make(0));
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (!saved.ok || store.records().size() != HistoryStore::maxRecords) {
            std::printf("  FAILED: record did not save\n");
            std::exit(1);
        }
        best = std::min(best, ms);
        total += ms;
    }
    {
        QElapsedTimer e;
        e.start();
        const QByteArray bytes = HistoryStore::encode(store.records());
        const double encMs = double(e.nsecsElapsed()) / 1e6;
        e.restart();
        const auto decoded = HistoryStore::decode(bytes);
        std::printf("  encode %.1f ms, decode %.1f ms (%s)\n", encMs, double(e.nsecsElapsed()) / 1e6,
            decoded && decoded->size() == store.records().size() ? "round trip ok" : "round trip FAILED");
    }
    std::printf(
        "  record at caps   best %.1f ms, mean %.1f ms over %d (goal < 100 ms)\n", best, total / rounds, rounds);
    QElapsedTimer t;
    t.start();
    HistoryStore reloaded(store.fileURL());
    std::printf("  load at caps     %.1f ms (%lld records)\n", double(t.nsecsElapsed()) / 1e6,
        (long long)reloaded.records().size());
    // The shared store's way: the GUI thread only starts the load and is told when the records are there.
    t.restart();
    HistoryStore background(store.fileURL(), {}, HistoryStore::LoadMode::background);
    const double held = double(t.nsecsElapsed()) / 1e6;
    QEventLoop loop;
    QObject::connect(&background, &HistoryStore::loaded, &loop, &QEventLoop::quit);
    if (!background.isLoaded())
        loop.exec();
    std::printf("  background load  GUI thread held %.2f ms, records there after %.1f ms (%lld records)\n", held,
        double(t.nsecsElapsed()) / 1e6, (long long)background.records().size());

    // One run past the bound of a record, onto the full history: the oldest records give up entries for it.
    const int runItems = HistoryStore::maxRestoreEntries + 100;
    ActivityRecord run = make(0);
    run.restoreMap.emplace();
    run.restoreIdentities.reset();
    for (int i = 0; i < runItems; ++i) {
        const Path copy = copies / ("run-" + std::to_string(i) + ".cache");
        writeFile(copy, 0);
        run.restoreMap->insert(home / "Downloads/one/large/run" / ("run-" + std::to_string(i) + ".cache"), copy);
    }
    run.itemCount = runItems;
    t.restart();
    const HistoryStore::SaveResult ran = store.record(run);
    const double runMs = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    HistoryStore afterRun(store.fileURL());
    std::printf("  one run of %d   record %.1f ms (%d past the bound), file %.1f MB, load %.1f ms\n", runItems, runMs,
        ran.unrestorable, double(std::filesystem::file_size(store.fileURL())) / 1e6, double(t.nsecsElapsed()) / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    // Each round's line shows as it is printed, also when the output goes to a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    const Path home = Path(tmp.path().toStdString()) / "home";
    const Path dataHome = home / ".local/share";
    std::filesystem::create_directories(dataHome);
    qputenv("HOME", QByteArray::fromStdString(home.native()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dataHome.native()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home / ".config").native()));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((home / ".cache").native()));
    for (const char* v : { "XDG_STATE_HOME", "XDG_CONFIG_DIRS" })
        qunsetenv(v);
    ExclusionStore::shared().reload();

    const bool movesOnly = app.arguments().contains(QStringLiteral("--moves"));
    const bool historyOnly = app.arguments().contains(QStringLiteral("--history"));
    int rounds = 5;
    const int at = int(app.arguments().indexOf(QStringLiteral("--rounds")));
    if (at > 0 && at + 1 < app.arguments().size())
        rounds = std::max(1, app.arguments().at(at + 1).toInt());
    if (!historyOnly)
        benchMoves(home, dataHome, rounds);
    if (!movesOnly)
        benchHistory(home);
    return 0;
}
