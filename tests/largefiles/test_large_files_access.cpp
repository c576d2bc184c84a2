/*
 * Drives the large-files screen the way a keyboard or screen-reader user would, and checks focus,
 * row names, check states and the footer. A Screen bundles a view with a real model whose scan is
 * a fake returning three fixed files. Actions go in through key events or accessibility
 * interfaces, and the outcome is read from the model, the status text and a counter of
 * accessibility events. The window must be active and the scan finished before rows can be used,
 * so the tests wait for both first.
 */
#include "core/ExclusionStore.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "kit/AccessibleFacts.h"
#include "kit/Fonts.h"
#include "largefiles/ui/LargeFileList.h"
#include "largefiles/ui/LargeFilesView.h"
#include "platform/DefaultsStore.h"
#include "support/AccessibleWalk.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>

#include <qcoro/qcorotask.h>

using namespace qv;
using namespace qv::test;
using Category = LargeFile::Category;

namespace {

// Shared by the whole process and fed by the observer that initTestCase installs. It keeps
// growing, so a test sets it to 0 just before the action it wants to measure.
int g_checkEvents = 0;

void countCheckEvents(QAccessibleEvent* event)
{
    // The event type is checked before the cast, as only a StateChanged event is a
    // QAccessibleStateChangeEvent. Changes of focus or other states are not counted.
    if (event->type() == QAccessible::StateChanged
        && static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().checked)
        ++g_checkEvents;
}

// The screen over three files of a fixture HOME, scanned at once.
struct Screen {
    // Members are built in this order and destroyed in reverse: prefs refers to store, and the
    // tree outlives everything that uses its paths.
    TestTree tree;
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.test") };
    Preferences prefs { store };
    std::unique_ptr<HistoryStore> history;
    FakeScreenHost host;
    QList<LargeFile> files;
    LargeFilesView* view = nullptr;

    Screen()
    {
        ExclusionStore::shared().reload();
        const QDateTime when = QDateTime::currentDateTimeUtc().addDays(-10);
        // Listed largest first, as a real scan would return them. The tests rely on the positions:
        // files[0] is big2.iso, files[1] and files[2] are the two videos.
        for (const auto& [rel, size, c] : { std::tuple { "Downloads/big2.iso", 9000, Category::installer },
                 std::tuple { "Videos/clip.mov", 7000, Category::video },
                 std::tuple { "Videos/film.mkv", 5000, Category::video } })
            files.append(LargeFile { tree.file(QString::fromUtf8(rel), size, when), size, when, when, c });
        history = std::make_unique<HistoryStore>(tree.path("history.json"));
        LargeFilesModel::Services s;
        s.history = history.get();
        s.defaultRoots = [this] { return QList<Path> { tree.path("Downloads") }; };
        // Ignores threshold, roots and token and returns without suspending. It reads the list
        // through this, so the Screen must outlive any scan.
        s.scan = [this](qint64, QList<Path>, ScanTokenPtr,
                     std::function<void(double)>) -> QCoro::Task<LargeFileScanner::ScanResult> {
            co_return LargeFileScanner::ScanResult { files, false };
        };
        view = new LargeFilesView(host, new LargeFilesModel(s), prefs);
        view->resize(1020, 760);
        view->show();
        // Key events and focus need an active window, and the tests wait for it with
        // qWaitForWindowActive.
        QApplication::setActiveWindow(view);
    }
    // The body runs before the members are destroyed, so the view is gone before the host,
    // preferences and history it works with.
    ~Screen() { delete view; }
};

// Header rows have no file and yield null, so they are passed over. The result is a row of the
// list, headers included, or -1 when the name is not there.
int rowOf(const LargeFileListModel* rows, const char* name)
{
    for (int r = 0; r < rows->rowCount(); ++r)
        if (const LargeFile* f = rows->file(r); f && displayPath(f->url.filename()) == QString::fromUtf8(name))
            return r;
    return -1;
}

} // namespace

