/*
 * Drives LoginItemsView the way a user would, with clicks, typed text and button presses, over a
 * model whose services are fakes. Screen holds the tables, the call log and the view; a test fills
 * the tables, shows the view, acts, then checks rows, banners, the alert and the log. Rows are
 * looked up by kind or id and clicked by part, since their numbers shift whenever the list is
 * rebuilt. Services answer through coroutines, so results are mostly awaited with QTRY checks.
 * Some tests also save pictures of the view, and the last one runs on the machine's real entries.
 */
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "kit/BannerRow.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/CountChip.h"
#include "kit/Fonts.h"
#include "kit/Theme.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "startup/ui/LoginItemsView.h"
#include "support/FakeScreenHost.h"
#include "support/Gate.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorosignal.h>

using namespace qv;
using namespace qv::test;
using Kind = LoginItem::Kind;
using RowKind = LoginRows::Kind;
using Part = LoginListView::Part;
using Filter = LoginItemsModel::Filter;
using ActionResult = LoginItems::ActionResult;

namespace {

using qv::test::Gate;

// Besides label and path, jobs get a program here: "Sync" becomes label "sync.service" and program
// "/usr/bin/sync". A login application has none of the three, which rowTexts() uses to reach the
// fallbacks of the detail line.
LoginItem item(const QString& id, const QString& name, Kind kind)
{
    LoginItem i;
    i.id = id;
    i.name = name;
    i.kind = kind;
    i.scope = kind == Kind::launchDaemon ? LoginItem::scopeMachine : LoginItem::scopeUser;
    if (kind != Kind::loginApp) {
        i.label = name.toLower() + QStringLiteral(".service");
        i.path = id;
        i.program = QStringLiteral("/usr/bin/") + name.toLower();
    }
    return i;
}

// The date is fixed and in UTC, so it does not depend on when a picture is taken; backups differ
// only in the minute, which must lie between 0 and 59.
LoginItemBackup backup(const QString& original, const QString& label, int minutes)
{
    LoginItemBackup b;
    b.id = QUuid::createUuid();
    b.originalPath = original;
    b.label = label;
    b.date = QDateTime(QDate(2025, 3, 14), QTime(9, minutes), Qt::UTC);
    return b;
}

// One view with everything it depends on. The service callbacks capture `this`, so a Screen must
// stay where it was made and must not be copied. The order of the members matters: `tree` comes
// before `history` and `store` before `prefs`, as the later ones are built from the earlier.
struct Screen {
    TestTree tree;
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.test") };
    Preferences prefs { store };
    HistoryStore history { tree.path("history.json") };
    FakeScreenHost host;
    // Shared by loads and switches, while reading background tasks has a gate of its own. The
    // gates act only on calls that began with the matching hold flag set.
    Gate gate;
    Gate btmGate;
    bool holdLoad = false;
    bool holdSwitch = false;
    bool holdDump = false;
    LoginItems::Inventory inventory;
    QList<LoginItemBackup> backups;
    Shell::Result dump { 0, {}, {} };
    QStringList calls;
    QHash<QString, ActionResult> answers;
    int loads = 0;
    LoginItemsView* view = nullptr;

