/*
 * Reads system figures straight from the kernel's proc and sysfs text and from platform helpers,
 * and runs external commands for what those do not give. Most readers build a fresh record on each
 * call and keep nothing; processor load and network speed compare with an earlier reading held in
 * the object under its lock. Commands go through one blocking runner that enforces a time limit on
 * the whole process group, and the coroutine form hands that runner to a private thread pool.
 * Their output is then parsed as text whatever the exit status was. The replaceable interface
 * source is shared by the whole process and has a lock of its own.
 */
#include "companion/monitor/HelperSystemSampler.h"

#include "companion/monitor/HelperParsers.h"
#include "core/FileSystem.h"
#include "platform/HostRoot.h"
#include "platform/PowerSupplies.h"
#include "platform/Profile.h"
#include "platform/PropertyList.h"
#include "platform/SysfsText.h"
#include "platform/SystemCounters.h"
#include "platform/ToolPaths.h"
#include "platform/VolumeSpace.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>

#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qv {

namespace SC = platform::SystemCounters;

namespace {

// The wait between SIGTERM and SIGKILL. It comes on top of the caller's limit, so a command with a
// 4 second limit can hold its thread for about 5.
constexpr int killGraceMs = 1000;

QThreadPool& runnerPool()
{
    // Allocated once and not deleted, since the destructor of a QThreadPool waits for its running
    // workers and would hold up the process exit. With 16 commands running, the next one queues;
    // its time limit starts when its worker does, because runBlocking sets the deadline.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(16);
        return p;
    }();
    return *pool;
}

// A steady clock, so a change of the wall time cannot make the interval between two readings
// negative or far too long.
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::mutex& interfaceSourceLock()
{
    static std::mutex m;
    return m;
}
// Returns a reference to shared state: hold interfaceSourceLock() for as long as the reference is
// in use.
HelperSystemSampler::InterfaceSource& interfaceSource()
{
    static HelperSystemSampler::InterfaceSource source;
    return source;
}

// Gives one entry per address, so an interface with both IPv4 and IPv6 appears more than once;
// primaryInterfaceName drops the repeats.
QList<HelperSystemSampler::InterfaceAddress> systemInterfaces()
{
    QList<HelperSystemSampler::InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name)
            continue;
        // ifa_addr may be null for an interface without an address; such an entry is kept as not
        // IPv4.
        out.append({ QString::fromUtf8(a->ifa_name), a->ifa_addr && a->ifa_addr->sa_family == AF_INET, a->ifa_flags });
    }
    ::freeifaddrs(list);
    return out;
}

// The future is taken by value so that it lives in the coroutine frame until the result arrives.
QCoro::Task<HelperSystemSampler::RunResult> awaited(QFuture<HelperSystemSampler::RunResult> future)
{
    co_return co_await future;
}

std::optional<std::string> readProc(std::string_view below)
{
    return platform::sysfs::readFile(platform::HostRoot::path(below));
}

// The kernel's mount table entry: the octal escapes of mountinfo read back.
std::string unescapeMount(std::string_view s)
{
    // A space in a mount point is written as \040: 0 * 64 + 4 * 8 + 0 = 32. A backslash without
    // three digits after it is copied as it stands.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(uchar(s[i + 1])) && std::isdigit(uchar(s[i + 2]))
            && std::isdigit(uchar(s[i + 3]))) {
            out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct Mount {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint;
    std::string fsType;
    std::string source;
};

// Splits each line on spaces first and unescapes afterwards; the other way round, a mount point
// with a space in it would break into two fields.
QList<Mount> mounts()
{
    QList<Mount> out;
    const std::optional<std::string> text = readProc("proc/self/mountinfo");
    if (!text)
        return out;
    size_t start = 0;
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos)
            end = text->size();
        const std::string_view line(text->data() + start, end - start);
        start = end + 1;
        std::vector<std::string_view> f;
        size_t i = 0;
        while (i < line.size()) {
            size_t j = line.find(' ', i);
            if (j == std::string_view::npos)
                j = line.size();
            f.push_back(line.substr(i, j - i));
            i = j + 1;
        }
        // The number of optional fields before the lone "-" varies, so type and source are found
        // from the dash. In "36 35 8:1 / /mnt rw shared:1 - ext4 /dev/sda1 rw" the device number
        // is f[2], the mount point f[4], the dash f[7], the type f[8] and the source f[9]. Lines
        // too short for this are skipped.
        const auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
        if (f.size() < 7 || dash == f.end() || dash + 2 >= f.end())
            continue;
        Mount m;
        if (std::sscanf(std::string(f[2]).c_str(), "%u:%u", &m.major, &m.minor) != 2)
            continue;
        m.mountPoint = unescapeMount(f[4]);
        m.fsType = std::string(*(dash + 1));
        m.source = unescapeMount(*(dash + 2));
        out.append(m);
    }
    return out;
}

