/*
 * Drives the updater screen against fake services and a simulated store, and checks what it shows
 * and which calls it makes. Apart from one table of static hint texts, each test builds a Screen,
 * lets showing it start the check, waits for the result, then changes the model or clicks where
 * the list says a control is. Checks, downloads and store passes finish through the event loop, so
 * their effects are waited for with QTRY macros, while effects expected at once are compared
 * directly. Row numbers and click points come from the list as it stands, so the filter has to be
 * set before they are asked for.
 */
#include "UpdaterFixtures.h"
#include "kit/ButtonStyles.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/ScrollBarStyle.h"
#include "kit/ThemedLabel.h"
#include "kit/WindowChrome.h"
#include "platform/Profile.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"
#include "updates/ui/UpdateList.h"
#include "updates/ui/UpdaterView.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

using namespace qv;
using namespace qv::test;
using Filter = UpdaterModel::Filter;
using Trailing = UpdateListView::Trailing;
using RowPhase = AppStoreAutomation::DownloadStatus::Phase;

// Lets Appearance pass through QTest::addColumn and QFETCH, which carry values as meta types. The
// macro specialises a template in the global namespace, so it has to stay outside the anonymous
// namespace below.
Q_DECLARE_METATYPE(Appearance)

namespace {

// The main window's backdrop behind the screen, as the root window paints it.
class Backdrop : public QWidget {
protected:
    // The appearance is looked up on this widget, so setting it on the page decides the backdrop
    // in the picture. The screen becomes a child of the page and is therefore drawn on top of it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        kit::paintWindowBackdrop(p, QRectF(rect()), Theme::appearanceOf(this));
    }
};

// Takes ownership of the menu and deletes it on return, so a caller passes a fresh menu and keeps
// no pointer to it. The texts are copied out first. A menu without entries gives an empty list,
// but the pointer itself must not be null.
QStringList actionTexts(QMenu* menu)
{
    std::unique_ptr<QMenu> owner(menu);
    QStringList out;
    for (QAction* a : menu->actions())
        out.append(a->text());
    return out;
}

// The screen over a fixture HOME, fake services and the simulated store.
struct Screen {
    // Member order matters. The history file's path comes from the tree, so the tree is built
    // first. The view is declared last and so destroyed first, while the services, store and host
    // handed to it and its model still exist.
    TestTree tree;
    HistoryStore history { tree.path("history.json") };
    platform::DefaultsStore defaults { QStringLiteral("com.quillotaver.updater-view-test") };
    VirtualStore store { std::nullopt };
    FakeServices fake;
    FakeScreenHost host;
    std::unique_ptr<UpdaterView> view;

    // resting: the polling takes its first pass, then waits past the test, so only the test's passes move it.
    explicit Screen(QList<AppUpdate> results, std::optional<QJsonObject> storeState = {}, bool resting = false)
        : store(std::move(storeState))
    {
        // The results have to be in place before the view is shown, because showing it starts the
        // check that reads them.
        fake.results = std::move(results);
        // Built here rather than in the initialiser list because the fake must be filled first.
        // The flag picks the store environment: resting for tests that feed snapshots by hand,
        // frozen for the others.
        view = std::make_unique<UpdaterView>(host,
            new UpdaterModel(fake.services(tree, history, defaults, resting ? store.restingEnv() : store.frozenEnv())));
        // A fixed size keeps click points and the set of visible rows the same on each run. The
        // repaint test needs its list to be longer than this window.
        view->resize(960, 720);
    }
    UpdaterModel& model() const { return *view->model(); }
    UpdateListView& list() const { return *view->list(); }
    // Shows the screen and waits for the check it starts.
    void showChecked()
    {
        // A QTRY macro that fails returns only from this helper, so the calling test goes on and
        // may report further failures after the first.
        view->show();
        QTRY_VERIFY(model().checked());
        // Lets queued layout and update events run, so that button positions read afterwards
        // belong to the filled list.
        QApplication::processEvents();
    }
    // Searches the rows the list holds now, not all the model's updates. The number goes stale
    // when the contents change, so tests that switch the filter look rows up afterwards. A missing
    // name gives -1, which callers do not test for.
    int rowOf(const QString& name) const
    {
        for (int i = 0; i < view->listModel()->rowCount(); ++i)
            if (view->listModel()->update(i).app.name == name)
                return i;
        return -1;
    }
    // Searches the model's whole list, so it also finds updates that the current filter hides. The
    // first match wins, so names must be unique in a fixture. Use the reference at once and do not
    // hold it across a check, which replaces the list.
    const AppUpdate& named(const QString& name) const
    {
        for (const AppUpdate& u : model().updates())
            if (u.app.name == name)
                return u;
        // There is no update to refer to here, so the process ends instead of returning; a
        // misspelt name in a test shows up at once.
        qFatal("no such update");
    }
};

