/*
 * Runs the panel on a real monitor model whose readers return fixed values, so each sample passes
 * from reader to model to port to view. The tests click and toggle sections, then look at the
 * cards, the toast and the reader counters. Showing the panel starts the model and hiding it stops
 * the model, without a direct call from the tests. Many results arrive through the event loop and
 * are therefore waited for, not compared at once.
 */
#include "companion/monitor/HelperMonitorModel.h"
#include "companion/panel/HelperHealthCard.h"
#include "companion/panel/HelperMemoryDetail.h"
#include "companion/panel/HelperPanelView.h"
#include "companion/panel/HelperRecommendationCard.h"
#include "companion/panel/HelperSectionHeader.h"
#include "companion/panel/HelperSectionList.h"
#include "companion/panel/MonitorPanelPort.h"
#include "companion/panel/PanelLabel.h"
#include "kit/Fonts.h"
#include "platform/DefaultsStore.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QThread>

#include <atomic>

using namespace qv;

namespace {

// This machine as fixture readers: a nearly full disk with a big Trash, a busy processor, no battery.
struct Readings {
    // Atomic, so that a reader may run on another thread while the test reads a count or flips the
    // flag.
    std::atomic<int> fast { 0 };
    std::atomic<int> power { 0 };
    std::atomic<bool> refuse { false }; // the elevator refuses the purge

