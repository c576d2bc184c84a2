/*
 * Supplies the text and ordering helpers for the monitor's snapshot records. Pressure levels have
 * two forms: toString gives fixed names, which the JSON output uses, and title gives localized
 * ones for display. The Bluetooth methods build a device's battery text and decide its place in a
 * list. The format functions turn raw numbers into short texts and bring unusable input such as
 * NaN to zero where their argument is a floating-point number.
 */
#include "companion/monitor/HelperSnapshots.h"

#include "core/Format.h"

#include <QCollator>

#include <algorithm>
#include <cmath>

namespace qv {

QString toString(HelperMemoryPressure pressure)
{
    switch (pressure) {
    case HelperMemoryPressure::normal:
        return QStringLiteral("normal");
    case HelperMemoryPressure::warning:
        return QStringLiteral("warning");
    case HelperMemoryPressure::critical:
        return QStringLiteral("critical");
    case HelperMemoryPressure::unknown:
        return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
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
    case HelperMemoryPressure::unknown:
        return localized("未知");
    }
    return localized("未知");
}

QString HelperBluetoothDevice::batteryText() const
{
    if (batteries.isEmpty())
        return {};
    // A single level is shown without a name, as "85%", whichever key it has.
    if (batteries.size() == 1) {
        const QString only = QStringLiteral("电量");
        const int level = batteries.contains(only) ? batteries.value(only) : batteries.first();
        return QString::number(level) + QLatin1Char('%');
    }
    QStringList pieces;
    // The fixed array sets the order left, right, case. A level may be stored under the original
    // key or its localized form, and the original wins. Other keys, including the general one, are
    // not shown here.
    for (const char* key : { "左耳", "右耳", "充电盒" }) {
        const QString stored = QString::fromUtf8(key);
        const QString shown = localized(key);
        std::optional<int> level;
        if (batteries.contains(stored))
            level = batteries.value(stored);
        else if (batteries.contains(shown))
            level = batteries.value(shown);
        if (level)
            pieces << shown + QLatin1Char(' ') + QString::number(*level) + QLatin1Char('%');
    }
    return pieces.join(QStringLiteral(" · "));
}

// Devices with any battery below 20 come first, then connected ones, then by name without regard
// to case. A device with no levels does not count as low.
bool HelperBluetoothDevice::sortsBefore(const HelperBluetoothDevice& a, const HelperBluetoothDevice& b)
{
    const auto low = [](const HelperBluetoothDevice& d) {
        return !d.batteries.isEmpty() && *std::min_element(d.batteries.cbegin(), d.batteries.cend()) < 20;
    };
    const bool aLow = low(a);
    const bool bLow = low(b);
    if (aLow != bLow)
        return aLow;
    if (a.connected != b.connected)
        return a.connected;
    // Built once per thread, so sorting does not set up a collator for each comparison and threads
    // do not share one.
    static thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a.name, b.name) < 0;
}

int roundedPercent(double fraction)
{
    // Halves round away from zero: 0.125 gives 12.5 and then 13. The range is not checked here;
    // formatPercent limits it first.
    return int(std::round(fraction * 100.0));
}

QString formatPercent(double fraction)
{
    if (!(fraction >= 0)) // negative or NaN
        return QStringLiteral("0%");
    return QString::number(roundedPercent(std::min(fraction, 1.0))) + QLatin1Char('%');
}

QString formatByteRate(double bytesPerSecond)
{
    double v = bytesPerSecond >= 0 ? bytesPerSecond : 0.0; // NaN too
    if (v < 1024)
        return QString::asprintf("%.0f B/s", v);
    // Each step divides by 1024 until the value drops below it: 1536 becomes "1.5 KB/s".
    v /= 1024;
    if (v < 1024)
        return QString::asprintf("%.1f KB/s", v);
    v /= 1024;
    if (v < 1024)
        return QString::asprintf("%.1f MB/s", v);
    v /= 1024;
    return QString::asprintf("%.2f GB/s", v);
}

QString formatMinutes(int minutes)
{
    // 125 minutes give 2 hours and 5 minutes.
    if (minutes >= 60)
        return fill(localized("{0} 小时 {1} 分"), { QString::number(minutes / 60), QString::number(minutes % 60) });
    return fill(localized("{0} 分钟"), { QString::number(minutes) });
}

QString formatUptime(double seconds)
{
    // Converting NaN, infinity or a number too large for 64 bits to an integer is undefined, so
    // these become 0; the next step does the same for negative values.
    qint64 s = std::isfinite(seconds) && seconds < 9e18 ? qint64(std::trunc(seconds)) : 0;
    if (s < 1)
        s = 0;
    // From one day on, minutes are dropped: 200,000 seconds give 2 days, and the remaining 27,200
    // give 7 hours.
    if (s >= 86400)
        return fill(localized("{0} 天 {1} 小时"), { QString::number(s / 86400), QString::number((s % 86400) / 3600) });
    if (s < 3600)
        return fill(localized("{0} 分钟"), { QString::number(s / 60) });
    return fill(localized("{0} 小时 {1} 分"), { QString::number(s / 3600), QString::number((s % 3600) / 60) });
}

} // namespace qv
