// The space map's folder walk over two generated trees of 200,000 files in 20,000 folders (balanced, and 90 % in
// one subfolder, each with a 500-level chain and hard links), against gdu, ncdu and du in the same run: warm, median
// of five. Also stop latency, peak memory, saving and loading a 500,000-folder record and laying out 100,000 values.
//   bench_space_walk                                            the benchmark
//   bench_space_walk --root DIR [--skip-noise] [--cross] --dump   one line per folder (bytes, tab, path), then
//                                                               the total, files and folders as "N<TAB>total" ...
#include "platform/HeapArenas.h"
#include "spacemap/SpaceCache.h"
#include "spacemap/SpaceScanner.h"
#include "spacemap/Treemap.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qv;

namespace {

// The outcome of one child process. The defaults are what a caller sees when nothing could be
// started; status stays -1 for a child ended by a signal, which keeps it apart from real exit
// codes.
struct Run {
    double ms = 0;
    long peakKiB = 0;
    std::string out;
    int status = -1;
};

// Runs argv, its output captured, and waits for it; time and peak memory from the kernel's accounting of the child.
Run spawnAndWait(const std::vector<std::string>& argv)
{
    Run r;
    int pipeFd[2];
    if (::pipe(pipeFd) != 0)
        return r;
    QElapsedTimer t;
    t.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFd[1], 1);
        // Only standard output is captured; progress and error text go to /dev/null so they can't
        // mix with the figures parsed later.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(pipeFd[0]);
        // The pointers borrow argv's strings, which stay alive in the child until exec replaces
        // it. execvp needs the closing null pointer and searches PATH; if it fails, the child
        // leaves with 127, as a shell would.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFd[1]);
    // The output is drained to its end before the wait: a child that filled the pipe would block
    // on its write and never exit. The end is only seen because the parent closed its own copy of
    // the write end above.
    char buf[65536];
    ssize_t n;
    while ((n = ::read(pipeFd[0], buf, sizeof buf)) > 0)
        r.out.append(buf, size_t(n));
    ::close(pipeFd[0]);
    int status = 0;
    // wait4 reaps this one child and hands back its resource usage in the same call, so children
    // measured earlier don't affect the figure.
    struct rusage ru { };
    ::wait4(pid, &status, 0, &ru);
    // The clock started before the fork, so process start, the transfer of the output and the exit
    // are all part of the time.
    r.ms = double(t.nsecsElapsed()) / 1e6;
    r.peakKiB = ru.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A child forked from a large process inherits its peak memory figure: every program is started by a small
// runner process (this executable in --measure mode), which reports the program's own time and peak.
const char* g_self = nullptr;

// Starts this executable as the runner, which starts argv in turn, then replaces the runner's own
// figures with those it printed for the program.
Run runProcess(const std::vector<std::string>& argv)
{
    std::vector<std::string> wrapped { g_self, "--measure" };
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    Run r = spawnAndWait(wrapped);
    // Searching from the end finds the runner's line even if the program printed the same text
    // itself. Without a marker the figures of the runner process stay in place.
    const size_t at = r.out.rfind("\n@measure ");
    if (at != std::string::npos) {
        std::sscanf(r.out.c_str() + at, "\n@measure %lf %ld %d", &r.ms, &r.peakKiB, &r.status);
        // The marker's leading newline was added by measure(), so cutting there leaves exactly
        // what the program wrote.
        r.out.resize(at);
    }
    return r;
}

// The runner's side of runProcess(): argv starts at the program to run, with the executable's name
// and --measure already removed. The program's exit code travels in the marker line, as the runner
// itself returns 0. The format must match the sscanf in runProcess().
int measure(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
    const Run r = spawnAndWait(args);
    // Written by length, so output holding zero bytes passes through whole.
    std::fwrite(r.out.data(), 1, r.out.size(), stdout);
    std::printf("\n@measure %.3f %ld %d\n", r.ms, r.peakKiB, r.status);
    return 0;
}

// Takes a copy, so the caller's order is kept. The list must not be empty; five rounds give index
// 2, and an even count gives the upper of the two middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void writeFile(const std::string& path, size_t bytes)
{
    // One shared block serves every file, so a file is at most 64 KiB; generate() asks for 100 to
    // 12,099 bytes.
    static const std::vector<char> data(64 * 1024, 'q');
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (::write(fd, data.data(), std::min(bytes, data.size())) < 0)
        std::perror("write");
    ::close(fd);
}

// Folders: `groups` top folders of `perGroup` leaves each; `heavyShare` of all leaves go to the first top folder.
void generate(const std::string& root, int folders, int files, double heavyShare)
{
    // A fixed seed, restarted on each call: both trees get the same sequence of file sizes, and so
    // does every run.
    QRandomGenerator rng(42);
    ::mkdir(root.c_str(), 0755);
    const int groups = 20;
    const int heavy = int(folders * heavyShare);
    // Integer division drops the remainder. With 20,000 folders and a share of 0.05 each top
    // folder gets 1,000 leaves; with 0.9 the first gets 18,000 and the other nineteen 2,000 / 19 =
    // 105 each, 19,995 leaves in all.
    const int perLight = (folders - heavy) / (groups - 1);
    std::vector<std::string> leaves;
    for (int g = 0; g < groups; ++g) {
        const std::string top = root + "/g" + std::to_string(g);
        ::mkdir(top.c_str(), 0755);
        const int count = g == 0 ? heavy : perLight;
        // Rounds up to whole middle folders of at most 100 leaves: 105 leaves make m0 with 100 and
        // m1 with 5.
        for (int m = 0; m < (count + 99) / 100; ++m) {
            const std::string mid = top + "/m" + std::to_string(m);
            ::mkdir(mid.c_str(), 0755);
            for (int l = 0; l < 100 && m * 100 + l < count; ++l) {
                leaves.push_back(mid + "/l" + std::to_string(l));
                ::mkdir(leaves.back().c_str(), 0755);
            }
        }
    }
    static const char* exts[] = { ".mp4", ".jpg", ".mp3", ".pdf", ".zip", ".txt", ".bin", "" };
    for (int f = 0; f < files; ++f) {
        // Files are dealt out in turn, about ten to a leaf, so a top folder's share of the files
        // follows its share of the leaves.
        const std::string& dir = leaves[size_t(f) % leaves.size()];
        writeFile(dir + "/f" + std::to_string(f) + exts[f % 8], 100 + rng.bounded(12000));
    }
    // Hard links across folders, counted once.
    for (int h = 0; h < 1000; ++h) {
        // Rebuilds the path the loop above gave file number h * 7, so folder choice, name and
        // extension must stay in step with it. The highest number used is 6,993, which both calls
        // create.
        const std::string target
            = leaves[size_t(h * 7) % leaves.size()] + "/f" + std::to_string(h * 7) + exts[(h * 7) % 8];
        // A different stride puts the link in another folder than its target: for h = 1 the file
        // is in leaf 7 and the link in leaf 14.
        const std::string link = leaves[size_t(h * 13 + 1) % leaves.size()] + "/hl" + std::to_string(h);
        ::link(target.c_str(), link.c_str());
    }
    // A 500-level chain with a file at every level.
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    // Each level is made relative to the open folder above it, so no path grows with the depth,
    // and the parent is closed once the child is open.
    for (int i = 0; i < 500; ++i) {
        ::mkdirat(fd, "chain", 0755);
        const int next = ::openat(fd, "chain", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        const int file = ::openat(fd, "c.txt", O_WRONLY | O_CREAT, 0644);
        if (::write(file, "chain", 5) < 0)
            std::perror("write");
        ::close(file);
    }
    ::close(fd);
}

// The blocks du counts beyond the files: every folder's and link's own, below and at the root (same device only).
qint64 ownBlocks(const std::string& root)
{
    qint64 sum = 0;
    struct stat rootSt;
    ::lstat(root.c_str(), &rootSt);
    // The iterator below doesn't yield its starting folder, so the root is added here. st_blocks
    // counts units of 512 bytes whatever the file system's block size.
    sum += qint64(rootSt.st_blocks) * 512;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st;
        // lstat describes a link itself rather than its target, which is what the sum needs.
        if (::lstat(it->path().c_str(), &st) != 0 || st.st_dev != rootSt.st_dev)
            continue;
        if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))
            sum += qint64(st.st_blocks) * 512;
    }
    return sum;
}

