#pragma once

#include "platform/HardwareBridge.h"
#include "platform/HostRoot.h"
#include "support/TestTree.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace qv::test {

// A SMART / Health Information log page (512 bytes) with the fields the bridge reads.
struct LogPage {
    quint8 criticalWarning = 0;
    quint16 kelvin = 0;
    quint8 availableSpare = 100;
    quint8 spareThreshold = 10;
    quint8 percentageUsed = 0;
    quint64 unitsRead = 0;
    quint64 unitsWritten = 0;
    quint64 powerCycles = 0;
    quint64 powerOnHours = 0;
    quint64 unsafeShutdowns = 0;
    quint64 mediaErrors = 0;

    QByteArray bytes() const
    {
        QByteArray page(512, '\0');
        auto put64 = [&](int at, quint64 v) {
            for (int i = 0; i < 8; ++i)
                page[at + i] = char((v >> (8 * i)) & 0xFF);
            // The high half of every 128-bit counter is noise the bridge must ignore.
            for (int i = 8; i < 16; ++i)
                page[at + i] = char(0xA5);
        };
        page[0] = char(criticalWarning);
        page[1] = char(kelvin & 0xFF);
        page[2] = char(kelvin >> 8);
        page[3] = char(availableSpare);
        page[4] = char(spareThreshold);
        page[5] = char(percentageUsed);
        put64(32, unitsRead);
        put64(48, unitsWritten);
        put64(112, powerCycles);
        put64(128, powerOnHours);
        put64(144, unsafeShutdowns);
        put64(160, mediaErrors);
        return page;
    }
};

// Identify Controller data (4096 bytes) with its serial, model and firmware fields as given (raw bytes,
// padded with `fill`).
inline QByteArray identifyPage(
    const QByteArray& serial, const QByteArray& model, const QByteArray& firmware, char fill = ' ')
{
    QByteArray page(4096, '\0');
    auto put = [&](int at, int width, const QByteArray& text) {
        for (int i = 0; i < width; ++i)
            page[at + i] = i < text.size() ? text[i] : fill;
    };
    put(4, 20, serial);
    put(24, 40, model);
    put(64, 8, firmware);
    return page;
}

// Answers the bridge's admin commands from pages per controller ("nvme0"); a missing page fails with a
// controller status. Installed for the fixture's life; every command is kept for inspection.
class FakeNVMe {
public:
    struct Drive {
        std::optional<QByteArray> log;
        std::optional<QByteArray> identify;
    };
    struct Seen {
        std::string device;
        platform::NVMeAdminCommand command;
    };

    FakeNVMe()
    {
        platform::setNVMeAdminSubmit([this](const Path& device, int fd, platform::NVMeAdminCommand& c) {
            if (fd < 0)
                return 9;
            m_seen.push_back({ device.filename().native(), c });
            auto it = m_drives.find(device.filename().native());
            if (it == m_drives.end())
                return 0x4002; // invalid field
            const std::optional<QByteArray>& page
                = c.opcode == platform::nvmeGetLogPage ? it->second.log : it->second.identify;
            if (!page)
                return 0x4002;
            std::memcpy(c.data, page->constData(), std::min<size_t>(c.dataLength, size_t(page->size())));
            return 0;
        });
    }
    ~FakeNVMe() { platform::setNVMeAdminSubmit({}); }

    void set(const std::string& controller, Drive drive) { m_drives[controller] = std::move(drive); }
    const std::vector<Seen>& seen() const { return m_seen; }

private:
    std::map<std::string, Drive> m_drives;
    std::vector<Seen> m_seen;
};

// A manual clock for the sensor cache, installed for the fixture's life; the cache starts empty.
class FakeSensorClock {
public:
    FakeSensorClock()
    {
        platform::setSensorClock([this] { return m_now; });
        reset();
    }
    ~FakeSensorClock()
    {
        platform::setSensorClock({});
        reset();
    }
    void advance(double seconds) { m_now += seconds; }
    static void reset()
    {
        std::scoped_lock lock(platform::sensorMutex());
        resetHIDTemperatureCache();
    }

private:
    double m_now = 1000;
};

inline QString hardwareFixture(const QString& name)
{
    return fixturesDir() + QStringLiteral("/hardware/") + name;
}

// A writable host root: a copy of a fixture machine (or nothing) in a temporary folder.
class HostCopy {
public:
    explicit HostCopy(const QString& fixture = {})
    {
        if (!fixture.isEmpty())
            copy(hardwareFixture(fixture), m_dir.path());
    }
    Path root() const { return Path(m_dir.path().toStdString()); }
    Path path(const std::string& below) const { return root() / below; }
    void write(const std::string& below, const QByteArray& content) const
    {
        const Path p = path(below);
        QDir().mkpath(QString::fromStdString(p.parent_path().native()));
        QFile f(QString::fromStdString(p.native()));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write a fixture file");
        f.write(content);
    }
    void remove(const std::string& below) const { std::filesystem::remove_all(path(below)); }

private:
    static void copy(const QString& from, const QString& to)
    {
        std::filesystem::copy(from.toStdString(), to.toStdString(), std::filesystem::copy_options::recursive);
    }
    QTemporaryDir m_dir;
};

} // namespace qv::test
