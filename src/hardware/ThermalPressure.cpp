/*
 * Translates the host's numeric thermal state into a four-step enum, and the enum into fixed
 * English names and localized titles. The names can be parsed back; the titles are for display
 * only.
 */
#include "hardware/ThermalPressure.h"

#include "core/Format.h"
#include "platform/ThermalZones.h"

namespace qv {

QString toString(ThermalPressure pressure)
{
    switch (pressure) {
    case ThermalPressure::nominal:
        return QStringLiteral("nominal");
    case ThermalPressure::fair:
        return QStringLiteral("fair");
    case ThermalPressure::serious:
        return QStringLiteral("serious");
    case ThermalPressure::critical:
        return QStringLiteral("critical");
    }
    // Reached only by a value outside the four enumerators, such as one made by a cast.
    return QStringLiteral("nominal");
}

std::optional<ThermalPressure> thermalPressureFromString(const QString& text)
{
    // Parsing compares against toString, so the two directions cannot drift apart in spelling. A
    // new enumerator must be added to this list as well, or its name will not parse. The match is
    // exact: "Fair" and an empty text give none.
    for (ThermalPressure p :
        { ThermalPressure::nominal, ThermalPressure::fair, ThermalPressure::serious, ThermalPressure::critical }) {
        if (toString(p) == text)
            return p;
    }
    return std::nullopt;
}

QString title(ThermalPressure pressure)
{
    switch (pressure) {
    case ThermalPressure::nominal:
        return localized("正常");
    case ThermalPressure::fair:
        return localized("偏高");
    case ThermalPressure::serious:
        return localized("严重");
    case ThermalPressure::critical:
        return localized("危急");
    }
    return localized("正常");
}

ThermalPressure thermalPressureFromState(int state)
{
    switch (state) {
    case 1:
        return ThermalPressure::fair;
    case 2:
        return ThermalPressure::serious;
    case 3:
        return ThermalPressure::critical;
    // State 0 lands here together with negative numbers and those above 3.
    default:
        return ThermalPressure::nominal;
    }
}

ThermalPressure readThermalPressure()
{
    return thermalPressureFromState(platform::ThermalZones::thermalState());
}

} // namespace qv