// One list that covers each trailing control. Firefox, Inkscape and Obsidian have a download
// address, Numbers, Pages and Keynote a store name, and Zed neither, which makes seven available
// updates; Krita is up to date and Vim cannot be checked. Order counts: tests address Firefox as
// index 0, Obsidian as 6 and Krita as 7, and the batch texts depend on the seven and on Firefox
// coming first.
QList<AppUpdate> everyKind()
{
    const QUrl page(QStringLiteral("https://apps.example/app/id1"));
    return {
        available("Firefox", "125.0", QUrl(QStringLiteral("https://dl.example/Firefox-125.0.AppImage")),
            QStringLiteral("c2ln")),
        available("Numbers", "13.2", page, {}, QStringLiteral("Numbers")),
        available("Pages", "14.0", page, {}, QStringLiteral("Pages")),
        available("Keynote", "14.1", page, {}, QStringLiteral("Keynote")),
        available("Inkscape", "1.4", QUrl(QStringLiteral("https://dl.example/Inkscape-1.4.AppImage")),
            QStringLiteral("c2ln")),
        available("Zed", "0.140"),
        available("Obsidian", "1.6.5", QUrl(QStringLiteral("https://dl.example/Obsidian.dmg")), QStringLiteral("c2ln")),
        verdict("Krita", AppUpdate::Status::upToDate()),
        verdict("Vim", AppUpdate::Status::unknown(QStringLiteral("非 App Store / Sparkle 分发"))),
    };
}

} // namespace

