/*
 * Starts real copies of the companion program on private D-Bus daemons and checks which copies
 * stay, which leave and who owns the bus name; table tests cover the underlying decisions without
 * any process. initTestCase() runs first wherever it stands in the class: it copies the program,
 * starts the daemon and opens the "menu-test" connection that the helpers look up by name. Tests
 * start copies through startCopy(), which records them, then poll the bus or the process state.
 * cleanup() ends the recorded copies and waits until the name is free, so that each test begins
 * with no companion running.
 */
#include "companion/QuillotaverMenuApp.h"
#include "companion/monitor/MenuBarInstance.h"
#include "support/TestMain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace qv;

namespace {

// Seconds after one fixed instant, so only the order of the dates matters. It is optional so that
// rows can mix known and unknown dates.
std::optional<QDateTime> at(int seconds)
{
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds, Qt::UTC);
}

} // namespace

class TestMenuInstance : public QObject {
    Q_OBJECT

    QProcess m_daemon;
    QString m_address;
    // Each copy started by the current test, so that cleanup() can end it even when a failed check
    // leaves the test early.
    QList<QProcess*> m_copies;
    // A file of this test's own: the one-copy rule counts processes of the same file, so companions that other
    // tests start meanwhile are not copies of this one.
    QTemporaryDir m_programDir;
    QString m_program;

    // A copy on the given bus (this test's first one by default) with the given login session id (none by
    // default); its standard error is kept when asked, else passed on.
    QProcess* startCopy(const QStringList& arguments = {}, const QString& address = {}, const QString& sessionId = {},
        bool keepErrors = false)
    {
        auto* p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address.isEmpty() ? m_address : address);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The login session of whoever runs the tests would otherwise be inherited and take part
        // in the one-copy decision.
        env.remove(QStringLiteral("XDG_SESSION_ID"));
        if (!sessionId.isEmpty())
            env.insert(QStringLiteral("XDG_SESSION_ID"), sessionId);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(keepErrors ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        // Returns without waiting for the program to come up, so callers have to poll for the
        // effect they need.
        p->start(m_program, QStringList { "-platform", "offscreen" } + arguments);
        m_copies << p;
        return p;
    }

    static bool startDaemon(QProcess& daemon, QString& address)
    {
        // --nofork keeps the daemon a direct child, so terminate() reaches it, and
        // --print-address=1 writes its address to standard output, where it is read below.
        daemon.start(QStringLiteral("dbus-daemon"), { "--session", "--nofork", "--print-address=1" });
        if (!daemon.waitForStarted()
            || !QTest::qWaitFor([&] { return daemon.canReadLine() || daemon.waitForReadyRead(100); }, 10000))
            return false;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }

    static bool owned(const QDBusConnection& c)
    {
        // Asks the bus itself and not a companion, so it also works while none is running.
        return c.interface()->isServiceRegistered(QuillotaverMenuApp::busName).value();
    }

    // Constructing by name gives the connection opened in initTestCase(); it doesn't open a new
    // one.
    QDBusConnection bus() const { return QDBusConnection(QStringLiteral("menu-test")); }

    bool nameOwned() const { return owned(bus()); }

    bool panelVisible() const
    {
        const QDBusMessage reply = bus().call(QDBusMessage::createMethodCall(QuillotaverMenuApp::busName,
            QuillotaverMenuApp::objectPath, QStringLiteral("com.quillotaver.menu"), QStringLiteral("PanelVisible")));
        // When nobody owns the name the call returns an error reply, which counts as not visible.
        // The method can therefore be polled before a copy is up.
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

    static bool ended(QProcess* p, int ms = 15000)
    {
        // qWaitFor keeps the event loop running, and QProcess needs that to notice the end of its
        // program.
        return QTest::qWaitFor([&] { return p->state() == QProcess::NotRunning; }, ms);
    }

private slots:
    void shouldExit_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<std::optional<QDateTime>>("date");
        QTest::addColumn<QList<MenuBarInstance>>("others");
        QTest::addColumn<bool>("exits");
        QTest::newRow("alone") << 50 << at(0) << QList<MenuBarInstance> {} << false;
        // The copy with the earliest launch date stays: at(10) is later than the other's at(5), so
        // this one exits.
        QTest::newRow("later copy exits") << 50 << at(10) << QList<MenuBarInstance> { { 60, at(5) } } << true;
        QTest::newRow("earlier copy stays") << 60 << at(5) << QList<MenuBarInstance> { { 50, at(10) } } << false;
        QTest::newRow("same date, higher pid exits") << 60 << at(5) << QList<MenuBarInstance> { { 50, at(5) } } << true;
        QTest::newRow("same date, lower pid stays") << 50 << at(5) << QList<MenuBarInstance> { { 60, at(5) } } << false;
        // Pid 10 is the lower one, but pids count only between equal dates; an unknown date loses
        // to any known one.
        QTest::newRow("no date loses to a date")
            << 10 << std::optional<QDateTime> {} << QList<MenuBarInstance> { { 60, at(5) } } << true;
        QTest::newRow("a date beats none") << 60 << at(5) << QList<MenuBarInstance> { { 10, std::nullopt } } << false;
        QTest::newRow("no dates, lowest pid stays")
            << 20 << std::optional<QDateTime> {}
            << QList<MenuBarInstance> { { 30, std::nullopt }, { 40, std::nullopt } } << false;
        QTest::newRow("no dates, higher pid exits")
            << 30 << std::optional<QDateTime> {}
            << QList<MenuBarInstance> { { 20, std::nullopt }, { 40, std::nullopt } } << true;
        // The highest pid of the three stays because at(3) comes before at(4) and at(9).
        QTest::newRow("the earliest of three")
            << 70 << at(3) << QList<MenuBarInstance> { { 20, at(9) }, { 40, at(4) } } << false;
    }
    void shouldExit()
    {
        QFETCH(int, pid);
        QFETCH(std::optional<QDateTime>, date);
        QFETCH(QList<MenuBarInstance>, others);
        QFETCH(bool, exits);
        QCOMPARE(MenuBarInstance::shouldExit(pid, date, others), exits);
    }

