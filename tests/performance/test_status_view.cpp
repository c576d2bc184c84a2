/*
 * Checks the status screen's text rules, its layout over fixture hosts and the moments at which it
 * samples. The static rules are called directly. The screen tests join a StatusModel, a fake host
 * and a StatusView, then read the cards and tiles. Disk figures come through the host, and
 * everything else is read from the current host root or the supplied services. Sampling follows
 * both the shown module and real visibility, so tests that rely on it set the module and show the
 * window. The model and the host are declared before the view because the view uses both.
 */
#include "core/Format.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Sparkline.h"
#include "kit/ThemedLabel.h"
#include "performance/ui/GaugeCard.h"
#include "performance/ui/HardwareDiagnosticsView.h"
#include "performance/ui/InfoTile.h"
#include "performance/ui/NetworkCard.h"
#include "performance/ui/StatusView.h"
#include "platform/HostRoot.h"
#include "platform/Profile.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

using namespace qv;
using namespace qv::test;
using platform::HostRoot::ScopedTestRoot;

// Lets SystemMetrics be a column type in the data-driven tests.
Q_DECLARE_METATYPE(qv::SystemMetrics)

namespace {

Path fixture(const char* name)
{
    return Path(fixturesDir().toStdString()) / "status" / name;
}

// Fixed temperatures and a memory purge that merely reports success, so the hardware card touches
// neither sensors nor the machine's memory.
HardwareDiagnosticsModel::Services fixtureHardware()
{
    return { [] {
                HardwareSnapshot s;
                s.cpuTemperature = CPUTemperatureReading { 48.5, 61.0, 4 };
                s.batteryTemperature = 31.2;
                return s;
            },
        [] {
            return MemoryPurgeOutcome { true, "ok" };
        } };
}

StatusModel::Services services(ScreenHost& host, QList<ProcessSample> rows)
{
    StatusModel::Services s;
    // Reads through the host object, so the host must live as long as the model that gets these
    // services.
    s.disk = StatusView::diskSource(host);
    // Finishes without suspending, and holds its own copy of the rows.
    s.topProcesses = [rows](int limit) -> QCoro::Task<QList<ProcessSample>> { co_return rows.mid(0, limit); };
    s.sampleIntervalMs = 60'000;
    s.processPauseMs = 60'000;
    return s;
}

// The window's background behind a screen, as the root view paints it.
class Backing : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::windowBackground().resolve(this));
    }
};

// The screen in the program's dark look, as tall as its content, so one picture holds all of it.
void save(Backing& backing, StatusView& view, const QString& name)
{
    auto* scroll = view.findChild<QScrollArea*>();
    // On failure this leaves just the helper; the test that called it goes on.
    QVERIFY(scroll && scroll->widget());
    // Setting the width can change how the content wraps and so its height, hence several rounds
    // until the size settles.
    for (int i = 0; i < 3; ++i) {
        backing.resize(1060, scroll->widget()->sizeHint().height() + 4);
        QApplication::processEvents();
    }
    QVERIFY(backing.grab().save(artifactsDir() + "/" + name + ".png"));
}

// Adding the view to the layout makes it a child of the backing. Both live on the test's stack, so
// declare the backing first: the view is then destroyed first and removes itself from its parent.
void hold(Backing& backing, StatusView& view)
{
    auto* layout = new QVBoxLayout(&backing);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&view);
}

} // namespace