// udev's by-label names escape unsafe bytes as \xNN.
QString unescapeLabel(const std::string& name)
{
    // Bytes are gathered first and decoded as UTF-8 at the end, because one character may span
    // several escapes: \xc3\xa9 is a single "é". "USB\x20Stick" becomes "USB Stick".
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && std::isxdigit(uchar(name[i + 2]))
            && std::isxdigit(uchar(name[i + 3]))) {
            out += char(std::stoi(name.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return QString::fromUtf8(out);
}

// The label of the file system on the block device (major:minor): the by-label link whose device's sysfs "dev"
// names that number, all read below the host root.
std::optional<QString> labelOf(unsigned major, unsigned minor)
{
    const Path folder = platform::HostRoot::path("dev/disk/by-label");
    const std::string wanted = std::to_string(major) + ":" + std::to_string(minor);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    std::optional<QString> found;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::error_code ec;
        // Only the link's text is read, such as ../../sdb1; its last component is the kernel's
        // name for the device, which leads to sys/class/block/sdb1/dev.
        const Path target = std::filesystem::read_symlink(folder / name, ec);
        if (ec || target.filename().empty())
            continue;
        const Path dev = platform::HostRoot::path("sys/class/block") / target.filename() / "dev";
        if (platform::sysfs::readAttribute(dev) == wanted) {
            // Kept in a variable rather than returned here, so that the folder is still closed
            // below.
            found = unescapeLabel(name);
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::optional<double> decimalOf(const QString& text)
{
    // The whole text as a C-locale decimal, no leading space.
    if (text.isEmpty() || text.front().isSpace())
        return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// Cuts the fraction off before the range test: 90.7 gives 90, while 0.9 becomes 0 and so none.
std::optional<int> minutesIn(std::optional<double> minutes)
{
    if (!minutes || !std::isfinite(*minutes))
        return std::nullopt;
    const double m = std::trunc(*minutes);
    if (m < 1 || m > 5999)
        return std::nullopt;
    return int(m);
}

// Minutes from the kernel's own estimate in seconds (average first), else from charge over rate.
std::optional<int> batteryMinutes(const platform::PowerSupply& b, bool toFull)
{
    const char* avg = toFull ? "time_to_full_avg" : "time_to_empty_avg";
    const char* now = toFull ? "time_to_full_now" : "time_to_empty_now";
    // The first positive estimate settles the answer, even when minutesIn turns it into none: 30
    // seconds is half a minute, and the rate below is not tried. A missing or zero estimate moves
    // on to the next source.
    for (const char* attribute : { avg, now }) {
        if (const auto seconds = b.number(QString::fromLatin1(attribute)); seconds && *seconds > 0)
            return minutesIn(double(*seconds) / 60.0);
    }
    // Level over rate is hours, whichever unit the pair shares. With energy_now 30000000,
    // energy_full 50000000 and power_now 10000000, the time to empty is 3 * 60 = 180 minutes and
    // the time to full 2 * 60 = 120. The sign of the rate is dropped, as some drivers report a
    // discharge as negative; a zero rate gives none instead of a division by zero.
    const auto byRate = [&](const char* level, const char* full, const char* rate) -> std::optional<int> {
        const auto have = b.number(QString::fromLatin1(level));
        const auto r = b.number(QString::fromLatin1(rate));
        if (!have || !r || *r == 0)
            return std::nullopt;
        double amount = double(*have);
        if (toFull) {
            const auto top = b.number(QString::fromLatin1(full));
            if (!top)
                return std::nullopt;
            amount = double(*top) - double(*have);
        }
        return minutesIn(amount / std::abs(double(*r)) * 60.0);
    };
    // Batteries report in energy or in charge units; the charge pair is tried when the energy pair
    // yields no usable minutes.
    if (auto m = byRate("energy_now", "energy_full", "power_now"))
        return m;
    return byRate("charge_now", "charge_full", "current_now");
}

} // namespace

// Applies to the whole process, not to one sampler. A primaryInterfaceName call that has already
// copied the old source finishes with it.
void HelperSystemSampler::setInterfaceSource(InterfaceSource source)
{
    std::scoped_lock lock(interfaceSourceLock());
    interfaceSource() = std::move(source);
}

// m_network takes its starting time from m_clock, so m_clock must stay declared before it in the
// class: members are initialised in declaration order.
HelperSystemSampler::HelperSystemSampler(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(&steadySeconds))
    , m_network(m_clock())
{ }

double HelperSystemSampler::cpuUsage()
{
    const std::optional<QList<SC::ProcessorTicks>> ticks = SC::processorTicks();
    // A failed reading leaves m_load untouched, so the next good one is measured against the last
    // good one.
    if (!ticks)
        return 0.0;
    std::scoped_lock lock(m_lock);
    return m_load.update(*ticks);
}

NetworkThroughput::Speed HelperSystemSampler::networkSpeed()
{
    const std::optional<NetworkThroughput::Counters> counters = SC::interfaceBytes();
    if (!counters)
        return {};
    const NetworkThroughput::Counters counted
        = NetworkThroughput::counted(*counters, platform::Profile::current().networkExcludedPrefixes);
    // The clock is read under the lock, so overlapping calls hand their times to m_network in
    // rising order.
    std::scoped_lock lock(m_lock);
    return m_network.update(counted, m_clock());
}

// Polls the child for output until it exits or the deadline passes, and then takes one of two ways
// out: the normal exit status, or the stop sequence for the whole group. A limit of zero or less
// expires at once. The calling thread is blocked throughout.
HelperSystemSampler::RunResult HelperSystemSampler::runBlocking(
    const QString& executable, const QStringList& arguments, double timeoutSeconds)
{
    QProcess process;
    // QProcess searches PATH for a name without a slash; the prefix turns "tool" into "./tool" and
    // so prevents the search.
    process.setProgram(executable.contains(QLatin1Char('/')) ? executable : QStringLiteral("./") + executable);
    process.setArguments(arguments);
    // A child that reads its input gets end of file at once instead of waiting for text.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Runs in the child between fork and exec, where little more than plain system calls is
    // allowed. It makes the child leader of a new group, so its process id is also the group id
    // used by killpg below.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return { launchFailed, {} };
    // Taken while the child runs: processId() gives 0 after the exit, and killpg with 0 would
    // signal the companion's own group.
    const pid_t group = pid_t(process.processId());

    QByteArray output;
    const qint64 limitMs = timeoutSeconds > 0 ? qint64(timeoutSeconds * 1000.0) : 0;
    QDeadlineTimer deadline(limitMs, Qt::PreciseTimer);
    bool stopped = false;
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            // A child that has ended by the time the deadline is noticed counts as finished and
            // keeps its real exit status.
            if (process.waitForFinished(0))
                break;
            stopped = true;
            break;
        }
        // Reading as it comes keeps the pipe from filling up; the wait ends at the deadline whatever the
        // process's descendants do with the pipe.
        process.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 200)));
        output += process.readAllStandardOutput();
    }
    if (stopped) {
        // Whatever the group writes from here on is not read.
        output += process.readAllStandardOutput();
        ::killpg(group, SIGTERM);
        // The child may obey SIGTERM while its descendants do not. So after the child is waited
        // for, signal 0 probes whether the group still has members, within the same grace period,
        // and SIGKILL goes out only if something is left.
        QDeadlineTimer grace(killGraceMs);
        process.waitForFinished(int(std::max<qint64>(grace.remainingTime(), 1)));
        while (::killpg(group, 0) == 0 && !grace.hasExpired())
            QThread::msleep(20);
        if (::killpg(group, 0) == 0 || process.state() != QProcess::NotRunning)
            ::killpg(group, SIGKILL);
        if (process.state() != QProcess::NotRunning)
            process.waitForFinished(-1);
        return { timedOut, output };
    }
    // Collects what was written between the last read in the loop and the exit.
    output += process.readAllStandardOutput();
    // A child ended by a signal gets 128 plus the signal number, as in a shell: SIGKILL, 9, gives
    // 137. This keeps it apart from the negative codes for a failed launch and a timeout.
    const int status = process.exitStatus() == QProcess::CrashExit
        ? 128 + (process.exitCode() > 0 ? process.exitCode() : SIGKILL)
        : process.exitCode();
    return { status, output };
}

