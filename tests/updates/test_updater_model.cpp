/*
 * Exercises UpdaterModel from outside: a test fills m_fake and the store, builds a model, runs its
 * actions and compares lists, messages, history records and stored defaults. Results flow from
 * m_fake.results through check() into the model's list, and the actions then take rows of that
 * list. Qt Test calls init() before and cleanup() after every test function and every data row, so
 * no fixture is carried over. A model is built on those fixtures, so a test that wants another
 * store has to replace m_store first. Coroutine calls are either waited for to the end or kept as
 * tasks, to look at the model in mid-action.
 */
#include "UpdaterFixtures.h"
#include "core/AppEvents.h"
#include "platform/Profile.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace qv;
using namespace qv::test;
using Filter = UpdaterModel::Filter;
using Phase = StoreDownloadState::Phase;
using RowPhase = AppStoreAutomation::DownloadStatus::Phase;
using Result = UpdateDownloader::Result;

namespace {

// Shared by m_defaults and the extra DefaultsStore objects some tests open, so that a second
// object reads back what the model has stored through the first.
const QString domain = QStringLiteral("com.quillotaver.updater-test");

} // namespace

// Models are locals of the test functions, so they are gone before cleanup() takes down the stores
// they were built on. A model kept as a member would outlive them.
class TestUpdaterModel : public QObject {
    Q_OBJECT

    std::unique_ptr<TestTree> m_tree;
    // Keeps its file inside m_tree, hence created after the tree and released before it.
    std::unique_ptr<HistoryStore> m_history;
    // Replaced in filterAndIgnore() to make a new model read the stored values afresh.
    std::unique_ptr<platform::DefaultsStore> m_defaults;
    // Holds the simulated App Store and a log of the calls made to it, which tests query with
    // count().
    std::unique_ptr<VirtualStore> m_store;
    FakeServices m_fake;
    // Texts passed to the callback from collect(), in order of arrival. Comparing the whole list
    // also proves that no extra message was sent.
    QStringList m_messages;

    // Without an env the model gets the one of the current m_store, read at the moment of the
    // call. Replacing m_store afterwards would leave the model with the old store's environment.
    std::unique_ptr<UpdaterModel> makeModel(std::optional<AppStoreAutomation::Environment> env = {})
    {
        return std::make_unique<UpdaterModel>(
            m_fake.services(*m_tree, *m_history, *m_defaults, env ? *env : m_store->env()));
    }
    // The callback captures the test object and not the model, so it stays valid when a model is
    // destroyed with actions still pending.
    UpdaterModel::OnMessage collect()
    {
        return [this](const QString& text) { m_messages.append(text); };
    }
    // A model whose list holds these verdicts, as a finished check leaves it.
    std::unique_ptr<UpdaterModel> modelWith(
        const QList<AppUpdate>& results, std::optional<AppStoreAutomation::Environment> env = {})
    {
        // The results stay in m_fake, so a later check() in the same test delivers the same list
        // unless the test sets another one first.
        m_fake.results = results;
        auto model = makeModel(env);
        // Waits until the check has ended, so callers may index updates() straight away.
        QCoro::waitFor(model->check());
        return model;
    }
    // One number per filter in the order of allFilters(): all, available, up to date, unknown,
    // ignored. Comparing them together shows that a row leaving one group turns up in another.
    QList<int> counts(const UpdaterModel& m)
    {
        QList<int> out;
        for (Filter f : UpdaterModel::allFilters())
            out.append(m.count(f));
        return out;
    }
    // Read anew from the history store at each call, so a test sees the records written up to that
    // point.
    QList<ActivityRecord> records() const { return m_history->records(); }

private slots:
    void init()
    {
        // The tree comes first because the history file's path is taken from it.
        m_tree = std::make_unique<TestTree>();
        m_history = std::make_unique<HistoryStore>(m_tree->path("history.json"));
        m_defaults = std::make_unique<platform::DefaultsStore>(domain);
        // No state means a system without an App Store. Tests of the store's route put a store
        // with a state in its place before they build the model.
        m_store = std::make_unique<VirtualStore>(std::nullopt);
        // A fresh object also drops the callbacks of the test before, some of which hold pointers
        // or references to a model that no longer exists.
        m_fake = FakeServices {};
        m_messages.clear();
        // Pins the profile, so the expected texts and routes do not depend on the machine running
        // the test. cleanup() takes the setting back.
        platform::Profile::setCurrent(platform::Profile::linux());
    }
    void cleanup()
    {
        // Undone even when a test fails halfway, as Qt Test still calls cleanup() then. The
        // fixtures go in the reverse order of their creation, the tree last.
        platform::Profile::resetCurrent();
        m_store.reset();
        m_defaults.reset();
        m_history.reset();
        m_tree.reset();
    }

    // ---- Filter and ignore list

    void filterAndIgnore()
    {
        // Four rows cover three statuses, with two of them available, so that ignoring one
        // available row still leaves another to be listed.
        const AppUpdate a = available("Alpha", "2.0");
        const AppUpdate b = verdict("Beta", AppUpdate::Status::upToDate());
        const AppUpdate c = verdict("Gamma", AppUpdate::Status::unknown(QStringLiteral("无法访问更新源")));
        const AppUpdate d = available("Delta", "3.0");
        auto model = modelWith({ a, b, c, d });
        //                          all available upToDate unknown ignored
        QCOMPARE(counts(*model), (QList<int> { 4, 2, 1, 1, 0 }));
        // With something to update the model selects the available filter by itself. The test has
        // not set one.
        QVERIFY(model->filter() == Filter::available);

        // The key joins the bundle identifier and the offered version, so ignoring Alpha holds for
        // 2.0 alone.
        model->ignore(a);
        model->ignore(b); // not available: its key ends in "@"
        QVERIFY(model->ignoredKeys().contains(QStringLiteral("com.example.alpha@2.0")));
        QVERIFY(model->ignoredKeys().contains(QStringLiteral("com.example.beta@")));
        // Alpha moves from available (2 to 1) and Beta from up to date (1 to 0) into ignored. The
        // total stays 4, since ignored rows still count under all.
        QCOMPARE(counts(*model), (QList<int> { 4, 1, 0, 1, 2 }));
        QCOMPARE(model->availableUpdates(), QList<AppUpdate> { d });
        QCOMPARE(model->visibleUpdates(), QList<AppUpdate> { d });
        // Stored sorted, so rewriting the same set leaves the file as it was.
        QCOMPARE(m_defaults->stringListValue(QLatin1String(UpdaterModel::ignoredKeysKey)),
            (QStringList { QStringLiteral("com.example.alpha@2.0"), QStringLiteral("com.example.beta@") }));

        // A newer version of an ignored one is offered again; the old key stays ignored.
        m_fake.results = { available("Alpha", "2.1"), b, c, d };
        QCoro::waitFor(model->check());
        QCOMPARE(counts(*model), (QList<int> { 4, 2, 0, 1, 1 }));

        // A new model reads the stored set back; unignore removes the key from the file at once.
        model.reset();
        // The old model has to go before this line, because it was built on the store object
        // replaced here.
        m_defaults = std::make_unique<platform::DefaultsStore>(domain);
        auto again = modelWith({ a, b });
        // Both keys survived the first model, including Alpha's for 2.0, which matches again
        // because this list offers 2.0.
        QCOMPARE(again->ignoredKeys().size(), 2);
        again->unignore(a);
        // Compared through a new store object on the same domain, so the check does not rest on
        // values m_defaults may hold in memory.
        QCOMPARE(platform::DefaultsStore(domain).stringListValue(QLatin1String(UpdaterModel::ignoredKeysKey)),
            (QStringList { QStringLiteral("com.example.beta@") }));
        // Alpha is available again and Beta still ignored: 2 rows, 1 available, none up to date or
        // unknown, 1 ignored.
        QCOMPARE(counts(*again), (QList<int> { 2, 1, 0, 0, 1 }));
    }

