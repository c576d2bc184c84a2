/*
 * Checks the hardware card in two ways: its static functions on values built by hand, and the
 * whole widget over fixture folders, fake devices or replaced services. The view creates its model
 * when first shown, and the model then reads on another thread, so roots, clocks and fakes are set
 * up before the view and, as earlier locals, outlive it. Where a state in between matters, a
 * semaphore holds the reading until the test has looked at it. Results are awaited with QTRY
 * macros, which keep the event loop running so that answers can arrive.
 */
#include "../hardware/HardwareFixtures.h"
#include "core/Format.h"
#include "kit/ButtonStyles.h"
#include "kit/Fonts.h"
#include "kit/ThemedLabel.h"
#include "performance/ui/HardwareDiagnosticsView.h"
#include "platform/HardwareBridge.h"
#include "platform/HostRoot.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QApplication>
#include <QSemaphore>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace qv;
using namespace qv::test;
using platform::HostRoot::ScopedTestRoot;
using Form = HardwareDiagnosticsView::DriveForm;

// Lets the enum serve as a column type in the test table. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Form)

namespace {

// One width for every card, so that the height follows from the content alone.
constexpr int cardWidth = 620;

// A drive whose spare blocks are well above the threshold, so only the used life varies.
// Temperature, hours and errors are left unset for the tests to fill in.
DiskHealthInfo drive(int used)
{
    DiskHealthInfo d;
    d.model = "FIXTURE NVME 1TB";
    d.percentageUsed = used;
    d.availableSpare = 100;
    d.spareThreshold = 10;
    return d;
}

// Keeps the order of the rows, so a comparison checks their sequence as well as their presence.
QStringList labels(const QList<QPair<QString, QString>>& stats)
{
    QStringList out;
    for (const auto& [label, value] : stats)
        out << label;
    return out;
}

// Waits for the first reading. The model is tested for null first because it does not exist before
// the view is shown. The second resize is needed because the finished reading changes the rows and
// with them the height hint.
void showAndSettle(HardwareDiagnosticsView& view)
{
    view.resize(cardWidth, view.sizeHint().height());
    view.show();
    QTRY_VERIFY(view.model() && !view.model()->loading());
    view.resize(cardWidth, view.sizeHint().height());
}

// The height is taken again, as a message or another form may have changed it. Pending events are
// handled before the grab so that the new layout is in the picture.
void save(HardwareDiagnosticsView& view, const QString& name)
{
    view.resize(cardWidth, view.sizeHint().height());
    QApplication::processEvents();
    QVERIFY(view.grab().save(artifactsDir() + "/" + name + ".png"));
}

// Gives the colour as resolved for the widget. The tests compare it with a theme colour resolved
// for the same view, so they hold in whichever theme is active.
QColor colorOf(const ThemedLabel* label)
{
    return label->resolvedColor();
}

} // namespace

