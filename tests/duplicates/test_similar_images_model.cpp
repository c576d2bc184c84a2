#include "core/ExclusionStore.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "duplicates/SimilarImagesModel.h"
#include "duplicates/SimilarSourceMode.h"
#include "platform/DefaultsStore.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

using namespace qv;

namespace {

constexpr qint64 MB = 1'000'000;

class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// A scanned file as the scanner reports it: stamped as it is now (a path with no file gets no stamp).
SimilarFile file(const Path& url, qint64 size, double sharpness)
{
    return SimilarFile { url, size, QDateTime::currentDateTimeUtc(), 1200, 800, sharpness,
        FileStamp::read(url).value_or(FileStamp {}) };
}

// How a file changes between the scan and the removal.
enum class Change { deleted, rewritten, replaced, linked };

void change(const Path& file, Change how)
{
    struct stat before { };
    ::lstat(file.c_str(), &before);
    switch (how) {
    case Change::deleted:
        std::filesystem::remove(file);
        break;
    case Change::rewritten: // the same file, written again
        std::filesystem::resize_file(file, before.st_size + 1);
        break;
    case Change::replaced: { // another file renamed over it, with the same size and date
        const Path other = file.parent_path() / ".other";
        std::filesystem::copy_file(file, other);
        const struct timespec times[2] = { before.st_atim, before.st_mtim };
        ::utimensat(AT_FDCWD, other.c_str(), times, 0);
        std::filesystem::rename(other, file);
        break;
    }
    case Change::linked: // a link to another copy in its place
        std::filesystem::remove(file);
        std::filesystem::create_symlink(file.parent_path() / "elsewhere.jpg", file);
        break;
    }
}

// A model over a scan that hands back `groups` (after one progress report, held at the gate when asked) and
// the real deletion engine, recording into a history of the fixture home.
struct Rig {
    test::TestTree tree;
    HistoryStore history { tree.path("history.json") };
    Gate gate;
    bool hold = false;
    int scans = 0;
    SimilarImageScanner::Options options;
    SimilarImageScanner::Progress reported { QStringLiteral("正在比对特征…"), 0.4 };
    QList<SimilarGroup> groups;
    SimilarImagesModel model;

    Rig()
        : model(services())
    {
        platform::DefaultsStore::standard().setStringList(ExclusionStore::pathsKey, {});
        ExclusionStore::shared().reload();
    }

    SimilarImagesModel::Services services()
    {
        SimilarImagesModel::Services s;
        s.history = &history;
        s.defaultRoots = [this] { return QList<Path> { tree.path("Pictures") }; };
        s.scan = [this](QList<Path> roots, SimilarImageScanner::Options o, ScanTokenPtr token,
                     std::function<void(SimilarImageScanner::Progress)> progress) {
            return scan(std::move(roots), o, std::move(token), std::move(progress));
        };
        return s;
    }

    QCoro::Task<QList<SimilarGroup>> scan(QList<Path>, SimilarImageScanner::Options o, ScanTokenPtr,
        std::function<void(SimilarImageScanner::Progress)> progress)
    {
        ++scans;
        options = o;
        progress(reported);
        if (hold)
            co_await qCoro(&gate, &Gate::opened);
        QList<SimilarGroup> found = groups;
        co_return found;
    }

    // Real files of `sizes` under Pictures, made into one group (best first by falling sharpness).
    SimilarGroup group(const QString& stem, const QList<qint64>& sizes)
    {
        QList<SimilarFile> files;
        for (int i = 0; i < sizes.size(); ++i)
            files << file(
                tree.file(QStringLiteral("Pictures/%1-%2.jpg").arg(stem).arg(i), sizes[i]), sizes[i], 1.0 - 0.1 * i);
        return SimilarGroup::make(files);
    }

    void scanNow() { QCoro::waitFor(model.scan()); }
};

} // namespace

class TestSimilarImagesModel : public QObject {
    Q_OBJECT
private slots:
    void sourceModeRawValues()
    {
        QVERIFY(allSimilarSourceModes()
            == (QList<SimilarSourceMode> { SimilarSourceMode::files, SimilarSourceMode::photos }));
        for (SimilarSourceMode m : allSimilarSourceModes())
            QVERIFY(similarSourceModeFromString(toString(m)) == m);
        QCOMPARE(toString(SimilarSourceMode::photos), QStringLiteral("photos"));
        QVERIFY(!similarSourceModeFromString(QStringLiteral("Files")));
        QVERIFY(!similarSourceModeFromString(QString()));
    }