QCoro::Task<HelperSystemSampler::RunResult> HelperSystemSampler::run(
    QString executable, QStringList arguments, double timeoutSeconds)
{
    // The lambda copies its arguments because the worker can start after this function has
    // returned. The command is queued right away, not when the task is awaited.
    return awaited(QtConcurrent::run(&runnerPool(),
        [executable, arguments, timeoutSeconds] { return runBlocking(executable, arguments, timeoutSeconds); }));
}

HelperSystemSampler::RunResult HelperSystemSampler::runToolBlocking(
    const QString& tool, const QStringList& arguments, double timeoutSeconds)
{
    // The tool map decides both the program and its final arguments, so what runs can differ from
    // the name passed in.
    const ToolCommand command = toolCommand(tool, arguments);
    return runBlocking(command.program, command.arguments, timeoutSeconds);
}

HelperMemorySnapshot HelperSystemSampler::memorySnapshot()
{
    HelperMemorySnapshot m;
    m.total = SC::physicalMemory();
    const std::optional<std::string> meminfo = readProc("proc/meminfo");
    const std::optional<qint64> available = meminfo ? SC::meminfoBytes(*meminfo, "MemAvailable") : std::nullopt;
    // Without MemAvailable nothing below can be worked out; the record then carries the total
    // alone, with zeros and an unknown pressure.
    if (!meminfo || !available || m.total <= 0)
        return m;
    // A field missing from meminfo counts as 0 instead of voiding the whole reading.
    const auto field = [&](std::string_view name) { return SC::meminfoBytes(*meminfo, name).value_or(0); };
    m.compressed = SC::compressedMemory();
    // Total and available come from separate readings, so the difference is held at 0 or above.
    // With 16 GiB in total, 10 available and 2 for the system, used is 6 and apps 4; were the
    // system sum 7, apps would be 0.
    m.used = std::max<qint64>(m.total - *available, 0);
    m.systemBytes
        = field("Unevictable") + field("SUnreclaim") + field("KernelStack") + field("PageTables") + m.compressed;
    m.appBytes = std::max<qint64>(m.used - m.systemBytes, 0);
    m.availableBytes = *available;
    m.swapUsed = SC::swapUsed();
    switch (SC::memoryPressureLevel()) {
    case 1:
        m.pressure = HelperMemoryPressure::normal;
        break;
    case 2:
        m.pressure = HelperMemoryPressure::warning;
        break;
    case 4:
        m.pressure = HelperMemoryPressure::critical;
        break;
    default:
        m.pressure = HelperMemoryPressure::unknown;
        break;
    }
    return m;
}