class TestUpdaterView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QtTest runs this once before the first test, so fonts and style are set before any
        // widget exists to be measured with others. QApplication takes ownership of the style.
        kit::installFonts();
        QApplication::setStyle(new kit::ScrollBarStyle); // the application's own, as the program sets it
        // Pins the platform profile, so the expected results do not vary with the machine that
        // runs the tests.
        platform::Profile::setCurrent(platform::Profile::linux());
    }

    void firstShowChecksOnceAndHeaderFollows()
    {
        Screen s(everyKind());
        // Forty applications are made by cycling through the nine results; index 39, for example,
        // takes 39 % 9 = 3, Keynote. The total counts repeated applications too, which gives the
        // "0/40" below.
        for (int i = 0; i < 40; ++i)
            s.fake.apps.append(s.fake.results.value(i % s.fake.results.size()).app);
        // Holding the check keeps the screen in its checking state until the flag is cleared, so
        // the assertions in between cannot race with its end.
        s.fake.holdCheck = true;
        // Before the appearance task: the content column, zero counts, the hint of "all".
        QCOMPARE(s.view->mainArea()->currentWidget(), s.view->contentPage());
        QCOMPARE(s.view->hint()->titleLabel()->text(), QStringLiteral("这里没有应用"));
        s.view->show();
        // The total is known only once the applications have been read, which happens after show()
        // returns. From then on progress can be measured, so the bar is expected and the spinner
        // is not.
        QTRY_COMPARE(s.model().total(), 40);
        QCOMPARE(s.view->mainArea()->currentWidget(), s.view->checkPage());
        QVERIFY(s.view->checkingStatus()->isVisibleTo(s.view.get()));
        QCOMPARE(s.view->checkingLabel()->text(), QStringLiteral("0/40"));
        QVERIFY(s.view->checkBar()->isVisibleTo(s.view.get()));
        QVERIFY(!s.view->checkSpinner()->isVisibleTo(s.view.get()));
        QVERIFY(!s.view->batchButton()->isVisibleTo(s.view.get()));
        QVERIFY(!s.view->checkButton()->isEnabled());
        QCOMPARE(s.view->checkButton()->text(), QStringLiteral("检查中…"));
        s.fake.holdCheck = false;
        QTRY_VERIFY(s.model().checked());
        QCOMPARE(s.view->mainArea()->currentWidget(), s.view->contentPage());
        QVERIFY(!s.view->checkingStatus()->isVisibleTo(s.view.get()));
        QVERIFY(s.view->batchButton()->isVisibleTo(s.view.get()));
        QCOMPARE(s.view->checkButton()->text(), QStringLiteral("重新检查"));
        QVERIFY(s.view->checkButton()->isEnabled());
        // Leaving and coming back to the kept screen starts none.
        s.view->hide();
        s.view->show();
        // Gives a second check the chance to start. Without this pass the call count would be
        // compared before a queued check could raise it.
        QApplication::processEvents();
        QCOMPARE(s.fake.checkAllCalls, 1);

        // A total of zero means the applications are still being read, so words stand in for
        // "0/0".
        QCOMPARE(UpdaterView::checkProgressText(0, 0), QStringLiteral("正在读取应用…"));
        QCOMPARE(UpdaterView::checkProgressText(3, 40), QStringLiteral("3/40"));
        // The leading count is what is finished and the one in the text is what is being worked
        // on, so two done of five goes with the third in progress.
        QCOMPARE(UpdaterView::batchLine(2, 5, QStringLiteral("正在处理 A（3/5）")),
            QStringLiteral("2/5 · 正在处理 A（3/5）"));
        // Hours and minutes alone, whatever the day.
        QCOMPARE(UpdaterView::lastCheckText(QDateTime(QDate(2020, 1, 2), QTime(7, 5), Qt::LocalTime)),
            QStringLiteral("上次检查 07:05"));
    }

    // The available group's empty hint says what the other groups hold; "all up to date" only when it is so.
    void availableEmptyHintTellsTheCounts_data()
    {
        QTest::addColumn<int>("upToDate");
        QTest::addColumn<int>("unknown");
        QTest::addColumn<int>("ignored");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        // The only row with the "all up to date" title: some applications are current, and none is
        // unknown or ignored.
        QTest::newRow("all up to date") << 5 << 0 << 0 << "所有应用都是最新版本"
                                        << "已安装应用的版本与官方发布一致";
        QTest::newRow("none checkable, one ignored") << 0 << 7 << 1 << "没有可更新的应用"
                                                     << "7 个无法检查，1 个已忽略";
        // A group with a count of zero is left out of the detail, so 2, 3 and 0 give two parts,
        // not three.
        QTest::newRow("mixed") << 2 << 3 << 0 << "没有可更新的应用"
                               << "2 个已是最新版本，3 个无法检查";
        // Nothing found is not the same as everything current, so three zeros must not give the
        // "all up to date" title.
        QTest::newRow("no applications") << 0 << 0 << 0 << "没有可更新的应用"
                                         << "没有找到可检查的应用";
    }
    void availableEmptyHintTellsTheCounts()
    {
        QFETCH(int, upToDate);
        QFETCH(int, unknown);
        QFETCH(int, ignored);
        // The braces fill the counts by position: up to date, unknown, ignored. The text depends
        // on these arguments alone, so no screen is needed.
        const UpdaterView::Hint hint = UpdaterView::emptyHint(Filter::available, { upToDate, unknown, ignored });
        QTEST(hint.title, "title");
        QTEST(hint.detail, "detail");
    }

    void chipsAndEmptyHints_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("detail");
        // The only application's update is ignored: not "all up to date".
        QTest::newRow("available") << int(Filter::available) << "tray"
                                   << "1 个已忽略";
        QTest::newRow("ignored") << int(Filter::ignored) << "tray"
                                 << "被忽略的更新会显示在这里，可随时取消忽略";
        QTest::newRow("upToDate") << int(Filter::upToDate) << "tray"
                                  << "切换上方的分组查看其他检查结果";
        QTest::newRow("unknown") << int(Filter::unknown) << "tray"
                                 << "切换上方的分组查看其他检查结果";
    }
    void chipsAndEmptyHints()
    {
        QFETCH(int, filter);
        QFETCH(QString, symbol);
        QFETCH(QString, detail);
        // One available update, ignored: no batch button, the available filter chosen and empty.
        Screen s({ available("Alpha", "2.0", QUrl(QStringLiteral("https://e.org/a.zip")), QStringLiteral("c2ln")) });
        // The key joins the application's identifier and the offered version, so what is ignored
        // is version 2.0 of this application.
        s.defaults.setStringList(
            QLatin1String(UpdaterModel::ignoredKeysKey), { QStringLiteral("com.example.alpha@2.0") });
        // The Screen has already made a model before the key was stored. A second view and model
        // are built so that they start with the ignored update in place; assigning to the pointer
        // destroys the first pair's view.
        s.view = std::make_unique<UpdaterView>(
            s.host, new UpdaterModel(s.fake.services(s.tree, s.history, s.defaults, s.store.frozenEnv())));
        s.showChecked();
        QVERIFY(!s.view->batchButton()->isVisibleTo(s.view.get()));
        QList<int> counts;
        for (UpdateFilterChip* chip : s.view->chips())
            counts.append(chip->count());
        // The single update counts in the first chip, all, and in the last, ignored. The second
        // chip, available, stays at zero and is nevertheless the one selected at the start.
        QCOMPARE(counts, (QList<int> { 1, 0, 0, 0, 1 }));
        QVERIFY(s.view->chips().at(1)->isSelected());
        QCOMPARE(s.view->lastCheckLabel()->text(), UpdaterView::lastCheckText(s.fake.clock));

        s.model().setFilter(Filter(filter));
        // The ignored group is the one that holds the update, so there the list shows. The hint's
        // symbol and text are compared only for the groups that are empty.
        const bool listed = filter == int(Filter::ignored);
        QCOMPARE(s.view->listCard()->isVisibleTo(s.view.get()), listed);
        if (!listed) {
            QCOMPARE(s.view->hint()->symbol(), symbol);
            QCOMPARE(s.view->hint()->detailLabel()->text(), detail);
            if (filter == int(Filter::available))
                QCOMPARE(s.view->hint()->titleLabel()->text(), QStringLiteral("没有可更新的应用"));
        }
        // Clicking a chip picks its filter.
        QTest::mouseClick(s.view->chips().at(0), Qt::LeftButton);
        QVERIFY(s.model().filter() == Filter::all);
        QVERIFY(s.view->chips().at(0)->isSelected());
    }

    void buttonsFollowDownloadsAndBatch()
    {
        Screen s(everyKind());
        // Long enough for the assertions after the click to find the download still running, short
        // enough for the batch of three to end within its limit.
        s.fake.downloadDelayMs = 200;
        s.showChecked();
        const int firefox = s.rowOf(QStringLiteral("Firefox"));
        const int inkscape = s.rowOf(QStringLiteral("Inkscape"));
        QVERIFY(UpdateListView::controlEnabled(s.model(), s.named(QStringLiteral("Inkscape"))));
        // A click on Firefox's "更新" pill starts its download: its row shows the launch indicator, every
        // other update button and the batch button wait.
        const QPoint at = *s.list().buttonCentre(firefox);
        // Confirms that the point lies on the update control before pressing, so a layout change
        // fails here and not later as a missing download.
        QVERIFY(s.list().hitAt(firefox, at) == UpdateListView::Hit::update);
        // Press and release are sent apart, since a single mouseClick would leave no moment to
        // look at the pressed row.
        QTest::mousePress(s.list().viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(s.list().pressedRow(), firefox); // the pill dims while held
        QTest::mouseRelease(s.list().viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(s.list().pressedRow(), -1);
        // Compared without waiting: the download has to start inside the release handler.
        QCOMPARE(s.fake.downloads.size(), 1);
        QVERIFY(UpdateListView::trailingFor(s.model(), s.named(QStringLiteral("Firefox"))) == Trailing::launching);
        QVERIFY(!UpdateListView::controlEnabled(s.model(), s.named(QStringLiteral("Inkscape"))));
        // This click lands on a control that is disabled while Firefox downloads. The count
        // staying at 1 shows that the list ignores it, not merely that it is drawn dim.
        QTest::mouseClick(s.list().viewport(), Qt::LeftButton, {}, *s.list().buttonCentre(inkscape));
        QCOMPARE(s.fake.downloads.size(), 1);
        QVERIFY(s.view->batchButton()->isVisibleTo(s.view.get()));
        QVERIFY(!s.view->batchButton()->isEnabled());
        QTRY_VERIFY(!s.model().downloadingID());
        QVERIFY(s.view->batchButton()->isEnabled());
        QVERIFY(UpdateListView::controlEnabled(s.model(), s.named(QStringLiteral("Inkscape"))));

        // During the batch: the batch line instead of the button, the check button disabled.
        s.view->startBatch();
        QVERIFY(s.view->batchStatus()->isVisibleTo(s.view.get()));
        QVERIFY(!s.view->batchButton()->isVisibleTo(s.view.get()));
        QVERIFY(!s.view->checkButton()->isEnabled());
        // Zero of seven are done while the first is in progress. Seven is the number of available
        // updates, and Firefox leads because the batch starts at the top of the list.
        QVERIFY(s.view->batchLabel()->text().startsWith(QStringLiteral("0/7 · 正在处理 Firefox（1/7）")));
        // The batch runs several steps one after another, so it gets ten seconds instead of the
        // macro's usual five.
        QTRY_VERIFY_WITH_TIMEOUT(!s.model().batchActive(), 10000);
        // Three of the seven are counted as downloaded installers: Firefox, Inkscape and Obsidian,
        // the ones with a download address. Firefox counts again although it was downloaded above.
        QVERIFY(s.host.lastToast().startsWith(QStringLiteral("批量更新完成：已下载 3 个安装包")));
        QVERIFY(s.view->checkButton()->isEnabled());
        QVERIFY(!s.view->stopBatchButton()->isVisibleTo(s.view.get()));

        // Stopped during its first download: the batch ends there and still reports.
        const qsizetype before = s.fake.downloads.size();
        s.view->startBatch();
        QVERIFY(s.view->stopBatchButton()->isVisibleTo(s.view.get()));
        // Clicked well inside the first download's 200 ms. Stopping does not undo the download
        // that has started but prevents the next, hence exactly one more than before.
        s.view->stopBatchButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!s.model().batchActive(), 10000);
        QCOMPARE(s.fake.downloads.size(), before + 1);
        QVERIFY(s.host.lastToast().startsWith(QStringLiteral("批量更新完成：")));
        QVERIFY(!s.view->stopBatchButton()->isVisibleTo(s.view.get()));
    }

    void trailingControls()
    {
        // The row texts decide the states: a percentage means downloading, "继续" means paused and
        // "正在加载" means starting.
        Screen s(everyKind(),
            storeState(
                { storeRow("Numbers", "45%", 0, 45), storeRow("Pages", "继续"), storeRow("Keynote", "正在加载") }));
        s.showChecked();
        // The later rows include ignored, current and unknown applications, which the available
        // group does not list, so their row lookups need the filter "all".
        s.model().setFilter(Filter::all);
        s.model().ignore(s.named(QStringLiteral("Obsidian")));
        // Looks the update up anew on each call, so the same line gives the current answer after
        // the model has changed.
        auto trailing = [&](const char* name) {
            return UpdateListView::trailingFor(s.model(), s.named(QString::fromUtf8(name)));
        };
        QVERIFY(trailing("Firefox") == Trailing::update);
        // The store's download states arrive from a snapshot pass that follows the check.
        QTRY_VERIFY(trailing("Numbers") == Trailing::storeControls);
        // Zed has a newer version but neither an address nor a store name, so there is nothing to
        // start and only a tag is shown.
        QVERIFY(trailing("Zed") == Trailing::newVersionTag);
        QVERIFY(trailing("Obsidian") == Trailing::unignore);
        QVERIFY(trailing("Krita") == Trailing::upToDateTag);
        QVERIFY(trailing("Vim") == Trailing::unknownTag);
        // Tags have nothing to press.
        QVERIFY(!s.list().buttonCentre(s.rowOf(QStringLiteral("Zed"))));
        QVERIFY(!s.list().buttonCentre(s.rowOf(QStringLiteral("Vim"))));
        // Starting: status and spinner, no button.
        QVERIFY(!s.list().buttonCentre(s.rowOf(QStringLiteral("Keynote"))));

        // The ring pauses Numbers: the automation presses its row; the pill resumes Pages.
        const int numbers = s.rowOf(QStringLiteral("Numbers"));
        QVERIFY(s.list().hitAt(numbers, *s.list().buttonCentre(numbers)) == UpdateListView::Hit::pause);
        QTest::mouseClick(s.list().viewport(), Qt::LeftButton, {}, *s.list().buttonCentre(numbers));
        // The toggle is recorded under the application's key as soon as the click is handled.
        // Until it clears, the row's control is disabled, so a second click cannot press the
        // store's button twice.
        QCOMPARE(s.model().togglingID(), UpdaterModel::appKey(s.named(QStringLiteral("Numbers"))));
        QVERIFY(!UpdateListView::controlEnabled(s.model(), s.named(QStringLiteral("Numbers"))));
        QTRY_VERIFY(!s.model().togglingID());
        // The simulated store logs each press; exactly one proves that the click reached the store
        // row and was not repeated.
        QCOMPARE(s.store.count(QStringLiteral("press Numbers")), 1);
        const int pages = s.rowOf(QStringLiteral("Pages"));
        QVERIFY(s.list().hitAt(pages, *s.list().buttonCentre(pages)) == UpdateListView::Hit::resume);

        // "取消忽略" unignores.
        const int obsidian = s.rowOf(QStringLiteral("Obsidian"));
        QTest::mouseClick(s.list().viewport(), Qt::LeftButton, {}, *s.list().buttonCentre(obsidian));
        QVERIFY(!s.model().isIgnored(s.named(QStringLiteral("Obsidian"))));
        // Obsidian has a download address, so once it is no longer ignored it goes straight back
        // to the update button.
        QVERIFY(trailing("Obsidian") == Trailing::update);
    }

    void menusAndSheet()
    {
        QList<AppUpdate> list = everyKind();
        list[0].releaseNotes = QStringLiteral("修复了若干问题。\n新增标签页分组。");
        list[7].releaseNotes = QStringLiteral("内部改进");
        Screen s(list);
        s.showChecked();
        s.model().setFilter(Filter::all);
        // Builds a new menu on each call, so it reflects the present state. The view is its
        // parent, but deleting a child first is fine in Qt, as it removes itself from the parent.
        auto menu = [&](const char* name) {
            return actionTexts(s.list().rowMenu(s.rowOf(QString::fromUtf8(name)), s.view.get()));
        };
        // The two entries depend on different things: notes text brings the first, an available
        // update the second. Firefox has both, Zed only an update, Krita only notes and Vim
        // neither.
        QCOMPARE(menu("Firefox"), (QStringList { QStringLiteral("查看更新说明"), QStringLiteral("忽略此版本") }));
        QCOMPARE(menu("Zed"), QStringList { QStringLiteral("忽略此版本") });
        QCOMPARE(menu("Vim"), QStringList {});
        QCOMPARE(menu("Krita"), QStringList { QStringLiteral("查看更新说明") });
        s.model().ignore(s.named(QStringLiteral("Zed")));
        QCOMPARE(menu("Zed"), QStringList { QStringLiteral("取消忽略此版本") });

        // "忽略此版本" from the menu; "查看更新说明" opens the sheet.
        std::unique_ptr<QMenu> firefox(s.list().rowMenu(s.rowOf(QStringLiteral("Firefox")), s.view.get()));
        // Index 0 is the notes entry, as the comparison of Firefox's menu above has fixed. The
        // menu is kept alive in a local because its action is triggered here.
        firefox->actions().at(0)->trigger();
        QVERIFY(s.view->notesSheet());
        ReleaseNotesSheet* sheet = s.view->notesSheet();
        QCOMPARE(sheet->size(), QSize(460, 340));
        QCOMPARE(sheet->nameLabel()->text(), QStringLiteral("Firefox"));
        QCOMPARE(sheet->versionLabel()->text(), QStringLiteral("版本 125.0"));
        QCOMPARE(sheet->notesLabel()->text(), QStringLiteral("修复了若干问题。\n新增标签页分组。"));
        QVERIFY(sheet->notesLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The sheet keeps the update it was opened with while a check replaces the list.
        s.fake.results = {};
        // Runs the event loop until the check is complete. The model's list is then empty, so
        // looking up Firefox by name would now abort; the sheet has to answer from the update it
        // holds.
        QCoro::waitFor(s.model().check());
        QCOMPARE(s.view->notesSheet()->update().app.name, QStringLiteral("Firefox"));
        QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        // The update is cleared inside the click, while the sheet may take until a later event to
        // go, so only the second check waits. The sheet pointer must not be used after this.
        QVERIFY(!s.view->notesUpdate());
        QTRY_VERIFY(!s.view->notesSheet());

        // Without notes and without an offered version.
        ReleaseNotesSheet plain(verdict("Vim", AppUpdate::Status::upToDate()));
        // An update without notes gets a placeholder text. One that is already current offers no
        // version, so that label is not created at all and its accessor gives null.
        QCOMPARE(plain.notesLabel()->text(), QStringLiteral("该应用没有提供更新说明"));
        QVERIFY(!plain.versionLabel());
    }

    void tickRepaintsOnlyRowsInView()
    {
        QList<AppUpdate> many;
        // Numbers are padded to two digits, App00 to App39, so order by text is also order by
        // number and the two animated rows stay at the ends.
        for (int i = 0; i < 40; ++i)
            many.append(
                verdict(QStringLiteral("App%1").arg(i, 2, 10, QLatin1Char('0')), AppUpdate::Status::upToDate()));
        many.append(
            available("Zz Top", "2", QUrl(QStringLiteral("https://apps.example/1")), {}, QStringLiteral("Zz Top")));
        many.append(
            available("Aa First", "2", QUrl(QStringLiteral("https://apps.example/2")), {}, QStringLiteral("Aa First")));
        many.move(many.size() - 1, 0); // first row
        // Both outer rows are in the starting state and so have a spinner to animate; the forty
        // between them have none. Any other row in the tick list would therefore be a needless
        // repaint.
        Screen s(many, storeState({ storeRow("Zz Top", "正在加载"), storeRow("Aa First", "正在加载") }));
        s.showChecked();
        s.model().setFilter(Filter::all);
        QApplication::processEvents();
        QVERIFY(s.list().animating());
        // The first row is in view, the last one lies below the window.
        QTRY_COMPARE(s.list().lastTickRows(), QList<int> { 0 });
        // The page scrolls, not the list, so this bar decides which rows are in view.
        QScrollBar* bar = s.view->contentPage()->verticalScrollBar();
        // With 42 rows this is row 41 alone: at the bottom the first row has left the view and
        // must drop out of the tick.
        const QList<int> last { s.view->listModel()->rowCount() - 1 };
        // Scrolled to the end again at each look: the column may still be growing to the whole list's length.
        const auto bottomTicks = [&] {
            bar->setValue(bar->maximum());
            return s.list().lastTickRows() == last;
        };
        // The macro evaluates the lambda again on each try, which is what repeats the scrolling.
        QTRY_VERIFY(bottomTicks());
    }

    void screenshots_data()
    {
        QTest::addColumn<Appearance>("appearance");
        QTest::newRow("light") << Appearance::light;
        QTest::newRow("dark") << Appearance::dark;
    }
    void screenshots()
    {
        QFETCH(Appearance, appearance);
        QList<AppUpdate> list = everyKind();
        list[0].releaseNotes = QStringLiteral("标签页分组、更快的启动和若干安全修复。");
        list[0].downloadSize = 84'200'000;
        list[6].downloadSize = 0;
        // The resting environment matters here: a polling pass during the test would overwrite the
        // snapshots fed in by hand below.
        Screen s(list,
            storeState(
                { storeRow("Numbers", "30%", 0, 30), storeRow("Pages", "继续"), storeRow("Keynote", "正在加载") }),
            true);
        Backdrop page;
        Theme::setAppearance(&page, appearance);
        page.resize(960, 700);
        // The view has not been shown yet, so showing the page shows it as a child, and that
        // starts the check.
        s.view->setParent(&page);
        s.view->setGeometry(page.rect());
        s.fake.downloadDelayMs = 600'000; // Inkscape stays "下载中…" for the picture
        page.show();
        QTRY_VERIFY(s.model().checked());
        // Waiting for this pass also fixes the order: landing after the hand-made snapshots, it
        // would replace them.
        QTRY_VERIFY(!s.model().storeProgress().isEmpty()); // the polling's first pass landed
        s.model().setFilter(Filter::all);
        s.model().ignore(s.named(QStringLiteral("Obsidian")));
        // Numbers at 45 % ten seconds after 30 %: 1.5 points a second, 37 seconds left.
        using Status = AppStoreAutomation::DownloadStatus;
        // Rows are keyed by the name in lower case, unlike the display names used elsewhere in
        // this test.
        const AppStoreAutomation::Snapshot at30 { true,
            { { "numbers", { RowPhase::downloading, 30 } }, { "pages", { RowPhase::paused, 0 } },
                { "keynote", { RowPhase::starting, 0 } } } };
        s.model().updateStoreProgress(at30);
        // The speed is worked out from two readings and the time between them, so the fake clock
        // has to move between the two updates.
        s.fake.clock = s.fake.clock.addSecs(10);
        AppStoreAutomation::Snapshot at45 = at30;
        at45.rows[QStringLiteral("numbers")] = Status { RowPhase::downloading, 45 };
        s.model().updateStoreProgress(at45);
        // The remaining 55 points at 1.5 a second take 36.7 seconds, which the text shows as 37.
        QCOMPARE(
            UpdaterView::storeStatusText(s.model().storeProgress().value(UpdaterModel::appKey(s.named("Numbers")))),
            QStringLiteral("下载中 45% · 剩余 37 秒"));
        s.model().update(s.named(QStringLiteral("Inkscape")), {});
        QTest::qWait(450); // the ring's arc settles
        const QString tag = appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        // The appearance is part of the file name, so the dark run does not overwrite the light
        // picture. A failed save fails the test.
        QVERIFY(page.grab().save(artifactsDir() + QStringLiteral("/updater_view_") + tag + QStringLiteral(".png")));

        s.view->setNotesUpdate(s.named(QStringLiteral("Firefox")));
        QApplication::processEvents();
        QVERIFY(s.view->notesSheet()->grab().save(
            artifactsDir() + QStringLiteral("/updater_notes_") + tag + QStringLiteral(".png")));
        s.view->setNotesUpdate(std::nullopt);
        // The page is declared after the Screen and so is destroyed first. As a parent it would
        // delete the view, which the Screen's pointer still owns and would delete again.
        s.view->setParent(nullptr);
    }
};

QV_TEST_MAIN_WIDGETS(TestUpdaterView)
#include "test_updater_view.moc"