    // Ignored rows are hidden from the lists but still belong to the last known count, and the
    // filter stays on available even though nothing is left to show under it.
    void allAvailableIgnored()
    {
        const AppUpdate a = available("Alpha", "2.0");
        const AppUpdate b = available("Beta", "5");
        // Written before the model exists, with keys made by ignoreKey(), so they have the form
        // the model itself would store.
        m_defaults->setStringList(
            QLatin1String(UpdaterModel::ignoredKeysKey), { UpdaterModel::ignoreKey(a), UpdaterModel::ignoreKey(b) });
        // Connected before the check, because the count is announced while it runs.
        QSignalSpy announced(&AppEvents::shared(), &AppEvents::lastKnownUpdateCountChanged);
        auto model = modelWith({ a, b, verdict("Gamma", AppUpdate::Status::upToDate()) });
        // Alpha and Beta are both ignored and both counted. Gamma is up to date and is not, so the
        // count is 2.
        QCOMPARE(m_defaults->intValue(QLatin1String(UpdaterModel::lastKnownCountKey)), 2);
        QCOMPARE(announced.size(), 1);
        QVERIFY(model->filter() == Filter::available);
        QVERIFY(model->visibleUpdates().isEmpty());
        QVERIFY(model->availableUpdates().isEmpty());

        // No application at all: filter all, count 0, a finished check with its time.
        m_fake.results = {};
        // The same model goes from three rows to none, which shows that filter and count are
        // worked out again at each check and not just at the first.
        QCoro::waitFor(model->check());
        QVERIFY(model->filter() == Filter::all);
        QCOMPARE(m_defaults->intValue(QLatin1String(UpdaterModel::lastKnownCountKey)), 0);
        QVERIFY(model->checked());
        QVERIFY(model->lastCheck().has_value());
    }

