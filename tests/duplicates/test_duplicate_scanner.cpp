/*
 * Runs the duplicate scan over files in a temporary home and checks which are grouped, in what
 * order, and how much was read to decide. A scan collects files, compares the heads and tails of
 * those equal in size, and hashes in full what still agrees. CountingReader goes in through
 * Options to record or spoil reads, Stats returns counters, and the progress callback watches the
 * stages or cancels the token. The last tests cover identities, digest text, spinning disks in a
 * made-up sysfs tree, and default roots.
 */
#include "core/ExclusionStore.h"
#include "duplicates/DuplicateScanner.h"
#include "platform/BlockDevice.h"
#include "platform/DefaultsStore.h"
#include "platform/HostRoot.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QProcess>
#include <QRandomGenerator>

#include <fcntl.h>
#include <mutex>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace qv;
using namespace qv::DuplicateScanner;
using platform::Profile;
using test::TestTree;

namespace {

constexpr qint64 MiB = 1 << 20;

// The generator fills whole 32-bit words and the loop adds the 0 to 3 bytes left over: 2 MiB + 123
// leaves three. Without the loop those bytes would stay uninitialized and the content would not
// repeat for a seed.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32*>(out.data()), size / 4);
    for (qint64 i = size / 4 * 4; i < size; ++i)
        out[i] = char(gen.generate());
    return out;
}

// A copy of `data` with one byte flipped at `at`.
QByteArray flipped(QByteArray data, qint64 at)
{
    // XOR with a value other than zero changes the byte whatever it was. The array came in by
    // value, so the caller's data keeps its content.
    data[at] = char(data[at] ^ 0x5a);
    return data;
}

// Keeps the order of the files in the group, which the ordering test depends on; tests that do not
// care about it compare sets.
QStringList pathsOf(const DuplicateGroup& g, const TestTree& t)
{
    QStringList out;
    for (const DuplicateFile& f : g.files)
        out << tildePath(f.url, t.home());
    return out;
}

QList<QStringList> layout(const QList<DuplicateGroup>& groups, const TestTree& t)
{
    QList<QStringList> out;
    for (const DuplicateGroup& g : groups)
        out << pathsOf(g, t);
    return out;
}

// Counts what the scanner reads, per file, and fails or cuts short the reads of chosen files.
class CountingReader : public FileReader {
public:
    // What was done to one file. Reads that CountingReader spoils return before the bookkeeping,
    // so they appear in neither bytes nor offsets.
    struct Counts {
        int opens = 0;
        int sequentialOpens = 0; // full-hash reads
        qint64 bytes = 0;
        QList<qint64> offsets;
    };

    // Guards counts and open_, since several verifying threads may use the reader at once. The two
    // sets of spoiled files are read without it, so they must be filled before the scan starts.
    std::mutex lock;
    QHash<QString, Counts> counts;
    // Reads are given a descriptor and no path, so this map leads from the descriptor back to the
    // file's name.
    QHash<int, QString> open_;
    QSet<QString> failAfterFirstChunk; // the second 1 MiB read fails
    QSet<QString> shortByOneChunk; // the file ends one block early, as a file whose size lies

    int open(const Path& file, bool sequential) override
    {
        const int fd = FileReader::open(file, sequential);
        std::scoped_lock g(lock);
        Counts& c = counts[QString::fromStdString(file.native())];
        ++c.opens;
        if (sequential)
            ++c.sequentialOpens;
        // The system reuses descriptor numbers after a close; insert replaces whatever name the
        // number had before.
        open_.insert(fd, QString::fromStdString(file.native()));
        return fd;
    }
    ssize_t read(int fd, void* buffer, size_t count, off_t offset) override
    {
        QString name;
        {
            std::scoped_lock g(lock);
            name = open_.value(fd);
        }
        // The test looks at the offset alone, so it hits a read of the file's tail as well as the
        // later chunks of a full hash. errno is set because a failing system read would set it.
        if (failAfterFirstChunk.contains(name) && offset >= chunkSize) {
            errno = EIO;
            return -1;
        }
        if (shortByOneChunk.contains(name) && offset >= chunkSize)
            return 0;
        // The disk read runs outside the lock, so counting does not force the threads to read one
        // after another.
        const ssize_t n = FileReader::read(fd, buffer, count, offset);
        std::scoped_lock g(lock);
        Counts& c = counts[name];
        c.offsets << qint64(offset);
        if (n > 0)
            c.bytes += n;
        return n;
    }
    void close(int fd) override
    {
        {
            // The name goes before the descriptor is closed. After the close another thread could
            // be given the same number, and a late removal would erase its entry.
            std::scoped_lock g(lock);
            open_.remove(fd);
        }
        FileReader::close(fd);
    }
    // Returns a copy taken under the lock; a file that was not opened gives zeros.
    Counts of(const Path& p)
    {
        std::scoped_lock g(lock);
        return counts.value(QString::fromStdString(p.native()));
    }
};

} // namespace

