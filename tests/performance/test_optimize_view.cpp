/*
 * Drives the maintenance screen through its real widgets and real shell commands. A test builds a
 * Screen over a list of tasks, presses a card's run button, answers the confirm alert if one
 * opens, waits for runFinished, and then reads the card, the model, the toasts and the history.
 * Gate files hold a command in its running state for as long as a test needs it. The current
 * profile and the environment variables belong to the whole process, so they are set before the
 * Screen that depends on them and undone afterwards.
 */
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "core/Shell.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Symbol.h"
#include "kit/ThemedLabel.h"
#include "performance/ui/OptimizeView.h"
#include "performance/ui/TaskCard.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>

using namespace qv;
using namespace qv::test;
using Kind = MaintenanceTask::State::Kind;

namespace qv {
// Readable failures: the state's case and text.
char* toString(const MaintenanceTask::State& s)
{
    // Indexed by the number of the enum value, so the order here has to follow the order of Kind.
    static const char* names[] = { "idle", "running", "done", "failed" };
    // A finished run with output "ran" prints as done(ran). Both overloads sit in namespace qv so
    // that QCOMPARE finds them through the argument's own namespace.
    return QTest::toString(QStringLiteral("%1(%2)").arg(QLatin1String(names[int(s.kind)]), s.text));
}
// Borrows the state overload with an empty text, so a bare kind prints as running().
char* toString(MaintenanceTask::State::Kind k)
{
    return toString(MaintenanceTask::State { k, {} });
}
} // namespace qv

namespace {

QString text(const Path& p)
{
    return QString::fromStdString(p.native());
}

// Makes a profile current for one block. The reset is in the destructor because a failing QCOMPARE
// returns from the test early. The earlier profile is not remembered, so scopes should not be
// nested. Declare it before the Screen, whose default rows come from the current profile.
class ProfileScope {
public:
    explicit ProfileScope(const platform::Profile& p) { platform::Profile::setCurrent(p); }
    ~ProfileScope() { platform::Profile::resetCurrent(); }
};

// The Linux table with nothing required, so every row is listed.
platform::Profile everyLinuxRow()
{
    // A copy, so clearing the requirements below changes this profile alone.
    platform::Profile p = platform::Profile::linux();
    for (auto& row : p.maintenanceTasks)
        row.requirements.clear();
    return p;
}

// Builds a row with a fixed long detail text. The icon follows the risk, and the state keeps its
// default, which is idle.
MaintenanceTask task(const QString& id, const QString& name, const QString& command, bool admin, Risk risk)
{
    MaintenanceTask t;
    t.id = id;
    t.name = name;
    t.detail = QStringLiteral("用于测试的维护任务，说明文字可能较长，最多显示两行");
    t.icon = risk == Risk::caution ? QStringLiteral("doc.text") : QStringLiteral("textformat");
    t.command = command;
    t.requiresAdmin = admin;
    t.risk = risk;
    return t;
}

// One maintenance screen over the given tasks, with its own preferences, history and host.
struct Screen {
    // The order of these members matters: prefs is built on store, and the default history file
    // lies inside tree.
    TestTree tree;
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.test") };
    Preferences prefs { store };
    std::unique_ptr<HistoryStore> history;
    FakeScreenHost host;
    OptimizeView* view = nullptr;

    // Without tasks the model lists its own defaults for the current profile. Without a history
    // file the records go into this Screen's own folder, so tests do not share them.
    explicit Screen(std::optional<QList<MaintenanceTask>> tasks = std::nullopt, bool confirm = true,
        std::optional<Path> historyFile = std::nullopt)
    {
        prefs.setConfirmBeforeClean(confirm);
        history = std::make_unique<HistoryStore>(historyFile.value_or(tree.path("support/history.json")));
        // The model goes to the view, and Screen keeps no pointer to it; state() reaches it
        // through view->model().
        auto* model = tasks ? new OptimizeModel(*tasks, history.get()) : new OptimizeModel(history.get());
        view = new OptimizeView(host, prefs, model);
        view->resize(860, 720);
    }
    // Deletes the view while host, prefs and history still exist, because members are destroyed
    // only after this body has run.
    ~Screen() { delete view; }

