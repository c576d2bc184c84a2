/*
 * Drives PhotoSimilarModel through scanning, choosing keepers, marking and deleting. Most tests
 * give the model a FakeLibrary, whose fields decide the answers and record the calls; a test sets
 * the fields, waits for a model call and then inspects both sides. Calls held at the Gate stay
 * suspended until its signal is emitted, which lets a test look at the state in the middle of an
 * operation. The fake must outlive the model, as the callbacks it hands over point back to it. The
 * last test uses the real library on image files instead.
 */
#include "SimilarFixtures.h"
#include "core/ExclusionStore.h"
#include "duplicates/PhotoSimilarModel.h"
#include "platform/DefaultsStore.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <cmath>

using namespace qv;

namespace {

// A signal is not remembered: an emission resumes those already waiting and is lost on later ones.
// A test must therefore let the model reach the gate before it emits.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// The stamp the fake library's file of an id has at scan time.
FileStamp stampOf(const QString& id)
{
    // Of the four values just the inode depends on the id, so asking again for the same id gives
    // an equal stamp, and raising the inode by one makes it a different file.
    return FileStamp { 2049, ino_t(qHash(id)), 4'000'000, 1'700'000'000'000'000'000 };
}

// Size and the missing date are the same for all assets, which leaves the sharpness to rank them.
PhotoAssetItem asset(const QString& id, double sharpness)
{
    return PhotoAssetItem { id, std::nullopt, 4032, 3024, sharpness, stampOf(id) };
}

// Sharpness falls by 0.1 per place, for example a 1.0, b 0.9, c 0.8. The group thus keeps the
// order given, and the first id is the keeper until a test chooses another.
PhotoSimilarGroup group(const QStringList& ids)
{
    QList<PhotoAssetItem> assets;
    for (int i = 0; i < ids.size(); ++i)
        assets << asset(ids[i], 1.0 - 0.1 * i);
    return PhotoSimilarGroup::make(assets);
}

// Flattens the groups in order, so one comparison covers the order of the groups and of the photos
// inside them.
QStringList idsOf(const QList<PhotoSimilarGroup>& groups)
{
    QStringList out;
    for (const PhotoSimilarGroup& g : groups)
        for (const PhotoAssetItem& a : g.assets)
            out << a.id;
    return out;
}

// A library that answers from the fields below; authorisation, scan and deletion can each be held at the gate.
struct FakeLibrary {
    Gate gate;
    // Starts as authorized, so a test that is not about access can scan at once.
    int status = 3;
    bool holdAuth = false;
    bool holdScan = false;
    bool holdDelete = false;
    // The counters and lists of calls grow as soon as a call arrives, before any gate, so they
    // include calls that are still held.
    int asks = 0;
    int scans = 0;
    PhotoLibraryScanner::Options options;
    QList<PhotoSimilarGroup> groups;
    QSet<QString> existing; // what the stamps and deletion find; empty: everything asked for
    QSet<QString> changed; // ids whose file is another one since the scan
    QSet<QString> vanishing; // ids found by the check and gone by the deletion
    // When set, deletion returns this as it stands, without looking at the ids or the sets above.
    std::optional<PhotoLibrary::Removal> failure;
    QList<QStringList> deletions;
    QList<QStringList> stamped; // the ids each check asked about

