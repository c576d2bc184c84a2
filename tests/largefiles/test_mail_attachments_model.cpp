/*
 * Tests the mail attachments model with no widgets involved. The scan is a function the tests
 * supply, while removals act on real files under the test tree and are then looked up in the Trash
 * and the history. A scan can be held at a gate, so a test can inspect the model halfway, ask for
 * a second scan or delete the model, and then emit the gate's signal to let the scan end. Where
 * files are removed the order is scan(), toggle(), clean(), because cleaning works on the current
 * selection.
 */
#include "core/HistoryStore.h"
#include "largefiles/MailAttachmentsModel.h"
#include "platform/Profile.h"
#include "support/Gate.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

using namespace qv;
using platform::Profile;
using Category = MailAttachment::Category;

namespace {

using qv::test::Gate;

// Noon leaves twelve hours to local midnight on both sides, so dates such as 1 January or 31
// December stay in their own local year after the trip through UTC.
QDateTime local(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0), Qt::LocalTime).toUTC();
}

// Keeps the order of the list, so the comparisons below check sorting as well as membership.
QStringList fileNames(const QList<MailAttachment>& files)
{
    QStringList out;
    for (const MailAttachment& a : files)
        out << QString::fromStdString(a.url.filename().native());
    return out;
}

// A model over a scan that hands back `files` (held at the gate when asked) and the real deletion engine.
struct Rig {
    // Member order matters: history takes its path from tree, and the model's services refer to
    // history, gate, hold and files. Declared last, the model is built after them and destroyed
    // before them.
    test::TestTree tree;
    HistoryStore history { tree.path("history.json") };
    Gate gate;
    bool hold = false;
    QList<MailAttachment> files;
    MailAttachmentsModel model;

    Rig()
        : model(services())
    { }

    // The scan captures this, so the model must not outlive the Rig, and later changes to hold and
    // files reach a model that already exists.
    MailAttachmentsModel::Services services()
    {
        MailAttachmentsModel::Services s;
        s.history = &history;
        s.scan = [this](ScanTokenPtr, std::function<void(double)> progress) -> QCoro::Task<QList<MailAttachment>> {
            // Reported ahead of the gate, which is why a held scan shows 0.5.
            progress(0.5);
            // The list is read after this wait, so an edit made while the scan is held still shows
            // up in its result.
            if (hold)
                co_await qCoro(&gate, &Gate::opened);
            QList<MailAttachment> found = files; // a copy: the test keeps its list
            co_return found;
        };
        return s;
    }

    // Creates the file and lists it with the same size and date. The category comes from the
    // caller and is not worked out from the name.
    MailAttachment add(const QString& rel, qint64 size, Category c, std::optional<QDateTime> when)
    {
        const Path p = tree.file("Library/Mail/V10/MailData/Attachments/" + rel, size, when);
        files.append(MailAttachment { p, size, when, c });
        return files.last();
    }
};

} // namespace

class TestMailAttachmentsModel : public QObject {
    Q_OBJECT
private slots:
    void init() { Profile::setCurrent(Profile::macos()); }
    void cleanup() { Profile::resetCurrent(); }

