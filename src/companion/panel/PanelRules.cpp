/*
 * Turns monitor readings into what the panel shows: texts, colours, bar widths, chart points and
 * counts. The functions keep no state between calls, so the same reading gives the same result.
 * Missing readings arrive as empty optionals or zero totals and are answered before any arithmetic
 * or dereference. Small rules for one section feed its summary and value, and sectionHeader
 * gathers these into the header row of a card.
 */
#include "companion/panel/PanelRules.h"

#include "companion/panel/HelperTheme.h"
#include "core/Format.h"
#include "platform/VolumeSpace.h"

#include <algorithm>
#include <cmath>

namespace qv::PanelRules {

namespace {

// Joins parts that are built separately; templates passed to fill carry their own dot inside the
// translated text.
const QString kDot = QStringLiteral(" · ");

double clamp01(double v)
{
    // Written as a negated comparison because a comparison with NaN is false; v <= 0 would let NaN
    // through.
    if (!(v > 0)) // negative and NaN
        return 0;
    return std::min(v, 1.0);
}

QString bytes(qint64 count)
{
    return formatBytes(std::max<qint64>(count, 0));
}

} // namespace

double fillWidth(double barWidth, double value, double height)
{
    // A bar 100 wide and 6 tall at 0.02 gets max(2, 6) = 6; at 0.5 it gets 50.
    return std::max(barWidth * clamp01(value), height);
}

QList<QPointF> sparklinePoints(const QList<double>& values, QSizeF size)
{
    const qsizetype n = values.size();
    double m = 0;
    // Infinity as the maximum would flatten the curve, so only finite values set the scale.
    for (double v : values)
        if (std::isfinite(v))
            m = std::max(m, v);
    // This also keeps both divisions below from dividing by zero: n - 1 is at least 1 and m is
    // above 0.
    if (n < 2 || !(m > 0))
        return {};
    const double w = size.width();
    const double h = size.height();
    QList<QPointF> points;
    points.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        // A bad reading is drawn as 0 rather than left out, so the other points keep their place
        // in time.
        const double v = std::isfinite(values[i]) ? values[i] : 0;
        // The y axis points down, hence the subtraction from h. In a 100 by 30 frame the values 0,
        // 5, 10 give y = 29, 15, 1 at x = 0, 50, 100.
        points << QPointF(double(i) * w / double(n - 1), h - (v / m) * (h - 2) - 1);
    }
    return points;
}

QString valueText(const HelperAppUsage& app, UsageMetric metric)
{
    switch (metric) {
    case UsageMetric::cpu:
        return QString::asprintf("%.1f%%", app.cpu);
    case UsageMetric::memory:
        return bytes(app.memory);
    case UsageMetric::power:
        break;
    }
    return QString::asprintf("%.1f", app.power);
}

bool isHigh(const HelperAppUsage& app, UsageMetric metric, qint64 totalMemory)
{
    switch (metric) {
    case UsageMetric::cpu:
        // The limits here are strict: exactly 20 is not high yet.
        return app.cpu > 20;
    case UsageMetric::memory:
        // Without a known total there is no share to judge, so nothing is marked and the division
        // is skipped.
        return totalMemory > 0 && double(app.memory) / double(totalMemory) > 0.2;
    case UsageMetric::power:
        break;
    }
    return app.power > 5;
}

QColor healthTint(HelperHealthTier tier)
{
    switch (tier) {
    case HelperHealthTier::critical:
        return HelperTheme::red();
    case HelperHealthTier::attention:
        return HelperTheme::amber();
    case HelperHealthTier::fair:
        return HelperTheme::magenta();
    case HelperHealthTier::good:
    case HelperHealthTier::excellent:
        break;
    }
    return HelperTheme::green();
}

QColor factorTone(HelperFactorStatus status)
{
    switch (status) {
    case HelperFactorStatus::good:
        return HelperTheme::green();
    case HelperFactorStatus::warning:
        return HelperTheme::amber();
    case HelperFactorStatus::critical:
        break;
    }
    return HelperTheme::red();
}

double scrollHeight(double contentHeight)
{
    // The negated test sends NaN to the minimum height as well.
    if (!(contentHeight >= 120))
        return 120;
    return std::min(contentHeight, 520.0);
}

bool showsActionLink(const HelperRecommendation& recommendation)
{
    return recommendation.actionTitle.has_value() && recommendation.action.has_value();
}

// ---- Protection

