/*
 * Turns made-up disk, memory, battery and processor readings into a health score, its list of
 * factors and a list of recommendations, and checks all three against exact limits and texts. The
 * builders fill in snapshots, each test hands them to HelperHealth::evaluate or
 * HelperRecommendation::build, and ids and factor pick the results apart. Several tests give both
 * functions the same reading, because a factor can cost points at a value that does not yet bring
 * a recommendation. The last test adds stored dismissals under a clock it moves by hand, so thirty
 * days pass at once.
 */
#include "companion/monitor/HelperHealth.h"
#include "companion/monitor/HelperRecommendation.h"
#include "platform/DefaultsStore.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

using namespace qv;

namespace {

// Without a used figure, a volume with no blocks kept for the administrator: used is total less free.
HelperDiskSnapshot disk(qint64 total, qint64 free, std::optional<qint64> used = std::nullopt)
{
    HelperDiskSnapshot d;
    d.total = total;
    d.free = free;
    // disk(100, -5) gives 105 used, while disk(100, 150) gives 0 instead of -50. The explicit
    // qint64 is needed because the literal 0 is an int and std::max could not deduce one common
    // type.
    d.used = used.value_or(std::max<qint64>(total - free, 0));
    return d;
}

// The tests here pass only a pressure, so the share stays at 50 of 100, which the memory factor
// prints as 50%.
HelperMemorySnapshot memory(HelperMemoryPressure pressure, qint64 used = 50, qint64 total = 100)
{
    HelperMemorySnapshot m;
    m.pressure = pressure;
    m.used = used;
    m.total = total;
    return m;
}

// Health is a fraction, 0.85 for 85%. The battery is marked present because evaluate ignores the
// health of one that is not; a test for an absent battery has to clear the flag afterwards.
HelperBatterySnapshot battery(std::optional<double> health)
{
    HelperBatterySnapshot b;
    b.present = true;
    b.health = health;
    return b;
}

// Uptime is in seconds. Without a temperature the snapshot keeps its default reading, and the
// default pressure adds no heat factor, so cpu(0) yields a full score when nothing else is wrong.
HelperCPUSnapshot cpu(double uptime, std::optional<double> hottest = {}, ThermalPressure thermal = {})
{
    HelperCPUSnapshot c;
    c.uptime = uptime;
    if (hottest)
        c.temperature = CPUTemperatureReading { *hottest, *hottest, 1 };
    c.thermal = thermal;
    return c;
}

// Keeps the order of the factors, so a comparison with a list checks their sequence as well as
// which ones were added.
QStringList ids(const HelperHealth& h)
{
    QStringList out;
    for (const HelperHealthFactor& f : h.factors)
        out << f.id;
    return out;
}

// Null means the factor was not added at all, which differs from one added with good status. The
// pointer refers into h, so when h is a temporary it may be used only within the same expression.
const HelperHealthFactor* factor(const HelperHealth& h, const QString& id)
{
    for (const HelperHealthFactor& f : h.factors) {
        if (f.id == id)
            return &f;
    }
    return nullptr;
}

constexpr double day = 86400;

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the one it is named after. Q_OBJECT in a .cpp file is why the generated moc file is included
// at the end.
class TestHelperHealth : public QObject {
    Q_OBJECT
private slots:
    void typicalMachine()
    {
        const HelperHealth h = HelperHealth::evaluate(
            disk(1000, 200), memory(HelperMemoryPressure::normal), battery(0.85), cpu(3 * day), true);
        // 200 free beside 800 used is 20%, which costs 8 points: 100 - 8 = 92. The other four
        // factors are good and cost nothing, but they are still listed.
        QCOMPARE(h.score, 92);
        QVERIFY(h.tier == HelperHealthTier::excellent);
        QCOMPARE(ids(h), QStringList({ "disk", "memory", "battery", "uptime", "fda" }));
        QVERIFY(h.factors[0].status == HelperFactorStatus::warning);
        for (qsizetype i = 1; i < h.factors.size(); ++i)
            QVERIFY(h.factors[i].status == HelperFactorStatus::good);
        // The summary names the one factor that is not good and leaves the good ones out.
        QCOMPARE(h.summary(), QStringLiteral("磁盘空间偏紧"));
        QCOMPARE(h.factors[1].detail, QStringLiteral("内存占用 50%"));
        QCOMPARE(h.factors[2].detail, QStringLiteral("当前最大容量 85%"));
        QCOMPARE(h.factors[3].detail, QStringLiteral("已运行 3 天 0 小时"));
    }