class TestHardwareDiagnosticsView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kit::installFonts(); }

    void remainingLife_data()
    {
        QTest::addColumn<int>("used");
        QTest::addColumn<int>("remaining");
        QTest::newRow("new") << 0 << 100;
        QTest::newRow("worn") << 31 << 69;
        // Drives may report more than 100 percent used; the remainder stops at 0 instead of
        // becoming -20.
        QTest::newRow("past rated life") << 120 << 0;
    }
    void remainingLife()
    {
        QFETCH(int, used);
        QFETCH(int, remaining);
        QCOMPARE(HardwareDiagnosticsView::remainingLife(drive(used)), remaining);
    }

    void statisticsAndSummary()
    {
        // No temperature is set, so its row is left out rather than shown empty. The used life is
        // shown as reported, 120%, although the remaining life is held at 0.
        DiskHealthInfo d = drive(120);
        QCOMPARE(labels(HardwareDiagnosticsView::driveStatistics(d)), (QStringList { "型号", "已用寿命", "备用块" }));
        QCOMPARE(HardwareDiagnosticsView::driveStatistics(d)[1].second, QString("120%"));
        // The temperature row appears between model and used life, with one decimal: 37.85 becomes
        // 37.9.
        d.temperatureC = 37.85;
        QCOMPARE(HardwareDiagnosticsView::driveStatistics(d),
            (QList<QPair<QString, QString>> { { "型号", "FIXTURE NVME 1TB" }, { "磁盘温度", "37.9°C" },
                { "已用寿命", "120%" }, { "备用块", "100%" } }));
        d.powerOnHours = 8123;
        // Zero errors is a result worth showing, so the part stays in the summary.
        d.mediaErrors = 0;
        QCOMPARE(HardwareDiagnosticsView::driveSummary(d), QString("已写入 0 字节 · 通电 8123 小时 · 介质错误 0"));
        // A negative count reads as zero bytes and gives the same text as before.
        d.bytesWritten = -5;
        QCOMPARE(HardwareDiagnosticsView::driveSummary(d), QString("已写入 0 字节 · 通电 8123 小时 · 介质错误 0"));
        // 40000000 units of 512000 bytes are 20480000000000 bytes, shown in decimal units as 20.48
        // TB. The cast keeps the product out of 32-bit arithmetic, which it would overflow.
        d.bytesWritten = qint64(40000000) * 512000;
        QCOMPARE(HardwareDiagnosticsView::driveSummary(d), QString("已写入 20.48 TB · 通电 8123 小时 · 介质错误 0"));

        // An ATA drive shows only what it reports, and counts no bytes written.
        d.source = DiskHealthInfo::Source::ataSmart;
        // The spare value is still 100 from above; the flag alone removes its row. In the same way
        // the bytes written are still set but stay out of the summary below, and the error count
        // appears there as bad sectors.
        d.reportsSpare = false;
        d.mediaErrors = 3;
        QCOMPARE(labels(HardwareDiagnosticsView::driveStatistics(d)), (QStringList { "型号", "磁盘温度", "已用寿命" }));
        d.reportsLife = false;
        QCOMPARE(labels(HardwareDiagnosticsView::driveStatistics(d)), (QStringList { "型号", "磁盘温度" }));
        QCOMPARE(HardwareDiagnosticsView::driveSummary(d), QString("通电 8123 小时 · 坏扇区 3"));
    }

    // The rows fix an order of precedence: a known drive wins over a running reading, a running
    // reading wins over the administrator offer, and what remains is unavailable. A drive already
    // on show therefore does not give way to the loading text during a refresh.
    void forms_data()
    {
        QTest::addColumn<bool>("hasSnapshot");
        QTest::addColumn<bool>("hasDrive");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("needsAdministrator");
        QTest::addColumn<Form>("form");
        QTest::newRow("before anything") << false << false << false << false << Form::unavailable;
        QTest::newRow("first reading") << false << false << true << false << Form::loading;
        QTest::newRow("drive") << true << true << false << false << Form::health;
        QTest::newRow("drive stays while reading again") << true << true << true << false << Form::health;
        QTest::newRow("no drive") << true << false << false << false << Form::unavailable;
        QTest::newRow("no drive, reading again") << true << false << true << false << Form::loading;
        QTest::newRow("an administrator could read it") << true << false << false << true << Form::needsAdministrator;
        QTest::newRow("the same, reading again") << true << false << true << true << Form::loading;
    }
    void forms()
    {
        QFETCH(bool, hasSnapshot);
        QFETCH(bool, hasDrive);
        QFETCH(bool, loading);
        QFETCH(bool, needsAdministrator);
        QFETCH(Form, form);
        // No snapshot at all is a case of its own, different from a snapshot without a drive. The
        // drive and administrator columns matter only when there is a snapshot.
        std::optional<HardwareSnapshot> snapshot;
        if (hasSnapshot) {
            snapshot = HardwareSnapshot {};
            snapshot->diskHealthNeedsAdministrator = needsAdministrator;
            if (hasDrive)
                snapshot->diskHealth = drive(0);
        }
        QCOMPARE(HardwareDiagnosticsView::driveForm(snapshot, loading), form);
    }

    void columns()
    {
        // An empty snapshot: the value says that nothing is available and the caption gives the
        // reason.
        HardwareSnapshot s;
        QCOMPARE(HardwareDiagnosticsView::cpuColumn(s).value, QString("不可用"));
        // Linux's word for the sensors.
        QCOMPARE(HardwareDiagnosticsView::cpuColumn(s).caption, QString("未找到硬件温度传感器"));
        QCOMPARE(HardwareDiagnosticsView::batteryColumn(s).caption, QString("台式机或未检测到电池"));
        // The first number is shown first, the second as the highest and the third as the count of
        // sensors. 60.04 is cut to one decimal and reads 60.0.
        s.cpuTemperature = CPUTemperatureReading { 55, 60.04, 2 };
        s.thermalPressure = ThermalPressure::serious;
        s.batteryTemperature = 30.12;
        QCOMPARE(HardwareDiagnosticsView::cpuColumn(s).value, QString("55.0°C / 最高 60.0°C"));
        QCOMPARE(HardwareDiagnosticsView::cpuColumn(s).caption, QString("2 个传感器 · 热压力 严重"));
        QCOMPARE(HardwareDiagnosticsView::batteryColumn(s).value, QString("30.1°C"));
        QCOMPARE(HardwareDiagnosticsView::batteryColumn(s).caption, QString("来自电池管理数据"));
    }

    // The card on this machine, over the real readers: whatever they find, every block shows a form.
    void thisMachine()
    {
        HardwareDiagnosticsView view;
        QVERIFY(!view.model()); // created when first shown
        showAndSettle(view);
        QVERIFY(view.refreshButton()->isEnabled());
        // Which form appears depends on the machine, but once the reading has ended it cannot be
        // the loading one.
        QVERIFY(view.shownDriveForm() != Form::loading);
        QVERIFY(!view.purgeMessage());
        save(view, "hardware-card-this-machine");
    }

    // A laptop over fixture readings, after a purge the kernel accepted.
    void fixtureLaptopAfterPurge()
    {
        // Works on a copy because the purge writes into the tree, and the shared fixture must stay
        // as it is.
        HostCopy host("amd-laptop");
        // The purge needs this file to exist. It starts empty, so the text found in it later can
        // only come from the purge.
        host.write("proc/sys/vm/drop_caches", "");
        ScopedTestRoot root(host.root());
        FakeSensorClock clock;
        FakeNVMe nvme;
        LogPage log;
        // The log counts in kelvin: 311 - 273.15 = 37.85, shown as 37.9°C.
        log.kelvin = 311;
        log.percentageUsed = 3;
        log.availableSpare = 100;
        // One unit stands for 512000 bytes, so this is the 20.48 TB of the summary.
        log.unitsWritten = 40000000;
        log.powerOnHours = 8123;
        nvme.set("nvme0", { log.bytes(), identifyPage("FX2209A1B2C3", "FIXTURE NVME 1TB", "3B2QGXA7") });

        HardwareDiagnosticsView view;
        showAndSettle(view);
        QCOMPARE(view.shownDriveForm(), Form::health);
        QCOMPARE(view.driveTexts(),
            (QStringList { "磁盘健康", "剩余寿命 97%", "型号", "FIXTURE NVME 1TB", "磁盘温度", "37.9°C", "已用寿命",
                "3%", "备用块", "100%", "已写入 20.48 TB · 通电 8123 小时 · 介质错误 0" }));
        // The status is read through the accessible name, which also checks what a screen reader
        // is given.
        QCOMPARE(view.statusPill()->accessibleName(), QString("正常"));
        QCOMPARE(colorOf(view.remainingLifeLabel()), Theme::successText().resolve(&view));
        QCOMPARE(view.cpuValue()->text(), QString("61.3°C / 最高 61.3°C"));
        QCOMPARE(view.cpuCaption()->text(), QString("1 个传感器 · 热压力 正常"));
        QCOMPARE(colorOf(view.cpuValue()), Theme::textPrimary().resolve(&view));
        QCOMPARE(view.batteryValue()->text(), QString("31.2°C"));

        view.purgeButton()->click();
        QTRY_VERIFY(view.purgeMessage());
        QCOMPARE(view.purgeMessage()->text(), QString("已请求系统释放可回收内存"));
        QCOMPARE(colorOf(view.purgeMessage()), Theme::successText().resolve(&view));
        // The value written is read back from the copied tree, so the success message is backed by
        // the write itself.
        QCOMPARE(readText(host.path("proc/sys/vm/drop_caches")), QString("1"));
        save(view, "hardware-card-laptop-purged");
    }

    // A drive in critical state on a desktop, after a purge the kernel refused.
    void criticalDriveAfterFailedPurge()
    {
        // The fixture is used in place, as the purge in this test fails and writes nothing.
        ScopedTestRoot root(Path(hardwareFixture("desktop").toStdString()));
        FakeSensorClock clock;
        FakeNVMe nvme;
        LogPage log;
        // Zero means that no temperature was reported. Taken as a number it would show -273.15°C;
        // instead the row is missing below.
        log.kelvin = 0;
        log.criticalWarning = 0x01;
        // More than the rated life, so the remaining life reads 0% and takes the danger colour.
        log.percentageUsed = 120;
        log.availableSpare = 4;
        log.unitsWritten = 0;
        log.powerOnHours = 41230;
        log.mediaErrors = 17;
        // There is no identify page, only the log. The card still has to show the drive's health
        // without it.
        nvme.set("nvme0", { log.bytes(), std::nullopt });

        HardwareDiagnosticsView view;
        showAndSettle(view);
        QCOMPARE(view.statusPill()->accessibleName(), QString("严重"));
        QCOMPARE(view.remainingLifeLabel()->text(), QString("剩余寿命 0%"));
        QCOMPARE(colorOf(view.remainingLifeLabel()), Theme::dangerText().resolve(&view));
        QVERIFY(!view.driveTexts().contains("磁盘温度"));
        QVERIFY(view.driveTexts().contains("已写入 0 字节 · 通电 41230 小时 · 介质错误 17"));
        QCOMPARE(view.batteryValue()->text(), QString("不可用"));
        QCOMPARE(view.batteryCaption()->text(), QString("台式机或未检测到电池"));
        // A value that is not available is dimmed, while the measured one on the laptop card uses
        // the primary text colour.
        QCOMPARE(colorOf(view.batteryValue()), Theme::textTertiary().resolve(&view));

        view.purgeButton()->click(); // the desktop fixture has no drop_caches: ENOENT
        QTRY_VERIFY(view.purgeMessage());
        // ENOENT is 2 on Linux, and that number is what the message carries.
        QCOMPARE(view.purgeMessage()->text(), QString("释放失败（错误码 2）"));
        QCOMPARE(colorOf(view.purgeMessage()), Theme::warningText().resolve(&view));
        save(view, "hardware-card-critical-failed-purge");
    }

    // A controller only root may open: the card offers one authorisation; a dismissed one says so, a granted
    // one shows the drive the reader read as root.
    void authorisationOnTheCard()
    {
        ScopedTestRoot root(Path(hardwareFixture("amd-laptop").toStdString()));
        FakeSensorClock clock;
        // The gate starts without permits, so an authorised reading stops at acquire() until the
        // test releases it. Gate and counter are shared pointers because the reading runs on
        // another thread and holds its own references.
        auto gate = std::make_shared<QSemaphore>(0);
        auto asked = std::make_shared<std::atomic<int>>(0);
        DiskHealthInfo read = drive(12);
        read.temperatureC = 41.2;
        read.powerOnHours = 8123;
        // Starts from the default services and replaces two of them, so the purge stays as it
        // normally is.
        HardwareDiagnosticsModel::Services services = HardwareDiagnosticsModel::defaultServices();
        services.capture = [] {
            // Takes a full reading of the fixture and then removes only the drive, so the rest of
            // the card is filled in as usual.
            HardwareSnapshot s = HardwareSnapshot::capture();
            s.diskHealth.reset();
            s.diskHealthNeedsAdministrator = true;
            return s;
        };
        services.authorizeDiskHealth = [gate, asked, read] {
            // The count is raised before waiting, so the first request is number 1 and is
            // dismissed, and any later one is granted.
            const int n = ++*asked;
            gate->acquire();
            return n == 1 ? DiskHealthAuthorization { std::nullopt, localized("已取消授权") }
                          : DiskHealthAuthorization { read, QString() };
        };
        HardwareDiagnosticsView view(nullptr, services);
        showAndSettle(view);
        QCOMPARE(view.shownDriveForm(), Form::needsAdministrator);
        QCOMPARE(view.driveTexts(), (QStringList { "磁盘健康", "读取硬盘健康信息需要管理员权限" }));
        QVERIFY(view.authorizeButton());
        QCOMPARE(view.authorizeButton()->text(), QString("授权读取"));
        save(view, "hardware-card-needs-administrator");

        view.authorizeButton()->click();
        // The gate is still closed, so the button stays disabled until its text has been checked.
        // It is asked for again at each poll and tested for null, since it exists only while the
        // card offers the authorisation.
        QTRY_VERIFY(view.authorizeButton() && !view.authorizeButton()->isEnabled());
        QCOMPARE(view.authorizeButton()->text(), QString("正在读取…"));
        gate->release();
        QTRY_VERIFY(view.authorizeButton() && view.authorizeButton()->isEnabled());
        QCOMPARE(view.driveTexts(), (QStringList { "磁盘健康", "读取硬盘健康信息需要管理员权限", "已取消授权" }));
        // The message is looked up by its text among all labels of the card, to get at its colour.
        const auto messages = view.findChildren<ThemedLabel*>();
        const auto message = std::find_if(
            messages.begin(), messages.end(), [](ThemedLabel* l) { return l->text() == QString("已取消授权"); });
        QVERIFY(message != messages.end());
        QCOMPARE(colorOf(*message), Theme::warningText().resolve(&view));
        save(view, "hardware-card-authorisation-dismissed");

        view.authorizeButton()->click();
        // The permit may arrive before the reading asks for it; the semaphore keeps it, so the
        // order does not matter.
        gate->release();
        QTRY_COMPARE(view.shownDriveForm(), Form::health);
        QVERIFY(!view.authorizeButton());
        // The drive now comes from the authorised reading: 12 percent used leaves 88, and its
        // unset byte count reads as zero.
        QCOMPARE(view.driveTexts(),
            (QStringList { "磁盘健康", "剩余寿命 88%", "型号", "FIXTURE NVME 1TB", "磁盘温度", "41.2°C", "已用寿命",
                "12%", "备用块", "100%", "已写入 0 字节 · 通电 8123 小时 · 介质错误 0" }));
        // A refresh keeps the drive and asks nobody.
        view.refreshButton()->click();
        QTRY_VERIFY(!view.model()->loading());
        // The new capture again has no drive and asks for an administrator, so the card stays in
        // this form only because the drive already authorised is carried over. The count of two
        // shows that no third request was made.
        QCOMPARE(view.shownDriveForm(), Form::health);
        QCOMPARE(asked->load(), 2);
        save(view, "hardware-card-authorised");
    }

    // A spinning SATA disk as the disk service reports it: no life, no spare, its bad sectors.
    void ataDiskOnTheCard()
    {
        ScopedTestRoot root(Path(hardwareFixture("desktop").toStdString()));
        FakeSensorClock clock;
        platform::AtaSmartDrive disk;
        disk.model = "FIXTURE SATA HDD 2TB";
        // 308.15 - 273.15 gives the 35.0°C on the card, and the seconds below divide by 3600 to
        // 20117 hours.
        disk.temperatureKelvin = 308.15;
        disk.powerOnSeconds = quint64(3600) * 20117;
        disk.badSectors = 8;
        disk.attributes = { { 9, "power-on-hours", 78, 78, 0, 20117, 2 } };
        HardwareDiagnosticsModel::Services services = HardwareDiagnosticsModel::defaultServices();
        services.capture = [disk] {
            HardwareSnapshot s = HardwareSnapshot::capture();
            // The real conversion runs inside the replaced capture, so the test covers both the
            // conversion and its display.
            s.diskHealth = diskHealthFrom(disk);
            return s;
        };
        HardwareDiagnosticsView view(nullptr, services);
        showAndSettle(view);
        QCOMPARE(view.shownDriveForm(), Form::health);
        // A disk that reports no life gets no remaining-life line at all, rather than one with a
        // made-up value. The status still reads normal with 8 bad sectors.
        QVERIFY(!view.remainingLifeLabel());
        QCOMPARE(view.statusPill()->accessibleName(), QString("正常"));
        QCOMPARE(view.driveTexts(),
            (QStringList {
                "磁盘健康", "型号", "FIXTURE SATA HDD 2TB", "磁盘温度", "35.0°C", "通电 20117 小时 · 坏扇区 8" }));
        save(view, "hardware-card-sata-disk");
    }

    // While a reading runs: the loading text, refresh disabled, and a press of it changes nothing.
    void loading()
    {
        auto gate = std::make_shared<QSemaphore>(0);
        auto runs = std::make_shared<std::atomic<int>>(0);
        HardwareDiagnosticsModel::Services services;
        // Counts before it blocks, so the counter tells how many readings have begun, not how many
        // have ended.
        services.capture = [gate, runs] {
            ++*runs;
            gate->acquire();
            return HardwareSnapshot {};
        };
        services.purge = [] { return MemoryPurgeOutcome {}; };
        HardwareDiagnosticsView view(nullptr, services);
        // The usual helper waits for loading to end, which cannot happen while the gate is closed,
        // so the view is shown by hand at a fixed height.
        view.resize(cardWidth, 300);
        view.show();
        QTRY_VERIFY(view.model() && view.model()->loading());
        QCOMPARE(view.shownDriveForm(), Form::loading);
        QCOMPARE(view.driveTexts(), QStringList { "正在读取硬件信息…" });
        QVERIFY(!view.refreshButton()->isEnabled());
        QCOMPARE(view.cpuValue()->text(), QString("不可用"));
        // Qt ignores click() on a disabled button, so no second reading begins. The count is
        // checked after the first has ended.
        view.refreshButton()->click();
        save(view, "hardware-card-loading");
        // The running reading takes one permit. The other stays in the semaphore and lets the
        // reading started by the later refresh pass.
        gate->release(2);
        QTRY_VERIFY(!view.model()->loading());
        QCOMPARE(runs->load(), 1);
        QVERIFY(view.refreshButton()->isEnabled());
        // The reading has ended without a drive and without the administrator flag, which leaves
        // the unavailable form.
        QCOMPARE(view.shownDriveForm(), Form::unavailable);
        QCOMPARE(view.driveTexts(),
            (QStringList {
                "磁盘健康", "当前启动磁盘不提供 NVMe SMART 数据（仅 NVMe 固态硬盘支持，读取需要管理员权限）" }));
        // The button is enabled again, and this press does start a second reading.
        view.refreshButton()->click();
        QTRY_COMPARE(runs->load(), 2);
        gate->release();
    }
};

// Supplies the program's entry point. The generated moc code is included after it because the
// Q_OBJECT class is defined in this source and not in a header.
QV_TEST_MAIN_WIDGETS(TestHardwareDiagnosticsView)
#include "test_hardware_diagnostics_view.moc"
