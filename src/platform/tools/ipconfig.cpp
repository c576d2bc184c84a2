// ipconfig getsummary <interface>: the interface's kind and link state from sysfs below the host root, and for a
// Wi-Fi link the network's name and security from NetworkManager's active access point, as the other
// platform's key-colon-value summary.

#include "platform/HostRoot.h"
#include "platform/SysfsText.h"
#include "platform/tools/Subcommands.h"
#include "platform/tools/SystemBus.h"

#include <QDBusObjectPath>

#include <filesystem>

namespace qv::tools {

namespace {

const QString nm = QStringLiteral("org.freedesktop.NetworkManager");

// NetworkManager's 802.11 key-management flags of an access point.
constexpr uint keyMgmtPsk = 0x100;
constexpr uint keyMgmt8021x = 0x200;
constexpr uint keyMgmtSae = 0x400;
constexpr uint privacyFlag = 0x1;

// The tests run in a fixed order and the first match wins, so an access point offering several
// schemes gets one name: rsnFlags of 0x500 (SAE and PSK) gives WPA3_SAE, and PSK in both rsnFlags
// and wpaFlags gives WPA2_PSK. An empty result makes ipconfig leave out the Security line.
QString securityOf(uint flags, uint wpaFlags, uint rsnFlags)
{
    if (rsnFlags & keyMgmtSae)
        return QStringLiteral("WPA3_SAE");
    if (rsnFlags & keyMgmtPsk)
        return QStringLiteral("WPA2_PSK");
    if ((rsnFlags | wpaFlags) & keyMgmt8021x)
        return QStringLiteral("WPA2_Enterprise");
    if (wpaFlags & keyMgmtPsk)
        return QStringLiteral("WPA_PSK");
    // The privacy bit is also set on WPA networks, so it means WEP only while both other flag
    // words are zero.
    if ((flags & privacyFlag) && wpaFlags == 0 && rsnFlags == 0)
        return QStringLiteral("WEP");
    return {};
}

struct AccessPoint {
    QString ssid;
    QString security;
};

// Goes from interface name to device path to access-point path, one bus query each, and gives
// nullopt when either path cannot be had. Properties that cannot be read after that do not discard
// the result.
std::optional<AccessPoint> activeAccessPoint(const QString& interface)
{
    const std::optional<QVariant> device = SystemBus::call(
        nm, QStringLiteral("/org/freedesktop/NetworkManager"), nm, QStringLiteral("GetDeviceByIpIface"), { interface });
    // Converting a QVariant of another type would quietly yield an empty path, so the type is
    // checked first.
    if (!device || device->metaType() != QMetaType::fromType<QDBusObjectPath>())
        return std::nullopt;
    const std::optional<QVariant> ap = SystemBus::property(nm, device->value<QDBusObjectPath>().path(),
        QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless"), QStringLiteral("ActiveAccessPoint"));
    if (!ap || ap->metaType() != QMetaType::fromType<QDBusObjectPath>())
        return std::nullopt;
    const QString apPath = ap->value<QDBusObjectPath>().path();
    // NetworkManager gives "/" as the path when no access point is active.
    if (apPath.isEmpty() || apPath == QLatin1String("/"))
        return std::nullopt;
    const QString apInterface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
    // An unreadable flag property counts as 0, so it matches none of the tests in securityOf.
    const auto number = [&](const char* name) {
        const std::optional<QVariant> v = SystemBus::property(nm, apPath, apInterface, QString::fromLatin1(name));
        return v ? v->toUInt() : 0u;
    };
    AccessPoint point;
    if (const std::optional<QVariant> ssid = SystemBus::property(nm, apPath, apInterface, QStringLiteral("Ssid")))
        point.ssid = QString::fromUtf8(ssid->toByteArray()); // bytes that are not UTF-8 become U+FFFD
    point.security = securityOf(number("Flags"), number("WpaFlags"), number("RsnFlags"));
    return point;
}

} // namespace

int ipconfig(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    if (arguments.size() != 2 || arguments[0] != QLatin1String("getsummary")) {
        err << "usage: ipconfig getsummary <interface>\n";
        return usageStatus;
    }
    const QString interface = arguments[1];
    // The name becomes one path component below sys/class/net: an empty one would name that folder
    // itself, and "/" or ".." would lead out of it.
    if (interface.isEmpty() || interface.contains(QLatin1Char('/')) || interface.startsWith(QLatin1Char('.'))) {
        err << "ipconfig: no such interface\n";
        return 1;
    }
    const Path folder = platform::HostRoot::path("sys/class/net") / interface.toStdString();
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) {
        err << "ipconfig: no such interface " << interface << '\n';
        return 1;
    }
    const bool wifi
        = std::filesystem::exists(folder / "wireless", ec) || std::filesystem::exists(folder / "phy80211", ec);
    // Any state other than "up", an unreadable operstate included, is reported as FALSE.
    const bool up = platform::sysfs::readAttribute(folder / "operstate").value_or("") == "up";

    out << "<dictionary> {\n";
    out << "  InterfaceType : " << (wifi ? "WiFi" : "Ethernet") << '\n';
    out << "  LinkStatusActive : " << (up ? "TRUE" : "FALSE") << '\n';
    // The bus is asked only for a Wi-Fi link that is up; when it has no answer, the summary still
    // closes normally and the exit status stays 0.
    if (wifi && up) {
        if (const std::optional<AccessPoint> ap = activeAccessPoint(interface)) {
            if (!ap->ssid.isEmpty())
                out << "  SSID : " << SystemBus::printableName(ap->ssid) << '\n';
            if (!ap->security.isEmpty())
                out << "  Security : " << ap->security << '\n';
        }
    }
    out << "}\n";
    return 0;
}

} // namespace qv::tools

QV_SYS_MODULE_ENTRY(ipconfig)
