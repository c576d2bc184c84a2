/*
 * Converts NVMe and ATA SMART data into one DiskHealthInfo and grades it. Each diskHealthFrom
 * overload maps one source; an NVMe record can yield no drive, while an ATA structure always
 * yields one. The unprivileged reader tries the NVMe bridge first and turns to the ATA list only
 * when that fails. The administrator reader runs a separate program and parses its text into a
 * record, so all NVMe paths end in the same conversion.
 */
#include "hardware/DiskHealthInfo.h"

#include "core/Format.h"
#include "core/Shell.h"
#include "hardware/HardwareReadings.h"
#include "platform/HardwareBridge.h"
#include "platform/ToolPaths.h"

#include <algorithm>
#include <limits>

namespace qv {

namespace {

// Degrees Celsius; the limit itself is already rejected.
constexpr double plausibleDriveMax = 200;

// No real drive counts to 2^63; a value that high is clamped rather than read as negative.
qint64 clamped(uint64_t value)
{
    constexpr uint64_t max = uint64_t(std::numeric_limits<qint64>::max());
    return qint64(value > max ? max : value);
}

std::optional<double> plausibleCelsius(double celsius)
{
    // NaN fails both comparisons, so it ends up absent as well.
    if (celsius > 0 && celsius < plausibleDriveMax)
        return celsius;
    return std::nullopt;
}

const platform::AtaSmartAttribute* attribute(const platform::AtaSmartDrive& drive, int id)
{
    // The first entry with the id wins. The pointer aims into the drive's own list, so it must not
    // outlive the drive or a change to that list.
    for (const platform::AtaSmartAttribute& a : drive.attributes)
        if (a.id == id)
            return &a;
    return nullptr;
}

// A normalised value that reads as a percentage (1-100 on the drives that keep these attributes).
std::optional<int> percentValue(const platform::AtaSmartAttribute* a)
{
    // A missing attribute is accepted as input and gives none. Zero passes, so a wear attribute at
    // 0 becomes 100 % used, while a value such as 200 is refused.
    if (!a || a->value < 0 || a->value > 100)
        return std::nullopt;
    return a->value;
}

// The order of the ids is their priority. An attribute with a negative value is passed over for
// the next id, and 0 can mean either a zero count or no such attribute.
qint64 counter(const platform::AtaSmartDrive& drive, std::initializer_list<int> ids)
{
    for (int id : ids)
        if (const platform::AtaSmartAttribute* a = attribute(drive, id); a && a->pretty >= 0)
            return a->pretty;
    return 0;
}

} // namespace

quint8 DiskHealthInfo::level() const
{
    // The comparison is strict: a spare of 10 against a threshold of 10 is not yet critical, 9 is.
    if (criticalWarning != 0 || (spareThreshold > 0 && availableSpare < spareThreshold))
        return 2;
    // 30 % used leaves 70 and stays at level 0; 31 % leaves 69 and warns. Use beyond 100 % makes
    // the difference negative, which still warns.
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
    // The sizes are the full field widths, so text that fills its field without a NUL is still
    // read within bounds.
    info.model = bridgeText(record.model, sizeof record.model);
    info.serial = bridgeText(record.serial, sizeof record.serial);
    info.firmware = bridgeText(record.firmware, sizeof record.firmware);
    info.temperatureC = plausibleCelsius(record.temperatureC);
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

DiskHealthInfo diskHealthFrom(const platform::AtaSmartDrive& drive)
{
    DiskHealthInfo info;
    info.source = DiskHealthInfo::Source::ataSmart;
    info.model = drive.model;
    info.serial = drive.serial;
    info.firmware = drive.revision;
    // Zero or less leaves the temperature absent. 310.15 K gives 37 °C; 273.15 K gives 0 °C, which
    // the plausibility check drops.
    if (drive.temperatureKelvin > 0)
        info.temperatureC = plausibleCelsius(drive.temperatureKelvin - 273.15);
    // The flag defaults to true for NVMe, so it has to be cleared before the search.
    info.reportsLife = false;
    // An attribute outside the percentage range does not end the search: with 231 at 120 and 233
    // at 97, the second is used and gives 3 % used.
    for (int id : { 231, 233, 177, 202, 169 }) {
        if (std::optional<int> left = percentValue(attribute(drive, id))) {
            info.percentageUsed = 100 - *left;
            info.reportsLife = true;
            break;
        }
    }
    const platform::AtaSmartAttribute* spare = attribute(drive, 232);
    // A true flag also proves that the pointer is not null, which the block below relies on.
    info.reportsSpare = percentValue(spare).has_value();
    if (info.reportsSpare) {
        info.availableSpare = spare->value;
        info.spareThreshold = std::clamp(spare->threshold, 0, 100);
    }
    // Both verdicts collapse into 1, since level() only asks whether the value is non-zero.
    info.criticalWarning = drive.failing || drive.attributesFailing > 0 ? 1 : 0;
    // Part hours are dropped: 7199 seconds count as 1 hour.
    info.powerOnHours = clamped(drive.powerOnSeconds / 3600);
    info.powerCycles = counter(drive, { 12 });
    info.unsafeShutdowns = counter(drive, { 174, 192 });
    info.mediaErrors = std::max<qint64>(drive.badSectors, 0);
    return info;
}

std::optional<DiskHealthInfo> readDiskHealth()
{
    // Zeroing the record keeps its ok field at 0 until the bridge fills it in.
    NVMeSMARTRecord record {};
    if (readNVMeSMART(&record) != 0)
        return std::nullopt;
    return diskHealthFrom(record);
}

DiskHealthReading readDiskHealthUnprivileged()
{
    NVMeSMARTRecord record {};
    const int32_t result = readNVMeSMART(&record);
    // A zero result returns at once, whatever the conversion yields.
    if (result == 0)
        return { diskHealthFrom(record), false };
    const QList<platform::AtaSmartDrive> ata = platform::readUDisksAtaSmart();
    if (!ata.isEmpty())
        return { diskHealthFrom(ata.first()), false };
    // The flag comes from the earlier NVMe result, so it is raised only once the ATA list has
    // proved empty too.
    return { std::nullopt, result == platform::nvmeNeedsAdministrator };
}

DiskHealthAuthorization readDiskHealthAsAdministrator()
{
    const ToolCommand reader = toolCommand(QStringLiteral("drivehealth"));
    const Shell::Result run
        = Shell::runAdminProgramBlocking(reader.program, reader.arguments, localized("读取硬盘健康信息需要管理员权限"));
    if (run.status == Shell::cancelledStatus)
        return { std::nullopt, localized("已取消授权") };
    const std::optional<platform::NVMeSMARTReading> reading = platform::nvmeReadingFromText(run.output.toStdString());
    // The exit status and the printed result must agree on success or failure. Exit status 0 with
    // a non-zero result counts as a failed read, just like output that cannot be parsed.
    if (!reading || (run.status == 0) != (reading->result == 0))
        return { std::nullopt,
            run.status == 0 ? localized("读取失败")
                            : fill(localized("读取失败（错误码 {0}）"), { QString::number(run.status) }) };
    // When status and result are both non-zero they agree, so the run gets past the check above
    // and ends in the no-drive message.
    if (std::optional<DiskHealthInfo> drive = diskHealthFrom(reading->record); drive && reading->result == 0)
        return { drive, QString() };
    return { std::nullopt, localized("未找到提供健康数据的硬盘") };
}

} // namespace qv
