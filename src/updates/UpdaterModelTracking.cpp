// The store download tracking of UpdaterModel: snapshot passes, the time-left estimate, the polling and the
// fresh check once an installation is seen.
#include "updates/UpdaterModel.h"
#include "updates/VersionCompare.h"

#include <QPointer>

namespace qv {

using RowPhase = AppStoreAutomation::DownloadStatus::Phase;
using Phase = StoreDownloadState::Phase;

namespace {

// These three steer estimateRemaining: smaller moves are ignored, shorter intervals are not
// measured, and a new measurement counts for 0.3 of the smoothed rate.
constexpr double minimumMove = 0.01; // percentage points
constexpr double minimumInterval = 0.5; // seconds
constexpr double newestWeight = 0.3;

} // namespace

// The environment is copied into the coroutine and no member is read after the suspension, so this
// survives the model's destruction. Callers still have to test their own self when it returns.
QCoro::Task<AppStoreAutomation::Snapshot> UpdaterModel::takeSnapshot()
{
    const AppStoreAutomation::Environment store = m_store;
    QCoro::Task<AppStoreAutomation::Snapshot> taking = AppStoreAutomation::snapshot(store);
    AppStoreAutomation::Snapshot snap = co_await std::move(taking);
    co_return snap;
}

// With poll set, the loop starts even if this snapshot shows no row, which gives an update that
// was just triggered one more look. Otherwise it starts just when there is a store row to follow.
QCoro::Task<> UpdaterModel::snapshotAndTrack(bool poll)
{
    QPointer<UpdaterModel> self(this);
    QCoro::Task<AppStoreAutomation::Snapshot> taking = takeSnapshot();
    const AppStoreAutomation::Snapshot snap = co_await std::move(taking);
    if (!self)
        co_return;
    updateStoreProgress(snap);
    if (poll || tracksStoreRows())
        startProgressPolling();
}

// Rows that are also in m_systemProgress are driven by their own runs and need no polling. With
// one package row and one store row this is true; with the package row alone it is false.
bool UpdaterModel::tracksStoreRows() const
{
    for (auto it = m_storeProgress.keyBegin(); it != m_storeProgress.keyEnd(); ++it)
        if (!m_systemProgress.contains(*it))
            return true;
    return false;
}

// Gives the seconds left, or nothing until a rate has been measured. From 20 % to 30 % in 5 s the
// rate is 2 and (100 - 30) / 2 gives 35 s. Reaching 50 % after 5 s more measures 4, which is
// smoothed to 0.3 * 4 + 0.7 * 2 = 2.6, or about 19 s.
std::optional<double> UpdaterModel::estimateRemaining(const AppKey& path, const QDateTime& now, double percent)
{
    auto it = m_samples.find(path);
    if (it == m_samples.end()) {
        m_samples.insert(path, Sample { percent, now, 0 });
        return std::nullopt;
    }
    Sample& s = *it;
    if (percent > s.percent + minimumMove) {
        const double dt = double(s.date.msecsTo(now)) / 1000.0;
        if (dt > minimumInterval) {
            const double instant = (percent - s.percent) / dt;
            // The first measurement is taken as it is; blending it with the initial rate of 0
            // would make the estimate far too long.
            const double rate = s.rate > 0 ? newestWeight * instant + (1 - newestWeight) * s.rate : instant;
            s = Sample { percent, now, rate };
        } else {
            // The percent moves on; date and rate stay until enough time has passed to measure.
            s.percent = percent;
        }
    }
    if (s.rate > 0)
        return std::max(0.0, (100 - percent) / s.rate);
    return std::nullopt;
}

// Builds the next progress map from a snapshot and swaps it in as a whole. A row that is not
// inserted into next disappears, so a phase without an insert below ends the display. Keys in
// active keep their samples, and keys in finished lead to a fresh check.
void UpdaterModel::updateStoreProgress(const AppStoreAutomation::Snapshot& snapshot)
{
    const QDateTime passTime = now();
    // Running system updates are no store rows: they stand until their run ends.
    StoreProgress next = m_systemProgress;
    std::set<AppKey> active;
    std::set<AppKey> finished;
    for (const AppUpdate& u : m_updates) {
        if (u.status.kind != AppUpdate::Status::Kind::available || !u.storeName)
            continue;
        // Two keys are in use: the snapshot's rows are found by storeKey, while progress and
        // samples are filed under appKey.
        const QString key = storeKey(u);
        const AppKey path = appKey(u);
        const auto row = snapshot.rows.constFind(key);
        if (row != snapshot.rows.cend()) {
            switch (row->phase) {
            case RowPhase::downloading:
                active.insert(path);
                next.insert(
                    path, { Phase::downloading, row->percent, estimateRemaining(path, passTime, row->percent) });
                break;
            case RowPhase::starting:
                active.insert(path);
                next.insert(path, { Phase::starting, std::nullopt, std::nullopt });
                break;
            // The percent shown is the last one sampled while downloading: a row last seen at 42
            // stays at 42, and one that was not sampled shows none.
            case RowPhase::paused: {
                active.insert(path);
                const auto sample = m_samples.constFind(path);
                next.insert(path,
                    { Phase::paused, sample == m_samples.cend() ? std::nullopt : std::optional<double>(sample->percent),
                        std::nullopt });
                break;
            }
            case RowPhase::waiting:
                active.insert(path);
                next.insert(path, { Phase::waiting, std::nullopt, std::nullopt });
                break;
            case RowPhase::notStarted:
                m_samples.remove(path);
                break;
            case RowPhase::installed:
                m_samples.remove(path);
                finished.insert(path);
                break;
            }
            continue;
        }
        // No row: either the installation has landed, or the download was interrupted.
        const std::optional<InstalledApp> fresh = m_services.readBundle(u.app.url);
        // Any result but 1 from comparing the offered version with the one on disk counts as
        // landed. A bundle that cannot be read does not, and is treated as a possible
        // interruption.
        if (fresh && UpdateChecker::compareVersions(u.status.latest, fresh->version) != 1) {
            m_samples.remove(path);
            finished.insert(path);
            continue;
        }
        // m_storeProgress still holds the previous pass here. A download that was shown then and
        // has lost its row is kept as paused with its last known percent; one that was not shown
        // gets no entry.
        const auto current = m_storeProgress.constFind(path);
        if (current != m_storeProgress.cend()) {
            active.insert(path);
            std::optional<double> percent = current->percent;
            if (!percent) {
                const auto sample = m_samples.constFind(path);
                if (sample != m_samples.cend())
                    percent = sample->percent;
            }
            next.insert(path, { Phase::paused, percent, std::nullopt });
        }
    }
    // Samples of downloads that are no longer active are dropped, so a later download of the same
    // application does not start from an old percent and rate.
    for (auto it = m_samples.begin(); it != m_samples.end();) {
        if (active.count(it.key()))
            ++it;
        else
            it = m_samples.erase(it);
    }
    // Comparing first keeps the polling from emitting a signal on passes that changed nothing.
    if (next != m_storeProgress) {
        m_storeProgress = std::move(next);
        emit storeProgressChanged();
    }
    // Selected and marked together, so two passes that both see the installation check it once.
    std::set<AppKey> newlyFinished;
    for (const AppKey& path : finished)
        if (m_refreshedAfterUpdate.insert(path).second)
            newlyFinished.insert(path);
    if (!newlyFinished.empty()) {
        QPointer<UpdaterModel> self(this);
        // Queued so that the caller finishes with this snapshot before the list entries are
        // replaced.
        QMetaObject::invokeMethod(
            this,
            [self, newlyFinished] {
                if (self)
                    self->refreshFinished(newlyFinished);
            },
            Qt::QueuedConnection);
    }
}

// The flag allows one loop at a time, so callers need not know whether polling is already running.
void UpdaterModel::startProgressPolling()
{
    if (m_polling)
        return;
    m_polling = true;
    pollLoop();
}

// Takes a snapshot at once, then sleeps between passes until no store row is left. The weak
// pointer lets the loop notice the end of m_life without prolonging it.
QCoro::Task<> UpdaterModel::pollLoop()
{
    QPointer<UpdaterModel> self(this);
    const std::weak_ptr<ScanToken> life = m_life;
    const auto sleep = m_store.sleep;
    for (;;) {
        QCoro::Task<AppStoreAutomation::Snapshot> taking = takeSnapshot();
        const AppStoreAutomation::Snapshot snap = co_await std::move(taking);
        if (!self)
            co_return;
        updateStoreProgress(snap);
        if (!tracksStoreRows()) {
            // No suspension lies between the test and this line, so a later startProgressPolling
            // finds the flag down and can start a new loop.
            m_polling = false;
            co_return;
        }
        QCoro::Task<> waiting = sleep(pollIntervalMs);
        co_await std::move(waiting);
        if (!self || life.expired())
            co_return;
    }
}

// Checks finished applications one after another and replaces their rows. The paths are a copy,
// and each is looked up again in the list, because the list may change during the waits.
QCoro::Task<> UpdaterModel::refreshFinished(std::set<AppKey> paths)
{
    QPointer<UpdaterModel> self(this);
    const auto readBundle = m_services.readBundle;
    const auto loadStoreVersions = m_services.loadStoreVersions;
    const auto checkOne = m_services.checkOne;
    // Loaded on the first application that needs it and reused for the others; if no path is still
    // listed and readable, nothing is loaded.
    std::optional<QHash<QString, QString>> versions;
    for (const AppKey& path : paths) {
        auto listed
            = std::find_if(m_updates.cbegin(), m_updates.cend(), [&](const AppUpdate& u) { return appKey(u) == path; });
        if (listed == m_updates.cend())
            continue;
        std::optional<InstalledApp> fresh = readBundle(listed->app.url);
        // A bundle that cannot be read again keeps its old entry.
        if (!fresh)
            continue;
        // This is the last use of listed. The waits below may change the list and invalidate it,
        // which is why the entry is searched again before it is replaced.
        fresh->size = listed->app.size;
        if (!versions) {
            QCoro::Task<QHash<QString, QString>> loading = loadStoreVersions();
            versions = co_await std::move(loading);
            if (!self)
                co_return;
        }
        QCoro::Task<AppUpdate> checking = checkOne(*fresh, *versions);
        AppUpdate result = co_await std::move(checking);
        if (!self)
            co_return;
        // The list may have changed meanwhile (a new check empties it): a result without its entry is dropped.
        for (qsizetype i = 0; i < m_updates.size(); ++i) {
            if (appKey(m_updates[i]) == path) {
                m_updates[i] = std::move(result);
                emit updatesChanged();
                emit updateReplaced(int(i));
                break;
            }
        }
    }
}

} // namespace qv
