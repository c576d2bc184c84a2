/*
 * Tests the automation that finds, presses and follows rows in an app store window. Row reading is
 * checked on a hand-built accessibility tree, and whole flows on a simulated store kept in a JSON
 * file under a temporary folder. The automation gets its store, clock and sleep through an
 * Environment; on the virtual clock a sleep just adds to a shared counter, so long waits end at
 * once and a test can move time by hand. Results are judged by the returned value, by snapshots
 * and by the order of lines in events.log. One last test runs on the real clock.
 */
#include "platform/PropertyList.h"
#include "support/TestMain.h"
#include "updates/AppStoreAutomation.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace qv;
using namespace qv::AppStoreAutomation;
using platform::StoreApp;
using platform::StoreElement;
using Phase = DownloadStatus::Phase;

namespace {

// A hand-built accessibility tree: node i is element i + 1; children may point anywhere, cycles included.
class TreeStore final : public StoreApp {
public:
    // The texts answer the attributes of the same names; children are indexes into nodes, not
    // element ids.
    struct Node {
        QString role, title, description, value;
        QList<int> children;
    };
    // Index 0 is the application, which makes it element 1, the starting point the tests pass to
    // rows and findRow.
    QList<Node> nodes { { QStringLiteral("AXApplication"), {}, {}, {}, {} } };
    QList<int> windows;
    int presses = 0;

    // Takes the parent as an index because appending can move the nodes in memory. The returned
    // index can serve as the parent of the next call.
    int add(int parent, Node node)
    {
        nodes.append(node);
        nodes[parent].children.append(int(nodes.size() - 1));
        return int(nodes.size() - 1);
    }
    // Enters the window twice, as a child of the application and in the separate list that answers
    // AXWindows. A child that is only in the first is no window.
    int window()
    {
        const int w = add(0, { QStringLiteral("AXWindow"), {}, {}, {}, {} });
        windows.append(w);
        return w;
    }
    // Builds what rows() recognises: a name text, a detail text and then a button. The label goes
    // into the button's title or, with asDescription, into its description with the title left
    // empty.
    void row(int parent, const QString& name, const QString& label, bool asDescription = false)
    {
        add(parent, { QStringLiteral("AXStaticText"), {}, {}, name, {} });
        add(parent, { QStringLiteral("AXStaticText"), {}, {}, QStringLiteral("版本 2.0"), {} });
        add(parent,
            { QStringLiteral("AXButton"), asDescription ? QString() : label, asDescription ? label : QString(), {},
                {} });
    }

    bool installed() override { return true; }
    bool running() override { return true; }
    bool openHidden(const QUrl&) override { return true; }
    void hide() override { }
    void activate() override { }
    bool trusted(bool) override { return true; }
    std::optional<StoreElement> applicationElement() override { return StoreElement { 1 }; }
    std::optional<QString> textAttribute(StoreElement e, const QString& name) override
    {
        const Node& n = nodes.at(int(e.id) - 1);
        if (name == QLatin1String("AXRole"))
            return n.role;
        if (name == QLatin1String("AXTitle"))
            return n.title;
        if (name == QLatin1String("AXDescription"))
            return n.description;
        if (name == QLatin1String("AXValue"))
            return n.value;
        return std::nullopt;
    }
    std::optional<QList<StoreElement>> elementsAttribute(StoreElement e, const QString& name) override
    {
        // Any list other than AXWindows is answered with the children. Indexes become ids by
        // adding one, so index 3 is element 4, and textAttribute subtracts it again.
        const QList<int>& ids = name == QLatin1String("AXWindows") ? windows : nodes.at(int(e.id) - 1).children;
        QList<StoreElement> list;
        for (int id : ids)
            list.append(StoreElement { quint64(id) + 1 });
        return list;
    }
    bool press(StoreElement) override { return ++presses, true; }
};

// The simulated store on a virtual clock that only the automation's waits move.
struct VirtualStore {
    QTemporaryDir root;
    // Shared, because the store, the environments and a wrapping store must all read the same
    // time. The callbacks hold copies of the pointer and so do not depend on this object's
    // address.
    std::shared_ptr<qint64> now = std::make_shared<qint64>(1'000'000);
    std::shared_ptr<StoreApp> store;

