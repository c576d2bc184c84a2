#include "hardware/HardwareSnapshot.h"

namespace qv {

HardwareSnapshot HardwareSnapshot::capture()
{
    HardwareSnapshot snapshot;
    snapshot.diskHealth = readDiskHealth();
    snapshot.cpuTemperature = readCPUTemperature(readHIDSensors());
    snapshot.batteryTemperature = readBatteryTemperature();
    snapshot.thermalPressure = readThermalPressure();
    return snapshot;
}

} // namespace qv
