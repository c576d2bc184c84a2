// scutil --nc list: the VPN connections that are up, in the other platform's service-list layout. They are
// NetworkManager's active vpn and wireguard connections; without any, the WireGuard and tun interfaces that are
// up (below the host root).

#include "platform/HostRoot.h"
#include "platform/SysfsText.h"
#include "platform/tools/Subcommands.h"
#include "platform/tools/SystemBus.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>

#include <filesystem>

namespace qv::tools {

namespace {

const QString nm = QStringLiteral("org.freedesktop.NetworkManager");
constexpr uint activated = 2; // NM_ACTIVE_CONNECTION_STATE_ACTIVATED

struct Service {
    QString id;
    QString kind; // "vpn", "wireguard", "tun"
    QString name;
};

// One bus read fetches the object paths of the active connections, then each path is asked for its
// properties separately. An unreadable list gives the same empty result as no connections, so the
// caller falls back to the interfaces in both cases.
QList<Service> managedConnections()
{
    QList<Service> out;
    const std::optional<QVariant> list = SystemBus::property(
        nm, QStringLiteral("/org/freedesktop/NetworkManager"), nm, QStringLiteral("ActiveConnections"));
    if (!list)
        return out;
    const QString active = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
    // The array can arrive still wrapped in a QDBusArgument, which must be demarshalled, or
    // already converted to a list; value() on the wrapped form would give an empty list.
    const QList<QDBusObjectPath> paths = list->metaType() == QMetaType::fromType<QDBusArgument>()
        ? qdbus_cast<QList<QDBusObjectPath>>(list->value<QDBusArgument>())
        : list->value<QList<QDBusObjectPath>>();
    for (const QDBusObjectPath& path : paths) {
        // A property that cannot be read becomes empty text. A connection that disappears after
        // the list was fetched therefore fails the type test below and is skipped.
        const auto text = [&](const char* name) {
            const std::optional<QVariant> v = SystemBus::property(nm, path.path(), active, QString::fromLatin1(name));
            return v ? v->toString() : QString();
        };
        const QString type = text("Type");
        if (type != QLatin1String("vpn") && type != QLatin1String("wireguard"))
            continue;
        // Type alone is not enough: a connection that is still coming up or going down is listed
        // too, and the report calls every row connected.
        const std::optional<QVariant> state = SystemBus::property(nm, path.path(), active, QStringLiteral("State"));
        if (!state || state->toUInt() != activated)
            continue;
        out.append({ text("Uuid"), type, text("Id") });
    }
    return out;
}

// Finds tunnels from sysfs alone, so it works without the bus. An interface qualifies by its
// device type or its tun_flags file, and must also be up.
QList<Service> tunnelInterfaces()
{
    QList<Service> out;
    const Path root = platform::HostRoot::path("sys/class/net");
    std::error_code ec;
    QStringList names;
    // The error_code overloads keep a missing folder from throwing: the loop then never starts. An
    // error midway ends it, and the names read so far are kept.
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        names << QString::fromStdString(it->path().filename().native());
    // Directory iteration has no defined order; sorting keeps the output the same from run to run.
    std::sort(names.begin(), names.end(), platform::sysfs::naturalLess);
    for (const QString& name : names) {
        const Path folder = root / name.toStdString();
        const std::string uevent = platform::sysfs::readFile(folder / "uevent").value_or("");
        const bool wireguard = uevent.find("DEVTYPE=wireguard") != std::string::npos;
        const bool tun = std::filesystem::exists(folder / "tun_flags", ec);
        if (!wireguard && !tun)
            continue;
        bool ok = false;
        const uint flags
            = QString::fromStdString(platform::sysfs::readAttribute(folder / "flags").value_or("")).toUInt(&ok, 16);
        // The text is hexadecimal and its lowest bit means up: 0x1003 passes, 0x1002 does not. A
        // missing or malformed value leaves ok false and drops the interface.
        if (!ok || !(flags & 0x1))
            continue;
        // An interface has no separate identifier or title, so its name fills both.
        out.append({ name, wireguard ? QStringLiteral("wireguard") : QStringLiteral("tun"), name });
    }
    return out;
}

} // namespace

int scutil(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    if (arguments != QStringList { QStringLiteral("--nc"), QStringLiteral("list") }) {
        err << "usage: scutil --nc list\n";
        return usageStatus;
    }
    QList<Service> services = managedConnections();
    // The interfaces are a substitute and are not merged in, since a managed tunnel would
    // otherwise appear twice.
    if (services.isEmpty())
        services = tunnelInterfaces();
    out << "Available network connection services in the current set (*=enabled):\n";
    for (const Service& s : services) {
        // Spaces in the identifier become underscores so that it stays one column; the name keeps
        // its spaces because it stands in quotes.
        out << "* (Connected)      " << SystemBus::printableName(s.id).replace(QLatin1Char(' '), QLatin1Char('_'))
            << " VPN (" << s.kind << ") \"" << SystemBus::printableName(s.name, true) << "\" [VPN/" << s.kind << "]\n";
    }
    return 0;
}

} // namespace qv::tools

QV_SYS_MODULE_ENTRY(scutil)
