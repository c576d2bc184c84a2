// Moving a large tree to the Trash through the deletion engine, against `gio trash` on an identical tree, and
// one history record written at the store's caps. Runs in a temporary HOME: the user's Trash is never touched.
// Each side of a round gets a fresh tree, settled on disk before it; the sides' order rotates. The floor is a
// loop doing only what the Trash format asks (exclusive create and write of the .trashinfo, close, rename).
// Ours is timed to its report, what the user waits for; a second line says when the freed figure was known.
// Options: --moves or --history for one part only, --rounds N (default 5), --only ours|floor|gio (one side).
#include "BenchStats.h"

#include "core/Cleaner.h"
#include "core/ExclusionStore.h"
#include "core/HistoryStore.h"
#include "core/TaskPool.h"
#include "platform/HeapArenas.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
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

// A file of the given length without data blocks: this disk discards freed blocks on every unlink, which made
// emptying the Trash between sides take minutes; a move to the Trash never touches the data.
void writeEmptyFile(const Path& p, size_t bytes)
{
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, off_t(bytes)) != 0) {
        std::perror(p.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// The tree every contender removes: loose small files and folders full of them, returned as the two halves that
// are timed apart (files, folders).
struct Tree {
    QList<ScanEntry> files;
    QList<ScanEntry> folders;
};

Tree makeTree(const Path& root)
{
    Tree tree;
    std::filesystem::create_directories(root);
    for (int i = 0; i < kLooseFiles; ++i) {
        const Path p = root / ("file-" + std::to_string(i) + ".log");
        const size_t size = 64 + size_t(i % 400);
        writeEmptyFile(p, size);
        tree.files.append(ScanEntry { p, qint64(size), QDateTime(), false });
    }
    for (int d = 0; d < kFolders; ++d) {
        const Path dir = root / ("folder-" + std::to_string(d));
        std::filesystem::create_directory(dir);
        for (int i = 0; i < kFilesPerFolder; ++i)
            writeEmptyFile(dir / ("part-" + std::to_string(i) + ".tmp"), 100);
        tree.folders.append(ScanEntry { dir, qint64(kFilesPerFolder) * 4096, QDateTime(), true });
    }
    return tree;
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

// The tree's file system only: a machine-wide sync would wait for every other writer on the machine.
void settle(const Path& root)
{
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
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

// What the Trash format itself asks per item and nothing more: the .trashinfo created exclusively and written,
// closed, the item renamed in without replacing anything; both Trash folders opened once.
bool floorTrash(const Path& dataHome, const QList<ScanEntry>& items)
{
    const Path trash = dataHome / "Trash";
    std::filesystem::create_directories(trash / "files");
    std::filesystem::create_directories(trash / "info");
    const int files = ::open((trash / "files").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int info = ::open((trash / "info").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = files >= 0 && info >= 0;
    const QByteArray date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1();
    for (const ScanEntry& e : items) {
        if (!ok)
            break;
        const std::string name = e.url.filename().native();
        const QByteArray text = "[Trash Info]\nPath=" + QByteArray::fromStdString(e.url.native()).toPercentEncoding("/")
            + "\nDeletionDate=" + date + '\n';
        const int fd = ::openat(info, (name + ".trashinfo").c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        ok = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
        if (fd >= 0)
            ::close(fd);
        ok = ok && ::renameat2(AT_FDCWD, e.url.c_str(), files, name.c_str(), RENAME_NOREPLACE) == 0;
    }
    if (files >= 0)
        ::close(files);
    if (info >= 0)
        ::close(info);
    return ok;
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

enum class Side { ours, floor, gio };

const char* sideName(Side s)
{
    return s == Side::ours ? "ours" : s == Side::floor ? "floor" : "gio";
}

struct Timing {
    double files = -1; // seconds for the loose files, negative on failure
    double folders = -1;
    double filesKnown = -1; // ours: seconds until the freed figure was known as well
    double foldersKnown = -1;
};

// One side of a round: a fresh tree, settled on disk, then the files and the folders moved to the Trash as two
// timed calls, each checked and the Trash emptied after it.
Timing runSide(Side side, const QString& gio, const Path& root, const Path& dataHome)
{
    const Tree tree = makeTree(root);
    settle(root);
    Timing timing;
    for (int half = 0; half < 2; ++half) {
        const QList<ScanEntry>& items = half == 0 ? tree.files : tree.folders;
        // What the previous half left to the event loop (its watchers and their results, freed late) is not this
        // half's wait: an idle window would have run it long before the next removal.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        ioPool()->waitForDone();
        QElapsedTimer t;
        t.start();
        bool ok = false;
        QString failure;
        double secs = 0;
        if (side == Side::ours) {
            QCoro::Task<CleanReport> run = Cleaner::clean(items);
            CleanReport report = QCoro::waitFor(std::move(run));
            secs = seconds(t);
            QCoro::Task<CleanReport> settling = Cleaner::settled(report);
            CleanReport full = QCoro::waitFor(std::move(settling));
            (half == 0 ? timing.filesKnown : timing.foldersKnown) = seconds(t);
            // The files hold no data blocks, so the figure itself is 0 here; what is checked is that the folders'
            // figure was pending at the report and known after.
            ok = report.removed.size() == items.size() && full.freed == full.trashedBytes && !full.sizesPending()
                && report.sizesPending() == (half == 1);
            if (!ok)
                failure = QStringLiteral("removed %1, failed %2, trashed bytes %3%4")
                              .arg(report.removed.size())
                              .arg(report.failures.size())
                              .arg(full.trashedBytes)
                              .arg(report.failures.isEmpty() ? QString() : ": " + report.failures.first().reason);
            // Dropped the way the screens drop theirs, on the I/O pool.
            Cleaner::release(std::move(report));
            Cleaner::release(std::move(full));
        } else if (side == Side::floor) {
            ok = floorTrash(dataHome, items);
            secs = seconds(t);
        } else {
            ok = gioTrash(gio, items);
            secs = seconds(t);
        }
        const qsizetype landed = trashCount(dataHome);
        emptyTrash(dataHome);
        settle(root);
        if (!ok || landed != items.size()) {
            std::printf("  %s FAILED: not every item reached the Trash (in Trash %lld of %lld) %s\n", sideName(side),
                (long long)landed, (long long)items.size(), qPrintable(failure));
            return {};
        }
        (half == 0 ? timing.files : timing.folders) = secs;
    }
    return timing;
}

void benchMoves(const Path& home, const Path& dataHome, int rounds, const QString& only)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    std::printf("trash: %d loose files, then %d folders of %d files, timed apart; each side gets a fresh tree, "
                "settled on disk (syncfs) before it; the order rotates; floor = exclusive create and write of the "
                ".trashinfo, close, rename, relative to the Trash folders\n",
        kLooseFiles, kFolders, kFilesPerFolder);
    if (gio.isEmpty())
        std::printf("  gio trash        not installed (Debian package libglib2.0-bin): no gio side\n");
    QList<Side> sides { Side::ours, Side::floor };
    if (!gio.isEmpty())
        sides.append(Side::gio);
    if (!only.isEmpty()) // one side alone, for a profiler
        sides.removeIf([&only](Side s) { return only != QLatin1String(sideName(s)); });
    if (sides.isEmpty())
        return;
    // Rates in items per second, and our rate over each peer's, per round.
    QMap<Side, QList<double>> fileRates, folderRates;
    QList<double> fileKnownRates, folderKnownRates; // ours, until the freed figure was known
    QList<double> vsGioFiles, vsGioFolders, vsFloorFiles, vsFloorFolders;
    for (int r = 0; r < rounds; ++r) {
        QMap<Side, Timing> got;
        std::printf("  round %d (load %s)\n", r + 1, qPrintable(bench::loadAverage()));
        for (qsizetype k = 0; k < sides.size(); ++k) {
            const Side side = sides[(k + r) % sides.size()];
            const Timing t = runSide(side, gio, home / "Downloads" / sideName(side), dataHome);
            if (t.files < 0)
                std::exit(1);
            got[side] = t;
            fileRates[side] << kLooseFiles / t.files;
            folderRates[side] << kFolders / t.folders;
            std::printf("    %-5s files %7.3f s %8.0f/s   folders %7.3f s %6.0f/s\n", sideName(side), t.files,
                kLooseFiles / t.files, t.folders, kFolders / t.folders);
            if (side == Side::ours) {
                std::printf(
                    "    %-5s figure known: files %7.3f s, folders %7.3f s\n", "", t.filesKnown, t.foldersKnown);
                fileKnownRates << kLooseFiles / t.filesKnown;
                folderKnownRates << kFolders / t.foldersKnown;
            }
        }
        if (!got.contains(Side::ours) || !got.contains(Side::floor))
            continue;
        const Timing& o = got[Side::ours];
        const Timing& f = got[Side::floor];
        vsFloorFiles << f.files / o.files;
        vsFloorFolders << f.folders / o.folders;
        std::printf("    ours/floor rate: files %.2fx, folders %.2fx", f.files / o.files, f.folders / o.folders);
        if (got.contains(Side::gio)) {
            const Timing& g = got[Side::gio];
            vsGioFiles << g.files / o.files;
            vsGioFolders << g.folders / o.folders;
            std::printf("   ours/gio rate: files %.2fx, folders %.2fx", g.files / o.files, g.folders / o.folders);
        }
        std::printf("\n");
    }
    for (const Side side : sides) {
        bench::print(qPrintable(QStringLiteral("%1 files").arg(sideName(side))), fileRates[side], "items/s");
        bench::print(qPrintable(QStringLiteral("%1 folders").arg(sideName(side))), folderRates[side], "items/s");
        if (side == Side::ours) {
            bench::print("ours files, figure known", fileKnownRates, "items/s");
            bench::print("ours folders, figure known", folderKnownRates, "items/s");
        }
    }
    bench::print("ours/floor files (goal >= 0.6x)", vsFloorFiles, "x", 3);
    bench::print("ours/floor folders (goal >= 0.6x)", vsFloorFolders, "x", 3);
    if (!vsGioFiles.isEmpty()) {
        bench::print("ours/gio files (goal >= 3x)", vsGioFiles, "x", 3);
        bench::print("ours/gio folders (goal >= 3x)", vsGioFolders, "x", 3);
    }
    std::printf("load average at the end: %s\n", qPrintable(bench::loadAverage()));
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
    // The allocator as the program sets it up: its engines are timed as they run there.
    qv::platform::HeapArenas::limit();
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
    const int onlyAt = int(app.arguments().indexOf(QStringLiteral("--only")));
    const QString onlyArg
        = onlyAt > 0 && onlyAt + 1 < app.arguments().size() ? app.arguments().at(onlyAt + 1) : QString();
    if (!historyOnly)
        benchMoves(home, dataHome, rounds, onlyArg);
    if (!movesOnly)
        benchHistory(home);
    return 0;
}
