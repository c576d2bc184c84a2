#pragma once

#include <QString>

#include <optional>

struct NVMeSMARTRecord;

namespace qv {

namespace platform {
struct AtaSmartDrive;
}

// The health of the machine's drive: an NVMe drive's SMART / Health Information log, or an ATA drive's SMART
// data as the disk service reads it.
struct DiskHealthInfo {
    // The NVMe log has every field. ATA SMART has no bytes-written counter, and a rated life and spare blocks
    // only where the drive keeps such attributes (most solid-state drives, no spinning disk); fields it lacks
    // stay 0 with their flag false.
    enum class Source : quint8 { nvmeLog, ataSmart };

    QString model;
    QString serial;
    QString firmware;
    std::optional<double> temperatureC; // absent when the drive reports none or an implausible value
    int percentageUsed = 0; // of rated life, 0-255
    int availableSpare = 0; // percent
    int spareThreshold = 0; // percent
    int criticalWarning = 0; // 0 = none
    qint64 bytesWritten = 0;
    qint64 bytesRead = 0;
    qint64 powerOnHours = 0;
    qint64 powerCycles = 0;
    qint64 unsafeShutdowns = 0;
    qint64 mediaErrors = 0; // ATA: sectors the drive reports bad
    Source source = Source::nvmeLog;
    bool reportsLife = true; // percentageUsed is the drive's own figure
    bool reportsSpare = true; // availableSpare and spareThreshold are

    // 2 critical (a warning bit, or spare below a non-zero threshold), 1 warning (under 70 % life left),
    // else 0.
    quint8 level() const;
    // "正常", "警告", "严重" for any other level.
    static QString levelTitle(quint8 level);

    bool operator==(const DiskHealthInfo&) const = default;
};

// The first NVMe drive that delivers SMART data; none when there is none (or it cannot be opened).
std::optional<DiskHealthInfo> readDiskHealth();

// What an ordinary user can read without asking: the NVMe log when a controller can be opened, else the first
// ATA drive the disk service holds SMART data for. With neither, whether an NVMe controller refused opening,
// so that one authorisation would read it.
struct DiskHealthReading {
    std::optional<DiskHealthInfo> drive;
    bool needsAdministrator = false;
    bool operator==(const DiskHealthReading&) const = default;
};
DiskHealthReading readDiskHealthUnprivileged();

// One run of the root-side reader (the shim's drivehealth) through the elevator. Without a drive, the message
// says why: "已取消授权", "未找到提供健康数据的硬盘", or "读取失败（错误码 {0}）" ("读取失败" when the reader
// exited well but printed no reading).
struct DiskHealthAuthorization {
    std::optional<DiskHealthInfo> drive;
    QString message;
    bool operator==(const DiskHealthAuthorization&) const = default;
};
DiskHealthAuthorization readDiskHealthAsAdministrator();

// The reading of one bridge record; none when the record holds no drive.
std::optional<DiskHealthInfo> diskHealthFrom(const NVMeSMARTRecord& record);
// The reading of one ATA drive's SMART data. Life left is the normalised value of the first wear attribute
// found (231, 233, 177, 202, 169: 100 new, falling); the spare is attribute 232; a failing verdict or an
// attribute below its threshold now is critical.
DiskHealthInfo diskHealthFrom(const platform::AtaSmartDrive& drive);

} // namespace qv
