/*
 * Runs the privacy scanner on small homes built for each test and checks what it lists, in what
 * order, and under which label. The tree supplies the trace files, while a fake proc folder, put
 * in force as the host root, decides which browsers seem to run. Profile, host root, exclusions
 * and the cancel flag are shared by the process, so each test sets what it needs and cleanup()
 * undoes most of it. The rules for running browsers are also checked directly, on process lists
 * made by hand.
 */
#include "PrivacyFixture.h"

#include "core/ExclusionStore.h"
#include "core/ScanToken.h"
#include "privacy/PrivacyScanner.h"
#include "support/TestMain.h"

#include <QtTest>

using namespace qv;
using namespace qv::test;

namespace {

// Matches the exact path and gives null when it is not listed, which the tests also use to prove
// absence. The pointer leads into `r`, so `r` must outlive it.
const PrivacyItem* find(const PrivacyScanResult& r, const Path& url)
{
    for (const PrivacyItem& i : r.items)
        if (i.url == url)
            return &i;
    return nullptr;
}

} // namespace

class TestPrivacyScanner : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for each data row.
    void init() { platform::Profile::setCurrent(platform::Profile::linux()); }
    void cleanup()
    {
        platform::Profile::resetCurrent();
        platform::HostRoot::setTestRoot(std::nullopt);
        // A check that fails leaves its test at once. If that happens between raise() and reset()
        // below, this keeps the flag from stopping the scans of later tests.
        ScanCancellation::shared().reset();
    }

    // Two Chrome profiles, a Local Storage folder as one item, shell histories, recent files, sorted largest first.
    void findsTracesOfEveryKind()
    {
        TestTree tree;
        ExclusionStore::shared().reload();
        FakeProc proc;
        // Declared after `proc`, so it is undone before the folder it points to is deleted.
        platform::HostRoot::ScopedTestRoot root(proc.root());
        const Path def = tree.file("~/.config/google-chrome/Default/History", 40'000);
        tree.file("~/.config/google-chrome/Default/Network/Cookies", 9'000);
        tree.file("~/.config/google-chrome/Default/Local Storage/leveldb/000003.log", 30'000);
        // A second file in the same storage folder: it must add to the folder's size and not
        // appear by itself.
        tree.file("~/.config/google-chrome/Default/Local Storage/leveldb/LOCK", 5'000);
        const Path second = tree.file("~/.config/google-chrome/Profile 1/History", 20'000);
        tree.file("~/.var/app/org.chromium.Chromium/config/chromium/Default/Cookies", 3'000);
        // An empty history holds no trace, so it must not be listed.
        tree.file("~/.bash_history", 0);
        const Path zsh = tree.file("~/.zsh_history", 1'000);
        const Path xbel = tree.file("~/.local/share/recently-used.xbel", 2'000);
        tree.file("~/.local/share/RecentDocuments/report.pdf.desktop", 500);

        const PrivacyScanResult r = PrivacyScanner::scanBlocking();
        QVERIFY(r.runningBrowsers.isEmpty());
        QStringList labels;
        for (const PrivacyItem& i : r.items) {
            labels << i.label;
            QVERIFY(i.size > 0);
        }
        for (int i = 1; i < r.items.size(); ++i)
            QVERIFY(r.items[i - 1].size >= r.items[i].size);

        QVERIFY(find(r, def) && find(r, second));
        QCOMPARE(find(r, def)->label, QStringLiteral("Chrome 历史记录"));
        const PrivacyItem* storage = find(r, tree.path("~/.config/google-chrome/Default/Local Storage"));
        QVERIFY(storage);
        QVERIFY(storage->isDirectory);
        // The folder's size sums what lies below it: 30,000 + 5,000 bytes at least.
        QVERIFY(storage->size >= 35'000);
        QVERIFY(!find(r, tree.path("~/.config/google-chrome/Default/Local Storage/leveldb/LOCK")));
        QCOMPARE(find(r, tree.path("~/.var/app/org.chromium.Chromium/config/chromium/Default/Cookies"))->label,
            QStringLiteral("Chromium Cookie"));
        QCOMPARE(storage->label, QStringLiteral("Chrome 网站数据"));
        QVERIFY(!find(r, tree.path("~/.bash_history")));
        QVERIFY(find(r, zsh)->category == PrivacyItem::Category::shell);
        QCOMPARE(find(r, zsh)->label, QStringLiteral("Shell 命令历史"));
        QVERIFY(find(r, xbel)->category == PrivacyItem::Category::recent);
        QVERIFY(find(r, tree.path("~/.local/share/RecentDocuments/report.pdf.desktop")));
        // Ten files were made. The empty bash history drops out and the two storage files become
        // one folder item, which leaves eight.
        QCOMPARE(r.items.size(), 8);
    }

    // A database's journal files go with it: in its size and in what the deletion engine is handed.
    void carriesSqliteCompanions()
    {
        TestTree tree;
        ExclusionStore::shared().reload();
        FakeProc proc;
        platform::HostRoot::ScopedTestRoot root(proc.root());
        const Path places = tree.file("~/.mozilla/firefox/abcd.default-esr/places.sqlite", 10'000);
        const Path wal = tree.file("~/.mozilla/firefox/abcd.default-esr/places.sqlite-wal", 6'000);
        const Path shm = tree.file("~/.mozilla/firefox/abcd.default-esr/places.sqlite-shm", 4'000);
        const Path cookies = tree.file("~/.mozilla/firefox/abcd.default-esr/cookies.sqlite", 3'000);
        const Path journal = tree.file("~/.mozilla/firefox/abcd.default-esr/cookies.sqlite-journal", 1'000);
        const Path history = tree.file("~/.config/google-chrome/Default/History", 2'000);

        const PrivacyScanResult r = PrivacyScanner::scanBlocking();
        // Six files give three items: the -wal, -shm and -journal files are folded into their
        // databases.
        QCOMPARE(r.items.size(), 3);
        const PrivacyItem* p = find(r, places);
        QVERIFY(p);
        QVERIFY(p->holdsBookmarks);
        QCOMPARE(p->label, QStringLiteral("Firefox 历史记录"));
        QVERIFY(!find(r, wal) && !find(r, shm));
        // The database comes first, then its companions.
        const QList<ScanEntry> entries = PrivacyScanner::entries(*p);
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].url, places);
        QCOMPARE(entries[1].url, wal);
        QCOMPARE(entries[2].url, shm);
        // The item's size covers the database and its companions, while each entry carries its own
        // share. Handing on the item's whole size for the first entry would count the companions
        // twice.
        qint64 sum = 0;
        for (const ScanEntry& e : entries)
            sum += e.size;
        QCOMPARE(sum, p->size);
        QVERIFY(entries[0].size < p->size);

        const PrivacyItem* c = find(r, cookies);
        QVERIFY(c && !c->holdsBookmarks);
        QCOMPARE(PrivacyScanner::entries(*c).last().url, journal);
        // A database without journal files beside it has no companions.
        QVERIFY(find(r, history)->companions.isEmpty());
    }

    // An excluded profile folder hides everything below it; a path two patterns match is listed once.
    void exclusionsAndDuplicates()
    {
        TestTree tree;
        ExclusionStore::shared().reload();
        FakeProc proc;
        platform::HostRoot::ScopedTestRoot root(proc.root());
        tree.file("~/.config/google-chrome/Default/History", 4'000);
        tree.file("~/.config/google-chrome/Default/Cookies", 4'000);
        const Path kept = tree.file("~/.config/google-chrome/Profile 2/History", 4'000);
        // Excludes the folder, not the files in it, so both traces in Default must go while
        // Profile 2 stays.
        QVERIFY(ExclusionStore::shared().addPath(
            QString::fromStdString(tree.path("~/.config/google-chrome/Default").native())));
        const Path zsh = tree.file("~/.zsh_history", 700);

        platform::Profile profile = platform::Profile::linux();
        // Both patterns match ~/.zsh_history, which the profile's own shell source finds as well:
        // three matches that must give one item.
        profile.privacySources.append({ QStringLiteral("Zsh again"), QStringLiteral("shell"),
            { QStringLiteral("~/.z*_history"), QStringLiteral("~/.zsh_history") } });
        ScopedProfile scoped(profile);
        const PrivacyScanResult r = PrivacyScanner::scanBlocking();
        // Taken back before the checks, because a failing check returns at once and would leave
        // the exclusion in the shared store.
        ExclusionStore::shared().removePath(
            QString::fromStdString(tree.path("~/.config/google-chrome/Default").native()));

        QCOMPARE(r.items.size(), 2);
        QCOMPARE(r.items[0].url, kept);
        QCOMPARE(r.items[1].url, zsh);
        QCOMPARE(r.items[1].label, QStringLiteral("Shell 命令历史")); // under the first source that found it
    }

    // Equal sizes keep the order they were found in: source, then pattern, then glob order.
    void equalSizesKeepDiscoveryOrder()
    {
        TestTree tree;
        ExclusionStore::shared().reload();
        FakeProc proc;
        platform::HostRoot::ScopedTestRoot root(proc.root());
        // Both History files match one pattern, so A and B come before A's Cookies, which a later
        // pattern finds; the fish history belongs to a later source. Sorting by size must
        // therefore keep equal items in place.
        const Path a = tree.file("~/.config/google-chrome/A/History", 4096);
        const Path b = tree.file("~/.config/google-chrome/B/History", 4096);
        const Path a2 = tree.file("~/.config/google-chrome/A/Cookies", 4096);
        const Path fish = tree.file("~/.local/share/fish/fish_history", 4096);
        const PrivacyScanResult r = PrivacyScanner::scanBlocking();
        QCOMPARE(r.items.size(), 4);
        QCOMPARE(r.items[0].url, a);
        QCOMPARE(r.items[1].url, b);
        QCOMPARE(r.items[2].url, a2);
        QCOMPARE(r.items[3].url, fish);
    }

    // A stopped scan still names the running browsers; a browser's own helper processes are not more copies.
    void cancelledScanStillNamesBrowsers()
    {
        TestTree tree;
        ExclusionStore::shared().reload();
        tree.file("~/.config/google-chrome/Default/History", 4'000);
        FakeProc proc;
        // Six Chrome processes, 100 to 105, count as one copy. 105 is a child of 101, not of 100,
        // so helpers of helpers are covered too.
        proc.addChromeAndFirefox();
        platform::HostRoot::ScopedTestRoot root(proc.root());

        const ScanTokenPtr token = makeScanToken();
        // Cancelled before the scan starts, so it can list nothing.
        token->cancel();
        const PrivacyScanResult stopped = PrivacyScanner::scanBlocking(token);
        QVERIFY(stopped.items.isEmpty());
        QCOMPARE(stopped.runningBrowsers, (QStringList { QStringLiteral("Chrome"), QStringLiteral("Firefox") }));

        // The shared flag stops even a scan that was given no token, and it stays raised until
        // reset; without the reset, the full scan below would be empty as well.
        ScanCancellation::shared().raise();
        QVERIFY(PrivacyScanner::scanBlocking().items.isEmpty());
        ScanCancellation::shared().reset();

        QCoro::Task<PrivacyScanResult> running = PrivacyScanner::scan();
        // Waits in an event loop until the asynchronous scan is done.
        const PrivacyScanResult full = QCoro::waitFor(running);
        QCOMPARE(full.items.size(), 1);
        QCOMPARE(full.runningBrowsers.size(), 2);
    }

    // Which processes count as a browser, and as one copy.
    void runningBrowserRules_data()
    {
        QTest::addColumn<QList<QByteArray>>("processes"); // "pid parent exe", optionally "scope=<id>"
        QTest::addColumn<QStringList>("names");
        QTest::newRow("two copies") << QList<QByteArray> { "10 1 /opt/google/chrome/chrome",
            "20 1 /opt/google/chrome/chrome" }
                                    << QStringList { "Chrome", "Chrome" };
        // The child's parent is itself Firefox, so it adds no second copy.
        QTest::newRow("wrapper and its child are one") << QList<QByteArray> { "10 1 /usr/bin/firefox",
            "11 10 /usr/lib/firefox/firefox-bin" } << QStringList { "Firefox" };
        // The program lies in Chrome's folder, but its file name is not the browser's.
        QTest::newRow("crash handler is no browser")
            << QList<QByteArray> { "10 1 /usr/bin/bash", "11 10 /opt/google/chrome/chrome_crashpad_handler" }
            << QStringList {};
        QTest::newRow("flatpak by its id")
            << QList<QByteArray> { "10 1 /app/extra/brave scope=com.brave.Browser" } << QStringList { "Brave" };
        QTest::newRow("chromium is not chrome")
            << QList<QByteArray> { "10 1 /usr/lib/chromium/chromium" } << QStringList { "Chromium" };
        // Names follow the order of the process list: 5 is Edge, 9 is Firefox.
        QTest::newRow("process order") << QList<QByteArray> { "5 1 /opt/microsoft/msedge/msedge",
            "9 1 /usr/lib/firefox-esr/firefox-esr" }
                                       << QStringList { "Edge", "Firefox" };
    }
    void runningBrowserRules()
    {
        QFETCH(QList<QByteArray>, processes);
        QFETCH(QStringList, names);
        QList<platform::RunningApps::RunningProcess> list;
        for (const QByteArray& line : processes) {
            const QList<QByteArray> parts = line.split(' ');
            platform::RunningApps::RunningProcess p;
            p.pid = parts[0].toInt();
            p.parentPid = parts[1].toInt();
            p.executable = parts[2].toStdString();
            // Linux cuts a process name to 15 bytes, so chrome_crashpad_handler becomes
            // chrome_crashpad.
            p.comm = QByteArray::fromStdString(p.executable.filename().native()).left(15);
            // mid(6) drops the six characters of "scope=", leaving com.brave.Browser as the id.
            if (parts.size() > 3)
                p.scope = platform::RunningApps::ScopeUnit { QStringLiteral("flatpak"),
                    QString::fromUtf8(parts[3].mid(6)) };
            list.append(p);
        }
        QCOMPARE(PrivacyScanner::runningBrowsers(list, platform::Profile::linux().browsers), names);
    }

    // The other platform's table, literally: a folder trace is one item, Safari's rows come first.
    void macosTable()
    {
        TestTree tree;
        ExclusionStore::shared().reload();
        FakeProc proc;
        platform::HostRoot::ScopedTestRoot root(proc.root());
        // Replaces the Linux profile set by init() until the end of this test.
        ScopedProfile scoped(platform::Profile::macos());
        tree.file("~/Library/Safari/WebsiteData/a/b.db", 8'000);
        tree.file("~/Library/Safari/WebsiteData/c.db", 8'000);
        tree.file("~/Library/Application Support/Firefox/Profiles/x.default/places.sqlite", 1'000);
        const PrivacyScanResult r = PrivacyScanner::scanBlocking();
        // The two files under WebsiteData give one folder item, the Firefox database the other.
        QCOMPARE(r.items.size(), 2);
        QCOMPARE(r.items[0].url, tree.path("~/Library/Safari/WebsiteData"));
        QCOMPARE(r.items[0].label, QStringLiteral("Safari 网站数据"));
        QVERIFY(r.items[0].isDirectory);
        QVERIFY(r.items[1].holdsBookmarks);
        // browsers() reads the profile in force, so this counts the macOS table.
        QCOMPARE(PrivacyScanner::browsers().size(), 5);
    }
};

QV_TEST_MAIN_CORE(TestPrivacyScanner)
#include "test_privacy_scanner.moc"
