#include "platform/HardwareBridge.h"

#include "platform/HostRoot.h"
#include "platform/SysfsText.h"

#include <linux/nvme_ioctl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace qv::platform {

namespace {

constexpr size_t logPageSize = 512;
constexpr size_t identifySize = 4096;
constexpr uint64_t bytesPerDataUnit = 512000;
constexpr double refreshInterval = 60;
constexpr double refreshAfterMiss = 5;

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

NVMeAdminSubmit currentSubmit()
{
    std::scoped_lock lock(hookMutex());
    return submitSlot() ? submitSlot() : NVMeAdminSubmit(ioctlSubmit);
}

double now()
{
    std::function<double()> clock;
    {
        std::scoped_lock lock(hookMutex());
        clock = clockSlot();
    }
    if (clock)
        return clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<std::string> readSmallFile(const Path& path)
{
    return sysfs::readFile(path);
}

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
    if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix
        || name.substr(name.size() - suffix.size()) != suffix)
        return std::nullopt;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    unsigned long value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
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
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (std::optional<unsigned long> n = numberedName(name, prefix, suffix))
            found.emplace_back(*n, it->path());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return found;
}

uint64_t little64(const uint8_t* page, size_t offset)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | page[offset + size_t(i)];
    return value;
}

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
        if (!chipName && inputs.empty()) {
            folder = chip / "device";
            chipName = readSmallFile(folder / "name");
            inputs = numberedEntries(folder, "temp", "_input");
        }
        const std::string chipText(chipName ? trimmed(*chipName) : std::string_view());
        for (const auto& [index, input] : inputs) {
            std::optional<std::string> label = readSmallFile(folder / ("temp" + std::to_string(index) + "_label"));
            std::string labelText(label ? trimmed(*label) : std::string_view());
            if (labelText.empty())
                labelText = "temp" + std::to_string(index);
            std::string name = chipText.empty() ? labelText : chipText + " " + labelText;
            out.push_back({ std::string(cutAtCharacter(name, sizeof(QVRHIDSensor::name) - 1)), input });
        }
    }
    return out;
}

} // namespace

std::mutex& sensorMutex()
{
    static std::mutex m;
    return m;
}

void setNVMeAdminSubmit(NVMeAdminSubmit submit)
{
    std::scoped_lock lock(hookMutex());
    submitSlot() = std::move(submit);
}

void setSensorClock(std::function<double()> clock)
{
    std::scoped_lock lock(hookMutex());
    clockSlot() = std::move(clock);
}

} // namespace qv::platform

using namespace qv;
using namespace qv::platform;

extern "C" {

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

int32_t readNVMeSMART(NVMeSMARTRecord* record)
{
    if (!record)
        return -1;
    std::memset(record, 0, sizeof *record);
    const NVMeAdminSubmit submit = currentSubmit();

    for (const auto& [n, device] : numberedEntries(HostRoot::dev(), "nvme")) {
        // Opening a controller needs root; a refusal is a drive without health data for us.
        const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;

        uint8_t page[logPageSize] = {};
        NVMeAdminCommand log;
        log.opcode = nvmeGetLogPage;
        log.nsid = 0xFFFFFFFF;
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
        const unsigned kelvin = unsigned(page[1]) | (unsigned(page[2]) << 8);
        record->temperatureC = kelvin == 0 ? 0.0 : double(kelvin) - 273.15;
        record->availableSpare = page[3];
        record->spareThreshold = page[4];
        record->percentageUsed = page[5];
        record->bytesRead = little64(page, 32) * bytesPerDataUnit;
        record->bytesWritten = little64(page, 48) * bytesPerDataUnit;
        record->powerCycles = little64(page, 112);
        record->powerOnHours = little64(page, 128);
        record->unsafeShutdowns = little64(page, 144);
        record->mediaErrors = little64(page, 160);
        return 0;
    }
    setError(record, "no NVMe SMART capable disk");
    return -4;
}

void resetHIDTemperatureCache(void)
{
    SensorCache& cache = sensorCache();
    cache.cached = false;
    cache.sensors.clear();
    cache.lastRefresh = 0;
    cache.miss = false;
}

int32_t readHIDTemperatures(QVRHIDSensor* sensors, int32_t capacity)
{
    std::scoped_lock lock(sensorMutex());
    SensorCache& cache = sensorCache();
    const double t = now();
    const double since = t - cache.lastRefresh;
    if (!cache.cached || since >= refreshInterval || (cache.miss && since >= refreshAfterMiss)) {
        cache.lastRefresh = t;
        cache.sensors = listSensors();
        cache.cached = true;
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
    if (::close(fd) != 0 && result == 0)
        result = errno;
    return result;
}

} // extern "C"
