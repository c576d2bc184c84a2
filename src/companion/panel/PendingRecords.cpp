/*
 * Turns the panel's readings into the short localized texts it shows. The two title functions name
 * an enum value, batteryText and summary condense a list into one line joined by dots, and the
 * format functions render numbers with their units. Zero, negative and non-finite input is folded
 * to a plain zero where a formatter guards against it.
 */
#include "companion/panel/PendingRecords.h"

#include "core/Format.h"

#include <cmath>

namespace qv {

const QList<HelperSection>& allHelperSections()
{
    static const QList<HelperSection> all { HelperSection::protection, HelperSection::storage, HelperSection::memory,
        HelperSection::battery, HelperSection::cpu, HelperSection::network, HelperSection::devices };
    return all;
}

QString title(HelperMemoryPressure pressure)
{
    switch (pressure) {
    case HelperMemoryPressure::normal:
        return localized("正常");
    case HelperMemoryPressure::warning:
        return localized("偏高");
    case HelperMemoryPressure::critical:
        return localized("紧张");
    // Leaves the switch without a default label, so the compiler can still warn about an unhandled
    // value.
    case HelperMemoryPressure::unknown:
        break;
    }
    return localized("未知");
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
        break;
    }
    return localized("极佳");
}

QString HelperBluetoothDevice::batteryText() const
{
    if (batteries.isEmpty())
        return {};
    // A lone battery shows a bare percentage whatever its key is, so no part name appears.
    if (batteries.size() == 1) {
        const int level = batteries.contains(QStringLiteral("电量")) ? batteries.value(QStringLiteral("电量"))
                                                                     : batteries.cbegin().value();
        return QString::number(level) + QLatin1Char('%');
    }
    QStringList parts;
    // The array fixes the display order, left, right, case, which the map's own key order would
    // not give. Each part is looked up by its source text first and then by its localized text;
    // keys outside these three are left out.
    for (const char* key : { "左耳", "右耳", "充电盒" }) {
        const QString k = QString::fromUtf8(key);
        auto it = batteries.constFind(k);
        if (it == batteries.cend())
            it = batteries.constFind(localized(key));
        if (it != batteries.cend())
            parts << localized(key) + QLatin1Char(' ') + QString::number(*it) + QLatin1Char('%');
    }
    return parts.join(QStringLiteral(" · "));
}

QString HelperHealth::summary() const
{
    QList<HelperHealthFactor> picked;
    for (const auto& f : factors)
        if (f.status != HelperFactorStatus::good)
            picked << f;
    // With nothing wrong the good factors stand in, so the line is blank only when there are no
    // factors.
    if (picked.isEmpty())
        picked = factors;
    QStringList titles;
    for (int i = 0; i < picked.size() && i < 2; ++i)
        titles << picked[i].title;
    return titles.join(QStringLiteral(" · "));
}

QString formatPercent(double fraction)
{
    // The negated test also catches NaN, for which every comparison is false.
    if (!(fraction > 0))
        return QStringLiteral("0%");
    // Capping comes before scaling: 0.256 gives 26%, and 1.7 gives 100%.
    return QString::number(qint64(std::round(std::min(fraction, 1.0) * 100))) + QLatin1Char('%');
}

QString formatByteRate(double rate)
{
    if (!(rate > 0))
        rate = 0;
    if (rate < 1024)
        return QString::asprintf("%.0f B/s", rate);
    // Each step divides by 1024, so 1536 becomes 1.5 KB/s.
    rate /= 1024;
    if (rate < 1024)
        return QString::asprintf("%.1f KB/s", rate);
    rate /= 1024;
    if (rate < 1024)
        return QString::asprintf("%.1f MB/s", rate);
    return QString::asprintf("%.2f GB/s", rate / 1024);
}

QString formatMinutes(int minutes)
{
    if (minutes >= 60)
        return fill(localized("{0} 小时 {1} 分"), { QString::number(minutes / 60), QString::number(minutes % 60) });
    return fill(localized("{0} 分钟"), { QString::number(minutes) });
}

QString formatUptime(double seconds)
{
    // Converting NaN or infinity to an integer is undefined, hence the check before the cast.
    qint64 s = std::isfinite(seconds) ? qint64(seconds) : 0;
    if (s < 1)
        s = 0;
    // Two units at most are shown, and the rest is cut off: 93600 seconds is 1 day and 2 hours.
    if (s >= 86400)
        return fill(localized("{0} 天 {1} 小时"), { QString::number(s / 86400), QString::number((s % 86400) / 3600) });
    if (s < 3600)
        return fill(localized("{0} 分钟"), { QString::number(s / 60) });
    return fill(localized("{0} 小时 {1} 分"), { QString::number(s / 3600), QString::number((s % 3600) / 60) });
}

} // namespace qv
