/*
 * Turns the kernel's text files under the host's proc and sys folders into processor, network,
 * memory, swap, load and battery readings. For processor ticks, swap and memory pressure, a thin
 * reader fetches the text and hands it to a parser that touches no file; the other functions read
 * and parse in one go. Words and numbers go through the same strict helpers, so a damaged field is
 * refused rather than half read. No state is kept between calls: ticks and interface bytes are the
 * kernel's running totals, and a rate needs two readings. A failed reading is an empty optional,
 * or zero where the function returns plain numbers.
 */
#include "platform/SystemCounters.h"

#include "platform/HostRoot.h"
#include "platform/PowerSupplies.h"
#include "platform/SysfsText.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace qv::platform::SystemCounters {

namespace {

// The next whitespace-separated word of `text`, removed from it; empty at the end.
std::string_view nextWord(std::string_view& text)
{
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(start);
    // The last word has no whitespace after it, so find_first_of gives npos; min turns that into
    // the rest of the text.
    const size_t end = std::min(text.find_first_of(" \t\r\n"), text.size());
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

// The whole text has to be the number: "12" is read, while "12kB", " 12" and a value too large for
// T are refused. from_chars skips no leading whitespace, so callers pass a word already cut out.
template <typename T> bool number(std::string_view text, T& value)
{
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool decimal(std::string_view text, double& value)
{
    if (!number(text, value))
        return false;
    // from_chars also reads "inf" and "nan" as doubles; they would slip through later comparisons
    // with limits.
    return std::isfinite(value);
}

// Each line of `text` in turn.
template <typename F> void forEachLine(std::string_view text, F&& f)
{
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        f(text.substr(0, end));
        // A last line without a newline has end equal to the size, and remove_prefix beyond the
        // size is undefined, hence the min.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

std::optional<std::string> readProc(const char* name)
{
    return sysfs::readFile(HostRoot::proc() / name);
}

std::optional<std::string> meminfo()
{
    return readProc("meminfo");
}

// Sums two counters without wrapping: a total beyond 64 bits is not a reading.
bool add(quint64& sum, quint64 value)
{
    // The test comes before the addition because an unsigned sum wraps silently and would look
    // like a small valid count.
    if (sum > std::numeric_limits<quint64>::max() - value)
        return false;
    sum += value;
    return true;
}

} // namespace

std::optional<QList<ProcessorTicks>> parseProcessorTicks(std::string_view stat)
{
    QList<ProcessorTicks> out;
    bool broken = false;
    forEachLine(stat, [&](std::string_view line) {
        // The digit test skips the summary line, which has a space after "cpu", and keeps "cpu0",
        // "cpu1" and so on. The size test must come before line[3] is read.
        if (broken || !line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9')
            return;
        // Drops the "cpuN" label. The number is not kept, so an entry's place in the list is its
        // line order, not its processor number.
        nextWord(line);
        // user nice system idle iowait irq softirq steal [guest guest_nice]; guest is inside user already.
        quint64 f[8] = {};
        for (quint64& value : f) {
            if (!number(nextWord(line), value)) {
                broken = true;
                return;
            }
        }
        ProcessorTicks t;
        // Idle (f[3]) and iowait (f[4]) count towards the total only. For "cpu0 10 0 5 80 3 1 1
        // 0", busy is 10+0+5+1+1+0 = 17 and total is 17+80+3 = 100.
        if (!add(t.busy, f[0]) || !add(t.busy, f[1]) || !add(t.busy, f[2]) || !add(t.busy, f[5]) || !add(t.busy, f[6])
            || !add(t.busy, f[7])) {
            broken = true;
            return;
        }
        t.total = t.busy;
        if (!add(t.total, f[3]) || !add(t.total, f[4])) {
            broken = true;
            return;
        }
        out.append(t);
    });
    // A cut-off line would make a processor look new or missing: the whole reading is left out instead.
    if (broken || out.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<QList<ProcessorTicks>> processorTicks()
{
    const std::optional<std::string> stat = readProc("stat");
    if (!stat)
        return std::nullopt;
    return parseProcessorTicks(*stat);
}

// An interface is listed only when both counters can be read, so one that vanishes during the walk
// is left out. A missing folder and a folder without a usable interface both give none.
std::optional<QHash<QString, InterfaceBytes>> interfaceBytes()
{
    const Path classFolder = HostRoot::sys() / "class" / "net";
    QHash<QString, InterfaceBytes> out;
    std::error_code ec;
    // The error_code forms do not throw: a folder that cannot be opened gives the end iterator at
    // once, and an error while advancing ends the walk with what was gathered so far.
    for (auto it = std::filesystem::directory_iterator(classFolder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const Path statistics = it->path() / "statistics";
        const std::optional<std::string> rx = sysfs::readAttribute(statistics / "rx_bytes");
        const std::optional<std::string> tx = sysfs::readAttribute(statistics / "tx_bytes");
        InterfaceBytes bytes;
        if (!rx || !tx || !number(std::string_view(*rx), bytes.rx) || !number(std::string_view(*tx), bytes.tx))
            continue;
        out.insert(QFile::decodeName(QByteArray::fromStdString(it->path().filename().native())), bytes);
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

// Gives the first usable line of that field in bytes: "MemTotal: 16384 kB" becomes 16384 * 1024 =
// 16777216. A matching line with a bad number or unit is passed over, and the search goes on.
std::optional<qint64> meminfoBytes(std::string_view text, std::string_view field)
{
    std::optional<qint64> found;
    forEachLine(text, [&](std::string_view line) {
        // The colon has to follow the field directly, or "Zswap" would also match the "Zswapped:"
        // line. The size test keeps line[field.size()] in range.
        if (found || !line.starts_with(field) || line.size() <= field.size() || line[field.size()] != ':')
            return;
        line.remove_prefix(field.size() + 1);
        qint64 kib = 0;
        // The upper limit is checked before the multiplication below, since signed overflow is
        // undefined.
        if (!number(nextWord(line), kib) || kib < 0 || kib > std::numeric_limits<qint64>::max() / 1024)
            return;
        const std::string_view unit = nextWord(line);
        // A missing unit is taken as kB; any other unit would make the factor of 1024 wrong.
        if (!unit.empty() && unit != "kB")
            return;
        found = kib * 1024;
    });
    return found;
}

// Zero stands for "not known" here, so callers must not divide by the result unchecked.
qint64 physicalMemory()
{
    const std::optional<std::string> text = meminfo();
    return text ? meminfoBytes(*text, "MemTotal").value_or(0) : 0;
}

std::optional<qint64> usedMemory()
{
    const std::optional<std::string> text = meminfo();
    if (!text)
        return std::nullopt;
    // Both fields come from one copy of the text, so they belong to the same moment.
    const std::optional<qint64> total = meminfoBytes(*text, "MemTotal");
    const std::optional<qint64> available = meminfoBytes(*text, "MemAvailable");
    if (!total || !available)
        return std::nullopt;
    // Used is what could not be handed out without swapping: total 8000 kB and available 3000 kB
    // give 5000 kB, in bytes. More available than total gives 0 rather than a negative amount.
    return std::max<qint64>(*total - *available, 0);
}

// Adds up the memory held by compressed swap: the zram devices' own use plus the kernel's Zswap
// field. A source that is missing adds nothing, so 0 means either none or not readable.
qint64 compressedMemory()
{
    qint64 sum = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(HostRoot::sys() / "block", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (!it->path().filename().native().starts_with("zram"))
            continue;
        // orig_data_size compr_data_size mem_used_total …: the third is what the device holds in memory.
        const std::optional<std::string> stat = sysfs::readAttribute(it->path() / "mm_stat");
        if (!stat)
            continue;
        std::string_view rest(*stat);
        // Two words are thrown away to reach the third. If the line is shorter, nextWord gives an
        // empty word, which number refuses, and the device is passed over.
        nextWord(rest);
        nextWord(rest);
        qint64 used = 0;
        if (number(nextWord(rest), used) && used > 0)
            sum += used;
    }
    if (const std::optional<std::string> text = meminfo())
        sum += std::max<qint64>(meminfoBytes(*text, "Zswap").value_or(0), 0);
    return sum;
}

// Sums the used column, given in KiB, over swap areas that are not zram. Zram pages stay in memory
// and are counted by compressedMemory, so including them here would count them twice.
qint64 swapUsedOf(std::string_view swaps)
{
    qint64 sum = 0;
    bool header = true;
    forEachLine(swaps, [&](std::string_view line) {
        // The first line is dropped whatever it holds, so text passed in must still have its
        // heading.
        if (header) {
            header = false;
            return;
        }
        // "Filename Type Size Used Priority": a name's spaces are written \040, so the words stand apart.
        const std::string_view name = nextWord(line);
        if (name.empty())
            return;
        // Skips the type and size columns; the next word is the used amount.
        nextWord(line);
        nextWord(line);
        qint64 usedKib = 0;
        if (!number(nextWord(line), usedKib) || usedKib < 0)
            return;
        // Compares only the last part of the path: "/dev/zram0" gives "zram0" and is skipped,
        // while "/dev/sda2" gives "sda2" and counts. A name without a slash is used whole.
        const size_t slash = name.rfind('/');
        const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
        if (base.starts_with("zram"))
            return;
        sum += usedKib * 1024;
    });
    return sum;
}

qint64 swapUsed()
{
    const std::optional<std::string> swaps = readProc("swaps");
    return swaps ? swapUsedOf(*swaps) : 0;
}

// Gives 1 for normal, 2 for raised, 4 for critical and 0 when neither source can be judged. The
// kernel's stall figures go first; the share of available memory is used only when they yield no
// "some" value.
int pressureLevel(std::optional<std::string_view> psi, std::optional<std::string_view> info)
{
    if (psi) {
        std::optional<double> some;
        std::optional<double> full;
        forEachLine(*psi, [&](std::string_view line) {
            const std::string_view kind = nextWord(line);
            const std::string_view avg10 = nextWord(line);
            double value = 0;
            // Only the ten-second average is looked at. A line whose second word is something
            // else, or whose number is bad, leaves its value unset.
            if (!avg10.starts_with("avg10=") || !decimal(avg10.substr(6), value))
                return;
            if (kind == "some")
                some = value;
            else if (kind == "full")
                full = value;
        });
        if (some) {
            // Full stalls are tested first because they outrank partial ones. "some avg10=12.00"
            // with "full avg10=3.00" gives 2; with full at 10.00 it gives 4. A missing "full" line
            // counts as 0.
            if (full.value_or(0) >= 10)
                return 4;
            return *some >= 10 ? 2 : 1;
        }
    }
    if (info) {
        const std::optional<qint64> total = meminfoBytes(*info, "MemTotal");
        const std::optional<qint64> available = meminfoBytes(*info, "MemAvailable");
        if (total && available && *total > 0) {
            // With 1 GiB available of 16 the share is 0.0625, which is below 0.15 but not below
            // 0.05, so the level is 2. The test for a positive total above keeps the division
            // valid.
            const double share = double(*available) / double(*total);
            if (share < 0.05)
                return 4;
            return share < 0.15 ? 2 : 1;
        }
    }
    return 0;
}

int memoryPressureLevel()
{
    const std::optional<std::string> psi = sysfs::readFile(HostRoot::proc() / "pressure" / "memory");
    const std::optional<std::string> info = meminfo();
    // The views point into psi and info, which live until the call has returned.
    return pressureLevel(psi ? std::optional<std::string_view>(*psi) : std::nullopt,
        info ? std::optional<std::string_view>(*info) : std::nullopt);
}

std::array<double, 3> loadAverage()
{
    std::array<double, 3> out {};
    const std::optional<std::string> text = readProc("loadavg");
    if (!text)
        return out;
    std::string_view rest(*text);
    // Filled apart from out, so a bad second or third figure gives three zeros instead of a mix of
    // read and unread values.
    std::array<double, 3> read {};
    for (double& value : read) {
        if (!decimal(nextWord(rest), value) || value < 0)
            return out;
    }
    return read;
}

std::optional<double> uptime()
{
    const std::optional<std::string> text = readProc("uptime");
    if (!text)
        return std::nullopt;
    std::string_view rest(*text);
    double seconds = 0;
    // Only the first word is the time since start; the second, idle time, is left unread.
    if (!decimal(nextWord(rest), seconds) || seconds < 0)
        return std::nullopt;
    return seconds;
}

namespace {

// now / full of one family ("energy", "charge"); none unless both are numbers and full is positive.
std::optional<double> ratio(const PowerSupply& battery, const char* now, const char* full)
{
    const std::optional<qint64> a = battery.number(QLatin1String(now));
    const std::optional<qint64> b = battery.number(QLatin1String(full));
    // Both values come from the same family, so the unit cancels out and the result is a plain
    // share.
    if (!a || !b || *b <= 0 || *a < 0)
        return std::nullopt;
    return double(*a) / double(*b);
}

} // namespace

std::optional<PowerSource> powerSource()
{
    // One list serves both the battery and the mains test below, so the two answers come from the
    // same reading.
    const QList<PowerSupply> supplies = PowerSupplies::read();
    const std::optional<PowerSupply> battery = PowerSupplies::machineBattery(supplies);
    if (!battery)
        return std::nullopt;
    std::optional<double> level;
    // The percentage is preferred: 55 becomes 0.55. When it is missing or negative, energy is
    // tried and then charge, and without any of them there is no reading at all.
    if (const std::optional<qint64> capacity = battery->number(QStringLiteral("capacity")); capacity && *capacity >= 0)
        level = double(*capacity) / 100.0;
    else if (!(level = ratio(*battery, "energy_now", "energy_full")))
        level = ratio(*battery, "charge_now", "charge_full");
    if (!level)
        return std::nullopt;
    PowerSource source;
    source.level = *level;
    // Other states, such as "Full" or "Not charging", give false even while plugged in; onAC is
    // worked out separately from the supplies.
    source.charging = battery->text(QStringLiteral("status")) == QLatin1String("Charging");
    source.onAC = std::any_of(supplies.cbegin(), supplies.cend(), [](const PowerSupply& s) {
        return (s.type() == QLatin1String("Mains") || s.type() == QLatin1String("USB"))
            && s.number(QStringLiteral("online")).value_or(0) == 1;
    });
    return source;
}

// Health is what the battery holds when full against its design: 45 of 50 gives 0.9. A new battery
// may exceed its design, so 52 of 50 is cut to 1.0. A missing cycle count is reported as 0.
std::optional<BatteryHealth> batteryHealth()
{
    const std::optional<PowerSupply> battery = PowerSupplies::machineBattery();
    if (!battery)
        return std::nullopt;
    std::optional<double> health = ratio(*battery, "energy_full", "energy_full_design");
    if (!health)
        health = ratio(*battery, "charge_full", "charge_full_design");
    if (!health)
        return std::nullopt;
    const qint64 cycles = battery->number(QStringLiteral("cycle_count")).value_or(0);
    // The clamp has to happen in 64 bits, before the conversion to int could change the value.
    return BatteryHealth { std::min(*health, 1.0),
        int(std::clamp<qint64>(cycles, 0, std::numeric_limits<int>::max())) };
}

} // namespace qv::platform::SystemCounters
