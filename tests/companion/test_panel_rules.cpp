/*
 * Tests the rules that turn monitor snapshots into what the cards show: texts, colours, bar widths
 * and sparkline points. They are called as plain functions, so a test fills a snapshot by hand,
 * without a model or a window, and compares the result. Much of the data sits exactly on a
 * threshold or outside the normal range: zero totals, negative figures, shares above 1, NaN and
 * absent values. Byte counts, rates and durations are compared with what the shared formatting
 * functions return, so a change of format there does not break these tests.
 */
#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelRules.h"
#include "core/Format.h"
#include "support/TestMain.h"

#include <cmath>
#include <limits>

using namespace qv;
namespace R = qv::PanelRules;

Q_DECLARE_METATYPE(R::UsageMetric)

namespace {

// NaN compares false with everything, so it can slip through an ordinary clamp; the rules that
// take fractions are tried with it separately.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Describes a machine that has a battery, since present is set here. A default snapshot has none,
// which batteryCard() relies on.
HelperBatterySnapshot battery(double level, bool charging = false, bool onAC = false, bool full = false)
{
    HelperBatterySnapshot b;
    b.present = true;
    b.level = level;
    b.charging = charging;
    b.onAC = onAC;
    b.fullyCharged = full;
    return b;
}

// Without a used figure, a volume with no blocks kept for the administrator: used is total less free.
HelperDiskSnapshot disk(qint64 total, qint64 free, std::optional<qint64> used = std::nullopt)
{
    HelperDiskSnapshot d;
    d.volumeName = QStringLiteral("Data");
    d.total = total;
    d.free = free;
    // Held at 0 for more free than total, such as 1500 of 1000. A negative free figure goes the
    // other way: -20 of 1000 makes 1020 used, more than the volume holds.
    d.used = used.value_or(std::max<qint64>(total - free, 0));
    return d;
}

R::SectionHeaderInputs header(HelperSection section, const R::PanelSnapshot& s)
{
    return R::sectionHeader(section, s);
}

} // namespace