HelperSystemSampler::BatteryDetails HelperSystemSampler::batteryInfo()
{
    BatteryDetails d;
    const std::optional<platform::PowerSupply> battery = platform::PowerSupplies::machineBattery();
    if (!battery)
        return d;
    if (const auto health = SC::batteryHealth())
        d.health = health->health;
    // The kernel's number is 64 bits wide; it is clamped so that the conversion to int cannot
    // overflow.
    if (const auto cycles = battery->number(QStringLiteral("cycle_count")))
        d.cycles = int(std::clamp<qint64>(*cycles, 0, INT_MAX));
    d.minutesToEmpty = batteryMinutes(*battery, false);
    d.minutesToFull = batteryMinutes(*battery, true);
    d.fullyCharged = battery->text(QStringLiteral("status")) == QLatin1String("Full");
    return d;
}

// Merges two sources: level and charging state from the power source, wear and time estimates from
// batteryInfo.
HelperBatterySnapshot HelperSystemSampler::powerSource()
{
    const BatteryDetails details = batteryInfo();
    HelperBatterySnapshot b;
    if (const std::optional<SC::PowerSource> source = SC::powerSource()) {
        b.present = true;
        b.level = source->level;
        b.charging = source->charging;
        b.onAC = source->onAC;
        // At most one of the two times is set. On mains power without charging, both stay empty.
        if (b.charging)
            b.timeToFullMinutes = details.minutesToFull;
        else if (!b.onAC)
            b.timeRemainingMinutes = details.minutesToEmpty;
    }
    // Copied even when no power source was found, so these fields can be filled while present is
    // false.
    b.fullyCharged = details.fullyCharged;
    b.health = details.health;
    b.cycles = details.cycles;
    return b;
}