    // The callbacks capture this object's address, so the fake must neither move nor be destroyed
    // while a model holds them.
    PhotoSimilarModel::Library library()
    {
        PhotoSimilarModel::Library l;
        l.requestAuthorization = [this] { return ask(); };
        l.scan = [this](PhotoLibraryScanner::Options o, ScanTokenPtr t, std::function<void(double)> p) {
            return scan(o, std::move(t), std::move(p));
        };
        l.deleteAssets = [this](QStringList ids) { return remove(std::move(ids)); };
        l.stamps = [this](QStringList ids) { return stamps(std::move(ids)); };
        return l;
    }
    QCoro::Task<QHash<QString, FileStamp>> stamps(QStringList ids)
    {
        stamped << ids;
        QHash<QString, FileStamp> now;
        for (const QString& id : ids) {
            // A file that is gone is left out of the answer and gets no placeholder stamp, in the
            // same way as the real library's call.
            if (!existing.isEmpty() && !existing.contains(id))
                continue;
            FileStamp s = stampOf(id);
            // One more than the scanned inode is enough to make the stamps unequal, while size and
            // date stay the same.
            if (changed.contains(id))
                ++s.inode;
            now.insert(id, s);
        }
        co_return now;
    }
    QCoro::Task<int> ask()
    {
        ++asks;
        if (holdAuth)
            co_await qCoro(&gate, &Gate::opened);
        // Read after the gate, so a status set while the request is held is the one returned.
        co_return int(status);
    }
    // The parameters are taken by value because they must survive in the coroutine while it is
    // suspended. The token is ignored: a cancelled scan still returns its groups, so it is up to
    // the model to notice the cancellation.
    QCoro::Task<QList<PhotoSimilarGroup>> scan(
        PhotoLibraryScanner::Options o, ScanTokenPtr, std::function<void(double)> progress)
    {
        ++scans;
        options = o;
        // Reported before the gate, so a held scan shows a progress of 0.3.
        progress(0.3);
        if (holdScan)
            co_await qCoro(&gate, &Gate::opened);
        QList<PhotoSimilarGroup> found = groups;
        co_return found;
    }
    QCoro::Task<PhotoLibrary::Removal> remove(QStringList ids)
    {
        deletions << ids;
        if (holdDelete)
            co_await qCoro(&gate, &Gate::opened);
        // Checked after the gate, so the outcome can still be changed while a deletion is held.
        if (failure)
            co_return PhotoLibrary::Removal(*failure);
        int found = 0;
        // Counts the ids that are still there at this point. With b, c and d asked for, "existing"
        // empty and d in "vanishing", the count is 2. The sets stay as they are, so a later scan
        // finds the same groups again.
        for (const QString& id : ids)
            found += (existing.isEmpty() || existing.contains(id)) && !vanishing.contains(id) ? 1 : 0;
        co_return PhotoLibrary::Removal { true, std::nullopt, found };
    }
};

} // namespace