class TestLargeFilesAccess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        kit::installFonts();
        // Installed once for all tests here, so events from any widget reach the counter.
        kit::setAccessibleObserver([](QAccessibleEvent& e) { countCheckEvents(&e); });
    }

    // Tab from the search field lands on the list; Down reaches a file, Space ticks it and the footer counts
    // it; Return reveals it.
    void keyboardTicksAFileAndTheFooterFollows()
    {
        Screen s;
        QVERIFY(QTest::qWaitForWindowActive(s.view));
        QTRY_VERIFY(s.view->model()->hasScanned());
        LargeFileListView* list = s.view->list();
        QTRY_VERIFY(list->isVisible());
        s.view->searchField()->setFocus(Qt::TabFocusReason);
        // The number of stops before the list is left open, but capped at 20, so an unreachable
        // list fails the comparison below instead of looping forever.
        for (int i = 0; i < 20 && QApplication::focusWidget() != list; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list);
        // Arriving by Tab must already give the list a current row, or the arrow keys would have
        // no starting point.
        QVERIFY(list->currentRow() >= 0);

        const int big = rowOf(s.view->listModel(), "big2.iso");
        QTest::keyClick(list, Qt::Key_Home);
        // Home goes to the top, where a group header may sit, so the file is approached row by
        // row. The comparison after the loop catches a step that jumps past it.
        while (list->currentRow() < big)
            QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), big);
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(s.view->model()->isSelected(s.files[0].url));
        QCOMPARE(s.view->statusText(), QStringLiteral("已选 1 项 · %1").arg(formatBytes(9000)));

        Path revealed;
        connect(list, &LargeFileListView::revealRequested, this, [&revealed](const Path& p) { revealed = p; });
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(revealed, s.files[0].url);
    }

    // Rows read as a sighted user reads them, with their check state; the accessible toggle changes the
    // selection and announces it; the header ticks its whole group. Every interactive element is named.
    void rowsReadAndTickThroughAccessibility()
    {
        Screen s;
        QVERIFY(QTest::qWaitForWindowActive(s.view));
        QTRY_VERIFY(s.view->model()->hasScanned());
        QTRY_VERIFY(s.view->list()->isVisible());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(s.view->list());
        const int big = rowOf(s.view->listModel(), "big2.iso");
        // Accessible children follow the rows of the list model, headers included, so a row number
        // serves as the child index.
        QAccessibleInterface* row = list->child(big);
        QCOMPARE(row->text(QAccessible::Name), QStringLiteral("big2.iso，%1，~/Downloads").arg(formatBytes(9000)));
        QVERIFY(row->state().checkable && !row->state().checked);

        g_checkEvents = 0;
        row->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(s.view->model()->isSelected(s.files[0].url));
        QVERIFY(row->state().checked);
        QVERIFY(g_checkEvents >= 1); // the file, and its group's header, which is now all ticked
        QCOMPARE(s.view->statusText(), QStringLiteral("已选 1 项 · %1").arg(formatBytes(9000)));

        // The videos' header ticks both videos.
        const int videos = rowOf(s.view->listModel(), "clip.mov") - 1;
        QAccessibleInterface* header = list->child(videos);
        QVERIFY(
            header->text(QAccessible::Name).startsWith(LargeFile::title(Category::video) + QStringLiteral("，2 项")));
        header->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(s.view->model()->isSelected(s.files[1].url) && s.view->model()->isSelected(s.files[2].url));
        QVERIFY(header->state().checked);

        // Walks the accessible tree of the whole view, not just the list, and collects elements
        // without a name. Finding the row's name in the walk shows that it did reach the list.
        const AccessibleWalk walk = AccessibleWalk::of(QAccessible::queryAccessibleInterface(s.view));
        QVERIFY2(walk.unnamed.isEmpty(), qPrintable(walk.unnamed.join(u' ')));
        QVERIFY(walk.names.contains(row->text(QAccessible::Name)));
    }
};

QV_TEST_MAIN_WIDGETS(TestLargeFilesAccess)
#include "test_large_files_access.moc"