QString fullDiskAccessText(std::optional<bool> granted)
{
    // Three states: an empty optional means the answer is unknown, which is not the same as a
    // refusal.
    if (!granted)
        return localized("无法判断");
    return *granted ? localized("已授权") : localized("未授权");
}

QColor fullDiskAccessTone(std::optional<bool> granted)
{
    if (!granted)
        return HelperTheme::textTertiary();
    return *granted ? HelperTheme::green() : HelperTheme::amber();
}

QString xprotectText(const HelperProtectionSnapshot& protection)
{
    if (protection.xprotectVersion)
        return fill(localized("定义版本 {0}"), { *protection.xprotectVersion });
    return localized("不可用");
}

QString protectionSummary(const HelperProtectionSnapshot& protection)
{
    // Both halves always appear, so a missing version or an unknown permission is named instead of
    // leaving a gap.
    const QString first = protection.xprotectVersion ? QStringLiteral("XProtect ") + *protection.xprotectVersion
                                                     : localized("XProtect 不可用");
    QString second;
    if (!protection.fullDiskAccessGranted)
        second = localized("完全磁盘访问未知");
    else if (*protection.fullDiskAccessGranted)
        second = localized("完全磁盘访问已授权");
    else
        second = localized("完全磁盘访问未授权");
    return first + kDot + second;
}

ValueAndColor protectionValue(const HelperProtectionSnapshot& protection)
{
    // Unknown gets a neutral dash; amber is kept for a permission known to be missing.
    if (!protection.fullDiskAccessGranted)
        return { QStringLiteral("—"), HelperTheme::textTertiary() };
    if (*protection.fullDiskAccessGranted)
        return { localized("正常"), HelperTheme::green() };
    return { localized("需授权"), HelperTheme::amber() };
}

// ---- Storage

double storageUsedShare(const HelperDiskSnapshot& disk)
{
    // The total only tells whether there is a reading; the share itself comes from used and free,
    // so it can differ from used / total.
    if (disk.total <= 0)
        return 0;
    return platform::usedShare(disk.used, disk.free);
}

bool storageNearlyFull(const HelperDiskSnapshot& disk)
{
    if (disk.total <= 0)
        return false;
    const double u = platform::usedShare(disk.used, disk.free);
    // Measured on the same share as storageUsedShare, so colour and percentage agree: 0.92 used
    // leaves 0.08 and is nearly full, 0.85 is not.
    return u >= 1 || 1 - u < 0.1;
}

QString storageSummary(const HelperDiskSnapshot& disk)
{
    return fill(localized("{0} · 剩余 {1}"), { disk.volumeName, bytes(disk.free) });
}

QString trashStatusLine(const HelperDiskSnapshot& disk)
{
    // Asked before the count, because a count of 0 without access would wrongly read as an empty
    // trash.
    if (!disk.trashAccessible)
        return localized("需要完全磁盘访问权限");
    if (disk.trashCount == 0)
        return localized("废纸篓已经是空的");
    return fill(localized("{0} 项 · 约 {1}"), { QString::number(disk.trashCount), bytes(disk.trashSize) });
}

bool showsEmptyTrash(const HelperDiskSnapshot& disk)
{
    return disk.trashAccessible && disk.trashCount > 0;
}

int remainingLife(int percentageUsed)
{
    // The used life may exceed 100: 130 gives -30, shown as 0.
    return std::clamp(100 - percentageUsed, 0, 100);
}

QColor diskHealthTone(quint8 level)
{
    if (level == 0)
        return HelperTheme::green();
    // Every level from 2 up is red.
    return level == 1 ? HelperTheme::amber() : HelperTheme::red();
}

// ---- Memory

double memoryUsedShare(const HelperMemorySnapshot& memory)
{
    if (memory.total <= 0)
        return 0;
    // Limited so that a used figure above the total still reads as 100 percent.
    return clamp01(double(memory.used) / double(memory.total));
}

QColor pressureTone(HelperMemoryPressure pressure)
{
    switch (pressure) {
    case HelperMemoryPressure::normal:
        return HelperTheme::green();
    case HelperMemoryPressure::warning:
        return HelperTheme::amber();
    case HelperMemoryPressure::critical:
        return HelperTheme::red();
    case HelperMemoryPressure::unknown:
        break;
    }
    return HelperTheme::textTertiary();
}