    // Actions are logged before they wait or answer, so a held call already shows in `calls`.
    // Apart from removeBackup, the fakes leave the tables as they are: a removed item is back
    // after the next reload unless the test edits the inventory.
    Screen()
    {
        LoginItemsModel::Services s;
        s.loadAll = [this]() -> QCoro::Task<LoginItems::Inventory> {
            ++loads;
            // The load is counted before it waits, so `loads` tells how many were started, not how
            // many finished.
            if (holdLoad)
                co_await qCoro(&gate, &Gate::opened);
            LoginItems::Inventory copy = inventory;
            co_return copy;
        };
        s.dumpBackgroundTasks = [this]() -> QCoro::Task<Shell::Result> {
            if (holdDump)
                co_await qCoro(&btmGate, &Gate::opened);
            Shell::Result copy = dump;
            co_return copy;
        };
        s.loadBackups = [this] { return backups; };
        s.removeBackup = [this](LoginItemBackup b) {
            calls << QStringLiteral("removeBackup ") + b.label;
            backups.removeIf([&](const LoginItemBackup& x) { return x.id == b.id; });
        };
        s.restore = [this](LoginItemBackup b) -> QCoro::Task<LoginItems::RestoreResult> {
            calls << QStringLiteral("restore ") + b.label;
            // Succeeds without dropping the backup from the table, so the same row can be used for
            // a deletion afterwards.
            co_return LoginItems::RestoreResult { true, {} };
        };
        s.setEnabled = [this](LoginItem i, bool on) -> QCoro::Task<ActionResult> {
            calls << QStringLiteral("set %1 %2").arg(i.id).arg(on);
            if (holdSwitch)
                co_await qCoro(&gate, &Gate::opened);
            co_return ActionResult { true, QStringLiteral("已更新服务状态"), {} };
        };
        s.remove = [this](LoginItem i) -> QCoro::Task<ActionResult> {
            calls << QStringLiteral("remove ") + i.id;
            co_return ActionResult { true, QStringLiteral("已移除"), {} };
        };
        s.removeLoginApp = [this](QString name, std::optional<Path>) -> QCoro::Task<ActionResult> {
            calls << QStringLiteral("removeApp ") + name;
            co_return ActionResult { true, QStringLiteral("已移除"), {} };
        };
        // Logs one line per item, so the log shows exactly which ones a confirmed cleanup took,
        // and reports success for each.
        s.removeSystemItems = [this](QList<LoginItem> items) -> QCoro::Task<QHash<QString, ActionResult>> {
            QHash<QString, ActionResult> out;
            for (const LoginItem& i : items) {
                calls << QStringLiteral("batch ") + i.id;
                out.insert(i.id, { true, QStringLiteral("已移除"), {} });
            }
            co_return out;
        };
        s.addLoginApp = [this](QString path) -> QCoro::Task<ActionResult> {
            calls << QStringLiteral("add ") + path;
            co_return ActionResult { true, QStringLiteral("已添加"), {} };
        };
        s.history = &history;
        // The model is handed to the view and not deleted here.
        view = new LoginItemsView(host, prefs, new LoginItemsModel(s));
        view->resize(980, 800);
    }
    // The body of a destructor runs before the members are destroyed, so the view goes while the
    // host, the preferences and the tables behind its callbacks still exist.
    ~Screen() { delete view; }
    LoginItemsModel& model() const { return *view->model(); }
    LoginRows& rows() const { return *view->list()->rows(); }
    // Waits until the window is up and the first load has finished. With `holdLoad` set that load
    // would never end, so such a test has to call view->show() itself.
    void show()
    {
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QTRY_VERIFY(!model().loading());
    }
    // Looks only at item rows, as headers, boxes and backups carry no such id. Gives -1 when the
    // item is filtered out or gone. The number holds until the rows change, so look it up again
    // after a reload or a filter.
    int rowOf(const QString& id) const
    {
        for (int i = 0; i < rows().rowCount(); ++i) {
            if (rows().row(i).kind == RowKind::item && rows().row(i).item.id == id)
                return i;
        }
        return -1;
    }
    // Scrolls first because the click goes to a point in the viewport: the part's centre is only
    // right, and only hit, once the row is in sight.
    void click(int row, Part part) const
    {
        view->list()->scrollTo(rows().index(row));
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->list()->partCenter(row, part));
    }
    // Null while no confirmation is open, which tests use to check that an action went through
    // unasked.
    ConfirmAlert* alert() const { return view->confirmation()->alert(); }
    // Pending layout and paint events are handled first, so the picture shows the state after the
    // last change.
    void save(const QString& name) const
    {
        QCoreApplication::processEvents();
        view->grab().save(artifactsDir() + u'/' + name);
    }
};

// Two login applications, two agents and one daemon. Exactly one, "Gone", is broken, and it is
// also the only disabled one, which gives "4 / 5" in the count line. Tests rely on the order as
// well: Sync is items()[2]. Only Sync carries "Cloud Drive", so that text finds a single row.
QList<LoginItem> threeKinds()
{
    LoginItem notes = item("app:Notes", "Notes", Kind::loginApp);
    notes.path = QStringLiteral("/usr/share/applications/notes.desktop");
    LoginItem hidden = item("app:Tray", "Tray", Kind::loginApp);
    hidden.hidden = true;
    hidden.appName = QStringLiteral("Tray Helper");
    LoginItem sync = item("/home/u/.config/systemd/user/sync.service", "Sync", Kind::launchAgent);
    sync.pid = 4242;
    sync.keepAlive = true;
    sync.appName = QStringLiteral("Cloud Drive");
    LoginItem gone = item("/home/u/.config/systemd/user/gone.service", "Gone", Kind::launchAgent);
    gone.brokenReason = LoginItem::BrokenReason::missingProgram;
    gone.enabled = false;
    LoginItem daemon = item("/etc/systemd/system/backupd.service", "Backupd", Kind::launchDaemon);
    daemon.signature = QStringLiteral("Debian");
    return { notes, hidden, sync, gone, daemon };
}

} // namespace

