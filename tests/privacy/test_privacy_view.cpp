/*
 * Drives a real PrivacyView through its widgets while coroutines with canned answers stand in for
 * the clean and Wi-Fi services and, except in the screenshot test, for the scan. Screen holds
 * those answers as plain fields: a test sets them, shows the view, clicks, then reads labels,
 * counters and the fake host's toasts. The services read the fields when they are called, so a
 * field has to be set before the click or show that triggers the call. A held scan or listing
 * stays suspended until the test opens its gate, which makes the in-between states observable.
 */
#include "PrivacyFixture.h"

#include "core/ExclusionStore.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "kit/ScanButton.h"
#include "kit/ThemedLabel.h"
#include "platform/DefaultsStore.h"
#include "privacy/PrivacyModel.h"
#include "privacy/ui/PrivacyView.h"
#include "privacy/ui/TraceSection.h"
#include "privacy/ui/WiFiCard.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QtTest>

using namespace qv;
using namespace qv::test;

namespace {

// Counts the call before it can suspend, so a test sees that a scan has started even while it is
// held. The flag and the result come in by value: later changes to the Screen affect the next
// scan, not one already waiting.
QCoro::Task<PrivacyScanResult> gatedScan(Gate* gate, bool wait, PrivacyScanResult result)
{
    ++gate->calls;
    // Awaiting a signal resumes on its next emission, so the gate has to be opened after the scan
    // has begun waiting; an earlier opening is not remembered here.
    if (wait)
        co_await qCoro(gate, &Gate::opened);
    co_return result;
}

// Refuses the first `failures` entries and removes the rest. With sizes 2000, 1000 and 500 and one
// failure, the first lands in failures and freed ends at 1500. Nothing is awaited, so the report
// is complete as soon as the call returns.
QCoro::Task<CleanReport> fakeClean(QList<ScanEntry> entries, int* calls, bool trashed, int failures)
{
    ++*calls;
    CleanReport report;
    for (const ScanEntry& e : entries) {
        // The list of failures doubles as the counter: once it holds the wanted number, the
        // remaining entries go through. A refused entry adds nothing to freed.
        if (report.failures.size() < failures) {
            report.failures.append({ e.url, QStringLiteral("refused") });
            continue;
        }
        report.removed.append(e.url);
        report.freed += e.size;
        // trashedBytes therefore ends equal to freed or at zero, which are the two cases the toast
        // wording is tested with.
        if (trashed)
            report.trashedBytes += e.size;
    }
    co_return report;
}

// Produces either names or an error, never both, as a listing that failed has no names to show.
// The load is counted before any wait, so a held listing already counts.
QCoro::Task<PrivacyScanner::WiFiListing> networks(
    Gate* gate, bool wait, int* loads, QStringList names, std::optional<QString> error)
{
    ++*loads;
    if (wait)
        co_await qCoro(gate, &Gate::opened);
    // Braced initialisers are evaluated left to right, so error is tested before it is moved from;
    // swapping the two members would break that.
    PrivacyScanner::WiFiListing listing { error ? QStringList {} : std::move(names), std::move(error) };
    co_return listing;
}

// Records the names as one entry per call and reports full success, so the count in the card's
// notice is the number of names asked for.
QCoro::Task<PrivacyScanner::WiFiRemoval> removal(QList<QStringList>* asked, QStringList names)
{
    asked->append(names);
    co_return PrivacyScanner::WiFiRemoval { true, std::nullopt, int(names.size()) };
}

// One item per category, 3500 bytes in total; the section counts and summaries expected below rest
// on these numbers. The shell item has no label, which lets a test check that the file name is
// shown instead.
PrivacyScanResult threeItems()
{
    PrivacyScanResult r;
    r.items = { makeItem("/h/.config/google-chrome/Default/History", 2000, QStringLiteral("Chrome 历史记录")),
        makeItem("/h/.local/share/recently-used.xbel", 1000, QStringLiteral("最近使用的文件"),
            PrivacyItem::Category::recent),
        makeItem("/h/.zsh_history", 500, QString(), PrivacyItem::Category::shell) };
    return r;
}

// Declaration order matters: prefs refers to store, history takes its path from tree, and the
// gates and host must exist before the constructor builds the view on them.
struct Screen {
    TestTree tree;
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.test") };
    Preferences prefs { store };
    HistoryStore history { tree.path("history.json") };
    FakeScreenHost host;
    Gate scanGate;
    Gate wifiGate;
    // Read when a scan starts. Clearing it later does not release a scan that is already waiting;
    // opening scanGate does.
    bool holdScan = false;
    bool holdWiFi = false;
    // What the next scan returns; the running browsers reported to the view are set here too.
    PrivacyScanResult next = threeItems();
    QStringList saved;
    std::optional<QString> wifiError; // the listing fails with these words
    int loads = 0;
    int cleans = 0;
    bool trashed = true;
    // How many entries, counted from the front, the next clean refuses.
    int failures = 0;
    QList<QStringList> removals;
    PrivacyView* view = nullptr;

