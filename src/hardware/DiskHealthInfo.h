#pragma once

#include <QString>

#include <optional>

struct NVMeSMARTRecord;

namespace qv {

// The health of the machine's NVMe drive from its SMART / Health Information log.
struct DiskHealthInfo {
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
    qint64 mediaErrors = 0;

    // 2 critical (a warning bit, or spare below a non-zero threshold), 1 warning (under 70 % life left),
    // else 0.
    quint8 level() const;
    // "正常", "警告", "严重" for any other level.
    static QString levelTitle(quint8 level);

    bool operator==(const DiskHealthInfo&) const = default;
};

// The first NVMe drive that delivers SMART data; none when there is none (or it cannot be opened).
std::optional<DiskHealthInfo> readDiskHealth();

// The reading of one bridge record; none when the record holds no drive.
std::optional<DiskHealthInfo> diskHealthFrom(const NVMeSMARTRecord& record);

} // namespace qv
