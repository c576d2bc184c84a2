/*
 * Feeds hand-made snapshots to the panel's detail cards and reads back the labels, colours, hidden
 * parts and callbacks that result. Each case builds a card through laidOut, checks its first
 * state, then mostly pushes new snapshots into the same card, so a later check also proves that
 * the earlier state was cleared. Values sit on both sides of a limit where a colour changes. The
 * protection case differs from the others: its folder probe answers asynchronously, so the test
 * has to wait for the answer before it looks at the button.
 */
#include "PanelFixtures.h"
#include "companion/panel/HelperAppUsageList.h"
#include "companion/panel/HelperBatteryDetail.h"
#include "companion/panel/HelperCPUDetail.h"
#include "companion/panel/HelperDetailRow.h"
#include "companion/panel/HelperDevicesDetail.h"
#include "companion/panel/HelperMemoryDetail.h"
#include "companion/panel/HelperMetricColumn.h"
#include "companion/panel/HelperNetworkDetail.h"
#include "companion/panel/HelperPillButton.h"
#include "companion/panel/HelperProgressBar.h"
#include "companion/panel/HelperProtectionDetail.h"
#include "companion/panel/HelperSparkline.h"
#include "companion/panel/HelperStatusBadge.h"
#include "companion/panel/HelperStorageDetail.h"
#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelLabel.h"
#include "companion/panel/PanelSymbol.h"
#include "core/Format.h"
#include "kit/Fonts.h"
#include "platform/Reveal.h"
#include "support/TestMain.h"

#include <QThreadPool>

using namespace qv;
using namespace qv::test;

namespace {

// Lays a detail out at the width a card gives it.
template <typename W> W* laidOut(W* w)
{
    // The width is fixed before adjustSize(), so the height is worked out for 306 px. Showing the
    // widget and running the event loop once then lets pending layout work finish, which the
    // geometry checks need. The pointer comes back unchanged and the caller owns it.
    w->setFixedWidth(306);
    w->adjustSize();
    w->show();
    QCoreApplication::processEvents();
    return w;
}

} // namespace