    TaskCard* card(const char* id) const { return view->card(QString::fromUtf8(id)); }
    // The id must belong to a listed task, since the pointer is used unchecked.
    MaintenanceTask::State state(const char* id) const { return view->model()->task(QString::fromUtf8(id))->state; }
    // click() runs its handlers before it returns, so a test can look for the alert or the running
    // state on the next line.
    void press(const char* id) { card(id)->runButton()->click(); }
    // Waits up to ten seconds for a runFinished whose first argument is this id. It searches all
    // recorded signals, so parallel runs may end in either order. Create the spy before pressing,
    // and take a new one to wait for a second run of the same id. A timeout leaves only this
    // helper, not the calling test.
    void waitFinished(const char* id, QSignalSpy& finished)
    {
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(finished.begin(), finished.end(),
                                     [id](const QList<QVariant>& a) { return a[0].toString() == id; }),
            10000);
    }
    void save(QWidget* w, const char* name)
    {
        // Two rounds, so that layout work posted while the first one runs is also done before the
        // picture is taken.
        QApplication::processEvents();
        QApplication::processEvents();
        w->grab().save(artifactsDir() + "/" + name);
    }
};

// A command that waits until the test opens its gate, a file in the folder.
QString waitFor(const TestTree& gates, const char* name, const QString& then = {})
{
    // Polls every 20 ms until the gate file exists, then runs the follow-up command. With none
    // given it ends in true, so the run succeeds without output.
    return QStringLiteral("while [ ! -e %1 ]; do sleep 0.02; done; %2")
        .arg(Shell::quote(text(gates.path(name))), then.isEmpty() ? QStringLiteral("true") : then);
}

QStringList tagTexts(const TaskCard* card)
{
    QStringList out;
    for (const Tag* t : card->tags())
        out << t->text();
    return out;
}

} // namespace