// Each test makes its own Screen, or its own view in the last one, and the profile is set anew
// every time; the fonts are installed once for the whole run, before the first view is built.
class TestLoginItemsView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kit::installFonts(); }
    void init() { platform::Profile::setCurrent(platform::Profile::linux()); }
    void cleanup() { platform::Profile::resetCurrent(); }

    void loadingAndReload()
    {
        Screen s;
        // Set before the view is shown, because showing it starts the first load.
        s.holdLoad = true;
        s.inventory.items = threeKinds();
        s.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.view));
        QVERIFY(s.view->showsLoadingState());
        QVERIFY(s.view->headerSpinner()->isVisible());
        QVERIFY(!s.view->reloadButton()->isEnabled());
        s.gate.open();
        QTRY_VERIFY(!s.view->showsLoadingState());
        // Four of five, since "Gone" is switched off.
        QCOMPARE(s.view->countLine()->text(), QStringLiteral("已启用 4 / 5 项"));

        // A reload over a filled list keeps it and holds back the filtered empty state.
        s.model().setFilter(Filter::daemons);
        // The only daemon does not match "zzz", so the filtered empty state appears; it must be
        // there first for its disappearance during the reload to mean something.
        s.model().setQuery(QStringLiteral("zzz"));
        QVERIFY(s.rows().find(RowKind::filteredEmpty) >= 0);
        // `holdLoad` is still set, so this load waits again: having opened the gate once does not
        // let later calls through.
        s.view->reloadButton()->click();
        QVERIFY(!s.view->showsLoadingState());
        QVERIFY(s.view->headerSpinner()->isVisible());
        QCOMPARE(s.rows().find(RowKind::filteredEmpty), -1);
        s.gate.open();
        QTRY_VERIFY(!s.model().loading());
        // The first load and the one from the button.
        QCOMPARE(s.loads, 2);

        // Shown again with a filled list: no reload.
        s.view->hide();
        // Showing loads only while the list is empty, so the count stays at two.
        s.view->show();
        QCOMPARE(s.loads, 2);
    }

    // Walks one view from nothing at all to backups only to a full list, checking which blocks are
    // shown and which empty text goes with them.
    void blocksAndEmptyStates()
    {
        Screen s;
        s.show();
        // No items, no backups: the background section, then "没有找到登录项".
        QCOMPARE(s.rows().row(0).kind, RowKind::btmHeader);
        // The section for background tasks is there even without a login item; its box stands in
        // for the list that has not been read yet.
        QCOMPARE(s.rows().row(1).kind, RowKind::btmBox);
        QCOMPARE(s.rows().row(s.rows().rowCount() - 1).kind, RowKind::nothingFound);
        for (CountChip* chip : s.view->chips())
            QCOMPARE(chip->count(), 0);
        QCOMPARE(s.view->countLine()->text(), QStringLiteral("已启用 0 / 0 项"));
        QVERIFY(!s.view->brokenBanner()->isVisible());

        // Backups but no items: the backup section and no nothing-found state.
        s.backups = { backup("/etc/systemd/system/a.service", "a.service", 1) };
        s.model().refresh();
        // The refresh above is not awaited, so the header is polled for.
        QTRY_COMPARE(s.rows().find(RowKind::backupHeader) >= 0, true);
        QCOMPARE(s.rows().find(RowKind::nothingFound), -1);

        s.inventory.items = threeKinds();
        QCoro::waitFor(s.model().refresh());
        QCOMPARE(s.rows().row(0).kind, RowKind::kindHeader);
        QVERIFY(s.rows().row(0).itemKind == Kind::loginApp);
        // With the broken filter the title speaks of broken items even though a search is active
        // too; the second line then mentions both.
        s.model().setFilter(Filter::broken);
        s.model().setQuery(QStringLiteral("nothing"));
        auto texts = LoginItemsView::filteredEmptyTexts(s.model());
        QCOMPARE(texts.first, QStringLiteral("没有失效登录项"));
        QCOMPARE(texts.second, QStringLiteral("没有符合当前搜索与筛选条件的项目"));
        s.model().setFilter(Filter::agents);
        s.model().setQuery(QString());
        s.model().setQuery(QStringLiteral("zz"));
        QCOMPARE(LoginItemsView::filteredEmptyTexts(s.model()).first, QStringLiteral("没有匹配的登录项"));
        // The empty state takes the place of the first kind header at the top of the list.
        QCOMPARE(s.rows().row(0).kind, RowKind::filteredEmpty);
        s.model().setQuery(QString());
        s.model().setFilter(Filter::daemons);
        // Asked for directly although a daemon would match here: the query is empty, so the hint
        // suggests changing the filter instead of blaming a search.
        QCOMPARE(LoginItemsView::filteredEmptyTexts(s.model()).second, QStringLiteral("可以切换筛选条件或清空搜索"));
    }

    void chipsSearchAndBanners()
    {
        Screen s;
        s.inventory.items = threeKinds();
        s.show();
        // In the order of the chips: all, broken, then the three kinds. The kinds add up to the
        // first number, 2 + 2 + 1 = 5, while the broken one is counted twice, once as broken and
        // once under its kind.
        const QList<int> counts { 5, 1, 2, 2, 1 };
        for (int i = 0; i < 5; ++i)
            QCOMPARE(s.view->chips()[i]->count(), counts[i]);
        // Upper case on purpose: it has to match "Cloud Drive". The text reaches the model with
        // each key, so no waiting is needed.
        QTest::keyClicks(s.view->searchField(), QStringLiteral("CLOUD"));
        QCOMPARE(s.model().query(), QStringLiteral("CLOUD"));
        QCOMPARE(s.model().filteredItems().size(), 1);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(s.view->chips()[i]->count(), counts[i]); // the search never reaches the chips

        // The broken banner counts every broken item, whatever the filter and search hide.
        QVERIFY(s.view->brokenBanner()->isVisible());
        QCOMPARE(
            s.view->brokenBanner()->message(), QStringLiteral("发现 1 个失效登录项，指向的程序或关联应用已不存在"));
        QVERIFY(s.view->onlyBrokenButton()->isVisible());
        s.view->onlyBrokenButton()->click();
        QVERIFY(s.model().filter() == Filter::broken);
        QVERIFY(s.view->chips()[1]->isSelected());
        // Once the list shows only broken items the button has nothing left to do, so it hides
        // while the banner's count remains valid.
        QVERIFY(!s.view->onlyBrokenButton()->isVisible());

        // Both banners at once, the error first; each closes its own text only.
        s.model().setErrorText(QStringLiteral("无法读取"));
        // Set after the error, so the error standing above it comes from the layout and not from
        // the order in which the texts arrived.
        s.model().setNotice(QStringLiteral("已更新服务状态"));
        QVERIFY(s.view->errorBanner()->isVisible());
        QVERIFY(s.view->noticeBanner()->isVisible());
        QVERIFY(s.view->errorBanner()->y() < s.view->noticeBanner()->y());
        QCOMPARE(s.view->errorBanner()->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
        s.view->noticeBanner()->button()->click();
        QCOMPARE(s.model().notice(), std::nullopt);
        QCOMPARE(s.model().errorText(), QStringLiteral("无法读取"));
    }

    // Covers the way from the trash button to the service: a click only fills pendingRemoval() and
    // opens the alert, and nothing may be logged before the alert is confirmed.
    void removalConfirmation()
    {
        Screen s;
        s.inventory.items = threeKinds();
        s.show();
        const int notes = s.rowOf(QStringLiteral("app:Notes"));
        s.click(notes, Part::trash);
        QVERIFY(s.view->pendingRemoval());
        QCOMPARE(s.view->pendingRemoval()->id(), QStringLiteral("app:Notes"));
        QVERIFY(s.alert());
        QCOMPARE(s.alert()->titleLabel()->text(), QStringLiteral("移除「Notes」？"));
        QCOMPARE(s.alert()->messageLabel()->text(), QStringLiteral("只是从登录项中移除，不会删除应用本体。"));
        QVERIFY(s.calls.isEmpty());
        s.alert()->cancelButton()->click();
        // Cancelling clears the pending removal a little later, so it is awaited; the log must
        // still be empty then.
        QTRY_VERIFY(!s.view->pendingRemoval());
        QVERIFY(s.calls.isEmpty());

        const int daemon = s.rowOf(QStringLiteral("/etc/systemd/system/backupd.service"));
        s.click(daemon, Part::trash);
        // A service's text differs from a login application's, since here a configuration file is
        // deleted and the service stopped.
        QCOMPARE(s.alert()->messageLabel()->text(),
            QStringLiteral("会删除后台服务的配置文件并停止运行，需要时可由应用重新创建。"));
        s.alert()->confirm();
        QTRY_COMPARE(s.calls, (QStringList { "remove /etc/systemd/system/backupd.service" }));

        // With the preference off a row's trash removes at once; "移除全部失效项" still asks.
        s.prefs.setConfirmBeforeClean(false);
        // The daemon's removal is followed by a reload that puts all rows back, as the inventory
        // was not edited. The row is looked up afresh afterwards.
        QTRY_VERIFY(s.rowOf(QStringLiteral("app:Notes")) >= 0);
        s.calls.clear();
        s.click(s.rowOf(QStringLiteral("app:Notes")), Part::trash);
        QTRY_COMPARE(s.calls, (QStringList { "removeApp Notes" }));
        // The preference only governs removing a single row.
        QVERIFY(!s.alert());
        s.calls.clear();
        s.view->removeAllBrokenButton()->click();
        QVERIFY(s.alert());
        // A fixed id instead of an item's, since this request stands for the whole list.
        QCOMPARE(s.view->pendingRemoval()->id(), QStringLiteral("all-broken"));
        QCOMPARE(s.alert()->titleLabel()->text(), QStringLiteral("移除全部失效登录项？"));
        QVERIFY(s.alert()->messageLabel()->text().endsWith(
            QStringLiteral("将移除以下 1 项：\n· Gone（/home/u/.config/systemd/user/gone.service）")));
        QVERIFY(s.calls.isEmpty());
        // An item that turns broken while the alert is open is not among what the user confirmed.
        LoginItem later = item("/home/u/.config/systemd/user/later.service", "Later", Kind::launchAgent);
        // Added to the inventory while the alert is open, then loaded, so the model knows two
        // broken items but the alert still names one.
        later.brokenReason = LoginItem::BrokenReason::missingProgram;
        s.inventory.items.append(later);
        QCoro::waitFor(s.model().refresh());
        QCOMPARE(s.model().removableBroken().size(), 2);
        s.alert()->confirm();
        // Only "Gone" is sent: the ids were fixed when the alert opened and are not gathered again
        // on confirming.
        QTRY_COMPARE(s.calls, (QStringList { "batch /home/u/.config/systemd/user/gone.service" }));
    }

    // The confirmation names each item with the file it comes from; a long list ends with how many more.
    void removeAllBrokenListsTheItems()
    {
        // Taken from the profile and not written out, so the shortened "~" path below comes out
        // the same for whoever runs the test.
        const Path home = platform::Profile::current().home();
        QList<LoginItem> items;
        LoginItem entry = item("app:x", "User folders update", Kind::loginApp);
        // Has both an entry file and a program path; the message must name the entry file, because
        // that is where the item comes from.
        entry.entryFile = Path("/etc/xdg/autostart/xdg-user-dirs.desktop");
        entry.path = QStringLiteral("/usr/bin/xdg-user-dirs-update");
        items << entry;
        LoginItem unit = item("u", "Sync", Kind::launchAgent);
        // The item's path is just "u"; the configuration file set here wins over it and is shown
        // with the home directory shortened.
        unit.plistURL = home / ".config/systemd/user/sync.service";
        items << unit;
        LoginItem listed = item("app:Mail", "Mail", Kind::loginApp); // the other platform's: its application
        listed.path = QStringLiteral("/Applications/Mail.app");
        items << listed;
        QString message = LoginItemsView::removeAllBrokenMessage(items);
        QStringList lines = message.split(u'\n');
        // The first line, a general sentence, is skipped; the second gives the count and each
        // further line one item.
        QCOMPARE(lines.mid(1),
            (QStringList { "将移除以下 3 项：", "· User folders update（/etc/xdg/autostart/xdg-user-dirs.desktop）",
                "· Sync（~/.config/systemd/user/sync.service）", "· Mail（/Applications/Mail.app）" }));
        // Three items plus nine make twelve, two more than the ten that are listed by name.
        for (int i = 0; i < 9; ++i)
            items << item(QString::number(i), QStringLiteral("Job %1").arg(i), Kind::launchAgent);
        lines = LoginItemsView::removeAllBrokenMessage(items).split(u'\n');
        // One opening line, one line with the count, ten items and one closing line for the other
        // two.
        QCOMPARE(lines.size(), 1 + 1 + 10 + 1);
        QCOMPARE(lines[1], QStringLiteral("将移除以下 12 项："));
        QCOMPARE(lines.last(), QStringLiteral("以及其他 2 项"));
    }

    // First a held switch on one row, to see what is blocked while it waits, then a switch in a
    // scrolled list, to see that the update leaves the position alone.
    void switchesAndBusyRows()
    {
        Screen s;
        s.inventory.items = threeKinds();
        s.show();
        const int sync = s.rowOf(QStringLiteral("/home/u/.config/systemd/user/sync.service"));
        QVERIFY(s.view->list()->partRect(s.rowOf(QStringLiteral("app:Notes")), Part::toggle).isEmpty()); // no switch
        // The label names what a click would do, so an enabled item says that it will be turned
        // off.
        QCOMPARE(LoginListView::toggleLabel(s.rows().row(sync).item), QStringLiteral("停用 Sync"));
        s.holdSwitch = true;
        s.click(sync, Part::toggle);
        // Index 2 is Sync. The row already shows the new state although the service has not
        // answered.
        QVERIFY(!s.model().items()[2].enabled);
        QVERIFY(!s.view->list()->partEnabled(sync, Part::toggle));
        QVERIFY(!s.view->list()->partEnabled(sync, Part::trash));
        s.save(QStringLiteral("loginitems-busy.png"));
        s.click(sync, Part::toggle); // dropped while busy
        s.click(sync, Part::trash);
        // One call only: the second switch and the trash click, both made while the row was busy,
        // reached neither the service nor an alert.
        QCOMPARE(s.calls, (QStringList { "set /home/u/.config/systemd/user/sync.service 0" }));
        s.gate.open();
        QTRY_VERIFY(s.model().busy().isEmpty());
        QCOMPARE(s.model().notice(), QStringLiteral("已更新服务状态"));
        QVERIFY(s.view->list()->partEnabled(sync, Part::toggle));

        // A switch further down keeps the list where the user scrolled it.
        s.view->resize(980, 420);
        // The smaller window makes the list longer than its viewport; the events are handled so
        // that the scroll range is up to date.
        QCoreApplication::processEvents();
        QScrollBar* bar = s.view->list()->verticalScrollBar();
        // Without a scroll range the comparison at the end would hold for any behaviour.
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        const int scrolled = bar->value();
        s.holdSwitch = false;
        const int daemon = s.rowOf(QStringLiteral("/etc/systemd/system/backupd.service"));
        // Not through click(), whose scrollTo() could move the list and spoil the position being
        // tested.
        QTest::mouseClick(
            s.view->list()->viewport(), Qt::LeftButton, {}, s.view->list()->partCenter(daemon, Part::toggle));
        QTRY_VERIFY(s.calls.contains(QStringLiteral("set /etc/systemd/system/backupd.service 0")));
        QTRY_VERIFY(s.model().busy().isEmpty());
        QCOMPARE(bar->value(), scrolled);
    }

    // Takes the section through its states: not read, reading, read with results and read without.
    // The box and the read button show that there is nothing listed yet, and both come back after
    // a failed read.
    void backgroundSection()
    {
        Screen s;
        s.inventory.items = threeKinds();
        s.show();
        const int header = s.rows().find(RowKind::btmHeader);
        QVERIFY(!s.view->list()->partRect(header, Part::read).isEmpty());
        // The whole button lies inside its row, which clips what it paints: no edge is cut.
        const QRectF read = s.view->list()->partRect(header, Part::read);
        // The row's rectangle in the viewport, the same coordinates as partRect(), so the two can
        // be compared directly. On failure the message prints both vertical extents.
        const QRect rowRect = s.view->list()->visualRect(s.view->list()->model()->index(header, 0));
        QVERIFY2(QRectF(rowRect).contains(read),
            qPrintable(QStringLiteral("%1 %2 / %3 %4")
                           .arg(read.top())
                           .arg(read.bottom())
                           .arg(rowRect.top())
                           .arg(rowRect.bottom())));
        s.save(QStringLiteral("loginitems-background-header.png"));
        QVERIFY(s.rows().find(RowKind::btmBox) >= 0);
        // Here the read is a plain listing: neither the button nor the box promises an authorisation prompt.
        QCOMPARE(LoginListDelegate::readTitle(), QStringLiteral("读取后台服务"));
        QVERIFY(!LoginListDelegate::backgroundBoxText().contains(QStringLiteral("授权框")));
        QVERIFY(LoginListDelegate::backgroundBoxText().contains(QStringLiteral("无需管理员授权")));
        // Switched for this one comparison only. The rest of the test expects the Linux texts and
        // buttons, so the profile is put back right after.
        platform::Profile::setCurrent(platform::Profile::macos());
        QCOMPARE(LoginListDelegate::readTitle(), QStringLiteral("读取后台项（需授权）"));
        platform::Profile::setCurrent(platform::Profile::linux());
        s.holdDump = true;
        // The first task points to /bin/sh, which exists, the second to a path that does not. The
        // second must therefore be marked as missing its target and move ahead of the first.
        s.dump = { 0,
            QStringLiteral(
                " #1:\n Name: Print spooler\n Type: daemon (0x10)\n Disposition: [enabled]\n URL: file:///bin/sh\n"
                " #2:\n Name: Gone tool\n Type: agent\n Disposition: [disabled]\n URL: file:///opt/gone/tool\n"),
            {} };
        // The dump is held, so everything up to the gate shows the section in the middle of a
        // read.
        s.click(header, Part::read);
        QVERIFY(s.model().btmLoading());
        QVERIFY(s.view->list()->partRect(header, Part::read).isEmpty()); // the spinner stands there
        QVERIFY(s.rows().find(RowKind::btmBox) >= 0); // the box stays while reading
        s.btmGate.open();
        QTRY_VERIFY(!s.model().btmLoading());
        QCOMPARE(s.rows().find(RowKind::btmBox), -1);
        QVERIFY(s.rows().find(RowKind::btmFootnote) >= 0);
        const int first = s.rows().find(RowKind::btmRow);
        // Second in the dump but first in the list.
        QCOMPARE(s.rows().row(first).task.name, QStringLiteral("Gone tool")); // missing target first
        QVERIFY(s.rows().row(first).task.targetMissing);
        // No read button and, here, no settings button once items are listed.
        QVERIFY(s.view->list()->partRect(s.rows().find(RowKind::btmHeader), Part::read).isEmpty());

        // A read that yields nothing brings back the box and the button.
        s.holdDump = false;
        // The status alone makes the read fail; the text of the earlier dump is still there. The
        // hold was lifted just before, as the wait below would not return otherwise.
        s.dump.status = 1;
        QCoro::waitFor(s.model().loadBackgroundTasks());
        QVERIFY(s.rows().find(RowKind::btmBox) >= 0);
        QVERIFY(!s.view->list()->partRect(s.rows().find(RowKind::btmHeader), Part::read).isEmpty());
    }

    void backups()
    {
        Screen s;
        s.inventory.items = threeKinds();
        s.backups
            = { backup("/etc/systemd/system/backupd.service", "", 5), backup("/etc/systemd/system/x.service", "x", 2) };
        s.show();
        int row = s.rows().find(RowKind::backupRow);
        QCOMPARE(LoginListDelegate::backupName(s.rows().row(row).backup), QStringLiteral("backupd.service"));
        s.click(row, Part::deleteBackup);
        QVERIFY(s.alert());
        QCOMPARE(s.alert()->titleLabel()->text(), QStringLiteral("删除备份「backupd.service」？"));
        QCOMPARE(s.alert()->messageLabel()->text(), QStringLiteral("删除后将无法再恢复这个服务配置。"));
        QCOMPARE(s.alert()->confirmButton()->text(), QStringLiteral("删除"));
        // The alert is open and nothing has been deleted yet.
        QVERIFY(s.calls.isEmpty());
        s.alert()->confirm();
        // The deletion ends some time after the click, so the shorter list is awaited.
        QTRY_COMPARE(s.model().backups().size(), 1);

        // From here on a deletion runs without an alert, just like removing a row.
        s.prefs.setConfirmBeforeClean(false);
        row = s.rows().find(RowKind::backupRow);
        s.click(row, Part::restore);
        QTRY_VERIFY(s.calls.contains(QStringLiteral("restore x")));
        // The row is looked up again because the restore reloaded the list. The fake kept the
        // backup, so there is still one to delete.
        s.click(s.rows().find(RowKind::backupRow), Part::deleteBackup);
        QTRY_VERIFY(s.model().backups().isEmpty());
        QCOMPARE(s.rows().find(RowKind::backupHeader), -1); // the last one takes the section with it
    }

    // Checks the texts of a row straight from the delegate, without a view. The title parts are
    // compared as a whole list, so a missing, extra or misplaced one fails the test.
    void rowTexts()
    {
        using Look = LoginListDelegate::TitlePart::Look;
        auto texts = [](const LoginItem& i) {
            QStringList out;
            for (const auto& part : LoginListDelegate::titleParts(i))
                out << part.text;
            return out;
        };
        // Name, label and application name are all the same here, and the title must say it once.
        LoginItem same = item("/u/a", "Sync", Kind::launchAgent);
        same.label = QStringLiteral("Sync");
        same.appName = QStringLiteral("Sync");
        QCOMPARE(texts(same), (QStringList { "Sync", "开机启动" }));
        // A differing application name becomes the title, and the item's own name moves to second
        // place in the quieter look.
        same.appName = QStringLiteral("Cloud Drive");
        QCOMPARE(texts(same), (QStringList { "Cloud Drive", "Sync", "开机启动" }));
        QVERIFY(LoginListDelegate::titleParts(same)[1].look == Look::subName);
        // A unit named by its description shows its file; an autostart entry its file name.
        LoginItem unit = item("/s/man-db.timer", "Daily man-db regeneration", Kind::launchDaemon);
        // The label differs from the name and so appears as the second part. Being a daemon adds
        // the part for the whole machine.
        unit.label = QStringLiteral("man-db.timer");
        QCOMPARE(texts(unit), (QStringList { "Daily man-db regeneration", "man-db.timer", "本机", "开机启动" }));
        QVERIFY(LoginListDelegate::titleParts(unit)[1].look == Look::subName);
        LoginItem entry = item("app:/etc/xdg/autostart/xdg-user-dirs.desktop", "User folders update", Kind::loginApp);
        entry.desktopId = QStringLiteral("xdg-user-dirs.desktop");
        QCOMPARE(texts(entry), (QStringList { "User folders update", "xdg-user-dirs.desktop", "开机启动" }));
        entry.enabled = false;
        // A disabled entry loses the part about starting at login, and the reason set here adds
        // none of its own to the title.
        entry.notStarting = LoginItem::NotStarting::otherDesktop;
        QCOMPARE(texts(entry), (QStringList { "User folders update", "xdg-user-dirs.desktop" }));
        LoginItem off = item("/u/b", "Off", Kind::launchAgent);
        off.label = QStringLiteral("Off");
        off.enabled = false;
        // Staying alive is shown on its own, even for a disabled item; only the part about
        // starting goes.
        off.keepAlive = true;
        QCOMPARE(texts(off), (QStringList { "Off", "常驻" }));
        LoginItem d = item("/s/d", "D", Kind::launchDaemon);
        d.label = QStringLiteral("D");
        d.pid = 7;
        d.brokenReason = LoginItem::BrokenReason::missingAssociatedApp;
        d.signature = QStringLiteral("Developer ID: X");
        // The full order of the parts: name, scope, start, running process, broken reason,
        // signature. The help text below is read at index 4, the broken reason, so it depends on
        // this order.
        QCOMPARE(
            texts(d), (QStringList { "D", "本机", "开机启动", "运行中 · PID 7", "关联应用已删除", "Developer ID: X" }));
        QCOMPARE(LoginListDelegate::titleParts(d)[4].help, QStringLiteral("该登录项所属的应用已被删除，可放心移除"));

        LoginItem job = item("/u/c", "C", Kind::launchAgent);
        // item() gave it a program; with that emptied the detail line falls back to the path.
        job.program = QString();
        QCOMPARE(LoginListDelegate::detailLine(job), QStringLiteral("/u/c"));
        LoginItem app = item("app:A", "A", Kind::loginApp);
        // Built from the profile's home, so that it can be shortened to "~" on any machine.
        app.path
            = QString::fromStdString(platform::Profile::current().home().native()) + QStringLiteral("/Apps/a.AppImage");
        QCOMPARE(LoginListDelegate::detailLine(app), QStringLiteral("~/Apps/a.AppImage"));
        // Has no program, path or label, which leaves the dash; with a label set, that is shown
        // instead.
        LoginItem bare = item("app:B", "B", Kind::loginApp);
        QCOMPARE(LoginListDelegate::detailLine(bare), QStringLiteral("—"));
        bare.label = QStringLiteral("b.label");
        QCOMPARE(LoginListDelegate::detailLine(bare), QStringLiteral("b.label"));
    }

    // The chooser is replaced by a function, so no file dialog opens. An empty answer stands for a
    // cancelled dialog and must not reach the service.
    void addPanel()
    {
        Screen s;
        s.show();
        s.view->setChooser([](QWidget*) { return std::optional<Path>(); });
        s.view->addButton()->click();
        QVERIFY(s.calls.isEmpty());
        s.view->setChooser([](QWidget*) { return std::optional<Path>(Path("/usr/share/applications/x.desktop")); });
        s.view->addButton()->click();
        // The chosen path is passed on as it is, and the notice shows the message the service
        // answered with.
        QTRY_COMPARE(s.calls, (QStringList { "add /usr/share/applications/x.desktop" }));
        QTRY_COMPARE(s.model().notice(), QStringLiteral("已添加"));
    }

    void screenshots()
    {
        // A new Screen for each appearance, so the busy row and the notice of the first picture do
        // not carry over into the second.
        for (Appearance appearance : { Appearance::light, Appearance::dark }) {
            Screen s;
            Theme::setAppearance(s.view, appearance);
            // Taller than the usual size, to get more of the sections into one picture.
            s.view->resize(980, 1180);
            s.inventory.items = threeKinds();
            s.backups = { backup("/etc/systemd/system/backupd.service", "backupd.service", 5),
                backup("/etc/systemd/system/old-agent.service", "", 2) };
            s.dump = { 0,
                QStringLiteral(
                    " #1:\n Name: Print spooler\n Type: daemon (0x10)\n Disposition: [enabled]\n URL: file:///bin/sh\n"
                    " #2:\n Name: Gone tool\n Type: agent\n Disposition: [disabled]\n URL: file:///opt/gone/tool\n"),
                {} };
            s.show();
            QCoro::waitFor(s.model().loadBackgroundTasks());
            // Held so that the picture includes a busy row. The notice is set by hand, as the held
            // switch has not produced one yet.
            s.holdSwitch = true;
            s.click(s.rowOf(QStringLiteral("/home/u/.config/systemd/user/sync.service")), Part::toggle);
            s.model().setNotice(QStringLiteral("已更新服务状态"));
            s.save(appearance == Appearance::dark ? QStringLiteral("loginitems-dark.png")
                                                  : QStringLiteral("loginitems-light.png"));
            // The switch is allowed to finish before the Screen goes out of scope, because its
            // coroutine still uses the gate and tables in it.
            s.gate.open();
            QTRY_VERIFY(s.model().busy().isEmpty());
        }
    }

    // This machine's own autostart entries and units, through the real read side.
    void hostScreen()
    {
        // No model is passed to the view and no table is filled, so what appears depends on the
        // machine. The test therefore checks only that the load ends, and saves a picture to look
        // at.
        FakeScreenHost host;
        platform::DefaultsStore store { QStringLiteral("com.quillotaver.test") };
        Preferences prefs { store };
        QTemporaryDir tools;
        QFile wrapper(tools.filePath("sfltool"));
        QVERIFY(wrapper.open(QIODevice::WriteOnly));
        // A small script that hands its own name and all arguments to the program named by
        // QV_SYS_TOOL. That variable is not set here and has to come from the environment of the
        // run.
        wrapper.write("#!/bin/sh\nexec \"$QV_SYS_TOOL\" sfltool \"$@\"\n");
        wrapper.close();
        // A file written this way is not executable by itself; the script cannot be started
        // without the owner's execute permission.
        wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Set before the view is built, so that its first load already finds the script's
        // directory.
        qputenv("QUILLOTAVER_TOOLS_DIR", tools.path().toUtf8());
        LoginItemsView view(host, prefs);
        view.resize(980, 900);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Real tools can take far longer than the fakes, hence thirty seconds instead of the usual
        // limit.
        QTRY_VERIFY_WITH_TIMEOUT(!view.model()->loading(), 30'000);
        QCoro::waitFor(view.model()->loadBackgroundTasks());
        QCoreApplication::processEvents();
        view.grab().save(artifactsDir() + QStringLiteral("/loginitems-host.png"));
        // The variable belongs to the whole process, so it is removed again; the temporary
        // directory it names goes away with this test.
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
    }
};

QV_TEST_MAIN_WIDGETS(TestLoginItemsView)
#include "test_login_items_view.moc"