    void scanStateFilterAndYearGroups()
    {
        // Sizes add up to 7000 + 6000 + 5000 + 4000 + 4000 + 100 = 26100, listed in an order that
        // differs from the year order expected below.
        Rig r;
        r.add("1/undated.pdf", 7000, Category::document, std::nullopt);
        r.add("2/old.zip", 6000, Category::archive, local(2023, 3, 1));
        r.add("3/new.png", 5000, Category::image, local(2024, 12, 31));
        r.add("4/first of 2023.pdf", 4000, Category::document, local(2023, 1, 1));
        r.add("5/same size.png", 4000, Category::image, local(2023, 6, 1));
        r.add("6/newer small.txt", 100, Category::document, local(2024, 1, 1));
        QCoro::waitFor(r.model.scan());
        QVERIFY(r.model.hasScanned() && !r.model.scanning());
        QCOMPARE(r.model.progress(), 1.0);
        const QList<MailAttachmentsModel::YearGroup>& groups = r.model.yearGroups();
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups[0].year, 2024);
        QCOMPARE(groups[1].year, 2023);
        // Year 0 collects the files without a date and comes after the real years.
        QCOMPARE(groups[2].year, 0);
        QCOMPARE(fileNames(groups[0].files), QStringList({ "new.png", "newer small.txt" }));
        // Largest first; equal sizes keep the scanner's order.
        QCOMPARE(fileNames(groups[1].files), QStringList({ "old.zip", "first of 2023.pdf", "same size.png" }));
        // 6000 + 4000 + 4000.
        QCOMPARE(groups[1].size, 14000);
        QCOMPARE(fileNames(groups[2].files), QStringList({ "undated.pdf" }));

        // Under a chip: the visible list is the category's; sums and counts stay over everything.
        r.model.toggle(r.files[2].url); // an image
        r.model.setFilter(Category::document);
        QCOMPARE(
            fileNames(r.model.visibleFiles()), QStringList({ "undated.pdf", "first of 2023.pdf", "newer small.txt" }));
        QCOMPARE(r.model.totalSize(), 26100);
        QCOMPARE(r.model.count(Category::image), 2);
        // 7000 + 4000 + 100, the three documents across all year groups.
        QCOMPARE(r.model.size(Category::document), 11100);
        QCOMPARE(r.model.count(Category::other), 0);
        QCOMPARE(r.model.size(Category::other), 0);
        QCOMPARE(r.model.selectedFiles().size(), 1); // the hidden image still counts
        // Replaces the selection instead of adding to it: the hidden image drops out and three
        // documents remain.
        r.model.selectAllVisible();
        QCOMPARE(
            fileNames(r.model.selectedFiles()), QStringList({ "undated.pdf", "first of 2023.pdf", "newer small.txt" }));
        // Two toggles cancel out, so the count is still three.
        r.model.toggle(r.files[0].url);
        r.model.toggle(r.files[0].url);
        QCOMPARE(r.model.selected().size(), 3);

