// networksetup over NetworkManager: the hardware ports, the saved Wi-Fi networks ("preferred networks") and
// their removal, in the other platform's output format.

#include "platform/tools/Subcommands.h"
#include "platform/tools/ToolRun.h"

#include <QList>

#include <QSet>

#include <algorithm>

namespace qv::tools {

namespace {

struct Profile {
    QString uuid;
    QString name;
};

bool isUuid(const QString& text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-'))
                return false;
        } else if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))) {
            return false;
        }
    }
    return true;
}

bool hasControl(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The Wi-Fi connection profiles in NetworkManager's order, or the reason they cannot be read. A name holding a
// line break comes out of nmcli as several lines: the lines that start no record belong to the name before.
bool wifiProfiles(QList<Profile>& profiles, QString& reason)
{
    const ToolRun run = runTool(QStringLiteral("nmcli"),
        { QStringLiteral("-t"), QStringLiteral("-e"), QStringLiteral("yes"), QStringLiteral("-f"),
            QStringLiteral("UUID,TYPE,NAME"), QStringLiteral("connection"), QStringLiteral("show") });
    if (run.status != 0) {
        reason = run.reason();
        return false;
    }
    bool lastIsWifi = false;
    const QStringList lines = QString::fromUtf8(run.output).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i == lines.size() - 1 && lines[i].isEmpty())
            break;
        const QStringList fields = terseFields(lines[i], 3);
        if (fields.size() == 3 && isUuid(fields[0])) {
            lastIsWifi = fields[1] == QLatin1String("802-11-wireless") || fields[1] == QLatin1String("wifi");
            if (lastIsWifi)
                profiles.append({ fields[0], fields[2] });
        } else if (lastIsWifi && !profiles.isEmpty()) {
            profiles.last().name += QLatin1Char('\n') + terseFields(lines[i], 1).value(0);
        }
    }
    return true;
}

int listAllHardwarePorts(QTextStream& out, QTextStream& err)
{
    const ToolRun run = runTool(QStringLiteral("nmcli"),
        { QStringLiteral("-t"), QStringLiteral("-e"), QStringLiteral("yes"), QStringLiteral("-f"),
            QStringLiteral("DEVICE,TYPE"), QStringLiteral("device"), QStringLiteral("status") });
    // A host without NetworkManager has no ports this tool can manage: an empty list, not a failure.
    if (run.missing) {
        out << '\n';
        return 0;
    }
    if (run.status != 0) {
        err << "Error: cannot list the network devices: " << run.reason() << '\n';
        return 1;
    }
    for (const QString& line : QString::fromUtf8(run.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = terseFields(line, 2);
        if (fields.size() != 2 || fields[0].isEmpty() || hasControl(fields[0]))
            continue;
        // Only these two: a Wi-Fi Direct device ("wifi-p2p") is no Wi-Fi port of its own.
        QString port;
        if (fields[1] == QLatin1String("wifi"))
            port = QStringLiteral("Wi-Fi");
        else if (fields[1] == QLatin1String("ethernet"))
            port = QStringLiteral("Ethernet");
        else
            continue;
        out << "\nHardware Port: " << port << "\nDevice: " << fields[0] << '\n';
    }
    out << '\n';
    return 0;
}

int listPreferredWirelessNetworks(const QString& device, QTextStream& out, QTextStream& err)
{
    QList<Profile> profiles;
    QString reason;
    if (!wifiProfiles(profiles, reason)) {
        err << "Error: cannot read the preferred networks of " << device << ": " << reason << '\n';
        return 1;
    }
    out << "Preferred networks on " << device << ":\n";
    // Removal goes by name, so a name is listed once however many profiles carry it. A name that cannot
    // stand on one line is left out rather than shown as something it is not.
    QSet<QString> listed;
    for (const Profile& p : profiles) {
        if (p.name.isEmpty() || hasControl(p.name) || listed.contains(p.name))
            continue;
        listed.insert(p.name);
        out << '\t' << p.name << '\n';
    }
    return 0;
}

int removePreferredWirelessNetworks(const QStringList& names, QTextStream& out)
{
    QList<Profile> profiles;
    QString reason;
    if (!wifiProfiles(profiles, reason)) {
        for (const QString& name : names)
            out << "Error: cannot read the preferred networks (" << reason << "): " << name << '\n';
        return 1;
    }
    bool allRemoved = true;
    for (const QString& name : names) {
        QStringList arguments { QStringLiteral("connection"), QStringLiteral("delete") };
        for (const Profile& p : profiles) {
            if (p.name == name)
                arguments << QStringLiteral("uuid") << p.uuid;
        }
        if (arguments.size() == 2) {
            out << "Error: not in the preferred networks list: " << name << '\n';
            allRemoved = false;
            continue;
        }
        const ToolRun run = runTool(QStringLiteral("nmcli"), arguments, 20'000);
        if (run.status != 0) {
            out << "Error: " << run.reason() << ": " << name << '\n';
            allRemoved = false;
            continue;
        }
        out << "Removed " << name << " from the preferred networks list\n";
    }
    return allRemoved ? 0 : 1;
}

int usage(QTextStream& err)
{
    err << "usage: networksetup -listallhardwareports | -listpreferredwirelessnetworks <device> | "
           "-removepreferredwirelessnetwork <device> <network>...\n";
    return usageStatus;
}

} // namespace

int networksetup(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    const QString option = arguments.value(0);
    if (option == QLatin1String("-listallhardwareports") && arguments.size() == 1)
        return listAllHardwarePorts(out, err);
    if (option == QLatin1String("-listpreferredwirelessnetworks") && arguments.size() == 2)
        return listPreferredWirelessNetworks(arguments[1], out, err);
    // Every argument after the device is one network's name as it stands, a leading "-" included.
    if (option == QLatin1String("-removepreferredwirelessnetwork") && arguments.size() >= 3)
        return removePreferredWirelessNetworks(arguments.mid(2), out);
    return usage(err);
}

} // namespace qv::tools