QColor pressureValueColor(HelperMemoryPressure pressure)
{
    // The two colours differ for unknown only; the known levels share pressureTone, so badge and
    // card cannot drift apart.
    return pressure == HelperMemoryPressure::unknown ? HelperTheme::textSecondary() : pressureTone(pressure);
}

bool pressureHint(HelperMemoryPressure pressure)
{
    return pressure == HelperMemoryPressure::warning || pressure == HelperMemoryPressure::critical;
}

QString memorySummary(const HelperMemorySnapshot& memory)
{
    return fill(localized("已用 {0} · 压力 {1}"), { formatPercent(memoryUsedShare(memory)), title(memory.pressure) });
}

CompositionWidths compositionWidths(const HelperMemorySnapshot& memory, double width)
{
    // At least 1, so a missing total does not divide by zero.
    const double d = double(std::max<qint64>(memory.total, 1));
    CompositionWidths out;
    out.system = std::max(0.0, width * double(memory.systemBytes) / d);
    out.apps = std::max(0.0, width * double(memory.appBytes) / d);
    // The rest takes up the two gaps. In a bar 200 wide with a total of 100, system 20 and apps
    // 30, the pieces are 40, 60 and 200 - 40 - 60 - 2 = 98. If the first two fill the bar, it is 0
    // rather than negative.
    out.rest = std::max(0.0, width - out.system - out.apps - 2);
    return out;
}

// ---- Battery

bool onPower(const HelperBatterySnapshot& battery)
{
    // Both flags count, since a plugged-in battery need not be charging.
    return battery.charging || battery.onAC;
}

QColor batteryTone(const HelperBatterySnapshot& battery)
{
    return !onPower(battery) && battery.level <= 0.2 ? HelperTheme::red() : HelperTheme::green();
}

QString statusLine(const HelperBatterySnapshot& battery)
{
    QStringList parts;
    // Charging is tested first, so a battery that is both charging and on external power reads as
    // charging. The time estimate is added only when there is one.
    if (battery.charging) {
        parts << localized("正在充电");
        if (battery.timeToFullMinutes)
            parts << fill(localized("约 {0} 充满"), { formatMinutes(*battery.timeToFullMinutes) });
    } else if (battery.onAC) {
        parts << (battery.fullyCharged ? localized("已充满") : localized("已接通电源"));
    } else {
        parts << localized("使用电池");
        if (battery.timeRemainingMinutes)
            parts << fill(localized("约 {0} 可用"), { formatMinutes(*battery.timeRemainingMinutes) });
    }
    return parts.join(kDot);
}

QString batterySymbol(const HelperBatterySnapshot& battery)
{
    // On power the level no longer matters: the bolt symbol is shown even for a nearly empty
    // battery.
    if (onPower(battery))
        return QStringLiteral("battery.100.bolt");
    // Tested from low to high with inclusive limits, so exactly 0.2 still gets the lowest symbol
    // and 0.21 the next.
    if (battery.level <= 0.2)
        return QStringLiteral("battery.25");
    if (battery.level <= 0.5)
        return QStringLiteral("battery.50");
    if (battery.level <= 0.75)
        return QStringLiteral("battery.75");
    return QStringLiteral("battery.100");
}

int litSegments(double level)
{
    // NaN would pass through the clamp, and converting it to int is undefined.
    if (!std::isfinite(level))
        return 0;
    // A level of 0.25 gives 2.5 and lights 3 segments; 0.04 lights none and 1.2 is held at 10.
    return int(std::clamp(std::round(level * 10), 0.0, 10.0));
}

QColor batteryHealthTone(double health)
{
    return health < 0.8 ? HelperTheme::amber() : HelperTheme::green();
}

QString cyclesText(std::optional<int> cycles)
{
    if (!cycles)
        return localized("不可用");
    return fill(localized("{0} / 1000"), { QString::number(*cycles) });
}

QString batterySummary(const HelperBatterySnapshot& battery)
{
    // Comes first, because the other fields describe nothing when there is no battery.
    if (!battery.present)
        return localized("台式机或未检测到电池");
    if (battery.charging) {
        // The same order of cases as statusLine, but each sentence is one translated template
        // instead of joined parts; a change to one belongs in the other too.
        if (battery.timeToFullMinutes)
            return fill(localized("正在充电 · 约 {0} 充满"), { formatMinutes(*battery.timeToFullMinutes) });
        return localized("正在充电");
    }
    if (battery.onAC)
        return battery.fullyCharged ? localized("已充满") : localized("已接通电源");
    if (battery.timeRemainingMinutes)
        return fill(localized("使用电池 · 约 {0} 可用"), { formatMinutes(*battery.timeRemainingMinutes) });
    return localized("使用电池");
}