    // The processor, power and purge readers capture this, so the Readings object has to outlive
    // the model. Each test gets that by declaring it before the model.
    HelperMonitorModel::Readers readers()
    {
        HelperMonitorModel::Readers r;
        r.cpuUsage = [this] {
            ++fast;
            return 0.42;
        };
        r.memory = [] {
            HelperMemorySnapshot m;
            // 12 of 16 billion bytes are the 75% expected in the memory card's summary, and the
            // warning pressure later makes memory the second recommendation.
            m.total = 16'000'000'000;
            m.used = 12'000'000'000;
            m.pressure = HelperMemoryPressure::warning;
            return m;
        };
        r.networkSpeed = [] { return NetworkThroughput::Speed { 2'000'000, 100'000 }; };
        r.battery = [] { return HelperBatterySnapshot {}; };
        // 950 used and 50 free give 950 / (950 + 50), the 95% that the storage card has to show.
        r.rootVolume = [] { return HelperSystemSampler::VolumeReading { "Data", 1000, 50, 950 }; };
        r.uptime = [] { return 3600.0; };
        r.cpuTemperature = [] { return std::optional<CPUTemperatureReading>(); };
        r.batteryTemperature = [] { return std::optional<double>(); };
        r.thermal = [] { return ThermalPressure::nominal; };
        r.diskHealth = [] { return std::optional<DiskHealthInfo>(); };
        r.xprotectVersion = [] { return std::optional<QString>(); };
        r.fullDiskAccess = [] { return std::optional<bool>(true); };
        r.trash = [] { return HelperSystemSampler::TrashReading { 12, 2'000'000'000, true }; };
        r.bluetooth = [] { return QList<HelperBluetoothDevice> {}; };
        r.networkDetails = [] { return HelperSystemSampler::NetworkDetailSample {}; };
        r.volumes = [] { return QList<HelperVolume> {}; };
        r.processes = [] { return QList<HelperProcess> {}; };
        r.power = [this] {
            ++power;
            // The count goes up when a reading starts, 50 ms before its result is there, so a test
            // can see a reading that is still under way.
            QThread::msleep(50);
            return QList<std::pair<qint32, double>> {};
        };
        r.purge = [this] {
            // The refusal's text travels on: the toast repeats it as it is, and the memory card
            // puts its own words in front.
            return refuse ? MemoryPurgeOutcome { false, QStringLiteral("已取消授权") }
                          : MemoryPurgeOutcome { true, "ok" };
        };
        r.speedTest = [] { return std::optional<HelperSpeedTestResult> {}; };
        return r;
    }
};

} // namespace

class TestPanelModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kit::installFonts(); }

    void showsWhatTheModelPublishes()
    {
        test::TestTree tree;
        Readings readings;
        HelperMonitorModel model(readings.readers());
        MonitorPanelPort port(model);
        HelperPanelView panel(&port);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(model.started());
        // The first fast and slow merges reach the cards.
        QTRY_COMPARE(panel.sectionList()->header(HelperSection::storage)->inputs().value.value_or(QString()),
            QStringLiteral("95%"));
        // Compared without a wait: the test counts on the processor's value having been merged by
        // the time the disk's share shows.
        QCOMPARE(
            panel.sectionList()->header(HelperSection::cpu)->inputs().value.value_or(QString()), QStringLiteral("42%"));
        QCOMPARE(panel.sectionList()->header(HelperSection::memory)->inputs().summary,
            QStringLiteral("已用 75% · 压力 偏高"));
        // The default battery snapshot has no battery present, so the header holds no value at
        // all, which differs from showing 0%.
        QVERIFY(!panel.sectionList()->header(HelperSection::battery)->inputs().value);
        // The big Trash is the first recommendation; dismissing it brings the next at once.
        QTRY_COMPARE(panel.recommendationCard()->recommendation().id, QStringLiteral("trash"));
        QVERIFY(!panel.recommendationCard()->isHidden());
        QTest::mouseClick(panel.recommendationCard()->dismissButton(), Qt::LeftButton);
        QTRY_COMPARE(panel.recommendationCard()->recommendation().id, QStringLiteral("memory"));
        // The dismissal is kept in the model and not just in the card, so the next merge does not
        // bring the same recommendation back.
        QVERIFY(model.isRecommendationDismissed(QStringLiteral("trash")));
        // The score follows the model.
        QCOMPARE(panel.healthCard()->ring()->score(), model.health().score);
        // A toast from the model shows, and its own timer clears it.
        model.showToast(QStringLiteral("废纸篓已经是空的"));
        QTRY_VERIFY(!panel.toastOverlay()->isHidden());
        QCOMPARE(panel.toastOverlay()->text(), QStringLiteral("废纸篓已经是空的"));
        QTRY_VERIFY_WITH_TIMEOUT(panel.toastOverlay()->isHidden(), qv::test::waitLimitMs);
        panel.hide();
        // Stopping does not wait for the event loop: it has happened by the time hide returns.
        QVERIFY(!model.started());
    }

    // A purge the elevator refused says so in the memory card, and keeps saying it after the toast is gone (the
    // authorisation dialog may have closed the panel meanwhile); the next purge clears it.
    void refusedPurgeIsSaid()
    {
        test::TestTree tree;
        Readings readings;
        readings.refuse = true;
        HelperMonitorModel model(readings.readers());
        MonitorPanelPort port(model);
        HelperPanelView panel(&port);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The second argument is the section's state before the click: false opens it and true
        // closes it, as the close and reopen further down show.
        panel.toggleSection(HelperSection::memory, false);
        QTRY_VERIFY(qobject_cast<HelperMemoryDetail*>(panel.sectionList()->detail()));
        model.freeMemory();
        // The purge ends asynchronously. purging() turning false marks the point from which its
        // outcome can be read.
        QTRY_VERIFY(!model.purging());
        QCOMPARE(model.toastMessage().value_or(QString()), QStringLiteral("已取消授权"));
        auto* detail = qobject_cast<HelperMemoryDetail*>(panel.sectionList()->detail());
        QTRY_VERIFY(!detail->purgeFailureLabel()->isHidden());
        QCOMPARE(detail->purgeFailureLabel()->text(), QStringLiteral("未释放内存：已取消授权"));
        QVERIFY(panel.grab().save(test::artifactsDir() + "/companion-purge-refused.png"));
        // Opened again later: still there.
        panel.toggleSection(HelperSection::memory, true);
        panel.toggleSection(HelperSection::memory, false);
        // The detail is looked up again after reopening, since closing the section may have
        // destroyed the widget behind the earlier pointer.
        QTRY_VERIFY(qobject_cast<HelperMemoryDetail*>(panel.sectionList()->detail()));
        QTRY_VERIFY(!qobject_cast<HelperMemoryDetail*>(panel.sectionList()->detail())->purgeFailureLabel()->isHidden());
        readings.refuse = false;
        model.freeMemory();
        QTRY_VERIFY(!model.purging());
        // The failure is state of the model, cleared by the successful purge; the label only
        // follows it, hence the separate wait on the next line.
        QVERIFY(!model.purgeFailure());
        QTRY_VERIFY(qobject_cast<HelperMemoryDetail*>(panel.sectionList()->detail())->purgeFailureLabel()->isHidden());
    }

    void batteryDetailRefreshesPower()
    {
        test::TestTree tree;
        Readings readings;
        HelperMonitorModel model(readings.readers());
        QDateTime now = QDateTime::currentDateTimeUtc();
        // The model takes its time from this variable, so the 12 s rule can be tested without
        // waiting. The panel's 200 ms refresh below runs in real time and does not depend on it.
        model.setClock([&] { return now; });
        MonitorPanelPort port(model);
        HelperPanelView panel(&port);
        panel.setPowerRefreshInterval(200);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Opening the battery card reads energy at once: none was read before.
        panel.toggleSection(HelperSection::battery, false);
        QTRY_COMPARE(readings.power.load(), 1);
        // Closed and opened again within 12 s: no reading at once, but the regular one follows.
        panel.toggleSection(HelperSection::battery, true);
        // Five seconds on the model's clock keep the last reading younger than 12 s, so reopening
        // must not trigger another at once.
        now = now.addSecs(5);
        panel.toggleSection(HelperSection::battery, false);
        // 100 ms is less than the 200 ms refresh interval, so a second reading seen here could
        // only be an immediate one.
        QTest::qWait(100);
        QCOMPARE(readings.power.load(), 1);
        QTRY_COMPARE(readings.power.load(), 2);
        // Stopped (the panel hidden): nothing more.
        panel.hide();
        const int seen = readings.power.load();
        // 500 ms leave room for two more regular readings at 200 ms, so an unchanged count means
        // that the refresh has stopped.
        QTest::qWait(500);
        QCOMPARE(readings.power.load(), seen);
    }
};

QV_TEST_MAIN_WIDGETS(TestPanelModel)
#include "test_panel_model.moc"
