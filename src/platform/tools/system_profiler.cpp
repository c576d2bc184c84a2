// system_profiler SPBluetoothDataType: BlueZ's paired and connected devices with their battery levels, in the
// other platform's report layout (headings at 6 spaces, devices at 10, properties at 14).

#include "platform/tools/Subcommands.h"
#include "platform/tools/SystemBus.h"

namespace qv::tools {

namespace {

struct Device {
    QString name;
    QString address;
    bool connected = false;
    // Empty when the device reports no level, which keeps that case apart from a real 0%.
    std::optional<int> battery;
};

} // namespace

// Collects the devices in one pass over BlueZ's objects, then prints that list twice, once per
// connection state. Apart from wrong arguments it returns 0, even when there is nothing to list.
int system_profiler(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    if (arguments != QStringList { QStringLiteral("SPBluetoothDataType") }) {
        err << "usage: system_profiler SPBluetoothDataType\n";
        return usageStatus;
    }
    QList<Device> devices;
    QString controller;
    // A failed call leaves the list and the controller address empty, so the report shrinks to its
    // two fixed headings.
    if (const auto objects = SystemBus::managedObjects(QStringLiteral("org.bluez"))) {
        for (auto it = objects->cbegin(); it != objects->cend(); ++it) {
            const QMap<QString, QVariantMap>& interfaces = it.value();
            // With several adapters, the first in iteration order that has an address is the one
            // reported.
            if (controller.isEmpty() && interfaces.contains(QStringLiteral("org.bluez.Adapter1")))
                controller = interfaces.value(QStringLiteral("org.bluez.Adapter1"))
                                 .value(QStringLiteral("Address"))
                                 .toString();
            if (!interfaces.contains(QStringLiteral("org.bluez.Device1")))
                continue;
            const QVariantMap d = interfaces.value(QStringLiteral("org.bluez.Device1"));
            Device device;
            device.address = d.value(QStringLiteral("Address")).toString();
            // A device names itself: it may not start a line of its own or break the indentation.
            device.name = SystemBus::printableName(d.value(QStringLiteral("Alias")).toString()).trimmed();
            // A missing or blank alias would leave the device heading as a bare colon, so the
            // address takes its place.
            if (device.name.isEmpty())
                device.name = SystemBus::printableName(device.address);
            device.connected = d.value(QStringLiteral("Connected")).toBool();
            const bool paired = d.value(QStringLiteral("Paired")).toBool();
            // Either flag is enough to stay. A device with neither was merely discovered nearby
            // and does not belong in the report.
            if (!device.connected && !paired)
                continue;
            // Looking up an absent battery interface gives an empty map and then an invalid
            // QVariant, so no level is invented for such a device. A level that exists is held to
            // 0 to 100: 120 becomes 100.
            const QVariant level
                = interfaces.value(QStringLiteral("org.bluez.Battery1")).value(QStringLiteral("Percentage"));
            if (level.isValid())
                device.battery = std::clamp(level.toInt(), 0, 100);
            devices.append(device);
        }
    }
    out << "Bluetooth:\n\n";
    out << "      Bluetooth Controller:\n";
    if (!controller.isEmpty())
        out << "          Address: " << SystemBus::printableName(controller) << '\n';
    // Connected devices come first; within each group the collection order is kept.
    for (const bool connected : { true, false }) {
        bool heading = false;
        for (const Device& d : devices) {
            if (d.connected != connected)
                continue;
            // The heading waits for the first matching device, so a group without devices prints
            // no heading.
            if (!heading)
                out << (connected ? "      Connected:\n" : "      Not Connected:\n");
            heading = true;
            out << "          " << d.name << ":\n";
            out << "              Address: " << SystemBus::printableName(d.address) << '\n';
            if (d.battery)
                out << "              Battery Level: " << *d.battery << "%\n";
        }
    }
    return 0;
}

} // namespace qv::tools

QV_SYS_MODULE_ENTRY(system_profiler)
