#pragma once

#include <QString>

#include <optional>

namespace qv {

// How hard the machine is throttling for heat, in four steps.
enum class ThermalPressure { nominal, fair, serious, critical };

QString toString(ThermalPressure pressure); // "nominal", "fair", "serious", "critical"
std::optional<ThermalPressure> thermalPressureFromString(const QString& text);

// "正常", "偏高", "严重", "危急".
QString title(ThermalPressure pressure);

// From a thermal state 0-3; any other value is nominal.
ThermalPressure thermalPressureFromState(int state);

// The host's pressure from its thermal zones; nominal without any.
ThermalPressure readThermalPressure();

} // namespace qv