HelperSystemSampler::VolumeReading HelperSystemSampler::rootVolume()
{
    const platform::Profile& profile = platform::Profile::current();
    // Starts from the profile's name, which stays unless a label that is not empty is found for
    // the device number that stat gives for the home folder.
    VolumeReading v { profile.defaultVolumeName, 0, 0, 0 };
    const Path home = profile.home();
    const std::optional<platform::VolumeSpace> space = platform::volumeSpace(home);
    if (!space)
        return v;
    v.total = space->total;
    v.available = space->available;
    v.used = space->used;
    struct stat st;
    if (::stat(home.c_str(), &st) == 0) {
        if (const auto label = labelOf(::major(st.st_dev), ::minor(st.st_dev)); label && !label->isEmpty())
            v.name = *label;
    }
    return v;
}

std::optional<double> virusDatabaseVersion(const QByteArray& header)
{
    static const QByteArray magic("ClamAV-VDB:");
    if (!header.startsWith(magic))
        return std::nullopt;
    // In "ClamAV-VDB:built:62:rest" the fields are the magic, "built" and "62", so index 2 is the
    // version. Fewer than three fields give none.
    const QList<QByteArray> fields = header.left(512).split(':');
    if (fields.size() < 3)
        return std::nullopt;
    return decimalOf(QString::fromLatin1(fields[2]));
}

std::optional<QString> HelperSystemSampler::xprotectVersion()
{
    // Versions are compared as numbers: 2180 beats 99, which a comparison of text would reverse. A
    // file that cannot be opened or parsed is passed over, and the others still count.
    std::optional<double> best;
    for (const QString& file : platform::Profile::current().protectionVersionFiles) {
        const Path path = platform::expandTemplate(file);
        std::optional<double> version;
        if (file.endsWith(QLatin1String(".plist"))) {
            const std::optional<QVariantMap> dict = platform::PropertyList::readDictionary(path);
            if (!dict)
                continue;
            const QVariant value = dict->value(QStringLiteral("Version"));
            // A property list may hold the version as a number or as text; other types leave it
            // empty.
            if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong)
                version = value.toDouble();
            else if (value.typeId() == QMetaType::QString)
                version = decimalOf(value.toString());
        } else {
            QFile f(QString::fromStdString(path.native()));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            version = virusDatabaseVersion(f.read(512));
        }
        if (version && (!best || *version > *best))
            best = version;
    }
    if (!best)
        return std::nullopt;
    return QString::asprintf("%.0f", *best);
}

qint64 HelperSystemSampler::allocatedSize(const Path& path)
{
    // The qv:: is needed: without it the name would resolve to this member, which would call
    // itself without end.
    return qv::allocatedSize(path);
}

