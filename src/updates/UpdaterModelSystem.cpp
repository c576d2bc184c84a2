// The system sources' side of UpdaterModel: runs of the package manager, Flatpak and Snap with their rings,
// AppImage downloads beside the old file, the package lists' refresh, and the fresh check of rows afterwards.
#include "core/Format.h"
#include "core/TaskPool.h"
#include "platform/DefaultsStore.h"
#include "platform/PathText.h"
#include "updates/UpdaterModel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace qv {

namespace {

// Untranslated keys; they go through localized at the moment a run is started.
constexpr char updatePrompt[] = "更新应用需要管理员授权";
constexpr char refreshPrompt[] = "刷新软件源需要管理员授权";

// Takes text that is already localized, and ignores an empty callback.
void send(const UpdaterModel::OnMessage& onMessage, const QString& text)
{
    if (onMessage)
        onMessage(text);
}

// The last line of a failed run: what the tool said about it.
QString lastLine(const QString& output)
{
    // Splitting at carriage returns as well separates the redrawn states of a progress line, so
    // one of them is returned and not the whole run of them. For "a\rb\n  \n" the result is "b",
    // because the blank line is passed over.
    const QStringList lines = output.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (!it->trimmed().isEmpty())
            return it->trimmed();
    return {};
}

} // namespace

// Writes system progress into two maps: m_storeProgress is what the rows show, and
// m_systemProgress remembers which of those entries belong to a system run or an AppImage
// download. updateStoreProgress starts from the second map, so a store snapshot does not wipe
// these rows. Both must change together. A null state clears the keys.
void UpdaterModel::setSystemProgress(const QList<AppKey>& keys, std::optional<StoreDownloadState> state)
{
    bool changed = false;
    for (const AppKey& key : keys) {
        if (state) {
            // An unchanged reading is skipped to avoid a needless signal, but just when the
            // visible map holds the key too; otherwise the entry is written again.
            if (m_systemProgress.value(key) == *state && m_storeProgress.contains(key))
                continue;
            m_systemProgress.insert(key, *state);
            m_storeProgress.insert(key, *state);
            // One signal is sent after the loop for the whole group, however many rows moved.
            changed = true;
        } else if (m_systemProgress.remove(key) > 0) {
            // Reached just for keys that had system progress, so clearing leaves a store
            // download's row alone.
            m_storeProgress.remove(key);
            changed = true;
        }
    }
    if (changed)
        emit storeProgressChanged();
}

// Reads both values again and emits just when one of them differs from what is held, so it may be
// called freely.
void UpdaterModel::updateSources()
{
    const std::optional<QDateTime> lists = m_services.listsRefreshed();
    const std::optional<int> runtimes = m_services.runtimeUpdates();
    if (lists == m_listsRefreshed && runtimes == m_runtimeUpdates)
        return;
    m_listsRefreshed = lists;
    m_runtimeUpdates = runtimes;
    emit sourcesChanged();
}

