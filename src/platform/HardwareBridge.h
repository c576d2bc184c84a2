#pragma once

#include "platform/PathText.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The plain C-callable layer through which both programs reach the drive's health log, the temperature
// sensors and the kernel's cache purge. It reads and converts units and keeps the sensor cache; typing,
// filtering and texts belong to the readers above it (src/hardware/). Every function blocks on the kernel and
// is called from background threads only. Records are passed zero-filled by the caller; failures are result
// codes and an English text inside the record, never exceptions.
extern "C" {

struct NVMeSMARTRecord {
    int32_t ok; // 1 when the record holds drive data
    char error[128]; // English failure text, empty on success
    char model[64];
    char serial[32];
    char firmware[16];
    uint8_t criticalWarning;
    double temperatureC; // composite temperature; 0.0 when the drive reports 0 K
    uint8_t availableSpare;
    uint8_t spareThreshold;
    uint8_t percentageUsed;
    uint64_t bytesWritten; // data units × 512,000, wrapping
    uint64_t bytesRead;
    uint64_t powerOnHours;
    uint64_t powerCycles;
    uint64_t unsafeShutdowns;
    uint64_t mediaErrors;
};

struct QVRHIDSensor {
    char name[128]; // UTF-8, NUL-terminated, at most 127 bytes of text
    double value; // degrees Celsius
};

// Fills `record` from the first NVMe controller (/dev/nvme0, nvme1 ...) that delivers its health log.
// 0 success; -1 no record; -4 no controller delivered one (the error text says so); -5 none delivered one
// and opening a controller was refused, so an administrator could read it ("NVMe controller needs
// administrator rights").
int32_t readNVMeSMART(NVMeSMARTRecord* record);

// Copies one fixed-width identify text field without its blank fill: trailing NULs and spaces go, then (when
// anything is left) leading spaces; the rest is cut to capacity - 1 bytes and NUL-terminated.
void trimIdentifyString(char* destination, size_t capacity, const uint8_t* source, size_t length);

// Writes up to `capacity` current sensor readings into `sensors` and returns how many were written; with no
// array, writes nothing and returns how many sensors delivered a reading.
int32_t readHIDTemperatures(QVRHIDSensor* sensors, int32_t capacity);

// Forgets the cached sensor list, its refresh time and the miss flag. Takes no lock: the caller holds
// qv::platform::sensorMutex().
void resetHIDTemperatureCache(void);

// Flushes dirty pages, then asks the kernel to drop its clean page cache. 0, or the errno of the refusal.
int32_t purgeMemory(void);

} // extern "C"

static_assert(offsetof(NVMeSMARTRecord, ok) == 0);
static_assert(offsetof(NVMeSMARTRecord, error) == 4);
static_assert(offsetof(NVMeSMARTRecord, model) == 132);
static_assert(offsetof(NVMeSMARTRecord, serial) == 196);
static_assert(offsetof(NVMeSMARTRecord, firmware) == 228);
static_assert(offsetof(NVMeSMARTRecord, criticalWarning) == 244);
static_assert(offsetof(NVMeSMARTRecord, temperatureC) == 248);
static_assert(offsetof(NVMeSMARTRecord, availableSpare) == 256);
static_assert(offsetof(NVMeSMARTRecord, spareThreshold) == 257);
static_assert(offsetof(NVMeSMARTRecord, percentageUsed) == 258);
static_assert(offsetof(NVMeSMARTRecord, bytesWritten) == 264);
static_assert(offsetof(NVMeSMARTRecord, bytesRead) == 272);
static_assert(offsetof(NVMeSMARTRecord, powerOnHours) == 280);
static_assert(offsetof(NVMeSMARTRecord, powerCycles) == 288);
static_assert(offsetof(NVMeSMARTRecord, unsafeShutdowns) == 296);
static_assert(offsetof(NVMeSMARTRecord, mediaErrors) == 304);
static_assert(sizeof(NVMeSMARTRecord) == 312);
static_assert(offsetof(QVRHIDSensor, name) == 0);
static_assert(offsetof(QVRHIDSensor, value) == 128);
static_assert(sizeof(QVRHIDSensor) == 136);

namespace qv::platform {

// The one lock around the sensor cache. readHIDTemperatures takes it for each call; whoever resets the cache
// from outside (the companion after a wake) takes it around resetHIDTemperatureCache.
std::mutex& sensorMutex();

// One NVMe admin command as the bridge issues it: Get Log Page and Identify, data read into `data`.
struct NVMeAdminCommand {
    uint8_t opcode = 0;
    uint32_t nsid = 0;
    uint32_t cdw10 = 0;
    void* data = nullptr;
    uint32_t dataLength = 0;
};
inline constexpr uint8_t nvmeGetLogPage = 0x02;
inline constexpr uint8_t nvmeIdentify = 0x06;

// Submits `command` to the controller open on `fd` (the device file `device`); 0 on success, else the
// controller's status or an errno. The default issues NVME_IOCTL_ADMIN_CMD; tests put fixture pages in its
// place. An empty function restores the default.
using NVMeAdminSubmit = std::function<int(const Path& device, int fd, NVMeAdminCommand& command)>;
void setNVMeAdminSubmit(NVMeAdminSubmit submit);

// The sensor cache's clock in seconds (monotonic). An empty function restores the steady clock.
void setSensorClock(std::function<double()> clock);

inline constexpr int32_t nvmeNeedsAdministrator = -5;

// The drive-health reader's output, which crosses from the administrator's process to the program: a
// "drivehealth 1" line, one "key=value" line for the result and each field of the record (texts hex-encoded so
// any bytes pass), then "end". Other lines may stand before or after it. The reading is whole or none: a
// missing, repeated, unknown or out-of-range field, or a missing end, fails it.
struct NVMeSMARTReading {
    int32_t result = -4;
    NVMeSMARTRecord record {};
};
std::string nvmeReadingText(int32_t result, const NVMeSMARTRecord& record);
std::optional<NVMeSMARTReading> nvmeReadingFromText(std::string_view text);

// ---- ATA drives through the disk service (udisks2) on the system bus, which reads their SMART data without
// asking anyone. The bus is the one QUILLOTAVER_SYSTEM_BUS_ADDRESS names; without it the system's, but only on
// the real host (a fixture host root has no system bus of its own). A service that is not running is not
// started. Each call is bounded by a few seconds.

// One row of the drive's SMART attribute table as the service reports it.
struct AtaSmartAttribute {
    int id = 0;
    QString name;
    int value = -1; // normalised value, -1 when unknown
    int worst = -1;
    int threshold = -1;
    qint64 pretty = 0; // the raw value in `prettyUnit`
    int prettyUnit = 0; // 0 unknown, 1 none, 2 milliseconds, 3 sectors, 4 millikelvin
    bool operator==(const AtaSmartAttribute&) const = default;
};

struct AtaSmartDrive {
    QString object; // the service's object path
    QString model;
    QString serial;
    QString revision;
    bool removable = false;
    bool failing = false; // the drive's own verdict
    double temperatureKelvin = 0; // 0 when unknown
    quint64 powerOnSeconds = 0;
    int attributesFailing = 0; // attributes below their threshold now
    qint64 badSectors = 0;
    QList<AtaSmartAttribute> attributes;
    bool operator==(const AtaSmartDrive&) const = default;
};

// Every drive with SMART supported, enabled and read at least once, fixed drives first, each kind in object
// path order; empty when the service does not run or answers nothing usable.
QList<AtaSmartDrive> readUDisksAtaSmart();

} // namespace qv::platform
