#pragma once

#include "core/DiskInfo.h"
#include "performance/ProcessSample.h"
#include "performance/SystemMetrics.h"
#include "performance/SystemSampler.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace qv {

// The live figures of the status screen on the GUI thread: one sample every 1.5 s (processor, memory, swap,
// pressure, network, battery, load, disk, uptime, with 40-value histories) and the five busiest processes,
// read again 4 s after each answer. It samples only between start and stop; the screen decides when. Every
// reading but the process list is taken on the GUI thread (small kernel files); the process list runs as a
// child process and its answer is dropped when it arrives after stop.
class StatusModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool sampling READ isSampling NOTIFY samplingChanged)
    Q_PROPERTY(bool statusVisible READ statusVisible WRITE setStatusVisible)

public:
    // The home volume's figures, measured again; none keeps the previous ones (the host is gone).
    using DiskSource = std::function<std::optional<DiskInfo>()>;
    using ProcessSource = std::function<QCoro::Task<QList<ProcessSample>>(int limit)>;

    struct Services {
        DiskSource disk;
        ProcessSource topProcesses = &SystemSampler::topProcesses;
        SystemSampler::Clock clock = SystemSampler::steadyClock();
        int sampleIntervalMs = 1500;
        int processPauseMs = 4000;
    };

    static constexpr int processLimit = 5;

    // The one model of the program, created at the first call with that disk source; every call makes `disk`
    // the source from then on.
    static StatusModel& shared(DiskSource disk);

    explicit StatusModel(Services services, QObject* parent = nullptr);
    ~StatusModel() override;

    const SystemMetrics& metrics() const { return m_metrics; }
    const QList<ProcessSample>& topProcesses() const { return m_topProcesses; }
    bool isSampling() const { return m_timer != nullptr; }
    bool statusVisible() const { return m_statusVisible; }
    void setStatusVisible(bool visible) { m_statusVisible = visible; }
    void setDiskSource(DiskSource disk) { m_services.disk = std::move(disk); }

    // Primes the two difference readings, takes a sample at once, then starts the timer and the process
    // loop. Does nothing while sampling.
    void start();
    // Ends the timer and the process loop; a reading under way is dropped. Does nothing when stopped.
    void stop();
    // One sample, published with one assignment.
    void refresh();

    // ---- For tests: the timer while sampling (else null), and the process loops started so far.
    QTimer* sampleTimer() const { return m_timer; }
    int processLoopsStarted() const { return m_loopsStarted; }

signals:
    void metricsChanged();
    void topProcessesChanged();
    void samplingChanged();

private:
    static QCoro::Task<void> processLoop(
        QPointer<StatusModel> model, std::shared_ptr<bool> cancelled, ProcessSource source, int pauseMs);
    void setTopProcesses(QList<ProcessSample> rows);

    Services m_services;
    SystemMetrics m_metrics;
    QList<ProcessSample> m_topProcesses;
    SystemSampler m_sampler;
    QTimer* m_timer = nullptr;
    std::shared_ptr<bool> m_loopCancelled; // the running loop's flag; null when none runs
    bool m_statusVisible = false;
    int m_loopsStarted = 0;
};

} // namespace qv