// Updates a group with one command, mirrors its output as progress and rechecks the rows. The
// members must share kind and systemWide, since both are read from the first one. The outcome
// counts applications, and the exit status decides for the whole group: it is either updated or
// failed in full.
QCoro::Task<UpdaterModel::SystemOutcome> UpdaterModel::runSystemGroup(QList<AppUpdate> group)
{
    SystemOutcome outcome;
    if (group.isEmpty() || !group.front().source)
        co_return outcome;
    QPointer<UpdaterModel> self(this);
    const UpdateSource::Kind kind = group.front().source->kind;
    QStringList names;
    QList<AppKey> keys;
    for (const AppUpdate& u : group) {
        keys.append(appKey(u));
        // Several applications can come from one package, which is then named once in the command.
        // Two such applications still count as 2 in the outcome.
        if (!names.contains(u.source->name))
            names.append(u.source->name);
    }
    const std::optional<SystemSources::UpdateCommand> command
        = SystemSources::updateCommand(kind, group.front().source->systemWide, names);
    // No progress has been set at this point, so there is nothing to clear on this exit.
    if (!command) {
        outcome.failed = int(group.size());
        co_return outcome;
    }
    setSystemProgress(keys, StoreDownloadState { StoreDownloadState::Phase::starting, {}, {}, false, false });

    // The output arrives on the runner's thread; each reading reaches the rows through a queued call, and none
    // after the run has been seen to end.
    auto ended = std::make_shared<bool>(false);
    auto pending = std::make_shared<QByteArray>();
    // Output comes in chunks that may end in the middle of a line. Finished lines are cut off and
    // parsed, and the tail waits in pending: "ab\ncd" gives the line "ab" and keeps "cd" for the
    // next chunk. When a chunk holds several readings the last one wins, so one call is queued per
    // chunk at most.
    Shell::OnOutput onOutput = [self, keys, kind, ended, pending](const QByteArray& chunk) {
        pending->append(chunk);
        std::optional<SystemSources::Progress> latest;
        qsizetype end = 0;
        while ((end = pending->indexOf('\n')) >= 0 || (end = pending->indexOf('\r')) >= 0) {
            const QByteArray line = pending->left(end);
            pending->remove(0, end + 1);
            const std::optional<SystemSources::Progress> p = kind == UpdateSource::Kind::package
                ? SystemSources::parseAptStatus(line)
                : SystemSources::parseFlatpakProgress(line);
            if (p)
                latest = p;
        }
        if (!latest)
            return;
        const double percent
            = kind == UpdateSource::Kind::package ? SystemSources::overallPercent(*latest) : latest->percent;
        const bool installing = latest->phase == SystemSources::Progress::Phase::install;
        // The application object is the context because the model may be gone while the tool still
        // writes. Both self and ended are tested inside the queued call, on the application's
        // thread. Without the ended test, a reading still in the queue would bring back a ring
        // that the end of the run has just removed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, keys, ended, percent, installing] {
                if (self && !*ended)
                    self->setSystemProgress(keys,
                        StoreDownloadState { StoreDownloadState::Phase::downloading, percent, {}, false, installing });
            },
            Qt::QueuedConnection);
    };
    const auto runSystem = m_services.runSystem;
    QCoro::Task<Shell::Result> running = runSystem(*command, localized(updatePrompt), std::move(onOutput));
    const Shell::Result result = co_await std::move(running);
    *ended = true;
    if (!self)
        co_return outcome;
    // The rows are cleared before the result is looked at, so success, failure and refusal alike
    // leave no ring behind.
    setSystemProgress(keys, std::nullopt);
    // A refusal also fills failed: a group of 3 gives refused with failed 3. Callers that word the
    // two differently have to test refused first. The tool did not get its authorisation, so the
    // rows are not rechecked.
    if (result.status == Shell::cancelledStatus) {
        outcome.refused = true;
        outcome.failed = int(group.size());
        co_return outcome;
    }
    if (result.status != 0) {
        outcome.failed = int(group.size());
        outcome.message = lastLine(result.output);
    } else {
        outcome.updated = int(group.size());
    }
    // A failed run may still have changed some of them: every row is checked again.
    QCoro::Task<> rechecking = recheckRows(std::set<AppKey>(keys.cbegin(), keys.cend()));
    // self is not tested afterwards because what follows touches just the local outcome.
    co_await std::move(rechecking);
    co_return outcome;
}

// Runs one application as a group of one and turns the outcome into a message. An activity record
// is made on success alone.
QCoro::Task<> UpdaterModel::updateSystemOne(AppUpdate u, OnMessage onMessage)
{
    QPointer<UpdaterModel> self(this);
    setDownloadingID(appKey(u));
    QCoro::Task<SystemOutcome> running = runSystemGroup({ u });
    const SystemOutcome outcome = co_await std::move(running);
    if (!self)
        co_return;
    setDownloadingID(std::nullopt);
    // Tested before failed, which is also above zero after a refusal.
    if (outcome.refused) {
        send(onMessage, localized("已取消授权，未更新"));
    } else if (outcome.failed > 0) {
        send(onMessage,
            outcome.message.isEmpty() ? fill(localized("{0} 更新失败"), { u.app.name })
                                      : fill(localized("{0} 更新失败：{1}"), { u.app.name, outcome.message }));
    } else {
        send(onMessage, fill(localized("{0} 已更新"), { u.app.name }));
        recordActivity(fill(localized("更新 {0}"), { u.app.name }),
            fill(localized("{0} → {1}，由{2}更新"), { u.app.version, u.status.latest, sourceTitle(u.source->kind) }),
            1);
    }
}

// Returns true once the new file is saved. The progress goes through setSystemProgress, so a store
// snapshot taken during the download keeps the ring. The download is tied to m_life, not to the
// batch token.
QCoro::Task<bool> UpdaterModel::downloadAppImageOne(AppUpdate u, OnMessage onMessage)
{
    QPointer<UpdaterModel> self(this);
    const AppKey key = appKey(u);
    setDownloadingID(key);
    UpdateDownloader::Progress progress = [self, key](qint64 received, qint64 total) {
        // The total can be zero or below when the size is not known, which would make the division
        // meaningless; the row then gets no ring. With 25 of 200 bytes received the ring stands at
        // 12.5.
        if (self && total > 0)
            self->setSystemProgress({ key },
                StoreDownloadState { StoreDownloadState::Phase::downloading, 100.0 * double(received) / double(total),
                    {}, false, false });
    };
    const auto download = m_services.downloadAppImage;
    QCoro::Task<UpdateDownloader::Result> running = download(u, std::move(progress), m_life);
    const UpdateDownloader::Result result = co_await std::move(running);
    if (!self)
        co_return false;
    // Cleared before the result is examined, so a failed download leaves neither a ring nor a busy
    // row.
    setSystemProgress({ key }, std::nullopt);
    setDownloadingID(std::nullopt);
    if (result.kind != UpdateDownloader::Result::Kind::saved) {
        send(onMessage, result.message);
        co_return false;
    }
    // The new file stays beside the old one, not runnable: replacing the old file is the user's step.
    send(onMessage, fill(localized("{0} 的新版本已保存到 {1}，原文件未改动"), { u.app.name, tildePath(result.file) }));
    m_services.revealFile(result.file);
    recordActivity(fill(localized("下载更新 {0}"), { u.app.name }),
        fill(localized("{0} → {1}，已保存到 {2}"), { u.app.version, u.status.latest, tildePath(result.file) }), 1);
    co_return true;
}