int dump(const Path& root, bool skipNoise, bool cross)
{
    SpaceScanOptions o;
    o.skipNoise = skipNoise;
    o.crossFileSystems = cross;
    const SpaceSnapshot s = SpaceScanner::scan(root, o, {});
    std::vector<std::pair<std::string, qint64>> rows;
    rows.reserve(s.folders.size());
    for (const auto& [path, figures] : s.folders)
        rows.emplace_back(path, figures.total);
    // Sorting by path gives a stable order, so two dumps can be compared line by line.
    std::sort(rows.begin(), rows.end());
    for (const auto& [path, total] : rows)
        std::printf("%lld\t%s\n", (long long)total, path.c_str());
    std::printf("%lld\ttotal\n%d\tfiles\n%d\tdirs\n", (long long)s.total, s.scannedFiles, s.scannedDirs);
    return 0;
}

void shape(const char* label, const std::string& root, const char* self)
{
    std::printf("== %s: %s\n", label, root.c_str());
    runProcess({ "du", "-s", "-x", "-B1", root }); // warm
    // Each round runs all the contenders one after another, so a change in the machine's load
    // touches them all. Times are reported as medians, memory as the highest peak seen.
    std::vector<double> ours, oursProcess, gdu, ncdu, du;
    qint64 ourTotal = 0;
    long peakOurs = 0, peakGdu = 0, peakNcdu = 0, peakDu = 0;
    qint64 duTotal = 0;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        const SpaceSnapshot s = SpaceScanner::scan(Path(root), SpaceScanOptions { false, false }, {});
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
        ourTotal = s.total;
        // The same walk in a process of its own, so that start-up and peak memory compare fairly
        // with the other programs.
        Run r = runProcess({ self, "--root", root, "--scan-only" });
        oursProcess.push_back(r.ms);
        peakOurs = std::max(peakOurs, r.peakKiB);
        r = runProcess({ "gdu", "-n", "-p", "-s", "-x", "-c", root });
        gdu.push_back(r.ms);
        peakGdu = std::max(peakGdu, r.peakKiB);
        r = runProcess({ "ncdu", "-0", "-x", "-o", "/dev/null", root });
        ncdu.push_back(r.ms);
        peakNcdu = std::max(peakNcdu, r.peakKiB);
        r = runProcess({ "du", "-s", "-x", "-B1", root });
        du.push_back(r.ms);
        peakDu = std::max(peakDu, r.peakKiB);
        // du prints the number, a tab and the path; atoll stops at the tab.
        duTotal = std::atoll(r.out.c_str());
    }
    const double o = median(ours), op = median(oursProcess), g = median(gdu), n = median(ncdu), d = median(du);
    std::printf("walk (in process) %.1f ms   walk (own process) %.1f ms   gdu %.1f ms   ncdu %.1f ms   du %.1f ms\n", o,
        op, g, n, d);
    std::printf("ratio to gdu %.2f (process %.2f)   to ncdu %.2f (process %.2f)   to du %.2f (process %.2f)\n", o / g,
        op / g, o / n, op / n, o / d, op / d);
    std::printf(
        "peak memory: ours %ld KiB  gdu %ld KiB  ncdu %ld KiB  du %ld KiB\n", peakOurs, peakGdu, peakNcdu, peakDu);
    const qint64 expected = duTotal - ownBlocks(root);
    std::printf("bytes: ours %lld  du %lld less folders' and links' own blocks %lld  %s\n", (long long)ourTotal,
        (long long)duTotal, (long long)expected, ourTotal == expected ? "equal" : "DIFFERENT");

    // Stop latency: cancel 20 ms into a walk and time until it returns.
    auto token = makeScanToken();
    // Started by the stopper thread just before it cancels, so the 20 ms head start isn't part of
    // the latency.
    QElapsedTimer sinceCancel;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sinceCancel.start();
        token->cancel();
    });
    const SpaceSnapshot stopped = SpaceScanner::scan(Path(root), SpaceScanOptions { false, false }, token);
    const double stopMs = sinceCancel.isValid() ? double(sinceCancel.nsecsElapsed()) / 1e6 : 0;
    stopper.join();
    std::printf("stop: returned %.2f ms after the cancel (%s, %d of the folders)\n", stopMs,
        stopped.cancelled ? "cancelled" : "finished first", stopped.scannedDirs);
}

