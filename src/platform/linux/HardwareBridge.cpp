/*
 * Reads drive health and temperatures on Linux and asks the kernel to drop its page cache. NVMe
 * health comes from admin commands sent to the controllers under /dev, ATA health from udisks2
 * over the system bus, and temperatures from hwmon files in sysfs. The NVMe submit function and
 * the sensor clock can be replaced, both under one hook mutex. An NVMe reading can also be written
 * as lines of text and parsed back strictly, to carry it out of another process. The list of
 * sensors is cached under its own mutex, while their values are read afresh on each call.
 */
#include "platform/HardwareBridge.h"

#include "platform/DBusObjects.h"

#include "platform/HostRoot.h"
#include "platform/SysfsText.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>
#include <QVariantMap>

#include <linux/nvme_ioctl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace qv::platform {

namespace {

constexpr size_t logPageSize = 512;
constexpr size_t identifySize = 4096;
// NVMe counts data in units of 1000 blocks of 512 bytes, so one unit is 512,000 bytes.
constexpr uint64_t bytesPerDataUnit = 512000;
constexpr double refreshInterval = 60;
// In seconds, like the interval above: the shorter wait applies once a listed sensor could not be
// read.
constexpr double refreshAfterMiss = 5;

// Guards both slots below. The function-local statics are built on first use, so a hook may be set
// during static initialisation of other code.
std::mutex& hookMutex()
{
    static std::mutex m;
    return m;
}

NVMeAdminSubmit& submitSlot()
{
    static NVMeAdminSubmit slot;
    return slot;
}

std::function<double()>& clockSlot()
{
    static std::function<double()> slot;
    return slot;
}

// The default submit function. It returns 0 on success, errno when the ioctl itself fails, and the
// controller's status otherwise, so callers test only for 0. The path is ignored because the
// descriptor is enough here.
int ioctlSubmit(const Path&, int fd, NVMeAdminCommand& command)
{
    nvme_admin_cmd cmd {};
    cmd.opcode = command.opcode;
    cmd.nsid = command.nsid;
    cmd.cdw10 = command.cdw10;
    cmd.addr = reinterpret_cast<uint64_t>(command.data);
    cmd.data_len = command.dataLength;
    const int rc = ::ioctl(fd, NVME_IOCTL_ADMIN_CMD, &cmd);
    return rc < 0 ? errno : rc; // a positive result is the controller's status
}

// Hands out a copy, so the commands run without the lock held and a reading in progress keeps its
// function even if the hook changes.
NVMeAdminSubmit currentSubmit()
{
    std::scoped_lock lock(hookMutex());
    return submitSlot() ? submitSlot() : NVMeAdminSubmit(ioctlSubmit);
}

double now()
{
    std::function<double()> clock;
    {
        // Copied under the lock but called after it is released: a clock that itself sets a hook
        // would otherwise deadlock.
        std::scoped_lock lock(hookMutex());
        clock = clockSlot();
    }
    if (clock)
        return clock();
    // The steady clock never jumps when the wall clock is adjusted, so the age of the sensor cache
    // stays meaningful.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<std::string> readSmallFile(const Path& path)
{
    return sysfs::readFile(path);
}

// The result is a view into the caller's text and is valid only as long as that text is. NUL bytes
// count as blank too.
std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\0'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// "name" followed only by digits: the number, else none.
std::optional<unsigned long> numberedName(std::string_view name, std::string_view prefix, std::string_view suffix = {})
{
    // The "<=" demands at least one character between prefix and suffix, and keeps the length
    // subtraction below from wrapping.
    if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix
        || name.substr(name.size() - suffix.size()) != suffix)
        return std::nullopt;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    unsigned long value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The digits must fill the whole middle part. With prefix "nvme", "nvme0" gives 0, but
    // "nvme0n1" stops at the "n" and is refused, which leaves namespaces out and controllers in.
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// Entries of `folder` named prefix<digits>suffix, in numeric order.
std::vector<std::pair<unsigned long, Path>> numberedEntries(
    const Path& folder, std::string_view prefix, std::string_view suffix = {})
{
    std::vector<std::pair<unsigned long, Path>> found;
    std::error_code ec;
    // An error ends the walk without being reported: a missing folder gives an empty list, and a
    // failure midway keeps the entries found so far.
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (std::optional<unsigned long> n = numberedName(name, prefix, suffix))
            found.emplace_back(*n, it->path());
    }
    // Sorting by number puts hwmon2 before hwmon10, which a sort by name would not.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return found;
}

// Reads eight bytes, least significant first, whatever the host's byte order: 01 02 followed by
// six zeros gives 0x0201, or 513. The caller must make sure that offset + 8 lies within the page.
uint64_t little64(const uint8_t* page, size_t offset)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | page[offset + size_t(i)];
    return value;
}