    // With realScanner the scan service stays unset, and the screenshot test then gets its results
    // from files in the tree. Cleaning and the Wi-Fi calls stay fake in both cases, so no test
    // here deletes files or touches the machine's networks.
    explicit Screen(bool realScanner = false)
    {
        PrivacyModel::Services s;
        // The lambda is no coroutine itself; it passes values and a gate pointer to one. A
        // suspended scan thus keeps no reference to the lambda's capture, though the gate must
        // outlive it.
        if (!realScanner)
            s.scan = [this](ScanTokenPtr) { return gatedScan(&scanGate, holdScan, next); };
        s.clean = [this](QList<ScanEntry> e) { return fakeClean(std::move(e), &cleans, trashed, failures); };
        s.history = &history;
        s.savedWiFi = [this] { return networks(&wifiGate, holdWiFi, &loads, saved, wifiError); };
        s.removeWiFi = [this](QStringList names) { return removal(&removals, std::move(names)); };
        view = new PrivacyView(host, new PrivacyModel(std::move(s)), prefs);
        view->resize(980, 760);
    }
    // The destructor body runs before the members are destroyed, so the view goes while the host,
    // preferences and gates it was given still exist.
    ~Screen() { delete view; }

    // Shows the view and waits for its first load, Wi-Fi listing included, so tests can read the
    // card straight after. Not for a held scan or listing: nothing would open the gate and the
    // wait would time out. By default a failed check leaves this helper, not the calling test.
    void showAndLoad()
    {
        // The spy is attached before show(), otherwise a load that finishes quickly could emit its
        // signal unseen.
        QSignalSpy loaded(view, &PrivacyView::firstLoadFinished);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QTRY_COMPARE(loaded.size(), 1);
    }
    // Handles pending events first so that queued layout work is done before the grab. The picture
    // is for people to look at; no check depends on it.
    void save(const char* name)
    {
        QCoreApplication::processEvents();
        view->grab().save(artifactsDir() + QLatin1Char('/') + QLatin1String(name));
    }
};

} // namespace

