/*
 * Turns the printed output of system tools into the monitor's records. The text parsers split at
 * line feeds and work on views into the caller's string, making copies only for what they return.
 * Most lines stand alone, but the power rows count only after their header, and the Bluetooth
 * parser carries the current heading, device and batteries from line to line. Numbers that do not
 * convert drop their row, so a partly unreadable output still yields the rest. The speed test is
 * the exception: it is read as one JSON object.
 */
#include "companion/monitor/HelperParsers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace qv {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The result is a view into the same text, so it is valid only as long as that text. Other
// whitespace, such as a carriage return, stays.
QStringView trimmed(QStringView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// The pieces between runs of blanks; with `limit`, the last piece is the rest of the text as it stands.
QList<QStringView> splitBlanks(QStringView s, qsizetype limit = -1)
{
    QList<QStringView> out;
    qsizetype i = 0;
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i]))
            ++i;
        if (i >= s.size())
            break;
        // With limit 4, "12 3.4 2048 /Apps/My App" gives "12", "3.4", "2048" and "/Apps/My App":
        // three pieces are out, so the rest is taken whole with its inner blanks.
        if (limit > 0 && out.size() == limit - 1) {
            out << s.mid(i);
            break;
        }
        qsizetype j = i;
        while (j < s.size() && !isBlank(s[j]))
            ++j;
        out << s.mid(i, j - i);
        i = j;
    }
    return out;
}

// Trailing slashes are dropped first, so "/a/b/" gives "b". A lone "/" stays as it is, and text
// without a slash is returned whole.
QString lastPathComponent(QStringView path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || path.size() == 1)
        return path.toString();
    return path.mid(slash + 1).toString();
}

QList<QStringView> lines(const QString& text)
{
    return QStringView(text).split(QLatin1Char('\n'));
}

} // namespace

QList<HelperProcess> parseProcessList(const QString& text)
{
    QList<HelperProcess> out;
    for (QStringView raw : lines(text)) {
        const QStringView line = trimmed(raw);
        if (line.isEmpty())
            continue;
        // The limit keeps a command with spaces in one field; a line with fewer than four fields
        // is skipped.
        const QList<QStringView> fields = splitBlanks(line, 4);
        if (fields.size() != 4)
            continue;
        bool okPid = false, okCpu = false, okRss = false;
        const qint32 pid = fields[0].toInt(&okPid);
        const double cpu = fields[1].toDouble(&okCpu);
        const qint64 rss = fields[2].toLongLong(&okRss);
        if (!okPid || !okCpu || !okRss)
            continue;
        const QString name = lastPathComponent(fields[3]);
        if (name.isEmpty())
            continue;
        // The resident size arrives in KiB and is stored in bytes: 2048 becomes 2,097,152.
        out.append({ pid, name, cpu, rss * 1024 });
    }
    return out;
}

QList<std::pair<qint32, double>> parseTopPower(const QString& text)
{
    QList<std::pair<qint32, double>> out;
    bool header = false;
    for (QStringView line : lines(text)) {
        if (!header) {
            header = line.contains(QLatin1String("PID")) && line.contains(QLatin1String("POWER"));
            continue;
        }
        // Only the first and last pieces count, so further columns between them would do no harm.
        // A pid with another character attached, as in "123*", does not convert and its row is
        // skipped.
        const QList<QStringView> pieces = splitBlanks(line);
        if (pieces.size() < 2)
            continue;
        bool okPid = false, okPower = false;
        const qint32 pid = pieces.first().toInt(&okPid);
        const double power = pieces.last().toDouble(&okPower);
        if (okPid && okPower && power > 0.05)
            out.append({ pid, power });
    }
    return out;
}

std::optional<HelperNetworkDetails> parseIPConfigSummary(const QString& text)
{
    QHash<QString, QString> values;
    for (QStringView line : lines(text)) {
        // Splitting at the first colon keeps later ones in the value: "A : b:c" gives key "A" and
        // value "b:c".
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QStringView key = trimmed(line.left(colon));
        if (key.isEmpty())
            continue;
        values.insert(key.toString(), trimmed(line.mid(colon + 1)).toString());
    }
    if (values.isEmpty())
        return std::nullopt;
    HelperNetworkDetails d;
    const QString ssid = values.value(QStringLiteral("SSID"));
    // A network name the system has masked contains "redacted" and is treated as absent, so it
    // also does not count as a sign of a connection below.
    if (!ssid.isEmpty() && !ssid.contains(QLatin1String("redacted")))
        d.ssid = ssid;
    d.security = values.value(QStringLiteral("Security"));
    d.interfaceType = values.value(QStringLiteral("InterfaceType"));
    // Any one of three signs is enough: an active link, a usable network name or a security value.
    // The last two cover a summary without the link line.
    d.isConnected = values.value(QStringLiteral("LinkStatusActive")).toUpper() == QLatin1String("TRUE")
        || d.ssid.has_value() || !d.security.isEmpty();
    return d;
}

