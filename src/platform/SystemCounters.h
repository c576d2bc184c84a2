#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

// The machine's live figures as the kernel counts them, read below the host root: processor ticks, interface
// byte counters, memory, swap, memory pressure, load, uptime and the machine battery. Every reader is
// stateless, blocks only on small kernel files and never fails loudly: a file that is missing, truncated or
// holds a field that is not a number leaves only its own reading at the neutral value named below.
namespace qv::platform::SystemCounters {

// One processor's ticks since boot. busy = user + nice + system + irq + softirq + steal (guest time is already
// inside user); total = busy + idle + iowait.
struct ProcessorTicks {
    quint64 busy = 0;
    quint64 total = 0;
    bool operator==(const ProcessorTicks&) const = default;
};
// The per-processor lines ("cpu0", "cpu1" …) in the kernel's order; none when there is no readable one.
std::optional<QList<ProcessorTicks>> processorTicks();

struct InterfaceBytes {
    quint64 rx = 0;
    quint64 tx = 0;
    bool operator==(const InterfaceBytes&) const = default;
};
// Every network interface whose two byte counters read as numbers, by name; none when the class folder
// cannot be listed or holds no such interface.
std::optional<QHash<QString, InterfaceBytes>> interfaceBytes();

// MemTotal in bytes; 0 when unreadable.
qint64 physicalMemory();
// MemTotal − MemAvailable in bytes (page cache the kernel can drop is not "used"); none when either is missing.
std::optional<qint64> usedMemory();
// The compressed store: mem_used_total of every zram device plus the zswap pool; 0 when there is none.
qint64 compressedMemory();
// Used swap over devices that are not zram (zram is already counted as compressed memory); 0 when unreadable.
qint64 swapUsed();
// 1 normal, 2 warning, 4 critical. From memory PSI: full avg10 ≥ 10 → 4, some avg10 ≥ 10 → 2, else 1;
// without PSI from MemAvailable: under 5 % → 4, under 15 % → 2, else 1; 0 when neither can be read.
int memoryPressureLevel();
// The 1, 5 and 15 minute load averages; zeros when unreadable.
std::array<double, 3> loadAverage();
// Seconds since boot; none when unreadable.
std::optional<double> uptime();

// The machine battery's charge as the power source reports it.
struct PowerSource {
    double level = 0; // capacity / 100, else energy_now / energy_full (charge_* as well); not clamped
    bool charging = false; // status "Charging"
    bool onAC = false; // a Mains or USB supply is online
    bool operator==(const PowerSource&) const = default;
};
// None without a machine battery (a desktop; a mouse's battery has Device scope) or without a charge figure.
std::optional<PowerSource> powerSource();

struct BatteryHealth {
    double health = 0; // energy_full / energy_full_design (else charge_*), at most 1
    int cycles = 0; // cycle_count; 0 when missing
    bool operator==(const BatteryHealth&) const = default;
};
// None without a machine battery or without a full and a positive design capacity.
std::optional<BatteryHealth> batteryHealth();

// ---- Parsers over the files' contents, for tests and for the readers above.
std::optional<QList<ProcessorTicks>> parseProcessorTicks(std::string_view stat);
int pressureLevel(std::optional<std::string_view> psi, std::optional<std::string_view> meminfo);
qint64 swapUsedOf(std::string_view swaps);
// A meminfo field ("MemAvailable") in bytes; none when missing or not a number.
std::optional<qint64> meminfoBytes(std::string_view meminfo, std::string_view field);

} // namespace qv::platform::SystemCounters