class TestOptimizeView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kit::installFonts(); }

    // Caution always asks; a safe row asks only while confirm-before-clean is on.
    void whenAConfirmationIsAsked_data()
    {
        QTest::addColumn<bool>("caution");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("asks");
        QTest::newRow("safe, preference off") << false << false << false;
        QTest::newRow("safe, preference on") << false << true << true;
        QTest::newRow("caution, preference off") << true << false << true;
        QTest::newRow("caution, preference on") << true << true << true;
    }
    void whenAConfirmationIsAsked()
    {
        QFETCH(bool, caution);
        QFETCH(bool, confirm);
        QFETCH(bool, asks);
        Screen s(QList<MaintenanceTask> { task("t", "任务", "echo ran", false, caution ? Risk::caution : Risk::safe) },
            confirm);
        s.view->show();
        // Connected before the press, so that even a very quick command cannot finish unnoticed.
        QSignalSpy finished(s.view, &OptimizeView::runFinished);
        s.press("t");
        // alert() is null when no question is open, which is how the two paths are told apart.
        QCOMPARE(bool(s.view->pendingConfirm()->alert()), asks);
        if (asks) {
            // While the question is open nothing has started, so the state is still idle.
            QCOMPARE(s.state("t"), MaintenanceTask::State::idle());
            // The message shows the exact command under a sentence chosen by risk. The safe
            // sentence mentions authorisation even though this task does not require it.
            QCOMPARE(s.view->pendingConfirm()->pending()->message,
                QStringLiteral("%1\n\n将执行命令：\necho ran")
                    .arg(caution ? "该操作会修改系统状态，建议先确认当前不需要进行中的系统维护。"
                                 : "该操作可能需要管理员授权。"));
            s.view->pendingConfirm()->alert()->confirmButton()->click();
        } else {
            // With no question the press itself starts the run, so the state has changed before
            // the event loop turns again.
            QCOMPARE(s.state("t").kind, Kind::running);
        }
        s.waitFinished("t", finished);
        // echo prints "ran" and a line break; the state's text holds the word alone.
        QCOMPARE(s.state("t"), MaintenanceTask::State::done(QStringLiteral("ran")));
        QCOMPARE(s.history->records().size(), 1);
    }

    // Uses the real Linux table, where the dns row has requirements. A small executable named
    // resolvectl in a tools folder meets them whether or not the machine has that program.
    void dnsAlertLayoutAndCancel()
    {
        TestTree tools;
        const Path fake = tools.file(Path("tools/resolvectl"), QByteArray("#!/bin/sh\nexit 0\n"));
        tools.setMode(fake, 0755);
        qputenv("QUILLOTAVER_TOOLS_DIR", QByteArray::fromStdString((tools.home() / "tools").native()));
        ProfileScope scope(platform::Profile::linux());
        Screen s;
        // Unset as soon as the Screen exists: the rows are chosen during construction, and an
        // assertion failing further down would otherwise leave the variable set for later tests.
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        // press() uses the card unchecked, so a missing row has to stop the test here.
        QVERIFY(s.card("dns"));
        s.view->show();
        s.press("dns");
        ConfirmAlert* alert = s.view->pendingConfirm()->alert();
        QVERIFY(alert);
        QCOMPARE(alert->titleLabel()->text(), QStringLiteral("执行「刷新 DNS 缓存」？"));
        QCOMPARE(alert->messageLabel()->text(),
            QStringLiteral("该操作可能需要管理员授权。\n\n将执行命令：\nresolvectl flush-caches"));
        QCOMPARE(alert->confirmButton()->text(), QStringLiteral("执行"));
        QCOMPARE(alert->cancelButton()->text(), QStringLiteral("取消"));
        alert->cancelButton()->click();
        // Waits, because the request may be cleared only once the event loop turns.
        QTRY_VERIFY(!s.view->pendingConfirm()->pending());
        QApplication::processEvents();
        // Cancelling leaves no trace: the state is idle, nothing is recorded and no toast appears.
        QCOMPARE(s.state("dns"), MaintenanceTask::State::idle());
        QVERIFY(s.history->records().isEmpty());
        QVERIFY(s.host.toasts.isEmpty());
    }

    void runningShowsTheSpinnerAndTheAdminPrompt()
    {
        // Points the elevation step at a fixture script that accepts, so the admin task can run
        // unattended.
        qputenv("QUILLOTAVER_ELEVATOR", (fixturesDir() + "/guard/elevator-accept").toUtf8());
        TestTree gates;
        // Each task has its own gate, so both can be held running and then released one at a time.
        Screen s(QList<MaintenanceTask> { task("admin", "需授权任务", waitFor(gates, "admin-gate"), true, Risk::safe),
                     task("plain", "普通任务", waitFor(gates, "plain-gate"), false, Risk::safe) },
            false);
        s.view->show();
        QSignalSpy finished(s.view, &OptimizeView::runFinished);
        s.press("admin");
        s.press("plain");
        for (const char* id : { "admin", "plain" }) {
            TaskCard* c = s.card(id);
            // isVisible() needs the whole chain of parents to be shown, hence the show() above,
            // while isHidden() looks at the widget's own flag.
            QVERIFY(c->runningRow()->isVisible());
            QVERIFY(c->runButton()->isHidden());
            QVERIFY(c->resultText()->isHidden());
        }
        // Both cards are running, but the authorisation line belongs to the task that requires
        // admin.
        QVERIFY(s.card("admin")->promptLabel()->isVisible());
        QCOMPARE(
            s.card("admin")->promptLabel()->text(), QStringLiteral("Quillotaver 需要管理员权限来执行「需授权任务」。"));
        QVERIFY(s.card("plain")->promptLabel()->isHidden());
        // Creating the file ends the admin loop, while the plain task still waits for its own
        // gate.
        gates.file(QStringLiteral("admin-gate"));
        s.waitFinished("admin", finished);
        // The other run goes on, its card unchanged.
        QVERIFY(s.card("plain")->runningRow()->isVisible());
        QVERIFY(s.card("admin")->runButton()->isVisible());
        QVERIFY(s.card("admin")->promptLabel()->isHidden());
        gates.file(QStringLiteral("plain-gate"));
        s.waitFinished("plain", finished);
        qunsetenv("QUILLOTAVER_ELEVATOR");
    }

    void outcomesOnTheCard_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("elevator");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<QString>("result");
        QTest::newRow("success") << "echo 已重建 3 个缓存"
                                 << "" << true << false << "已重建 3 个缓存";
        // The command prints nothing, so the card falls back to a fixed "done" text instead of an
        // empty line.
        QTest::newRow("silent success") << "true"
                                        << "" << true << false << "已完成";
        // Said in Chinese, in the warning colour, with the tool's own line below.
        QTest::newRow("success with a warning")
            << "echo 'W: Unable to read /etc/apt/apt.conf.d/ - DirectoryExists (2: No such file)' >&2"
            << "" << true << true
            << "已完成，但工具给出了以下警告：\nW: Unable to read /etc/apt/apt.conf.d/ - DirectoryExists (2: No such "
               "file)";
        QTest::newRow("failure") << "echo 'permission denied' >&2; exit 1"
                                 << "" << false << false << "permission denied";
        // The command itself would succeed, so a failure here can come only from the dismissed
        // prompt.
        QTest::newRow("prompt dismissed") << "true"
                                          << "elevator-dismiss" << false << false << "已取消授权";
    }
    void outcomesOnTheCard()
    {
        QFETCH(QString, command);
        QFETCH(QString, elevator);
        QFETCH(bool, success);
        QFETCH(bool, warned);
        QFETCH(QString, result);
        // A named elevator script also makes the task an admin one below; an empty name means an
        // ordinary run.
        if (!elevator.isEmpty())
            qputenv("QUILLOTAVER_ELEVATOR", (fixturesDir() + "/guard/" + elevator).toUtf8());
        Screen s(QList<MaintenanceTask> { task("t", "字体缓存", command, !elevator.isEmpty(), Risk::safe) }, false);
        s.view->show();
        QSignalSpy finished(s.view, &OptimizeView::runFinished);
        s.press("t");
        s.waitFinished("t", finished);
        // Unset before the first assertion, since a failing one returns at once and would pass the
        // variable on to the next row.
        qunsetenv("QUILLOTAVER_ELEVATOR");
        TaskCard* c = s.card("t");
        QVERIFY(c->resultText()->isVisible());
        QCOMPARE(c->resultText()->text(), result);
        QVERIFY(c->resultText()->textInteractionFlags() & Qt::TextSelectableByMouse);
        // warned is tested first because a run with a warning also counts as a success.
        QCOMPARE(c->resultText()->color(),
            warned        ? Theme::warning()
                : success ? Theme::success().opacity(0.85)
                          : Theme::danger().opacity(0.9));
        QVERIFY(c->runButton()->isVisible());
        QVERIFY(c->runningRow()->isHidden());
        // A success is announced in a toast. A failure is told on the card alone, so the host
        // stays silent.
        if (success) {
            QCOMPARE(s.host.toasts.size(), 1);
            QCOMPARE(s.host.lastToast(),
                warned ? QStringLiteral("「字体缓存」已完成，但有警告") : QStringLiteral("「字体缓存」已完成"));
            if (warned)
                QVERIFY(c->grab().save(artifactsDir() + "/optimize-warning.png"));
            QCOMPARE(s.host.toasts.first().second, ToastAction {});
        } else {
            QVERIFY(s.host.toasts.isEmpty());
        }
        // Every outcome in the table leaves one record, the dismissed prompt included.
        QCOMPARE(s.history->records().size(), 1);
    }

    void failedHistorySaveIsToldAndTheCardKeepsItsState()
    {
        TestTree blocked;
        // "blocker" is an ordinary file, yet the history path below uses it as a folder. Saving
        // therefore fails whatever rights the test runs with.
        blocked.file(QStringLiteral("blocker"), 10);
        Screen s(QList<MaintenanceTask> { task("ok", "成功任务", "echo fine", false, Risk::safe),
                     task("bad", "失败任务", "exit 2", false, Risk::safe) },
            false, blocked.path("blocker/history.json"));
        s.view->show();
        QSignalSpy finished(s.view, &OptimizeView::runFinished);
        s.press("ok");
        s.waitFinished("ok", finished);
        // The success and the failed save share a single toast. Its end holds the system's reason,
        // so only the start is compared.
        QCOMPARE(s.host.toasts.size(), 1);
        QVERIFY2(s.host.lastToast().startsWith(QStringLiteral("「成功任务」已完成；无法保存活动记录：")),
            qPrintable(s.host.lastToast()));
        QCOMPARE(s.card("ok")->resultText()->text(), QStringLiteral("fine"));
        s.press("bad");
        s.waitFinished("bad", finished);
        // The host keeps its toasts, so this is the second in all. A failed run normally shows
        // none; this one reports just the failed save.
        QCOMPARE(s.host.toasts.size(), 2);
        QVERIFY(s.host.lastToast().startsWith(QStringLiteral("无法保存活动记录：")));
        // "exit 2" prints nothing, so the text is made from the exit code.
        QCOMPARE(s.state("bad"), MaintenanceTask::State::failed(QStringLiteral("执行失败（退出码 2）")));
    }

    void tagsAndBadgesPerRow()
    {
        ProfileScope scope(everyLinuxRow());
        Screen s;
        QStringList rows;
        for (const TaskCard* c : s.view->cards()) {
            // The warning gradient marks the caution rows; the check below makes sure that no
            // third gradient appears.
            const bool warm = c->badge()->gradient() == Theme::warningGradient();
            QVERIFY(warm || c->badge()->gradient() == Theme::accentGradient());
            QVERIFY2(Symbol(c->badge()->symbol()).isKnown(), qPrintable(c->badge()->symbol()));
            QCOMPARE(c->toolTip(), c->task().command);
            QCOMPARE(c->nameLabel()->text(), c->task().name);
            // Folds id, badge and tags into one string, such as "trim accent [需授权]", so a single
            // list comparison also checks the order of the rows.
            rows << QStringLiteral("%1 %2 [%3]").arg(c->task().id, warm ? "warm" : "accent", tagTexts(c).join(','));
        }
        QCOMPARE(rows,
            QStringList({
                "dns accent [需授权]",
                "launchservices accent []",
                "fontcache accent []",
                "spotlight warm [需授权,注意]",
                "journal warm [需授权,注意]",
                "periodic accent [需授权]",
                "trim accent [需授权]",
            }));
        QCOMPARE(s.card("fontcache")->detailLabel()->text(), QStringLiteral("新装字体不出现或字体显示异常时使用"));
    }

    void macosRowsHaveTheirSymbols()
    {
        // The table is plain data, so the macOS icons can be checked while the tests run on Linux.
        for (const auto& row : platform::Profile::macos().maintenanceTasks)
            QVERIFY2(Symbol(row.icon).isKnown(), qPrintable(row.icon));
    }

    // Every state at once, and the alert of a caution row, for a person to look at.
    void screenshots()
    {
        qputenv("QUILLOTAVER_ELEVATOR", (fixturesDir() + "/guard/elevator-accept").toUtf8());
        ProfileScope scope(everyLinuxRow());
        // Read after the scope is set, since the defaults follow the current profile. The indexes
        // below rely on the table's order: dns is 0, fontcache 2 and trim 6.
        QList<MaintenanceTask> tasks = OptimizeModel::defaultTasks();
        TestTree gates;
        tasks[0].command = waitFor(gates, "gate"); // dns
        tasks[2].command = QStringLiteral("echo 'Font directories:'; echo '  /usr/share/fonts: caching, new cache "
                                          "contents: 0 fonts, 12 dirs'; echo 'fc-cache: succeeded'"); // fontcache
        tasks[6].command = QStringLiteral("echo 'fstrim: /: the discard operation is not supported' >&2; exit 1");
        // With the preference off, the three replaced commands start at once, while the caution
        // row journal still asks.
        Screen s(tasks, false);
        s.view->resize(860, 900);
        s.view->show();
        QSignalSpy finished(s.view, &OptimizeView::runFinished);
        s.press("fontcache");
        s.press("trim");
        s.waitFinished("fontcache", finished);
        s.waitFinished("trim", finished);
        // Pressed last and held at its gate, so the picture shows done, failed, running and idle
        // cards together.
        s.press("dns");
        QCOMPARE(s.state("dns").kind, Kind::running);
        s.save(s.view, "maintenance_states.png");

        s.press("journal");
        ConfirmAlert* alert = s.view->pendingConfirm()->alert();
        QVERIFY(alert);
        QCOMPARE(alert->titleLabel()->text(), QStringLiteral("执行「清理系统日志」？"));
        // The command's lines are not cut off by the alert's fixed width.
        QLabel* message = alert->messageLabel();
        // heightForWidth() is the height the wrapped text needs at the label's present width; a
        // smaller label would cut lines off.
        QVERIFY(message->height() >= message->heightForWidth(message->width()));
        s.save(alert, "maintenance_caution_alert.png");
        // Cancelled because journal still has its real command, which must not run here.
        alert->cancelButton()->click();
        // Lets dns finish before the Screen is destroyed.
        gates.file(QStringLiteral("gate"));
        s.waitFinished("dns", finished);
        qunsetenv("QUILLOTAVER_ELEVATOR");
    }
};

QV_TEST_MAIN_WIDGETS(TestOptimizeView)
#include "test_optimize_view.moc"