class TestPanelRules : public QObject {
    Q_OBJECT

private slots:
    // The track is 100 wide and the dot 6, which is also the smallest fill. A share of 0.03 would
    // give 3 and is raised to 6, 1.3 is cut to 100, and NaN is treated like 0.
    void fillWidth_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("zero is a dot") << 0.0 << 6.0;
        QTest::newRow("negative is a dot") << -0.4 << 6.0;
        QTest::newRow("NaN is a dot") << kNaN << 6.0;
        QTest::newRow("half") << 0.5 << 50.0;
        QTest::newRow("below the dot") << 0.03 << 6.0;
        QTest::newRow("past full") << 1.3 << 100.0;
    }
    void fillWidth()
    {
        QFETCH(double, value);
        QFETCH(double, expected);
        QCOMPARE(R::fillWidth(100, value, 6), expected);
    }

    void sparklinePoints()
    {
        // A single value makes no line.
        QVERIFY(R::sparklinePoints({ 0.4 }, QSizeF(100, 30)).isEmpty());
        // A series of zeros has no largest value to scale by, so it gives no points instead of a
        // division by zero.
        QVERIFY(R::sparklinePoints({ 0, 0, 0 }, QSizeF(100, 30)).isEmpty());
        QVERIFY(R::sparklinePoints({}, QSizeF(100, 30)).isEmpty());
        // One pixel stays free at the top and the bottom, so a height of 30 leaves 28 for the
        // values. As y grows downwards, 0 lies at 29 and the largest value at 1.
        QCOMPARE(R::sparklinePoints({ 0, 1 }, QSizeF(100, 30)), (QList<QPointF> { { 0, 29 }, { 100, 1 } }));
        // The scale runs to the largest value, whatever it is; the baseline stays at 0.
        const auto p = R::sparklinePoints({ 2, 4, 4 }, QSizeF(100, 30));
        // The largest value is 4, so 2 rises half of the 28 px: 29 - 14 = 15. Three points over a
        // width of 100 lie 50 apart.
        QCOMPARE(p, (QList<QPointF> { { 0, 15 }, { 50, 1 }, { 100, 1 } }));
        // A NaN among the values sits on the baseline instead of poisoning the scale.
        QCOMPARE(R::sparklinePoints({ kNaN, 2 }, QSizeF(10, 12)), (QList<QPointF> { { 0, 11 }, { 10, 1 } }));
    }

    void appRows_data()
    {
        QTest::addColumn<R::UsageMetric>("metric");
        QTest::addColumn<double>("cpu");
        QTest::addColumn<qint64>("memory");
        QTest::addColumn<double>("power");
        QTest::addColumn<qint64>("totalMemory");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("high");
        // The mark needs more than 20, so exactly 20.0 does not get it and the next row's 20.1
        // does.
        QTest::newRow("cpu 20.0") << R::UsageMetric::cpu << 20.0 << qint64(0) << 0.0 << qint64(0) << "20.0%" << false;
        QTest::newRow("cpu 20.1") << R::UsageMetric::cpu << 20.1 << qint64(0) << 0.0 << qint64(0) << "20.1%" << true;
        QTest::newRow("cpu pi") << R::UsageMetric::cpu << 3.14159 << qint64(0) << 0.0 << qint64(0) << "3.1%" << false;
        // A process with several busy threads can use more than one core, so the percentage is not
        // cut at 100.
        QTest::newRow("cpu past a core") << R::UsageMetric::cpu << 180.0 << qint64(0) << 0.0 << qint64(0) << "180.0%"
                                         << true;
        // Without a total there is no share to judge, so even 9 billion bytes are not marked as
        // high.
        QTest::newRow("memory without total") << R::UsageMetric::memory << 0.0 << qint64(9'000'000'000) << 0.0
                                              << qint64(0) << formatBytes(9'000'000'000) << false;
        // A fifth of 10 billion is exactly 2 billion, and reaching it is not enough; the next row,
        // one byte larger, is high.
        QTest::newRow("memory exactly a fifth") << R::UsageMetric::memory << 0.0 << qint64(2'000'000'000) << 0.0
                                                << qint64(10'000'000'000) << formatBytes(2'000'000'000) << false;
        QTest::newRow("memory past a fifth") << R::UsageMetric::memory << 0.0 << qint64(2'000'000'001) << 0.0
                                             << qint64(10'000'000'000) << formatBytes(2'000'000'001) << true;
        // A negative reading is shown as 0 bytes, not with a minus sign.
        QTest::newRow("memory negative") << R::UsageMetric::memory << 0.0 << qint64(-5) << 0.0 << qint64(100)
                                         << formatBytes(0) << false;
        // Power is shown with one decimal and without a unit. 12.345 is high, while the 5 in the
        // last row is not.
        QTest::newRow("power 12.345") << R::UsageMetric::power << 0.0 << qint64(0) << 12.345 << qint64(0) << "12.3"
                                      << true;
        QTest::newRow("power 5") << R::UsageMetric::power << 0.0 << qint64(0) << 5.0 << qint64(0) << "5.0" << false;
    }
    void appRows()
    {
        QFETCH(R::UsageMetric, metric);
        QFETCH(double, cpu);
        QFETCH(qint64, memory);
        QFETCH(double, power);
        QFETCH(qint64, totalMemory);
        const HelperAppUsage app { 42, QStringLiteral("App"), cpu, memory, power };
        // QTEST compares with the column of that name in the current row, so the expected values
        // need no QFETCH.
        QTEST(R::valueText(app, metric), "text");
        QTEST(R::isHigh(app, metric, totalMemory), "high");
    }

    void frame()
    {
        // The height is held between 120 and 520. NaN takes the lower end, so a measurement that
        // went wrong still leaves a usable list.
        QCOMPARE(R::scrollHeight(0), 120.0);
        QCOMPARE(R::scrollHeight(300), 300.0);
        QCOMPARE(R::scrollHeight(900), 520.0);
        QCOMPARE(R::scrollHeight(kNaN), 120.0);
        QCOMPARE(R::healthTint(HelperHealthTier::critical), HelperTheme::red());
        QCOMPARE(R::healthTint(HelperHealthTier::attention), HelperTheme::amber());
        QCOMPARE(R::healthTint(HelperHealthTier::fair), HelperTheme::magenta());
        // Good and excellent share green, so the tint alone does not tell these two tiers apart.
        QCOMPARE(R::healthTint(HelperHealthTier::good), HelperTheme::green());
        QCOMPARE(R::healthTint(HelperHealthTier::excellent), HelperTheme::green());
        QCOMPARE(R::factorTone(HelperFactorStatus::warning), HelperTheme::amber());
        // The link needs both a title and an action. The steps try the title alone, then both,
        // then the action alone.
        HelperRecommendation rec;
        rec.actionTitle = QStringLiteral("清空废纸篓");
        QVERIFY(!R::showsActionLink(rec));
        rec.action = HelperRecommendation::Action::emptyTrash;
        QVERIFY(R::showsActionLink(rec));
        rec.actionTitle.reset();
        QVERIFY(!R::showsActionLink(rec));
        // Separate roles with the same value; neither is the other object.
        QCOMPARE(HelperTheme::hairline(), HelperTheme::highlight());
        QVERIFY(&HelperTheme::hairline() != &HelperTheme::highlight());
        QCOMPARE(HelperTheme::magenta().name(), QStringLiteral("#f25cff"));
        QCOMPARE(HelperTheme::backgroundBottom().name(), QStringLiteral("#0f041f"));
    }

    void protection_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("fda"); // -1 unknown
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QColor>("valueColor");
        QTest::addColumn<QString>("detailText");
        QTest::addColumn<QColor>("detailTone");
        // Unknown access is not the same as denied access: it has its own words and a neutral
        // colour, where a refusal turns amber and asks for the permission.
        QTest::newRow("nothing known") << QString() << -1 << "XProtect 不可用 · 完全磁盘访问未知"
                                       << "—" << HelperTheme::textTertiary() << "无法判断"
                                       << HelperTheme::textTertiary();
        QTest::newRow("granted") << "5287" << 1 << "XProtect 5287 · 完全磁盘访问已授权"
                                 << "正常" << HelperTheme::green() << "已授权" << HelperTheme::green();
        QTest::newRow("denied") << "5287" << 0 << "XProtect 5287 · 完全磁盘访问未授权"
                                << "需授权" << HelperTheme::amber() << "未授权" << HelperTheme::amber();
    }
    void protection()
    {
        QFETCH(QString, version);
        QFETCH(int, fda);
        HelperProtectionSnapshot p;
        // An empty column leaves the version unset, the state for which the rules say that it is
        // unavailable.
        if (!version.isEmpty())
            p.xprotectVersion = version;
        // Only 0 and 1 set the optional, so -1 keeps the third state, unknown, apart from false.
        if (fda >= 0)
            p.fullDiskAccessGranted = fda == 1;
        QTEST(R::protectionSummary(p), "summary");
        QTEST(R::protectionValue(p).value, "value");
        QTEST(R::protectionValue(p).color, "valueColor");
        QTEST(R::fullDiskAccessText(p.fullDiskAccessGranted), "detailText");
        QTEST(R::fullDiskAccessTone(p.fullDiskAccessGranted), "detailTone");
        QCOMPARE(R::xprotectText(p), version.isEmpty() ? QStringLiteral("不可用") : "定义版本 " + version);
    }

    void storage_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("amber");
        // A total of zero or less cannot be divided by, so the share is 0. No free space is left
        // either, yet that must not turn the card amber.
        QTest::newRow("no total") << qint64(0) << qint64(0) << "0%" << false;
        QTest::newRow("negative total") << qint64(-10) << qint64(0) << "0%" << false;
        QTest::newRow("5% free") << qint64(1000) << qint64(50) << "95%" << true;
        // 1 - 0.9 in double precision lies just below 0.1.
        QTest::newRow("exactly 10% free") << qint64(1000) << qint64(100) << "90%" << true;
        // The warning covers 10% free or less, so 11% is the first whole percentage without it.
        QTest::newRow("11% free") << qint64(1000) << qint64(110) << "89%" << false;
        QTest::newRow("20% free") << qint64(1000) << qint64(200) << "80%" << false;
        // The used figure was held at 0 by disk(), so the share is 0 as well and does not turn
        // negative.
        QTest::newRow("more free than total") << qint64(1000) << qint64(1500) << "0%" << false;
        // A negative free figure counts as nothing left: the share stops at 100%, the warning is
        // on, and the summary formats 0 bytes.
        QTest::newRow("negative free") << qint64(1000) << qint64(-20) << "100%" << true;
    }
    void storage()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, free);
        QFETCH(bool, amber);
        R::PanelSnapshot s;
        s.disk = disk(total, free);
        const auto h = header(HelperSection::storage, s);
        QTEST(*h.value, "value");
        QCOMPARE(h.valueColor, amber ? HelperTheme::amber() : HelperTheme::magenta());
        QCOMPARE(R::storageNearlyFull(s.disk), amber);
        QCOMPARE(h.summary, "Data · 剩余 " + formatBytes(std::max<qint64>(free, 0)));
    }

    // Blocks kept for the administrator are neither used nor free: 400 used, 100 free of 1000 is df's 80 %.
    void storageCountsDfsShare()
    {
        R::PanelSnapshot s;
        s.disk = disk(1000, 100, 400);
        // The share is 400 / (400 + 100) = 0.8. Dividing by the total of 1000 would give 0.4.
        QCOMPARE(R::storageUsedShare(s.disk), 0.8);
        QCOMPARE(*header(HelperSection::storage, s).value, QStringLiteral("80%"));
        // The warning uses the same base. 100 free of the 500 that count is 20%, so it stays off,
        // although 100 of the total 1000 would be the 10% that sets it off.
        QVERIFY(!R::storageNearlyFull(s.disk));
        s.disk = disk(1000, 40, 400);
        // 40 free of 440 is about 9%, which is below the limit.
        QVERIFY(R::storageNearlyFull(s.disk));
    }

    void trashAndDrive()
    {
        HelperDiskSnapshot d = disk(1000, 500);
        d.trashAccessible = false;
        // The count is set on purpose and has to be ignored: without access the line asks for the
        // permission and no button is offered, whatever the number says.
        d.trashCount = 12;
        QCOMPARE(R::trashStatusLine(d), QStringLiteral("需要完全磁盘访问权限"));
        QVERIFY(!R::showsEmptyTrash(d));
        d.trashAccessible = true;
        // An empty Trash has its own line, and no button to empty it.
        d.trashCount = 0;
        QCOMPARE(R::trashStatusLine(d), QStringLiteral("废纸篓已经是空的"));
        QVERIFY(!R::showsEmptyTrash(d));
        d.trashCount = 3;
        d.trashSize = 1'500'000;
        QCOMPARE(R::trashStatusLine(d), "3 项 · 约 " + formatBytes(1'500'000));
        QVERIFY(R::showsEmptyTrash(d));
        // Remaining life is 100 less the wear, held between 0 and 100: a wear of 120 gives 0, -5
        // gives 100 and 3 gives 97.
        QCOMPARE(R::remainingLife(120), 0);
        QCOMPARE(R::remainingLife(-5), 100);
        QCOMPARE(R::remainingLife(3), 97);
        QCOMPARE(R::diskHealthTone(0), HelperTheme::green());
        QCOMPARE(R::diskHealthTone(1), HelperTheme::amber());
        QCOMPARE(R::diskHealthTone(2), HelperTheme::red());
    }

    void memory()
    {
        R::PanelSnapshot s;
        s.memory.total = 16'000;
        s.memory.used = 12'000;
        s.memory.pressure = HelperMemoryPressure::unknown;
        auto h = header(HelperSection::memory, s);
        QCOMPARE(*h.value, QStringLiteral("75%"));
        QCOMPARE(h.summary, QStringLiteral("已用 75% · 压力 未知"));
        // An unknown pressure is neither good nor bad: the value and the tone are neutral greys
        // and there is no hint, while warning and critical both bring one.
        QCOMPARE(h.valueColor, HelperTheme::textSecondary());
        QCOMPARE(R::pressureTone(HelperMemoryPressure::unknown), HelperTheme::textTertiary());
        QVERIFY(!R::pressureHint(HelperMemoryPressure::unknown));
        s.memory.pressure = HelperMemoryPressure::critical;
        QCOMPARE(header(HelperSection::memory, s).valueColor, HelperTheme::red());
        QVERIFY(R::pressureHint(HelperMemoryPressure::critical));
        QVERIFY(R::pressureHint(HelperMemoryPressure::warning));
        s.memory.used = 20'000; // more than the total
        QCOMPARE(R::memoryUsedShare(s.memory), 1.0);
        // The 20'000 used bytes are still set, so this shows that a zero total gives 0 and not an
        // infinite share.
        s.memory.total = 0;
        QCOMPARE(R::memoryUsedShare(s.memory), 0.0);

        HelperMemorySnapshot m;
        m.total = 16'000;
        m.systemBytes = 4'000;
        m.appBytes = 8'000;
        // On a bar of 160, 4'000 of 16'000 is 40 and 8'000 is 80. That leaves 40, of which 2 are
        // taken off, so the rest is 38.
        auto w = R::compositionWidths(m, 160);
        QCOMPARE(w.system, 40.0);
        QCOMPARE(w.apps, 80.0);
        QCOMPARE(w.rest, 38.0);
        m.appBytes = 14'000; // the first two fill the bar: nothing is left
        // Now the parts are 40 and 140, already more than 160, so the rest is held at 0 where
        // plain subtraction would go negative.
        w = R::compositionWidths(m, 160);
        QCOMPARE(w.rest, 0.0);
        m.total = 0;
        m.systemBytes = -3;
        m.appBytes = 0;
        // Without a total neither part gets a width, and the negative figure does no harm. The
        // rest takes the bar less the same 2: 158.
        w = R::compositionWidths(m, 160);
        QCOMPARE(w.system, 0.0);
        QCOMPARE(w.rest, 158.0);
    }

    void batteryLooks_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("red");
        QTest::addColumn<int>("lit");
        // Segments are a tenth of the charge each, rounded to the nearest. 0.2 is also the last
        // level that is red and has the lowest symbol; 0.21 leaves both but still lights two.
        QTest::newRow("0.2 on battery") << 0.2 << false << "battery.25" << true << 2;
        QTest::newRow("0.21 on battery") << 0.21 << false << "battery.50" << false << 2;
        // Charging comes before the level: the bolt symbol replaces the stepped ones, and a low
        // charge is not red. 1.5 segments round up to 2.
        QTest::newRow("0.15 charging") << 0.15 << true << "battery.100.bolt" << false << 2;
        // 0.75 still belongs to its own symbol, and 0.76 moves on to the full one. Both light 8
        // segments, since 7.5 rounds up.
        QTest::newRow("0.75") << 0.75 << false << "battery.75" << false << 8;
        QTest::newRow("0.76") << 0.76 << false << "battery.100" << false << 8;
        QTest::newRow("0.05 rounds up") << 0.05 << false << "battery.25" << true << 1;
        // 0.4 of a segment rounds down, so a battery that is nearly empty can light none at all.
        QTest::newRow("0.04") << 0.04 << false << "battery.25" << true << 0;
        QTest::newRow("0.65") << 0.65 << false << "battery.75" << false << 7;
        QTest::newRow("full") << 1.0 << false << "battery.100" << false << 10;
        // Levels outside 0 to 1 are held at the ends, so there are no more than 10 segments here
        // and no fewer than 0 in the next row.
        QTest::newRow("past full") << 1.4 << false << "battery.100" << false << 10;
        QTest::newRow("negative") << -0.3 << false << "battery.25" << true << 0;
    }
    void batteryLooks()
    {
        QFETCH(double, level);
        QFETCH(bool, charging);
        QFETCH(bool, red);
        const auto b = battery(level, charging);
        QTEST(R::batterySymbol(b), "symbol");
        QTEST(R::litSegments(level), "lit");
        QCOMPARE(R::batteryTone(b), red ? HelperTheme::red() : HelperTheme::green());
    }

    // Turning a NaN or an infinity into an int is undefined in C++, so these have to be caught
    // before rounding. Positive infinity lights no segments either, unlike a level just past full,
    // which lights all 10.
    void batteryNotFinite()
    {
        QCOMPARE(R::litSegments(kNaN), 0);
        QCOMPARE(R::litSegments(std::numeric_limits<double>::infinity()), 0);
        QCOMPARE(R::litSegments(-std::numeric_limits<double>::infinity()), 0);
    }

    void batteryLines_data()
    {
        QTest::addColumn<bool>("charging");
        QTest::addColumn<bool>("onAC");
        QTest::addColumn<bool>("full");
        QTest::addColumn<int>("toFull"); // -1 none
        QTest::addColumn<int>("remaining"); // -1 none
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("summary");
        // Charging is decided first, so external power, though also set here, does not appear in
        // the text.
        QTest::newRow("charging, 45 min") << true << true << false << 45 << -1 << "正在充电 · 约 45 分钟 充满"
                                          << "正在充电 · 约 45 分钟 充满";
        // Charging alone is enough for this line even with onAC false, and a missing estimate
        // drops the separator along with the time.
        QTest::newRow("charging, no estimate") << true << false << false << -1 << -1 << "正在充电"
                                               << "正在充电";
        // Both estimates are set and neither may appear: on external power without charging, only
        // full or not full matters.
        QTest::newRow("on power, full") << false << true << true << 30 << 50 << "已充满"
                                        << "已充满";
        QTest::newRow("on power, not full") << false << true << false << 30 << 50 << "已接通电源"
                                            << "已接通电源";
        // 125 minutes split into 2 hours and 5 minutes; the remaining time is used only when
        // running on the battery.
        QTest::newRow("battery, 125 min") << false << false << false << -1 << 125 << "使用电池 · 约 2 小时 5 分 可用"
                                          << "使用电池 · 约 2 小时 5 分 可用";
        QTest::newRow("battery, no estimate") << false << false << false << -1 << -1 << "使用电池"
                                              << "使用电池";
    }
    void batteryLines()
    {
        QFETCH(bool, charging);
        QFETCH(bool, onAC);
        QFETCH(bool, full);
        QFETCH(int, toFull);
        QFETCH(int, remaining);
        auto b = battery(0.5, charging, onAC, full);
        // A value of -1 leaves the optional unset, which is how a missing estimate reaches the
        // rules.
        if (toFull >= 0)
            b.timeToFullMinutes = toFull;
        if (remaining >= 0)
            b.timeRemainingMinutes = remaining;
        QTEST(R::statusLine(b), "line");
        QTEST(R::batterySummary(b), "summary");
    }

    void batteryCard()
    {
        R::PanelSnapshot s;
        // present stays false, so the level and the charging flag set here must be ignored: the
        // card says that no battery was found and shows no value.
        s.battery.level = 0.5;
        s.battery.charging = true;
        auto h = header(HelperSection::battery, s);
        QCOMPARE(h.summary, QStringLiteral("台式机或未检测到电池"));
        QVERIFY(!h.value);
        s.battery = battery(0.2);
        QCOMPARE(*header(HelperSection::battery, s).value, QStringLiteral("20%"));
        QCOMPARE(header(HelperSection::battery, s).valueColor, HelperTheme::red());
        // The same 0.2 that was red just above turns green once it is charging.
        s.battery = battery(0.2, true);
        QCOMPARE(header(HelperSection::battery, s).valueColor, HelperTheme::green());
        s.battery = battery(0.21);
        QCOMPARE(header(HelperSection::battery, s).valueColor, HelperTheme::green());
        // On mains but not charging at 0.2: the card's value still warns, the detail's tone does not.
        s.battery = battery(0.2, false, true);
        QCOMPARE(header(HelperSection::battery, s).valueColor, HelperTheme::red());
        QCOMPARE(R::batteryTone(s.battery), HelperTheme::green());
        // A battery health of exactly 0.8 still counts as good; the warning starts below it.
        QCOMPARE(R::batteryHealthTone(0.79), HelperTheme::amber());
        QCOMPARE(R::batteryHealthTone(0.8), HelperTheme::green());
        QCOMPARE(R::cyclesText(312), QStringLiteral("312 / 1000"));
        QCOMPARE(R::cyclesText(std::nullopt), QStringLiteral("不可用"));
    }

    void processor()
    {
        R::PanelSnapshot s;
        // 0.85 is the last usage without a warning, for the card and the sparkline alike; the
        // 0.851 tried next turns the card amber.
        s.cpu.usage = 0.85;
        auto h = header(HelperSection::cpu, s);
        QCOMPARE(h.title, QStringLiteral("CPU"));
        QCOMPARE(h.valueColor, HelperTheme::magenta());
        // Without a temperature the summary falls back to the thermal pressure. Once one is set
        // below, it shows the average and the highest, rounded to whole degrees: 47.6 becomes 48
        // and 61.2 becomes 61.
        QCOMPARE(h.summary, QStringLiteral("热压力 正常"));
        QCOMPARE(R::cpuSparklineTint(0.85), HelperTheme::magenta());
        s.cpu.usage = 0.851;
        QCOMPARE(header(HelperSection::cpu, s).valueColor, HelperTheme::amber());
        QCOMPARE(R::cpuSparklineTint(0.86), HelperTheme::amber());
        s.cpu.temperature = CPUTemperatureReading { 47.6, 61.2, 4 };
        QCOMPARE(header(HelperSection::cpu, s).summary, QStringLiteral("平均 48°C · 最高 61°C"));
        QCOMPARE(R::temperatureTone(56), HelperTheme::amber());
        QCOMPARE(R::temperatureTone(76), HelperTheme::red());
        // The value is compared before rounding: 55.9 would be displayed as 56 but does not get
        // the amber that 56 has.
        QCOMPARE(R::temperatureTone(55.9), HelperTheme::textPrimary());
        QCOMPARE(R::thermalTone(ThermalPressure::nominal), HelperTheme::green());
        // The states past nominal share amber, so even critical does not turn red here.
        for (auto t : { ThermalPressure::fair, ThermalPressure::serious, ThermalPressure::critical })
            QCOMPARE(R::thermalTone(t), HelperTheme::amber());
    }

    void network_data()
    {
        QTest::addColumn<QString>("ssid"); // "<none>" for absent
        QTest::addColumn<bool>("wifi");
        QTest::addColumn<QString>("interfaceName");
        QTest::addColumn<QString>("security");
        QTest::addColumn<QString>("vpn");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QColor>("tone");
        // The security text is matched without regard to case.
        QTest::newRow("wpa3 lower case") << "Home" << true << "wlan0"
                                         << "wpa3 personal"
                                         << ""
                                         << "Home"
                                         << "强" << HelperTheme::green();
        // A mixed network is judged by the best standard it names, so WPA3 decides although WPA2
        // comes first in the text.
        QTest::newRow("mixed wpa2/wpa3") << "Home" << true << "wlan0"
                                         << "WPA2/WPA3 Personal"
                                         << ""
                                         << "Home"
                                         << "强" << HelperTheme::green();
        QTest::newRow("wpa/wpa2") << "Cafe" << true << "wlan0"
                                  << "WPA/WPA2 Personal"
                                  << ""
                                  << "Cafe"
                                  << "安全" << HelperTheme::green();
        QTest::newRow("wep") << "Old" << true << "wlan0"
                             << "WEP"
                             << ""
                             << "Old"
                             << "较弱" << HelperTheme::amber();
        // An empty security text on Wi-Fi means an open network and is the one case here that
        // gives red.
        QTest::newRow("open wifi") << "Free" << true << "wlan0"
                                   << ""
                                   << ""
                                   << "Free"
                                   << "开放网络" << HelperTheme::red();
        // The word None is not an empty text, so it is not taken for an open network; as no known
        // standard matches, there is no badge.
        QTest::newRow("none on wifi") << "Free" << true << "wlan0"
                                      << "None"
                                      << ""
                                      << "Free"
                                      << "" << HelperTheme::textTertiary();
        // An absent name on Wi-Fi is taken as withheld and the text says which permission is
        // needed. An empty name, in the next row, falls back to the interface instead.
        QTest::newRow("withheld ssid") << "<none>" << true << "wlan0"
                                       << "WPA2 Personal"
                                       << ""
                                       << "Wi-Fi（名称需定位权限）"
                                       << "安全" << HelperTheme::green();
        QTest::newRow("empty ssid") << "" << true << "wlan0"
                                    << "WPA2 Personal"
                                    << ""
                                    << "wlan0"
                                    << "安全" << HelperTheme::green();
        // An empty security text means nothing on a cable, so there is no badge and no red.
        QTest::newRow("wired") << "<none>" << false << "eth0"
                               << ""
                               << ""
                               << "eth0"
                               << "" << HelperTheme::textTertiary();
        QTest::newRow("nothing") << "<none>" << false << ""
                                 << ""
                                 << ""
                                 << "未连接"
                                 << "" << HelperTheme::textTertiary();
        // An active VPN decides the badge, so WEP no longer gives amber. The name shown is still
        // that of the network, not of the VPN.
        QTest::newRow("vpn over weak wifi") << "Old" << true << "wlan0"
                                            << "WEP"
                                            << "Work"
                                            << "Old"
                                            << "安全" << HelperTheme::green();
    }
    void network()
    {
        QFETCH(QString, ssid);
        QFETCH(QString, security);
        QFETCH(QString, vpn);
        HelperNetworkSnapshot n;
        // Absent and empty names lead to different texts, so the marker leaves the optional unset
        // while an empty column is stored as it is.
        if (ssid != QLatin1String("<none>"))
            n.ssid = ssid;
        QFETCH(bool, wifi);
        n.isWiFi = wifi;
        QFETCH(QString, interfaceName);
        n.interfaceName = interfaceName;
        n.security = security;
        if (!vpn.isEmpty())
            n.vpnName = vpn;
        QFETCH(QString, name);
        QCOMPARE(R::networkName(n), name);
        QTEST(R::securityStrength(n).label, "badge");
        QTEST(R::securityStrength(n).tone, "tone");
        // Without a security text the separator goes too, so the summary is then the name alone.
        QCOMPARE(R::networkSummary(n), security.isEmpty() ? name : name + " · " + security);
    }

    void networkCard()
    {
        R::PanelSnapshot s;
        const auto h = header(HelperSection::network, s);
        // A default snapshot still shows a download rate of zero, in a quiet colour, unlike the
        // battery and device cards, which leave their value out.
        QCOMPARE(*h.value, "↓ " + formatByteRate(0));
        QCOMPARE(h.valueColor, HelperTheme::textSecondary());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QCOMPARE(R::connectedTimeText(now.addSecs(-3700), now), formatUptime(3700));
        // A connection time that lies in the future, as after a change of the clock, counts as 0
        // and not as a negative duration.
        QCOMPARE(R::connectedTimeText(now.addSecs(600), now), formatUptime(0));
        // Speeds are rounded to one decimal, not cut: 11.06 becomes 11.1 and 93.44 becomes 93.4.
        QCOMPARE(R::speedTestText({ 93.44, 11.06, now }), QStringLiteral("下行 93.4 Mbps · 上行 11.1 Mbps"));
    }

    void devices()
    {
        R::PanelSnapshot s;
        QVERIFY(!header(HelperSection::devices, s).value);
        QCOMPARE(header(HelperSection::devices, s).summary, QStringLiteral("未检测到外接设备"));
        s.devices.externalDisplayCount = 2;
        // Two displays add only one to the card's value, while the summary below gives their real
        // number.
        QCOMPARE(*header(HelperSection::devices, s).value, QStringLiteral("1"));
        QCOMPARE(R::devicesSummary(s.devices), QStringLiteral("显示器 2"));
        s.devices.externalDisplayCount = 0;
        s.devices.volumes = { { "v1", "Backup", 100, 40, 60 } };
        // The second device is paired but not connected and is counted all the same: no display,
        // one volume and two Bluetooth devices make 3.
        s.devices.bluetooth = { { "connected-A", "A", true, {} }, { "paired-B", "B", false, {} } };
        QCOMPARE(R::devicesSummary(s.devices), QStringLiteral("Backup · 蓝牙 2"));
        QCOMPARE(R::deviceCount(s.devices), 3);
        // A volume without a total has no share, so the bar stays empty and nothing is divided by
        // zero.
        QCOMPARE(R::volumeUsedFraction({ "a", "a", 0, 0 }), 0.0);
        QCOMPARE(R::volumeUsedFraction({ "a", "a", 100, 150, 0 }), 0.0);
        // As with the main disk, the share is used over used plus free: 75 / (75 + 25) here, and
        // 25 / (25 + 25) in the next line although the total is 100.
        QCOMPARE(R::volumeUsedFraction({ "a", "a", 100, 25, 75 }), 0.75);
        QCOMPARE(R::volumeUsedFraction({ "a", "a", 100, 25, 25 }), 0.5); // 50 kept for the administrator
        // One low part is enough: the left side at 15 marks the device although the right has 80.
        // Exactly 20 is not low yet, and a device that reports no charge is not marked.
        QVERIFY(R::bluetoothLow({ "x", "x", true, { { "左耳", 15 }, { "右耳", 80 } } }));
        QVERIFY(!R::bluetoothLow({ "x", "x", true, { { "电量", 20 } } }));
        QVERIFY(!R::bluetoothLow({ "x", "x", true, {} }));
    }

    void cardTable()
    {
        // Every section has its own tile; the table's order is the enumeration's.
        const R::PanelSnapshot s;
        const QStringList icons { "checkmark.shield", "internaldrive", "memorychip", "battery.75", "cpu", "wifi",
            "externaldrive.connected.to.line.below" };
        const QStringList titles { "防护状态", "存储", "内存", "电池", "CPU", "网络", "连接设备" };
        const QList<QColor> tints { HelperTheme::green(), HelperTheme::blue(), HelperTheme::magenta(),
            HelperTheme::green(), HelperTheme::amber(), HelperTheme::blue(), HelperTheme::violet() };
        const auto sections = allHelperSections();
        // The three lists are parallel and read by a section's place in the enumeration. A failed
        // check returns from the test, so a new section without its entries stops here before the
        // loop can run past their ends.
        QCOMPARE(sections.size(), 7);
        for (int i = 0; i < sections.size(); ++i) {
            // The snapshot is left at its defaults, so icon, title and tint have to be right
            // before anything has been read.
            const auto h = header(sections[i], s);
            QCOMPARE(h.icon, icons[i]);
            QCOMPARE(h.title, titles[i]);
            QCOMPARE(h.tint, tints[i]);
        }
    }
};

QV_TEST_MAIN_CORE(TestPanelRules)
#include "test_panel_rules.moc"