    explicit VirtualStore(const QJsonObject& state)
    {
        QDir(root.path()).mkpath(QStringLiteral("appstore"));
        QFile f(root.path() + QStringLiteral("/appstore/state.json"));
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(state).toJson());
        f.close();
        store = platform::simulatedStoreApp(root.path(), [n = now] { return *n; });
    }
    // A test can pass a store of its own and still use this clock. The sleep adds its milliseconds
    // and returns without suspending, so a twelve-second timeout takes no real time.
    Environment env(std::shared_ptr<StoreApp> over = {}) const
    {
        return { over ? over : store, [n = now] { return *n; },
            [n = now](int ms) -> QCoro::Task<> {
                *n += ms;
                // Nothing is awaited, but without this the lambda would not be a coroutine and
                // could not return a Task.
                co_return;
            } };
    }
    QStringList events() const
    {
        QFile f(root.path() + QStringLiteral("/appstore/events.log"));
        // The log exists only once something has been logged, so a missing file means no events.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

// The speed is in percent per second: from 0 at speed 10 a download takes ten seconds. A row with
// a wait stays in the waiting phase first.
QJsonObject rowJson(const QString& name, const QString& label, double percent = 0, double speed = 10, double wait = 0)
{
    return QJsonObject { { "name", name }, { "detail", QStringLiteral("版本 2.0 · 120 MB") }, { "label", label },
        { "percent", percent }, { "speed", speed }, { "wait", wait } };
}

// A trusted store with one window and Chinese labels. Pass running as false where the automation
// has to open the store itself.
QJsonObject stateJson(const QJsonArray& rows, bool running = true)
{
    return QJsonObject { { "trusted", true }, { "running", running }, { "windows", 1 }, { "language", "zh" },
        { "rows", rows } };
}

int count(const QStringList& events, const QString& prefix)
{
    return int(std::count_if(events.begin(), events.end(), [&](const QString& e) { return e.startsWith(prefix); }));
}

// Every press and every activation is followed by hiding the store again.
bool hiddenAfterEveryPress(const QStringList& events)
{
    // The first loop wants a hide somewhere after each press or activation, the second wants it
    // directly after a press. So "activate, press, hide" passes, while "press, activate, hide"
    // fails. An empty log fails too, so a flow that did nothing cannot pass.
    for (qsizetype i = 0; i < events.size(); ++i)
        if ((events[i].startsWith("press ") || events[i] == "activate") && !events.mid(i + 1).contains("hide"))
            return false;
    for (qsizetype i = 0; i + 1 < events.size(); ++i)
        if (events[i].startsWith("press ") && events[i + 1] != "hide")
            return false;
    return !events.isEmpty() && events.last() == "hide";
}

} // namespace

// Lets the test table carry this type in a column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<DownloadStatus>)

class TestStoreAutomation : public QObject {
    Q_OBJECT
private slots:
    void phaseOfLabel_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<std::optional<DownloadStatus>>("expected");
        auto row = [](const char* name, const QString& label, std::optional<DownloadStatus> s) {
            QTest::newRow(name) << label << s;
        };
        auto dl = [](double p) { return DownloadStatus { Phase::downloading, p }; };
        auto is = [](Phase p) { return DownloadStatus { p, 0 }; };
        row("whole percent", "45%", dl(45));
        row("fraction", "12.5%", dl(12.5));
        // The number directly before the first percent sign counts and the words around it do not
        // matter. Only ASCII digits are read, and a sign without a number is no progress.
        row("words around", "下载 12.5% 完成", dl(12.5));
        row("first of two", "30% 60%", dl(30));
        row("lone percent sign", "%", std::nullopt);
        row("full-width digits", "４５%", std::nullopt);
        row("loading", "正在加载", is(Phase::starting));
        row("waiting zh", "等待中", is(Phase::waiting));
        row("waiting en", "Waiting", is(Phase::waiting));
        row("resume", "Resume", is(Phase::paused));
        row("update zh", "更新", is(Phase::notStarted));
        // Labels without a percentage must match exactly, in case and in spaces. An unknown label
        // gives nullopt, which later keeps its button from being taken for a row.
        row("update lower case", "update", std::nullopt);
        row("update with a space", "Update ", std::nullopt);
        row("open", "打开", is(Phase::installed));
        row("unknown", "获取", std::nullopt);
    }
    void phaseOfLabel()
    {
        QFETCH(QString, label);
        QFETCH(std::optional<DownloadStatus>, expected);
        QCOMPARE(phase(label), expected);
    }