    void everythingAtItsWorst()
    {
        // 5 free of 100 together with a drive warning, so the disk gives two separate factors, one
        // for space and one for the state of the drive.
        HelperDiskSnapshot d = disk(100, 5);
        DiskHealthInfo drive;
        drive.criticalWarning = 1;
        d.health = drive;
        const HelperHealth h = HelperHealth::evaluate(d, memory(HelperMemoryPressure::critical), battery(0.65),
            cpu(20 * day, 80.0, ThermalPressure::critical), false);
        // Every input is bad at once, and the score ends at 0, the bottom of the scale, not below
        // it.
        QCOMPARE(h.score, 0);
        QVERIFY(h.tier == HelperHealthTier::critical);
        QCOMPARE(ids(h), QStringList({ "disk", "diskHealth", "memory", "battery", "uptime", "thermal", "fda" }));
        QCOMPARE(factor(h, "thermal")->detail, QStringLiteral("最高 80°C，建议关闭高占用应用"));
        QCOMPARE(factor(h, "uptime")->detail, QStringLiteral("已连续运行 20 天，建议适时重启"));
        // Seven factors are listed, yet the summary stops after the first two, joined by a dot.
        QCOMPARE(h.summary(), QStringLiteral("磁盘空间不足 · 磁盘健康异常"));
    }

    // Each limit belongs to the tier above it: 90, 75, 60 and 40 are tested next to 89, 74, 59 and
    // 39. A total below zero still maps to the lowest tier.
    void tiers()
    {
        const QList<std::pair<int, HelperHealthTier>> table { { 100, HelperHealthTier::excellent },
            { 90, HelperHealthTier::excellent }, { 89, HelperHealthTier::good }, { 75, HelperHealthTier::good },
            { 74, HelperHealthTier::fair }, { 60, HelperHealthTier::fair }, { 59, HelperHealthTier::attention },
            { 40, HelperHealthTier::attention }, { 39, HelperHealthTier::critical },
            { -25, HelperHealthTier::critical } };
        for (const auto& [total, tier] : table)
            QVERIFY2(HelperHealth::tierOf(total) == tier, qPrintable(QString::number(total)));
        // Raw values end at 4 for the best tier. Numbers outside the range give no tier instead of
        // the nearest one, and the enumerators must stay in rising order for the comparison below.
        QVERIFY(helperHealthTierFromRaw(4) == HelperHealthTier::excellent);
        QVERIFY(!helperHealthTierFromRaw(5));
        QVERIFY(!helperHealthTierFromRaw(-1));
        QVERIFY(HelperHealthTier::critical < HelperHealthTier::attention);
    }

