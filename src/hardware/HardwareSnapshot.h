#pragma once

#include "hardware/DiskHealthInfo.h"
#include "hardware/HardwareReadings.h"
#include "hardware/ThermalPressure.h"

#include <optional>

namespace qv {

// Every hardware reading of the diagnostics card, taken at once.
struct HardwareSnapshot {
    std::optional<DiskHealthInfo> diskHealth;
    std::optional<CPUTemperatureReading> cpuTemperature;
    std::optional<double> batteryTemperature;
    ThermalPressure thermalPressure = ThermalPressure::nominal;
    // No drive was read, but an administrator could read one (readDiskHealthUnprivileged).
    bool diskHealthNeedsAdministrator = false;

    // Drive (what needs no password), processor (over one sensor read), battery (a second sensor read only without a
    // battery temperature), thermal pressure, in that order. Blocks: call it from a worker.
    static HardwareSnapshot capture();

    bool operator==(const HardwareSnapshot&) const = default;
};

} // namespace qv