    void normalisedNames()
    {
        // Case and all white space are dropped, inside the name as well as around it. The
        // full-width colon is treated as the plain one.
        QCOMPARE(normalizedName(QStringLiteral("  App Name \n")), QStringLiteral("appname"));
        QCOMPARE(normalizedName(QStringLiteral("Foo：Bar")), normalizedName(QStringLiteral("foo:bar")));
    }

    void rowsFollowThePattern()
    {
        TreeStore t;
        const int w = t.window();
        t.add(w, { "AXStaticText", {}, {}, "Lonely", {} });
        t.add(w, { "AXButton", "更新", {}, {}, {} }); // one text only: no row
        t.add(w, { "AXStaticText", {}, {}, "Pair", {} });
        t.add(w, { "AXButton", "打开", {}, {}, {} });
        t.add(w, { "AXButton", "更新", {}, {}, {} }); // a text and a button before it: no row
        t.row(w, "Described", "Open", true); // empty title, description "Open"
        t.row(w, "Strange", "获取"); // unknown label: no row
        t.row(w, "Proper", "更新");
        const QList<RowInfo> found = rows(t, StoreElement { 1 });
        // Only two texts directly followed by a button with a known label make a row. "Strange"
        // has the right shape but an unknown label, and it must not spoil the row after it.
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].name, QStringLiteral("Described"));
        QCOMPARE(found[0].phase.phase, Phase::installed);
        QCOMPARE(found[1].name, QStringLiteral("Proper"));
        QCOMPARE(found[1].phase.phase, Phase::notStarted);
        QVERIFY(found[1].button.has_value());
    }

    void walkStopsAtDepthFourteen()
    {
        TreeStore t;
        // The application is depth 0. The loop adds twelve nested groups, at depths 2 to 13.
        int parent = t.window(); // depth 1
        for (int depth = 2; depth <= 13; ++depth)
            parent = t.add(parent, { "AXGroup", {}, {}, {}, {} });
        const int deep = parent; // depth 13: its children sit at depth 14, theirs at 15
        t.row(deep, "Reached", "更新");
        const int deeper = t.add(deep, { "AXGroup", {}, {}, {}, {} });
        t.row(deeper, "Too Deep", "更新");
        t.nodes[deeper].children.append(deeper); // a cycle is cut at the same limit
        t.nodes[deep].children.append(1); // and so is a loop back to the first window
        // Returning at all is part of the test: the loops in the tree would keep a walk without a
        // limit going forever.
        const QList<RowInfo> found = rows(t, StoreElement { 1 });
        QStringList names;
        for (const RowInfo& r : found)
            names.append(r.name);
        QVERIFY(names.contains(QStringLiteral("Reached")));
        QVERIFY(!names.contains(QStringLiteral("Too Deep")));
    }

    void findingRows()
    {
        TreeStore t;
        // The order matters: "Numbers Helper" stands before "Numbers", and the two twins differ
        // only in their phase.
        const int w = t.window();
        t.row(w, "Xcode Beta", "更新");
        t.row(w, "Numbers Helper", "更新");
        t.row(w, "Numbers", "45%");
        t.row(w, "Go", "更新");
        t.row(w, "Foo：Bar", "继续");
        t.row(w, "Twin", "更新");
        t.row(w, "Twin", "打开");
        const StoreElement app { 1 };
        // Candidates are tried in the order given; "none" marks that no row was found.
        auto name = [&](const QStringList& c) { return findRow(t, c, app).value_or(RowInfo { "none", {}, {} }).name; };
        QCOMPARE(name({ "numbers" }), QStringLiteral("Numbers")); // exact further down beats a prefix
        QCOMPARE(name({ "xcode" }), QStringLiteral("Xcode Beta")); // prefix when nothing is exact
        QCOMPARE(name({ "Go Pro" }), QStringLiteral("none")); // two letters never match by prefix
        // The empty candidate must be skipped: it is a prefix of every name and would otherwise
        // pick the first row.
        QCOMPARE(name({ "", "foo:bar" }), QStringLiteral("Foo：Bar"));
        QCOMPARE(name({ "missing", "Xcode Beta" }), QStringLiteral("Xcode Beta"));
        // findRow stops at the first match, while the snapshot is a map by normalised name, in
        // which a later row replaces an earlier one.
        QCOMPARE(findRow(t, { "twin" }, app)->phase.phase, Phase::notStarted); // the first twin
        // The snapshot keeps the last twin.
        const Snapshot snap = snapshotNow(t);
        QVERIFY(snap.canQuery);
        QCOMPARE(snap.rows.value("twin").phase, Phase::installed);
        QCOMPARE(snap.rows.value("numbers"), (DownloadStatus { Phase::downloading, 45 }));
        QCOMPARE(snap.rows.value("foo:bar").phase, Phase::paused);
    }

    void noWindowsNoQuery()
    {
        TreeStore t;
        // The row hangs directly on the application. Without a window the snapshot must say that
        // it could not look, which differs from a window without rows.
        t.row(0, "Loose", "更新");
        const Snapshot snap = snapshotNow(t);
        QVERIFY(!snap.canQuery);
        QVERIFY(snap.rows.isEmpty());
    }

    void notTrustedOpensNothing()
    {
        // The store is not running either, so an open event would appear if the permission were
        // checked too late. The missing permission has its own result, apart from failed.
        QJsonObject state = stateJson({ rowJson("Pages", "更新") }, false);
        state["trusted"] = false;
        VirtualStore vs(state);
        QCOMPARE(QCoro::waitFor(triggerUpdate(vs.env(), QString("Pages"), std::nullopt, 20)),
            TriggerResult::needsAccessibility);
        QCOMPARE(QCoro::waitFor(pauseDownload(vs.env(), QString("Pages"), std::nullopt, 12)), false);
        QCOMPARE(vs.events(), QStringList());
    }

    void noStoreEndsAtOnce_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Empty content stands for no file at all; the test below then writes none.
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("not json") << QByteArray("{rows: [");
        QTest::newRow("wrong types") << QByteArray(R"({"running": "yes", "rows": []})");
        QTest::newRow("rows of wrong type") << QByteArray(R"({"rows": [{"name": 3}]})");
    }
    void noStoreEndsAtOnce()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir root;
        QDir(root.path()).mkpath("appstore");
        const QString file = root.path() + "/appstore/state.json";
        if (!content.isEmpty()) {
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            f.write(content);
        }
        auto now = std::make_shared<qint64>(0);
        // Built by hand because VirtualStore always writes a valid state file.
        Environment env { platform::simulatedStoreApp(root.path(), [now] { return *now; }), [now] { return *now; },
            [now](int ms) -> QCoro::Task<> {
                *now += ms;
                co_return;
            } };
        QVERIFY(!env.store->installed());
        QVERIFY(!env.store->openHidden(updatesPageURL()));
        QCOMPARE(QCoro::waitFor(triggerUpdate(env, QString("Pages"), QString("Pages"), 20)), TriggerResult::failed);
        QCOMPARE(QCoro::waitFor(pauseDownload(env, QString("Pages"), std::nullopt, 12)), false);
        // The clock has not moved, so both calls gave up without a single wait.
        QCOMPARE(*now, 0);
        QVERIFY(!QCoro::waitFor(snapshot(env)).canQuery);
        // A state file that cannot be used must be left as it was, byte for byte.
        if (!content.isEmpty()) {
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            QCOMPARE(f.readAll(), content);
        }
        QVERIFY(!QFile::exists(root.path() + "/appstore/events.log"));
    }

    void pausedRowResumesWithOnePress()
    {
        VirtualStore vs(stateJson({ rowJson("Keynote", "更新"), rowJson("Pages", "继续", 30) }, false));
        // Two candidate names are passed, and the second matches no row exactly. Keynote also
        // offers an update and must stay untouched.
        const TriggerResult result = QCoro::waitFor(triggerUpdate(vs.env(), QString("Pages"), QString("Pages 2"), 20));
        const QStringList events = vs.events();
        QVERIFY2(result == TriggerResult::started, qPrintable(events.join(" | ")));
        QCOMPARE(events.first().toLower(), QStringLiteral("open macappstore://showupdatespage"));
        // Counting all presses as well as those on the resume label shows that nothing else was
        // pressed.
        QCOMPARE(count(events, "press "), 1);
        QCOMPARE(count(events, "press Pages 继续"), 1);
        QVERIFY2(hiddenAfterEveryPress(events), qPrintable(events.join(" | ")));
        // Reported at the first look, while the store still loads; a second later it counts on from 30%.
        QCOMPARE(QCoro::waitFor(snapshot(vs.env())).rows.value("pages").phase, Phase::starting);
        *vs.now += 1200;
        const Snapshot snap = QCoro::waitFor(snapshot(vs.env()));
        QCOMPARE(snap.rows.value("pages").phase, Phase::downloading);
        // After the second of loading, about 200 ms remain at 10 percent per second, so 30 becomes
        // about 32. The upper bound leaves room for the automation's own short waits.
        QVERIFY(snap.rows.value("pages").percent >= 30 && snap.rows.value("pages").percent < 35);
        QCOMPARE(snap.rows.value("keynote").phase, Phase::notStarted);
    }

    void waitingThroughoutFails()
    {
        // The wait is far longer than the timeout, so the row never leaves the waiting phase.
        VirtualStore vs(stateJson({ rowJson("Pages", "等待中", 0, 10, 1000) }));
        const qint64 start = *vs.now;
        QCOMPARE(QCoro::waitFor(triggerUpdate(vs.env(), QString("Pages"), std::nullopt, 12)), TriggerResult::failed);
        const QStringList events = vs.events();
        // Pressing again does not help here: three presses and one activation are made before the
        // result is failed, each followed by a hide.
        QCOMPARE(count(events, "press Pages 等待中"), 3);
        QCOMPARE(count(events, "activate"), 1);
        QVERIFY2(hiddenAfterEveryPress(events), qPrintable(events.join(" | ")));
        // All twelve seconds must be used before giving up; the overrun may be at most 3.9
        // seconds.
        QVERIFY(*vs.now - start >= 12'000);
        QVERIFY2(*vs.now - start <= 12'000 + 3'900, qPrintable(QString::number(*vs.now - start)));
    }

    void storeQuittingFails()
    {
        VirtualStore vs(stateJson({ rowJson("Pages", "等待中", 0, 10, 1000) }));
        // The store runs for two virtual seconds, then quits.
        struct Quitting : StoreApp {
            std::shared_ptr<StoreApp> inner;
            std::shared_ptr<qint64> now;
            qint64 quitAt;
            // Gone from the very millisecond of quitAt. Attributes and the application element
            // then come back as nullopt, and presses no longer reach the inner store or its log.
            bool alive() { return *now < quitAt; }
            // Quitting does not uninstall, so the trigger cannot end early for want of a store.
            bool installed() override { return true; }
            bool running() override { return alive() && inner->running(); }
            bool openHidden(const QUrl& u) override { return inner->openHidden(u); }
            void hide() override { inner->hide(); }
            void activate() override { inner->activate(); }
            bool trusted(bool p) override { return inner->trusted(p); }
            std::optional<StoreElement> applicationElement() override
            {
                return alive() ? inner->applicationElement() : std::nullopt;
            }
            std::optional<QString> textAttribute(StoreElement e, const QString& n) override
            {
                return alive() ? inner->textAttribute(e, n) : std::nullopt;
            }
            std::optional<QList<StoreElement>> elementsAttribute(StoreElement e, const QString& n) override
            {
                return alive() ? inner->elementsAttribute(e, n) : std::nullopt;
            }
            bool press(StoreElement e) override { return alive() && inner->press(e); }
        };
        auto quitting = std::make_shared<Quitting>();
        quitting->inner = vs.store;
        quitting->now = vs.now;
        quitting->quitAt = *vs.now + 2000;
        const qint64 start = *vs.now;
        QCOMPARE(
            QCoro::waitFor(triggerUpdate(vs.env(quitting), QString("Pages"), std::nullopt, 12)), TriggerResult::failed);
        // A press within the first two seconds would still have reached the log, so this shows
        // that a waiting row is not pressed that early.
        QCOMPARE(count(vs.events(), "press "), 0);
        QVERIFY(*vs.now - start <= 12'000 + 300);
    }

    void pausing()
    {
        VirtualStore vs(stateJson({ rowJson("Pages", "40%", 40, 5), rowJson("Numbers", "继续", 20) }));
        QVERIFY(QCoro::waitFor(pauseDownload(vs.env(), QString("Pages"), std::nullopt, 12)));
        QCOMPARE(count(vs.events(), "press Pages 40%"), 1);
        QCOMPARE(QCoro::waitFor(snapshot(vs.env())).rows.value("pages").phase, Phase::paused);

        // Numbers is already paused, so the answer is true without a press, which would resume it.
        // The name is passed as the second candidate with the first one absent.
        QVERIFY(QCoro::waitFor(pauseDownload(vs.env(), std::nullopt, QString("Numbers"), 12)));
        QCOMPARE(count(vs.events(), "press Numbers"), 0);
        QVERIFY2(hiddenAfterEveryPress(vs.events()), qPrintable(vs.events().join(" | ")));
    }

    void throughInstallation()
    {
        // Only this store's folder is used, as a home for the bundle: the path has to be known
        // before the row naming it can be written into the second store.
        VirtualStore vs(stateJson({ rowJson("Pages", "更新", 0, 20) }, false));
        const QString bundle = vs.root.path() + "/Pages.app";
        QDir().mkpath(bundle + "/Contents");
        {
            QFile f(bundle + "/Contents/Info.plist");
            f.open(QIODevice::WriteOnly);
            f.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.example.pages</string>
<key>CFBundleShortVersionString</key><string>1.0</string></dict></plist>)");
        }
        QJsonObject row = rowJson("Pages", "更新", 0, 20);
        // With these two keys the finished download writes the new version into the bundle's
        // Info.plist.
        row["bundle"] = bundle;
        row["installsVersion"] = "2.0";
        VirtualStore flow(stateJson({ row }, false));
        QCOMPARE(QCoro::waitFor(triggerUpdate(flow.env(), QString("Pages"), std::nullopt, 20)), TriggerResult::started);
        *flow.now += 2000; // loading, then about 20%
        QVERIFY(QCoro::waitFor(pauseDownload(flow.env(), QString("Pages"), std::nullopt, 12)));
        *flow.now += 10'000; // paused: nothing moves
        const auto paused = QCoro::waitFor(snapshot(flow.env())).rows.value("pages");
        QCOMPARE(paused.phase, Phase::paused);
        QCOMPARE(QCoro::waitFor(triggerUpdate(flow.env(), QString("Pages"), std::nullopt, 20)), TriggerResult::started);
        *flow.now += 6000;
        // Resumed at about 20 percent, the row needs a second of loading and four seconds for the
        // other 80 at 20 per second, so six are enough.
        QCOMPARE(QCoro::waitFor(snapshot(flow.env())).rows.value("pages").phase, Phase::installed);
        const auto info = platform::PropertyList::readDictionary(qv::pathFromUtf8(bundle + "/Contents/Info.plist"));
        QVERIFY(info);
        QCOMPARE(info->value("CFBundleShortVersionString").toString(), QStringLiteral("2.0"));
        // The identifier is still there: installing changes the version and keeps the rest.
        QCOMPARE(info->value("CFBundleIdentifier").toString(), QStringLiteral("com.example.pages"));
        // The button now offers to open the app, so a further trigger reports this instead of
        // pressing it.
        QCOMPARE(QCoro::waitFor(triggerUpdate(flow.env(), QString("Pages"), std::nullopt, 20)),
            TriggerResult::alreadyInstalled);
        QVERIFY(flow.events().contains("installed Pages 2.0"));
    }

    // The system's store on the real clock: trigger, progress, pause, resume and installation of one of two rows.
    void realClockThroughInstallation()
    {
        QTemporaryDir root;
        const QString bundle = root.path() + "/Numbers.app";
        QDir().mkpath(bundle + "/Contents");
        {
            QFile f(bundle + "/Contents/Info.plist");
            f.open(QIODevice::WriteOnly);
            f.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleShortVersionString</key><string>13.1</string></dict></plist>)");
        }
        // Ten seconds of download after the second of loading: room to see it run and pause on a loaded machine.
        QJsonObject numbers = rowJson("Numbers", "更新", 0, 10);
        numbers["bundle"] = bundle;
        numbers["installsVersion"] = "14.0";
        QDir(root.path()).mkpath("appstore");
        QFile state(root.path() + "/appstore/state.json");
        state.open(QIODevice::WriteOnly);
        state.write(QJsonDocument(stateJson({ rowJson("Keynote", "更新"), numbers }, false)).toJson());
        state.close();
        // Points the system's environment at this folder. It is set before systemEnvironment() is
        // called, when the state file is already complete and closed.
        qputenv("QUILLOTAVER_STANDIN_ROOT", root.path().toUtf8());
        const Environment env = systemEnvironment();

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(QCoro::waitFor(triggerUpdate(env, QString("Numbers"), std::nullopt, 20)), TriggerResult::started);
        QDeadlineTimer limit(test::waitLimitMs);
        DownloadStatus running = QCoro::waitFor(snapshot(env)).rows.value("numbers");
        // Also ends at installed: if the download was over before it was seen, the comparison
        // below fails at once instead of after the whole limit.
        while (running.phase != Phase::downloading && running.phase != Phase::installed && !limit.hasExpired()) {
            QCoro::waitFor(env.sleep(100));
            running = QCoro::waitFor(snapshot(env)).rows.value("numbers");
        }
        QCOMPARE(running.phase, Phase::downloading);
        QVERIFY(QCoro::waitFor(pauseDownload(env, QString("Numbers"), std::nullopt, 12)));
        const DownloadStatus paused = QCoro::waitFor(snapshot(env)).rows.value("numbers");
        QCOMPARE(paused.phase, Phase::paused);
        QCOMPARE(QCoro::waitFor(triggerUpdate(env, QString("Numbers"), std::nullopt, 20)), TriggerResult::started);
        Snapshot last;
        // The second half gets a time limit of its own, so a slow start does not shorten it.
        for (QDeadlineTimer installing(test::waitLimitMs);
             last.rows.value("numbers").phase != Phase::installed && !installing.hasExpired();) {
            QCoro::waitFor(env.sleep(100));
            last = QCoro::waitFor(snapshot(env));
        }
        QCOMPARE(last.rows.value("numbers").phase, Phase::installed);
        // The other row was never pressed and still offers its update.
        QCOMPARE(last.rows.value("keynote").phase, Phase::notStarted);
        const auto info = platform::PropertyList::readDictionary(qv::pathFromUtf8(bundle + "/Contents/Info.plist"));
        QVERIFY(info);
        QCOMPARE(info->value("CFBundleShortVersionString").toString(), QStringLiteral("14.0"));
        QFile log(root.path() + "/appstore/events.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Printed for the reader of the test's output only; no check depends on the time taken.
        qInfo().noquote() << "after" << clock.elapsed() << "ms, events.log:\n" + QString::fromUtf8(log.readAll());
        qunsetenv("QUILLOTAVER_STANDIN_ROOT");
    }
};

QV_TEST_MAIN_CORE(TestStoreAutomation)
#include "test_store_automation.moc"
