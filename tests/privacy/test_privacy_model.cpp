/*
 * Drives the privacy model through scanning, choosing, cleaning and Wi-Fi removal, and checks the
 * state it shows at each stage. Most tests build it on a fixture whose fake services read the
 * fixture's fields when called, so a test sets a field first and then triggers the action. Gates
 * hold a fake scan or removal half done until the test opens them, which makes the busy states
 * visible. The last test uses the model's own scan and clean on real files in a temporary home,
 * and restores them from the history.
 */
#include "PrivacyFixture.h"

#include "core/ExclusionStore.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "privacy/PrivacyModel.h"
#include "support/TestMain.h"

#include <QSignalSpy>
#include <QtTest>

using namespace qv;
using namespace qv::test;

namespace {

// Counts the call, then waits at the gate. A QCoro task starts running at once, so `calls` is
// already raised when this returns. `result` is held by value: changing the fixture's `next` later
// does not alter a scan under way. The gate's signal is not remembered, so open() must come after
// the scan has begun to wait.
QCoro::Task<PrivacyScanResult> gatedScan(Gate* gate, PrivacyScanResult result)
{
    ++gate->calls;
    co_await qCoro(gate, &Gate::opened);
    co_return result;
}

// Has no co_await, so the result is ready as soon as the call returns.
QCoro::Task<PrivacyScanResult> readyScan(PrivacyScanResult result)
{
    co_return result;
}

// Removes the entries whose paths are not in `failing`; sends `trashed` of them to a made-up Trash.
QCoro::Task<CleanReport> fakeClean(QList<ScanEntry> entries, QSet<QString> failing, std::optional<Path> trash)
{
    CleanReport report;
    for (const ScanEntry& e : entries) {
        // Compares the file name alone, so "History" refuses both the Chrome and the Chromium
        // entry of the sample.
        if (failing.contains(QString::fromStdString(e.url.filename().native()))) {
            report.failures.append({ e.url, QStringLiteral("refused") });
            continue;
        }
        report.removed.append(e.url);
        report.freed += e.size;
        // Writes a real one-byte file for each entry, so the paths in trashMap exist on disk.
        // Without a Trash, `freed` still grows but trashMap stays empty.
        if (trash) {
            const Path copy = *trash / e.url.filename();
            FakeProc::write(copy, "x");
            report.trashMap.insert(e.url, copy);
            report.trashedBytes += e.size;
        }
    }
    co_return report;
}

// Takes pointers, so each load sees the fixture's lists and error as they stand at that moment.
// With an error set, the listing is empty and carries the error's words.
QCoro::Task<PrivacyScanner::WiFiListing> listNetworks(QStringList* networks, int* loads, std::optional<QString>* error)
{
    ++*loads;
    // A copy: co_return would move from the fixture's list.
    PrivacyScanner::WiFiListing listed { error->has_value() ? QStringList {} : *networks, *error };
    co_return listed;
}

QCoro::Task<PrivacyScanner::WiFiRemoval> gatedRemoval(
    Gate* gate, QStringList* networks, QList<QStringList>* asked, PrivacyScanner::WiFiRemoval outcome)
{
    // Added before the wait, so the number of requests can be checked while the gate is shut. The
    // fixture's removeWiFi fills in the names.
    asked->append(QStringList {});
    co_await qCoro(gate, &Gate::opened);
    // Takes networks from the front, whatever names were asked for, so a test must choose the
    // first ones. With Home, Office, Cafe and `removed` 2, Cafe stays.
    for (int i = 0; i < outcome.removed && i < networks->size(); ++i)
        networks->removeFirst();
    co_return outcome;
}

// The model's services keep pointers to this object's members and lambdas that capture `this`.
// Declare the fixture before the model so that it outlives it, and do not copy or move it.
struct Fixture {
    // Must stay above `history`, whose initializer asks it for the path.
    QTemporaryDir dir;
    HistoryStore history { Path(dir.path().toStdString()) / "history.json" };
    Gate scanGate;
    Gate wifiGate;
    PrivacyScanResult next;
    QSet<QString> failing;
    // When false, fakeClean gets no Trash, so its report has nothing to restore from.
    bool trashed = true;
    Path trash() const { return Path(dir.path().toStdString()); }
    QStringList networks { QStringLiteral("Home"), QStringLiteral("Office"), QStringLiteral("Cafe") };
    std::optional<QString> listError; // the listing fails with these words
    int loads = 0;
    QList<QStringList> removals;
    // Succeeded, no error words, two networks gone.
    PrivacyScanner::WiFiRemoval removal { true, std::nullopt, 2 };
    bool gateScans = false;
    QString clipboard = QStringLiteral("剪贴板为空");