// Reads the installed applications again, checks the ones named by keys and puts the results into
// the list in place. Other rows keep their entries, so this costs less than a full check.
QCoro::Task<> UpdaterModel::recheckRows(std::set<AppKey> keys)
{
    QPointer<UpdaterModel> self(this);
    const auto inventory = m_services.inventory;
    const auto checkAll = m_services.checkAll;
    // Listing the applications runs on the I/O pool to keep the interface responsive. The lambda
    // holds its own copy of the function and does not touch the model.
    QFuture<QList<InstalledApp>> listing = QtConcurrent::run(ioPool(), [inventory] { return inventory(); });
    const QList<InstalledApp> fresh = co_await listing;
    if (!self)
        co_return;
    QList<InstalledApp> targets;
    for (const AppUpdate& u : std::as_const(m_updates)) {
        if (!keys.count(appKey(u)))
            continue;
        const auto found
            = std::find_if(fresh.cbegin(), fresh.cend(), [&](const InstalledApp& a) { return a == u.app; });
        // An application missing from the new listing is checked with its old entry, so its row is
        // still processed. The size is carried over from the row in either case.
        InstalledApp app = found != fresh.cend() ? *found : u.app;
        app.size = u.app.size;
        targets.append(std::move(app));
    }
    if (targets.isEmpty())
        co_return;
    QCoro::Task<QList<AppUpdate>> checking = checkAll(targets, {});
    const QList<AppUpdate> results = co_await std::move(checking);
    if (!self)
        co_return;
    // The list may have changed meanwhile (a new check empties it): a result without its entry is dropped.
    for (const AppUpdate& r : results) {
        if (!keys.count(appKey(r)))
            continue;
        // The position is searched anew because indexes found before the suspension may no longer
        // fit. The loop stops right after the signals, whose receivers might change the list.
        for (qsizetype i = 0; i < m_updates.size(); ++i) {
            if (appKey(m_updates[i]) == appKey(r)) {
                m_updates[i] = r;
                emit updatesChanged();
                emit updateReplaced(int(i));
                break;
            }
        }
    }
    // Counted over the whole list, not just the rechecked rows, so the stored number matches what
    // the list now offers.
    const int available = int(std::count_if(m_updates.cbegin(), m_updates.cend(),
        [](const AppUpdate& u) { return u.status.kind == AppUpdate::Status::Kind::available; }));
    m_services.defaults->set(QLatin1String(lastKnownCountKey), available);
}

// Runs the refresh command and, if it succeeds, a full check against the new package lists. It
// stays out of the way of a check or a batch, which work on the list that this check would
// replace.
QCoro::Task<> UpdaterModel::refreshSources(OnMessage onMessage)
{
    if (m_refreshingSources || m_checking || m_batchActive)
        co_return;
    QPointer<UpdaterModel> self(this);
    m_refreshingSources = true;
    emit refreshingSourcesChanged();
    const auto runSystem = m_services.runSystem;
    QCoro::Task<Shell::Result> running = runSystem(SystemSources::refreshCommand(), localized(refreshPrompt), {});
    const Shell::Result result = co_await std::move(running);
    if (!self)
        co_return;
    // Lowered before the status is examined, so the early returns below cannot leave the model
    // marked as refreshing.
    m_refreshingSources = false;
    emit refreshingSourcesChanged();
    // Done for a failed run too, since the stored values are compared and a signal is sent just
    // for a real change.
    updateSources();
    if (result.status == Shell::cancelledStatus) {
        send(onMessage, localized("已取消授权，软件源未刷新"));
        co_return;
    }
    if (result.status != 0) {
        const QString why = lastLine(result.output);
        send(onMessage, why.isEmpty() ? localized("刷新软件源失败") : fill(localized("刷新软件源失败：{0}"), { why }));
        co_return;
    }
    send(onMessage, localized("软件源已刷新"));
    QCoro::Task<> checking = check();
    co_await std::move(checking);
}

} // namespace qv
