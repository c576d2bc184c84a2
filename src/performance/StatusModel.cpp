/*
 * Keeps the status screen's figures current while sampling is on. A timer drives refresh(), which
 * builds a full sample and publishes it, while a separate coroutine loop fetches the process list
 * at its own pace. start() and stop() switch both together. Each loop shares a cancel flag with
 * the model, so it can end by itself even after the model is gone.
 */
#include "performance/StatusModel.h"

#include "platform/SystemCounters.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace qv {

namespace SC = platform::SystemCounters;

StatusModel& StatusModel::shared(DiskSource disk)
{
    static StatusModel* model = nullptr;
    if (!model) {
        Services services;
        services.disk = disk;
        // Lives until the program ends, like the application object it serves.
        model = new StatusModel(std::move(services));
    } else {
        // The new source is first asked at the next refresh(), not here.
        model->setDiskSource(std::move(disk));
    }
    return *model;
}

StatusModel::StatusModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_sampler(m_services.clock)
{
    if (m_services.disk) {
        if (const std::optional<DiskInfo> disk = m_services.disk())
            m_metrics.disk = *disk;
    }
}

StatusModel::~StatusModel()
{
    if (m_loopCancelled)
        *m_loopCancelled = true;
}

void StatusModel::start()
{
    if (m_timer)
        return;
    // Both readings are differences to the previous call. Reading them here and dropping the
    // result keeps the time spent stopped out of the first published sample.
    m_sampler.cpuUsage();
    m_sampler.networkSpeed();
    refresh();

    m_timer = new QTimer(this);
    m_timer->setInterval(m_services.sampleIntervalMs);
    // The sample runs as its own event, not inside the timer's callback; a tick queued before stop is dropped.
    connect(m_timer, &QTimer::timeout, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_timer)
                    refresh();
            },
            Qt::QueuedConnection);
    });
    m_timer->start();

    // A fresh flag for each loop: after a quick stop and start, the old loop still sees its own
    // flag set and ends, while the new one runs on.
    m_loopCancelled = std::make_shared<bool>(false);
    ++m_loopsStarted;
    // The returned task is dropped on purpose; a QCoro task starts at once and runs on without its
    // handle.
    processLoop(this, m_loopCancelled, m_services.topProcesses, m_services.processPauseMs);
    emit samplingChanged();
}

void StatusModel::stop()
{
    if (!m_timer && !m_loopCancelled)
        return;
    delete std::exchange(m_timer, nullptr);
    if (m_loopCancelled)
        *std::exchange(m_loopCancelled, nullptr) = true;
    emit samplingChanged();
}

void StatusModel::refresh()
{
    // Starts from the last sample, so the histories carry on and a battery or disk reading that
    // gives nothing leaves the earlier values in place.
    SystemMetrics m = m_metrics;
    m.cpu = m_sampler.cpuUsage();
    const SystemSampler::Memory memory = SystemSampler::memoryUsage();
    m.memoryUsed = memory.used;
    m.memoryTotal = memory.total;
    m.memoryRatio = memory.ratio;
    m.compressedMemory = SystemSampler::compressedMemory();
    m.swapUsed = SC::swapUsed();
    m.memoryPressureLevel = SC::memoryPressureLevel();
    const NetworkThroughput::Speed speed = m_sampler.networkSpeed();
    m.downSpeed = speed.down;
    m.upSpeed = speed.up;
    if (const std::optional<SC::PowerSource> power = SystemSampler::powerSource()) {
        m.batteryLevel = power->level;
        m.charging = power->charging;
        m.onAC = power->onAC;
    }
    if (const std::optional<SC::BatteryHealth> battery = SystemSampler::batteryInfo()) {
        m.batteryHealth = battery->health;
        m.batteryCycles = battery->cycles;
    }
    m.load = SystemSampler::loadAverage();
    if (m_services.disk) {
        if (const std::optional<DiskInfo> disk = m_services.disk())
            m.disk = *disk;
    }
    m.uptime = SC::uptime().value_or(0);
    SystemMetrics::append(m.cpuHistory, m.cpu);
    SystemMetrics::append(m.memoryHistory, m.memoryRatio);
    SystemMetrics::append(m.netHistory, SystemMetrics::netHistoryValue(m.downSpeed, m.upSpeed));
    m_metrics = std::move(m);
    emit metricsChanged();
}

// Static, with its arguments copied into the coroutine, so nothing here depends on the model
// staying alive. The pause begins after each answer, so reads of one loop never overlap.
QCoro::Task<void> StatusModel::processLoop(
    QPointer<StatusModel> model, std::shared_ptr<bool> cancelled, ProcessSource source, int pauseMs)
{
    while (!*cancelled) {
        QList<ProcessSample> rows = co_await source(processLimit);
        // The model may have been stopped or deleted during the wait, so both are checked before
        // it is touched.
        if (*cancelled || !model)
            co_return;
        model->setTopProcesses(std::move(rows));
        co_await QCoro::sleepFor(std::chrono::milliseconds(pauseMs));
    }
}

void StatusModel::setTopProcesses(QList<ProcessSample> rows)
{
    m_topProcesses = std::move(rows);
    emit topProcessesChanged();
}

} // namespace qv