    std::unique_ptr<PrivacyModel> model()
    {
        PrivacyModel::Services s;
        // `next` is copied into the task when the scan starts; `gateScans` decides afresh on each
        // scan whether it waits.
        s.scan = [this](ScanTokenPtr) { return gateScans ? gatedScan(&scanGate, next) : readyScan(next); };
        s.clean = [this](QList<ScanEntry> e) {
            return fakeClean(std::move(e), failing, trashed ? std::optional<Path>(trash()) : std::nullopt);
        };
        s.history = &history;
        s.clipboardSummary = [this] { return clipboard; };
        s.savedWiFi = [this] { return listNetworks(&networks, &loads, &listError); };
        s.removeWiFi = [this](QStringList names) {
            auto task = gatedRemoval(&wifiGate, &networks, &removals, removal);
            // gatedRemoval has already run up to its wait and appended an empty list, so last() is
            // the slot of this very request.
            removals.last() = names;
            return task;
        };
        return std::make_unique<PrivacyModel>(std::move(s));
    }

    // Five items, largest first: four of browsers and one of the shell. Only the second holds
    // bookmarks. `running` names the browsers reported as open.
    static PrivacyScanResult sample(QStringList running = {})
    {
        PrivacyScanResult r;
        r.items = { makeItem("/h/.config/google-chrome/Default/History", 3000, QStringLiteral("Chrome 历史记录")),
            makeItem("/h/.mozilla/firefox/p/places.sqlite", 2000, QStringLiteral("Firefox 历史记录"),
                PrivacyItem::Category::browser, true),
            makeItem("/h/.mozilla/firefox/p/cookies.sqlite", 1000, QStringLiteral("Firefox 历史记录")),
            makeItem("/h/.config/chromium/Default/History", 800, QStringLiteral("Chromium 历史记录")),
            makeItem("/h/.zsh_history", 500, QStringLiteral("Shell 命令历史"), PrivacyItem::Category::shell) };
        // The item's 2000 bytes already include these 600, as in a real scan; the database alone
        // accounts for 1400.
        r.items[1].companions = { ScanEntry { "/h/.mozilla/firefox/p/places.sqlite-wal", 600, {}, false } };
        r.runningBrowsers = std::move(running);
        return r;
    }
};

// Turns the paths into strings in an unordered set, so that a comparison does not depend on their
// order.
QSet<QString> names(const PrivacyModel::PathSet& set)
{
    QSet<QString> out;
    for (const Path& p : set)
        out.insert(QString::fromStdString(p.native()));
    return out;
}

} // namespace

