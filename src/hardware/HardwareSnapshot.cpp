/*
 * Collects the separate readers' results into one value by calling them one after another, so the
 * readings lie slightly apart in time and an absent one does not stop the rest.
 */
#include "hardware/HardwareSnapshot.h"

namespace qv {

HardwareSnapshot HardwareSnapshot::capture()
{
    HardwareSnapshot snapshot;
    const DiskHealthReading drive = readDiskHealthUnprivileged();
    snapshot.diskHealth = drive.drive;
    snapshot.diskHealthNeedsAdministrator = drive.needsAdministrator;
    snapshot.cpuTemperature = readCPUTemperature(readHIDSensors());
    snapshot.batteryTemperature = readBatteryTemperature();
    snapshot.thermalPressure = readThermalPressure();
    return snapshot;
}

} // namespace qv