    void scanStatesSecondScanAndStop()
    {
        Rig r;
        r.groups = { r.group("a", { 3 * MB, 2 * MB }) };
        r.hold = true;
        QCOMPARE(r.model.phase(), QString());
        QCoro::Task<> running = r.model.scan();
        QVERIFY(r.model.scanning());
        QVERIFY(!r.model.hasScanned());
        QCOMPARE(r.model.phase(), QStringLiteral("正在比对特征…"));
        QCOMPARE(r.model.progress(), 0.4);
        QCOMPARE(r.options.maxImages, 10'000);
        QCOMPARE(r.options.minSize, 51'200);
        QCOMPARE(r.options.threshold, 0.32f);

        // A second request while scanning changes nothing and starts no scan.
        QCoro::waitFor(r.model.scan());
        QCOMPARE(r.scans, 1);
        QVERIFY(r.model.scanning());

        // The screen's stop: the scan ends with what it has, the last progress stays.
        r.model.scanToken()->cancel();
        emit r.gate.opened();
        QCoro::waitFor(std::move(running));
        QVERIFY(!r.model.scanning());
        QVERIFY(r.model.hasScanned());
        QCOMPARE(r.model.groups().size(), 1);
        QCOMPARE(r.model.phase(), QStringLiteral("已停止扫描，结果可能不完整"));
        QCOMPARE(r.model.progress(), 0.4);

        r.hold = false;
        r.model.toggle(r.model.groups()[0].files[1], r.model.groups()[0]);
        r.scanNow();
        QCOMPARE(r.scans, 2);
        QCOMPARE(r.model.phase(), QStringLiteral("扫描完成"));
        QCOMPARE(r.model.progress(), 1.0);
        QVERIFY(r.model.selected().isEmpty()); // no file is marked after a scan
    }

    // The scan asks for the newest 10,000; when the scanner says it found more, the model says what it left out,
    // and a next scan that compares all clears it.
    void limitNote()
    {
        Rig r;
        r.reported = { QStringLiteral("正在提取图片特征…"), 0.08, 10'000, 12'345 };
        r.scanNow();
        QCOMPARE(r.options.maxImages, 10'000);
        QCOMPARE(r.model.limitNote(),
            fill(QStringLiteral("只比较了最新的 {0} 张，共 {1} 张"), { formatCount(10'000), formatCount(12'345) }));
        r.reported = { QStringLiteral("正在提取图片特征…"), 0.08, 1'010, 1'010 };
        r.scanNow();
        QCOMPARE(r.model.limitNote(), QString());
    }

    void sizesAndTheKeeperInvariant()
    {
        Rig r;
        r.groups = { r.group("a", { 3 * MB, 2 * MB }), r.group("b", { 1 * MB, 1 * MB, 1 * MB }) };
        r.scanNow();
        const QList<SimilarGroup> g = r.model.groups();
        QCOMPARE(r.model.reclaimableSize(), 4 * MB);

        const SimilarGroup& b = g[1];
        r.model.toggle(b.files[0], b); // the keeper: refused
        QVERIFY(r.model.selected().isEmpty());
        r.model.toggle(b.files[1], b);
        r.model.toggleGroup(b); // some marked: all non-keepers
        QVERIFY(r.model.selected() == (QSet<QString> { b.files[1].id(), b.files[2].id() }));
        QVERIFY(r.model.groupFullySelected(b));
        QCOMPARE(r.model.selectedSize(), 2 * MB);
        r.model.toggleGroup(b); // all marked: none
        QVERIFY(r.model.selected().isEmpty());

        // A marked file made the keeper leaves the selection; the former keeper stays unmarked, then is free.
        r.model.toggle(b.files[2], b);
        r.model.setKeeper(b.files[2], b);
        QVERIFY(r.model.selected().isEmpty());
        QCOMPARE(r.model.keeper(b).id(), b.files[2].id());
        QVERIFY(r.model.nonKeeperPaths(b) == (QSet<QString> { b.files[0].id(), b.files[1].id() }));
        r.model.toggle(b.files[0], b);
        QVERIFY(r.model.selected() == QSet<QString> { b.files[0].id() });
        QCOMPARE(r.model.reclaimableSize(), 4 * MB); // equal sizes: the same whichever is kept

        // The badge and the total follow the keeper: keeping the smaller file frees the larger.
        const SimilarGroup& a = g[0];
        QCOMPARE(r.model.reclaimable(a), 2 * MB);
        r.model.setKeeper(a.files[1], a);
        QCOMPARE(r.model.reclaimable(a), 3 * MB);
        QCOMPARE(r.model.reclaimableSize(), 5 * MB);

        // Any order of toggles and keeper changes keeps every keeper unmarked.
        QRandomGenerator rng(23);
        for (int step = 0; step < 400; ++step) {
            const SimilarGroup& grp = g[rng.bounded(int(g.size()))];
            const SimilarFile& f = grp.files[rng.bounded(int(grp.files.size()))];
            switch (rng.bounded(3)) {
            case 0:
                r.model.toggle(f, grp);
                break;
            case 1:
                r.model.toggleGroup(grp);
                break;
            default:
                r.model.setKeeper(f, grp);
            }
            for (const SimilarGroup& x : g)
                QVERIFY(!r.model.selected().contains(r.model.keeper(x).id()));
        }
    }

    void keeperKeptOverARescanOnlyForTheSameGroup()
    {
        Rig r;
        const SimilarGroup a = r.group("a", { 2 * MB, 1 * MB });
        const SimilarGroup b = r.group("b", { 2 * MB, 1 * MB });
        r.groups = { a, b };
        r.scanNow();
        r.model.setKeeper(a.files[1], a);
        r.model.setKeeper(b.files[1], b);
        // b gains a member: a new id, so its choice goes; a is found as it was.
        SimilarGroup grown
            = SimilarGroup::make(b.files + QList<SimilarFile> { file(r.tree.file("Pictures/b-2.jpg", 10), 10, 0.1) });
        QVERIFY(grown.id != b.id);
        r.groups = { a, grown };
        r.scanNow();
        QCOMPARE(r.model.keeper(r.model.groups()[0]).id(), a.files[1].id());
        QCOMPARE(r.model.keeper(r.model.groups()[1]).id(), grown.files[0].id());
        QCOMPARE(r.model.keepers().size(), 1);
    }

    void removalThroughTheDeletionEngine()
    {
        Rig r;
        const SimilarGroup four = r.group("four", { 4000, 3000, 2000, 1000 });
        const SimilarGroup pair = r.group("pair", { 5000, 4000 });
        const SimilarGroup other = r.group("other", { 6000, 5000 });
        r.groups = { four, pair, other };
        r.scanNow();

        // Nothing marked: no report, no record.
        QCoro::waitFor(r.model.clean());
        QVERIFY(!r.model.report());
        QVERIFY(r.history.records().isEmpty());

        // One of a pair goes: the group is gone.
        r.model.toggle(pair.files[1], pair);
        QCoro::waitFor(r.model.clean());
        QCOMPARE(r.model.report()->removed.size(), 1);
        QCOMPARE(r.model.groups().size(), 2);
        QCOMPARE(r.history.records().size(), 1);

        // Two of four go; a marked file that vanished after the scan holds back its own group.
        r.model.toggle(four.files[2], four);
        r.model.toggle(four.files[3], four);
        r.model.toggle(other.files[1], other);
        std::filesystem::remove(other.files[1].url);
        QCoro::waitFor(r.model.clean());
        const CleanReport report = *r.model.report();
        QCOMPARE(report.removed.size(), 2);
        QCOMPARE(report.failures.size(), 0);
        QCOMPARE(r.model.changedGroups(), 1);
        const Path trash = r.tree.path(".local/share/Trash/files");
        QVERIFY(std::filesystem::exists(trash / "four-2.jpg"));
        QVERIFY(std::filesystem::exists(trash / "four-3.jpg"));
        QVERIFY(!std::filesystem::exists(four.files[2].url));
        QVERIFY(std::filesystem::exists(four.files[1].url));

        // The group of four is left with two under its id; the changed group leaves the list.
        QCOMPARE(r.model.groups().size(), 1);
        QCOMPARE(r.model.groups()[0].id, four.id);
        QCOMPARE(r.model.groups()[0].files.size(), 2);
        QVERIFY(r.model.selected().isEmpty());

        QCOMPARE(r.history.records().size(), 2);
        const ActivityRecord& rec = r.history.records().first();
        QVERIFY(rec.kind == ActivityRecord::Kind::similarImages);
        QCOMPARE(rec.title, QStringLiteral("清理相似图片"));
        QCOMPARE(rec.detail, QStringLiteral("移除 2 张，失败 0 项"));
        QCOMPARE(rec.itemCount, 2);
        QCOMPARE(rec.freed, report.freed);
        QVERIFY(rec.restoreMap);
        QCOMPARE(rec.restoreMap->value(four.files[2].url), trash / "four-2.jpg");
        QCOMPARE(rec.restoreMap->value(four.files[3].url), trash / "four-3.jpg");
        QVERIFY(r.model.historyNotice().isEmpty());

        // A new scan clears the report.
        r.scanNow();
        QVERIFY(!r.model.report());
    }

    // A marked copy goes only while its group's keeper and the copy are the files the scan read: otherwise the
    // group keeps every version, is counted and leaves the list, and the other groups are removed as marked.
    void changedGroupKeepsEveryVersion_data()
    {
        QTest::addColumn<int>("file"); // 0: the keeper, 1: a marked copy
        QTest::addColumn<int>("kind"); // a Change
        QTest::addColumn<bool>("chosenKeeper"); // the keeper is the file picked by hand, not the group's first
        QTest::newRow("keeper deleted") << 0 << int(Change::deleted) << false;
        QTest::newRow("chosen keeper deleted") << 0 << int(Change::deleted) << true;
        QTest::newRow("keeper written again") << 0 << int(Change::rewritten) << false;
        QTest::newRow("keeper replaced, same size and date") << 0 << int(Change::replaced) << false;
        QTest::newRow("keeper now a link") << 0 << int(Change::linked) << false;
        QTest::newRow("copy written again") << 1 << int(Change::rewritten) << false;
        QTest::newRow("copy replaced, same size and date") << 1 << int(Change::replaced) << true;
    }
    void changedGroupKeepsEveryVersion()
    {
        QFETCH(int, file);
        QFETCH(int, kind);
        const Change how = Change(kind);
        QFETCH(bool, chosenKeeper);
        Rig r;
        const SimilarGroup shot = r.group("shot", { 3000, 2000, 1000 });
        const SimilarGroup intact = r.group("intact", { 5000, 4000 });
        r.groups = { shot, intact };
        r.scanNow();
        const SimilarFile& keeper = chosenKeeper ? shot.files[1] : shot.files[0];
        if (chosenKeeper)
            r.model.setKeeper(keeper, shot);
        r.model.toggleGroup(shot);
        r.model.toggleGroup(intact);
        QCOMPARE(r.model.selected().size(), 3);
        const SimilarFile& copy = chosenKeeper ? shot.files[2] : shot.files[1];
        change(file == 0 ? keeper.url : copy.url, how);

        QCoro::waitFor(r.model.clean());
        QCOMPARE(r.model.changedGroups(), 1);
        QCOMPARE(r.model.report()->removed, QList<Path>({ intact.files[1].url }));
        for (const SimilarFile& f : shot.files)
            if (f.url != keeper.url || how != Change::deleted)
                QVERIFY2(std::filesystem::exists(std::filesystem::symlink_status(f.url)), f.url.c_str());
        QCOMPARE(qsizetype(std::distance(std::filesystem::directory_iterator(r.tree.path(".local/share/Trash/files")),
                     std::filesystem::directory_iterator())),
            qsizetype(1));
        QVERIFY(r.model.groups().isEmpty());
        QVERIFY(r.model.selected().isEmpty());

        // With only the changed group marked, nothing reaches the deletion engine and nothing is recorded.
        Rig again;
        const SimilarGroup pair = again.group("pair", { 3000, 2000 });
        again.groups = { pair };
        again.scanNow();
        again.model.toggleGroup(pair);
        change(pair.files[file].url, how);
        QCoro::waitFor(again.model.clean());
        QCOMPARE(again.model.changedGroups(), 1);
        QVERIFY(!again.model.report());
        QVERIFY(!std::filesystem::exists(again.tree.path(".local/share/Trash/files")));
        QVERIFY(again.history.records().isEmpty());
        QVERIFY(again.model.groups().isEmpty());
    }

    void releaseCancelsTheScan()
    {
        Rig r;
        r.hold = true;
        auto* model = new SimilarImagesModel(r.services());
        QCoro::Task<> running = model->scan();
        const ScanTokenPtr token = model->scanToken();
        QVERIFY(!token->cancelled());
        delete model;
        QVERIFY(token->cancelled());
        // The scan it waited for still ends, without a model to report to.
        emit r.gate.opened();
        QCoro::waitFor(std::move(running));
    }
};

QV_TEST_MAIN_CORE(TestSimilarImagesModel)
#include "test_similar_images_model.moc"