void cacheAndLayout(const std::string& scratch)
{
    // Set before the first SpaceCache call, to direct per-user data into the scratch folder.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(scratch + "/data"));
    SpaceSnapshot s;
    s.root = Path("/bench/root");
    s.scannedAt = QDateTime::currentDateTimeUtc();
    QRandomGenerator rng(7);
    for (int i = 0; i < 500000; ++i) {
        FolderFigures f;
        f.total = qint64(rng.bounded(1 << 30));
        f.composition[SpaceCategory(i % 7)] = f.total / 2;
        // The remainder rather than a second half, so odd totals add up: 5 splits into 2 and 3. It
        // is added, not assigned, because i % 7 may already have picked this category.
        f.composition[SpaceCategory::other] += f.total - f.total / 2;
        // The last part carries i itself, so all 500,000 keys differ; i = 123456 gives
        // g6/m123/l123456.
        s.folders["/bench/root/g" + std::to_string(i % 50) + "/m" + std::to_string(i / 1000) + "/l" + std::to_string(i)]
            = f;
        s.total += f.total;
    }
    s.scannedDirs = 500000;
    QElapsedTimer t;
    t.start();
    SpaceCache::save(s);
    const double saveMs = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    const auto loaded = SpaceCache::load(s.root);
    const double loadMs = double(t.nsecsElapsed()) / 1e6;
    const auto index = SpaceCache::loadIndex();
    // Zeroed, so an empty index prints a record size of 0.0 MB.
    struct stat st { };
    if (!index.isEmpty())
        ::stat(SpaceCache::recordURL(index[0].id)->c_str(), &st);
    std::printf("== cache: 500,000 folders  save %.1f ms  load %.1f ms  record %.1f MB  %s\n", saveMs, loadMs,
        double(st.st_size) / 1e6, loaded && loaded->folders == s.folders ? "round trip equal" : "ROUND TRIP DIFFERS");

    std::vector<double> values(100000);
    // Adding 1 keeps every value above zero. Filling and sorting happen before the clock restarts,
    // so only the layout is timed.
    for (double& v : values)
        v = 1 + rng.bounded(1e9);
    std::sort(values.begin(), values.end(), std::greater<>());
    t.restart();
    const QList<QRectF> rects = Treemap::layout(values, QRectF(0, 0, 1600, 1000));
    std::printf("== layout: 100,000 values  %.1f ms (%lld rectangles)\n", double(t.nsecsElapsed()) / 1e6,
        (long long)rects.size());
}

} // namespace

