/*
 * Checks emptying the Trash from the request to the toast and the history record. Flow stands in
 * for the alert: AppState measures the Trash, hands over a prompt, and goes on to delete only if
 * the first button is pressed. Two table-driven tests check the prompt and toast texts without
 * touching files. The others run in one temporary home with the shared history store, and init()
 * puts both back to empty before each test.
 */
#include "core/ExclusionStore.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "platform/Trash.h"
#include "shell/AppState.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QSignalSpy>

#include <memory>

using namespace qv;

namespace {

// The shared state with a stand-in for the modal alert: keeps every prompt and presses the first button
// when told to.
struct Flow {
    AppState state;
    QList<EmptyTrashPrompt> prompts;
    bool confirm = true;
    // Runs between the prompt being shown and its answer, which lets a test change the Trash after
    // it was measured but before it is emptied.
    std::function<void()> beforeAnswer;
    // Must stay below state: members are initialised in the order of their declaration, and the
    // spy connects to state as it is built.
    QSignalSpy finished { &state, &AppState::emptyTrashFinished };

    Flow()
    {
        // The lambda keeps this, so a Flow has to stay where it was built. Its QObject members
        // already rule out copying it.
        state.setEmptyTrashConfirmer([this](const EmptyTrashPrompt& prompt, std::function<void()> onFirstButton) {
            prompts << prompt;
            if (beforeAnswer)
                beforeAnswer();
            // Not calling the function is how a cancelled alert looks to AppState.
            if (confirm)
                onFirstButton();
        });
    }

    // Runs the whole flow from its entry point; false when it did not end.
    bool run()
    {
        state.requestEmptyTrash();
        // wait() counts only signals that arrive while it waits, so the flow has to end from the
        // event loop, not inside the request. A cancelled flow is not for run(), as it would sit
        // out the full ten seconds.
        return finished.wait(10000);
    }
};

} // namespace

class TestEmptyTrash : public QObject {
    Q_OBJECT

    // One home for the whole run: the shared history store keeps the file it was first opened on.
    std::unique_ptr<test::TestTree> m_tree;

    Path trashFiles() const { return m_tree->path(".local/share/Trash/files"); }

private slots:
    void initTestCase()
    {
        m_tree = std::make_unique<test::TestTree>();
        // Done after the home is in place, so that the exclusions are read from there.
        ExclusionStore::shared().reload();
    }
    void cleanupTestCase() { m_tree.reset(); }
    // Qt Test calls this before each test function and each data row. Saving the emptied history
    // matters as much as clearing it, since several tests read the file again.
    void init()
    {
        std::filesystem::remove_all(m_tree->path(".local/share/Trash"));
        HistoryStore::shared().setRecords({});
        HistoryStore::shared().save();
    }