HelperSystemSampler::TrashReading HelperSystemSampler::trashSnapshot()
{
    return trashSnapshot(platform::expandTemplate(platform::Profile::current().trashFolder));
}

HelperSystemSampler::TrashReading HelperSystemSampler::trashSnapshot(const Path& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    // errno must be read straight after opendir, before another call can change it. Only a missing
    // folder counts as accessible; a refused one does not.
    if (!dir)
        return { 0, 0, errno == ENOENT };
    TrashReading r;
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        // Skips exactly "." and ".."; names such as ".hidden" or "..x" are counted.
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        // A folder in the Trash adds one to the count, however much it holds.
        ++r.count;
        r.size += qv::allocatedSize(folder / n);
    }
    ::closedir(dir);
    return r;
}

QList<HelperBluetoothDevice> HelperSystemSampler::bluetoothDevices()
{
    // The status is not looked at: a run stopped at its limit still has its partial report read.
    const RunResult r = runToolBlocking(
        QStringLiteral("system_profiler"), { QStringLiteral("SPBluetoothDataType") }, bluetoothTimeout);
    return parseBluetoothDevices(QString::fromUtf8(r.output));
}

std::optional<QString> HelperSystemSampler::connectedVPN()
{
    const RunResult r
        = runToolBlocking(QStringLiteral("scutil"), { QStringLiteral("--nc"), QStringLiteral("list") }, vpnTimeout);
    // The status is ignored here as well; a failed launch leaves the output empty and that is what
    // gets parsed.
    return parseConnectedVPN(QString::fromUtf8(r.output));
}

QStringList HelperSystemSampler::excludedInterfacePrefixes()
{
    // These are matched with startsWith, so "ap" excludes every interface whose name begins with
    // those letters, not just "ap0".
    QStringList prefixes { QStringLiteral("lo"), QStringLiteral("utun"), QStringLiteral("awdl"), QStringLiteral("llw"),
        QStringLiteral("bridge"), QStringLiteral("ap"), QStringLiteral("gif"), QStringLiteral("stf"),
        QStringLiteral("anpi") };
    for (const QString& p : platform::Profile::current().networkExcludedPrefixes) {
        if (!prefixes.contains(p))
            prefixes << p;
    }
    return prefixes;
}

std::optional<QString> HelperSystemSampler::primaryInterfaceName()
{
    InterfaceSource source;
    {
        std::scoped_lock lock(interfaceSourceLock());
        // Copied under the lock and called after its release: a slow source then blocks nobody,
        // and a source that calls setInterfaceSource does not deadlock.
        source = interfaceSource();
    }
    const QList<InterfaceAddress> addresses = source ? source() : systemInterfaces();
    const QStringList excluded = excludedInterfacePrefixes();
    QStringList names;
    for (const InterfaceAddress& a : addresses) {
        if (a.name.isEmpty() || !a.ipv4 || !(a.flags & IFF_UP) || !(a.flags & IFF_RUNNING) || (a.flags & IFF_LOOPBACK))
            continue;
        if (std::any_of(excluded.cbegin(), excluded.cend(), [&](const QString& p) { return a.name.startsWith(p); }))
            continue;
        // Keeps the order of first appearance, which the last fallback below relies on.
        if (!names.contains(a.name))
            names << a.name;
    }
    if (names.isEmpty())
        return std::nullopt;
    // The interface of the default route stands where the other platform names its first Ethernet port.
    if (const std::optional<std::string> route = readProc("proc/net/route")) {
        const QStringList lines = QString::fromStdString(*route).split(QLatin1Char('\n'));
        // Starts at 1 to skip the heading line. Columns 1, 3 and 7 are destination, flags and
        // mask; zero destination and mask mark a default route. Flags are hexadecimal and bit 1
        // means the route is up, so "0003" passes. The interface must also have passed the filter
        // above, so a default route through an excluded tunnel is ignored. The first match wins;
        // metrics are not compared.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QStringList f = lines[i].split(QLatin1Char('\t'), Qt::SkipEmptyParts);
            if (f.size() < 8 || f[1] != QLatin1String("00000000") || f[7].trimmed() != QLatin1String("00000000"))
                continue;
            bool ok = false;
            const uint flags = f[3].toUInt(&ok, 16);
            if (ok && (flags & 1) && names.contains(f[0]))
                return f[0];
        }
    }
    if (names.contains(QLatin1String("en0")))
        return QStringLiteral("en0");
    return names.first();
}