int main(int argc, char** argv)
{
    // The allocator as the program sets it up: its engines are timed as they run there.
    qv::platform::HeapArenas::limit();
    // Must be set before the first runProcess(), which starts this path again.
    g_self = argv[0];
    // Handled before the Qt application exists: the runner has to stay small, and the arguments
    // after --measure belong to the program it starts.
    if (argc > 2 && std::string_view(argv[1]) == "--measure")
        return measure(argc - 2, argv + 2);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rootAt = int(args.indexOf("--root"));
    if (rootAt >= 0 && rootAt + 1 < args.size()) {
        const Path root(args[rootAt + 1].toStdString());
        // The mode shape() starts for its own-process figure; it prints nothing but the total.
        if (args.contains("--scan-only")) {
            const SpaceSnapshot s = SpaceScanner::scan(root, SpaceScanOptions { false, false }, {});
            std::printf("%lld\n", (long long)s.total);
            return 0;
        }
        if (args.contains("--dump"))
            return dump(root, args.contains("--skip-noise"), args.contains("--cross"));
    }
    // Reached by any arguments no mode above took, including --root without a mode, so a mistyped
    // option doesn't start the long benchmark.
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s [--root DIR [--skip-noise] [--cross] --dump]\n", argv[0]);
        return 2;
    }
    QTemporaryDir tmp(QDir::tempPath() + "/qv-space-walk-XXXXXX");
    const std::string base = tmp.path().toStdString();
    std::printf("threads %d\n", std::max(1, int(std::thread::hardware_concurrency())));
    QElapsedTimer t;
    t.start();
    generate(base + "/balanced", 20000, 200000, 1.0 / 20);
    generate(base + "/skewed", 20000, 200000, 0.9);
    std::printf("generated two trees in %.1f s\n", double(t.nsecsElapsed()) / 1e9);
    shape("balanced", base + "/balanced", argv[0]);
    shape("90 % in one subfolder", base + "/skewed", argv[0]);
    cacheAndLayout(base);
    // The chains are deeper than the temporary folder's own removal expects; remove them level by level.
    std::system(("rm -rf " + base + "/balanced " + base + "/skewed").c_str());
    return 0;
}
