/*
 * Checks LoginItemsModel without touching the system: a table of fake services answers its calls,
 * and the tests compare the model's lists, texts and busy keys with what the fakes logged. A test
 * fills the inventory and answers, builds the model from services(), refreshes it, then runs one
 * action and waits for its coroutine. The fakes read their tables when called, so a table has to
 * be changed before the action that should see it. A gate and a semaphore stop an operation
 * halfway, which lets a test look at the state in between and try a second call.
 */
#include "core/HistoryStore.h"
#include "platform/Profile.h"
#include "startup/LoginItemsModel.h"
#include "support/Gate.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QSemaphore>
#include <QtTest>

#include <qcoro/qcorosignal.h>

#include <atomic>

using namespace qv;
using namespace qv::test;
using Filter = LoginItemsModel::Filter;
using Kind = LoginItem::Kind;
using ActionResult = LoginItems::ActionResult;

namespace {

using qv::test::Gate;

// Only jobs get a label and a path, so a login application is known by its id and name alone. For
// name "A" and kind launchAgent the label is "a.unit" and the path equals the id. The enabled flag
// stays at its default, which the counts below take to be on.
LoginItem item(const QString& id, const QString& name, Kind kind, bool broken = false)
{
    LoginItem i;
    i.id = id;
    i.name = name;
    i.kind = kind;
    i.scope = kind == Kind::launchDaemon ? LoginItem::scopeMachine : LoginItem::scopeUser;
    if (kind != Kind::loginApp) {
        i.label = name.toLower() + QStringLiteral(".unit");
        i.path = id;
    }
    if (broken)
        i.brokenReason = LoginItem::BrokenReason::missingProgram;
    return i;
}

// Fake services that record what they were asked and answer from tables.
struct Fake {
    // Must stay above `history`: members are initialised in the order they are declared, and the
    // history's path comes from this tree.
    TestTree tree;
    HistoryStore history { tree.path("history.json") };
    LoginItems::Inventory inventory;
    // An id without an entry yields a default-constructed result, which the model treats as a
    // failure without a message. Tests use this to make an action fail simply by adding nothing.
    QHash<QString, ActionResult> answers; // by id, or "app:" + name for login applications
    QList<LoginItemBackup> backups;
    Shell::Result dump { 0, {}, {} };
    // Holds a dump or a restore while `hold` is set. The flag is read once as the call starts, so
    // clearing it later does not free a call that already waits; only opening the gate does.
    Gate gate;
    bool hold = false;
    int loads = 0;
    int dumps = 0;
    int restores = 0;
    // Atomic because the deletion callback counts on a pool thread while the test reads the value
    // on its own.
    std::atomic<int> backupRemovals = 0;
    QSemaphore* holdBackupRemoval = nullptr; // runs on the I/O pool: held there until released
    QStringList calls;
    QList<QList<LoginItem>> batches;
    LoginItems::RestoreResult restoreAnswer { true, {} };
    // What `items` held when the reload after a removal began.
    QList<QStringList> itemsAtLoad;
    // Set only by a test that wants `itemsAtLoad`; while it is null a load records no ids.
    LoginItemsModel* model = nullptr;

