#pragma once

#include <QList>
#include <QString>

#include <cstddef>
#include <optional>

namespace qv {

namespace platform {
struct PowerSupply;
}

// The typed readers over the hardware bridge, shared by both programs. They are synchronous, block on the
// kernel (call them from worker threads), keep no state of their own and never fail loudly: a reading that
// cannot be taken, or lies outside its plausible range, is absent.

// One temperature sensor as the bridge names it ("<chip> <label>").
struct HIDSensorSample {
    QString name;
    double value = 0; // degrees Celsius
    bool operator==(const HIDSensorSample&) const = default;
};

// The processor's temperature over one family of sensors.
struct CPUTemperatureReading {
    double average = 0;
    double hottest = 0;
    int sensorCount = 0;
    bool operator==(const CPUTemperatureReading&) const = default;
};

struct MemoryPurgeOutcome {
    bool success = false;
    QString message; // the user text that reports it
    bool operator==(const MemoryPurgeOutcome&) const = default;
};

// A fixed text field of a bridge record: its bytes up to the first NUL (all of them without one), as
// UTF-8; bytes that are not valid UTF-8 give the empty string.
QString bridgeText(const char* field, size_t size);

// Every current sensor reading, at most 256, in the bridge's order.
QList<HIDSensorSample> readHIDSensors();

// The first sensor family with a member between 0 and 110 °C (both left out), names compared in lower case:
// "tdie" anywhere; "pacc mtr temp" / "eacc mtr temp" first; "soc mtr temp" first; then Linux's chips:
// "coretemp package id" first; "k10temp tctl" first; "coretemp core" / "k10temp tccd" first;
// "cpu_thermal" / "cpu-thermal" / "soc_thermal" first. None when no family has a member.
std::optional<CPUTemperatureReading> readCPUTemperature(const QList<HIDSensorSample>& samples);

// The machine battery's temperature (its `temp`, in tenths of a degree), else the first "gas gauge" sensor;
// kept only above 0 and at most 120 °C.
std::optional<double> readBatteryTemperature();
std::optional<double> batteryTemperatureOf(const platform::PowerSupply& battery);
std::optional<double> gasGaugeTemperature(const QList<HIDSensorSample>& samples);

// Asks the kernel to drop its clean page cache. Where the direct write is refused, the same request goes
// through the administrator runner; "已请求系统释放可回收内存", "已取消授权" or "释放失败（错误码 {0}）".
MemoryPurgeOutcome runMemoryPurge();

} // namespace qv