        // A rescan clears selection, filter and report at once and keeps the old list until the new one arrives;
        // a second request meanwhile does nothing.
        r.hold = true;
        // A QCoro task starts running when called, so the model is already waiting at the gate
        // when the next line looks at it. The task is kept to be awaited later.
        auto running = r.model.scan();
        QVERIFY(r.model.scanning() && !r.model.hasScanned());
        QVERIFY(r.model.selected().empty());
        QVERIFY(!r.model.filter());
        QCOMPARE(r.model.files().size(), 6);
        QCOMPARE(r.model.progress(), 0.5);
        r.files.removeLast();
        // Returns although the gate is still shut, which shows that this call does not wait for
        // the running scan.
        QCoro::waitFor(r.model.scan());
        QVERIFY(r.model.scanning());
        emit r.gate.opened();
        QCoro::waitFor(std::move(running));
        // Five, because the last entry was taken out while the scan was held.
        QCOMPARE(r.model.files().size(), 5);
        QVERIFY(r.model.hasScanned());
    }

    void removalThroughTheDeletionEngine()
    {
        Rig r;
        const MailAttachment a = r.add("1/报价单.pdf", 9000, Category::document, local(2024, 2, 2));
        const MailAttachment b = r.add("2/photo.jpg", 8000, Category::image, local(2024, 2, 3));
        const MailAttachment gone = r.add("3/vanished.zip", 7000, Category::archive, std::nullopt);
        const MailAttachment keep = r.add("4/keep.txt", 6000, Category::document, std::nullopt);
        QCoro::waitFor(r.model.scan());
        // Nothing selected: nothing happens, nothing is recorded.
        QCoro::waitFor(r.model.clean());
        QVERIFY(!r.model.report());
        QVERIFY(r.history.records().isEmpty());

        for (const MailAttachment& x : { a, b, gone })
            r.model.toggle(x.url);
        // Removed after the scan and the toggle, so the model still lists and selects a file the
        // engine can no longer find.
        std::filesystem::remove(gone.url); // Mail dropped it after the scan
        QCoro::waitFor(r.model.clean());
        const CleanReport& report = *r.model.report();
        QCOMPARE(report.removed.size(), 2);
        QCOMPARE(report.failures.size(), 1);
        QCOMPARE(report.failures[0].path, gone.url);
        // Removed files leave the list without a rescan, while the failed one stays beside the
        // unselected one.
        QCOMPARE(fileNames(r.model.files()), QStringList({ "vanished.zip", "keep.txt" }));
        QVERIFY(r.model.selected().empty());
        // Both went to the fixture home's Trash.
        const Path trash = r.tree.path(".local/share/Trash/files");
        QVERIFY(!std::filesystem::exists(a.url) && !std::filesystem::exists(b.url));
        // Keys are the original paths and values the places in the Trash; the history record's
        // restore map carries the same pairs.
        QCOMPARE(report.trashMap.value(a.url), trash / "报价单.pdf");
        QCOMPARE(report.trashMap.value(b.url), trash / "photo.jpg");
        QVERIFY(std::filesystem::exists(trash / "报价单.pdf") && std::filesystem::exists(trash / "photo.jpg"));
        QVERIFY(std::filesystem::exists(keep.url));

        QCOMPARE(r.history.records().size(), 1);
        const ActivityRecord& rec = r.history.records()[0];
        QVERIFY(rec.kind == ActivityRecord::Kind::mail);
        QCOMPARE(rec.title, QString("清理邮件附件"));
        QCOMPARE(rec.detail, QString("移除 2 个附件，失败 1 项"));
        QCOMPARE(rec.itemCount, 2);
        QCOMPARE(rec.freed, report.freed);
        QVERIFY(rec.restoreMap);
        QCOMPARE(rec.restoreMap->size(), 2);
        QCOMPARE(rec.restoreMap->value(a.url), trash / "报价单.pdf");
        QVERIFY(r.model.historyNotice().isEmpty());

        // Nothing removed is still a removal to record, without a restore map.
        r.model.toggle(gone.url);
        QCoro::waitFor(r.model.clean());
        QCOMPARE(r.model.report()->removed.size(), 0);
        QCOMPARE(r.history.records().size(), 2);
        // Index 0 is now the second clean, so the newest record comes first.
        QCOMPARE(r.history.records()[0].detail, QString("移除 0 个附件，失败 1 项"));
        QCOMPARE(r.history.records()[0].itemCount, 0);
        QVERIFY(!r.history.records()[0].restoreMap);
        QCOMPARE(r.model.files().size(), 2);
    }

    void releasedModelStopsItsScan()
    {
        ScanTokenPtr seen;
        Gate gate;
        MailAttachmentsModel::Services s;
        s.scan = [&seen, &gate](ScanTokenPtr token, std::function<void(double)>) -> QCoro::Task<QList<MailAttachment>> {
            seen = token;
            // A lambda coroutine reaches its captures through the closure object, which can go
            // away with the model. Nothing after this wait uses seen or gate.
            co_await qCoro(&gate, &Gate::opened);
            co_return QList<MailAttachment> {};
        };
        auto* model = new MailAttachmentsModel(s);
        auto running = model->scan();
        QVERIFY(seen && !seen->cancelled());
        delete model;
        // The test holds its own handle to the token, so it can still be read once the model is
        // gone.
        QVERIFY(seen->cancelled());
        emit gate.opened();
        // The scan resumes after its model was deleted, so what is left of it must finish without
        // touching the model's members.
        QCoro::waitFor(std::move(running));
    }
};

QV_TEST_MAIN_CORE(TestMailAttachmentsModel)
#include "test_mail_attachments_model.moc"