QColor batteryValueColor(const HelperBatterySnapshot& battery)
{
    // Unlike batteryTone this looks at charging alone: at 0.15, plugged in but not charging, the
    // card is red while batteryTone is green.
    return battery.present && battery.level <= 0.2 && !battery.charging ? HelperTheme::red() : HelperTheme::green();
}

// ---- Processor

QColor temperatureTone(double hottest)
{
    // Tested from hot to cool with inclusive limits: 76 is red, 56 is amber, 55.9 keeps the
    // ordinary text colour.
    if (hottest >= 76)
        return HelperTheme::red();
    if (hottest >= 56)
        return HelperTheme::amber();
    return HelperTheme::textPrimary();
}

QColor cpuSparklineTint(double usage)
{
    return usage > 0.85 ? HelperTheme::amber() : HelperTheme::magenta();
}

QColor thermalTone(ThermalPressure thermal)
{
    return thermal == ThermalPressure::nominal ? HelperTheme::green() : HelperTheme::amber();
}

QString temperatureText(double celsius, int decimals)
{
    // Any value of decimals other than 0 gives one decimal, so 2 does not give two.
    return decimals == 0 ? QString::asprintf("%.0f°C", celsius) : QString::asprintf("%.1f°C", celsius);
}

QString cpuSummary(const HelperCPUSnapshot& cpu)
{
    // Without a temperature reading the thermal pressure stands in, so the summary is not left
    // blank.
    if (!cpu.temperature)
        return fill(localized("热压力 {0}"), { title(cpu.thermal) });
    return fill(localized("平均 {0} · 最高 {1}"),
        { temperatureText(cpu.temperature->average, 0), temperatureText(cpu.temperature->hottest, 0) });
}

// ---- Network

QString networkName(const HelperNetworkSnapshot& network)
{
    if (network.ssid && !network.ssid->isEmpty())
        return *network.ssid;
    // An absent name on Wi-Fi is put down to the permission. A name that is present but empty
    // skips this and falls to the interface name.
    if (!network.ssid && network.isWiFi)
        return localized("Wi-Fi（名称需定位权限）");
    if (!network.interfaceName.isEmpty())
        return network.interfaceName;
    return localized("未连接");
}

SecurityStrength securityStrength(const HelperNetworkSnapshot& network)
{
    // Upper case makes the searches below independent of how the security name is written.
    const QString s = network.security.toUpper();
    // A VPN outranks the network's own security, so even an open Wi-Fi gets the green badge while
    // one is named.
    if (network.vpnName)
        return { localized("安全"), HelperTheme::green() };
    // Strongest first, since the searches match parts of the text: "WPA2/WPA3" counts as WPA3, and
    // the plain "WPA" test would also match both newer names.
    if (s.contains(QLatin1String("WPA3")))
        return { localized("强"), HelperTheme::green() };
    if (s.contains(QLatin1String("WPA2")))
        return { localized("安全"), HelperTheme::green() };
    if (s.contains(QLatin1String("WPA")) || s.contains(QLatin1String("WEP")))
        return { localized("较弱"), HelperTheme::amber() };
    // Only Wi-Fi is called open. An empty text on another connection, or an unrecognised one, gets
    // no badge.
    if (network.isWiFi && network.security.isEmpty())
        return { localized("开放网络"), HelperTheme::red() };
    return { QString(), HelperTheme::textTertiary() };
}

QString networkSummary(const HelperNetworkSnapshot& network)
{
    QString out = networkName(network);
    // Shown in its original spelling, not in the upper case used for matching.
    if (!network.security.isEmpty())
        out += kDot + network.security;
    return out;
}

QString connectedTimeText(const QDateTime& since, const QDateTime& now)
{
    // Milliseconds are divided as doubles, keeping the fraction; a start later than now is
    // negative and is raised to 0 below.
    const double seconds = double(since.msecsTo(now)) / 1000.0;
    return formatUptime(std::max(0.0, seconds));
}

QString speedTestText(const HelperSpeedTestResult& result)
{
    return fill(localized("下行 {0} Mbps · 上行 {1} Mbps"),
        { QString::asprintf("%.1f", result.downloadMbps), QString::asprintf("%.1f", result.uploadMbps) });
}

// ---- Devices

