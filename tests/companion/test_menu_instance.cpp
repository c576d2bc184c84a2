#include "companion/QuillotaverMenuApp.h"
#include "companion/monitor/MenuBarInstance.h"
#include "support/TestMain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

using namespace qv;

namespace {

std::optional<QDateTime> at(int seconds)
{
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds, Qt::UTC);
}

} // namespace

class TestMenuInstance : public QObject {
    Q_OBJECT

    QProcess m_daemon;
    QString m_address;
    QList<QProcess*> m_copies;
    // A file of this test's own: the one-copy rule counts processes of the same file, so companions that other
    // tests start meanwhile are not copies of this one.
    QTemporaryDir m_programDir;
    QString m_program;

    QProcess* startCopy(const QStringList& arguments = {})
    {
        auto* p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(m_program, QStringList { "-platform", "offscreen" } + arguments);
        m_copies << p;
        return p;
    }

    QDBusConnection bus() const { return QDBusConnection(QStringLiteral("menu-test")); }

    bool nameOwned() const { return bus().interface()->isServiceRegistered(QuillotaverMenuApp::busName).value(); }

    bool panelVisible() const
    {
        const QDBusMessage reply = bus().call(QDBusMessage::createMethodCall(QuillotaverMenuApp::busName,
            QuillotaverMenuApp::objectPath, QStringLiteral("com.quillotaver.menu"), QStringLiteral("PanelVisible")));
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

    static bool ended(QProcess* p, int ms = 15000)
    {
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
        QTest::newRow("later copy exits") << 50 << at(10) << QList<MenuBarInstance> { { 60, at(5) } } << true;
        QTest::newRow("earlier copy stays") << 60 << at(5) << QList<MenuBarInstance> { { 50, at(10) } } << false;
        QTest::newRow("same date, higher pid exits") << 60 << at(5) << QList<MenuBarInstance> { { 50, at(5) } } << true;
        QTest::newRow("same date, lower pid stays") << 50 << at(5) << QList<MenuBarInstance> { { 60, at(5) } } << false;
        QTest::newRow("no date loses to a date")
            << 10 << std::optional<QDateTime> {} << QList<MenuBarInstance> { { 60, at(5) } } << true;
        QTest::newRow("a date beats none") << 60 << at(5) << QList<MenuBarInstance> { { 10, std::nullopt } } << false;
        QTest::newRow("no dates, lowest pid stays")
            << 20 << std::optional<QDateTime> {}
            << QList<MenuBarInstance> { { 30, std::nullopt }, { 40, std::nullopt } } << false;
        QTest::newRow("no dates, higher pid exits")
            << 30 << std::optional<QDateTime> {}
            << QList<MenuBarInstance> { { 20, std::nullopt }, { 40, std::nullopt } } << true;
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

    void launchDateFromBootTime()
    {
        const std::optional<QDateTime> now = MenuBarInstance::launchDateOf(0);
        QVERIFY(now);
        QVERIFY(*now < QDateTime::currentDateTimeUtc());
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
        QVERIFY(QFile::copy(qEnvironmentVariable("QV_MENU_PROGRAM"), m_program));
        m_daemon.start(QStringLiteral("dbus-daemon"), { "--session", "--nofork", "--print-address=1" });
        QVERIFY(m_daemon.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return m_daemon.canReadLine() || m_daemon.waitForReadyRead(100); }, 10000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(QDBusConnection::connectToBus(m_address, QStringLiteral("menu-test")).isConnected());
    }

    void cleanup()
    {
        for (QProcess* p : m_copies) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(3000);
        }
        qDeleteAll(m_copies);
        m_copies.clear();
        QVERIFY(QTest::qWaitFor([&] { return !nameOwned(); }, qv::test::waitLimitMs));
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("menu-test"));
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }

    void secondCopyLeaves()
    {
        QProcess* first = startCopy();
        QVERIFY(QTest::qWaitFor([&] { return nameOwned(); }, 15000));
        QProcess* second = startCopy();
        QVERIFY(ended(second));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(!panelVisible());

        // --show-panel reaches the running copy and ends.
        QProcess* asker = startCopy({ "--show-panel" });
        QVERIFY(ended(asker));
        QCOMPARE(asker->exitCode(), 0);
        QVERIFY(QTest::qWaitFor([&] { return panelVisible(); }, qv::test::waitLimitMs));
        QCOMPARE(first->state(), QProcess::Running);
    }

    void copiesStartedTogetherLeaveOne()
    {
        QList<QProcess*> copies { startCopy(), startCopy(), startCopy() };
        QVERIFY(QTest::qWaitFor([&] { return nameOwned(); }, 15000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::count_if(copies.begin(), copies.end(), [](QProcess* p) {
                    return p->state() == QProcess::NotRunning;
                }) == 2;
            },
            15000));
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

    void showPanelWithoutACopyStartsOne()
    {
        QProcess* p = startCopy({ "--show-panel" });
        QVERIFY(QTest::qWaitFor([&] { return nameOwned() && panelVisible(); }, 15000));
        QCOMPARE(p->state(), QProcess::Running);
    }

    void iconPixmap()
    {
        const QPixmap icon = QuillotaverMenuApp::menuBarIcon(QuillotaverMenuApp::iconSize, 2.0);
        QCOMPARE(icon.deviceIndependentSize().toSize(), QSize(18, 18));
        const QImage image = icon.toImage();
        int white = 0, dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 200 && c.lightness() > 230)
                    ++white;
                else if (c.alpha() > 60 && c.lightness() < 60)
                    ++dark;
            }
        // Light strokes for dark panels, a dark edge for light ones.
        QVERIFY(white > 40);
        QVERIFY(dark > 40);
        const QString dir = qEnvironmentVariable("QV_ARTIFACTS_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            QImage onLight(72, 36, QImage::Format_ARGB32);
            onLight.fill(Qt::transparent);
            QPainter p(&onLight);
            p.fillRect(0, 0, 36, 36, QColor(0xf2, 0xf2, 0xf2));
            p.fillRect(36, 0, 36, 36, QColor(0x20, 0x20, 0x24));
            p.drawPixmap(0, 0, icon);
            p.drawPixmap(36, 0, icon);
            p.end();
            // Six times larger, pixels kept, so a person can judge the 18-point glyph.
            onLight.scaled(onLight.size() * 6).save(dir + "/menu_bar_icon.png");
        }
    }
};

QV_TEST_MAIN_WIDGETS(TestMenuInstance)
#include "test_menu_instance.moc"