class TestPrivacyView : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so the fonts and the motion override are in
    // place for every Screen built below.
    void initTestCase()
    {
        kit::installFonts();
        kit::setReduceMotionOverride(true);
    }

    void firstLoadRunsOncePerScreenLife()
    {
        Screen s;
        // Showing the view starts the first scan, so the hold has to be set before show().
        s.holdScan = true;
        s.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.view));
        QCOMPARE(s.view->content()->currentWidget(), s.view->progressPage());
        QCOMPARE(s.loads, 0); // the Wi-Fi list waits for the scan
        s.scanGate.open();
        QTRY_COMPARE(s.loads, 1);
        QCOMPARE(s.view->content()->currentWidget(), static_cast<QWidget*>(s.view->scrollPage()));
        QCOMPARE(s.view->sections().size(), 3);

        s.view->hide();
        s.view->show();
        // Gives a load queued by the second show a chance to start; without this the unchanged
        // counters would prove little.
        QCoreApplication::processEvents();
        QCOMPARE(s.scanGate.calls, 1);
        QCOMPARE(s.loads, 1);

        // A rescan with earlier results keeps the list and shows the stop state.
        s.view->scanButton()->button()->click();
        // holdScan is still true, so this second scan waits at the gate and the scanning state
        // stays visible.
        QVERIFY(s.view->scanButton()->isScanning());
        QCOMPARE(s.view->content()->currentWidget(), static_cast<QWidget*>(s.view->scrollPage()));
        s.view->scanButton()->button()->click(); // stop
        // The fake scan ignores its token, so cancelling marks the token but does not end the
        // coroutine. The gate is opened next to let it finish and the button return to rest.
        QVERIFY(s.view->model()->scanToken()->cancelled());
        s.scanGate.open();
        QTRY_VERIFY(!s.view->scanButton()->isScanning());
        QCOMPARE(s.loads, 1); // a rescan reads no Wi-Fi list
    }

    void noticesAndEmptyStates()
    {
        Screen s;
        // Access, items and probe are set before the load because the first hint and notices are
        // built from them. The probe's fixed path keeps the test independent of the real home
        // folder.
        s.host.access = FullDiskAccess::Status::denied;
        s.next.items.clear();
        s.next.runningBrowsers = { QStringLiteral("Chrome"), QStringLiteral("Firefox") };
        s.view->setRefusedFolderProbe([] { return std::optional<Path>(Path("/home/u/.mozilla/firefox")); });
        s.showAndLoad();
        QVERIFY(s.view->browserNotice()->isVisible());
        QCOMPARE(s.view->browserNotice()->text()->text(),
            QStringLiteral("Chrome、Firefox 正在运行，已默认取消勾选它的记录；退出浏览器后再清理，避免记录被重新写回"));
        QVERIFY(s.view->accessNotice()->isVisible());
        QVERIFY(s.view->accessButton()->isVisible());
        // mapTo converts the nested clipboard line's position to the scrolled widget's
        // coordinates; the notice's y() is relative to its own parent.
        QVERIFY(
            s.view->accessNotice()->y() < s.view->clipboardLine()->mapTo(s.view->scrollPage()->widget(), QPoint()).y());
        QVERIFY(s.view->emptyHint());
        QCOMPARE(s.view->emptyHint()->symbol(), QStringLiteral("lock.shield"));
        QCOMPARE(s.view->emptyHint()->titleLabel()->text(), QStringLiteral("无法读取浏览器与最近项目数据"));
        s.save("privacy-empty-denied.png");

        // Access granted meanwhile: the notice goes at the next activation, the list stays as it was.
        s.host.access = FullDiskAccess::Status::granted;
        emit s.host.fullDiskAccessChanged();
        QVERIFY(!s.view->accessNotice()->isVisible());
        QCOMPARE(s.view->emptyHint()->symbol(), QStringLiteral("hand.raised.slash"));
        QCOMPARE(s.view->emptyHint()->titleLabel()->text(), QStringLiteral("没有发现隐私痕迹"));
        // Hint and notice follow the host's status by themselves: still one scan, although the
        // wording changed from "cannot read" to "nothing found".
        QCOMPARE(s.scanGate.calls, 1);

        // No folder refused us and no settings page: no button to press.
        s.host.access = FullDiskAccess::Status::denied;
        s.view->setRefusedFolderProbe([] { return std::nullopt; });
        emit s.host.fullDiskAccessChanged();
        // The notice depends on the access status, the button on there being something to open, so
        // one can show without the other.
        QVERIFY(s.view->accessNotice()->isVisible());
        QVERIFY(!s.view->accessButton()->isVisible());
    }

    void confirmCleanAndToast()
    {
        Screen s;
        s.showAndLoad();
        // No browser is running and no item carries bookmarks, so everything starts selected: 2000
        // + 1000 + 500 = 3500.
        QCOMPARE(s.view->footerSummary()->text(), PrivacyView::selectionSummary(3, 3500));
        s.view->cleanButton()->click();
        const auto& pending = s.view->pendingConfirm()->pending();
        QVERIFY(pending.has_value());
        QCOMPARE(pending->title, QStringLiteral("确认清理选中的隐私痕迹？"));
        QCOMPARE(pending->message,
            QStringLiteral("将清理 3 项，约 ") + formatBytes(3500)
                + QStringLiteral("：浏览历史 1 项、最近使用记录 1 项、终端历史 1 项。"));
        QCOMPARE(pending->confirmTitle, QStringLiteral("清理"));
        s.view->pendingConfirm()->alert()->confirm();
        QTRY_COMPARE(s.cleans, 1);
        // The fake counts a clean when it starts, so a count of one does not yet mean the report
        // was handled. Toast, refreshes and footer are read after this wait.
        QTRY_VERIFY(!s.view->isCleaning());
        QCOMPARE(s.host.toasts.size(), 1);
        QCOMPARE(s.host.toasts[0].first, fill(localized("已移到废纸篓 {0}，清空后释放"), { formatBytes(3500) }));
        // All 3500 bytes went to the Trash and still occupy the disk, hence the wording "freed
        // once emptied" and an action that empties it.
        QVERIFY(s.host.toasts[0].second == ToastAction::emptyTrash());
        QCOMPARE(s.host.diskRefreshes, 1);
        QCOMPARE(s.host.trashRefreshes, 1);
        QCOMPARE(s.view->footerSummary()->text(),
            QStringLiteral("已移到废纸篓 ") + formatBytes(3500) + QStringLiteral("，清空后释放，失败 0 项"));
        QVERIFY(s.view->footerSummary()->color() == Theme::green());
        QVERIFY(!s.view->cleanButton()->isEnabled());

        // Without confirmation; every item fails; nothing went to the Trash.
        s.prefs.setConfirmBeforeClean(false);
        s.trashed = false;
        s.failures = 3;
        // The first clean left nothing to clean. The rescan returns the same three items from
        // `next`, selected again, so the button has work to do.
        s.view->scanButton()->button()->click();
        QTRY_VERIFY(s.view->model()->hasScanned());
        s.view->cleanButton()->click();
        QVERIFY(!s.view->pendingConfirm()->pending());
        QTRY_COMPARE(s.cleans, 2);
        QTRY_COMPARE(s.host.toasts.size(), 2);
        // With failures at 3 and three entries, each one is refused and freed stays 0. The toast
        // still appears, but without an action since nothing is in the Trash.
        QCOMPARE(s.host.toasts[1].first, fill(localized("已释放 {0}"), { formatBytes(0) }));
        QVERIFY(s.host.toasts[1].second == ToastAction {});
        QVERIFY(s.view->footerSummary()->color() == Theme::orange());
        // Refused items stay in the list, so the three sections remain, and the footer turns from
        // green to orange.
        QCOMPARE(s.view->sections().size(), 3);
        s.view->requestClean(); // nothing selected: nothing happens
        QCOMPARE(s.cleans, 2);
    }

    // The row tagged "含书签" starts unticked; ticked by hand, its confirmation says the bookmarks go with it.
    void bookmarksAreRepeatedInTheConfirmation()
    {
        Screen s;
        // Prepended so that it is the first item; the last argument marks it as holding bookmarks.
        // Once ticked, the total becomes 4000 + 3500 = 7500 with two browser items.
        s.next.items.prepend(makeItem("/h/.mozilla/firefox/p/places.sqlite", 4000, QStringLiteral("Firefox 历史记录"),
            PrivacyItem::Category::browser, true));
        s.showAndLoad();
        // Copied rather than referenced, so the item stays valid while the model's state changes.
        const PrivacyItem places = s.view->model()->result().items.first();
        QVERIFY(!s.view->model()->isSelected(places.url));
        s.view->model()->toggle(places);
        s.view->cleanButton()->click();
        QVERIFY(s.view->pendingConfirm()->alert());
        const QString message = s.view->pendingConfirm()->alert()->messageLabel()->text();
        QCOMPARE(message,
            "将清理 4 项，约 " + formatBytes(7500)
                + "：浏览历史 2 项、最近使用记录 1 项、终端历史 1 项。\n"
                  "其中 1 项含书签（Firefox 历史记录）：书签会随它一起删除。");
        s.view->pendingConfirm()->alert()->show();
        QTRY_VERIFY(s.view->pendingConfirm()->alert()->isVisible());
        s.view->pendingConfirm()->alert()->grab().save(artifactsDir() + "/privacy_confirm_bookmarks.png");
        s.view->pendingConfirm()->alert()->cancelButton()->click();
        QCOMPARE(s.cleans, 0);
    }

    void clipboardCard()
    {
        // The clipboard is shared by the whole process, so it is filled before the Screen exists
        // and the card's first reading does not depend on an earlier test.
        QGuiApplication::clipboard()->setText(QStringLiteral("一段复制的文字"));
        Screen s;
        s.showAndLoad();
        QVERIFY(s.view->clearClipboardButton()->isEnabled());
        QVERIFY(s.view->clipboardLine()->text().startsWith(QStringLiteral("剪贴板中有文本 · ")));
        s.view->clearClipboardButton()->click();
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
        QCOMPARE(s.view->clipboardLine()->text(), QStringLiteral("剪贴板为空"));
        QCOMPARE(s.host.lastToast(), QStringLiteral("剪贴板已清空"));
        QVERIFY(!s.view->clearClipboardButton()->isEnabled());
        // Emptying the clipboard is not a clean: it shows a toast but adds no history record.
        QVERIFY(s.history.records().isEmpty());
    }

    void sectionsToggleAndReveal()
    {
        Screen s;
        // Joins the Chrome item in the browser section as row 1, giving that section 2000 + 300 =
        // 2300 bytes.
        s.next.items.append(makeItem("/h/.config/chromium/Default/Cookies", 300, QStringLiteral("Chromium 历史记录")));
        s.showAndLoad();
        TraceSection* browser = s.view->sections()[0];
        QVERIFY(browser->category() == PrivacyItem::Category::browser);
        QVERIFY(browser->allSelected());
        // The accessible name states what the next press will do, not the current state, so it
        // reads "deselect" while everything is selected.
        QCOMPARE(browser->selectAllButton()->accessibleName(), QStringLiteral("取消选择 浏览器数据"));
        browser->selectAllButton()->click();
        QVERIFY(!browser->allSelected());
        QCOMPARE(browser->selectAllButton()->accessibleName(), QStringLiteral("选择 浏览器数据"));
        // Four items were selected; dropping the two browser ones leaves the recent and shell
        // items.
        QCOMPARE(s.view->model()->selected().size(), 2u); // the other sections keep their choice

        TraceRows* rows = browser->rows();
        // Rows are hit by rectangles within one widget. A click on the text toggles the row just
        // as a click on its check box does.
        QTest::mouseClick(rows, Qt::LeftButton, {}, rows->textRect(1).center());
        QVERIFY(s.view->model()->isSelected(rows->items()[1].url));
        QCOMPARE(rows->checkLabel(1), QStringLiteral("取消选择 Chromium 历史记录"));
        // Takes row 1 out again, so neither browser row is selected when the section's button is
        // pressed next.
        QTest::mouseClick(rows, Qt::LeftButton, {}, rows->checkRect(1).center());
        QVERIFY(!s.view->model()->isSelected(rows->items()[1].url));
        browser->selectAllButton()->click(); // partly selected: selects all of them
        QVERIFY(browser->allSelected());

        Path revealed;
        // Replaces the real reveal action, so no file manager opens and the path can be compared.
        // The reveal area must not toggle the row, which the check after it confirms.
        rows->setRevealer([&revealed](const Path& p) { revealed = p; });
        QTest::mouseClick(rows, Qt::LeftButton, {}, rows->revealRect(0).center());
        QCOMPARE(revealed, rows->items()[0].url);
        QVERIFY(browser->allSelected());

        QCOMPARE(TraceSection::displayName(s.view->sections()[2]->rows()->items()[0]), QStringLiteral(".zsh_history"));
        QCOMPARE(browser->totalLabel()->text(), formatBytes(2300));
    }

    void wifiCardStates()
    {
        Screen s;
        s.showAndLoad();
        WiFiCard* card = s.view->wifiCard();
        QCOMPARE(card->subtitle()->text(), QStringLiteral("没有找到已保存的 Wi-Fi 网络"));
        QVERIFY(!card->list()->isVisible());
        QVERIFY(!card->removeButton()->isEnabled());

        s.saved = { QStringLiteral("Home"), QStringLiteral("<b>Bob's</b> Network"), QStringLiteral("Cafe") };
        // Holds the listing so that the "reading" text and the disabled refresh button can be seen
        // before the names arrive.
        s.holdWiFi = true;
        card->refreshButton()->click();
        QCOMPARE(card->subtitle()->text(), QStringLiteral("正在读取…"));
        QVERIFY(!card->refreshButton()->isEnabled());
        s.wifiGate.open();
        QTRY_COMPARE(card->subtitle()->text(), QStringLiteral("共 3 个；移除后再次连接需要重新输入密码"));
        QVERIFY(card->list()->isVisible());
        const auto labels = card->list()->findChildren<QLabel*>();
        // Network names come from outside and may contain markup. The label must use plain text,
        // or Qt would render the tags instead of showing the name as it is.
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [](QLabel* l) {
            return l->text() == QStringLiteral("<b>Bob's</b> Network") && l->textFormat() == Qt::PlainText;
        }));
        s.save("privacy-wifi.png");

        card->checkFor(QStringLiteral("Home"))->click();
        card->checkFor(QStringLiteral("Cafe"))->click();
        QVERIFY(card->checkFor(QStringLiteral("Home"))->isChecked());
        QVERIFY(card->removeButton()->isEnabled());
        card->removeButton()->click();
        const auto& pending = s.view->pendingConfirm()->pending();
        QVERIFY(pending.has_value());
        QCOMPARE(pending->title, QStringLiteral("移除选中的 2 个 Wi-Fi 网络？"));
        QCOMPARE(pending->confirmTitle, QStringLiteral("移除"));
        s.view->pendingConfirm()->alert()->cancelButton()->click();
        // Cancelling removes nothing and keeps the two ticks, which the removal further down
        // relies on.
        QVERIFY(s.removals.isEmpty());

        s.prefs.setConfirmBeforeClean(false);
        // The card lists again after a removal. Left on, the hold would keep that listing waiting
        // at the gate.
        s.holdWiFi = false;
        // The fake removal does not change the saved names, so the list that remains is set by
        // hand before the click.
        s.saved = { QStringLiteral("<b>Bob's</b> Network") };
        card->removeButton()->click();
        QTRY_COMPARE(s.removals.size(), 1);
        QCOMPARE(s.removals[0], (QStringList { QStringLiteral("Home"), QStringLiteral("Cafe") }));
        QTRY_COMPARE(card->notice()->text(), QStringLiteral("已移除 2 个 Wi-Fi 网络"));
        QVERIFY(card->notice()->isVisible());
        // Read without waiting: by the time the notice shows, the new listing has already replaced
        // the count of three with one.
        QCOMPARE(card->subtitle()->text(), QStringLiteral("共 1 个；移除后再次连接需要重新输入密码"));

        // NetworkManager stopped: the card says the list cannot be read, and the removal's notice is gone.
        s.wifiError = QStringLiteral("Error: NetworkManager is not running.");
        card->refreshButton()->click();
        QTRY_COMPARE(
            card->subtitle()->text(), QStringLiteral("无法读取已保存的网络：Error: NetworkManager is not running."));
        QVERIFY(!card->notice()->isVisible());
        QVERIFY(!card->list()->isVisible());
        QVERIFY(!card->removeButton()->isEnabled());
        s.save("privacy-wifi-error.png");
    }

    // The screen over a generated home: three sections, a running browser, the access notice, fake networks.
    void screenshotOverAGeneratedHome()
    {
        FakeProc proc;
        proc.addChromeAndFirefox();
        // Root and profile are set up before the Screen and, as locals die in reverse order, are
        // undone after it, so the real scanner runs entirely within them.
        platform::HostRoot::ScopedTestRoot root(proc.root());
        ScopedProfile linux(platform::Profile::linux());
        Screen s(true);
        // The exclusion store is shared by the process, so it is reloaded once this test's tree
        // exists and before the scan starts.
        ExclusionStore::shared().reload();
        s.tree.file("~/.config/google-chrome/Default/History", 2'400'000);
        s.tree.file("~/.config/google-chrome/Default/Network/Cookies", 310'000);
        s.tree.file("~/.config/google-chrome/Default/Local Storage/leveldb/000005.ldb", 1'800'000);
        s.tree.file("~/.config/google-chrome/Profile 1/History", 900'000);
        s.tree.file("~/.mozilla/firefox/k3x.default-esr/places.sqlite", 5'200'000);
        s.tree.file("~/.mozilla/firefox/k3x.default-esr/places.sqlite-wal", 700'000);
        s.tree.file("~/.mozilla/firefox/k3x.default-esr/cookies.sqlite", 520'000);
        s.tree.file("~/.local/share/recently-used.xbel", 48'000);
        s.tree.file("~/.local/share/RecentDocuments/季度报告.pdf.desktop", 4'000);
        s.tree.file("~/.bash_history", 26'000);
        s.tree.file("~/.zsh_history", 12'000);
        s.host.access = FullDiskAccess::Status::denied;
        // The lambda captures the Screen by reference; that holds because the view using it is
        // deleted by that same Screen.
        s.view->setRefusedFolderProbe([&s] { return std::optional<Path>(s.tree.path("~/.mozilla/firefox")); });
        s.saved = { QStringLiteral("Home-5G"), QStringLiteral("Bob's Network"), QStringLiteral("咖啡馆 Free") };
        QGuiApplication::clipboard()->setText(QStringLiteral("复制的文字"));
        // Twice the usual height or nearly so, to get more of the scrolling page into the picture.
        s.view->resize(980, 1500);
        s.showAndLoad();
        QCOMPARE(s.view->sections().size(), 3);
        QCOMPARE(s.view->model()->result().runningBrowsers,
            (QStringList { QStringLiteral("Chrome"), QStringLiteral("Firefox") }));
        // Running browsers' traces and the bookmarks database start unselected; the rest is chosen.
        for (const PrivacyItem& item : s.view->model()->result().items)
            QCOMPARE(s.view->model()->isSelected(item.url), item.category != PrivacyItem::Category::browser);
        // Flips one item so the picture shows a selection that differs from the starting one.
        s.view->model()->toggle(s.view->model()->result().items[2]);
        s.save("privacy-screen.png");
    }
};

QV_TEST_MAIN_WIDGETS(TestPrivacyView)
#include "test_privacy_view.moc"
