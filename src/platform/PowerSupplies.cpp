/*
 * Reads the kernel's power-supply class into plain values and picks the machine's battery from
 * them. read() walks two levels, the entries and then their attribute files, and sorts the result;
 * machineBattery() takes the first match, so its choice rests on that order. Failures are not
 * reported: what can't be listed or read is left out.
 */
#include "platform/PowerSupplies.h"

#include "platform/HostRoot.h"
#include "platform/SysfsText.h"

#include <QFile>

#include <algorithm>
#include <system_error>

namespace qv::platform {

std::optional<qint64> PowerSupply::number(const QString& attribute) const
{
    auto it = attributes.constFind(attribute);
    if (it == attributes.constEnd())
        return std::nullopt;
    bool ok = false;
    // Empty text, trailing words and values beyond 64 bits clear ok, so none of them passes for a
    // real 0.
    const qint64 value = it->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool PowerSupply::isMachineBattery() const
{
    // A missing scope reads as empty text, so such a battery counts as the machine's.
    return type() == QLatin1String("Battery") && scope() != QLatin1String("Device");
}

namespace PowerSupplies {

QList<PowerSupply> read()
{
    QList<PowerSupply> supplies;
    const Path classFolder = HostRoot::sys() / "class" / "power_supply";
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(classFolder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        PowerSupply supply;
        supply.name = QFile::decodeName(QByteArray::fromStdString(it->path().filename().native()));
        // Its own error code keeps a failure inside one entry from ending the outer loop; the
        // entry is still added with the attributes read so far.
        std::error_code inner;
        for (auto attr = std::filesystem::directory_iterator(it->path(), inner);
             !inner && attr != std::filesystem::directory_iterator(); attr.increment(inner)) {
            std::error_code kind;
            if (!attr->is_regular_file(kind))
                continue; // device, subsystem, power/ ...
            if (std::optional<std::string> value = sysfs::readAttribute(attr->path()))
                supply.attributes.insert(QString::fromStdString(attr->path().filename().native()),
                    QString::fromUtf8(value->data(), qsizetype(value->size())));
        }
        supplies.append(std::move(supply));
    }
    // Directory order is unspecified; sorting keeps the first battery the same from one read to
    // the next.
    std::sort(supplies.begin(), supplies.end(),
        [](const PowerSupply& a, const PowerSupply& b) { return sysfs::naturalLess(a.name, b.name); });
    return supplies;
}

std::optional<PowerSupply> machineBattery(const QList<PowerSupply>& supplies)
{
    for (const PowerSupply& supply : supplies) {
        if (supply.isMachineBattery())
            return supply;
    }
    return std::nullopt;
}

std::optional<PowerSupply> machineBattery()
{
    return machineBattery(read());
}

} // namespace PowerSupplies

} // namespace qv::platform