std::optional<QString> parseConnectedVPN(const QString& text)
{
    for (QStringView line : lines(text)) {
        if (!line.contains(QLatin1String("(Connected)")))
            continue;
        // Splitting at quotes puts the name second: `(Connected) "Home"` gives the text before the
        // quote, then Home. A line without quotes is a single piece, and the search goes on.
        const QList<QStringView> pieces = line.split(QLatin1Char('"'));
        if (pieces.size() > 1)
            return pieces[1].toString();
    }
    return std::nullopt;
}

std::optional<int> parseBatteryLevel(const QString& line)
{
    if (!line.contains(QLatin1String("battery"), Qt::CaseInsensitive))
        return std::nullopt;
    static const QRegularExpression percent(QStringLiteral("(\\d{1,3})\\s*%"));
    static const QRegularExpression assigned(QStringLiteral("=\\s*(\\d{1,3})"));
    // The percent form is tried first. A number above 100 is not accepted and lets the other form
    // have its turn, so "battery 250% = 70" gives 70.
    for (const QRegularExpression* re : { &percent, &assigned }) {
        const QRegularExpressionMatch m = re->match(line);
        if (!m.hasMatch())
            continue;
        QString digits;
        // The view holds the whole match, including "%" or "=" and blanks, so only its digits are
        // collected: "85 %" becomes "85".
        for (QChar c : m.capturedView(0)) {
            if (c.isDigit())
                digits += c;
        }
        bool ok = false;
        const int value = digits.toInt(&ok);
        if (ok && value <= 100)
            return value;
    }
    return std::nullopt;
}

QList<HelperBluetoothDevice> parseBluetoothDevices(const QString& text)
{
    enum class Group { none, connected, notConnected };
    Group group = Group::none;
    std::optional<QString> name;
    QMap<QString, int> batteries;
    QList<HelperBluetoothDevice> devices;

    // Closes the device being read: it is stored if it has a name and a group, and then name and
    // batteries are cleared so that nothing leaks into the next one. The id joins group and name,
    // so equally named devices in one group share an id.
    const auto finish = [&] {
        if (name && group != Group::none) {
            const bool connected = group == Group::connected;
            devices.append({ (connected ? QStringLiteral("connected-") : QStringLiteral("paired-")) + *name, *name,
                connected, batteries });
        }
        name.reset();
        batteries.clear();
    };

    for (QStringView raw : lines(text)) {
        const QStringView line = trimmed(raw);
        qsizetype indent = 0;
        while (indent < raw.size() && raw[indent] == QLatin1Char(' '))
            ++indent;
        // The pending device must be finished before the group changes, or it would be filed under
        // the new heading. Indentation is measured on the raw line, since the trimmed one has lost
        // it.
        if (indent < 7 && line == QLatin1String("Connected:")) {
            finish();
            group = Group::connected;
            continue;
        }
        if (indent < 7 && line == QLatin1String("Not Connected:")) {
            finish();
            group = Group::notConnected;
            continue;
        }
        if (group == Group::none)
            continue;
        // A name line ends the previous device and opens the next, without its closing colon. Any
        // other line after it is tried as a battery property, whatever its indentation.
        if (indent == 10 && line.endsWith(QLatin1Char(':'))) {
            finish();
            name = line.chopped(1).toString();
            continue;
        }
        if (!name)
            continue;
        const QString property = line.toString();
        const std::optional<int> level = parseBatteryLevel(property);
        if (!level)
            continue;
        const QString lower = property.toLower();
        // A level that names no side or case goes under the general key.
        // HelperBluetoothDevice::batteryText reads these same keys, so both places must change
        // together. A later line for the same key replaces the earlier level.
        QString key = QStringLiteral("电量");
        if (lower.contains(QLatin1String("case battery")))
            key = QStringLiteral("充电盒");
        else if (lower.contains(QLatin1String("left battery")))
            key = QStringLiteral("左耳");
        else if (lower.contains(QLatin1String("right battery")))
            key = QStringLiteral("右耳");
        batteries.insert(key, *level);
    }
    // No further name or heading follows the last device, so it is closed here.
    finish();

    QList<HelperBluetoothDevice> kept;
    for (HelperBluetoothDevice& d : devices) {
        if (d.connected || !d.batteries.isEmpty())
            kept.append(std::move(d));
    }
    return kept;
}

std::optional<HelperSpeedTestResult> parseSpeedTestResult(const QByteArray& output, const QDateTime& now)
{
    const QJsonDocument doc = QJsonDocument::fromJson(output);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue dl = o.value(QStringLiteral("dl_throughput"));
    const QJsonValue ul = o.value(QStringLiteral("ul_throughput"));
    const double download = dl.isDouble() ? dl.toDouble() : 0.0;
    const double upload = ul.isDouble() ? ul.toDouble() : 0.0;
    // A missing or non-numeric value counts as 0, so one usable direction is enough for a result.
    // Written this way, the test would also turn away NaN.
    if (!(download > 0) && !(upload > 0))
        return std::nullopt;
    // Bits per second become megabits with the decimal factor: 250,000,000 gives 250.0.
    return HelperSpeedTestResult { download / 1'000'000.0, upload / 1'000'000.0, now };
}

} // namespace qv