    // The shares are doubles as written: 10 free of 100 is just below 10 %.
    void diskShares_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("score");
        QTest::addColumn<bool>("recommended");
        // Computed as 1 - 90/100, the share comes out slightly under 0.1, so this row falls into
        // the lowest band and is also recommended, although the text rounds it to 10%.
        QTest::newRow("10 of 100") << qint64(100) << qint64(10) << "磁盘空间不足"
                                   << "仅剩 10 字节（10%）可用" << 70 << true;
        QTest::newRow("full") << qint64(100) << qint64(0) << "磁盘空间不足"
                              << "仅剩 0 字节（0%）可用" << 70 << true;
        // Used becomes 105 and free is negative; the text shows 0 bytes and 0% rather than a minus
        // sign.
        QTest::newRow("over full") << qint64(100) << qint64(-5) << "磁盘空间不足"
                                   << "仅剩 0 字节（0%）可用" << 70 << true;
        // Costs 20 points but brings no recommendation: only the lowest band does that.
        QTest::newRow("12 of 100") << qint64(100) << qint64(12) << "磁盘空间偏低"
                                   << "剩余 12 字节（12%），建议保持在 15% 以上" << 80 << false;
        // 15% already leaves the band below it, so the cost drops from 20 points to 8.
        QTest::newRow("15 of 100") << qint64(100) << qint64(15) << "磁盘空间偏紧"
                                   << "剩余 15 字节" << 92 << false;
        QTest::newRow("25 of 100") << qint64(100) << qint64(25) << "磁盘空间充足"
                                   << "剩余 25 字节" << 100 << false;
        QTest::newRow("more free than total") << qint64(100) << qint64(150) << "磁盘空间充足"
                                              << "剩余 150 字节" << 100 << false;
    }
    void diskShares()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, free);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(int, score);
        QFETCH(bool, recommended);
        const HelperDiskSnapshot d = disk(total, free);
        const HelperHealth h = HelperHealth::evaluate(d, {}, {}, cpu(0), std::nullopt);
        QCOMPARE(h.factors.first().title, title);
        QCOMPARE(h.factors.first().detail, detail);
        QCOMPARE(h.score, score);
        // The same snapshot goes to both functions, so a limit changed in only one of them shows
        // up here.
        const QList<HelperRecommendation> r = HelperRecommendation::build(d, {}, {}, {});
        QCOMPARE(!r.isEmpty() && r.first().id == QLatin1String("disk"), recommended);
    }

    // df's shares: 100 free beside 200 used is a third free, whatever the administrator's reserve holds.
    void reservedBlocksAreNotUsed()
    {
        // Measured against the total, 100 of 1000 would be 10% and fall into a low band. Measured
        // against free plus used it is 100 of 300, which costs nothing and is not recommended.
        const HelperDiskSnapshot d = disk(1000, 100, 200);
        const HelperHealth h = HelperHealth::evaluate(d, {}, {}, cpu(0), std::nullopt);
        QCOMPARE(h.factors.first().title, QStringLiteral("磁盘空间充足"));
        QCOMPARE(h.score, 100);
        QVERIFY(HelperRecommendation::build(d, {}, {}, {}).isEmpty());
    }

    void missingInputsCostNothing()
    {
        // A total of zero, an unknown pressure, a default battery and an empty optional each drop
        // their factor instead of counting as bad. Uptime has no such missing state and is listed
        // even at 0.
        const HelperHealth h
            = HelperHealth::evaluate(disk(0, 0), memory(HelperMemoryPressure::unknown), {}, cpu(0), std::nullopt);
        QCOMPARE(ids(h), QStringList({ "uptime" }));
        QCOMPARE(h.score, 100);
        QCOMPARE(h.summary(), QStringLiteral("运行状态稳定"));
        QVERIFY(HelperRecommendation::build(disk(0, 0), {}, {}, {}).isEmpty());
        // A battery that is not present is not judged by a health figure left over.
        HelperBatterySnapshot absent = battery(0.5);
        absent.present = false;
        QVERIFY(!factor(HelperHealth::evaluate({}, {}, absent, cpu(0), std::nullopt), "battery"));
        // A default result has no factors and an empty summary, unlike an evaluated one with
        // nothing wrong, which says that all is stable.
        QCOMPARE(HelperHealth().summary(), QString());
    }

    void boundaries()
    {
        const auto score = [](const HelperBatterySnapshot& b, const HelperCPUSnapshot& c) {
            return HelperHealth::evaluate({}, {}, b, c, std::nullopt);
        };
        // 0.8 is still good and 0.7 still a warning, so both limits belong to the better side.
        QVERIFY(factor(score(battery(0.8), cpu(0)), "battery")->status == HelperFactorStatus::good);
        QVERIFY(factor(score(battery(0.7), cpu(0)), "battery")->status == HelperFactorStatus::warning);
        QVERIFY(factor(score(battery(0.69), cpu(0)), "battery")->status == HelperFactorStatus::critical);

        // Seven full days cost 5 points and fourteen cost 10; one second short of fourteen stays
        // at 5. The factor includes its limit, while the recommendation below starts only after
        // it.
        const HelperHealth seven = score({}, cpu(7 * day));
        QCOMPARE(seven.score, 95);
        QCOMPARE(factor(seven, "uptime")->title, QStringLiteral("已连续运行 7 天"));
        QCOMPARE(factor(seven, "uptime")->detail, QStringLiteral("重启有助于释放系统缓存"));
        QCOMPARE(score({}, cpu(14 * day)).score, 90);
        QCOMPARE(score({}, cpu(14 * day - 1)).score, 95);
        // Exactly seven days: no uptime recommendation, one second more: one.
        QVERIFY(HelperRecommendation::build({}, {}, cpu(604800), {}).isEmpty());
        const QList<HelperRecommendation> later = HelperRecommendation::build({}, {}, cpu(604801), {});
        QCOMPARE(later.size(), 1);
        QCOMPARE(later[0].title, QStringLiteral("已连续运行 7 天 0 小时"));
        // This recommendation is advice only and has no button, so code that shows it must cope
        // with both optionals being empty.
        QVERIFY(!later[0].actionTitle && !later[0].action);

        // 76 °C wins over serious pressure, and only one heat factor is ever added.
        const HelperHealth hot = score({}, cpu(0, 76.0, ThermalPressure::serious));
        QCOMPARE(hot.score, 90);
        QCOMPARE(ids(hot), QStringList({ "uptime", "thermal" }));
        QCOMPARE(factor(hot, "thermal")->title, QStringLiteral("CPU 温度偏高"));
        // 75.9 stays under the temperature limit, so pressure decides and costs 8 points instead
        // of the 10 for heat.
        const HelperHealth pressed = score({}, cpu(0, 75.9, ThermalPressure::serious));
        QCOMPARE(pressed.score, 92);
        QCOMPARE(factor(pressed, "thermal")->detail, QStringLiteral("当前热压力：严重"));
        QVERIFY(!factor(score({}, cpu(0, 50.0, ThermalPressure::fair)), "thermal"));
    }

    void recommendations()
    {
        // Half the disk is free, so no disk entry appears. One item of exactly 1,000,000,000 bytes
        // is just enough for the trash entry, and its text uses decimal units: 1 GB.
        HelperDiskSnapshot d = disk(1000, 500);
        d.trashCount = 1;
        d.trashSize = 1'000'000'000;
        HelperCPUSnapshot c = cpu(10 * day);
        QList<HelperRecommendation> r = HelperRecommendation::build(d, memory(HelperMemoryPressure::critical), c, {});
        QStringList order;
        for (const HelperRecommendation& x : r)
            order << x.id;
        // The order is fixed by build, not by how serious each condition is: the critical memory
        // pressure comes after the trash.
        QCOMPARE(order, QStringList({ "trash", "memory", "uptime" }));
        QCOMPARE(r[0].detail, QStringLiteral("废纸篓中有 1 项，约 1 GB"));
        QVERIFY(r[0].action == HelperRecommendation::Action::emptyTrash);
        QCOMPARE(r[1].title, QStringLiteral("内存压力偏高"));
        QVERIFY(r[1].action == HelperRecommendation::Action::freeMemory);

        d.trashSize = 999'999'999;
        QVERIFY(HelperRecommendation::build(d, {}, {}, {}).isEmpty());
        d.trashSize = 5'000'000'000;
        // Five times the limit, but a trash that cannot be read is not offered for emptying.
        d.trashAccessible = false;
        QVERIFY(HelperRecommendation::build(d, {}, {}, {}).isEmpty());

        // A dismissal is asked only for a candidate whose condition holds.
        QStringList asked;
        r = HelperRecommendation::build(
            disk(100, 5), memory(HelperMemoryPressure::normal), cpu(0), [&](const QString& id) {
                asked << id;
                return true;
            });
        QVERIFY(r.isEmpty());
        QCOMPARE(asked, QStringList({ "disk" }));

        // The stored action names are matched with regard to case.
        QVERIFY(recommendationActionFromString("openMain") == HelperRecommendation::Action::openMain);
        QVERIFY(!recommendationActionFromString("OpenMain"));
    }

    void dismissalsLastThirtyDays()
    {
        QTemporaryDir home;
        // Set before the store is created, so that a path taken from this variable leads into the
        // temporary directory. The directory is declared first and so is removed only after the
        // store is destroyed.
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        platform::DefaultsStore store(QStringLiteral("com.quillotaver.shared"), true);
        QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
        // The clock captures now by reference, so assigning to now later moves the time the
        // dismissals see.
        RecommendationDismissals dismissals(&store, [&] { return now; });

        QVERIFY(!dismissals.isDismissed("memory"));
        dismissals.dismiss("memory");
        // Each dismissal has its own key, the prefix followed by the recommendation's id, so
        // hiding one leaves the others alone.
        QVERIFY(store.contains(QStringLiteral("helperRecommendationDismissed.memory")));
        QVERIFY(dismissals.isDismissed("memory"));
        QVERIFY(!dismissals.isDismissed("trash"));

        // Warning pressure is enough to make memory a candidate, so the count is 1 unless the
        // dismissal hides it.
        const auto offered = [&] {
            return HelperRecommendation::build({}, memory(HelperMemoryPressure::warning), {}, [&](const QString& id) {
                return dismissals.isDismissed(id);
            }).size();
        };
        QCOMPARE(offered(), 0);
        // 2,592,000 seconds are 30 days of 86,400. One second before that the entry is still
        // hidden; at exactly 30 days it is offered again.
        now = now.addSecs(2'592'000 - 1);
        QCOMPARE(offered(), 0);
        now = now.addSecs(1);
        QCOMPARE(offered(), 1);

        // A date in the future still counts; a value of another type is none.
        store.setDate(QStringLiteral("helperRecommendationDismissed.disk"), now.addDays(400));
        QVERIFY(dismissals.isDismissed("disk"));
        // Neither a number nor a string that is no date hides anything, so a damaged setting
        // brings the recommendation back.
        store.set(QStringLiteral("helperRecommendationDismissed.trash"), 12345);
        QVERIFY(!dismissals.isDismissed("trash"));
        store.set(QStringLiteral("helperRecommendationDismissed.trash"), QStringLiteral("yesterday"));
        QVERIFY(!dismissals.isDismissed("trash"));
    }
};

QV_TEST_MAIN_CORE(TestHelperHealth)
#include "test_helper_health.moc"
