/*
 * Turns snapshots of disk, memory, battery and CPU into a score, a tier and a list of factors that
 * explain them. The evaluation runs its checks in a fixed order; a check that applies appends one
 * factor with its texts and status and takes its deduction from a running total. That total then
 * picks the tier, and the summary later reads the stored statuses to choose which titles to show.
 * Nothing is kept between calls.
 */
#include "companion/monitor/HelperHealth.h"

#include "core/Format.h"
#include "platform/VolumeSpace.h"

#include <algorithm>
#include <cmath>

namespace qv {

QString toString(HelperFactorStatus status)
{
    switch (status) {
    case HelperFactorStatus::good:
        return QStringLiteral("good");
    case HelperFactorStatus::warning:
        return QStringLiteral("warning");
    case HelperFactorStatus::critical:
        return QStringLiteral("critical");
    }
    return QStringLiteral("good");
}

QString toString(HelperHealthTier tier)
{
    switch (tier) {
    case HelperHealthTier::critical:
        return QStringLiteral("critical");
    case HelperHealthTier::attention:
        return QStringLiteral("attention");
    case HelperHealthTier::fair:
        return QStringLiteral("fair");
    case HelperHealthTier::good:
        return QStringLiteral("good");
    case HelperHealthTier::excellent:
        return QStringLiteral("excellent");
    }
    return QStringLiteral("excellent");
}

std::optional<HelperHealthTier> helperHealthTierFromRaw(int raw)
{
    // Checked before the cast, since a stray number would otherwise become a tier that no switch
    // handles; the upper bound must follow if a tier is added.
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return HelperHealthTier(raw);
}

QString title(HelperHealthTier tier)
{
    switch (tier) {
    case HelperHealthTier::critical:
        return localized("严重");
    case HelperHealthTier::attention:
        return localized("需要注意");
    case HelperHealthTier::fair:
        return localized("一般");
    case HelperHealthTier::good:
        return localized("良好");
    case HelperHealthTier::excellent:
        return localized("极佳");
    }
    return localized("极佳");
}

QString HelperHealth::summary() const
{
    QList<const HelperHealthFactor*> chosen;
    for (const HelperHealthFactor& f : factors) {
        if (f.status != HelperFactorStatus::good)
            chosen << &f;
    }
    if (chosen.isEmpty()) {
        for (const HelperHealthFactor& f : factors)
            chosen << &f;
    }
    QStringList titles;
    for (qsizetype i = 0; i < std::min<qsizetype>(2, chosen.size()); ++i)
        titles << chosen[i]->title;
    return titles.join(QStringLiteral(" · "));
}

HelperHealthTier HelperHealth::tierOf(int total)
{
    // Totals are whole, so 90 is excellent and 89 good; 75, 60 and 40 are the lowest totals of the
    // next three tiers, and anything below 40, negative totals too, is critical.
    if (total > 89)
        return HelperHealthTier::excellent;
    if (total >= 75)
        return HelperHealthTier::good;
    if (total >= 60)
        return HelperHealthTier::fair;
    if (total >= 40)
        return HelperHealthTier::attention;
    return HelperHealthTier::critical;
}

namespace {

QString number(qint64 n)
{
    return QString::number(n);
}

} // namespace

HelperHealth HelperHealth::evaluate(const HelperDiskSnapshot& disk, const HelperMemorySnapshot& memory,
    const HelperBatterySnapshot& battery, const HelperCPUSnapshot& cpu, std::optional<bool> fullDiskAccess)
{
    int t = 100;
    QList<HelperHealthFactor> factors;
    // Every factor goes through here, which keeps the list and the running total in step. A disk
    // with 12 % free (20), raised memory pressure (8) and ten days of uptime (5) leave 100 - 33 =
    // 67, which is fair.
    const auto add = [&](const char* id, QString title, QString detail, HelperFactorStatus status, int deduction) {
        factors.append({ QString::fromLatin1(id), std::move(title), std::move(detail), status });
        t -= deduction;
    };
    using S = HelperFactorStatus;

    // Disk space, df's shares: the blocks kept for the administrator are neither used nor free. The shares are
    // doubles exactly as written, so 10 free of 100 is just below 10 %.
    if (disk.total >= 1) {
        const double used = platform::usedShare(disk.used, disk.free);
        const double freeShare = 1.0 - used;
        const QString freeText = formatBytes(std::max<qint64>(disk.free, 0));
        // Rounded for the text only; the branches compare the unrounded share, so 9.6 % free reads
        // as 10 % and is still critical.
        const QString share = number(qint64(std::round(freeShare * 100.0)));
        if (used >= 1 || freeShare < 0.10) {
            add("disk", localized("磁盘空间不足"),
                fill(localized("仅剩 {0}（{1}%）可用"), { freeText, used >= 1 ? QStringLiteral("0") : share }),
                S::critical, 30);
        } else if (freeShare < 0.15) {
            add("disk", localized("磁盘空间偏低"),
                fill(localized("剩余 {0}（{1}%），建议保持在 15% 以上"), { freeText, share }), S::warning, 20);
        } else if (freeShare < 0.25) {
            add("disk", localized("磁盘空间偏紧"), fill(localized("剩余 {0}"), { freeText }), S::warning, 8);
        } else {
            add("disk", localized("磁盘空间充足"), fill(localized("剩余 {0}"), { freeText }), S::good, 0);
        }
    }

    if (disk.health) {
        // Clamped because a drive may report more than 100 % wear: 130 used gives -30, shown as 0
        // left.
        const QString left = number(std::clamp(100 - disk.health->percentageUsed, 0, 100));
        switch (disk.health->level()) {
        case 0:
            add("diskHealth", localized("磁盘健康正常"), fill(localized("剩余寿命 {0}%"), { left }), S::good, 0);
            break;
        case 1:
            add("diskHealth", localized("磁盘寿命偏低"), fill(localized("剩余寿命 {0}%，建议尽快备份"), { left }),
                S::warning, 15);
            break;
        default:
            add("diskHealth", localized("磁盘健康异常"), localized("SMART 报告严重状态，请立即备份"), S::critical, 40);
            break;
        }
    }

    if (memory.pressure != HelperMemoryPressure::unknown) {
        // Only for the text: the status comes from the pressure alone, so 95 % in use at normal
        // pressure costs nothing. A total of 0 gives 0 rather than a division by zero.
        const double ratio = memory.total >= 1 ? std::clamp(double(memory.used) / double(memory.total), 0.0, 1.0) : 0.0;
        const QString used = number(roundedPercent(ratio));
        switch (memory.pressure) {
        case HelperMemoryPressure::normal:
            add("memory", localized("内存压力正常"), fill(localized("内存占用 {0}%"), { used }), S::good, 0);
            break;
        case HelperMemoryPressure::warning:
            add("memory", localized("内存压力偏高"), fill(localized("内存占用 {0}%"), { used }), S::warning, 8);
            break;
        default:
            add("memory", localized("内存压力紧张"), localized("可释放可回收内存或关闭占用高的应用"), S::critical, 15);
            break;
        }
    }

    if (battery.present && battery.health) {
        const double h = *battery.health;
        const QString share = number(roundedPercent(h));
        // Both bounds are exclusive: 0.7 is a warning and 0.8 is good.
        if (h < 0.7)
            add("battery", localized("电池健康偏低"), fill(localized("当前最大容量 {0}%，建议预约检修"), { share }),
                S::critical, 15);
        else if (h < 0.8)
            add("battery", localized("电池健康偏低"), fill(localized("当前最大容量 {0}%"), { share }), S::warning, 8);
        else
            add("battery", localized("电池健康良好"), fill(localized("当前最大容量 {0}%"), { share }), S::good, 0);
    }

    // Whole days, cut off: 6 days and 23 hours count as 6. Infinity, NaN and values from 9e18 up
    // become 0 days instead of being converted, as an integer cannot hold them.
    const qint64 days = std::isfinite(cpu.uptime) && cpu.uptime < 9e18 ? qint64(std::trunc(cpu.uptime / 86400.0)) : 0;
    if (days < 7)
        add("uptime", localized("运行状态稳定"), fill(localized("已运行 {0}"), { formatUptime(cpu.uptime) }), S::good,
            0);
    else if (days <= 13)
        add("uptime", fill(localized("已连续运行 {0} 天"), { number(days) }), localized("重启有助于释放系统缓存"),
            S::warning, 5);
    else
        add("uptime", localized("连续运行时间较长"),
            fill(localized("已连续运行 {0} 天，建议适时重启"), { number(days) }), S::warning, 10);

    // A measured 76 degrees or more wins over the system's thermal pressure, so heat is deducted
    // once at most. A cooler or missing reading still falls through to the pressure, and when
    // neither applies no factor is added.
    if (cpu.temperature && cpu.temperature->hottest >= 76.0)
        add("thermal", localized("CPU 温度偏高"),
            fill(localized("最高 {0}，建议关闭高占用应用"), { QString::asprintf("%.0f°C", cpu.temperature->hottest) }),
            S::warning, 10);
    else if (cpu.thermal == ThermalPressure::serious || cpu.thermal == ThermalPressure::critical)
        add("thermal", localized("系统热压力偏高"), fill(localized("当前热压力：{0}"), { title(cpu.thermal) }),
            S::warning, 8);

    // Tests whether the answer is known, not what it is: an unknown state adds no factor, while a
    // known false costs 5.
    if (fullDiskAccess) {
        if (*fullDiskAccess)
            add("fda", localized("完全磁盘访问已授权"), localized("受保护目录可正常读取"), S::good, 0);
        else
            add("fda", localized("未获得完全磁盘访问权限"), localized("部分受保护目录不会被扫描"), S::warning, 5);
    }

    HelperHealth health;
    // The deductions can reach 30 + 40 + 15 + 15 + 10 + 10 + 5 = 125, so the total may fall to
    // -25. The score stops at 0, while the tier is taken from the raw total.
    health.score = t > 0 ? t : 0;
    health.tier = tierOf(t);
    health.factors = std::move(factors);
    return health;
}

} // namespace qv
