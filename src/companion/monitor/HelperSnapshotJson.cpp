/*
 * Converts the monitor's snapshots, health, recommendations and application usage into JSON
 * objects for printing. Each record has its own toJson overload, which calls the small helpers for
 * optionals and number lists and builds nested records in place. An absent value is written as an
 * explicit null, so a record's keys are the same whether or not its values are known. QJsonObject
 * sorts its keys, so the order in which they are listed here does not show in the output, while
 * arrays keep the order of their source lists.
 */
#include "companion/monitor/HelperSnapshotJson.h"

#include <QJsonArray>

namespace qv::HelperSnapshotJson {

namespace {

// Gives null for an absent value. A date is first converted to UTC and written with milliseconds;
// any other type must be one that QJsonValue can be built from.
template <typename T> QJsonValue optional(const std::optional<T>& v)
{
    if (!v)
        return QJsonValue::Null;
    // The choice has to be made at compile time, because QJsonValue has no constructor for
    // QDateTime and the other branch would not compile for it.
    if constexpr (std::is_same_v<T, QDateTime>)
        return v->toUTC().toString(Qt::ISODateWithMs);
    else
        return QJsonValue(*v);
}

// The values keep their order. JSON has no NaN or infinity, and Qt writes such a number as null.
QJsonArray numbers(const QList<double>& values)
{
    QJsonArray a;
    for (double v : values)
        a.append(v);
    return a;
}

// Used only for the health record nested in the disk snapshot, hence local to this file.
QJsonObject toJson(const DiskHealthInfo& h)
{
    return { { "model", h.model }, { "serial", h.serial }, { "firmware", h.firmware },
        { "temperatureC", optional(h.temperatureC) }, { "percentageUsed", h.percentageUsed },
        { "availableSpare", h.availableSpare }, { "spareThreshold", h.spareThreshold },
        { "criticalWarning", h.criticalWarning }, { "bytesWritten", h.bytesWritten }, { "bytesRead", h.bytesRead },
        { "powerOnHours", h.powerOnHours }, { "powerCycles", h.powerCycles }, { "unsafeShutdowns", h.unsafeShutdowns },
        { "mediaErrors", h.mediaErrors } };
}

} // namespace

QJsonObject toJson(const HelperDiskSnapshot& d)
{
    // Health is a nested object or null. The explicit QJsonValue gives both branches of the choice
    // a common type, which an object and the null constant lack.
    return { { "volumeName", d.volumeName }, { "total", d.total }, { "free", d.free }, { "used", d.used },
        { "trashCount", d.trashCount }, { "trashSize", d.trashSize }, { "trashAccessible", d.trashAccessible },
        { "health", d.health ? QJsonValue(toJson(*d.health)) : QJsonValue::Null } };
}

QJsonObject toJson(const HelperMemorySnapshot& m)
{
    return { { "total", m.total }, { "used", m.used }, { "systemBytes", m.systemBytes }, { "appBytes", m.appBytes },
        { "availableBytes", m.availableBytes }, { "compressed", m.compressed }, { "swapUsed", m.swapUsed },
        { "pressure", toString(m.pressure) } };
}

// The plain fields are written even when `present` is false, so a reader has to check that key
// before using the level.
QJsonObject toJson(const HelperBatterySnapshot& b)
{
    return { { "present", b.present }, { "level", b.level }, { "charging", b.charging }, { "onAC", b.onAC },
        { "fullyCharged", b.fullyCharged }, { "health", optional(b.health) }, { "cycles", optional(b.cycles) },
        { "temperatureC", optional(b.temperatureC) }, { "timeRemainingMinutes", optional(b.timeRemainingMinutes) },
        { "timeToFullMinutes", optional(b.timeToFullMinutes) } };
}

QJsonObject toJson(const HelperCPUSnapshot& c)
{
    // Stays null unless a temperature was read; its three numbers then travel together in one
    // object.
    QJsonValue temperature = QJsonValue::Null;
    if (c.temperature)
        temperature = QJsonObject { { "average", c.temperature->average }, { "hottest", c.temperature->hottest },
            { "sensorCount", c.temperature->sensorCount } };
    return { { "usage", c.usage }, { "history", numbers(c.history) }, { "temperature", temperature },
        { "thermal", toString(c.thermal) }, { "uptime", c.uptime } };
}

// The rates are written as bare numbers, without the units that formatByteRate adds for display.
// The speed test is null until there is a result, and its date follows the same UTC form as
// `connectedSince`.
QJsonObject toJson(const HelperNetworkSnapshot& n)
{
    QJsonValue speed = QJsonValue::Null;
    if (n.speedTest)
        speed = QJsonObject { { "downloadMbps", n.speedTest->downloadMbps }, { "uploadMbps", n.speedTest->uploadMbps },
            { "date", n.speedTest->date.toUTC().toString(Qt::ISODateWithMs) } };
    return { { "download", n.download }, { "upload", n.upload }, { "history", numbers(n.history) },
        { "interfaceName", n.interfaceName }, { "interfaceType", n.interfaceType }, { "ssid", optional(n.ssid) },
        { "security", n.security }, { "isWiFi", n.isWiFi }, { "vpnName", optional(n.vpnName) },
        { "isConnected", n.isConnected }, { "connectedSince", optional(n.connectedSince) }, { "speedTest", speed } };
}

QJsonObject toJson(const HelperDevicesSnapshot& d)
{
    QJsonArray volumes;
    for (const HelperVolume& v : d.volumes)
        volumes.append(QJsonObject {
            { "id", v.id }, { "name", v.name }, { "total", v.total }, { "free", v.free }, { "used", v.used } });
    QJsonArray bluetooth;
    for (const HelperBluetoothDevice& b : d.bluetooth) {
        // Battery names become the keys of an object, so a device without levels gets an empty
        // object and not null.
        QJsonObject batteries;
        for (auto it = b.batteries.cbegin(); it != b.batteries.cend(); ++it)
            batteries.insert(it.key(), it.value());
        bluetooth.append(QJsonObject {
            { "id", b.id }, { "name", b.name }, { "connected", b.connected }, { "batteries", batteries } });
    }
    return { { "volumes", volumes }, { "externalDisplayCount", d.externalDisplayCount }, { "bluetooth", bluetooth } };
}

// An absent value is written as null, which keeps "not known" apart from a plain false.
QJsonObject toJson(const HelperProtectionSnapshot& p)
{
    return { { "xprotectVersion", optional(p.xprotectVersion) },
        { "fullDiskAccessGranted", optional(p.fullDiskAccessGranted) } };
}

QJsonObject toJson(const HelperHealth& h)
{
    // Each factor's status is written by its text name, and the factors keep the order in which
    // they were given.
    QJsonArray factors;
    for (const HelperHealthFactor& f : h.factors)
        factors.append(QJsonObject {
            { "id", f.id }, { "title", f.title }, { "detail", f.detail }, { "status", toString(f.status) } });
    return { { "score", h.score }, { "tier", toString(h.tier) }, { "factors", factors } };
}

// The title and the action are written independently, each null when absent, as both are for the
// uptime card.
QJsonObject toJson(const HelperRecommendation& r)
{
    return { { "id", r.id }, { "symbol", r.symbol }, { "title", r.title }, { "detail", r.detail },
        { "actionTitle", optional(r.actionTitle) },
        { "action", r.action ? QJsonValue(toString(*r.action)) : QJsonValue::Null } };
}

// Writes the identity and the three readings; the start time that buildAppUsage also stores is not
// part of the output.
QJsonObject toJson(const HelperAppUsage& u)
{
    return { { "pid", u.pid }, { "name", u.name }, { "cpu", u.cpu }, { "memory", u.memory }, { "power", u.power } };
}

} // namespace qv::HelperSnapshotJson