// The capacity must be at least 1, since capacity - 1 would wrap at 0. Longer text is cut at the
// byte limit and the result is always terminated.
void copyText(char* destination, size_t capacity, std::string_view text)
{
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}

void setError(NVMeSMARTRecord* record, const char* text)
{
    copyText(record->error, sizeof record->error, text);
}

// A sysfs text of the controller, without its newline and blank fill.
void sysfsText(const Path& controller, const char* attribute, char* destination, size_t capacity)
{
    std::optional<std::string> raw = readSmallFile(controller / attribute);
    // Emptied before the check, so an attribute that cannot be read leaves an empty string and not
    // an uninitialised buffer.
    destination[0] = '\0';
    if (!raw)
        return;
    std::string_view text = *raw;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    trimIdentifyString(destination, capacity, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// At most `limit` bytes of `text`, cut before a UTF-8 continuation byte would be split from its lead.
std::string_view cutAtCharacter(std::string_view text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    // The byte looked at is the first one dropped. For "ab°" (61 62 C2 B0) and a limit of 3, that
    // is B0, a continuation byte, so the cut moves back to 2 and leaves "ab".
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

// Millidegrees as the kernel writes them; none for "N/A", an empty file or anything but one integer.
std::optional<double> readMillidegrees(const Path& input)
{
    std::optional<std::string> raw = readSmallFile(input);
    if (!raw)
        return std::nullopt;
    std::string_view text = trimmed(*raw);
    if (text.empty())
        return std::nullopt;
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return double(value) / 1000.0;
}

struct SensorFile {
    std::string name; // already cut to what a record holds
    Path input;
};

// The sensor list and its age, to be used with sensorMutex held. lastRefresh is in the seconds of
// now(), and miss records that the last reading failed on at least one listed file.
struct SensorCache {
    bool cached = false;
    std::vector<SensorFile> sensors;
    double lastRefresh = 0;
    bool miss = false;
};

SensorCache& sensorCache()
{
    static SensorCache cache;
    return cache;
}

// Every temp*_input of every hwmon chip, chips and inputs in numeric order. Older drivers keep their
// attributes in the chip's device folder.
std::vector<SensorFile> listSensors()
{
    std::vector<SensorFile> out;
    for (const auto& [n, chip] : numberedEntries(HostRoot::sys() / "class" / "hwmon", "hwmon")) {
        Path folder = chip;
        std::optional<std::string> chipName = readSmallFile(folder / "name");
        std::vector<std::pair<unsigned long, Path>> inputs = numberedEntries(folder, "temp", "_input");
        // The device folder is tried only when the chip's own folder has neither a name nor
        // inputs, so a chip that merely lacks a name keeps its own inputs.
        if (!chipName && inputs.empty()) {
            folder = chip / "device";
            chipName = readSmallFile(folder / "name");
            inputs = numberedEntries(folder, "temp", "_input");
        }
        const std::string chipText(chipName ? trimmed(*chipName) : std::string_view());
        for (const auto& [index, input] : inputs) {
            std::optional<std::string> label = readSmallFile(folder / ("temp" + std::to_string(index) + "_label"));
            std::string labelText(label ? trimmed(*label) : std::string_view());
            // A missing or blank label falls back to the input's number. A chip "coretemp" with
            // label "Core 0" gives "coretemp Core 0"; without a label, input 1 gives "coretemp
            // temp1".
            if (labelText.empty())
                labelText = "temp" + std::to_string(index);
            std::string name = chipText.empty() ? labelText : chipText + " " + labelText;
            out.push_back({ std::string(cutAtCharacter(name, sizeof(QVRHIDSensor::name) - 1)), input });
        }
    }
    return out;
}

} // namespace

// Separate from the hook mutex because readHIDTemperatures holds it while now() takes the other
// one.
std::mutex& sensorMutex()
{
    static std::mutex m;
    return m;
}

// An empty function brings back the ioctl. A reading already under way finishes with the copy it
// took.
void setNVMeAdminSubmit(NVMeAdminSubmit submit)
{
    std::scoped_lock lock(hookMutex());
    submitSlot() = std::move(submit);
}

// An empty function brings back the steady clock. The cache keeps the lastRefresh taken from the
// former clock until it is refreshed or reset, so the two clocks' values may be compared in
// between.
void setSensorClock(std::function<double()> clock)
{
    std::scoped_lock lock(hookMutex());
    clockSlot() = std::move(clock);
}

// ---- The reader's text form

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// Hex keeps newlines and "=" in a drive's strings from breaking the line format: "Ab" becomes
// "4162". It stops at the first NUL or at the end of the field.
std::string hexOf(const char* field, size_t capacity)
{
    std::string out;
    for (size_t i = 0; i < capacity && field[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(field[i]);
        out += hexDigits[byte >> 4];
        out += hexDigits[byte & 0xF];
    }
    return out;
}

// Upper-case digits give -1, since hexOf writes only lower-case ones.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Fills a NUL-terminated field; false for odd or foreign digits, a NUL byte or more than the field holds.
bool hexInto(std::string_view hex, char* field, size_t capacity)
{
    // The last byte of the field is kept for the terminator, so a field of 16 bytes takes at most
    // 30 digits.
    if (hex.size() % 2 != 0 || hex.size() / 2 > capacity - 1)
        return false;
    size_t n = 0;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexValue(hex[i]);
        const int low = hexValue(hex[i + 1]);
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return false;
        field[n++] = char((high << 4) | low);
    }
    field[n] = '\0';
    return true;
}

// Accepts the text only if the number uses all of it and fits T: "12x", " 12", "+12" and an empty
// string all fail.
template <typename T> bool numberInto(std::string_view text, T& value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Holds one record field's key with its writer and reader side by side, so that the two directions
// cannot drift apart.
struct TextField {
    const char* key;
    std::function<std::string(const NVMeSMARTRecord&)> write;
    std::function<bool(std::string_view, NVMeSMARTRecord&)> read;
};

template <typename T> TextField numberField(const char* key, T NVMeSMARTRecord::*member)
{
    return { key, [member](const NVMeSMARTRecord& r) { return std::to_string(r.*member); },
        [member](std::string_view text, NVMeSMARTRecord& r) { return numberInto(text, r.*member); } };
}

template <size_t N> TextField textField(const char* key, char (NVMeSMARTRecord::*member)[N])
{
    return { key, [member](const NVMeSMARTRecord& r) { return hexOf(r.*member, N); },
        [member](std::string_view text, NVMeSMARTRecord& r) { return hexInto(text, r.*member, N); } };
}

// The one table behind both nvmeReadingText and nvmeReadingFromText. A new record field travels
// only once it has a row here. Since the parser refuses unknown and absent keys alike, writer and
// reader must be built with the same rows; their order affects only the output.
const std::vector<TextField>& textFields()
{
    static const std::vector<TextField> fields = {
        numberField("ok", &NVMeSMARTRecord::ok),
        textField("error", &NVMeSMARTRecord::error),
        textField("model", &NVMeSMARTRecord::model),
        textField("serial", &NVMeSMARTRecord::serial),
        textField("firmware", &NVMeSMARTRecord::firmware),
        numberField("criticalWarning", &NVMeSMARTRecord::criticalWarning),
        { "temperatureC",
            [](const NVMeSMARTRecord& r) {
                char buffer[64];
                // Seventeen significant digits are enough to bring a finite double back bit for
                // bit, where fewer could change its last digits.
                std::snprintf(buffer, sizeof buffer, "%.17g", r.temperatureC);
                return std::string(buffer);
            },
            [](std::string_view text, NVMeSMARTRecord& r) {
                // from_chars for doubles reads the C locale's form, as written above.
                double value = 0;
                auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
                // from_chars also accepts "inf" and "nan", so finiteness needs a check of its own.
                if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
                    return false;
                r.temperatureC = value;
                return true;
            } },
        numberField("availableSpare", &NVMeSMARTRecord::availableSpare),
        numberField("spareThreshold", &NVMeSMARTRecord::spareThreshold),
        numberField("percentageUsed", &NVMeSMARTRecord::percentageUsed),
        numberField("bytesWritten", &NVMeSMARTRecord::bytesWritten),
        numberField("bytesRead", &NVMeSMARTRecord::bytesRead),
        numberField("powerOnHours", &NVMeSMARTRecord::powerOnHours),
        numberField("powerCycles", &NVMeSMARTRecord::powerCycles),
        numberField("unsafeShutdowns", &NVMeSMARTRecord::unsafeShutdowns),
        numberField("mediaErrors", &NVMeSMARTRecord::mediaErrors),
    };
    return fields;
}

} // namespace

constexpr std::string_view readingBegins = "drivehealth 1\n";
// Starts with the newline that closes the last field's line, so the writer adds none after that
// field and "end" is matched only as a whole line.
constexpr std::string_view readingEnds = "\nend\n";

// Writes the result first, then every field, even those of a failed reading, because the parser
// insists on the full set. The start looks like "drivehealth 1", "result=0", "ok=1", each on its
// own line.
std::string nvmeReadingText(int32_t result, const NVMeSMARTRecord& record)
{
    std::string out(readingBegins);
    out += "result=" + std::to_string(result);
    for (const TextField& field : textFields())
        out += "\n" + std::string(field.key) + "=" + field.write(record);
    out += readingEnds;
    return out;
}

// Gives either a complete reading or none; a partly filled record is never returned. Lines may
// come in any order, and empty ones are skipped.
std::optional<NVMeSMARTReading> nvmeReadingFromText(std::string_view output)
{
    // The process's other output (a library's warning on its error stream) may stand around the reading.
    const size_t begin = output.find(readingBegins);
    // The header must stand at the start of the output or just after a newline. Only its first
    // occurrence is considered.
    if (begin == std::string_view::npos || (begin > 0 && output[begin - 1] != '\n'))
        return std::nullopt;
    std::string_view text = output.substr(begin + readingBegins.size());
    const size_t end = text.find(readingEnds);
    if (end == std::string_view::npos)
        return std::nullopt;
    text = text.substr(0, end);
    NVMeSMARTReading reading;
    // The keys are views into the output, which outlives this set.
    std::set<std::string_view> seen;
    const std::vector<TextField>& fields = textFields();
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (line.empty())
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        // A key given twice is refused, since it would be unclear which value holds.
        if (!seen.insert(key).second)
            return std::nullopt;
        if (key == "result") {
            if (!numberInto(value, reading.result))
                return std::nullopt;
            continue;
        }
        const auto field = std::find_if(
            fields.begin(), fields.end(), [key](const TextField& f) { return key == std::string_view(f.key); });
        if (field == fields.end() || !field->read(value, reading.record))
            return std::nullopt;
    }
    // Unknown and repeated keys have already been refused, so the count alone proves that every
    // field was present. The extra one is "result", which has no row in the table.
    if (seen.size() != fields.size() + 1)
        return std::nullopt;
    return reading;
}

// ---- ATA drives through udisks2

namespace {

constexpr int busTimeoutMs = 3000;
const QString udisksService = QStringLiteral("org.freedesktop.UDisks2");
const QString driveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString ataInterface = QStringLiteral("org.freedesktop.UDisks2.Drive.Ata");

// An address in the environment wins. Without one, the real bus is used only when the host root is
// "/", because it would otherwise describe the running machine and not the tree being read.
std::optional<QDBusConnection> systemBus()
{
    const QString address = qEnvironmentVariable("QUILLOTAVER_SYSTEM_BUS_ADDRESS");
    if (!address.isEmpty()) {
        // Qt keeps connections by name and returns the existing one when a name is used again.
        // With the address in the name, each address gets its own connection.
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("quillotaver-system:") + address);
        return bus.isConnected() ? std::optional<QDBusConnection>(bus) : std::nullopt;
    }
    if (HostRoot::root() != Path("/"))
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::systemBus();
    return bus.isConnected() ? std::optional<QDBusConnection>(bus) : std::nullopt;
}

// The reply's first value; none on an error, a time-out or an empty reply.
std::optional<QVariant> callService(QDBusConnection& bus, const QString& path, const QString& interface,
    const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(udisksService, path, interface, method);
    message.setArguments(arguments);
    message.setAutoStartService(false); // "when it runs": never start the service for a reading
    // Blocks the calling thread for up to three seconds, and readUDisksAtaSmart makes one such
    // call for the object list and one more per drive.
    const QDBusMessage reply = bus.call(message, QDBus::Block, busTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first();
}

std::optional<ManagedObjects> managedObjects(QDBusConnection& bus)
{
    const std::optional<QVariant> reply = callService(bus, QStringLiteral("/org/freedesktop/UDisks2"),
        QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
    if (!reply)
        return std::nullopt;
    return decodeManagedObjects(*reply);
}

// SmartGetAttributes: a(ysqiiixia{sv}); an empty table when the call fails.
QList<AtaSmartAttribute> smartAttributes(QDBusConnection& bus, const QString& object)
{
    QList<AtaSmartAttribute> out;
    const std::optional<QVariant> reply
        = callService(bus, object, ataInterface, QStringLiteral("SmartGetAttributes"), { QVariantMap() });
    // Qt leaves a structure it has no registered type for as a QDBusArgument. The signature is
    // compared before reading, as the extraction below relies on exactly these types in this
    // order.
    if (!reply || reply->metaType() != QMetaType::fromType<QDBusArgument>())
        return out;
    const QDBusArgument arg = reply->value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a(ysqiiixia{sv})"))
        return out;
    arg.beginArray();
    while (!arg.atEnd()) {
        uchar id = 0;
        ushort flags = 0;
        int value = -1;
        int worst = -1;
        int threshold = -1;
        qlonglong pretty = 0;
        int unit = 0;
        QString name;
        QVariantMap expansion;
        arg.beginStructure();
        // Flags and expansion are read only to move past them; they are not part of the result.
        arg >> id >> name >> flags >> value >> worst >> threshold >> pretty >> unit >> expansion;
        arg.endStructure();
        out.append({ int(id), name, value, worst, threshold, pretty, unit });
    }
    arg.endArray();
    return out;
}

} // namespace

QList<AtaSmartDrive> readUDisksAtaSmart()
{
    QList<AtaSmartDrive> drives;
    std::optional<QDBusConnection> bus = systemBus();
    if (!bus)
        return drives;
    const std::optional<ManagedObjects> objects = managedObjects(*bus);
    if (!objects)
        return drives;
    for (auto it = objects->cbegin(); it != objects->cend(); ++it) {
        const QVariantMap ata = it.value().value(ataInterface);
        // An object without the ATA interface gives an empty map, whose missing values read as
        // false, so it is skipped here as well. An update time of 0 means that udisks has not read
        // the SMART data yet.
        if (!ata.value(QStringLiteral("SmartSupported")).toBool() || !ata.value(QStringLiteral("SmartEnabled")).toBool()
            || ata.value(QStringLiteral("SmartUpdated")).toULongLong() == 0)
            continue;
        const QVariantMap drive = it.value().value(driveInterface);
        AtaSmartDrive d;
        d.object = it.key();
        d.model = drive.value(QStringLiteral("Model")).toString();
        d.serial = drive.value(QStringLiteral("Serial")).toString();
        d.revision = drive.value(QStringLiteral("Revision")).toString();
        d.removable = drive.value(QStringLiteral("Removable")).toBool();
        d.failing = ata.value(QStringLiteral("SmartFailing")).toBool();
        d.temperatureKelvin = ata.value(QStringLiteral("SmartTemperature")).toDouble();
        d.powerOnSeconds = ata.value(QStringLiteral("SmartPowerOnSeconds")).toULongLong();
        d.attributesFailing = ata.value(QStringLiteral("SmartNumAttributesFailing")).toInt();
        d.badSectors = ata.value(QStringLiteral("SmartNumBadSectors")).toLongLong();
        // If this call fails the drive is still listed, with its summary values and an empty
        // table.
        d.attributes = smartAttributes(*bus, it.key());
        drives.append(std::move(d));
    }
    // The map is in path order already; a stable sort brings the fixed drives to the front.
    std::stable_sort(drives.begin(), drives.end(),
        [](const AtaSmartDrive& a, const AtaSmartDrive& b) { return !a.removable && b.removable; });
    return drives;
}

} // namespace qv::platform

using namespace qv;
using namespace qv::platform;

extern "C" {

// Copies a fixed-width text that need not be terminated, dropping leading spaces and trailing
// spaces or NULs. The eight bytes "  AB12  " with a capacity of 4 give "AB1". A null source gives
// an empty string; a null destination or a capacity of 0 does nothing.
void trimIdentifyString(char* destination, size_t capacity, const uint8_t* source, size_t length)
{
    if (!destination || capacity == 0)
        return;
    size_t end = source ? length : 0;
    while (end > 0 && (source[end - 1] == 0 || source[end - 1] == ' '))
        --end;
    size_t begin = 0;
    while (begin < end && source[begin] == ' ')
        ++begin;
    const size_t n = std::min(end - begin, capacity - 1);
    if (n > 0)
        std::memcpy(destination, source + begin, n);
    destination[n] = '\0';
}

// Fills the record from the first controller, in numeric order, that returns its health page, and
// gives 0. Otherwise it returns nvmeNeedsAdministrator if at least one controller was refused for
// lack of rights, or -4 if none was; both leave a text in record->error. A null record gives -1.
int32_t readNVMeSMART(NVMeSMARTRecord* record)
{
    if (!record)
        return -1;
    std::memset(record, 0, sizeof *record);
    const NVMeAdminSubmit submit = currentSubmit();
    bool refused = false;

    for (const auto& [n, device] : numberedEntries(HostRoot::dev(), "nvme")) {
        // Opening a controller needs root; a refusal is a drive an administrator could read.
        const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // Remembered across the loop, since a later controller may still answer; the refusal
            // matters only when none does.
            refused = refused || errno == EACCES || errno == EPERM;
            continue;
        }

        uint8_t page[logPageSize] = {};
        NVMeAdminCommand log;
        log.opcode = nvmeGetLogPage;
        log.nsid = 0xFFFFFFFF;
        // The upper half holds the number of dwords less one: 512 / 4 - 1 = 127, so the whole
        // value is 0x007F0002.
        log.cdw10 = 0x02 | (uint32_t(logPageSize / 4 - 1) << 16); // SMART / Health Information, whole dwords
        log.data = page;
        log.dataLength = logPageSize;
        if (submit(device, fd, log) != 0) {
            ::close(fd);
            continue;
        }

        char model[64];
        char serial[32];
        char firmware[16];
        const Path controller = HostRoot::sys() / "class" / "nvme" / device.filename();
        // The sysfs texts serve as a fallback. They are read first because a successful Identify
        // below overwrites all three.
        sysfsText(controller, "model", model, sizeof model);
        sysfsText(controller, "serial", serial, sizeof serial);
        sysfsText(controller, "firmware_rev", firmware, sizeof firmware);

        std::vector<uint8_t> identify(identifySize, 0);
        NVMeAdminCommand id;
        id.opcode = nvmeIdentify;
        id.nsid = 0;
        id.cdw10 = 1; // CNS 1: the controller's data
        id.data = identify.data();
        id.dataLength = identifySize;
        if (submit(device, fd, id) == 0) {
            // Identify data has fixed-width fields: 20 bytes of serial from offset 4, 40 of model
            // from 24 and 8 of firmware from 64. Each buffer above has room for its field and a
            // terminator.
            trimIdentifyString(serial, sizeof serial, identify.data() + 4, 20);
            trimIdentifyString(model, sizeof model, identify.data() + 24, 40);
            trimIdentifyString(firmware, sizeof firmware, identify.data() + 64, 8);
        }
        ::close(fd);

        record->ok = 1;
        copyText(record->model, sizeof record->model, model);
        copyText(record->serial, sizeof record->serial, serial);
        copyText(record->firmware, sizeof record->firmware, firmware);

        record->criticalWarning = page[0];
        // The temperature is in whole kelvins, low byte first: 2C 01 is 300 K, or 26.85 °C. A raw
        // 0 is stored as 0.0 and not as -273.15.
        const unsigned kelvin = unsigned(page[1]) | (unsigned(page[2]) << 8);
        record->temperatureC = kelvin == 0 ? 0.0 : double(kelvin) - 273.15;
        record->availableSpare = page[3];
        record->spareThreshold = page[4];
        record->percentageUsed = page[5];
        // The counters from here on are 16 bytes wide in the page, and the low eight are taken.
        // 2,000 data units make 1,024,000,000 bytes.
        record->bytesRead = little64(page, 32) * bytesPerDataUnit;
        record->bytesWritten = little64(page, 48) * bytesPerDataUnit;
        record->powerCycles = little64(page, 112);
        record->powerOnHours = little64(page, 128);
        record->unsafeShutdowns = little64(page, 144);
        record->mediaErrors = little64(page, 160);
        return 0;
    }
    if (refused) {
        setError(record, "NVMe controller needs administrator rights");
        return nvmeNeedsAdministrator;
    }
    setError(record, "no NVMe SMART capable disk");
    return -4;
}

// Takes no lock of its own, because readHIDTemperatures calls it with sensorMutex held and that
// mutex is not recursive. Other callers must hold the mutex themselves.
void resetHIDTemperatureCache(void)
{
    SensorCache& cache = sensorCache();
    cache.cached = false;
    cache.sensors.clear();
    cache.lastRefresh = 0;
    cache.miss = false;
}

// Writes up to capacity readings and returns how many were written. With a null array it returns
// how many sensors can be read now, which a caller can use to size the array.
int32_t readHIDTemperatures(QVRHIDSensor* sensors, int32_t capacity)
{
    std::scoped_lock lock(sensorMutex());
    SensorCache& cache = sensorCache();
    const double t = now();
    const double since = t - cache.lastRefresh;
    // Listing is repeated after 60 seconds, or after 5 if the last pass missed a sensor. With a
    // list made at 0 s and a miss at 2 s, a call at 4 s keeps the list and one at 5 s makes it
    // anew.
    if (!cache.cached || since >= refreshInterval || (cache.miss && since >= refreshAfterMiss)) {
        cache.lastRefresh = t;
        cache.sensors = listSensors();
        cache.cached = true;
        // An empty list is not kept, so the next call looks again at once and finds a driver
        // loaded in the meantime.
        if (cache.sensors.empty())
            resetHIDTemperatureCache();
    }
    if (!cache.cached)
        return 0;

    const int32_t room = sensors ? std::max<int32_t>(capacity, 0) : 0;
    int32_t count = 0;
    cache.miss = false;
    for (const SensorFile& sensor : cache.sensors) {
        std::optional<double> value = readMillidegrees(sensor.input);
        if (!value) {
            // The sensor is left out of this reading but stays in the list. The loop goes on past
            // a full array, so a miss further down is noticed too.
            cache.miss = true;
            continue;
        }
        if (sensors && count < room) {
            QVRHIDSensor& out = sensors[count];
            std::memset(out.name, 0, sizeof out.name);
            std::memcpy(out.name, sensor.name.data(), std::min(sensor.name.size(), sizeof out.name - 1));
            out.value = *value;
        }
        ++count;
    }
    return sensors ? std::min(count, room) : count;
}

// Returns 0 or an errno value. The sync comes first because the kernel drops only clean pages;
// unwritten data would stay in memory. Writing to this control normally needs root, so an ordinary
// user gets the error from open.
int32_t purgeMemory(void)
{
    ::sync();
    const Path control = HostRoot::proc() / "sys" / "vm" / "drop_caches";
    const int fd = ::open(control.c_str(), O_WRONLY | O_CLOEXEC | O_TRUNC);
    if (fd < 0)
        return errno;
    int32_t result = 0;
    if (::write(fd, "1", 1) != 1)
        result = errno ? errno : EIO;
    // An error from close counts only when the write went well, so the first failure is the one
    // reported.
    if (::close(fd) != 0 && result == 0)
        result = errno;
    return result;
}

} // extern "C"
