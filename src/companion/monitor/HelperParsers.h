#pragma once

#include "companion/monitor/HelperSnapshots.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Readers of the text the companion's command-line tools print for people. Pure, one pass over the lines (split
// at line feeds only), never failing: a line that does not fit is skipped, and finding nothing gives an empty
// list or none. "Whitespace" means spaces and tabs.
namespace qv {

// `ps -axo pid=,pcpu=,rss=,comm=`: pid, percent of one core, resident KiB and the command, which keeps its spaces.
QList<HelperProcess> parseProcessList(const QString& text);

// `top -l 1 -n 40 -o power -stats pid,power`: the (pid, power) rows after the first "PID … POWER" header whose
// power is above 0.05, in row order.
QList<std::pair<qint32, double>> parseTopPower(const QString& text);

// `ipconfig getsummary <interface>`: key-colon-value lines, the last of a key winning; none without any key.
std::optional<HelperNetworkDetails> parseIPConfigSummary(const QString& text);

// `scutil --nc list`: the quoted name on the first "(Connected)" line that has one.
std::optional<QString> parseConnectedVPN(const QString& text);

// `system_profiler SPBluetoothDataType`: the devices under the "Connected:" and "Not Connected:" headings
// (six-space headings, ten-space names, fourteen-space properties) that are connected or report a battery.
QList<HelperBluetoothDevice> parseBluetoothDevices(const QString& text);
// A level 0...100 from a line that mentions a battery: "NN %" first, else "= NN".
std::optional<int> parseBatteryLevel(const QString& line);

// `networkQuality -c`: the JSON object's dl_throughput and ul_throughput (bits per second) in megabits per
// second, dated `now`; none unless it is an object with one of them above 0.
std::optional<HelperSpeedTestResult> parseSpeedTestResult(
    const QByteArray& output, const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace qv