    // None of the values is a list made up of strings alone. The mixed array shows that one wrong
    // element voids the list: its valid "com.a@1" is not kept either.
    void badStoredKeys_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::newRow("number") << QJsonValue(5);
        QTest::newRow("mixed array") << QJsonValue(QJsonArray { "com.a@1", 3 });
        QTest::newRow("text") << QJsonValue(QStringLiteral("com.a@1"));
    }
    // Reading must not alter a value of the wrong type. It is replaced as a whole by the next
    // change to the ignore list.
    void badStoredKeys()
    {
        QFETCH(QJsonValue, stored);
        // Has to precede modelWith(), so that the model meets the bad value and not an empty
        // entry.
        m_defaults->set(QLatin1String(UpdaterModel::ignoredKeysKey), stored);
        auto model = modelWith({ available("Alpha", "2.0") });
        QVERIFY(model->ignoredKeys().isEmpty());
        // Read as empty, left as it is until the next ignore rewrites it.
        QCOMPARE(platform::DefaultsStore(domain).value(QLatin1String(UpdaterModel::ignoredKeysKey)), stored);
        // The file then holds Alpha's key alone. Nothing of the bad value is merged in, not even
        // the readable "com.a@1".
        model->ignore(model->updates().first());
        QCOMPARE(platform::DefaultsStore(domain).stringListValue(QLatin1String(UpdaterModel::ignoredKeysKey)),
            QStringList { QStringLiteral("com.example.alpha@2.0") });
    }

    // A check asked for while one is running returns at once, without a second request and without
    // disturbing the first.
    void secondCheckWhileRunning()
    {
        m_fake.results = { available("Alpha", "2.0") };
        // The delay keeps the first check suspended, so the statements up to the wait see the
        // model in the middle of it.
        m_fake.checkAllDelayMs = 50;
        auto model = makeModel();
        // A QCoro task starts running when called and hands back control at its first real wait,
        // so checking() is already true on the next line.
        QCoro::Task<> first = model->check();
        QVERIFY(model->checking());
        QVERIFY(!model->checked());
        // The counts stay at zero while the check runs, as no earlier check has filled the list.
        QCOMPARE(counts(*model), (QList<int> { 0, 0, 0, 0, 0 }));
        QCoro::Task<> second = model->check();
        // Ready without the event loop having run, so the second call ended without waiting for
        // the first one.
        QVERIFY(second.isReady());
        QCoro::waitFor(std::move(first));
        QCOMPARE(m_fake.checkAllCalls, 1);
        QCOMPARE(model->updates().size(), 1);
        // done() counts the applications checked: one result, so 1.
        QCOMPARE(model->done(), 1);
        QVERIFY(!model->checking());
    }

    // ---- Batch

    void batchGuards()
    {
        // Three cases in which updateAll() has nothing to start: a check is running, no row is
        // available, a batch is running. Only the second one tells the user.
        m_fake.checkAllDelayMs = 30;
        m_fake.results = { available("Alpha", "2.0") };
        auto model = makeModel();
        // Held as a task, so that the check is still under way when updateAll() is called. It is
        // waited for before the model's next use.
        QCoro::Task<> checking = model->check();
        QCoro::waitFor(model->updateAll(collect())); // during a check: nothing, not even a message
        QVERIFY(m_messages.isEmpty());
        QVERIFY(!model->batchActive());
        QCoro::waitFor(std::move(checking));

        // Set back to zero, or the checks inside modelWith() below would each take the delay as
        // well.
        m_fake.checkAllDelayMs = 0;
        auto empty = modelWith({ verdict("Beta", AppUpdate::Status::upToDate()) });
        QCoro::waitFor(empty->updateAll(collect()));
        QCOMPARE(m_messages, QStringList { QStringLiteral("没有可更新的应用") });
        QVERIFY(!empty->batchActive());

        // A second batch while one runs does nothing either.
        m_messages.clear();
        // Keeps the first batch suspended inside its download, so that the second call meets a
        // running one.
        m_fake.downloadDelayMs = 30;
        const QUrl link(QStringLiteral("https://example.org/a.zip"));
        // An https package link with a signature, the combination that is downloaded and not
        // handed to a browser.
        auto running = modelWith({ available("Alpha", "2.0", link, QStringLiteral("c2ln")) });
        QCoro::Task<> batch = running->updateAll(collect());
        QVERIFY(running->batchActive());
        // The batch has already named its current row when updateAll() first gives back control.
        QCOMPARE(running->downloadingID(), UpdaterModel::appKey(running->updates().first()));
        QCoro::waitFor(running->updateAll(collect()));
        QVERIFY(m_messages.isEmpty());
        QCoro::waitFor(std::move(batch));
        // One download for two calls: the second batch was dropped, not queued behind the first.
        QCOMPARE(m_fake.downloads.size(), 1);
        QVERIFY(!running->downloadingID());
    }

    // Without automatic updating a batch cannot finish store rows itself. It opens the store once
    // for all of them and counts each as left to the user.
    void batchStoreManualOpensPageOnce()
    {
        // A store that is present but shows no rows. These links carry no package extension and
        // the rows have a store name, which sends them down the store's route.
        m_store = std::make_unique<VirtualStore>(storeState({}));
        auto model = modelWith({ available("Numbers", "2", QUrl(QStringLiteral("https://apps.example/1")), {},
                                     QStringLiteral("Numbers")),
            available("Pages", "3", QUrl(QStringLiteral("https://apps.example/2")), {}, QStringLiteral("Pages")),
            available("Keynote", "4", QUrl(QStringLiteral("https://apps.example/3")), {}, QStringLiteral("Keynote")) });
        m_fake.autoUpdate = false;
        QCoro::waitFor(model->updateAll(collect()));
        // Three rows, one opened page. Opening one for each row would have the pages replace each
        // other.
        QCOMPARE(m_store->count(QStringLiteral("open ")), 1);
        const QString summary
            = QStringLiteral("批量更新完成：已下载 0 个安装包，商店触发 0 个，商店待手动 3 个，失败 0 个");
        QCOMPARE(m_messages, QStringList { summary });
        QCOMPARE(records().size(), 1);
        // The batch is recorded even though nothing was downloaded or started. The item count
        // covers what was achieved, so it is 0 while the summary names 3 manual rows.
        QCOMPARE(records().first().itemCount, 0);
        QCOMPARE(records().first().title, QStringLiteral("批量更新应用"));
        QCOMPARE(records().first().detail, summary);
        QVERIFY(records().first().kind == ActivityRecord::Kind::updater);
        // Rows left to the user count as done, so a batch that ran through ends at 3 of 3.
        QCOMPARE(model->batchDone(), 3);
        QVERIFY(!model->batchActive());
        QVERIFY(model->batchProgress().isEmpty());
    }

    // Losing the accessibility permission halfway ends the batch with a message of its own in
    // place of the summary, and no history record is written.
    void batchStopsForAccessibility()
    {
        // The store turns out untrusted from its second question on.
        struct TrustOnce final : platform::StoreApp {
            // The real simulated store. All calls except trusted() pass straight through, so
            // presses still appear in the log of m_store.
            std::shared_ptr<platform::StoreApp> inner;
            // Questions so far, counted by trusted() whatever it answers.
            int asked = 0;
            bool installed() override { return inner->installed(); }
            bool running() override { return inner->running(); }
            bool openHidden(const QUrl& u) override { return inner->openHidden(u); }
            void hide() override { inner->hide(); }
            void activate() override { inner->activate(); }
            // The count goes up before the comparison. The first question is passed on to the
            // inner store, and from the second on the answer is false without asking it.
            bool trusted(bool prompt) override { return ++asked == 1 && inner->trusted(prompt); }
            std::optional<platform::StoreElement> applicationElement() override { return inner->applicationElement(); }
            std::optional<QString> textAttribute(platform::StoreElement e, const QString& n) override
            {
                return inner->textAttribute(e, n);
            }
            std::optional<QList<platform::StoreElement>> elementsAttribute(
                platform::StoreElement e, const QString& n) override
            {
                return inner->elementsAttribute(e, n);
            }
            bool press(platform::StoreElement e) override { return inner->press(e); }
        };
        m_store = std::make_unique<VirtualStore>(
            storeState({ storeRow("Numbers", "更新", 5), storeRow("Pages", "更新", 5) }));
        auto trust = std::make_shared<TrustOnce>();
        // Shares the store object with m_store, which is what lets count() below see the press
        // made through this wrapper.
        trust->inner = m_store->store;
        m_fake.autoUpdate = true;
        auto model = modelWith(
            { available("Numbers", "2", QUrl(QStringLiteral("https://apps.example/1")), {}, QStringLiteral("Numbers")),
                available("Pages", "3", QUrl(QStringLiteral("https://apps.example/2")), {}, QStringLiteral("Pages")) },
            m_store->env(trust));
        QCoro::waitFor(model->updateAll(collect()));
        QCOMPARE(m_messages, QStringList { QStringLiteral("批量更新已暂停：请授予辅助功能权限后再试") });
        QVERIFY(!model->batchActive());
        QVERIFY(model->batchProgress().isEmpty());
        // Numbers was handled and Pages was not, so the batch stops at 1 of 2 and keeps these
        // figures after it has ended.
        QCOMPARE(model->batchDone(), 1);
        QCOMPARE(model->batchTotal(), 2);
        QVERIFY(records().isEmpty());
        // The press on Numbers took place although the batch ended early: what was started before
        // the permission went missing is not undone.
        QCOMPARE(m_store->count(QStringLiteral("press Numbers")), 1);
    }

    // Cancelling takes effect between rows. The row in progress is finished and counted, and the
    // rest are not begun.
    void cancelledBatchReportsWhatItDid()
    {
        const QUrl first(QStringLiteral("https://example.org/a.zip"));
        const QUrl second(QStringLiteral("https://example.org/b.dmg"));
        auto model = modelWith({ available("Alpha", "2.0", first, QStringLiteral("c2ln")),
            available("Beta", "2.0", second, QStringLiteral("c2ln")) });
        // A plain pointer for the callbacks below, which run only while the model is alive in this
        // function.
        UpdaterModel* raw = model.get();
        QStringList progress;
        // Collects every value in turn, because the text has changed again by the time the batch
        // is over.
        connect(raw, &UpdaterModel::batchProgressChanged, this, [&] { progress.append(raw->batchProgress()); });
        // Cancels from inside the first download and still reports it as saved, so the
        // cancellation arrives at a moment when a result is yet to be counted.
        m_fake.downloadResult = [raw](const QUrl&) {
            raw->cancelBatch();
            return Result::saved(Path("/tmp/a.zip"));
        };
        QCoro::waitFor(model->updateAll(collect()));
        // The second link was not requested, so the batch looked at the cancellation before taking
        // the next row.
        QCOMPARE(m_fake.downloads, QList<QUrl> { first });
        QCOMPARE(progress.first(), QStringLiteral("正在处理 Alpha（1/2）"));
        const QString summary
            = QStringLiteral("批量更新完成：已下载 1 个安装包，商店触发 0 个，商店待手动 0 个，失败 0 个");
        QCOMPARE(m_messages, QStringList { summary });
        QCOMPARE(records().size(), 1);
        // The saved package counts although the batch was cancelled before its result came back.
        QCOMPARE(records().first().itemCount, 1);
        QCOMPARE(model->batchDone(), 1);
    }

    // All three rows fail, each for its own reason: Alpha's package is rejected after the
    // download, Beta's link is plain http, Gamma has no signature.
    void batchCountsUnsafeAndRejected()
    {
        m_fake.downloadResult
            = [](const QUrl&) { return Result::rejected(QStringLiteral("Alpha 的更新包签名校验未通过，已删除")); };
        auto model = modelWith(
            { available("Alpha", "2.0", QUrl(QStringLiteral("https://e.org/a.zip")), QStringLiteral("c2ln")),
                available("Beta", "2.0", QUrl(QStringLiteral("http://e.org/b.zip")), QStringLiteral("c2ln")),
                available("Gamma", "2.0", QUrl(QStringLiteral("https://e.org/g.zip"))) });
        QCoro::waitFor(model->updateAll(collect()));
        QCOMPARE(m_fake.downloads.size(), 1); // only the signed https package is fetched
        // A batch does not fall back to the browser for links it will not download, unlike a
        // single update, as unsafeLinks() shows.
        QVERIFY(m_fake.opened.isEmpty());
        // Just the rejected package gets its own message, ahead of the summary. Beta and Gamma
        // appear solely in the 3 failures: 1 rejected, 2 not downloaded.
        QCOMPARE(m_messages,
            (QStringList { QStringLiteral("Alpha 的更新包签名校验未通过，已删除"),
                QStringLiteral("批量更新完成：已下载 0 个安装包，商店触发 0 个，商店待手动 0 个，失败 3 个") }));
    }

    // ---- Single update

    void singleDownload_data()
    {
        // The result kind travels as an int, which the test data system knows as it is, and is
        // cast back inside the test.
        QTest::addColumn<int>("kind");
        QTest::newRow("saved") << int(Result::Kind::saved);
        QTest::newRow("rejected") << int(Result::Kind::rejected);
        QTest::newRow("failed") << int(Result::Kind::failed);
    }
    // Each outcome of a download leaves one trace: saved shows the file and writes a record,
    // rejected gives a message, failed opens the link in its place.
    void singleDownload()
    {
        QFETCH(int, kind);
        const QUrl link(QStringLiteral("https://example.org/Alpha-2.0.AppImage"));
        m_fake.downloadResult = [kind](const QUrl&) {
            switch (Result::Kind(kind)) {
            case Result::Kind::saved:
                return Result::saved(Path("/home/u/Downloads/Alpha-2.0.AppImage"));
            case Result::Kind::rejected:
                return Result::rejected(QStringLiteral("拒绝"));
            case Result::Kind::failed:
                // Leaves the switch for the return below it, so the callback returns a result on
                // every path.
                break;
            }
            return Result::failed(QStringLiteral("下载失败"));
        };
        // Long enough for update(), which does not wait for the download, to return while
        // downloadingID() is still set.
        m_fake.downloadDelayMs = 10;
        auto model = modelWith({ available("Alpha", "2.0", link, QStringLiteral("c2ln")), available("Beta", "1.1") });
        // Set up before update(), but wait() below counts just signals that arrive during the
        // wait. The one sent when the ID is set comes earlier, inside update(), so the wait ends
        // with the clearing.
        QSignalSpy cleared(model.get(), &UpdaterModel::downloadingIDChanged);
        model->update(model->updates().first(), collect());
        QCOMPARE(model->downloadingID(), UpdaterModel::appKey(model->updates().first()));
        QVERIFY(cleared.wait(qv::test::waitLimitMs));
        QTRY_VERIFY(!model->downloadingID());
        QCOMPARE(m_fake.downloads, QList<QUrl> { link });
        switch (Result::Kind(kind)) {
        case Result::Kind::saved:
            // A saved package is shown to the user in its folder. No message accompanies it.
            QCOMPARE(m_fake.revealed, QList<Path> { Path("/home/u/Downloads/Alpha-2.0.AppImage") });
            QVERIFY(m_messages.isEmpty());
            QCOMPARE(records().size(), 1);
            QCOMPARE(records().first().title, QStringLiteral("下载更新 Alpha"));
            // The record names the installed version, 1.0 here, and the one offered, so it still
            // makes sense after the list has changed.
            QCOMPARE(records().first().detail, QStringLiteral("1.0 → 2.0，已保存到下载目录"));
            break;
        case Result::Kind::rejected:
            QCOMPARE(m_messages, QStringList { QStringLiteral("拒绝") });
            // A package that failed its check must not be offered by another way, so the browser
            // stays closed.
            QVERIFY(m_fake.opened.isEmpty());
            QVERIFY(records().isEmpty());
            break;
        case Result::Kind::failed:
            // The download itself went wrong, which says nothing against the package, so the link
            // goes to the browser without a message.
            QCOMPARE(m_fake.opened, QList<QUrl> { link });
            QVERIFY(m_messages.isEmpty());
            QVERIFY(records().isEmpty());
            break;
        }
    }

    // Two things decide: whether the link is a web address at all, and if so whether it is https
    // with a signature. A link that misses the second goes to the browser, one that misses the
    // first goes nowhere.
    void unsafeLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("withSignature");
        // Whether an attempt to open the link is expected. Whether that attempt succeeds is the
        // next column, so a row can have true here and false there.
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("browserTakes");
        QTest::addColumn<QString>("message");
        const QString browser = QStringLiteral("该更新包缺少签名校验或不是 HTTPS 链接，已改为在浏览器中打开");
        const QString refused = QStringLiteral("更新链接不是网页地址，未打开");
        QTest::newRow("http package") << "http://example.org/a.zip" << true << true << true << browser;
        QTest::newRow("https unsigned") << "https://example.org/a.deb" << false << true << true << browser;
        QTest::newRow("no browser takes it")
            << "https://example.org/a.deb" << false << true << false
            << "该更新包缺少签名校验或不是 HTTPS 链接，也无法在浏览器中打开：https://example.org/a.deb";
        // Has a signature and is still refused, so a signature does not make up for a scheme other
        // than http or https.
        QTest::newRow("file link") << "file:///etc/passwd.gz" << true << false << true << refused;
        QTest::newRow("smb link") << "smb://host/share/a.dmg" << false << false << true << refused;
    }
    void unsafeLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, withSignature);
        QFETCH(bool, opens);
        QFETCH(bool, browserTakes);
        QFETCH(QString, message);
        // Set before update(). The fake notes the link in opened even when it reports failure,
        // which is why the row without a browser still expects it there.
        m_fake.openSucceeds = browserTakes;
        const QUrl url(link);
        auto model = modelWith(
            { available("Alpha", "2.0", url, withSignature ? std::optional(QStringLiteral("c2ln")) : std::nullopt) });
        // Nothing is waited for afterwards: with no download to start, link and message are
        // settled when update() returns.
        model->update(model->updates().first(), collect());
        QVERIFY(m_fake.downloads.isEmpty());
        QCOMPARE(m_fake.opened, opens ? QList<QUrl> { url } : QList<QUrl> {});
        QCOMPARE(m_messages, QStringList { message });
        QVERIFY(!model->downloadingID());
    }

    // Covers an available row without a link and a row with no update. Neither may give a message,
    // as there is nothing the user could do about it.
    void noLinkDoesNothing()
    {
        auto model = modelWith({ available("Alpha", "2.0"), verdict("Beta", AppUpdate::Status::upToDate()) });
        for (const AppUpdate& u : model->updates())
            model->update(u, collect());
        QVERIFY(m_messages.isEmpty());
        QVERIFY(m_fake.opened.isEmpty());
        QVERIFY(m_fake.downloads.isEmpty());
    }

    // The rows pair what the store shows with the setting for automatic updating. A record is
    // expected solely where an update was really started.
    void storeRoute_data()
    {
        QTest::addColumn<bool>("hasStore");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("label"); // the row's button on the store page; empty: no row
        QTest::addColumn<bool>("autoUpdate");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("records");
        QTest::newRow("started") << true << true << "更新" << true << "已在后台开始更新" << 1;
        QTest::newRow("already installed") << true << true << "打开" << true << "该应用已是最新版本" << 0;
        // The press needs the permission, so the update is left to the user: the page is open, the
        // message says so, and there is no record.
        QTest::newRow("needs accessibility")
            << true << false << "更新" << true << "已打开 App Store，授予辅助功能权限后可自动点击「更新」" << 0;
        QTest::newRow("failed") << true << true << "" << true << "未能自动触发更新，已在 App Store 中打开更新页" << 0;
        QTest::newRow("failed without store")
            << false << true << "" << true << "此系统上没有 App Store，无法打开更新页" << 0;
        QTest::newRow("manual") << true << true << "更新" << false << "已打开 App Store 更新页，请手动点击「更新」"
                                << 0;
        QTest::newRow("manual without store")
            << false << true << "" << false << "此系统上没有 App Store，无法打开更新页" << 0;
    }
    void storeRoute()
    {
        QFETCH(bool, hasStore);
        QFETCH(bool, trusted);
        QFETCH(QString, label);
        QFETCH(bool, autoUpdate);
        QFETCH(QString, message);
        // Hides the member function of the same name, hence this->records() further down.
        QFETCH(int, records);
        QJsonArray rows;
        if (!label.isEmpty())
            rows.append(storeRow("Numbers", label, 10));
        // Replaced before modelWith(), which takes the environment from m_store.
        m_store = std::make_unique<VirtualStore>(hasStore ? std::optional(storeState(rows, trusted)) : std::nullopt);
        m_fake.autoUpdate = autoUpdate;
        // No package extension and a store name: the store's route.
        auto model = modelWith({ available("Numbers", "13.1",
            QUrl(QStringLiteral("https://apps.example/app/numbers/id1")), {}, QStringLiteral("Numbers")) });
        // The check inside modelWith() has already been counted, so the comparison below starts
        // from here and not from zero.
        const int checks = m_fake.checkAllCalls;
        // Taken now, because the row reading "打开" causes a new check, which replaces the list.
        const std::string key = UpdaterModel::appKey(model->updates().first());
        // What the list shows when the hand-over ends, before the polling moves on.
        std::optional<bool> trackedAtEnd;
        UpdaterModel* raw = model.get();
        // Looks at the progress in the very moment the ID is cleared. After the wait below,
        // polling could already have changed it. The optional stays empty if the signal never
        // came, which also fails the comparison.
        connect(raw, &UpdaterModel::downloadingIDChanged, this, [&] {
            if (!raw->downloadingID())
                trackedAtEnd = raw->storeProgress().contains(key);
        });
        model->update(model->updates().first(), collect());
        QTRY_VERIFY(!model->downloadingID());
        QCOMPARE(m_messages, QStringList { message });
        QCOMPARE(int(this->records().size()), records);
        if (records) {
            QCOMPARE(this->records().first().title, QStringLiteral("触发更新 Numbers"));
            QCOMPARE(this->records().first().detail, QStringLiteral("1.0 → 13.1，已在 App Store 中开始更新"));
            // Followed at once: the store shows the row loading.
            QCOMPARE(trackedAtEnd, std::optional(true));
        }
        // A store that offers to open the application has nothing left to install, so the list is
        // out of date and one more check follows.
        if (label == QLatin1String("打开"))
            QTRY_COMPARE(m_fake.checkAllCalls, checks + 1); // checked again
        // The store comes to the front when the user has to act there: automatic updating is off,
        // or it found no row to press. For "needs accessibility" both halves are false, as it has
        // automatic updating and a row, so no activation is expected.
        QCOMPARE(m_store->count(QStringLiteral("activate")) > 0,
            hasStore && ((!autoUpdate && !label.isEmpty()) || (autoUpdate && label.isEmpty())));
    }

    void toggleGuards()
    {
        // The labels stand for the two states needed: "继续" is read as paused, "等待中" as waiting, as
        // the comparisons below confirm.
        m_store
            = std::make_unique<VirtualStore>(storeState({ storeRow("Numbers", "继续"), storeRow("Pages", "等待中") }));
        auto model = modelWith(
            { available("Numbers", "2", QUrl(QStringLiteral("https://a.example/1")), {}, QStringLiteral("Numbers")),
                available("Pages", "3", QUrl(QStringLiteral("https://a.example/2")), {}, QStringLiteral("Pages")) },
            m_store->frozenEnv()); // the store stands still while waits take real time: the toggle stays under way
        // Copies, so the rows stay usable whatever happens to the model's list during the toggle.
        const AppUpdate numbers = model->updates().at(0);
        const AppUpdate pages = model->updates().at(1);
        // The store's state is already known when the check ends. No polling had to be waited for.
        QCOMPARE(model->storeProgress().value(UpdaterModel::appKey(numbers)).phase, Phase::paused);
        QCOMPARE(model->storeProgress().value(UpdaterModel::appKey(pages)).phase, Phase::waiting);
        model->toggleStoreDownload(pages, collect()); // waiting: nothing to pause
        QVERIFY(!model->togglingID());
        model->toggleStoreDownload(numbers, collect());
        QCOMPARE(model->togglingID(), UpdaterModel::appKey(numbers));
        // Arrives while togglingID() is set and is dropped. A second press on the same button
        // would undo the first.
        model->toggleStoreDownload(numbers, collect()); // a second toggle while the first runs
        QTRY_VERIFY(!model->togglingID());
        QCOMPARE(m_store->count(QStringLiteral("press Numbers")), 1);
        QVERIFY(m_messages.isEmpty());
        QVERIFY(model->storeProgress().contains(UpdaterModel::appKey(numbers)));
        // Only the end of the pause is required. Which phase follows depends on what the store
        // shows next.
        QVERIFY(model->storeProgress().value(UpdaterModel::appKey(numbers)).phase != Phase::paused);
    }

    // ---- Tracking

    void estimate()
    {
        // No check is needed: estimateRemaining() works on the samples alone and takes the time as
        // an argument, so the figures do not depend on the clock.
        auto model = makeModel();
        const std::string path = "/Applications/Numbers.app";
        const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        // A speed needs two readings. The first one just stores percent and time.
        QCOMPARE(model->estimateRemaining(path, t0, 10), std::nullopt); // the first row: percent only
        // 0.3 s later: the percent moves on under the old date.
        QCOMPARE(model->estimateRemaining(path, t0.addMSecs(300), 12), std::nullopt);
        // The percent is now 12 while date and rate are still those of the first reading, so the
        // next rate is measured from 12 over the time since t0.
        QCOMPARE(model->samples().value(path), (UpdaterModel::Sample { 12, t0, 0 }));
        // 0.6 s after the sample's date: rate from the old date and the newer percent, (16 - 12) / 0.6.
        const std::optional<double> left = model->estimateRemaining(path, t0.addMSecs(600), 16);
        QVERIFY(left);
        // Four percent in 0.6 s is about 6.67 percent a second. The 84 percent left then take 12.6
        // s.
        QCOMPARE(model->samples().value(path).rate, 4 / 0.6);
        QCOMPARE(*left, (100 - 16) / (4 / 0.6));
        // A move of 0.01 or less leaves the sample; the estimate is recomputed from the current percent.
        const UpdaterModel::Sample before = model->samples().value(path);
        // The 5 s that passed do not lower the rate: (100 - 16.01) / 6.67 is about 12.6 s. Taking
        // the standstill into account would have made the estimate jump.
        QCOMPARE(*model->estimateRemaining(path, t0.addSecs(5), 16.01), (100 - 16.01) / before.rate);
        QCOMPARE(model->samples().value(path), before);
        // Smoothed: 0.3 of the newest speed, 0.7 of the last.
        model->estimateRemaining(path, t0.addMSecs(1600), 26);
        // The sample still dates from 600 ms, so 10 percent in 1 s gives a speed of 10. Smoothed,
        // that is 3 + 4.67, about 7.67 percent a second.
        QCOMPARE(model->samples().value(path).rate, 0.3 * 10.0 + 0.7 * before.rate);
        // Beyond 100 the time left is 0, never negative.
        QCOMPARE(*model->estimateRemaining(path, t0.addSecs(10), 120), 0.0);
    }

    void passes()
    {
        // A space and a full-width colon in the store name, while the snapshot's key is
        // "numbers:". The two match only after case, spaces and colon have been brought to one
        // form.
        const AppUpdate numbers
            = available("Numbers", "2", QUrl(QStringLiteral("https://a.example/1")), {}, QStringLiteral("Num bers："));
        const AppUpdate pages
            = available("Pages", "3", QUrl(QStringLiteral("https://a.example/2")), {}, QStringLiteral("Pages"));
        // Has no store name, so the "feed" row in the first snapshot must not be matched to it.
        const AppUpdate feed = available("Feed", "3", QUrl(QStringLiteral("https://a.example/f.zip")));
        const AppUpdate keynote
            = available("Keynote", "4", QUrl(QStringLiteral("https://a.example/3")), {}, QStringLiteral("Keynote"));
        auto model = modelWith({ numbers, pages, feed, keynote });
        const std::string n = UpdaterModel::appKey(numbers), p = UpdaterModel::appKey(pages);
        using Status = AppStoreAutomation::DownloadStatus;
        // Each call to updateStoreProgress() with such a snapshot is one pass, as polling would
        // make it, but without a store or a wait.
        auto snap = [](QHash<QString, Status> rows) { return AppStoreAutomation::Snapshot { true, rows }; };
        InstalledApp oldNumbers = numbers.app;
        // The bundle is still at the old version, so a missing row cannot be taken for a finished
        // update. It is also what the fresh check reads later.
        m_fake.bundles.insert(QString::fromStdString(n), oldNumbers);

        model->updateStoreProgress(
            snap({ { "numbers:", { RowPhase::downloading, 40 } }, { "pages", { RowPhase::paused, 0 } },
                { "feed", { RowPhase::downloading, 10 } }, { "keynote", { RowPhase::downloading, 5 } } }));
        const std::string k = UpdaterModel::appKey(keynote);
        // A download with a percent leaves a sample, which gives the next step something to drop.
        QVERIFY(model->samples().contains(k));
        // Keynote turns to not started: entry and sample dropped, no fresh check.
        model->updateStoreProgress(snap({ { "numbers:", { RowPhase::downloading, 40 } },
            { "pages", { RowPhase::paused, 0 } }, { "keynote", { RowPhase::notStarted, 0 } } }));
        QVERIFY(!model->storeProgress().contains(k));
        QVERIFY(!model->samples().contains(k));
        // The percent is the same 40 in both passes, so there is no rate and no time left yet.
        QCOMPARE(model->storeProgress().value(n), (StoreDownloadState { Phase::downloading, 40.0, std::nullopt }));
        // Paused without a sample: no percent. Without a store name: never tracked.
        QCOMPARE(model->storeProgress().value(p), (StoreDownloadState { Phase::paused, std::nullopt, std::nullopt }));
        // Numbers and Pages. Feed was never taken up and Keynote has been dropped.
        QCOMPARE(model->storeProgress().size(), 2);

        // Paused with a sample shows the sample's percent; a vanished row while older stays paused at it.
        model->updateStoreProgress(
            snap({ { "numbers:", { RowPhase::paused, 0 } }, { "pages", { RowPhase::notStarted, 0 } } }));
        // The paused row reports 0, but the last percent seen while downloading is the truer
        // figure, so 40 is shown.
        QCOMPARE(model->storeProgress().value(n), (StoreDownloadState { Phase::paused, 40.0, std::nullopt }));
        QVERIFY(!model->storeProgress().contains(p)); // notStarted drops the entry
        // No row at all for Numbers, whose installed version is still older than the one offered:
        // it counts as paused, not as finished.
        model->updateStoreProgress(snap({}));
        QCOMPARE(model->storeProgress().value(n), (StoreDownloadState { Phase::paused, 40.0, std::nullopt }));
        QVERIFY(model->samples().contains(n));

        // Installed, seen by two passes: one fresh check; notStarted never checks.
        model->updateStoreProgress(snap({ { "numbers:", { RowPhase::installed, 0 } } }));
        // Follows at once, before the event loop has run, so the first pass's check is still
        // outstanding. It must not lead to a second one.
        model->updateStoreProgress(snap({ { "numbers:", { RowPhase::installed, 0 } } }));
        QVERIFY(model->storeProgress().isEmpty());
        QVERIFY(model->samples().isEmpty());
        // The check runs as a coroutine after the pass has returned, hence the wait.
        QTRY_COMPARE(m_fake.checkedAgain.size(), 1);
        QCOMPARE(m_fake.checkedAgain.first().url, numbers.app.url); // Keynote was never checked again
        // The result replaces the row in place, so Numbers is still first in the list.
        QTRY_VERIFY(model->updates().first().status.kind == AppUpdate::Status::Kind::upToDate);
        QCOMPARE(model->refreshedAfterUpdate(), (std::set<std::string> { n }));
    }

    void installedWithoutRow()
    {
        // Brought to the offered version some other way and never tracked: finished at the next pass.
        const AppUpdate pages
            = available("Pages", "3", QUrl(QStringLiteral("https://a.example/2")), {}, QStringLiteral("Pages"));
        auto model = modelWith({ pages });
        // What a new look at the bundle will find: the same application, now at the offered
        // version 3.
        InstalledApp fresh = pages.app;
        fresh.version = QStringLiteral("3");
        m_fake.bundles.insert(QString::fromStdString(pages.app.url.native()), fresh);
        // No rows, so the store gives no hint. The finished update shows from the installed
        // version alone.
        model->updateStoreProgress({ true, {} });
        QTRY_COMPARE(m_fake.checkedAgain.size(), 1);
        // The check was given the bundle as read again, not the entry in the list with its old
        // version.
        QCOMPARE(m_fake.checkedAgain.first().version, QStringLiteral("3"));
    }

    // Two ways a fresh check can come to nothing: the bundle cannot be read, or the row has gone
    // from the list by the time the result arrives.
    void freshCheckEdges()
    {
        const AppUpdate a
            = available("Alpha", "2", QUrl(QStringLiteral("https://a.example/1")), {}, QStringLiteral("Alpha"));
        const AppUpdate b
            = available("Beta", "2", QUrl(QStringLiteral("https://a.example/2")), {}, QStringLiteral("Beta"));
        auto model = modelWith({ a, b });
        // Beta's bundle cannot be read again: it keeps its entry and is not checked.
        m_fake.bundles.insert(QString::fromStdString(a.app.url.native()), a.app);
        // The result for Alpha arrives after a new check emptied the list: it is dropped.
        m_fake.recheck = [&](const InstalledApp& app) {
            m_fake.results = {};
            // Runs a whole check inside the fresh check, so that the list is replaced between the
            // request and its result.
            QCoro::waitFor(model->check());
            return AppUpdate { app, AppUpdate::Status::upToDate(), {}, {}, {} };
        };
        QCoro::waitFor(model->refreshFinished({ UpdaterModel::appKey(a), UpdaterModel::appKey(b) }));
        // Both keys were passed in but just Alpha has a bundle, so one check is made.
        QCOMPARE(m_fake.checkedAgain.size(), 1);
        // The late result must neither bring Alpha back nor write to a position the list no longer
        // has.
        QVERIFY(model->updates().isEmpty());

        // The callback has to go first, or a later fresh check would empty the list again.
        m_fake.recheck = {};
        m_fake.results = { a, b };
        QCoro::waitFor(model->check());
        QCoro::waitFor(model->refreshFinished({ UpdaterModel::appKey(b) }));
        // Still available: without a readable bundle there is no ground for changing the verdict.
        QVERIFY(model->updates().at(1).status.kind == AppUpdate::Status::Kind::available);
    }

    void pollingEnds()
    {
        // Numbers downloads in the simulated store and installs itself; polling follows it to the end.
        m_store = std::make_unique<VirtualStore>(storeState({ storeRow("Numbers", "40%", 20, 40) }));
        const AppUpdate numbers
            = available("Numbers", "2", QUrl(QStringLiteral("https://a.example/1")), {}, QStringLiteral("Numbers"));
        // Needed at the end of the download. Without a bundle to read, the finished update would
        // not be checked again and the count below would be 0.
        m_fake.bundles.insert(QString::fromStdString(numbers.app.url.native()), numbers.app);
        // The test does not start the polling itself. The check finds Numbers downloading and
        // starts it.
        auto model = modelWith({ numbers });
        QTRY_VERIFY(!model->polling());
        QVERIFY(model->storeProgress().isEmpty());
        // Polling ends after the finished row has been handled, so the single fresh check is
        // already there to be counted.
        QCOMPARE(m_fake.checkedAgain.size(), 1);

        // An empty list ends the polling after one pass.
        m_fake.results = {};
        QCoro::waitFor(model->check());
        // Started by hand, because with an empty list there is no download that would have begun
        // it.
        model->startProgressPolling();
        QTRY_VERIFY(!model->polling());
    }

    void destroyedModelEndsPendingActions()
    {
        // A download in flight is cancelled; a store hand-over that finds no row stops at its next look instead
        // of waiting out its 20 seconds.
        m_store = std::make_unique<VirtualStore>(storeState({}));
        m_fake.downloadDelayMs = 5000; // still in flight when the model goes, however slow the machine
        m_fake.autoUpdate = true;
        auto model = modelWith(
            { available("Alpha", "2.0", QUrl(QStringLiteral("https://e.org/a.zip")), QStringLiteral("c2ln")),
                available("Numbers", "2", QUrl(QStringLiteral("https://a.example/1")), {}, QStringLiteral("Numbers")) },
            m_store->frozenEnv());
        // The download and the hand-over are both started without waiting for either, so the model
        // is destroyed with two kinds of action open.
        model->update(model->updates().at(0), collect());
        model->update(model->updates().at(1), collect());
        // The token appears when the download has started. The fake keeps its own hold on it, so
        // it can still be asked after the model is gone.
        QTRY_VERIFY(m_fake.lastDownloadToken);
        QVERIFY(!m_fake.lastDownloadToken->cancelled());
        model.reset();
        QVERIFY(m_fake.lastDownloadToken->cancelled());
        // Lets a look that had already begun run out, so that the count taken next is a final one.
        QTest::qWait(1500);
        const int looks = m_store->count(QStringLiteral("hide"));
        QTest::qWait(1000);
        // Each look at the store hides it, so an unchanged number over a full second means that
        // nobody is looking any more.
        QCOMPARE(m_store->count(QStringLiteral("hide")), looks);
        // Neither action may report after the end: a callback or a record now would come from a
        // model that no longer exists.
        QVERIFY(m_messages.isEmpty());
        QVERIFY(records().isEmpty());
    }

    void destroyedModelEndsPolling()
    {
        // A paused download whose row is gone keeps the polling alive; the model's end stops it.
        struct Counting final : platform::StoreApp {
            // Counts how often the store was looked at, as the sign of life of the polling.
            // Atomic, so the figure stays sound if running() is called from another thread.
            std::atomic<int> reads { 0 };
            bool installed() override { return true; }
            bool running() override
            {
                ++reads;
                // A store that is installed but not running has no rows to show, so every pass
                // finds the download's row missing.
                return false;
            }
            bool openHidden(const QUrl&) override { return true; }
            void hide() override { }
            void activate() override { }
            bool trusted(bool) override { return true; }
            std::optional<platform::StoreElement> applicationElement() override { return std::nullopt; }
            std::optional<QString> textAttribute(platform::StoreElement, const QString&) override
            {
                return std::nullopt;
            }
            std::optional<QList<platform::StoreElement>> elementsAttribute(
                platform::StoreElement, const QString&) override
            {
                return std::nullopt;
            }
            bool press(platform::StoreElement) override { return false; }
        };
        auto store = std::make_shared<Counting>();
        // Real clock, but waits cut to a twentieth: a wait of 1000 ms takes 50 ms. The test sees
        // several passes without taking their full time.
        AppStoreAutomation::Environment env { store, [] { return QDateTime::currentMSecsSinceEpoch(); },
            [](int ms) -> QCoro::Task<> { co_await QCoro::sleepFor(std::chrono::milliseconds(ms / 20)); } };
        const AppUpdate numbers
            = available("Numbers", "2", QUrl(QStringLiteral("https://a.example/1")), {}, QStringLiteral("Numbers"));
        // Still the old version. With the offered one the next pass would treat the update as
        // finished and the polling would end by itself.
        m_fake.bundles.insert(QString::fromStdString(numbers.app.url.native()), numbers.app);
        auto model = modelWith({ numbers }, env);
        // Puts in the download by hand, since this store never shows a row from which the model
        // could learn of it.
        model->updateStoreProgress({ true, { { "numbers", { RowPhase::downloading, 30 } } } });
        model->startProgressPolling();
        // More than one pass has gone by without ending the polling.
        QTRY_VERIFY(store->reads > 3);
        QCOMPARE(model->storeProgress().value(UpdaterModel::appKey(numbers)).phase, Phase::paused);
        QVERIFY(model->polling());
        model.reset();
        // A wait under way at the model's end may still run out. The count is taken after that.
        QTest::qWait(150);
        const int after = store->reads;
        // At a twentieth of the normal waits, 300 ms stand for 6 s of polling, enough for a
        // surviving loop to show up in the count.
        QTest::qWait(300);
        QCOMPARE(int(store->reads), after);
    }
};

// Stands outside the class, after its end. The include below it is needed because a class with
// Q_OBJECT in a .cpp file has its generated code compiled as part of that same file.
QV_TEST_MAIN_CORE(TestUpdaterModel)
#include "test_updater_model.moc"