class TestPhotoSimilarModel : public QObject {
    Q_OBJECT
private slots:
    // Only 3 and 4 lead to a scan, and only 1 and 2 count as denied. The unknown value 7 does
    // neither, the same as 0.
    void authorisationStatuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("denied");
        QTest::addColumn<bool>("scanned");
        QTest::newRow("not determined") << 0 << false << false;
        QTest::newRow("restricted") << 1 << true << false;
        QTest::newRow("denied") << 2 << true << false;
        QTest::newRow("authorized") << 3 << false << true;
        QTest::newRow("limited") << 4 << false << true;
        QTest::newRow("a later system's value") << 7 << false << false;
    }
    void authorisationStatuses()
    {
        QFETCH(int, status);
        QFETCH(bool, denied);
        QFETCH(bool, scanned);
        FakeLibrary lib;
        lib.status = status;
        lib.groups = { group({ "a", "b" }) };
        PhotoSimilarModel model(lib.library());
        QCoro::waitFor(model.scan());
        QCOMPARE(model.accessDenied(), denied);
        // True for each row, even where the library was not scanned: the attempt has ended, and
        // that is what the flag tells.
        QVERIFY(model.hasScanned());
        QVERIFY(!model.scanning());
        QCOMPARE(lib.scans, scanned ? 1 : 0);
        QCOMPARE(model.groups().size(), scanned ? 1 : 0);
        QCOMPARE(model.phase(), scanned ? QStringLiteral("扫描完成") : QString());
        // The token comes with an actual scan, so it stays null when access is not given.
        QCOMPARE(model.scanToken() != nullptr, scanned);
        if (scanned) {
            QCOMPARE(lib.options.maxAssets, 800);
            QCOMPARE(lib.options.threshold, 0.32f);
            QCOMPARE(model.progress(), 1.0);
        }
    }

    void grantedLaterScans()
    {
        FakeLibrary lib;
        lib.status = 2;
        lib.groups = { group({ "a", "b" }) };
        PhotoSimilarModel model(lib.library());
        QCoro::waitFor(model.scan());
        QVERIFY(model.accessDenied());
        // Access is granted between the scans. The second one must ask anew and clear the earlier
        // denial, instead of relying on the first answer.
        lib.status = 3;
        QCoro::waitFor(model.scan());
        QCOMPARE(lib.asks, 2); // every scan asks again
        QVERIFY(!model.accessDenied());
        QCOMPARE(model.groups().size(), 1);
    }

    void secondScanIgnoredWhileAsking()
    {
        FakeLibrary lib;
        lib.holdAuth = true;
        PhotoSimilarModel model(lib.library());
        // The task starts running at once and comes back here when it reaches the gate, so the
        // checks below see the model while it asks.
        QCoro::Task<> running = model.scan();
        QVERIFY(model.scanning());
        QCOMPARE(model.phase(), QStringLiteral("正在检查「图片」文件夹…")); // the Linux words for asking
        // Has to return immediately: the gate is still closed, and a second request waiting there
        // would keep this line from ending.
        QCoro::waitFor(model.scan());
        QCOMPARE(lib.asks, 1);
        emit lib.gate.opened();
        // A task can be moved but not copied, so it is handed over to waitFor.
        QCoro::waitFor(std::move(running));
        QCOMPARE(lib.scans, 1);
    }

    void stopKeepsGroupsAndDropsKeepers()
    {
        FakeLibrary lib;
        // Kept locally under the same id as the model's group, since ids depend on the members. It
        // can therefore be passed to the model and used to look up its keeper.
        const PhotoSimilarGroup g = group({ "a", "b", "c" });
        lib.groups = { g };
        PhotoSimilarModel model(lib.library());
        QCoro::waitFor(model.scan());
        model.setKeeper("b", g);

        // A refused authorisation and a deletion leave the keeper alone.
        lib.status = 2;
        QCoro::waitFor(model.scan());
        QCOMPARE(model.keepers().value(g.id), QStringLiteral("b"));
        lib.status = 3;
        // A fourth member makes this another group, so the keeper is chosen again for it before
        // the deletion.
        lib.groups = { group({ "a", "b", "c", "d" }) };
        QCoro::waitFor(model.scan());
        const PhotoSimilarGroup g4 = model.groups()[0];
        model.setKeeper("b", g4);
        model.toggle("d", g4);
        QCoro::waitFor(model.deleteSelected());
        // The group has shrunk from four photos to three, and the choice made for the larger one
        // still holds.
        QCOMPARE(model.keeper(model.groups()[0]).id, QStringLiteral("b"));

        // Stopped: the groups found so far stay, the keepers go, the last progress stays.
        lib.holdScan = true;
        QCoro::Task<> running = model.scan();
        // The scan has not been waited for: it has passed the authorisation, reported 0.3 and
        // stopped at the gate.
        QCOMPARE(model.phase(), QStringLiteral("正在读取照片图库…"));
        QCOMPARE(model.progress(), 0.3);
        // Cancelled before the gate opens, so the model finds the token cancelled when the groups
        // come back. It must keep them but report a stopped scan, with progress left at 0.3
        // instead of 1.0.
        model.scanToken()->cancel();
        emit lib.gate.opened();
        QCoro::waitFor(std::move(running));
        QCOMPARE(model.phase(), QStringLiteral("已停止扫描，结果可能不完整"));
        QCOMPARE(model.progress(), 0.3);
        QCOMPARE(model.groups().size(), 1);
        QVERIFY(model.keepers().isEmpty());
        // With the choice gone, the keeper is again the first photo of the group.
        QCOMPARE(model.keeper(model.groups()[0]).id, QStringLiteral("a"));
    }

    void marksAndTheKeeper()
    {
        FakeLibrary lib;
        const PhotoSimilarGroup g = group({ "a", "b", "c" });
        lib.groups = { g };
        PhotoSimilarModel model(lib.library());
        QCoro::waitFor(model.scan());
        // The keeper cannot be marked, so at least one photo of the group remains.
        model.toggle("a", g); // the keeper
        QVERIFY(model.selected().isEmpty());
        model.toggle("b", g);
        // With b already marked, toggling the group adds the missing c instead of clearing b. Once
        // both are marked, the same call clears them.
        model.toggleGroup(g);
        QVERIFY(model.selected() == (QSet<QString> { "b", "c" }));
        QVERIFY(model.groupFullySelected(g));
        model.toggleGroup(g);
        QVERIFY(model.selected().isEmpty());
        model.toggle("c", g);
        // Making a marked photo the keeper takes its mark away. The former keeper a becomes an
        // ordinary photo but is not marked for it.
        model.setKeeper("c", g);
        QVERIFY(model.selected().isEmpty());
        QVERIFY(model.nonKeeperIDs(g) == (QSet<QString> { "a", "b" }));
    }

    void deletion()
    {
        FakeLibrary lib;
        const PhotoSimilarGroup three = group({ "a", "b", "c" });
        const PhotoSimilarGroup pair = group({ "x", "y" });
        lib.groups = { three, pair };
        PhotoSimilarModel model(lib.library());
        QCoro::waitFor(model.scan());

        // Nothing marked: success with nothing, the library not asked.
        PhotoSimilarModel::Deletion none = QCoro::waitFor(model.deleteSelected());
        QVERIFY(none.ok);
        QCOMPARE(none.count, 0);
        QVERIFY(lib.deletions.isEmpty());

        // A failure keeps groups and marks; without a text it reads "删除失败".
        model.toggle("y", pair);
        lib.failure = PhotoLibrary::Removal { false, std::nullopt, 0 };
        PhotoSimilarModel::Deletion failed = QCoro::waitFor(model.deleteSelected());
        QVERIFY(!failed.ok);
        QCOMPARE(failed.count, 0);
        QCOMPARE(failed.message, QStringLiteral("删除失败"));
        QCOMPARE(model.groups().size(), 2);
        // The mark is still there, so the next deletion can try the same photo again without a new
        // choice.
        QVERIFY(model.selected() == QSet<QString> { "y" });
        QVERIFY(!model.deleting());
        lib.failure = PhotoLibrary::Removal { false, QStringLiteral("所选照片已不存在"), 0 };
        QCOMPARE(QCoro::waitFor(model.deleteSelected()).message, QStringLiteral("所选照片已不存在"));

        // While a deletion runs a second one is refused.
        lib.failure.reset();
        lib.holdDelete = true;
        QCoro::Task<PhotoSimilarModel::Deletion> running = model.deleteSelected();
        QVERIFY(model.deleting());
        // The refused call returns like one with nothing marked, with success and a count of 0,
        // and does not wait for the first.
        PhotoSimilarModel::Deletion second = QCoro::waitFor(model.deleteSelected());
        QVERIFY(second.ok);
        QCOMPARE(second.count, 0);
        // Two failed attempts and the one still held make three; the refused call did not reach
        // the library.
        QCOMPARE(lib.deletions.size(), 3);
        emit lib.gate.opened();
        const PhotoSimilarModel::Deletion one = QCoro::waitFor(std::move(running));
        QVERIFY(one.ok);
        QCOMPARE(one.count, 1);
        // One of two gone: the group goes.
        QCOMPARE(model.groups().size(), 1);
        QVERIFY(model.selected().isEmpty());

        // Checked and handed over, yet one of three was gone by then: two deleted, all three leave the group.
        lib.holdDelete = false;
        lib.groups = { group({ "a", "b", "c", "d" }) };
        QCoro::waitFor(model.scan());
        const PhotoSimilarGroup four = model.groups()[0];
        for (const char* id : { "b", "c", "d" })
            model.toggle(QString::fromLatin1(id), four);
        // The stamp check does not look at this set, so d passes as unchanged and is missing only
        // when the deletion counts.
        lib.vanishing = { "d" };
        const PhotoSimilarModel::Deletion partly = QCoro::waitFor(model.deleteSelected());
        QVERIFY(partly.ok);
        // The count comes from the library, while the group loses everything that was handed over.
        // Of a, b, c and d just a is left, so the group goes too.
        QCOMPARE(partly.count, 2);
        QCOMPARE(partly.changedGroups, 0);
        QVERIFY(model.groups().isEmpty());
    }

    // Some photos moved before one failed: those leave the groups and the marks, the one that stayed keeps its
    // place and its mark, and the result counts both and names it.
    void partialDeletion()
    {
        FakeLibrary lib;
        lib.groups = { group({ "a", "b", "c", "d" }), group({ "x", "y" }), group({ "p", "q" }) };
        PhotoSimilarModel model(lib.library());
        QCoro::waitFor(model.scan());
        const PhotoSimilarGroup four = model.groups()[0];
        for (const char* id : { "b", "c", "d", "y" })
            model.toggle(QString::fromLatin1(id), id[0] == 'y' ? model.groups()[1] : four);
        // Four photos are marked; three were moved and c is named as the one that stayed.
        lib.failure = PhotoLibrary::Removal { false, QStringLiteral("没有访问权限"), 3, { "c" } };
        const PhotoSimilarModel::Deletion partly = QCoro::waitFor(model.deleteSelected());
        QVERIFY(!partly.ok);
        QCOMPARE(partly.count, 3);
        QCOMPARE(partly.failed, 1);
        QCOMPARE(partly.failedName, QStringLiteral("c"));
        QCOMPARE(partly.message, QStringLiteral("没有访问权限"));
        // The first group shrinks to a and c. The second would keep x alone and is dropped, while
        // p and q were not involved.
        QCOMPARE(idsOf(model.groups()), (QStringList { "a", "c", "p", "q" }));
        QVERIFY(model.selected() == QSet<QString> { "c" });
        QVERIFY(!model.deleting());

        // Nothing moved: everything stays, the failure still names the photo.
        lib.failure = PhotoLibrary::Removal { false, QStringLiteral("没有访问权限"), 0, { "c" } };
        // Only c is still marked, so it alone is tried again. With no photo moved, the groups and
        // the mark must look the same as before.
        const PhotoSimilarModel::Deletion none = QCoro::waitFor(model.deleteSelected());
        QCOMPARE(none.count, 0);
        QCOMPARE(none.failedName, QStringLiteral("c"));
        QCOMPARE(idsOf(model.groups()), (QStringList { "a", "c", "p", "q" }));
        QVERIFY(model.selected() == QSet<QString> { "c" });
    }

    // Marked photos go only while their group's keeper and they themselves are the files the scan read; a group
    // where any changed keeps every photo, is counted and leaves the list.
    void changedGroupKeepsEveryPhoto_data()
    {
        // Each row changes one file of the group a, b, c between scan and deletion. In the last
        // row b is the chosen keeper, so the replaced a is one of the marked photos.
        QTest::addColumn<QString>("gone"); // an id whose file is gone before the deletion
        QTest::addColumn<QString>("replaced"); // an id whose file is another one
        QTest::addColumn<bool>("chosenKeeper"); // "b" kept by hand instead of "a"
        QTest::newRow("keeper deleted") << "a"
                                        << "" << false;
        QTest::newRow("chosen keeper deleted") << "b"
                                               << "" << true;
        QTest::newRow("keeper replaced") << ""
                                         << "a" << false;
        QTest::newRow("marked photo deleted") << "c"
                                              << "" << false;
        QTest::newRow("marked photo replaced") << ""
                                               << "a" << true;
    }
    void changedGroupKeepsEveryPhoto()
    {
        QFETCH(QString, gone);
        QFETCH(QString, replaced);
        QFETCH(bool, chosenKeeper);
        FakeLibrary lib;
        const PhotoSimilarGroup shot = group({ "a", "b", "c" });
        const PhotoSimilarGroup intact = group({ "x", "y" });
        lib.groups = { shot, intact };
        PhotoSimilarModel model(lib.library());
        QCoro::waitFor(model.scan());
        if (chosenKeeper)
            model.setKeeper("b", shot);
        model.toggleGroup(shot);
        model.toggleGroup(intact);
        // Two photos from the group of three and one from the pair, whichever keeper was chosen.
        QCOMPARE(model.selected().size(), 3);
        // An empty set would mean that every file exists, so a missing file is expressed by
        // listing the remaining ones.
        if (!gone.isEmpty())
            lib.existing = QSet<QString> { "a", "b", "c", "x", "y" } - QSet<QString> { gone };
        if (!replaced.isEmpty())
            lib.changed = { replaced };

        const PhotoSimilarModel::Deletion done = QCoro::waitFor(model.deleteSelected());
        QVERIFY(done.ok);
        // y is the single photo deleted. The changed group counts separately and does not make the
        // result a failure.
        QCOMPARE(done.count, 1);
        QCOMPARE(done.changedGroups, 1);
        // Keepers and marks were all asked about; only the intact group's photo reached the library.
        QCOMPARE(lib.stamped.size(), 1);
        // Compared as sets, since the order of the ids in the request does not matter here.
        QCOMPARE(
            QSet<QString>(lib.stamped[0].cbegin(), lib.stamped[0].cend()), (QSet<QString> { "a", "b", "c", "x", "y" }));
        QCOMPARE(lib.deletions, QList<QStringList>({ { "y" } }));
        // Both groups leave for different reasons: one because a file had changed, the other
        // because only x remains.
        QVERIFY(model.groups().isEmpty());
        QVERIFY(model.selected().isEmpty());
        QVERIFY(!model.deleting());

        // With only the changed group marked, the library deletes nothing.
        lib.existing.clear();
        lib.changed.clear();
        lib.deletions.clear();
        // The fake's groups were not altered by the deletion, so this scan brings both back.
        QCoro::waitFor(model.scan());
        model.toggleGroup(shot);
        // Set after the scan, so the change falls between scan and deletion. It spoils the group
        // whether a is its keeper or marked.
        lib.changed = { "a" };
        const PhotoSimilarModel::Deletion none = QCoro::waitFor(model.deleteSelected());
        QVERIFY(none.ok);
        QCOMPARE(none.count, 0);
        QCOMPARE(none.changedGroups, 1);
        QVERIFY(lib.deletions.isEmpty());
        // The intact pair had no marks this time and must stay in the list.
        QCOMPARE(model.groups().size(), 1);
        QCOMPARE(model.groups()[0].id, intact.id);
        QVERIFY(!model.deleting());
    }

    void endToEndWithTheStandIn()
    {
        test::TestTree t;
        // Exclusions are shared by the whole process, so the list is emptied and loaded again to
        // keep earlier entries from hiding photos of this tree.
        platform::DefaultsStore::standard().setStringList(ExclusionStore::pathsKey, {});
        ExclusionStore::shared().reload();
        t.folder("Pictures/2024");
        QTemporaryDir standin;
        qputenv("QUILLOTAVER_STANDIN_ROOT", standin.path().toUtf8());
        QVERIFY(QDir().mkpath(standin.filePath("photos")));
        QFile state(standin.filePath("photos/auth.json"));
        QVERIFY(state.open(QIODevice::WriteOnly));
        // Not determined yet, with 3 as the prepared answer: the scan's request turns it into
        // authorized without a person answering a prompt.
        state.write(R"({"status": 0, "answer": 3})");
        // Closed before the scan, so the complete text is on disk when the request reads it.
        state.close();
        // Two bursts and two singles.
        const auto save = [&](const QString& name, const QImage& image) {
            QVERIFY(test::save(image, QFile::decodeName(t.path(QStringLiteral("Pictures/") + name).native().c_str())));
        };
        const QImage burst1 = test::seededPicture(81, 800, 600), burst2 = test::seededPicture(82, 800, 600);
        // Three versions of the first picture and two of the second, differing in compression,
        // size or cropping. The two singles must end up in no group.
        save("IMG_0001.jpg", burst1);
        save("IMG_0002.jpg", test::variant(burst1, test::Variant::jpeg40));
        save("2024/IMG_0003.png", test::variant(burst1, test::Variant::half));
        save("IMG_0010.png", burst2);
        save("IMG_0011.jpg", test::variant(burst2, test::Variant::crop90));
        save("single-a.png", test::seededPicture(83, 800, 600));
        save("single-b.png", test::seededPicture(84, 800, 600));

        // Built without a fake, so it works on the real photo folder, which is Pictures in this
        // tree.
        PhotoSimilarModel model;
        QCoro::waitFor(model.scan());
        QVERIFY(!model.accessDenied());
        QCOMPARE(model.groups().size(), 2);
        QStringList ids = idsOf(model.groups());
        // Sorted because the test does not fix which group or which version comes first.
        ids.sort();
        QCOMPARE(
            ids, (QStringList { "2024/IMG_0003.png", "IMG_0001.jpg", "IMG_0002.jpg", "IMG_0010.png", "IMG_0011.jpg" }));

        for (const PhotoSimilarGroup& g : model.groups())
            model.toggleGroup(g);
        // Each group keeps one photo: two marks from the group of three and one from the pair.
        QCOMPARE(model.selected().size(), 3);
        // Copied beforehand, as the deletion removes the marks and the ids are needed to check the
        // files.
        const QSet<QString> marked = model.selected();
        const PhotoSimilarModel::Deletion done = QCoro::waitFor(model.deleteSelected());
        QVERIFY2(done.ok, qPrintable(done.message.value_or(QString())));
        QCOMPARE(done.count, 3);
        QCOMPARE(done.changedGroups, 0);
        QVERIFY(model.groups().isEmpty());
        // Recently Deleted is the Trash here.
        for (const QString& id : marked) {
            QVERIFY(!std::filesystem::exists(t.path(QStringLiteral("Pictures/") + id)));
            // The Trash holds the files side by side without their folders, so 2024/IMG_0003.png
            // is looked up as IMG_0003.png.
            QVERIFY(std::filesystem::exists(t.path(QStringLiteral(".local/share/Trash/files/") + id.section('/', -1))));
        }
        QVERIFY(std::filesystem::exists(t.path("Pictures/single-a.png")));

        // A keeper deleted after the scan: its group keeps both other versions, the other group goes as marked.
        const QImage burst3 = test::seededPicture(85, 800, 600), burst4 = test::seededPicture(86, 800, 600);
        save("IMG_0020.png", burst3);
        save("IMG_0021.jpg", test::variant(burst3, test::Variant::jpeg40));
        save("IMG_0022.png", test::variant(burst3, test::Variant::half));
        save("IMG_0030.png", burst4);
        save("IMG_0031.jpg", test::variant(burst4, test::Variant::crop90));
        QCoro::waitFor(model.scan());
        QCOMPARE(model.groups().size(), 2);
        // Told apart by the number of photos, so the test does not depend on the order of the
        // groups.
        const PhotoSimilarGroup three = model.groups()[0].assets.size() == 3 ? model.groups()[0] : model.groups()[1];
        const PhotoSimilarGroup pair = model.groups()[0].assets.size() == 3 ? model.groups()[1] : model.groups()[0];
        QCOMPARE(three.assets.size(), 3);
        model.toggleGroup(three);
        model.toggleGroup(pair);
        // Looked up before the deletion, while the group is still in the model.
        const QString keeper = model.keeper(three).id;
        // Removed behind the model's back, after the marks were set, so only the check at deletion
        // time can notice it.
        QVERIFY(std::filesystem::remove(t.path(QStringLiteral("Pictures/") + keeper)));
        const PhotoSimilarModel::Deletion kept = QCoro::waitFor(model.deleteSelected());
        QVERIFY2(kept.ok, qPrintable(kept.message.value_or(QString())));
        QCOMPARE(kept.count, 1);
        QCOMPARE(kept.changedGroups, 1);
        for (const PhotoAssetItem& a : three.assets)
            if (a.id != keeper) {
                // Deleting these two as well would have left no version of the picture, so both
                // must still be in the folder and not in the Trash.
                QVERIFY(std::filesystem::exists(t.path(QStringLiteral("Pictures/") + a.id)));
                QVERIFY(!std::filesystem::exists(t.path(QStringLiteral(".local/share/Trash/files/") + a.id)));
            }
        // The first photo is the pair's keeper by default, so the second is the one that was
        // marked.
        QVERIFY(!std::filesystem::exists(t.path(QStringLiteral("Pictures/") + pair.assets[1].id)));
        QVERIFY(model.groups().isEmpty());
        qunsetenv("QUILLOTAVER_STANDIN_ROOT");
    }
};

QV_TEST_MAIN_CORE(TestPhotoSimilarModel)
#include "test_photo_similar_model.moc"
