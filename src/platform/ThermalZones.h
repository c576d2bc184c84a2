#pragma once

#include <QList>
#include <QString>

namespace qv::platform {

// One trip point of a thermal zone: its kind ("critical", "hot", "passive", "active") and temperature.
struct ThermalTrip {
    QString type;
    double celsius = 0;
    bool operator==(const ThermalTrip&) const = default;
};

// One kernel thermal zone (/sys/class/thermal/thermal_zone<N>) with its current temperature.
struct ThermalZone {
    QString name; // "thermal_zone0"
    QString type; // the zone's own name, "x86_pkg_temp", "acpitz" ...
    double celsius = 0;
    QList<ThermalTrip> trips; // trips without a plausible temperature (0 or below) are left out
    bool operator==(const ThermalZone&) const = default;
};

// The machine's thermal state in the four steps the interface shows: 0 nominal, 1 fair, 2 serious,
// 3 critical.
namespace ThermalZones {

// Every zone below the host root whose temperature can be read, in numeric order.
QList<ThermalZone> read();

// One zone: 3 at or above a hot trip or within 5 °C of a critical one; 2 at or above a passive trip;
// 1 within 10 °C below the lowest passive trip; else 0.
int level(const ThermalZone& zone);

// The highest level of any zone; 0 with none.
int thermalState(const QList<ThermalZone>& zones);
int thermalState();

} // namespace ThermalZones

} // namespace qv::platform
