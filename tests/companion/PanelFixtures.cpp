/*
 * Builds two fixed panel states for tests, one with every section filled and one with many parts
 * left at their defaults. Nothing is computed from anything else: the scores, factor texts and
 * recommendations are literals written to suit the figures, so a changed figure needs its text
 * changed by hand.
 */
#include "PanelFixtures.h"

namespace qv::test {

PanelState busyState()
{
    PanelState s;
    auto& d = s.sections.disk;
    d.volumeName = QStringLiteral("Macintosh HD");
    // Free and used add up to the total, 42 + 458 = 500 GB. The disk factor below quotes the same
    // state: 42 / 500 is 8.4%, written as 8%.
    d.total = 500'000'000'000;
    d.free = 42'000'000'000;
    d.used = 458'000'000'000;
    d.trashCount = 37;
    d.trashSize = 1'800'000'000;
    DiskHealthInfo health;
    health.model = QStringLiteral("Samsung SSD 980 PRO 1TB");
    health.temperatureC = 41;
    health.percentageUsed = 4;
    health.availableSpare = 100;
    health.spareThreshold = 10;
    health.bytesWritten = 38'400'000'000'000;
    health.powerOnHours = 2311;
    d.health = health;

    auto& m = s.sections.memory;
    // Used and available make the total, 12.9 + 3.1 = 16 GB, and 12.9 / 16 gives the 81% in the
    // memory factor.
    m.total = 16'000'000'000;
    m.used = 12'900'000'000;
    m.systemBytes = 4'100'000'000;
    m.appBytes = 8'200'000'000;
    m.availableBytes = 3'100'000'000;
    m.compressed = 1'200'000'000;
    m.swapUsed = 600'000'000;
    m.pressure = HelperMemoryPressure::warning;

    auto& b = s.sections.battery;
    b.present = true;
    // Charge and battery health are fractions, 0.18 for 18%, unlike the whole percentages in the
    // disk health above.
    b.level = 0.18;
    b.health = 0.86;
    b.cycles = 312;
    b.temperatureC = 31.4;
    b.timeRemainingMinutes = 125;

    auto& c = s.sections.cpu;
    c.usage = 0.43;
    // The last sample equals the current usage, 0.43; quietState() keeps the same rule with 0.07.
    c.history = { 0.12, 0.2, 0.35, 0.3, 0.52, 0.61, 0.4, 0.38, 0.45, 0.7, 0.66, 0.43 };
    c.temperature = CPUTemperatureReading { 52.3, 63.8, 8 };
    c.thermal = ThermalPressure::fair;
    // In seconds: 259200 + 18000 = 277200, the 3 days and 5 hours named in the uptime factor.
    c.uptime = 3 * 86400 + 5 * 3600;

    auto& n = s.sections.network;
    n.download = 2'300'000;
    n.upload = 180'000;
    n.history = { 0.02, 0.05, 0.1, 0.08, 0.3, 0.12, 0.09, 0.2, 0.15, 0.11 };
    n.interfaceName = QStringLiteral("wlan0");
    n.ssid = QStringLiteral("Quillotaver-5G");
    n.security = QStringLiteral("WPA2 Personal");
    n.isWiFi = true;
    n.isConnected = true;
    // Relative to now, so the connection is about 2 h 1 min 40 s old whenever a test runs. As a
    // result, two calls of this function do not return equal states.
    n.connectedSince = QDateTime::currentDateTimeUtc().addSecs(-7300);
    n.speedTest = HelperSpeedTestResult { 312.44, 41.06, QDateTime::currentDateTimeUtc() };

    auto& v = s.sections.devices;
    // In each volume the last two sizes add up to the first, such as 760 + 1240 = 2000 GB. The
    // second name is too long for one line and, as its own text says, must not widen a row of the
    // panel.
    v.volumes = { { QStringLiteral("/media/u/Backup"), QStringLiteral("Backup"), 2'000'000'000'000, 760'000'000'000,
                      1'240'000'000'000 },
        { QStringLiteral("/media/u/Long"),
            QStringLiteral("一个名字非常非常长的外接卷，它的名字长到一行放不下也不应撑宽面板的任何一行"),
            64'000'000'000, 60'000'000'000, 4'000'000'000 } };
    v.externalDisplayCount = 1;
    // Covers both kinds of device: a connected one with two batteries, and a paired one that is
    // not connected and has an empty battery map.
    v.bluetooth = { { QStringLiteral("connected-AirPods"), QStringLiteral("AirPods Pro"), true,
                        { { QStringLiteral("左耳"), 15 }, { QStringLiteral("右耳"), 80 } } },
        { QStringLiteral("paired-Keyboard"), QStringLiteral("Keyboard K380"), false, {} } };

    s.sections.protection.xprotectVersion = QStringLiteral("5287");
    s.sections.protection.fullDiskAccessGranted = false;

    s.health.score = 71;
    s.health.tier = HelperHealthTier::fair;
    s.health.factors = {
        { QStringLiteral("disk"), QStringLiteral("磁盘空间偏低"),
            QStringLiteral("剩余 42 GB（8%），建议保持在 15% 以上"), HelperFactorStatus::warning },
        { QStringLiteral("memory"), QStringLiteral("内存压力偏高"), QStringLiteral("内存占用 81%"),
            HelperFactorStatus::warning },
        { QStringLiteral("uptime"), QStringLiteral("运行状态稳定"), QStringLiteral("已运行 3 天 5 小时"),
            HelperFactorStatus::good },
        { QStringLiteral("fda"), QStringLiteral("未获得完全磁盘访问权限"), QStringLiteral("部分受保护目录不会被扫描"),
            HelperFactorStatus::critical },
    };
    // The button title and its action are set together or both left out, as in the last entry,
    // which only informs. The trash text repeats the 37 items and 1.8 GB from the disk section.
    s.recommendations = {
        { QStringLiteral("trash"), QStringLiteral("trash"), QStringLiteral("废纸篓占用较多空间"),
            QStringLiteral("废纸篓中有 37 项，约 1.8 GB"), QStringLiteral("清空废纸篓"),
            HelperRecommendation::Action::emptyTrash },
        { QStringLiteral("memory"), QStringLiteral("memorychip"), QStringLiteral("内存压力偏高"),
            QStringLiteral("可释放可回收内存，或关闭占用较高的应用"), QStringLiteral("释放内存"),
            HelperRecommendation::Action::freeMemory },
        { QStringLiteral("uptime"), QStringLiteral("clock"), QStringLiteral("已连续运行 8 天 2 小时"),
            QStringLiteral("适时重启有助于释放系统缓存并保持流畅"), std::nullopt, std::nullopt },
    };
    // Each list is written in descending order of its own measure. Firefox keeps pid 4101
    // throughout but has 1.9 GB here and 3.9 GB in the memory list, so a test can tell which list
    // a row came from.
    s.appsByCPU = { { 4101, QStringLiteral("Firefox"), 38.2, 1'900'000'000, 7.1, 0 },
        { 4102, QStringLiteral("Code"), 12.5, 900'000'000, 2.0, 0 },
        { 4103, QStringLiteral("Terminal"), 3.14159, 120'000'000, 0.3, 0 } };
    s.appsByMemory = { { 4101, QStringLiteral("Firefox"), 38.2, 3'900'000'000, 7.1, 0 },
        { 4102, QStringLiteral("Code"), 12.5, 900'000'000, 2.0, 0 } };
    s.appsByPower = { { 4101, QStringLiteral("Firefox"), 38.2, 1'900'000'000, 12.345, 0 },
        { 4102, QStringLiteral("Code"), 12.5, 900'000'000, 2.0, 0 } };
    return s;
}

PanelState quietState()
{
    // Battery, devices, disk health and speed test are not touched here and keep the defaults of
    // PanelState.
    PanelState s;
    auto& d = s.sections.disk;
    d.volumeName = QStringLiteral("root");
    d.total = 250'000'000'000;
    d.free = 131'000'000'000;
    d.used = 119'000'000'000;
    auto& m = s.sections.memory;
    // 3.0 + 6.4 = 9.4 GB used, and 9.4 / 23 is the 41% in the memory factor.
    m.total = 23'000'000'000;
    m.used = 9'400'000'000;
    m.systemBytes = 3'000'000'000;
    m.appBytes = 6'400'000'000;
    m.availableBytes = 13'600'000'000;
    m.pressure = HelperMemoryPressure::normal;
    s.sections.cpu.usage = 0.07;
    s.sections.cpu.history = { 0.05, 0.08, 0.07, 0.06, 0.09, 0.07 };
    s.sections.cpu.uptime = 4 * 3600 + 12 * 60;
    s.sections.network.interfaceName = QStringLiteral("eth0");
    s.sections.network.isConnected = true;
    s.sections.network.download = 800;
    s.health.score = 100;
    s.health.tier = HelperHealthTier::excellent;
    s.health.factors = { { QStringLiteral("disk"), QStringLiteral("磁盘空间充足"), QStringLiteral("剩余 131 GB"),
                             HelperFactorStatus::good },
        { QStringLiteral("memory"), QStringLiteral("内存压力正常"), QStringLiteral("内存占用 41%"),
            HelperFactorStatus::good },
        { QStringLiteral("uptime"), QStringLiteral("运行状态稳定"), QStringLiteral("已运行 4 小时 12 分"),
            HelperFactorStatus::good } };
    return s;
}

} // namespace qv::test