    LoginItemsModel::Services services()
    {
        LoginItemsModel::Services s;
        s.loadAll = [this]() -> QCoro::Task<LoginItems::Inventory> {
            ++loads;
            if (model) {
                QStringList ids;
                // Reads the model while its own reload is starting, so the snapshot shows whether
                // the removed rows had already gone before the new inventory arrived.
                for (const LoginItem& i : model->items())
                    ids << i.id;
                itemsAtLoad << ids;
            }
            LoginItems::Inventory copy = inventory;
            co_return copy;
        };
        s.dumpBackgroundTasks = [this]() -> QCoro::Task<Shell::Result> {
            ++dumps;
            if (hold)
                co_await qCoro(&gate, &Gate::opened);
            Shell::Result copy = dump;
            co_return copy;
        };
        s.loadBackups = [this] { return backups; };
        // A plain blocking function, not a coroutine. It counts first and deletes last, so a held
        // call is already counted while the backup is still in the table. Run on the test's thread
        // it would block forever, as the release comes from there.
        s.removeBackup = [this](LoginItemBackup b) {
            ++backupRemovals;
            if (holdBackupRemoval)
                holdBackupRemoval->acquire();
            backups.removeIf([&](const auto& x) { return x.id == b.id; });
        };
        s.restore = [this](LoginItemBackup b) -> QCoro::Task<LoginItems::RestoreResult> {
            ++restores;
            if (hold)
                co_await qCoro(&gate, &Gate::opened);
            // Only a successful restore drops the backup from the table, so the list the model
            // reads afterwards is shorter by one; after a failure the entry is still there to be
            // found.
            if (restoreAnswer.ok)
                backups.removeIf([&](const auto& x) { return x.id == b.id; });
            LoginItems::RestoreResult copy = restoreAnswer;
            co_return copy;
        };
        // The switch state is logged as a digit: turning /u/a off gives "set /u/a 0".
        s.setEnabled = [this](LoginItem i, bool on) -> QCoro::Task<ActionResult> {
            calls << QStringLiteral("set %1 %2").arg(i.id).arg(on);
            ActionResult copy = answers.value(i.id);
            co_return copy;
        };
        s.remove = [this](LoginItem i) -> QCoro::Task<ActionResult> {
            calls << QStringLiteral("remove ") + i.id;
            ActionResult copy = answers.value(i.id);
            co_return copy;
        };
        // Login applications are removed by name, not id, so the answer is looked up under "app:"
        // plus the name: "Dup" finds the entry "app:Dup", the same string the tests use as the
        // item's id.
        s.removeLoginApp = [this](QString name, std::optional<Path>) -> QCoro::Task<ActionResult> {
            calls << QStringLiteral("removeApp ") + name;
            ActionResult copy = answers.value(QStringLiteral("app:") + name);
            co_return copy;
        };
        s.removeSystemItems = [this](QList<LoginItem> items) -> QCoro::Task<QHash<QString, ActionResult>> {
            batches << items;
            QHash<QString, ActionResult> out;
            for (const LoginItem& i : items) {
                // An id without an answer is left out of the result altogether, not reported as
                // failed. The model has to count such a missing entry as a failure, which the
                // "some" case of removeAllBroken relies on.
                if (answers.contains(i.id))
                    out.insert(i.id, answers.value(i.id));
            }
            co_return out;
        };
        s.addLoginApp = [this](QString path) -> QCoro::Task<ActionResult> {
            calls << QStringLiteral("add ") + path;
            ActionResult copy = answers.value(QStringLiteral("add"));
            co_return copy;
        };
        s.history = &history;
        return s;
    }
};

// Keeps the order of the list, so comparing ids also checks the sorting.
QStringList ids(const QList<LoginItem>& items)
{
    QStringList out;
    for (const LoginItem& i : items)
        out << i.id;
    return out;
}

} // namespace

// Each test builds its own Fake and model, so the platform profile is the only state they share.
// It is process-wide, and therefore set before and reset after every test function and data row.
class TestLoginItemsModel : public QObject {
    Q_OBJECT

private slots:
    void init() { platform::Profile::setCurrent(platform::Profile::linux()); }
    void cleanup() { platform::Profile::resetCurrent(); }

