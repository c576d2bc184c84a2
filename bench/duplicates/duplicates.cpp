// The duplicate scan against jdupes, rmlint and fdupes, each as its own process with equal settings (recursive,
// no hidden files, the same minimum size, links not followed), warm cache, median of 3: on a generated corpus
// and on /usr at 1 MiB and 64 KiB. Also: whether our groups equal jdupes' (by inode), the bytes read per
// candidate that ends in no group (our count, checked against /proc/self/io) and the time from a stop to the
// scan's return.
//
//   bench_duplicates [--corpus DIR] [--skip-usr]          a corpus folder already made is used as it is
//   bench_duplicates --pairs [--corpus DIR] [--rounds N]  ours against jdupes in alternating pairs, warm and
//                                                        cold (the corpus evicted before each run), load beside;
//                                                        --threads N fixes our verifying threads
//   bench_duplicates --root DIR --min-size N --list     our scan alone: "group <hash>", then "  <path>" lines
//                    [--threads N]                      verifying threads (default: the disk's rule)
#include "../BenchStats.h"
#include "duplicates/DuplicateScanner.h"
#include "platform/HeapArenas.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qv;
using namespace qv::DuplicateScanner;

namespace {

constexpr qint64 MiB = 1 << 20;

using Inodes = std::set<std::pair<quint64, quint64>>;
using GroupSet = std::set<Inodes>;

std::optional<std::pair<quint64, quint64>> inodeOf(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return std::pair<quint64, quint64>(st.st_dev, st.st_ino);
}

// Groups as printed by the fdupes format: paths, one per line, groups separated by a blank line.
GroupSet parseBlankSeparated(const QByteArray& out)
{
    GroupSet groups;
    Inodes current;
    for (const QByteArray& raw : out.split('\n')) {
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        if (line.isEmpty()) {
            if (current.size() >= 2)
                groups.insert(current);
            current.clear();
            continue;
        }
        if (const auto id = inodeOf(line))
            current.insert(*id);
    }
    if (current.size() >= 2)
        groups.insert(current);
    return groups;
}

// Our --list output: "group <hash>" lines, then "  <path>".
GroupSet parseOurs(const QByteArray& out)
{
    GroupSet groups;
    Inodes current;
    for (const QByteArray& raw : out.split('\n')) {
        if (raw.startsWith("group ")) {
            if (current.size() >= 2)
                groups.insert(current);
            current.clear();
        } else if (raw.startsWith("  ")) {
            if (const auto id = inodeOf(QString::fromLocal8Bit(raw.mid(2))))
                current.insert(*id);
        }
    }
    if (current.size() >= 2)
        groups.insert(current);
    return groups;
}

struct Tool {
    QString name;
    QString program;
    QStringList args;
};

// Our list mode's verifying threads, when the run names them (--threads); 0 is the disk's rule.
int g_ourThreads = 0;

QList<Tool> toolsFor(const QString& root, qint64 minSize, const QString& self)
{
    const QString n = QString::number(minSize);
    QStringList ours { "--root", root, "--min-size", n, "--list" };
    if (g_ourThreads > 0)
        ours << "--threads" << QString::number(g_ourThreads);
    return {
        { "ours", self, ours },
        { "jdupes", "jdupes", { "-r", "-q", "-A", "-X", "size+=:" + n, root } },
        { "rmlint", "rmlint", { "-T", "df", "-o", "fdupes:stdout", "--size", n, root } },
        { "fdupes", "fdupes", { "-r", "-q", "-A", "-G", n, root } },
    };
}

struct Run {
    double seconds = -1; // median; negative when the tool is missing or failed
    QByteArray output;
};

// Every regular file below the root dropped from the page cache (clean pages only, this tree only), so that a
// cold run reads the disk without touching the rest of the machine's cache.
void evict(const QString& root)
{
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const int fd = ::open(QFile::encodeName(it.next()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

bool available(const Tool& t)
{
    return !QStandardPaths::findExecutable(t.program).isEmpty() || QFile::exists(t.program);
}

// One run of the tool as its own process; seconds, or negative on failure.
double runOnce(const Tool& t, QByteArray* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(t.program, t.args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    const double s = double(clock.nsecsElapsed()) / 1e9;
    if (output)
        *output = p.readAllStandardOutput();
    return s;
}

Run timeTool(const Tool& t)
{
    if (!available(t))
        return {};
    QList<double> times;
    QByteArray output;
    for (int i = 0; i < 4; ++i) { // the first run warms the cache and is not counted
        const double s = runOnce(t, &output);
        if (s < 0)
            return {};
        if (i > 0)
            times << s;
    }
    std::sort(times.begin(), times.end());
    return { times[1], output };
}

// Ours against jdupes in alternating pairs, warm (after a warm-up of each) or cold (the tree evicted before each
// run, untimed): each round's ratio, then min, median and max.
void pairWithJdupes(const QString& root, qint64 minSize, const QString& self, int rounds, bool cold)
{
    const QList<Tool> tools = toolsFor(root, minSize, self);
    const Tool& ours = tools[0];
    const Tool& jdupes = tools[1];
    if (!available(jdupes)) {
        std::printf("  jdupes not installed: no pairs\n");
        return;
    }
    std::printf("  %s pairs, ours against jdupes, order alternating (load %s)\n", cold ? "cold" : "warm",
        qPrintable(bench::loadAverage()));
    if (!cold) {
        runOnce(ours, nullptr);
        runOnce(jdupes, nullptr);
    }
    QList<double> oursTimes, theirTimes, ratios;
    for (int r = 0; r < rounds; ++r) {
        double o = -1, j = -1;
        for (int k = 0; k < 2; ++k) {
            const bool oursNow = (k == 0) == (r % 2 == 0);
            if (cold)
                evict(root);
            (oursNow ? o : j) = runOnce(oursNow ? ours : jdupes, nullptr);
        }
        if (o < 0 || j < 0) {
            std::printf("  round %d FAILED\n", r + 1);
            return;
        }
        oursTimes << o;
        theirTimes << j;
        ratios << o / j;
        std::printf("    round %d (%s first): ours %.3f s, jdupes %.3f s, %.3fx (load %s)\n", r + 1,
            r % 2 == 0 ? "ours" : "jdupes", o, j, o / j, qPrintable(bench::loadAverage()));
        std::fflush(stdout);
    }
    bench::print(cold ? "  ours cold" : "  ours warm", oursTimes, "s", 3);
    bench::print(cold ? "  jdupes cold" : "  jdupes warm", theirTimes, "s", 3);
    bench::print(cold ? "  ours/jdupes cold (goal <= 0.7x)" : "  ours/jdupes warm (goal <= 0.5x)", ratios, "x", 3);
}

void compareTree(const QString& label, const QString& root, qint64 minSize, const QString& self)
{
    std::printf("\n== %s (%s, min size %lld)\n", qPrintable(label), qPrintable(root), static_cast<long long>(minSize));
    QMap<QString, Run> runs;
    for (const Tool& t : toolsFor(root, minSize, self)) {
        std::printf("$ %s %s\n", qPrintable(t.program), qPrintable(t.args.join(' ')));
        std::fflush(stdout);
        runs.insert(t.name, timeTool(t));
    }
    const double ours = runs["ours"].seconds;
    for (const QString name : { "ours", "jdupes", "rmlint", "fdupes" }) {
        const Run& r = runs[name];
        if (r.seconds < 0) {
            std::printf("  %-7s  not available\n", qPrintable(name));
            continue;
        }
        std::printf("  %-7s %8.3f s  ours/this %.2fx\n", qPrintable(name), r.seconds, ours / r.seconds);
    }
    if (runs["jdupes"].seconds >= 0 && ours >= 0) {
        const GroupSet a = parseOurs(runs["ours"].output);
        const GroupSet b = parseBlankSeparated(runs["jdupes"].output);
        std::printf("  groups: ours %zu, jdupes %zu, equal by inode: %s\n", a.size(), b.size(), a == b ? "yes" : "no");
    }
    const auto goal = [&](const char* peer, double ratio) {
        if (runs[peer].seconds > 0 && ours > 0)
            std::printf("  goal ≤ %.1fx %s: %s\n", ratio, peer, ours / runs[peer].seconds <= ratio ? "met" : "MISSED");
    };
    goal("jdupes", 0.5);
    goal("rmlint", 0.7);
}

// ---- the corpus

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A sparse file of `size` bytes whose first and last 4 KiB are `head` and `tail` (and one byte in the middle).
void writeSparse(const QString& path, qint64 size, const QByteArray& head, const QByteArray& tail, char middle = 0)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, size) != 0)
        qFatal("cannot write %s", qPrintable(path));
    ::pwrite(fd, head.constData(), size_t(head.size()), 0);
    ::pwrite(fd, tail.constData(), size_t(tail.size()), size - tail.size());
    if (middle)
        ::pwrite(fd, &middle, 1, size / 2);
    ::close(fd);
}

QByteArray randomBytes(std::mt19937_64& gen, qint64 size)
{
    QByteArray out(size, Qt::Uninitialized);
    auto* words = reinterpret_cast<quint64*>(out.data());
    for (qint64 i = 0; i < size / 8; ++i)
        words[i] = gen();
    for (qint64 i = size / 8 * 8; i < size; ++i)
        out[i] = char(gen());
    return out;
}

struct Corpus {
    int groupFiles = 0;
    int decoys = 0;
    int middleDecoys = 0;
    qint64 bytes = 0;
};

// 20 % of the candidates in groups of 2-4 copies of 1-16 MiB of random data; the rest same-size decoys that
// differ in the first 4 KiB, the last 4 KiB or the middle (sparse); hard links, hidden copies and sparse files
// of unique sizes beside them.
Corpus makeCorpus(const QString& root)
{
    Corpus c;
    std::mt19937_64 gen(20240601);
    for (const char* d : { "groups", "decoys", "unique", ".hidden", "links" })
        QDir(root).mkpath(d);
    // Groups: sizes 1 + 15·u² MiB, mean about 6 MiB.
    std::uniform_real_distribution<double> u(0, 1);
    for (int g = 0; g < 220; ++g) {
        const qint64 size = MiB + qint64(15.0 * MiB * std::pow(u(gen), 2.2)) + g;
        const QByteArray data = randomBytes(gen, size);
        const int copies = 2 + int(gen() % 3);
        for (int k = 0; k < copies; ++k) {
            writeFile(QString("%1/groups/g%2-%3.bin").arg(root).arg(g).arg(k), data);
            ++c.groupFiles;
            c.bytes += size;
        }
        if (g % 10 == 0) {
            const QString first = QString("%1/groups/g%2-0.bin").arg(root).arg(g);
            ::link(QFile::encodeName(first).constData(),
                QFile::encodeName(QString("%1/links/g%2-hard.bin").arg(root).arg(g)).constData());
        }
        if (g % 7 == 0)
            writeFile(QString("%1/.hidden/g%2.bin").arg(root).arg(g), data);
    }
    // Decoys in pairs of one size: the head differs, the tail differs, or only the middle.
    for (int d = 0; d < 1200; ++d) {
        const int kind = d % 3;
        const qint64 size = (kind == 2 ? MiB + MiB / 2 : 4 * MiB) + 8192 * qint64(d);
        const QByteArray head = randomBytes(gen, 4096), tail = randomBytes(gen, 4096);
        for (int k = 0; k < 2; ++k) {
            const QString path = QString("%1/decoys/%2-%3-%4.bin")
                                     .arg(root,
                                         kind == 0       ? "head"
                                             : kind == 1 ? "tail"
                                                         : "middle")
                                     .arg(d)
                                     .arg(k);
            if (kind == 0)
                writeSparse(path, size, k ? randomBytes(gen, 4096) : head, tail);
            else if (kind == 1)
                writeSparse(path, size, head, k ? randomBytes(gen, 4096) : tail);
            else
                writeSparse(path, size, head, tail, char(1 + k));
            ++c.decoys;
            if (kind == 2)
                ++c.middleDecoys;
        }
    }
    for (int i = 0; i < 3000; ++i)
        writeSparse(QString("%1/unique/u%2.bin").arg(root).arg(i), 64 * MiB + 4096 * qint64(i) + 1,
            randomBytes(gen, 16), randomBytes(gen, 16));
    return c;
}

// Counts our reads per file.
class CountingReader : public FileReader {
public:
    std::mutex lock;
    std::map<int, std::string> names;
    std::map<std::string, qint64> bytes;
    qint64 total = 0;

    int open(const Path& file, bool sequential) override
    {
        const int fd = FileReader::open(file, sequential);
        std::scoped_lock g(lock);
        names[fd] = file.native();
        bytes.try_emplace(file.native(), 0);
        return fd;
    }
    ssize_t read(int fd, void* buffer, size_t count, off_t offset) override
    {
        const ssize_t n = FileReader::read(fd, buffer, count, offset);
        if (n > 0) {
            std::scoped_lock g(lock);
            bytes[names[fd]] += n;
            total += n;
        }
        return n;
    }
};

qint64 readChars()
{
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

void measureReads(const QString& root, const Corpus& corpus)
{
    CountingReader reader;
    Options o;
    o.reader = &reader;
    Stats stats;
    o.stats = &stats;
    const qint64 before = readChars();
    const QList<DuplicateGroup> groups = runScan({ Path(QFile::encodeName(root).toStdString()) }, MiB, {}, {}, o);
    const qint64 after = readChars();
    std::set<std::string> grouped;
    for (const DuplicateGroup& g : groups)
        for (const DuplicateFile& f : g.files)
            grouped.insert(f.url.native());
    qint64 sum = 0, most = 0;
    int count = 0;
    for (const auto& [path, n] : reader.bytes) {
        if (grouped.contains(path) || path.find("/decoys/middle-") != std::string::npos)
            continue;
        sum += n;
        most = std::max(most, n);
        ++count;
    }
    // Candidates never opened read nothing; the decoys of head and tail are all candidates.
    const int noGroup = corpus.decoys - corpus.middleDecoys;
    std::printf("\n== reads on the corpus\n");
    std::printf("  candidates %lld, fully hashed %lld, groups %lld, verifying threads %d\n",
        static_cast<long long>(stats.candidates.load()), static_cast<long long>(stats.pending.load()),
        static_cast<long long>(groups.size()), stats.verifyThreads.load());
    std::printf("  bytes read per candidate in no group (middle decoys apart): %.0f average, %lld at most, over %d\n",
        noGroup ? double(sum) / noGroup : 0.0, static_cast<long long>(most), noGroup);
    std::printf("  goal ≤ 8 KiB: %s\n", noGroup && double(sum) / noGroup <= 8192 && most <= 8192 ? "met" : "MISSED");
    std::printf("  our count of all reads %lld B, /proc/self/io rchar %lld B (difference %lld B)\n",
        static_cast<long long>(reader.total), static_cast<long long>(after - before),
        static_cast<long long>(after - before - reader.total));
    Q_UNUSED(count);
}

void measureCancel(const QString& root)
{
    const ScanTokenPtr token = makeScanToken();
    std::mutex lock;
    bool verifying = false;
    QElapsedTimer sinceStop;
    std::thread worker([&] {
        runScan({ Path(QFile::encodeName(root).toStdString()) }, MiB, token, [&](const Progress& p) {
            if (p.ratio > 0.55) {
                std::scoped_lock g(lock);
                verifying = true;
            }
        });
    });
    for (;;) {
        {
            std::scoped_lock g(lock);
            if (verifying)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sinceStop.start();
    token->cancel();
    worker.join();
    std::printf("\n== cancel to return during verification: %.1f ms\n", double(sinceStop.nsecsElapsed()) / 1e6);
}

int listMode(const QString& root, qint64 minSize, int threads)
{
    Options o;
    o.verifyThreads = threads;
    const QList<DuplicateGroup> groups = runScan({ Path(QFile::encodeName(root).toStdString()) }, minSize, {}, {}, o);
    QByteArray out;
    for (const DuplicateGroup& g : groups) {
        out += "group " + g.hash.toLatin1() + '\n';
        for (const DuplicateFile& f : g.files)
            out += "  " + QByteArray::fromStdString(f.url.native()) + '\n';
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The allocator as the program sets it up: its engines are timed as they run there.
    qv::platform::HeapArenas::limit();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto value = [&args](const char* name) {
        const qsizetype i = args.indexOf(QString::fromLatin1(name));
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
    };
    if (args.contains("--list")) {
        const QString root = value("--root");
        if (root.isEmpty()) {
            std::fprintf(stderr, "usage: %s --root DIR --min-size N --list\n", argv[0]);
            return 2;
        }
        const QString min = value("--min-size");
        return listMode(root, min.isEmpty() ? defaultMinSize : min.toLongLong(), value("--threads").toInt());
    }

    QTemporaryDir scratch(QDir::tempPath() + "/qv-duplicates-bench-XXXXXX");
    const QString root = value("--corpus").isEmpty() ? scratch.path() + "/corpus" : value("--corpus");
    const bool reuse = !value("--corpus").isEmpty() && QDir(root + "/groups").exists();
    QDir().mkpath(root);
    QElapsedTimer clock;
    clock.start();
    const Corpus corpus = reuse ? Corpus {} : makeCorpus(root);
    std::printf("corpus %s: %d files in groups (%.2f GB), %d decoys, made in %.1f s\n", qPrintable(root),
        corpus.groupFiles, double(corpus.bytes) / 1e9, corpus.decoys, double(clock.elapsed()) / 1000);
    const QString self = app.applicationFilePath();
    g_ourThreads = value("--threads").toInt();
    const int rounds = value("--rounds").isEmpty() ? 5 : std::max(1, value("--rounds").toInt());
    if (args.contains("--pairs")) { // the default settings against jdupes only, warm then cold
        std::printf("\n== pairs on the corpus (min size %lld)\n", static_cast<long long>(MiB));
        pairWithJdupes(root, MiB, self, rounds, false);
        pairWithJdupes(root, MiB, self, rounds, true);
        compareTree("corpus", root, MiB, self);
        return 0;
    }
    compareTree("corpus", root, MiB, self);
    measureReads(root, corpus);
    measureCancel(root);
    if (!args.contains("--skip-usr")) {
        compareTree("/usr", "/usr", MiB, self);
        compareTree("/usr", "/usr", 64 * 1024, self);
    }
    return 0;
}
