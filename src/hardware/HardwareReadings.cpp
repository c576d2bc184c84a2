/*
 * Reads temperatures through the hardware bridge and the power supply data, and asks the kernel to
 * release its page cache. readHIDSensors copies the raw records into samples; the processor and
 * gas gauge functions then only search the list they are given, so a caller can reuse one sensor
 * read. The battery reader turns to the sensors only when the power supply gives no usable value.
 * The purge is separate: it tries a direct call and asks for administrator rights only after a
 * permission error.
 */
#include "hardware/HardwareReadings.h"

#include "core/Format.h"
#include "core/Shell.h"
#include "platform/HardwareBridge.h"
#include "platform/HostRoot.h"
#include "platform/PowerSupplies.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

namespace qv {

namespace {

constexpr int sensorCapacity = 256;
// Both limits are degrees Celsius, but they are applied differently: a processor reading of
// exactly 110 is rejected, a battery reading of exactly 120 is kept.
constexpr double cpuMax = 110;
constexpr double batteryMax = 120;

bool plausibleBattery(double celsius)
{
    return std::isfinite(celsius) && celsius > 0 && celsius <= batteryMax;
}

// A name belongs to the family when it matches an entry of either list. The entries must be lower
// case, because names are lowered before the comparison.
struct Family {
    QList<QLatin1String> contains;
    QList<QLatin1String> beginsWith;
};

bool inFamily(const Family& family, const QString& lowerName)
{
    for (QLatin1String part : family.contains) {
        if (lowerName.contains(part))
            return true;
    }
    for (QLatin1String prefix : family.beginsWith) {
        if (lowerName.startsWith(prefix))
            return true;
    }
    return false;
}

const QList<Family>& cpuFamilies()
{
    // The order is the preference, so moving an entry changes which sensors are reported. Prefixes
    // within one entry are pooled: "pacc mtr temp" and "eacc mtr temp" readings share one average.
    static const QList<Family> families = {
        { { QLatin1String("tdie") }, {} },
        { {}, { QLatin1String("pacc mtr temp"), QLatin1String("eacc mtr temp") } },
        { {}, { QLatin1String("soc mtr temp") } },
        { {}, { QLatin1String("coretemp package id") } },
        { {}, { QLatin1String("k10temp tctl") } },
        { {}, { QLatin1String("coretemp core"), QLatin1String("k10temp tccd") } },
        { {}, { QLatin1String("cpu_thermal"), QLatin1String("cpu-thermal"), QLatin1String("soc_thermal") } },
    };
    return families;
}

// The constant command on a real host; below a snapshot's root, the same write to that root's file.
std::optional<QString> purgeCommand()
{
    const Path control = platform::HostRoot::proc() / "sys" / "vm" / "drop_caches";
    // sync comes first because the kernel drops only clean pages; writing 1 selects the page cache
    // alone.
    if (control == Path("/proc/sys/vm/drop_caches"))
        return QStringLiteral("sync; echo 1 > /proc/sys/vm/drop_caches");
    // The path has to survive conversion to QString unchanged, or the command would write to a
    // different file.
    if (!isValidUtf8(control.native()))
        return std::nullopt;
    // The path becomes part of a shell command line, so spaces and special characters in it need
    // quoting.
    return QStringLiteral("sync; echo 1 > ") + Shell::quote(QString::fromStdString(control.native()));
}

MemoryPurgeOutcome failed(int code)
{
    return { false, fill(localized("释放失败（错误码 {0}）"), { QString::number(code) }) };
}

} // namespace

QString bridgeText(const char* field, size_t size)
{
    const void* nul = std::memchr(field, 0, size);
    // The search never goes beyond size bytes: "abc" followed by a NUL in an 8-byte field gives
    // length 3.
    const size_t length = nul ? size_t(static_cast<const char*>(nul) - field) : size;
    const std::string bytes(field, length);
    // Checked beforehand because QString::fromUtf8 would put replacement characters in place of
    // bad bytes instead of failing.
    if (!isValidUtf8(bytes))
        return QString();
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

QList<HIDSensorSample> readHIDSensors()
{
    // The buffer lives on the heap and is freed on return; bridgeText copies each name, so the
    // samples do not depend on it.
    auto records = std::make_unique<std::array<QVRHIDSensor, sensorCapacity>>();
    std::memset(records->data(), 0, sizeof(QVRHIDSensor) * sensorCapacity);
    const int32_t count = readHIDTemperatures(records->data(), sensorCapacity);
    QList<HIDSensorSample> samples;
    // Zero sensors and a negative result both give an empty list.
    if (count < 1)
        return samples;
    // A count above the capacity must not carry the loop beyond the buffer.
    const int n = std::min<int>(count, sensorCapacity);
    samples.reserve(n);
    for (int i = 0; i < n; ++i)
        samples.append(
            { bridgeText((*records)[size_t(i)].name, sizeof(QVRHIDSensor::name)), (*records)[size_t(i)].value });
    return samples;
}

std::optional<CPUTemperatureReading> readCPUTemperature(const QList<HIDSensorSample>& samples)
{
    // Implausible values are dropped before the families are tried, so a family whose sensors all
    // read 0 cannot win over a later one with real readings.
    QList<std::pair<QString, double>> plausible;
    for (const HIDSensorSample& s : samples) {
        if (s.value > 0 && s.value < cpuMax)
            plausible.append({ s.name.toLower(), s.value });
    }
    // Families are not mixed. With "coretemp package id 0" at 60 and "coretemp core 0" at 70, the
    // package family wins and the result is average 60, hottest 60, count 1.
    for (const Family& family : cpuFamilies()) {
        double sum = 0;
        double hottest = 0;
        int count = 0;
        for (const auto& [name, value] : plausible) {
            if (!inFamily(family, name))
                continue;
            sum += value;
            hottest = count == 0 ? value : std::max(hottest, value);
            ++count;
        }
        // Also keeps the division away from a zero count.
        if (count > 0)
            return CPUTemperatureReading { sum / count, hottest, count };
    }
    return std::nullopt;
}

std::optional<double> batteryTemperatureOf(const platform::PowerSupply& battery)
{
    // The power-supply class writes tenths of a degree; no size rule guesses the unit.
    std::optional<qint64> tenths = battery.number(QStringLiteral("temp"));
    if (!tenths)
        return std::nullopt;
    // 325 becomes 32.5 °C.
    const double celsius = double(*tenths) / 10.0;
    return plausibleBattery(celsius) ? std::optional<double>(celsius) : std::nullopt;
}

std::optional<double> gasGaugeTemperature(const QList<HIDSensorSample>& samples)
{
    // A gas gauge with an implausible value is skipped, and a later one can still supply the
    // reading.
    for (const HIDSensorSample& s : samples) {
        // The bridge already gives degrees Celsius.
        if (s.name.toLower().contains(QLatin1String("gas gauge")) && plausibleBattery(s.value))
            return s.value;
    }
    return std::nullopt;
}

std::optional<double> readBatteryTemperature()
{
    // A battery without a usable temperature falls through to the sensors, just like a machine
    // without a battery.
    if (std::optional<platform::PowerSupply> battery = platform::PowerSupplies::machineBattery()) {
        if (std::optional<double> t = batteryTemperatureOf(*battery))
            return t;
    }
    return gasGaugeTemperature(readHIDSensors());
}

MemoryPurgeOutcome runMemoryPurge()
{
    const int32_t result = purgeMemory();
    if (result == 0)
        return { true, localized("已请求系统释放可回收内存") };
    // Only a refusal for lack of rights leads to the password prompt; other errors would not be
    // cured by it and are reported straight away.
    if (result != EACCES && result != EPERM)
        return failed(result);
    const std::optional<QString> command = purgeCommand();
    // Without a usable command, the code of the original refusal is reported.
    if (!command)
        return failed(result);
    const Shell::Result admin = Shell::runAdminBlocking(*command, localized("释放可回收内存"));
    if (admin.status == 0)
        return { true, localized("已请求系统释放可回收内存") };
    if (admin.status == Shell::cancelledStatus)
        return { false, localized("已取消授权") };
    // From here the code shown is the administrator run's status, no longer the error of the
    // direct call.
    return failed(admin.status);
}

} // namespace qv