    void promptFollowsTheSnapshot_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accessible");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("informative");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("grant");
        // Count and size are set although the Trash cannot be read: the prompt has to ignore them
        // and ask for access instead.
        QTest::newRow("unreadable") << 3 << qint64(10) << false << localized("需要完全磁盘访问权限")
                                    << localized("清空废纸篓需要完全磁盘访问权限，请在系统设置中授权后重试。")
                                    << QStringLiteral("去授权") << true;
        // Sizes are decimal and rounded: 1'234'567 bytes become 1.2 MB.
        QTest::newRow("items") << 12 << qint64(1'234'567) << true << QStringLiteral("清空废纸篓？")
                               << QStringLiteral("将永久删除废纸篓中的 12 项（约 1.2 MB），清空后无法恢复。")
                               << QStringLiteral("清空废纸篓") << false;
        QTest::newRow("empty") << 0 << qint64(0) << true << QStringLiteral("清空废纸篓？")
                               << QStringLiteral("将永久删除废纸篓中的所有项目，此操作无法恢复。")
                               << QStringLiteral("清空废纸篓") << false;
    }
    void promptFollowsTheSnapshot()
    {
        QFETCH(int, count);
        QFETCH(qint64, size);
        QFETCH(bool, accessible);
        QFETCH(QString, message);
        QFETCH(QString, informative);
        QFETCH(QString, confirm);
        QFETCH(bool, grant);
        const EmptyTrashPrompt p = EmptyTrashPrompt::forSnapshot({ count, size, accessible });
        QCOMPARE(p.message, message);
        QCOMPARE(p.informativeText, informative);
        QCOMPARE(p.confirmTitle, confirm);
        QCOMPARE(p.opensFullDiskAccess, grant);
        // A prompt either deletes or leads to the access settings. The one that leads there must
        // not look destructive.
        QCOMPARE(p.destructive, !grant);
        QVERIFY((p.style == EmptyTrashPrompt::Style::informational) == grant);
    }

    // The history cannot be written: the toast of the emptying says so after its own text; the record is kept
    // in memory and written by the next save.
    void unsavedHistoryIsToldInTheToast()
    {
        platform::Trash::moveToTrash(m_tree->file("Downloads/old.iso", 4000));
        QTRY_VERIFY(HistoryStore::shared().isLoaded()); // else the load would set the blocker aside
        const Path file = HistoryStore::shared().fileURL();
        std::filesystem::remove(file);
        // A folder now stands where the file belongs. Having something inside, it cannot be
        // replaced by renaming a new file over it, so the save fails.
        std::filesystem::create_directories(file / "blocker");
        Flow flow;
        QVERIFY(flow.run());
        QVERIFY(flow.state.toast());
        const QString text = flow.state.toast()->text;
        QVERIFY2(text.startsWith(QStringLiteral("废纸篓已清空，释放 "))
                && text.contains(QStringLiteral("；无法保存活动记录：")),
            qPrintable(text));
        QCOMPARE(HistoryStore::shared().records().size(), 1);
        std::filesystem::remove_all(file);
        QVERIFY(HistoryStore::shared().save().ok);
        // A second store opened on the same file shows that the record has reached the disk, not
        // just the shared store's memory.
        QCOMPARE(HistoryStore(file).records(), HistoryStore::shared().records());
    }

    void toastButtonEmptiesTheTrashAndRecordsIt()
    {
        const Path a = *platform::Trash::moveToTrash(m_tree->file("Downloads/old.iso", 40'000)).trashedPath;
        // The folder draft is moved, not the file in it. It counts as one item, which makes two
        // with the file above.
        const Path b
            = *platform::Trash::moveToTrash(m_tree->file("Documents/draft/notes.txt", 3000).parent_path()).trashedPath;
        Flow flow;
        AppState& state = flow.state;
        // The second argument gives the toast its button, whose action is called next.
        state.showToast(QStringLiteral("废纸篓里还有 2 项"), true);
        state.toast()->action();
        QVERIFY(!state.toast()); // cleared before anything is asked
        // Waits on the spy directly instead of using run(), because the flow was started by the
        // toast's button.
        QVERIFY(flow.finished.wait(10000));

        QCOMPARE(flow.prompts.size(), 1);
        QVERIFY(flow.prompts[0].informativeText.startsWith(QStringLiteral("将永久删除废纸篓中的 2 项")));
        QVERIFY(!std::filesystem::exists(a) && !std::filesystem::exists(b));
        QVERIFY(std::filesystem::is_empty(trashFiles()));
        QVERIFY(state.toast());
        QVERIFY(state.toast()->text.startsWith(QStringLiteral("废纸篓已清空，释放 ")));
        QVERIFY(state.toast()->text != QStringLiteral("废纸篓已清空，释放 0 字节"));
        QVERIFY(!state.toast()->action);

        const QList<ActivityRecord>& records = HistoryStore::shared().records();
        QCOMPARE(records.size(), 1);
        const ActivityRecord& r = records.first();
        QVERIFY(r.kind == ActivityRecord::Kind::cleanup);
        QCOMPARE(r.title, QStringLiteral("清空废纸篓"));
        QCOMPARE(r.detail, QStringLiteral("永久删除 2 项，失败 0 项"));
        QCOMPARE(r.itemCount, 2);
        // 40'000 + 3000 bytes of content is the lower limit. Space taken on disk is usually
        // somewhat more, so no exact figure is asked for.
        QVERIFY(r.freed >= 43'000);
        // Deleted for good, so the record must offer nothing to restore.
        QVERIFY(!r.restoreMap && !r.restoredCount);
        // Kept on disk, not only in memory.
        HistoryStore reread(HistoryStore::shared().fileURL());
        QCOMPARE(reread.records().size(), 1);

        // The Trash is measured again in the background after the emptying, so the new snapshot
        // may arrive later than the finished signal.
        QTRY_COMPARE_WITH_TIMEOUT(state.trash(), (TrashService::Snapshot { 0, 0, true }), 10000);
    }

    void emptyTrashSaysSoAndRecordsNothing()
    {
        Flow flow;
        AppState& state = flow.state;
        QVERIFY(flow.run());
        // An empty Trash still brings up the alert, with a text that names no count. That there
        // was nothing to delete is told afterwards by the toast.
        QCOMPARE(flow.prompts.size(), 1);
        QCOMPARE(flow.prompts[0].informativeText, QStringLiteral("将永久删除废纸篓中的所有项目，此操作无法恢复。"));
        QCOMPARE(state.toast()->text, QStringLiteral("废纸篓已经是空的"));
        QVERIFY(HistoryStore::shared().records().isEmpty());
    }

    void cancelledAlertEmptiesNothing()
    {
        const Path a = *platform::Trash::moveToTrash(m_tree->file("Downloads/keep.bin", 100)).trashedPath;
        Flow flow;
        AppState& state = flow.state;
        flow.confirm = false;
        state.requestEmptyTrash();
        // The prompt comes after a measurement in the background. Waiting for it, and not for the
        // end, is needed because a cancelled flow gives no finished signal.
        QTRY_COMPARE_WITH_TIMEOUT(flow.prompts.size(), 1, 10000);
        QCOMPARE(state.trash().count, 1); // the measurement of the request is kept
        // Gives a deletion started by mistake time to show before the file is looked for.
        QTest::qWait(200);
        QVERIFY(std::filesystem::exists(a));
        QVERIFY(!state.toast());
    }

    void trashBecameUnreadableBeforeEmptying()
    {
        const Path a = *platform::Trash::moveToTrash(m_tree->file("Downloads/x.bin", 100)).trashedPath;
        Flow flow;
        AppState& state = flow.state;
        // Between the alert and the emptying the Trash can no longer be listed.
        flow.beforeAnswer = [&] {
            // The folder is moved away and a plain file takes its name, so listing it fails while
            // the trashed item itself stays whole and can be checked below.
            std::filesystem::rename(trashFiles(), m_tree->path(".local/share/Trash/files-away"));
            m_tree->file(".local/share/Trash/files", 10);
        };
        QVERIFY(flow.run());
        QCOMPARE(state.toast()->text, localized("清空废纸篓需要完全磁盘访问权限，请先授权后重试"));
        QVERIFY(std::filesystem::exists(m_tree->path(".local/share/Trash/files-away") / a.filename()));
        QVERIFY(HistoryStore::shared().records().isEmpty());
    }

    void everyItemFailingIsNotCalledEmptied()
    {
        // A Trash folder that leads into a protected place: the deletion guard refuses every item in it.
        m_tree->file(".ssh/id_demo", 100);
        m_tree->file(".ssh/known_hosts", 100);
        m_tree->folder(".local/share/Trash");
        // The two files in .ssh are the two items of the toast. init() later removes the link
        // without following it, as remove_all() does not go through symbolic links.
        m_tree->symlink(".local/share/Trash/files", m_tree->path(".ssh"));
        Flow flow;
        AppState& state = flow.state;
        QVERIFY(flow.run());
        QCOMPARE(flow.prompts.size(), 1);
        QCOMPARE(state.toast()->text, QStringLiteral("废纸篓未能清空，2 项删除失败"));
        QVERIFY(std::filesystem::exists(m_tree->path(".ssh/id_demo")));
        // Nothing was removed, so there is no emptying to record, even though the flow ran to its
        // end.
        QVERIFY(HistoryStore::shared().records().isEmpty());
    }

    void toastTextFollowsTheReport_data()
    {
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("failed");
        QTest::addColumn<qint64>("freed");
        QTest::addColumn<QString>("text");
        QTest::newRow("removed") << 2 << 0 << qint64(2048) << QStringLiteral("废纸篓已清空，释放 2 KB");
        // Free space can shrink during the deletion, so a negative figure is shown as 0. One
        // removed item is enough for the text to say emptied, despite three failures.
        QTest::newRow("some failed") << 1 << 3 << qint64(-4) << QStringLiteral("废纸篓已清空，释放 0 字节");
        QTest::newRow("all failed") << 0 << 3 << qint64(0) << QStringLiteral("废纸篓未能清空，3 项删除失败");
        QTest::newRow("nothing") << 0 << 0 << qint64(0) << QStringLiteral("废纸篓已经是空的");
    }
    void toastTextFollowsTheReport()
    {
        QFETCH(int, removed);
        QFETCH(int, failed);
        QFETCH(qint64, freed);
        QFETCH(QString, text);
        // The text depends on the counts: something removed gives the emptied text, only failures
        // give the failed one, and neither gives the already empty one.
        CleanReport r;
        r.freed = freed;
        // The paths need not exist. They are there to give the lists their lengths.
        for (int i = 0; i < removed; ++i)
            r.removed << Path("/t/r" + std::to_string(i));
        for (int i = 0; i < failed; ++i)
            r.failures << CleanFailure { Path("/t/f" + std::to_string(i)), QStringLiteral("x") };
        QCOMPARE(AppState::emptyTrashToastText(r), text);
    }
};

QV_TEST_MAIN_CORE(TestEmptyTrash)
#include "test_empty_trash.moc"