HelperSystemSampler::NetworkDetailSample HelperSystemSampler::networkDetails()
{
    NetworkDetailSample s;
    // Asked before the interface lookup, so the VPN name is reported even when there is no primary
    // interface. The two commands run one after the other, and their time limits add up.
    s.vpnName = connectedVPN();
    const std::optional<QString> name = primaryInterfaceName();
    if (!name)
        return s;
    const RunResult r
        = runToolBlocking(QStringLiteral("ipconfig"), { QStringLiteral("getsummary"), *name }, summaryTimeout);
    const std::optional<HelperNetworkDetails> d = parseIPConfigSummary(QString::fromUtf8(r.output));
    s.interfaceName = *name;
    s.interfaceType = d ? d->interfaceType : QString();
    s.security = d ? d->security : QString();
    // Either sign is enough: a type that mentions wifi, or a security value that is not empty.
    s.isWiFi = s.interfaceType.toLower().contains(QLatin1String("wifi")) || !s.security.isEmpty();
    s.ssid = d ? d->ssid : std::nullopt;
    s.isConnected = d && d->isConnected;
    return s;
}

QList<HelperVolume> HelperSystemSampler::externalVolumes()
{
    QList<HelperVolume> out;
    QSet<QString> seen;
    for (const Mount& m : mounts()) {
        // Drops file systems without a device node, such as proc, tmpfs and network shares.
        if (m.source.rfind("/dev/", 0) != 0)
            continue;
        const std::string device = Path(m.source).filename().native();
        if (device.rfind("loop", 0) == 0 || device.rfind("zram", 0) == 0 || device.rfind("ram", 0) == 0)
            continue;
        const Path classEntry = platform::HostRoot::path("sys/class/block") / device;
        std::error_code ec;
        // The class entry is a link such as ../../devices/…/usb1/…/block/sdb/sdb1. Its text alone
        // shows the bus, and a device without such an entry is skipped.
        const Path link = std::filesystem::read_symlink(classEntry, ec);
        if (ec)
            continue;
        // The ".." parts are resolved on the text only, which keeps the path below the host root.
        Path devicePath = (classEntry.parent_path() / link).lexically_normal();
        // A partition's folder holds a "partition" file, while "removable" belongs to the whole
        // disk, so the path goes up from sdb1 to sdb.
        if (std::filesystem::exists(devicePath / "partition", ec))
            devicePath = devicePath.parent_path();
        const bool removable = platform::sysfs::readAttribute(devicePath / "removable").value_or("0") == "1";
        // Catches USB hard disks, which commonly report themselves as not removable.
        const bool onUsb = link.native().find("/usb") != std::string::npos;
        if (!removable && !onUsb)
            continue;
        const QString id = QString::fromStdString(m.mountPoint);
        // A device mounted in several places is listed once, under the first mount point in the
        // table.
        if (seen.contains(QString::fromStdString(m.source)))
            continue;
        seen.insert(QString::fromStdString(m.source));
        HelperVolume v;
        v.id = id;
        const std::optional<QString> label = labelOf(m.major, m.minor);
        // The name is the label, else the last part of the mount point, else the whole mount
        // point: "/" has no last part and is shown as "/".
        v.name = label && !label->isEmpty() ? *label : QFile::decodeName(Path(m.mountPoint).filename().c_str());
        if (v.name.isEmpty())
            v.name = id;
        // A volume whose space cannot be read is still listed, with zero sizes.
        if (const auto space = platform::volumeSpace(Path(m.mountPoint))) {
            v.total = space->total;
            v.free = space->available;
            v.used = space->used;
        }
        out.append(v);
    }
    return out;
}

} // namespace qv