class TestPanelDetails : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kit::installFonts(); }

    void protection()
    {
        int probes = 0;
        const Path refused("/home/u/.config/private");
        // Counts its calls, so the test can tell when the card looks for a refused folder and when
        // it does not.
        auto finder = [&]() -> std::optional<Path> {
            ++probes;
            return refused;
        };
        HelperProtectionSnapshot unknown;
        std::unique_ptr<HelperProtectionDetail> d(laidOut(new HelperProtectionDetail(unknown, finder)));
        // With nothing known the card says so in a neutral colour. Unknown access is not treated
        // as denied: there is no button, and the finder is not even called.
        QCOMPARE(d->xprotectRow()->valueLabel()->text(), QStringLiteral("不可用"));
        QCOMPARE(d->accessRow()->valueLabel()->text(), QStringLiteral("无法判断"));
        QCOMPARE(d->accessRow()->valueLabel()->color(), HelperTheme::textTertiary());
        QVERIFY(d->grantButton()->isHidden());
        QCOMPARE(probes, 0);

        HelperProtectionSnapshot denied { QStringLiteral("5287"), false };
        QSignalSpy looked(d.get(), &HelperProtectionDetail::grantTargetChanged);
        d->setProtection(denied);
        QCOMPARE(d->xprotectRow()->valueLabel()->text(), QStringLiteral("定义版本 5287"));
        QCOMPARE(d->accessRow()->valueLabel()->color(), HelperTheme::amber());
        // The button appears only after the finder's answer has come back, so this check is
        // retried while events are processed. A plain QVERIFY could run too early.
        QTRY_VERIFY(!d->grantButton()->isHidden());
        QCOMPARE(probes, 1);
        QList<QUrl> opened;
        // The opener is replaced by a recorder, so the click opens nothing on the desktop. It
        // refers to the local list and is therefore cleared right after the click, ahead of the
        // checks, because a failing QCOMPARE leaves the function at once.
        platform::Reveal::setOpener([&](const QUrl& url) {
            opened << url;
            return true;
        });
        QTest::mouseClick(d->grantButton(), Qt::LeftButton);
        platform::Reveal::setOpener({});
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.front().toLocalFile(), QStringLiteral("/home/u/.config/private"));

        // Access granted later takes the button away again, although a refused folder had been
        // found before.
        d->setProtection({ QStringLiteral("5287"), true });
        QCOMPARE(d->accessRow()->valueLabel()->color(), HelperTheme::green());
        QVERIFY(d->grantButton()->isHidden());

        // Denied, but every probe folder could be listed: nowhere to send the user, so no button.
        std::unique_ptr<HelperProtectionDetail> none(
            laidOut(new HelperProtectionDetail(denied, [] { return std::optional<Path>(); })));
        // The probe has answered and its answer has reached the card.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(test::waitLimitMs));
        // Delivers the queued answer. Without it the button would be hidden simply because nothing
        // had arrived yet, and the check below would prove nothing.
        QCoreApplication::sendPostedEvents();
        QVERIFY(none->grantButton()->isHidden());
    }

    void storage()
    {
        // A disk of size zero has no meaningful used share. The card must show the dot of an empty
        // bar in the normal tint and not take zero free bytes for a disk that is nearly full.
        HelperDiskSnapshot empty;
        empty.total = 0;
        empty.free = 0;
        int emptied = 0;
        int opened = 0;
        std::unique_ptr<HelperStorageDetail> d(laidOut(new HelperStorageDetail(
            empty, [&] { ++emptied; }, [&] { ++opened; })));
        QCOMPARE(d->usageLabel()->text(), "已用 " + formatBytes(0) + " · 剩余 " + formatBytes(0));
        QCOMPARE(d->usageBar()->tint(), HelperTheme::magenta());
        QCOMPARE(d->usageBar()->fillRect(), QRectF(0, 0, 6, 6));
        // Without health data a note stands in for the whole block; the two are swapped further
        // down once data arrives.
        QVERIFY(!d->noHealthNote()->isHidden());
        QVERIFY(d->healthBlock()->isHidden());
        QCOMPARE(d->trashLine()->text(), QStringLiteral("废纸篓已经是空的"));
        QVERIFY(d->emptyTrashButton()->isHidden());

        HelperDiskSnapshot full = empty;
        full.total = 1000;
        // 100 of 1000 is 10 % free, which already turns the bar amber; the 11 % further down does
        // not.
        full.free = 100;
        full.used = 900;
        // The count of 9 is set on purpose: when the trash cannot be read, the missing permission
        // is reported instead of the count, and there is no button to empty it.
        full.trashAccessible = false;
        full.trashCount = 9;
        DiskHealthInfo worn;
        worn.model = QStringLiteral("NVMe Disk");
        // Wear may exceed 100. The life left is 100 - 120 = -20 and is shown as 0 %, while the
        // column keeps the reported 120 %. The temperature is left unset and reads as not
        // available.
        worn.percentageUsed = 120;
        worn.availableSpare = 80;
        full.health = worn;
        d->setDisk(full);
        QCOMPARE(d->usageBar()->tint(), HelperTheme::amber());
        QCOMPARE(d->trashLine()->text(), localized("需要完全磁盘访问权限"));
        QVERIFY(d->emptyTrashButton()->isHidden());
        QVERIFY(d->noHealthNote()->isHidden());
        QVERIFY(!d->healthBlock()->isHidden());
        QCOMPARE(d->lifeLabel()->text(), QStringLiteral("剩余寿命 0%"));
        QCOMPARE(d->usedLifeColumn()->valueLabel()->text(), QStringLiteral("120%"));
        QCOMPARE(d->temperatureColumn()->valueLabel()->text(), QStringLiteral("不可用"));
        // The title is compared with the level's own title and the badge's tone with the life
        // label's colour, so the two have to agree whatever level these figures give.
        QCOMPARE(d->healthBadge()->title(), DiskHealthInfo::levelTitle(worn.level()));
        QCOMPARE(d->healthBadge()->tone(), d->lifeLabel()->color());

        full.free = 110; // 11 % free
        full.used = 890;
        full.trashAccessible = true;
        full.trashCount = 3;
        full.trashSize = 1'500'000;
        d->setDisk(full);
        QCOMPARE(d->usageBar()->tint(), HelperTheme::magenta());
        QCOMPARE(d->trashLine()->text(), "3 项 · 约 " + formatBytes(1'500'000));
        QVERIFY(!d->emptyTrashButton()->isHidden());
        // Each button has its own counter, so swapped callbacks would show as 0 and 2 only if both
        // clicks hit one of them; one click each must give 1 and 1.
        QTest::mouseClick(d->emptyTrashButton(), Qt::LeftButton);
        QTest::mouseClick(d->openMainButton(), Qt::LeftButton);
        QCOMPARE(emptied, 1);
        QCOMPARE(opened, 1);
    }

    void memory()
    {
        // 4'000 of 16'000 is the 25 % shown. The pressure is left unset and must read as unknown
        // in a neutral tone, without a hint.
        HelperMemorySnapshot m;
        m.total = 16'000;
        m.used = 4'000;
        int purges = 0;
        std::unique_ptr<HelperMemoryDetail> d(laidOut(new HelperMemoryDetail(
            m, {}, false, [&] { ++purges; }, [](const HelperAppUsage&) {})));
        QCOMPARE(d->shareLabel()->text(), QStringLiteral("25%"));
        QCOMPARE(d->pressureBadge()->title(), QStringLiteral("压力 未知"));
        QCOMPARE(d->pressureBadge()->tone(), HelperTheme::textTertiary());
        QVERIFY(d->pressureHint()->isHidden());
        QCOMPARE(d->freeButton()->text(), QStringLiteral("释放内存"));
        QTest::mouseClick(d->freeButton(), Qt::LeftButton);
        QCOMPARE(purges, 1);
        m.pressure = HelperMemoryPressure::critical;
        // The last argument marks a release of memory as running: the button changes its title and
        // ignores clicks, so the counter stays at 1.
        d->setData(m, {}, true);
        QCOMPARE(d->pressureBadge()->tone(), HelperTheme::red());
        QVERIFY(!d->pressureHint()->isHidden());
        QCOMPARE(d->pressureHint()->color(), HelperTheme::amber());
        QCOMPARE(d->freeButton()->text(), QStringLiteral("释放中…"));
        QTest::mouseClick(d->freeButton(), Qt::LeftButton);
        QCOMPARE(purges, 1);
        // The list judges memory against the snapshot's total.
        d->setData(
            m, { { 1, QStringLiteral("Big"), 0, 3'300, 0, 0 }, { 2, QStringLiteral("Small"), 0, 3'200, 0, 0 } }, false);
        // The total is still 16'000: 3'300 is 20.6 % and amber, 3'200 is exactly 20 % and keeps
        // the normal colour. It is the same limit as for processor load.
        QCOMPARE(d->appList()->rows()[0].value->color(), HelperTheme::amber());
        QCOMPARE(d->appList()->rows()[1].value->color(), HelperTheme::magenta());

        // Large figures with the pressure hint, at the card's width and narrower (a larger font takes the same
        // room): the used-of-total line is shown whole, never cut to "已用 13.…"; the hint gives way.
        m.total = 17'179'869'184;
        m.used = 13'312'000'000;
        m.pressure = HelperMemoryPressure::warning;
        d->setData(m, {}, false);
        // 250 px is narrower than the 306 px of a card. The size has to be adjusted and events
        // processed again before the geometry below is valid.
        d->setFixedWidth(250);
        d->adjustSize();
        QCoreApplication::processEvents();
        QCOMPARE(d->usedOfTotalLabel()->text(),
            fill(QStringLiteral("已用 {0} / 共 {1}"), { formatBytes(m.used), formatBytes(m.total) }));
        // shownText() is what is left after eliding, so equality means that nothing was cut. The
        // next check makes sure the line was not kept whole by running under the button.
        QCOMPARE(d->usedOfTotalLabel()->shownText(), d->usedOfTotalLabel()->text());
        QVERIFY(d->usedOfTotalLabel()->geometry().right() < d->freeButton()->geometry().left());
        // The picture is for looking at; no check reads it.
        d->grab().save(artifactsDir() + QStringLiteral("/panel-memory-detail.png"));
    }

    void battery()
    {
        HelperBatterySnapshot none;
        // Level and cycles are filled in although no battery is present: the missing battery must
        // win over the figures.
        none.level = 0.9;
        none.cycles = 40;
        std::unique_ptr<HelperBatteryDetail> d(
            laidOut(new HelperBatteryDetail(none, {}, [](const HelperAppUsage&) {})));
        QVERIFY(!d->absentLabel()->isHidden());
        QVERIFY(d->presentBlock()->isHidden());

        HelperBatterySnapshot b;
        b.present = true;
        // 0.2 without charging counts as low: two segments are lit, and both they and the symbol
        // are red.
        b.level = 0.2;
        b.cycles = 312;
        d->setData(b, {});
        QVERIFY(d->absentLabel()->isHidden());
        QCOMPARE(d->symbol()->name(), QStringLiteral("battery.25"));
        QCOMPARE(d->symbol()->color(), HelperTheme::red());
        QCOMPARE(d->segments()->lit(), 2);
        QCOMPARE(d->segments()->tone(), HelperTheme::red());
        // Missing values are treated in two ways: an unknown health hides its column, an unknown
        // temperature keeps its column and reads as not available.
        QVERIFY(d->healthColumn()->isHidden());
        QCOMPARE(d->cyclesColumn()->valueLabel()->text(), QStringLiteral("312 / 1000"));
        QCOMPARE(d->temperatureColumn()->valueLabel()->text(), QStringLiteral("不可用"));
        // Without applications the list disappears together with its divider, unlike in the
        // processor card, which keeps the list and its placeholder.
        QVERIFY(d->appsDivider()->isHidden());
        QVERIFY(d->appList()->isHidden());
        // The two remaining columns share the row.
        QVERIFY(qAbs(d->cyclesColumn()->width() - d->temperatureColumn()->width()) <= 1);

        b.charging = true;
        // The level is lower than before, yet the segments turn green and the symbol shows the
        // bolt: charging outranks the low-level red.
        b.level = 0.15;
        b.health = 0.79;
        b.timeToFullMinutes = 45;
        // The last but one figure is the one this list shows and judges, here 6.5, which is amber.
        d->setData(b, { { 9, QStringLiteral("Player"), 0, 0, 6.5, 0 } });
        QCOMPARE(d->symbol()->name(), QStringLiteral("battery.100.bolt"));
        QCOMPARE(d->segments()->tone(), HelperTheme::green());
        QCOMPARE(d->statusLabel()->text(), QStringLiteral("正在充电 · 约 45 分钟 充满"));
        QVERIFY(!d->healthColumn()->isHidden());
        QCOMPARE(d->healthColumn()->valueLabel()->color(), HelperTheme::amber());
        QVERIFY(!d->appList()->isHidden());
        QCOMPARE(d->appList()->rows()[0].value->text(), QStringLiteral("6.5"));
        QCOMPARE(d->appList()->rows()[0].value->color(), HelperTheme::amber());
        // A level that is no number lights nothing and stops nothing.
        b.level = std::numeric_limits<double>::quiet_NaN();
        // Converting NaN to an integer is undefined in C++, so the count of lit segments cannot
        // come from a plain cast.
        d->setData(b, {});
        QCOMPARE(d->segments()->lit(), 0);
    }

    void processor()
    {
        HelperCPUSnapshot c;
        // 0.86 is amber and 0.85 further down is not, so the warning starts above 0.85.
        c.usage = 0.86;
        c.history = { 0.2, 0.9 };
        std::unique_ptr<HelperCPUDetail> d(laidOut(new HelperCPUDetail(c, {}, [](const HelperAppUsage&) {})));
        QCOMPARE(d->sparkline()->tint(), HelperTheme::amber());
        // Without a reading the average is text in the secondary colour, not a temperature with a
        // tone of its own.
        QCOMPARE(d->averageColumn()->valueLabel()->text(), QStringLiteral("不可用"));
        QCOMPARE(d->averageColumn()->valueLabel()->color(), HelperTheme::textSecondary());
        QCOMPARE(d->thermalColumn()->valueLabel()->color(), HelperTheme::green());
        c.usage = 0.85;
        // The first figure is shown as the average, the second as the hottest sensor.
        c.temperature = CPUTemperatureReading { 50, 80, 2 };
        c.thermal = ThermalPressure::serious;
        d->setData(c, {});
        QCOMPARE(d->sparkline()->tint(), HelperTheme::magenta());
        QCOMPARE(d->averageColumn()->valueLabel()->text(), QStringLiteral("50.0°C"));
        // The average takes the hottest sensor's tone.
        QCOMPARE(d->averageColumn()->valueLabel()->color(), HelperTheme::red());
        QCOMPARE(d->hottestColumn()->valueLabel()->text(), QStringLiteral("80.0°C"));
        QCOMPARE(d->thermalColumn()->valueLabel()->text(), QStringLiteral("严重"));
        QCOMPARE(d->thermalColumn()->valueLabel()->color(), HelperTheme::amber());
        // No applications were passed, so the list stays in the card and shows its placeholder.
        QVERIFY(!d->appList()->emptyLabel()->isHidden());
    }

    void network()
    {
        HelperNetworkSnapshot n;
        n.isWiFi = true;
        n.interfaceName = QStringLiteral("wlan0");
        // Wi-Fi without a network name is labelled with the interface name, so the card still has
        // a title.
        n.ssid = QString();
        n.security = QStringLiteral("WEP");
        int tests = 0;
        std::unique_ptr<HelperNetworkDetail> d(
            laidOut(new HelperNetworkDetail(n, false, std::nullopt, [&] { ++tests; })));
        QCOMPARE(d->nameLabel()->text(), QStringLiteral("wlan0"));
        QCOMPARE(d->connectionSymbol()->name(), QStringLiteral("wifi"));
        // WEP is what earns the badge for weak protection; no VPN is set at this point.
        QCOMPARE(d->badge()->title(), QStringLiteral("较弱"));
        QVERIFY(!d->badge()->isHidden());
        QVERIFY(d->vpnLabel()->isHidden());
        QCOMPARE(d->securityLabel()->text(), QStringLiteral("安全协议：WEP"));
        QVERIFY(d->connectedLabel()->isHidden());
        QVERIFY(d->resultLabel()->isHidden());
        QVERIFY(d->errorLabel()->isHidden());
        QVERIFY(d->spinner()->isHidden());
        QTest::mouseClick(d->speedTestButton(), Qt::LeftButton);
        QCOMPARE(tests, 1);

        n.vpnName = QStringLiteral("Office");
        // The same instant is used for the start of the connection and passed to setData, so the
        // uptime is exactly 3700 seconds however slowly the test runs.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        n.connectedSince = now.addSecs(-3700);
        d->setData(n, true, QStringLiteral("测速失败，请检查网络连接"), now);
        // The security is still WEP, but the VPN badge takes the place of the weak one.
        QCOMPARE(d->badge()->title(), QStringLiteral("VPN"));
        QCOMPARE(d->badge()->tone(), HelperTheme::green());
        QCOMPARE(d->vpnLabel()->text(), QStringLiteral("Office"));
        QCOMPARE(d->connectedLabel()->text(), "已连接 " + formatUptime(3700));
        QCOMPARE(d->speedTestButton()->text(), QStringLiteral("正在测速…"));
        // The error passed in stays visible while a speed test runs. The disabled button swallows
        // the second click, so the counter stays at 1.
        QVERIFY(!d->speedTestButton()->isEnabled());
        QVERIFY(!d->spinner()->isHidden());
        QCOMPARE(d->errorLabel()->color(), HelperTheme::amber());
        QVERIFY(!d->errorLabel()->isHidden());
        QTest::mouseClick(d->speedTestButton(), Qt::LeftButton);
        QCOMPARE(tests, 1);

        // A wired connection: the cable symbol and no badge.
        HelperNetworkSnapshot wired;
        wired.interfaceName = QStringLiteral("eth0");
        // Rates are rounded to one decimal: 93.44 becomes 93.4 and 11.06 becomes 11.1.
        wired.speedTest = HelperSpeedTestResult { 93.44, 11.06, now };
        d->setData(wired, false, std::nullopt, now);
        QCOMPARE(d->connectionSymbol()->name(), QStringLiteral("cable.connector"));
        QVERIFY(d->badge()->isHidden());
        QVERIFY(d->securityLabel()->isHidden());
        QCOMPARE(d->resultLabel()->text(), QStringLiteral("下行 93.4 Mbps · 上行 11.1 Mbps"));
    }

    void devices()
    {
        std::unique_ptr<HelperDevicesDetail> d(laidOut(new HelperDevicesDetail({})));
        // With nothing attached the placeholder stands alone and the sections are hidden.
        QVERIFY(!d->emptyLabel()->isHidden());
        QVERIFY(d->displayRow()->isHidden());
        QVERIFY(d->bluetoothBlock()->isHidden());
        HelperDevicesSnapshot s;
        s.externalDisplayCount = 1;
        // Total comes before free. The first volume has no size, the second claims 150 free of
        // 100, the third a negative free size; each has to end as a bar value between 0 and 1.
        s.volumes = { { "/media/a", "A", 0, 0 }, { "/media/b", "B", 100, 150 }, { "/media/c", "C", 100, -5, 105 } };
        s.bluetooth
            = { { "connected-Buds", "Buds", true, { { QStringLiteral("左耳"), 15 }, { QStringLiteral("右耳"), 80 } } },
                  { "paired-Mouse", "Mouse", false, {} } };
        d->setDevices(s);
        QVERIFY(d->emptyLabel()->isHidden());
        QCOMPARE(d->displayCount()->text(), QStringLiteral("1 台"));
        QCOMPARE(d->volumeBlocks().size(), 3);
        // An empty volume and one with more free than total both show an empty bar.
        QCOMPARE(d->volumeBlocks()[0]->findChild<HelperProgressBar*>()->value(), 0.0);
        QCOMPARE(d->volumeBlocks()[1]->findChild<HelperProgressBar*>()->value(), 0.0);
        QCOMPARE(d->volumeBlocks()[2]->findChild<HelperProgressBar*>()->value(), 1.0);
        // Collects the text of every label in the block, so the check does not depend on which
        // label carries the free size. The -5 must appear as 0 bytes.
        const QStringList freeTexts = [&] {
            QStringList out;
            for (auto* l : d->volumeBlocks()[2]->findChildren<PanelLabel*>())
                out << l->text();
            return out;
        }();
        QVERIFY(freeTexts.contains("剩余 " + formatBytes(0)));
        QCOMPARE(d->deviceRows().size(), 2);
        auto* battery = d->deviceRows()[0]->findChild<PanelLabel*>(QStringLiteral("battery"));
        QVERIFY(battery);
        // One part at 15 is enough to make the line red, even with the other at 80.
        QCOMPARE(battery->color(), HelperTheme::red());
        // A device that reports no battery gets no such label at all, not a hidden one. Both
        // lookups go by the object name, which the card has to keep.
        QVERIFY(!d->deviceRows()[1]->findChild<PanelLabel*>(QStringLiteral("battery")));
        QCOMPARE(
            d->deviceRows()[0]->findChild<PanelSymbol*>()->name(), QStringLiteral("dot.radiowaves.left.and.right"));
        QCOMPARE(d->deviceRows()[1]->findChild<PanelSymbol*>()->name(), QStringLiteral("headphones"));
    }
};

// The class is defined in a source file, so the code moc generates for it is included after it.
QV_TEST_MAIN_WIDGETS(TestPanelDetails)
#include "test_panel_details.moc"
