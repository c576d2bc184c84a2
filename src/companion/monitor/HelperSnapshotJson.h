#pragma once

#include "companion/monitor/HelperHealth.h"
#include "companion/monitor/HelperRecommendation.h"
#include "companion/monitor/HelperSnapshots.h"

#include <QJsonObject>

// The records as JSON for printing: keys are the records' field names, enumerations their case names, an
// absent optional null, dates ISO 8601 in UTC.
namespace qv::HelperSnapshotJson {

QJsonObject toJson(const HelperDiskSnapshot& disk);
QJsonObject toJson(const HelperMemorySnapshot& memory);
QJsonObject toJson(const HelperBatterySnapshot& battery);
QJsonObject toJson(const HelperCPUSnapshot& cpu);
QJsonObject toJson(const HelperNetworkSnapshot& network);
QJsonObject toJson(const HelperDevicesSnapshot& devices);
QJsonObject toJson(const HelperProtectionSnapshot& protection);
QJsonObject toJson(const HelperHealth& health);
QJsonObject toJson(const HelperRecommendation& recommendation);
QJsonObject toJson(const HelperAppUsage& usage);

} // namespace qv::HelperSnapshotJson