    void sameSession_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("same");
        const QByteArray bus1 = QByteArrayLiteral("DBUS_SESSION_BUS_ADDRESS=unix:abstract=/tmp/dbus-a,guid=11aa");
        const QByteArray bus2 = QByteArrayLiteral("DBUS_SESSION_BUS_ADDRESS=unix:abstract=/tmp/dbus-b,guid=22bb");
        // This address has no guid, so it can be matched by its path only.
        const QByteArray userBus = QByteArrayLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus");
        const QByteArray runtime = QByteArrayLiteral("XDG_RUNTIME_DIR=/run/user/1000");
        // Builds a block in which each entry ends with a NUL, the form in which Linux gives a
        // process's environment.
        const auto env = [](std::initializer_list<QByteArray> entries) {
            QByteArray out;
            for (const QByteArray& e : entries)
                out += e + '\0';
            return out;
        };
        QTest::newRow("one bus, no login ids") << env({ bus1 }) << env({ "HOME=/h", bus1 }) << true;
        QTest::newRow("two buses") << env({ bus1 }) << env({ bus2 }) << false;
        // Sharing a login id doesn't join two buses; the bus has to match first.
        QTest::newRow("two buses, one login")
            << env({ bus1, "XDG_SESSION_ID=3" }) << env({ bus2, "XDG_SESSION_ID=3" }) << false;
        QTest::newRow("one bus, two logins")
            << env({ userBus, "XDG_SESSION_ID=3" }) << env({ userBus, "XDG_SESSION_ID=7" }) << false;
        QTest::newRow("one bus, one login")
            << env({ userBus, "XDG_SESSION_ID=3" }) << env({ "XDG_SESSION_ID=3", userBus }) << true;
        // A login id known on one side only isn't a difference, so the shared bus decides.
        QTest::newRow("one bus, one login id unknown")
            << env({ userBus, "XDG_SESSION_ID=3" }) << env({ userBus }) << true;
        // With no bus address set, the bus is taken to be the runtime folder plus "/bus":
        // /run/user/1000/bus, the same path as in userBus.
        QTest::newRow("the user's bus by default") << env({ runtime }) << env({ userBus }) << true;
        // The socket paths differ, but an equal guid names the same bus.
        QTest::newRow("a bus by its guid")
            << env({ bus1 }) << env({ "DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/other,guid=11aa" }) << true;
        // Two empty environments count as one session, so copies about which nothing is known
        // don't run side by side.
        QTest::newRow("nothing known") << QByteArray() << QByteArray() << true;
    }
    void sameSession()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, same);
        QCOMPARE(MenuBarInstance::sameSession(MenuBarInstance::sessionOf(a), MenuBarInstance::sessionOf(b)), same);
        // The order of the arguments must not matter: two copies comparing each other have to
        // reach the same answer.
        QCOMPARE(MenuBarInstance::sameSession(MenuBarInstance::sessionOf(b), MenuBarInstance::sessionOf(a)), same);
    }

    void launchDateFromBootTime()
    {
        // Start times count in clock ticks since boot, so 0 gives the boot time itself, which must
        // lie in the past.
        const std::optional<QDateTime> now = MenuBarInstance::launchDateOf(0);
        QVERIFY(now);
        QVERIFY(*now < QDateTime::currentDateTimeUtc());
        // _SC_CLK_TCK is the number of ticks in a second. At 100 ticks, 500 of them must give a
        // date exactly 5000 ms after boot.
        QCOMPARE(now->msecsTo(*MenuBarInstance::launchDateOf(quint64(::sysconf(_SC_CLK_TCK)) * 5)), 5000);
        // This test has no other copy of itself.
        const auto census = MenuBarInstance::census();
        QVERIFY(census);
        QVERIFY(census->ownLaunchDate);
        QVERIFY(census->others.isEmpty());
    }

    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("QV_MENU_PROGRAM"));
        m_program = m_programDir.filePath("quillotaver-menu");
        // QFile::copy keeps the permissions, so the copy can be run like the original.
        QVERIFY(QFile::copy(qEnvironmentVariable("QV_MENU_PROGRAM"), m_program));
        QVERIFY(startDaemon(m_daemon, m_address));
        QVERIFY(QDBusConnection::connectToBus(m_address, QStringLiteral("menu-test")).isConnected());
    }

    void cleanup()
    {
        for (QProcess* p : m_copies) {
            p->terminate();
            // A copy gets three seconds to end by itself before it is killed. The second wait
            // makes sure it has ended before its QProcess is deleted.
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(3000);
        }
        qDeleteAll(m_copies);
        m_copies.clear();
        // The bus may notice the loss of the owner a little later than the process ends. Without
        // this wait the next test could take the old owner for its own copy.
        QVERIFY(QTest::qWaitFor([&] { return !nameOwned(); }, qv::test::waitLimitMs));
    }

    void cleanupTestCase()
    {
        // The connection is closed while its daemon still runs, so it isn't cut off from the other
        // side.
        QDBusConnection::disconnectFromBus(QStringLiteral("menu-test"));
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }

    void secondCopyLeaves()
    {
        QProcess* first = startCopy();
        // Waiting for the name makes the first copy clearly the earlier one before the second is
        // started.
        QVERIFY(QTest::qWaitFor([&] { return nameOwned(); }, 15000));
        QProcess* second = startCopy({}, {}, {}, true);
        QVERIFY(ended(second));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        // It says why, naming the copy that stays.
        const QString said = QString::fromLocal8Bit(second->readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("此副本退出")), qPrintable(said));
        // The message has to contain the first copy's pid, so a user can tell which process goes
        // on.
        QVERIFY2(said.contains(QString::number(first->processId())), qPrintable(said));
        QCOMPARE(first->state(), QProcess::Running);
        // An ordinary second start leaves the panel closed; only --show-panel opens it.
        QVERIFY(!panelVisible());

        // --show-panel reaches the running copy and ends.
        QProcess* asker = startCopy({ "--show-panel" });
        QVERIFY(ended(asker));
        QCOMPARE(asker->exitCode(), 0);
        // Polled because the asking copy may end before the panel has appeared in the running one.
        QVERIFY(QTest::qWaitFor([&] { return panelVisible(); }, qv::test::waitLimitMs));
        QCOMPARE(first->state(), QProcess::Running);
    }

    void copiesStartedTogetherLeaveOne()
    {
        // Started without waiting in between, so the three may find each other at any stage of
        // starting up.
        QList<QProcess*> copies { startCopy(), startCopy(), startCopy() };
        QVERIFY(QTest::qWaitFor([&] { return nameOwned(); }, 15000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::count_if(copies.begin(), copies.end(), [](QProcess* p) {
                    return p->state() == QProcess::NotRunning;
                }) == 2;
            },
            15000));
        // Gives the remaining copy time to leave by mistake. Without the pause, a state in which
        // all three go would be missed, since the wait above ends as soon as two are gone.
        QTest::qWait(500);
        int running = 0;
        for (QProcess* p : copies) {
            if (p->state() == QProcess::Running)
                ++running;
            else
                QCOMPARE(p->exitCode(), 0);
        }
        QCOMPARE(running, 1);
    }

    // Two desktop sessions of one user, each with its own bus: each gets its companion, owning the name there.
    void oneCopyPerSessionBus()
    {
        QProcess otherDaemon;
        QString otherAddress;
        QVERIFY(startDaemon(otherDaemon, otherAddress));
        // A failed check returns from the test at once, so the daemon is stopped by a guard.
        // Guards run in reverse order, so the connection below is closed before its daemon ends.
        const auto stopDaemon = qScopeGuard([&] {
            otherDaemon.terminate();
            otherDaemon.waitForFinished(3000);
        });
        QDBusConnection other = QDBusConnection::connectToBus(otherAddress, QStringLiteral("menu-test-other"));
        const auto disconnect
            = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("menu-test-other")); });
        QVERIFY(other.isConnected());

        QProcess* here = startCopy();
        QVERIFY(QTest::qWaitFor([&] { return nameOwned(); }, 15000));
        QProcess* there = startCopy({}, otherAddress);
        // Owning the name there means it passed the one-copy check, which comes first.
        QVERIFY(QTest::qWaitFor([&] { return owned(other); }, 15000));
        QCOMPARE(here->state(), QProcess::Running);
        QCOMPARE(there->state(), QProcess::Running);
        // Compares pids because a name that is merely owned could belong to the wrong process.
        QCOMPARE(other.interface()->servicePid(QuillotaverMenuApp::busName).value(), uint(there->processId()));

        // A second copy in the other session still leaves.
        QProcess* again = startCopy({}, otherAddress);
        QVERIFY(ended(again));
        QCOMPARE(again->exitCode(), 0);
        QCOMPARE(there->state(), QProcess::Running);
        // Stopped here: its session's bus goes with this test.
        there->terminate();
        // The copy must be gone before the guards stop its bus. cleanup() still holds it and
        // deletes the QProcess later.
        QVERIFY(ended(there));
    }

    // Two logins sharing the user's bus: the second session's copy stays, without the name, and says so.
    void oneCopyPerLoginSessionOnASharedBus()
    {
        // Both copies get the same bus address and differ only in the login id, 41 against 42, so
        // the id alone keeps them apart.
        QProcess* first = startCopy({}, {}, QStringLiteral("41"));
        QVERIFY(QTest::qWaitFor([&] { return nameOwned(); }, 15000));
        QProcess* second = startCopy({}, {}, QStringLiteral("42"), true);
        QString said;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         // Reading empties the buffer and the message may arrive in pieces, so the
                         // text is collected over the polls.
                         said += QString::fromLocal8Bit(second->readAllStandardError());
                         return said.contains(QStringLiteral("继续运行"));
                     },
                     15000),
            qPrintable(said));
        QCOMPARE(second->state(), QProcess::Running);
        // The second copy runs on, but the name stays with the first; one bus has one owner for
        // it.
        QCOMPARE(bus().interface()->servicePid(QuillotaverMenuApp::busName).value(), uint(first->processId()));
        // The same login session again: that copy leaves.
        QProcess* third = startCopy({}, {}, QStringLiteral("41"));
        QVERIFY(ended(third));
        QCOMPARE(third->exitCode(), 0);
        // The third copy shares its login id with the first only, so its leaving must not affect
        // the second.
        QCOMPARE(second->state(), QProcess::Running);
    }

    void showPanelWithoutACopyStartsOne()
    {
        QProcess* p = startCopy({ "--show-panel" });
        // With no running copy to ask, the started one becomes the companion itself: it takes the
        // name and opens its own panel instead of ending.
        QVERIFY(QTest::qWaitFor([&] { return nameOwned() && panelVisible(); }, 15000));
        QCOMPARE(p->state(), QProcess::Running);
    }

    void iconPixmap()
    {
        const QPixmap icon = QuillotaverMenuApp::menuBarIcon(QuillotaverMenuApp::iconSize, 2.0);
        // The size is independent of the scale: at 2.0 the 18-point icon is 36 pixels wide, and
        // the loops below count those pixels.
        QCOMPARE(icon.deviceIndependentSize().toSize(), QSize(18, 18));
        const QImage image = icon.toImage();
        int white = 0, dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // A light pixel must be nearly opaque, while a dark one may be fairly transparent,
                // so a soft edge still counts.
                if (c.alpha() > 200 && c.lightness() > 230)
                    ++white;
                else if (c.alpha() > 60 && c.lightness() < 60)
                    ++dark;
            }
        // Light strokes for dark panels, a dark edge for light ones.
        QVERIFY(white > 40);
        QVERIFY(dark > 40);
        // The picture is only for looking at and no check depends on it, so it is written just
        // when a folder is given.
        const QString dir = qEnvironmentVariable("QV_ARTIFACTS_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            QImage onLight(72, 36, QImage::Format_ARGB32);
            onLight.fill(Qt::transparent);
            QPainter p(&onLight);
            // The left half stands for a light panel and the right half for a dark one, so both
            // cases can be seen in one picture.
            p.fillRect(0, 0, 36, 36, QColor(0xf2, 0xf2, 0xf2));
            p.fillRect(36, 0, 36, 36, QColor(0x20, 0x20, 0x24));
            p.drawPixmap(0, 0, icon);
            p.drawPixmap(36, 0, icon);
            // Painting has to be finished before the image is scaled and saved.
            p.end();
            // Six times larger, pixels kept, so a person can judge the 18-point glyph.
            onLight.scaled(onLight.size() * 6).save(dir + "/menu_bar_icon.png");
        }
    }
};

// iconPixmap() uses QPixmap, which needs a GUI application object.
QV_TEST_MAIN_WIDGETS(TestMenuInstance)
#include "test_menu_instance.moc"