double volumeUsedFraction(const HelperVolume& volume)
{
    if (volume.total < 1)
        return 0;
    return platform::usedShare(volume.used, volume.free);
}

int deviceCount(const HelperDevicesSnapshot& devices)
{
    // Two volumes, one Bluetooth device and three displays give 2 + 1 + 1 = 4, though
    // devicesSummary still names all three displays.
    return int(devices.volumes.size() + devices.bluetooth.size()) + (devices.externalDisplayCount > 0 ? 1 : 0);
}

QString devicesSummary(const HelperDevicesSnapshot& devices)
{
    QStringList parts;
    // Only the first volume is named, to keep the line short; Bluetooth devices and displays
    // appear as counts.
    if (!devices.volumes.isEmpty())
        parts << devices.volumes.front().name;
    if (!devices.bluetooth.isEmpty())
        parts << fill(localized("蓝牙 {0}"), { QString::number(devices.bluetooth.size()) });
    if (devices.externalDisplayCount > 0)
        parts << fill(localized("显示器 {0}"), { QString::number(devices.externalDisplayCount) });
    return parts.isEmpty() ? localized("未检测到外接设备") : parts.join(kDot);
}

bool bluetoothLow(const HelperBluetoothDevice& device)
{
    // Needed before the search: min_element returns the end of an empty list, which must not be
    // dereferenced.
    if (device.batteries.isEmpty())
        return false;
    // The weakest battery decides, so a device reporting 80 and 15 is low; exactly 20 is not.
    return *std::min_element(device.batteries.cbegin(), device.batteries.cend()) < 20;
}

// ---- Section cards

SectionHeaderInputs sectionHeader(HelperSection section, const PanelSnapshot& s)
{
    // The cases assign the fields by position, so the order of the members in SectionHeaderInputs
    // must match: tint, icon, title, summary, value, value colour.
    SectionHeaderInputs in;
    switch (section) {
    case HelperSection::protection: {
        const ValueAndColor v = protectionValue(s.protection);
        in = { HelperTheme::green(), QStringLiteral("checkmark.shield"), localized("防护状态"),
            protectionSummary(s.protection), v.value, v.color };
        break;
    }
    // The percentage and its colour both rest on the used share of used plus free, so amber
    // appears as the figure passes about 90 percent.
    case HelperSection::storage:
        in = { HelperTheme::blue(), QStringLiteral("internaldrive"), localized("存储"), storageSummary(s.disk),
            formatPercent(storageUsedShare(s.disk)),
            storageNearlyFull(s.disk) ? HelperTheme::amber() : HelperTheme::magenta() };
        break;
    case HelperSection::memory:
        in = { HelperTheme::magenta(), QStringLiteral("memorychip"), localized("内存"), memorySummary(s.memory),
            formatPercent(memoryUsedShare(s.memory)), pressureValueColor(s.memory.pressure) };
        break;
    // Without a battery the value stays empty, so a level of 0 is not shown as if it had been
    // measured.
    case HelperSection::battery:
        in = { HelperTheme::green(), QStringLiteral("battery.75"), localized("电池"), batterySummary(s.battery),
            s.battery.present ? std::optional<QString>(formatPercent(s.battery.level)) : std::nullopt,
            batteryValueColor(s.battery) };
        break;
    // The value turns amber above 0.85, the same limit as in cpuSparklineTint; change both
    // together so figure and chart agree.
    case HelperSection::cpu:
        // The processor's title is the same in every language.
        in = { HelperTheme::amber(), QStringLiteral("cpu"), QStringLiteral("CPU"), cpuSummary(s.cpu),
            formatPercent(s.cpu.usage), s.cpu.usage > 0.85 ? HelperTheme::amber() : HelperTheme::magenta() };
        break;
    case HelperSection::network:
        in = { HelperTheme::blue(), QStringLiteral("wifi"), localized("网络"), networkSummary(s.network),
            QStringLiteral("↓ ") + formatByteRate(s.network.download), HelperTheme::textSecondary() };
        break;
    case HelperSection::devices: {
        // A count of 0 leaves the value empty; the summary already says that nothing is connected.
        const int count = deviceCount(s.devices);
        in = { HelperTheme::violet(), QStringLiteral("externaldrive.connected.to.line.below"), localized("连接设备"),
            devicesSummary(s.devices), count > 0 ? std::optional<QString>(QString::number(count)) : std::nullopt,
            HelperTheme::textSecondary() };
        break;
    }
    }
    return in;
}

} // namespace qv::PanelRules
