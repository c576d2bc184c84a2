#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace qv::platform {

// One entry of the kernel's power-supply class (/sys/class/power_supply/<name>) with every attribute it
// lets us read, as text without the trailing newline. Units are the kernel's: µWh, µAh, µW, µA, µV,
// tenths of a degree Celsius for `temp`, seconds for `time_to_*`.
struct PowerSupply {
    QString name; // the entry's folder name, e.g. "BAT0", "AC", "hidpp_battery_0"
    QMap<QString, QString> attributes;

    QString text(const QString& attribute) const { return attributes.value(attribute); }
    // The attribute as one whole number; none when it is missing or holds anything else ("N/A", "").
    std::optional<qint64> number(const QString& attribute) const;
    QString type() const { return text(QStringLiteral("type")); } // "Battery", "Mains", "USB", "UPS" ...
    QString scope() const { return text(QStringLiteral("scope")); } // "System", "Device" or empty

    // A battery that powers the machine: a peripheral's battery (a wireless mouse's) has scope "Device".
    bool isMachineBattery() const;

    bool operator==(const PowerSupply&) const = default;
};

namespace PowerSupplies {

// Every entry below the host root, in name order (BAT2 before BAT10). Empty when the class is absent.
QList<PowerSupply> read();

// The machine's battery: the first entry of type Battery whose scope is not Device.
std::optional<PowerSupply> machineBattery(const QList<PowerSupply>& supplies);
std::optional<PowerSupply> machineBattery();

} // namespace PowerSupplies

} // namespace qv::platform