class TestStatusView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        kit::installFonts();
        // Applies to the whole application, so every test in this class runs in the dark look.
        Theme::setApplicationAppearance(Appearance::dark);
    }
    void init() { platform::Profile::setCurrent(platform::Profile::linux()); }
    void cleanup() { platform::Profile::resetCurrent(); }

    void formatUptime_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // Incomplete minutes are dropped, not rounded up.
        QTest::newRow("59") << 59.0 << "0 分钟";
        QTest::newRow("3599") << 3599.0 << "59 分钟";
        QTest::newRow("3600") << 3600.0 << "1 小时 0 分";
        QTest::newRow("3600.9") << 3600.9 << "1 小时 0 分";
        QTest::newRow("86399") << 86399.0 << "23 小时 59 分";
        // From one day on the minutes disappear: 90061 seconds are a day, an hour and 61 seconds,
        // and the last part is not shown.
        QTest::newRow("86400") << 86400.0 << "1 天 0 小时";
        QTest::newRow("90061") << 90061.0 << "1 天 1 小时";
        QTest::newRow("negative") << -5.0 << "0 分钟";
    }
    void formatUptime()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(StatusView::formatUptime(seconds), text);
    }

    void batterySummary_data()
    {
        QTest::addColumn<SystemMetrics>("metrics");
        QTest::addColumn<QString>("text");
        SystemMetrics none;
        // Set on purpose without a level: the missing level decides, whatever the charging flag
        // says.
        none.charging = true;
        QTest::newRow("no battery") << none << "台式机或未检测到";
        SystemMetrics charging;
        charging.batteryLevel = 0.5;
        // Both flags are set, and charging takes precedence over being on AC.
        charging.charging = true;
        charging.onAC = true;
        QTest::newRow("charging on AC") << charging << "正在充电";
        SystemMetrics ac;
        ac.batteryLevel = 0.9;
        ac.onAC = true;
        // 87.5 percent appears as 88, so health is rounded, unlike the percentages on the gauges.
        ac.batteryHealth = 0.875;
        ac.batteryCycles = 312;
        QTest::newRow("on AC with health") << ac << "已接通电源 · 健康 88% · 循环 312 次";
        SystemMetrics battery;
        battery.batteryLevel = 0.3;
        QTest::newRow("on battery") << battery << "使用电池";
        SystemMetrics zero = battery;
        // The cycle count is optional: a known zero is shown, and only an absent value leaves the
        // part out.
        zero.batteryCycles = 0;
        QTest::newRow("zero cycles are shown") << zero << "使用电池 · 循环 0 次";
    }
    void batterySummary()
    {
        QFETCH(SystemMetrics, metrics);
        QFETCH(QString, text);
        QCOMPARE(StatusView::batterySummary(metrics), text);
    }

    void ruleEdges()
    {
        QCOMPARE(StatusView::memoryPressureTitle(1), "正常");
        QCOMPARE(StatusView::memoryPressureTitle(2), "偏高");
        QCOMPARE(StatusView::memoryPressureTitle(4), "紧张");
        // Just 1, 2 and 4 have titles; the 3 in between is as unknown as 0.
        QCOMPARE(StatusView::memoryPressureTitle(0), "未知");
        QCOMPARE(StatusView::memoryPressureTitle(3), "未知");
        // The warning starts strictly above 0.85, so the edge itself keeps the accent colour.
        QCOMPARE(StatusView::diskGradient(0.85), Theme::accentGradient());
        QCOMPARE(StatusView::diskGradient(0.8501), Theme::warningGradient());
        // A disk with no figures has to give 0 and not divide by zero.
        QCOMPARE(StatusView::diskUsedShare({ 0, 0 }), 0.0);
        QCOMPARE(StatusView::diskUsedShare({ 100, 150, 0 }), 0.0);
        // 100 used against 100 available is one half. Total minus available would have given 0.9.
        QCOMPARE(StatusView::diskUsedShare({ 1000, 100, 100 }), 0.5); // 800 kept for the administrator
        // Exactly 20 percent still counts as calm; the warning begins above it.
        QCOMPARE(StatusView::processColor(20.0), Theme::success());
        QCOMPARE(StatusView::processColor(20.1), Theme::warning());
        QCOMPARE(StatusView::percentText(20.1), "20.1%");
        QCOMPARE(GaugeCard::ringText(0.999), "99%");
        QCOMPARE(StatusView::percentText(0.999 * 100), "99.9%");
        // The ring's whole percentage and the detail line never disagree: the line is never rounded up past it.
        for (const double share : { 0.9996, 0.29, 0.57, 0.5, 1.0, 0.0, 0.12345, 0.0999 }) {
            const QString ring = GaugeCard::ringText(share);
            const QString line = StatusView::percentText(share * 100.0);
            // Drops the percent sign and adds a point, so for 0.29 the ring's "29%" becomes "29."
            // and the line "29.0%" has to begin with it.
            QVERIFY2(line.startsWith(ring.chopped(1) + QLatin1Char('.')), qPrintable(ring + QLatin1Char(' ') + line));
        }
        // 0.29 times 100 is 28.999999999999996 in a double, so plain truncation would show 28.
        QCOMPARE(GaugeCard::ringText(0.29), "29%");
        // Cut to one decimal; rounding would give 100.0 beside a ring that says 99.
        QCOMPARE(StatusView::percentText(99.96), "99.9%");
        QCOMPARE(StatusView::percentText(28.999999999999996), "29.0%");
        QCOMPARE(StatusView::loadText({ 1.5, 2, 0.25 }), "1.50  2.00  0.25");
        // Speeds are cut to whole bytes before formatting, so 0.7 reads as zero.
        QCOMPARE(NetworkCard::speedText(0.7), formatBytes(0) + "/s");
        QCOMPARE(NetworkCard::speedText(1999.9), formatBytes(1999) + "/s");
    }

    void laptopScreen()
    {
        ScopedTestRoot root(fixture("laptop"));
        FakeScreenHost host;
        host.diskFigures = { 1'000'000'000'000, 100'000'000'000, 900'000'000'000 }; // 90 % used
        // Set before the window is shown, because the screen samples only when its module is the
        // shown one.
        host.shownModule = StatusView::moduleId;
        // The first two rows sit on either side of the 20 percent colour limit.
        StatusModel model(services(host,
            { { 4242, 20.1, 734'003'200, "cc1plus" }, { 812, 20.0, 41'943'040, "Some App" },
                { 1, 0.4, 12'582'912, "systemd" } }));
        Backing backing;
        StatusView view(host, model, fixtureHardware(), &backing);
        hold(backing, view);
        backing.show();
        QVERIFY(model.isSampling());
        // The rows come from the model's process loop, so the test waits for them.
        QTRY_COMPARE(view.processTexts().size(), 3);

        QCOMPARE(view.uptimeLabel()->text(), "运行 1 天 1 小时");
        // The first sample compares one fixture snapshot with itself, which gives no load.
        QCOMPARE(view.cpuCard()->detailLabel()->text(), "0.0%");
        // The ratio is 0.625, and the ring cuts 62.5 down to 62.
        QCOMPARE(view.memoryCard()->percentLabel()->text(), "62%");
        QCOMPARE(view.memoryCard()->detailLabel()->text(),
            formatBytes(10'240'000'000) + " / " + formatBytes(16'384'000'000));
        QVERIFY(view.memoryCard()->sparkline()->isVisible());
        QCOMPARE(view.diskCard()->percentLabel()->text(), "90%");
        // A share of 0.9 is over the 0.85 limit.
        QCOMPARE(view.diskCard()->gradient(), Theme::warningGradient());
        QCOMPARE(view.diskCard()->detailLabel()->text(), "剩余 " + formatBytes(100'000'000'000));
        QVERIFY(!view.diskCard()->sparkline()->isVisible());
        QCOMPARE(view.loadTile()->value(), "1.50  2.00  0.25");
        QCOMPARE(view.batteryTile()->value(), "76%");
        QCOMPARE(view.batteryTile()->detail(), "使用电池 · 健康 88% · 循环 312 次");
        QCOMPARE(view.pressureTile()->value(), "偏高");
        // The second figure is the swap in use: 1,048,576 kB times 1024.
        QCOMPARE(view.compressedTile()->value(), formatBytes(251'166'720) + " / " + formatBytes(1'073'741'824));
        QCOMPARE(view.uptimeTile()->value(), "1 天 1 小时");
        QCOMPARE(
            view.processTexts().first(), (QStringList { "cc1plus", "PID 4242", formatBytes(734'003'200), "20.1%" }));
        // The labels use the text variants of the colours that processColor() returns.
        QCOMPARE(view.processShareLabels()[0]->color(), Theme::warningText());
        QCOMPARE(view.processShareLabels()[1]->color(), Theme::successText());
        // The hardware card reads on its own, so the picture waits until its model exists and has
        // finished loading.
        QTRY_VERIFY(view.hardwareCard()->model() && !view.hardwareCard()->model()->loading());
        save(backing, view, "status-laptop");
    }

    void desktopWithoutData()
    {
        ScopedTestRoot root(fixture("desktop"));
        FakeScreenHost host;
        host.diskFigures = { 0, 0 };
        StatusModel model(services(host, {}));
        // This view is never shown, so the checks below use isVisibleTo(), which asks whether a
        // child would be visible if the view were.
        StatusView view(host, model, fixtureHardware());
        // Before any sample: no sparklines on the gauges, the network keeps its chart, "暂无数据".
        QCOMPARE(view.processTexts(), (QList<QStringList> { { "暂无数据" } }));
        QVERIFY(view.networkCard()->sparkline()->isVisibleTo(&view));
        QVERIFY(!view.cpuCard()->sparkline()->isVisibleTo(&view));
        // A direct refresh is enough to update the tiles; sampling need not be running.
        model.refresh();
        QCOMPARE(view.batteryTile()->value(), "无电池");
        QCOMPARE(view.batteryTile()->detail(), "台式机或未检测到");
        // Zero figures give an empty ring in the normal colour, not a warning.
        QCOMPARE(view.diskCard()->percentLabel()->text(), "0%");
        QCOMPARE(view.diskCard()->gradient(), Theme::accentGradient());
        QCOMPARE(view.uptimeTile()->value(), "59 分钟");
    }

    void samplesOnlyWhileShown()
    {
        ScopedTestRoot root(fixture("desktop"));
        FakeScreenHost host;
        host.shownModule = "cleanup";
        StatusModel model(services(host, {}));
        QSignalSpy samples(&model, &StatusModel::metricsChanged);
        QWidget window;
        window.resize(900, 700);
        // Created on the heap so that the test can delete it below while the window and the model
        // live on.
        auto* view = new StatusView(host, model, fixtureHardware(), &window);
        // On screen under another module: nothing.
        window.show();
        QVERIFY(!model.isSampling());
        QVERIFY(!model.statusVisible());
        // Switching to the status module starts and samples at once; away stops; back starts again.
        host.setShownModule(StatusView::moduleId);
        QVERIFY(model.isSampling());
        QVERIFY(model.statusVisible());
        // The sample is taken during the switch itself, without waiting for the timer.
        QCOMPARE(samples.size(), 1);
        host.setShownModule("optimize");
        QVERIFY(!model.isSampling());
        QVERIFY(!model.statusVisible());
        host.setShownModule(StatusView::moduleId);
        QVERIFY(model.isSampling());
        // Coming back takes one new sample; being away took none.
        QCOMPARE(samples.size(), 2);
        // The root view hides a screen it keeps while another module shows.
        view->hide();
        QVERIFY(!model.isSampling());
        view->show();
        QVERIFY(model.isSampling());
        // The main window hidden (closed) or minimised stops it; shown again starts it.
        window.hide();
        QVERIFY(!model.isSampling());
        window.show();
        QVERIFY(model.isSampling());
        window.setWindowState(Qt::WindowMinimized);
        // Waits, since the window system may report the minimised state later.
        QTRY_VERIFY(!model.isSampling());
        window.setWindowState(Qt::WindowNoState);
        window.show();
        QTRY_VERIFY(model.isSampling());
        // The screen gone: the shared model outlives it but samples no more.
        delete view;
        // The view stops the model as it goes, so a shared model does not keep sampling for a
        // screen that no longer exists.
        QVERIFY(!model.isSampling());
    }

    void thisMachine()
    {
        // The real host, its real processes through the shim's ps, and the hardware card's own readings.
        QTemporaryDir tools;
        QFile ps(tools.filePath("ps"));
        QVERIFY(ps.open(QIODevice::WriteOnly));
        // Hands every ps call to the program named in QV_SYS_TOOL, which must already be set in
        // the environment.
        ps.write("#!/bin/sh\nexec \"$QV_SYS_TOOL\" ps \"$@\"\n");
        // Closing writes the script out completely before anything tries to run it.
        ps.close();
        ps.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("QUILLOTAVER_TOOLS_DIR", tools.path().toUtf8());
        FakeScreenHost host;
        host.diskFigures = DiskInfo::readHome();
        host.shownModule = StatusView::moduleId;
        // Only the disk source is set, so the clock, the process source and the intervals stay at
        // the model's own defaults.
        StatusModel::Services s;
        s.disk = StatusView::diskSource(host);
        StatusModel model(std::move(s));
        Backing backing;
        StatusView view(host, model, HardwareDiagnosticsModel::defaultServices(), &backing);
        hold(backing, view);
        backing.show();
        // Expects a full list, so the machine needs at least processLimit processes.
        QTRY_VERIFY_WITH_TIMEOUT(view.processTexts().size() == StatusModel::processLimit, 10'000);
        // One more sample, so load and traffic are real differences.
        QSignalSpy sampled(&model, &StatusModel::metricsChanged);
        // The spy starts after the first sample, so this waits for the next timer tick.
        QTRY_VERIFY_WITH_TIMEOUT(!sampled.isEmpty(), 30'000);
        QTRY_VERIFY_WITH_TIMEOUT(view.hardwareCard()->model() && !view.hardwareCard()->model()->loading(), 30'000);
        // A laptop has a battery and a desktop none: the tile shows whichever this machine reported.
        const SystemMetrics& read = model.metrics();
        // The figures differ between machines, so the tile is compared with the rule applied to
        // the same metrics. No events run in between, so no new sample can slip in.
        QCOMPARE(view.batteryTile()->value(), StatusView::batteryValue(read));
        QCOMPARE(view.batteryTile()->detail(), StatusView::batterySummary(read));
        if (read.batteryLevel)
            QVERIFY(QRegularExpression(QStringLiteral("^\\d{1,3}%$")).match(view.batteryTile()->value()).hasMatch());
        else
            QCOMPARE(view.batteryTile()->value(), "无电池");
        save(backing, view, "status-this-machine");
        for (const QStringList& row : view.processTexts())
            qInfo().noquote() << row.join(" | ");
        qInfo().noquote() << "cpu" << view.cpuCard()->detailLabel()->text() << "memory"
                          << view.memoryCard()->detailLabel()->text();
        // Kept set until here because the process loop may call ps again while the screen is up.
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
    }
};

QV_TEST_MAIN_WIDGETS(TestStatusView)
#include "test_status_view.moc"
