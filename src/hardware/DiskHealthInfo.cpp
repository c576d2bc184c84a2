#include "hardware/DiskHealthInfo.h"

#include "core/Format.h"
#include "hardware/HardwareReadings.h"
#include "platform/HardwareBridge.h"

#include <limits>

namespace qv {

namespace {

constexpr double plausibleDriveMax = 200;

// No real drive counts to 2^63; a value that high is clamped rather than read as negative.
qint64 clamped(uint64_t value)
{
    constexpr uint64_t max = uint64_t(std::numeric_limits<qint64>::max());
    return qint64(value > max ? max : value);
}

} // namespace

quint8 DiskHealthInfo::level() const
{
    if (criticalWarning != 0 || (spareThreshold > 0 && availableSpare < spareThreshold))
        return 2;
    if (100 - percentageUsed < 70)
        return 1;
    return 0;
}

QString DiskHealthInfo::levelTitle(quint8 level)
{
    switch (level) {
    case 0:
        return localized("正常");
    case 1:
        return localized("警告");
    default:
        return localized("严重");
    }
}

std::optional<DiskHealthInfo> diskHealthFrom(const NVMeSMARTRecord& record)
{
    if (record.ok == 0)
        return std::nullopt;
    DiskHealthInfo info;
    info.model = bridgeText(record.model, sizeof record.model);
    info.serial = bridgeText(record.serial, sizeof record.serial);
    info.firmware = bridgeText(record.firmware, sizeof record.firmware);
    if (record.temperatureC > 0 && record.temperatureC < plausibleDriveMax)
        info.temperatureC = record.temperatureC;
    info.percentageUsed = record.percentageUsed;
    info.availableSpare = record.availableSpare;
    info.spareThreshold = record.spareThreshold;
    info.criticalWarning = record.criticalWarning;
    info.bytesWritten = clamped(record.bytesWritten);
    info.bytesRead = clamped(record.bytesRead);
    info.powerOnHours = clamped(record.powerOnHours);
    info.powerCycles = clamped(record.powerCycles);
    info.unsafeShutdowns = clamped(record.unsafeShutdowns);
    info.mediaErrors = clamped(record.mediaErrors);
    return info;
}

std::optional<DiskHealthInfo> readDiskHealth()
{
    NVMeSMARTRecord record {};
    if (readNVMeSMART(&record) != 0)
        return std::nullopt;
    return diskHealthFrom(record);
}

} // namespace qv