    void filterAndSearch_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // The expected order is that of the inventory: the disabled agent comes after the daemon,
        // since filteredItems() does not sort by kind.
        QTest::newRow("empty query") << int(Filter::all) << ""
                                     << QStringList { "app:Notes", "/u/a.service", "/s/d.service", "/u/b.service" };
        // A space is searched for as it is, not trimmed away. It matches "Two words" by name and
        // the other agent by its application name "Cloud Drive".
        QTest::newRow("one space") << int(Filter::all) << " " << QStringList { "/u/a.service", "/u/b.service" };
        QTest::newRow("capitals") << int(Filter::all) << "NOTES" << QStringList { "app:Notes" };
        QTest::newRow("by program") << int(Filter::all) << "bin/sync" << QStringList { "/u/a.service" };
        QTest::newRow("by app name") << int(Filter::all) << "cloud" << QStringList { "/u/a.service" };
        // "/s/" occurs in the daemon's id and path but in no name, label, program or application
        // name, so an empty result shows that paths are not searched.
        QTest::newRow("path only") << int(Filter::all) << "/s/" << QStringList {};
        QTest::newRow("broken") << int(Filter::broken) << "" << QStringList { "/s/d.service" };
        QTest::newRow("agents, no match") << int(Filter::agents) << "zzz" << QStringList {};
    }

    // Every row uses the same four items: a login application, two agents and a broken daemon.
    // Only the list and its groups may change with the filter and query; the counts at the end are
    // therefore the same constants for all rows.
    void filterAndSearch()
    {
        QFETCH(int, filter);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        Fake f;
        LoginItem a = item("/u/a.service", "Sync", Kind::launchAgent);
        a.program = QStringLiteral("/opt/bin/sync");
        a.appName = QStringLiteral("Cloud Drive");
        LoginItem b = item("/u/b.service", "Two words", Kind::launchAgent);
        b.enabled = false;
        f.inventory.items = { item("app:Notes", "Notes", Kind::loginApp), a,
            item("/s/d.service", "Daemon", Kind::launchDaemon, true), b };
        LoginItemsModel model(f.services());
        // A new model counts as loading before anything was asked of it, so a view built on it can
        // show its loading state instead of an empty list.
        QVERIFY(model.loading());
        QCoro::waitFor(model.refresh());
        QVERIFY(!model.loading());
        model.setFilter(Filter(filter));
        model.setQuery(query);
        QCOMPARE(ids(model.filteredItems()), expected);
        // Counts and groups: the search never reaches the counts.
        QCOMPARE(model.count(Filter::all), 4);
        QCOMPARE(model.count(Filter::agents), 2);
        QCOMPARE(model.count(Filter::broken), 1);
        // Three of four: only the agent "Two words" is off. Being broken does not make an item
        // disabled, so the daemon counts here too.
        QCOMPARE(model.enabledCount(), 3);
        QCOMPARE(model.brokenCount(), 1);
        // Groups are built from the filtered items, so their sizes have to add up to the filtered
        // list, including zero when nothing matches.
        int grouped = 0;
        for (const auto& g : model.groups())
            grouped += int(g.items.size());
        QCOMPARE(grouped, expected.size());
    }

    // A kind without items gives no empty group. The names of filters are matched with their case,
    // and an unknown name yields no value instead of falling back to a default.
    void onlyDaemonsGiveOneGroup()
    {
        Fake f;
        f.inventory.items = { item("/s/a", "A", Kind::launchDaemon), item("/s/b", "B", Kind::launchDaemon) };
        LoginItemsModel model(f.services());
        QCoro::waitFor(model.refresh());
        QCOMPARE(model.groups().size(), 1);
        QVERIFY(model.groups()[0].kind == Kind::launchDaemon);
        QCOMPARE(LoginItemsModel::filterFromString(QStringLiteral("daemons")), Filter::daemons);
        QCOMPARE(LoginItemsModel::filterFromString(QStringLiteral("Daemons")), std::nullopt);
    }

    // A switch takes two steps: setEnabledLocally() flips the row at once, then toggle() asks the
    // service and either keeps the new state or puts the old one back.
    void switching()
    {
        Fake f;
        f.inventory.items = { item("/u/a", "A", Kind::launchAgent), item("/s/d", "D", Kind::launchDaemon) };
        LoginItemsModel model(f.services());
        QCoro::waitFor(model.refresh());
        // A copy taken before the flip, so it still says enabled when it is passed to toggle()
        // after the row has changed.
        const LoginItem a = model.items()[0];

        // A failure with an empty message, to reach the model's own fallback text.
        f.answers.insert(a.id, { false, {}, {} });
        model.setEnabledLocally(a, false);
        QVERIFY(!model.items()[0].enabled);
        QCoro::waitFor(model.toggle(a, false));
        QVERIFY(model.items()[0].enabled); // rolled back
        QCOMPARE(model.errorText(), QStringLiteral("操作失败"));

        // The second attempt starts with the error of the first still showing; success has to set
        // the notice and clear that error.
        f.answers.insert(a.id, { true, QStringLiteral("已更新服务状态"), {} });
        model.setEnabledLocally(a, false);
        QCoro::waitFor(model.toggle(a, false));
        QVERIFY(!model.items()[0].enabled);
        QCOMPARE(model.notice(), QStringLiteral("已更新服务状态"));
        QCOMPARE(model.errorText(), std::nullopt);
        QCOMPARE(f.loads, 1); // a switch never reloads

        // A daemon's switch asks for rights: the prompt shows while it waits, and goes with a failure.
        const LoginItem d = model.items()[1];
        QCOMPARE(LoginItemsModel::switchPrompt(d), QStringLiteral("需要管理员权限来调整后台服务。"));
        QCOMPARE(LoginItemsModel::switchPrompt(a), std::nullopt);
        f.answers.insert(d.id, { false, QStringLiteral("已取消授权"), {} });
        // The prompt replaces the notice only while the call runs. After the refusal the text of
        // the earlier successful switch stands again, and the reason appears as the error.
        QCoro::waitFor(model.toggle(d, false));
        QCOMPARE(model.notice(), QStringLiteral("已更新服务状态"));
        QCOMPARE(model.errorText(), QStringLiteral("已取消授权"));
        QVERIFY(model.busy().isEmpty());
    }

    void singleRemoval()
    {
        Fake f;
        // Two login applications of one name share an id: both go.
        f.inventory.items = { item("app:Dup", "Dup", Kind::loginApp), item("app:Dup", "Dup", Kind::loginApp),
            item("/home/u/.config/systemd/user/a.service", "A", Kind::launchAgent) };
        LoginItemsModel model(f.services());
        // From here on each load notes which ids the model holds as it begins.
        f.model = &model;
        QCoro::waitFor(model.refresh());
        // Drops the entry made by the first refresh, so index 0 below belongs to the reload after
        // the removal.
        f.itemsAtLoad.clear();

        f.answers.insert(QStringLiteral("app:Dup"), { true, QStringLiteral("已移除 Dup"), {} });
        // The fake removal leaves the inventory alone, so both entries are taken out by hand
        // before the call; otherwise the reload would bring them back.
        f.inventory.items.removeFirst();
        f.inventory.items.removeFirst();
        QCoro::waitFor(model.remove(model.items()[0]));
        // Only the agent was left when the reload began: the model drops every row with the
        // removed id first and reloads afterwards.
        QCOMPARE(f.itemsAtLoad.value(0), (QStringList { "/home/u/.config/systemd/user/a.service" }));
        QCOMPARE(model.notice(), QStringLiteral("已移除 Dup"));
        QCOMPARE(f.history.records().size(), 1);
        ActivityRecord r = f.history.records()[0];
        QCOMPARE(r.title, QStringLiteral("移除登录项 Dup"));
        QCOMPARE(r.detail, QStringLiteral("从登录项中移除应用"));
        // One record with a count of 1, although two rows went, because one item was asked to be
        // removed. Without a Trash path in the answer there is nothing to restore, hence no map.
        QCOMPARE(r.itemCount, 1);
        QCOMPARE(r.freed, 0);
        QVERIFY(!r.restoreMap);
        QVERIFY(r.kind == ActivityRecord::Kind::loginItem);

        // A user unit that went to the Trash: its restore map names the Trash copy.
        const Path trashed = f.tree.file(QStringLiteral(".local/share/Trash/files/a.service"), 10);
        // Both "Dup" rows are gone, so the agent has moved up to index 0.
        const LoginItem agent = model.items()[0];
        f.answers.insert(agent.id, { true, QStringLiteral("已移除"), QString::fromStdString(trashed.native()) });
        QCoro::waitFor(model.remove(agent));
        // Records are newest first: there are two by now, and index 0 is the one just made.
        r = f.history.records()[0];
        QCOMPARE(r.detail, QStringLiteral("移除后台服务配置 a.unit"));
        QVERIFY(r.restoreMap);
        // The map leads from the original path to the copy in the Trash, the direction in which an
        // undo has to look it up.
        QCOMPARE(r.restoreMap->value(pathFromUtf8(*agent.path)), trashed);

        // A failure records and reloads nothing.
        f.inventory.items = { item("/s/d", "D", Kind::launchDaemon) };
        // No answer was set for /s/d, so its removal fails through the default result.
        QCoro::waitFor(model.refresh());
        const int loads = f.loads;
        QCoro::waitFor(model.remove(model.items()[0]));
        QCOMPARE(model.errorText(), QStringLiteral("操作失败"));
        QCOMPARE(f.loads, loads);
        // Still the two records of the earlier removals.
        QCOMPARE(f.history.records().size(), 2);
        QCOMPARE(model.items().size(), 1);
    }

    // `succeed` lists the ids that get a positive answer, out of three broken ones. An empty
    // notice or error stands for no text at all, and an empty detail for no history record.
    void removeAllBroken_data()
    {
        QTest::addColumn<QStringList>("succeed");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("detail");
        QTest::newRow("all") << QStringList { "app:Gone", "/u/a", "/s/d" } << "已移除 3 个失效登录项"
                             << ""
                             << "移除 3 个失效登录项，失败 0 项";
        // /s/d has no answer, so two of three go. The failure is told in the notice, since the
        // reload after a partial success clears the error text.
        QTest::newRow("some") << QStringList { "app:Gone", "/u/a" } << "已移除 2 个失效登录项，1 项失败"
                              << "" // the reload cleared it
                              << "移除 2 个失效登录项，失败 1 项";
        // With nothing removed there is no notice and no record, only the error.
        QTest::newRow("none") << QStringList {} << ""
                              << "移除失效登录项失败"
                              << "";
    }

    void removeAllBroken()
    {
        QFETCH(QStringList, succeed);
        QFETCH(QString, notice);
        QFETCH(QString, error);
        QFETCH(QString, detail);
        Fake f;
        f.inventory.items
            = { item("app:Gone", "Gone", Kind::loginApp, true), item("/u/a", "A", Kind::launchAgent, true),
                  item("/u/ok", "Fine", Kind::launchAgent), item("/s/d", "D", Kind::launchDaemon, true) };
        f.tree.file(QStringLiteral(".local/share/Trash/files/a"), 1);
        for (const QString& id : succeed) {
            ActionResult r { true, QStringLiteral("ok"), {} };
            // Only this item reports a Trash path, so the record must have a restore map exactly
            // when /u/a is among the successes.
            if (id == QLatin1String("/u/a"))
                r.trashedPath = QString::fromStdString(f.tree.path(".local/share/Trash/files/a").native());
            f.answers.insert(id, r);
        }
        LoginItemsModel model(f.services());
        QCoro::waitFor(model.refresh());
        // A leftover error: it must be gone after a success and replaced by the new one when
        // everything fails.
        model.setErrorText(QStringLiteral("earlier"));
        QCoro::waitFor(model.removeAllBroken());
        QCOMPARE(f.batches.size(), 1);
        // The user agent and the daemon go together in a single call, the login application
        // separately by name. The healthy /u/ok is in neither.
        QCOMPARE(ids(f.batches[0]), (QStringList { "/u/a", "/s/d" })); // the jobs in one call
        QVERIFY(f.calls.contains(QStringLiteral("removeApp Gone")));
        QCOMPARE(model.notice().value_or(QString()), notice);
        QCOMPARE(model.errorText().value_or(QString()), error);
        QVERIFY(model.busy().isEmpty());
        if (detail.isEmpty()) {
            QVERIFY(f.history.records().isEmpty());
        } else {
            QCOMPARE(f.history.records().size(), 1);
            const ActivityRecord& r = f.history.records()[0];
            QCOMPARE(r.title, QStringLiteral("清理失效登录项"));
            QCOMPARE(r.detail, detail);
            QCOMPARE(r.itemCount, int(succeed.size()));
            QCOMPARE(r.restoreMap.has_value(), succeed.contains(QStringLiteral("/u/a")));
        }
    }

    // A confirmed list is removed as listed: an item no longer broken, or broken only since, stays.
    void removesOnlyTheConfirmedBrokenItems()
    {
        Fake f;
        f.inventory.items = { item("/u/a", "A", Kind::launchAgent, true), item("/u/b", "B", Kind::launchAgent, true),
            item("/u/c", "C", Kind::launchAgent, true), item("/u/ok", "Fine", Kind::launchAgent) };
        // All four would be removed successfully, so an item taken by mistake would show up in the
        // batch and the count instead of hiding as a failure.
        for (const char* id : { "/u/a", "/u/b", "/u/c", "/u/ok" })
            f.answers.insert(id, { true, QStringLiteral("ok"), {} });
        LoginItemsModel model(f.services());
        QCoro::waitFor(model.refresh());
        QCOMPARE(ids(model.removableBroken()), (QStringList { "/u/a", "/u/b", "/u/c" }));
        // /u/a and /u/c are both listed and broken. /u/ok is listed but healthy, /u/gone is not in
        // the model, and /u/b is broken but was not listed, so two items remain.
        QCoro::waitFor(model.removeBroken({ "/u/a", "/u/c", "/u/ok", "/u/gone" }));
        QCOMPARE(f.batches.size(), 1);
        QCOMPARE(ids(f.batches[0]), (QStringList { "/u/a", "/u/c" }));
        QCOMPARE(model.notice(), QStringLiteral("已移除 2 个失效登录项"));
    }

    // Without a broken item the call ends early: no service is asked, nothing is reloaded and
    // neither text is set.
    void removeAllBrokenWithNothingToDo()
    {
        Fake f;
        f.inventory.items = { item("/u/ok", "Fine", Kind::launchAgent) };
        LoginItemsModel model(f.services());
        QCoro::waitFor(model.refresh());
        const int loads = f.loads;
        QCoro::waitFor(model.removeAllBroken());
        QVERIFY(f.batches.isEmpty());
        QCOMPARE(f.loads, loads);
        QCOMPARE(model.notice(), std::nullopt);
        QCOMPARE(model.errorText(), std::nullopt);
    }

    void backgroundTasks()
    {
        Fake f;
        f.dump = { 0,
            QStringLiteral(" #1:\n Name: Tool\n Type: daemon\n Disposition: [enabled]\n URL: file:///bin/sh\n"), {} };
        LoginItemsModel model(f.services());
        f.hold = true;
        // A QCoro task starts running when it is called and returns here at its first wait, so the
        // loading flag can be checked without an event loop turn.
        QCoro::Task<> first = model.loadBackgroundTasks();
        QVERIFY(model.btmLoading());
        // Has to return at once. If it waited for the running read this line would hang, since the
        // gate is opened only afterwards.
        QCoro::waitFor(model.loadBackgroundTasks()); // ignored during a read
        QCOMPARE(f.dumps, 1);
        f.gate.open();
        QCoro::waitFor(first);
        QVERIFY(!model.btmLoading());
        QCOMPARE(model.btmItems().size(), 1);
        QCOMPARE(model.btmItems()[0].name, QStringLiteral("Tool"));

        // A failed read empties the list: never a stale one.
        f.hold = false;
        // The dump text is unchanged and would still parse; the non-zero status alone must empty
        // the list. The failure is not shown as an error.
        f.dump.status = 1;
        QCoro::waitFor(model.loadBackgroundTasks());
        QVERIFY(model.btmItems().isEmpty());
        QCOMPARE(model.errorText(), std::nullopt);
    }

    // Follows one backup through a held restore, a failed one and a held deletion, reusing the
    // same model, so each part starts from the texts and list the previous one left.
    void restore()
    {
        Fake f;
        LoginItemBackup b;
        b.id = QUuid::createUuid();
        // A path outside the home directory, which makes the restore need rights and show its
        // prompt.
        b.originalPath = QStringLiteral("/etc/systemd/system/backup.service");
        b.label = QStringLiteral("backup.service");
        f.backups = { b };
        LoginItemsModel model(f.services());
        QCoro::waitFor(model.refresh());
        QCOMPARE(model.backups().size(), 1);

        // Guarded: a second restore while the first waits does nothing.
        f.hold = true;
        // The task has run up to the gate when this returns, so the busy key and the prompt are
        // already in place.
        QCoro::Task<> first = model.restoreBackup(b);
        QVERIFY(model.busy().contains(LoginItemsModel::busyKey(b)));
        QCOMPARE(model.notice(), QStringLiteral("Quillotaver 需要管理员权限来恢复系统后台服务配置。"));
        QCoro::waitFor(model.restoreBackup(b));
        QCOMPARE(f.restores, 1);
        const int loads = f.loads;
        f.gate.open();
        QCoro::waitFor(first);
        QCOMPARE(model.notice(), QStringLiteral("已恢复 backup.service"));
        QVERIFY(model.backups().isEmpty());
        // Exactly one reload, by the first call; the ignored second one adds none.
        QCOMPARE(f.loads, loads + 1);
        QVERIFY(model.busy().isEmpty());

        // A failure without a message.
        f.hold = false;
        f.backups = { b };
        // Puts the backup back into the model directly, without a refresh that would count as
        // another load.
        model.setBackups(f.backups);
        f.restoreAnswer = { false, {} };
        QCoro::waitFor(model.restoreBackup(b));
        QCOMPARE(model.errorText(), QStringLiteral("恢复失败"));
        QCOMPARE(model.backups().size(), 1);
        // The prompt is gone after the failure and the notice of the earlier restore stands again,
        // as with a failed switch.
        QCOMPARE(model.notice(), QStringLiteral("已恢复 backup.service"));
        // A user unit's backup is put back without rights: no prompt.
        b.originalPath
            = QString::fromStdString(f.tree.home().native()) + QStringLiteral("/.config/systemd/user/x.service");
        QCOMPARE(LoginItemsModel::restorePrompt(b), std::nullopt);

        // The deletion runs off the calling thread: while it is held the backup is busy, the list unchanged and a
        // second deletion does nothing; once done, the list is read again.
        QSemaphore removal;
        // The semaphore starts empty, so the deletion stops in the callback until the release
        // below.
        f.holdBackupRemoval = &removal;
        QCoro::Task<> deleting = model.deleteBackup(model.backups()[0]);
        // The path of `b` was changed above while the model's copy kept the old one, yet the key
        // matches: busyKey() does not depend on the original path.
        QVERIFY(model.busy().contains(LoginItemsModel::busyKey(b)));
        QCoro::waitFor(model.deleteBackup(model.backups()[0]));
        QCOMPARE(model.backups().size(), 1);
        removal.release();
        QCoro::waitFor(deleting);
        // One removal, although deleteBackup() was called twice.
        QCOMPARE(f.backupRemovals.load(), 1);
        QVERIFY(model.backups().isEmpty());
        QVERIFY(model.busy().isEmpty());
    }
};

QV_TEST_MAIN_CORE(TestLoginItemsModel)
#include "test_login_items_model.moc"
