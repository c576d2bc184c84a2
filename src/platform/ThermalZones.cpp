/*
 * Reads the kernel's thermal zones with their trip points and rates how hot the machine is, from 0
 * to 3. read() gathers the zones, level() rates one of them against its own trips, and
 * thermalState() takes the highest rating, so one hot zone decides for the machine. With no zones
 * the state is 0.
 */
#include "platform/ThermalZones.h"

#include "platform/HostRoot.h"
#include "platform/SysfsText.h"

#include <QFile>

#include <algorithm>
#include <optional>
#include <system_error>

namespace qv::platform::ThermalZones {

namespace {

// Degrees Celsius below a trip at which its level already applies: a critical trip at 100 gives 3
// from 95, a passive trip at 80 gives 1 from 70.
constexpr double criticalMargin = 5;
constexpr double fairMargin = 10;

// The files hold thousandths of a degree: "45500" becomes 45.5. Text that is not a whole number
// gives none.
std::optional<double> millidegrees(const Path& file)
{
    std::optional<std::string> raw = sysfs::readAttribute(file);
    if (!raw)
        return std::nullopt;
    bool ok = false;
    const qint64 value = QByteArray::fromStdString(*raw).trimmed().toLongLong(&ok);
    return ok ? std::optional<double>(double(value) / 1000.0) : std::nullopt;
}

QString attributeText(const Path& file)
{
    std::optional<std::string> raw = sysfs::readAttribute(file);
    return raw ? QString::fromUtf8(raw->data(), qsizetype(raw->size())).trimmed() : QString();
}

} // namespace

QList<ThermalZone> read()
{
    QList<ThermalZone> zones;
    const Path classFolder = HostRoot::sys() / "class" / "thermal";
    std::error_code ec;
    // An error while opening or advancing ends the loop through ec instead of throwing; zones
    // already gathered are kept.
    for (auto it = std::filesystem::directory_iterator(classFolder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const QString name = QFile::decodeName(QByteArray::fromStdString(it->path().filename().native()));
        if (!name.startsWith(QLatin1String("thermal_zone")))
            continue;
        std::optional<double> temperature = millidegrees(it->path() / "temp");
        if (!temperature)
            continue;
        ThermalZone zone;
        zone.name = name;
        zone.type = attributeText(it->path() / "type");
        zone.celsius = *temperature;
        for (int i = 0;; ++i) {
            const std::string stem = "trip_point_" + std::to_string(i);
            std::error_code exists;
            // Trips are numbered from 0 without gaps, so the first missing type file ends the
            // list.
            if (!std::filesystem::exists(it->path() / (stem + "_type"), exists))
                break;
            std::optional<double> trip = millidegrees(it->path() / (stem + "_temp"));
            // A trip at zero or below is dropped, as any ordinary temperature would count as past
            // it.
            if (trip && *trip > 0)
                zone.trips.append({ attributeText(it->path() / (stem + "_type")), *trip });
        }
        zones.append(std::move(zone));
    }
    // Directory order is unspecified; sorting puts thermal_zone2 before thermal_zone10.
    std::sort(zones.begin(), zones.end(),
        [](const ThermalZone& a, const ThermalZone& b) { return sysfs::naturalLess(a.name, b.name); });
    return zones;
}

int level(const ThermalZone& zone)
{
    std::optional<double> lowestPassive;
    bool serious = false;
    for (const ThermalTrip& trip : zone.trips) {
        if (trip.type == QLatin1String("hot") && zone.celsius >= trip.celsius)
            return 3;
        if (trip.type == QLatin1String("critical") && zone.celsius >= trip.celsius - criticalMargin)
            return 3;
        if (trip.type == QLatin1String("passive")) {
            // Only noted here, not returned: a later hot or critical trip may still raise the
            // level to 3.
            serious = serious || zone.celsius >= trip.celsius;
            lowestPassive = lowestPassive ? std::min(*lowestPassive, trip.celsius) : trip.celsius;
        }
    }
    if (serious)
        return 2;
    if (lowestPassive && zone.celsius >= *lowestPassive - fairMargin)
        return 1;
    return 0;
}

int thermalState(const QList<ThermalZone>& zones)
{
    int state = 0;
    for (const ThermalZone& zone : zones)
        state = std::max(state, level(zone));
    return state;
}

int thermalState()
{
    return thermalState(read());
}

} // namespace qv::platform::ThermalZones