class TestDuplicateScanner : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and data row. The stored list is emptied first
    // and then reloaded, so the shared store forgets the exclusions of an earlier test.
    void init()
    {
        platform::DefaultsStore::standard().setStringList(ExclusionStore::pathsKey, {});
        ExclusionStore::shared().reload();
    }
    // Qt Test calls this even after a failed check has left the test early, so a profile set there
    // does not reach the next test.
    void cleanup() { Profile::resetCurrent(); }

    void hardLinksLinksAndOverlappingRootsCountOnce()
    {
        TestTree t;
        const QByteArray data = randomBytes(2 * MiB + 123, 1);
        const Path original = t.file(Path("Downloads/original.bin"), data);
        const Path copy = t.file(Path("Documents/copy.bin"), data);
        const Path hard = t.path("Downloads/hard-link.bin");
        // A hard link is a second name for the same inode, so removing one of the two would free
        // nothing.
        QCOMPARE(::link(original.c_str(), hard.c_str()), 0);
        t.symlink("Documents/link.bin", original);
        // Home holds both folders again, and Downloads is named twice.
        const QList<DuplicateGroup> groups
            = runScan({ t.path("Downloads"), t.path("Documents"), t.home(), t.path("Downloads") }, MiB, {}, {});
        QCOMPARE(groups.size(), 1);
        const QStringList files = pathsOf(groups[0], t);
        // Four names lead to the content, but the symbolic link is ignored and the two hard-linked
        // names count as one file.
        QCOMPARE(files.size(), 2);
        QVERIFY(files.contains("~/Documents/copy.bin"));
        // Of the two names of one file only the first met stays.
        QVERIFY(files.contains("~/Downloads/original.bin") != files.contains("~/Downloads/hard-link.bin"));
        // The group's size is that of one file, not the sum of its copies.
        QCOMPARE(groups[0].size, data.size());
    }

    void hiddenPackagedExcludedAndMediaFilesAreNotConsidered()
    {
        TestTree t;
        Profile::setCurrent(Profile::macos());
        const QByteArray data = randomBytes(MiB + 7, 2);
        t.file(Path("Downloads/a.bin"), data);
        t.file(Path("Downloads/.hidden.bin"), data);
        t.file(Path("Downloads/.cache/b.bin"), data);
        t.file(Path("Downloads/Tool.app/Contents/b.bin"), data);
        t.file(Path("Downloads/Skip/c.bin"), data);
        t.file(Path("Pictures/Photos Library.photoslibrary/d.bin"), data);
        platform::DefaultsStore::standard().setStringList(
            ExclusionStore::pathsKey, { QString::fromStdString(t.path("Downloads/Skip").native()) });
        ExclusionStore::shared().reload();
        // Six files hold the same bytes, yet only a.bin is considered, and a single file makes no
        // group.
        QVERIFY(runScan({ t.path("Downloads"), t.path("Pictures") }, MiB, {}, {}).isEmpty());
        // A plain second copy now forms a group, which shows that the empty result above came from
        // the filtering and not from a folder that was not scanned.
        t.file(Path("Pictures/e.bin"), data);
        const QList<DuplicateGroup> groups = runScan({ t.path("Downloads"), t.path("Pictures") }, MiB, {}, {});
        QCOMPARE(groups.size(), 1);
        const QStringList found = pathsOf(groups[0], t);
        QCOMPARE(QSet<QString>(found.begin(), found.end()), QSet<QString>({ "~/Downloads/a.bin", "~/Pictures/e.bin" }));
    }

    // Equal sizes whose head or tail differ are told apart by the pre-filter and never read in full; a
    // difference in the middle takes the full hash.
    void prefilterReadsOnlyHeadAndTail()
    {
        TestTree t;
        const qint64 size = 3 * MiB + 100;
        const QByteArray data = randomBytes(size, 3);
        const Path a = t.file(Path("D/a.bin"), data);
        const Path a2 = t.file(Path("D/a2.bin"), data);
        // The flipped bytes lie in the first block, in the last block and, for middle.bin, in
        // neither, so each file is told apart at a different point.
        const Path head = t.file(Path("D/head.bin"), flipped(data, 10));
        const Path tail = t.file(Path("D/tail.bin"), flipped(data, size - 10));
        const Path middle = t.file(Path("D/middle.bin"), flipped(data, size / 2));
        const Path unique = t.file(Path("D/unique.bin"), randomBytes(size + 1, 4));
        CountingReader reader;
        // The options hold bare pointers to reader and stats, so both must outlive the scan.
        Options o;
        o.reader = &reader;
        Stats stats;
        o.stats = &stats;
        const QList<DuplicateGroup> groups = runScan({ t.path("D") }, MiB, {}, {}, o);
        QCOMPARE(groups.size(), 1);
        const QStringList found = pathsOf(groups[0], t);
        QCOMPARE(QSet<QString>(found.begin(), found.end()), QSet<QString>({ "~/D/a.bin", "~/D/a2.bin" }));
        for (const Path& p : { head, tail }) {
            const CountingReader::Counts c = reader.of(p);
            QCOMPARE(c.sequentialOpens, 0);
            QCOMPARE(c.bytes, 2 * blockSize);
            // Exactly two reads, head first; the second starts one block before the end of the
            // file.
            QCOMPARE(c.offsets, QList<qint64>({ 0, size - blockSize }));
        }
        // Its head and tail match those of a.bin, so it costs the two blocks of the pre-filter and
        // then one full read.
        QCOMPARE(reader.of(middle).sequentialOpens, 1);
        QCOMPARE(reader.of(middle).bytes, 2 * blockSize + size);
        // A size nobody shares costs no read at all.
        QCOMPARE(reader.of(unique).opens, 0);
        // Five files share a size. The pre-filter drops head.bin and tail.bin, which leaves a, a2
        // and middle, three files to hash in full.
        QCOMPARE(stats.candidates.load(), 5);
        QCOMPARE(stats.pending.load(), 3);
        QCOMPARE(stats.fullHashBytes.load(), 3 * size);
        Q_UNUSED(a);
        Q_UNUSED(a2);
    }

    // Up to 8192 bytes only the head is pre-filtered; the full hash still decides.
    void smallFilesArePrefilteredOnTheHead()
    {
        TestTree t;
        const QByteArray data = randomBytes(8192, 5);
        const Path a = t.file(Path("D/a"), data);
        // Byte 8000 lies behind the head block, so the pre-filter lets b through and the full hash
        // alone keeps it out of the group.
        const Path b = t.file(Path("D/b"), flipped(data, 8000));
        const Path c = t.file(Path("D/c"), data);
        CountingReader reader;
        Options o;
        o.reader = &reader;
        const QList<DuplicateGroup> groups = runScan({ t.path("D") }, 1, {}, {}, o);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups[0].files.size(), 2);
        // The hash text starts with the file's size, so files of different sizes cannot share one.
        QVERIFY(groups[0].hash.startsWith("8192-"));
        for (const Path& p : { a, b, c }) {
            QCOMPARE(reader.of(p).sequentialOpens, 1); // the heads agree, so all three are hashed
            QCOMPARE(reader.of(p).offsets.first(), 0);
            // A separate read of the tail would start at this offset.
            QVERIFY(!reader.of(p).offsets.contains(8192 - blockSize));
        }
    }

    void candidateCap_data()
    {
        QTest::addColumn<QList<int>>("buckets"); // files per size, from the largest size down
        QTest::addColumn<qint64>("taken");
        QTest::newRow("4000, no cap") << QList<int> { 3998, 2 } << qint64(4000);
        // 3998 files are still below the limit, so the bucket of 3 is taken whole and gives 4001;
        // the last 2 files are left out.
        QTest::newRow("4003: the crossing bucket is whole") << QList<int> { 3998, 3, 2 } << qint64(4001);
        // The first bucket is taken although it alone passes 4000, and the 5 files after it are
        // left out.
        QTest::newRow("one bucket past the cap") << QList<int> { 4001, 5 } << qint64(4001);
        // The files that are alone in their size are ignored: 3999 is below the limit, so the last
        // 2 are taken as well and nothing is capped.
        QTest::newRow("singletons do not count") << QList<int> { 1, 3999, 1, 2 } << qint64(4001);
    }
    void candidateCap()
    {
        QFETCH(QList<int>, buckets);
        QFETCH(qint64, taken);
        TestTree t;
        // Distinct heads: nothing is hashed in full, only the pre-filter's intake is measured.
        int serial = 0;
        for (int b = 0; b < buckets.size(); ++b) {
            // Sizes fall from 64 bytes with the bucket's index, so the order in the table is the
            // order from the largest size down.
            const qint64 size = 64 - b;
            for (int i = 0; i < buckets[b]; ++i) {
                // The serial number at the front makes every file differ in its head, and the
                // padding brings it to the exact size of its bucket.
                QByteArray content = QByteArray::number(serial++).leftJustified(size, '.');
                t.file(Path("D/" + std::to_string(serial)), content);
            }
        }
        Stats stats;
        Options o;
        o.stats = &stats;
        // Starts at -1, so a scan that reports no progress cannot pass for one that capped
        // nothing.
        qint64 reported = -1;
        const auto progress = [&reported](const Progress& p) { reported = p.cappedOut; };
        QVERIFY(runScan({ t.path("D") }, 1, {}, progress, o).isEmpty());
        QCOMPARE(stats.candidates.load(), taken);
        qint64 shared = 0;
        for (int n : buckets)
            shared += n >= 2 ? n : 0;
        QCOMPARE(stats.cappedOut.load(), shared - taken);
        QCOMPARE(reported, shared - taken); // the last report, which the screen shows
    }

    void stopDuringCollectionGivesNothing()
    {
        TestTree t;
        const QByteArray data = randomBytes(MiB, 6);
        t.file(Path("D/a"), data);
        t.file(Path("D/b"), data);
        const ScanTokenPtr token = makeScanToken();
        QStringList stages;
        // Cancels at the first report, which comes while files are being collected. The two equal
        // files must then give no group, and no later stage may be reported.
        const QList<DuplicateGroup> groups = runScan({ t.path("D") }, MiB, token, [&](const Progress& p) {
            stages << p.stage;
            token->cancel();
        });
        QVERIFY(groups.isEmpty());
        QCOMPARE(stages, QStringList({ "正在收集文件…" }));
    }

    // One verifying thread, so the stop after 16 files leaves exactly the groups of those files.
    void stopDuringVerificationKeepsFinishedGroups()
    {
        TestTree t;
        // Sizes differ by one byte from pair to pair, so there are 20 buckets of two, 40 files in
        // total, and no pair mixes with another.
        for (int g = 0; g < 20; ++g) {
            const QByteArray data = randomBytes(MiB + g, 100 + g);
            t.file(Path("D/" + std::to_string(g) + "a"), data);
            t.file(Path("D/" + std::to_string(g) + "b"), data);
        }
        const ScanTokenPtr token = makeScanToken();
        QList<double> verifying;
        Options o;
        o.verifyThreads = 1;
        const QList<DuplicateGroup> groups = runScan(
            { t.path("D") }, MiB, token,
            [&](const Progress& p) {
                // The report that opens the stage has a ratio of exactly 0.5 and is passed over,
                // so the stop comes once files have been verified.
                if (p.stage == "正在校验文件内容…" && p.ratio > 0.5) {
                    verifying << p.ratio;
                    token->cancel();
                }
            },
            o);
        // The report after 16 files has the ratio 0.5 + 0.5 * 16 / 40 = 0.7. A second entry would
        // mean that verification went on reporting after the stop.
        QCOMPARE(verifying, QList<double>({ 0.5 + 0.5 * 16 / 40 }));
        // 16 verified files are 8 complete pairs, which requires that the files of a pair are
        // verified next to each other.
        QCOMPARE(groups.size(), 8);
        for (const DuplicateGroup& g : groups)
            QCOMPARE(g.files.size(), 2);
    }

    // A read that fails part-way, or a file that ends before its size, gives no hash: never a group on a guess.
    void incompleteReadsGiveNoGroup_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::newRow("read error mid-file") << true;
        QTest::newRow("size that lies") << false;
    }
    void incompleteReadsGiveNoGroup()
    {
        QFETCH(bool, fail);
        TestTree t;
        const QByteArray data = randomBytes(3 * MiB, 7);
        const Path a = t.file(Path("D/a"), data);
        const Path b = t.file(Path("D/b"), data);
        // Same head and tail as a and b, different in the second MiB: equal to them up to the cut.
        const Path c = t.file(Path("D/c"), flipped(data, MiB + MiB / 2));
        CountingReader reader;
        (fail ? reader.failAfterFirstChunk : reader.shortByOneChunk)
            << QString::fromStdString(b.native()) << QString::fromStdString(c.native());
        Options o;
        o.reader = &reader;
        QVERIFY(runScan({ t.path("D") }, MiB, {}, {}, o).isEmpty());
        // Up to the cut b and c have the same bytes, so hashes of the part that was read would be
        // equal and would wrongly group them. An incomplete read must give no hash.
        QVERIFY(!fullHash(b, {}, 3 * MiB, &reader));
        // The same call on an unspoiled file succeeds, so the refusal above is due to the cut
        // read.
        QVERIFY(fullHash(a, {}, 3 * MiB, &reader));
        QVERIFY(!fullHash(a, {}, 3 * MiB - 1, &reader)); // more bytes than recorded
        Q_UNUSED(c);
    }

    void orderWithinAndBetweenGroups()
    {
        TestTree t;
        const QDateTime base(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC);
        // Four files of 1 MiB (3 MiB reclaimable), two of 3 MiB (3 MiB), three of 2 MiB (4 MiB).
        const QByteArray one = randomBytes(MiB, 8), three = randomBytes(3 * MiB, 9), two = randomBytes(2 * MiB, 10);
        // The time is set after the file is written, because writing would replace it with the
        // current time.
        const auto put = [&](const char* name, const QByteArray& data, int days) {
            const Path p = t.file(Path(std::string("D/") + name), data);
            t.setModified(p, base.addDays(days));
        };
        put("one-a", one, 5);
        put("one-b", one, -3);
        put("one-c", one, 9);
        put("one-d", one, 0);
        put("three-a", three, 2);
        put("three-b", three, 1);
        put("two-a", two, 4);
        put("two-b", two, 7);
        put("two-c", two, -1);
        const QList<DuplicateGroup> groups = runScan({ t.path("D") }, MiB, {}, {});
        // Groups are ordered by size times the number of extra copies: 2 MiB * 2 = 4 MiB comes
        // first. The other two tie at 3 MiB, and the one with the larger files leads. Within a
        // group the oldest file is first, so two-c at day -1 precedes two-a at 4 and two-b at 7.
        QCOMPARE(layout(groups, t),
            QList<QStringList>({ { "~/D/two-c", "~/D/two-a", "~/D/two-b" }, { "~/D/three-b", "~/D/three-a" },
                { "~/D/one-b", "~/D/one-d", "~/D/one-a", "~/D/one-c" } }));
        QCOMPARE(groups[0].files[0].modified, base.addDays(-1));
        QCOMPARE(groups[2].size, MiB);
    }

    void hashMatchesSha256sumAndLeavesAccessTimes()
    {
        TestTree t;
        // The 3 bytes past 5 MiB make the last chunk a partial one, so the digest has to cover an
        // uneven end.
        const QByteArray data = randomBytes(5 * MiB + 3, 11);
        const Path a = t.file(Path("D/a"), data);
        t.file(Path("D/b"), data);
        // Access long before modification: an ordinary read would move it (relatime).
        const timespec times[2] = { { 1'000'000'000, 0 }, { UTIME_OMIT, UTIME_OMIT } };
        // Sets the access time alone; UTIME_OMIT leaves the modification time as it is.
        QCOMPARE(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
        const QList<DuplicateGroup> groups = runScan({ t.path("D") }, MiB, {}, {});
        QCOMPARE(groups.size(), 1);
        struct stat st { };
        QCOMPARE(::stat(a.c_str(), &st), 0);
        // The scan has read the file in full by now, and its access time must still be the one set
        // above.
        QCOMPARE(qint64(st.st_atim.tv_sec), qint64(1'000'000'000));
        // Run after the check of the access time, because sha256sum reads the file in the ordinary
        // way and may move it.
        QProcess sum;
        sum.start("sha256sum", { QString::fromStdString(a.native()) });
        QVERIFY(sum.waitForFinished());
        // The tool prints the digest, then blanks and the file name, so the text before the first
        // blank is the digest.
        const QString expected = QString::fromLatin1(sum.readAllStandardOutput()).section(' ', 0, 0);
        QCOMPARE(expected.size(), 64);
        QCOMPARE(groups[0].hash, QString::number(data.size()) + "-" + expected);
    }

    void emptyOrMissingRootsReportOnlyTheStart()
    {
        QStringList stages;
        const auto record = [&](const Progress& p) { stages << p.stage; };
        QVERIFY(runScan({}, MiB, {}, record).isEmpty());
        QVERIFY(runScan({ Path("/nonexistent/duplicates") }, MiB, {}, record).isEmpty());
        // One entry for each of the two runs: both report the collecting stage and then end
        // without another report.
        QCOMPARE(stages, QStringList({ "正在收集文件…", "正在收集文件…" }));
    }

    void asyncScanReportsInOrderOnTheGuiThread()
    {
        TestTree t;
        const QByteArray data = randomBytes(MiB, 12);
        for (int i = 0; i < 40; ++i)
            t.file(Path("D/" + std::to_string(i)), data);
        QList<double> ratios;
        QStringList stages;
        bool onGui = true;
        // waitFor runs an event loop on this thread, so progress sent from the workers can be
        // delivered here while the scan goes on. It returns when the scan is done, which keeps the
        // captured locals valid for the callback.
        const QList<DuplicateGroup> groups = QCoro::waitFor(scan({ t.path("D") }, MiB, {}, [&](const Progress& p) {
            // Once a report arrives on another thread the flag stays false.
            onGui = onGui && QThread::currentThread() == QCoreApplication::instance()->thread();
            ratios << p.ratio;
            stages << p.stage;
        }));
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups[0].files.size(), 40);
        QVERIFY(onGui);
        QCOMPARE(stages.first(), "正在收集文件…");
        QCOMPARE(stages.last(), "整理结果…");
        QCOMPARE(ratios.last(), 1.0);
        QVERIFY(stages.count("正在校验文件内容…") >= 3); // 0.5, 16 and 32 of 40, and the last
    }

    void identityAndHex()
    {
        TestTree t;
        const Path a = t.file("a", 10);
        struct stat st { };
        ::lstat(a.c_str(), &st);
        // The identity is the device number and the inode number in decimal, joined by a dash.
        QCOMPARE(fileIdentity(a), QString("%1-%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino)));
        QVERIFY(!fileIdentity(t.path("missing")));
        // All 64 bits, unsigned.
        QCOMPARE(fileIdentity(dev_t(~0ULL), ino_t(~0ULL)), "18446744073709551615-18446744073709551615");
        // The bytes run from 7 to 255 in steps of 8. The first needs its leading zero, and those
        // above 127 would come out wrong if treated as signed.
        unsigned char digest[32];
        for (int i = 0; i < 32; ++i)
            digest[i] = static_cast<unsigned char>(i * 8 + 7);
        QCOMPARE(hexString(digest), "070f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff");
    }

    void rotationalDisksGetTwoVerifiers()
    {
        TestTree t;
        const Path sys = t.root() / "host" / "sys";
        // The partition's folder lies inside its disk's folder and gets no queue of its own.
        std::filesystem::create_directories(sys / "devices/sda/sda1");
        std::filesystem::create_directories(sys / "devices/nvme0n1/queue");
        std::filesystem::create_directories(sys / "devices/sda/queue");
        std::filesystem::create_directories(sys / "dev/block");
        t.file(sys / "devices/sda/queue/rotational", QByteArray("1\n"));
        t.file(sys / "devices/nvme0n1/queue/rotational", QByteArray("0\n"));
        // The kernel names devices by major:minor here, and the link is relative: two steps up
        // from dev/block lead back to sys.
        std::filesystem::create_directory_symlink("../../devices/sda/sda1", sys / "dev/block/8:1");
        std::filesystem::create_directory_symlink("../../devices/nvme0n1", sys / "dev/block/259:0");
        platform::HostRoot::ScopedTestRoot root(t.root() / "host");
        // 8:1 is the partition sda1, which has no flag itself; the answer comes from the disk
        // above it.
        QCOMPARE(platform::BlockDevice::isRotational(makedev(8, 1)), std::optional<bool>(true));
        QCOMPARE(platform::BlockDevice::isRotational(makedev(259, 0)), std::optional<bool>(false));
        // Without an entry for the number the answer is unknown, which is not the same as a disk
        // that does not spin.
        QCOMPARE(platform::BlockDevice::isRotational(makedev(7, 3)), std::nullopt);
        // An explicit number of threads is used as given.
        QCOMPARE(verificationThreads({ t.home() }, 5), 5);
        // The fixture home lies on whatever this machine's disk is; that disk is unknown to the fixture.
        QCOMPARE(verificationThreads({ t.home() }), std::max(1, QThread::idealThreadCount()));
    }

    // What the device is decides, not the rotational flag alone: virtual and flash devices never spin, a stacked
    // device spins when a disk below it does.
    void spinningIsJudgedByTheDevice_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<std::optional<bool>>("spins");
        QTest::newRow("virtio disk flagged rotational") << 253 << 0 << std::optional<bool>(false);
        QTest::newRow("virtio partition") << 253 << 1 << std::optional<bool>(false);
        // The flag is 1 for this sdb too; what sets it apart from the spinning sda is the virtio2
        // folder in its device path.
        QTest::newRow("virtio-scsi disk") << 8 << 16 << std::optional<bool>(false);
        QTest::newRow("xen disk") << 202 << 0 << std::optional<bool>(false);
        QTest::newRow("nvme flagged rotational") << 259 << 0 << std::optional<bool>(false);
        QTest::newRow("loop flagged rotational") << 7 << 0 << std::optional<bool>(false);
        QTest::newRow("real spinning disk's partition") << 8 << 1 << std::optional<bool>(true);
        QTest::newRow("solid-state disk") << 8 << 32 << std::optional<bool>(false);
        QTest::newRow("device-mapper over a spinning partition") << 254 << 0 << std::optional<bool>(true);
        QTest::newRow("device-mapper over virtio") << 254 << 1 << std::optional<bool>(false);
        QTest::newRow("device-mapper over device-mapper over sda") << 254 << 2 << std::optional<bool>(true);
        // The mapped device's own flag is 1, but with no device below it the answer stays unknown.
        QTest::newRow("device-mapper over nothing") << 254 << 3 << std::optional<bool>();
        QTest::newRow("unknown to the kernel") << 7 << 99 << std::optional<bool>();
    }
    void spinningIsJudgedByTheDevice()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(std::optional<bool>, spins);
        TestTree t;
        const Path sys = t.root() / "host" / "sys";
        // Makes a whole disk with its rotational flag; the place in the tree matters as much as
        // the flag.
        const auto disk = [&](const std::string& at, const char* rotational) {
            std::filesystem::create_directories(sys / "devices" / at / "queue");
            t.file(sys / "devices" / at / "queue/rotational", QByteArray(rotational));
        };
        // Links a device number to its folder. For a partition this creates just the folder inside
        // the disk, without a queue. The link needs dev/block to exist, which is why that folder
        // is made before the first call.
        const auto node = [&](const std::string& devNumber, const std::string& at) {
            std::filesystem::create_directories(sys / "devices" / at);
            std::filesystem::create_directory_symlink("../../devices/" + at, sys / "dev/block" / devNumber);
        };
        std::filesystem::create_directories(sys / "dev/block");
        disk("pci0000:00/0000:00:02.0/virtio1/block/vda", "1\n");
        node("253:0", "pci0000:00/0000:00:02.0/virtio1/block/vda");
        node("253:1", "pci0000:00/0000:00:02.0/virtio1/block/vda/vda1");
        disk("pci0000:00/0000:00:03.0/virtio2/host0/target0:0:0/0:0:0:0/block/sdb", "1\n");
        node("8:16", "pci0000:00/0000:00:03.0/virtio2/host0/target0:0:0/0:0:0:0/block/sdb");
        disk("vbd-51712/block/xvda", "1\n");
        node("202:0", "vbd-51712/block/xvda");
        disk("pci0000:00/nvme/nvme0/nvme0n1", "1\n");
        node("259:0", "pci0000:00/nvme/nvme0/nvme0n1");
        disk("virtual/block/loop0", "1\n");
        node("7:0", "virtual/block/loop0");
        disk("pci0000:00/ata1/host1/target1:0:0/1:0:0:0/block/sda", "1\n");
        node("8:1", "pci0000:00/ata1/host1/target1:0:0/1:0:0:0/block/sda/sda1");
        disk("pci0000:00/ata2/host2/target2:0:0/2:0:0:0/block/sdc", "0\n");
        node("8:32", "pci0000:00/ata2/host2/target2:0:0/2:0:0:0/block/sdc");
        // Stacked devices name what lies below them in slaves/, as links into /sys/devices.
        const auto mapped
            = [&](const std::string& devNumber, const std::string& name, const QList<std::string>& below) {
                  // Each mapped device claims to be rotational, so the expected false for dm-1 can
                  // come only from what lies below it.
                  disk("virtual/block/" + name, "1\n");
                  node(devNumber, "virtual/block/" + name);
                  std::filesystem::create_directories(sys / "devices/virtual/block" / name / "slaves");
                  // The links sit in devices/virtual/block/<name>/slaves, so four steps up lead to
                  // devices, from where the paths in below are counted.
                  for (const std::string& b : below)
                      std::filesystem::create_directory_symlink(
                          "../../../../" + b, sys / "devices/virtual/block" / name / "slaves" / Path(b).filename());
              };
        mapped("254:0", "dm-0", { "pci0000:00/ata1/host1/target1:0:0/1:0:0:0/block/sda/sda1" });
        mapped("254:1", "dm-1", { "pci0000:00/0000:00:02.0/virtio1/block/vda/vda1" });
        // dm-2 rests on dm-0, which rests on sda1, so the search has to go down more than one
        // level to find the spinning disk.
        mapped("254:2", "dm-2", { "virtual/block/dm-0" });
        mapped("254:3", "dm-3", {});
        // Until the end of the scope, devices are looked up in the tree under host and not in the
        // machine's own sysfs.
        platform::HostRoot::ScopedTestRoot root(t.root() / "host");
        QCOMPARE(platform::BlockDevice::spins(makedev(unsigned(major), unsigned(minor))), spins);
    }

    void defaultRootsAreTheProfilesExistingFolders()
    {
        TestTree t;
        Profile::setCurrent(Profile::macos());
        t.folder("Movies");
        t.folder("Downloads");
        t.folder("Music");
        // Music exists but is not among the roots, and Movies comes second although it was made
        // first, so neither presence alone nor the order of creation decides.
        QCOMPARE(defaultRoots(), QList<Path>({ t.path("Downloads"), t.path("Movies") }));
    }
};

QV_TEST_MAIN_CORE(TestDuplicateScanner)
#include "test_duplicate_scanner.moc"