class TestPrivacyModel : public QObject {
    Q_OBJECT

private slots:
    // Each trace by what it holds, the bookmarks that go with a places database, and the sign-ins with cookies.
    void confirmationNamesKindsAndBookmarks_data()
    {
        QTest::addColumn<QList<int>>("picked"); // indexes into `traces` below
        QTest::addColumn<QString>("message");
        QTest::newRow("history only") << QList<int> { 0 }
                                      << "将清理 1 项，约 " + formatBytes(3000) + "：浏览历史 1 项。";
        QTest::newRow("bookmarks") << QList<int> { 0, 4 }
                                   << "将清理 2 项，约 " + formatBytes(5000)
                + "：浏览历史 2 项。\n"
                  "其中 1 项含书签（Firefox 历史记录）：书签会随它一起删除。";
        // The sizes add up to 3000 + 3 × 1000 + 2000 + 1000 + 400 + 500 + 500 = 10400. The three
        // cookie entries are Chromium's two and Firefox's one.
        QTest::newRow("every kind") << QList<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8 }
                                    << "将清理 9 项，约 " + formatBytes(10400)
                + "：浏览历史 2 项、浏览器 Cookie 3 项、网站数据 1 项、"
                  "表单与搜索记录 1 项、最近使用记录 1 项、终端历史 1 项。\n"
                  "其中 1 项含书签（Firefox 历史记录）：书签会随它一起删除。\n"
                  "删除 Cookie 后，需要重新登录各个网站。";
        // With nothing picked, the list of kinds and the colon before it are dropped, not left
        // empty.
        QTest::newRow("nothing") << QList<int> {} << "将清理 0 项，约 " + formatBytes(0) + "。";
    }
    void confirmationNamesKindsAndBookmarks()
    {
        QFETCH(QList<int>, picked);
        QFETCH(QString, message);
        // The cookie and storage entries bear a history label on purpose: the expected counts hold
        // only if the kind is not taken from the label.
        const QList<PrivacyItem> traces {
            makeItem("/h/.config/chromium/Default/History", 3000, "Chromium 历史记录"),
            makeItem("/h/.config/chromium/Default/Cookies", 1000, "Chromium 历史记录"),
            makeItem("/h/.config/chromium/Default/Network/Cookies", 1000, "Chromium 历史记录"),
            makeItem("/h/.config/chromium/Default/Local Storage", 1000, "Chromium 历史记录"),
            makeItem(
                "/h/.mozilla/firefox/p/places.sqlite", 2000, "Firefox 历史记录", PrivacyItem::Category::browser, true),
            makeItem("/h/.mozilla/firefox/p/cookies.sqlite", 1000, "Firefox 历史记录"),
            makeItem("/h/Library/Safari/Form Values", 400, "Safari 表单与搜索记录"),
            makeItem("/h/.local/share/recently-used.xbel", 500, "最近使用的文件", PrivacyItem::Category::recent),
            makeItem("/h/.bash_history", 500, "Shell 命令历史", PrivacyItem::Category::shell),
        };
        QList<PrivacyItem> items;
        for (int i : picked)
            items << traces[i];
        QCOMPARE(PrivacyModel::confirmationMessage(items), message);
    }

    void scanStatesAndDefaultSelection()
    {
        Fixture f;
        f.gateScans = true;
        f.next = Fixture::sample({ QStringLiteral("Chrome") });
        auto model = f.model();
        QCOMPARE(model->clipboardSummary(), QStringLiteral("剪贴板为空"));
        // The returned task is dropped, yet the work goes on. It runs up to the gate before scan()
        // returns, so the busy state can be read without an event loop.
        model->scan();
        QVERIFY(model->scanning());
        QVERIFY(!model->hasScanned());
        model->scan(); // a second scan while one runs does nothing
        QCOMPARE(f.scanGate.calls, 1);
        f.scanGate.open();
        // The scan resumes through the gate's signal; the macro keeps events running until the
        // result is in.
        QTRY_VERIFY(model->hasScanned());
        QVERIFY(!model->scanning());
        // Chrome runs (Chromium is another browser); the bookmarks database is never chosen for the user.
        QCOMPARE(names(model->selected()),
            (QSet<QString> {
                "/h/.mozilla/firefox/p/cookies.sqlite", "/h/.config/chromium/Default/History", "/h/.zsh_history" }));
        const QList<PrivacyModel::Group> groups = model->groups();
        QCOMPARE(groups.size(), 2);
        QVERIFY(groups[0].category == PrivacyItem::Category::browser);
        // Chrome's item is listed too: a running browser loses only its default choice, not its
        // place in the group.
        QCOMPARE(groups[0].items.size(), 4);
        QVERIFY(groups[1].category == PrivacyItem::Category::shell);
        // Firefox cookies 1000 + Chromium 800 + shell 500.
        QCOMPARE(model->selectedSize(), 2300);

        // Nothing runs: all but the bookmarks. A rescan clears report and choice before its result arrives.
        f.next = Fixture::sample();
        // Two of the group's four items are chosen. A group chosen in part is filled first,
        // bookmarks included: 4 + 1 shell item = 5. The next toggle finds it full and empties it,
        // leaving the shell item.
        model->toggleGroup(groups[0].items);
        QCOMPARE(model->selected().size(), 5u);
        model->toggleGroup(groups[0].items);
        QCOMPARE(names(model->selected()), QSet<QString> { "/h/.zsh_history" });
        // Only the shell history is chosen, so this clean takes the list from five items to four.
        QCoro::waitFor(model->clean());
        QVERIFY(model->report().has_value());
        f.clipboard = QStringLiteral("剪贴板中有文本 · 3 字节");
        model->scan();
        // Read while the new scan still waits at the gate: the reset happens at the start of
        // scan(), not when the result arrives.
        QVERIFY(!model->report() && model->selected().empty() && !model->hasScanned());
        QCOMPARE(model->clipboardSummary(), f.clipboard);
        QCOMPARE(model->result().items.size(), 4); // the old list stays until the new one arrives
        f.scanGate.open();
        QTRY_VERIFY(model->hasScanned());
        // Five items came back and no browser runs, so the four without bookmarks are chosen.
        QCOMPARE(model->selected().size(), 4u);
    }

    void cleanPrunesAndRecords()
    {
        Fixture f;
        f.next = Fixture::sample();
        auto model = f.model();
        QCoro::waitFor(model->clean()); // nothing scanned, nothing chosen: nothing happens
        QVERIFY(f.history.records().isEmpty());
        QCoro::waitFor(model->scan());
        // The other four were chosen by the scan, so now all five are.
        model->toggle(model->result().items[1]); // the bookmarks database, with its WAL
        f.failing = { QStringLiteral("History") };
        QCoro::waitFor(model->clean());
        QCOMPARE(f.history.records().size(), 1);
        const ActivityRecord& r = f.history.records().first();
        QVERIFY(r.kind == ActivityRecord::Kind::privacy);
        QCOMPARE(r.title, QStringLiteral("清理隐私痕迹"));
        // Items count, not files: places.sqlite and its WAL are one; both History files failed.
        QCOMPARE(r.detail, QStringLiteral("移除 3 项，失败 2 项"));
        QCOMPARE(r.itemCount, 3);
        // The 2000 of places.sqlite cover its WAL as well: the entries handed over are 1400 and
        // 600. Counting the WAL on top would give 4100 instead of 3500.
        QCOMPARE(r.freed, 2000 + 1000 + 500);
        QVERIFY(r.restoreMap.has_value());
        QVERIFY(r.restoreMap->contains(Path("/h/.mozilla/firefox/p/places.sqlite-wal")));
        QCOMPARE(model->result().items.size(), 2); // the failed ones stay listed
        // The failed items are listed but no longer chosen, so a second try has to pick them
        // again.
        QVERIFY(model->selected().empty());

        f.trashed = false;
        f.failing = { QStringLiteral("History") };
        // Nothing is chosen after the first clean, so this picks both remaining History items.
        model->toggleGroup(model->result().items);
        QCoro::waitFor(model->clean());
        // Records run newest first, so this is the second clean's.
        const ActivityRecord& all = f.history.records().first();
        // A clean in which everything failed is still recorded, with a count of zero and no map to
        // restore from.
        QCOMPARE(all.detail, QStringLiteral("移除 0 项，失败 2 项"));
        QCOMPARE(all.itemCount, 0);
        QVERIFY(!all.restoreMap.has_value());
        QCOMPARE(model->result().items.size(), 2);
    }

    void wifiListAndRemoval()
    {
        Fixture f;
        auto model = f.model();
        QCoro::waitFor(model->loadWiFi());
        QCOMPARE(model->wifiNetworks().size(), 3);
        model->toggleWiFi(QStringLiteral("Home"));
        model->toggleWiFi(QStringLiteral("Office"));
        model->toggleWiFi(QStringLiteral("Cafe"));
        // The second toggle takes Cafe out again, so only two names are asked for below.
        model->toggleWiFi(QStringLiteral("Cafe"));
        model->removeSelectedWiFi();
        QVERIFY(model->wifiBusy());
        // While the removal waits at the gate, the notice holds the prompt; the outcome replaces
        // it later.
        QCOMPARE(model->wifiNotice().value_or(QString()), PrivacyScanner::wifiPrompt());
        model->removeSelectedWiFi(); // refused while one runs
        QCOMPARE(f.removals.size(), 1);
        QCOMPARE(f.removals[0], (QStringList { QStringLiteral("Home"), QStringLiteral("Office") }));
        f.wifiGate.open();
        // A removal that took something reads the list again: one load by the test, one by the
        // model.
        QTRY_COMPARE(f.loads, 2);
        QVERIFY(!model->wifiBusy());
        QCOMPARE(model->wifiNotice().value_or(QString()), QStringLiteral("已移除 2 个 Wi-Fi 网络"));
        QVERIFY(model->selectedWiFi().isEmpty());
        QCOMPARE(model->wifiNetworks(), QStringList { QStringLiteral("Cafe") });

        // Partial failure: the tool's lines are the notice; the list is read again, dropping what went.
        f.networks = { QStringLiteral("A"), QStringLiteral("B") };
        QCoro::waitFor(model->loadWiFi());
        model->toggleWiFi(QStringLiteral("A"));
        model->toggleWiFi(QStringLiteral("B"));
        // One of two goes. The fake takes it from the front, so A disappears and B stays, matching
        // the error's words.
        f.removal = { false, QStringLiteral("Error: x: B"), 1 };
        model->removeSelectedWiFi();
        f.wifiGate.open();
        // The test's reload was the third; the fourth follows the partial removal.
        QTRY_COMPARE(f.loads, 4);
        QCOMPARE(model->wifiNotice().value_or(QString()), QStringLiteral("Error: x: B"));
        // The choice is cut down to the names still in the new list.
        QCOMPARE(model->selectedWiFi(), QSet<QString> { QStringLiteral("B") });

        // Cancelled: nothing went, nothing is read again, the choice stays.
        f.removal = { false, QStringLiteral("已取消授权"), 0 };
        model->removeSelectedWiFi();
        f.wifiGate.open();
        // Waits for the busy flag, since the load count does not change on this path.
        QTRY_VERIFY(!model->wifiBusy());
        QCOMPARE(f.loads, 4);
        QCOMPARE(model->wifiNotice().value_or(QString()), QStringLiteral("已取消授权"));
        QCOMPARE(model->selectedWiFi(), QSet<QString> { QStringLiteral("B") });

        // A listing that fails is an error, and the earlier notice goes with the old list.
        f.listError = QStringLiteral("Error: NetworkManager is not running.");
        QCoro::waitFor(model->loadWiFi());
        // The tool's words follow the model's own introduction.
        QCOMPARE(model->wifiError().value_or(QString()),
            QStringLiteral("无法读取已保存的网络：Error: NetworkManager is not running."));
        QVERIFY(model->wifiNetworks().isEmpty());
        QVERIFY(model->selectedWiFi().isEmpty());
        QVERIFY(!model->wifiNotice());
        f.listError.reset();
        // A load that succeeds clears the error. B was never removed, so one network is listed.
        QCoro::waitFor(model->loadWiFi());
        QVERIFY(!model->wifiError());
        QCOMPARE(model->wifiNetworks().size(), 1);
    }

    // The whole way on a real home: a Firefox profile's traces go to the Trash with their journal files and come
    // back from the history; a profile folder linked out of the allowed places is never listed.
    void firefoxToTheTrashAndBack()
    {
        TestTree tree;
        ScopedProfile linux(platform::Profile::linux());
        // The exclusion store is shared by the whole process, so it is read again for this test's
        // tree.
        ExclusionStore::shared().reload();
        // No process is added, so no browser counts as running and the cookies are chosen by
        // default.
        FakeProc proc;
        platform::HostRoot::ScopedTestRoot root(proc.root());
        const Path places = tree.file("~/.mozilla/firefox/p.default/places.sqlite", 8'000);
        const Path wal = tree.file("~/.mozilla/firefox/p.default/places.sqlite-wal", 4'000);
        const Path cookies = tree.file("~/.mozilla/firefox/p.default/cookies.sqlite", 2'000);
        tree.file("/" + QString::fromStdString(tree.root().native()) + "/elsewhere/Default/History", 3'000);
        tree.folder("~/.config/google-chrome");
        // Chrome's profile folder is a link to a real History file outside ~/.config; a scan that
        // followed it would list a third item.
        std::filesystem::create_symlink(
            tree.root() / "elsewhere/Default", tree.path("~/.config/google-chrome/Default"));

        HistoryStore history(tree.path("history.json"));
        // Scan and clean are left unset, so the model uses its own and works on the files above.
        PrivacyModel::Services services;
        services.history = &history;
        services.clipboardSummary = [] { return QString(); };
        PrivacyModel model(services);
        QCoro::waitFor(model.scan());
        // Two items for three Firefox files: the WAL belongs to places.sqlite, which comes first
        // as the larger.
        QCOMPARE(model.result().items.size(), 2);
        model.toggle(model.result().items[0]); // places.sqlite, chosen by hand
        QCOMPARE(model.selected().size(), 2u);
        QCoro::waitFor(model.clean());

        const CleanReport& report = *model.report();
        // The report counts files, so the WAL is listed separately here.
        QCOMPARE(report.removed.size(), 3);
        QVERIFY(report.failures.isEmpty());
        // The file behind the link must survive the clean.
        QVERIFY(std::filesystem::exists(tree.root() / "elsewhere/Default/History"));
        QVERIFY(!std::filesystem::exists(places) && !std::filesystem::exists(wal) && !std::filesystem::exists(cookies));
        QVERIFY(model.result().items.isEmpty());

        const HistoryStore::RestoreResult back = history.restore(history.records().first());
        QCOMPARE(back.restored, 3);
        QVERIFY(std::filesystem::exists(places) && std::filesystem::exists(wal) && std::filesystem::exists(cookies));
        // The fake home's file comes back with its full size, not as an empty placeholder.
        QCOMPARE(std::filesystem::file_size(wal), 4'000u);
    }
};

QV_TEST_MAIN_CORE(TestPrivacyModel)
#include "test_privacy_model.moc"
