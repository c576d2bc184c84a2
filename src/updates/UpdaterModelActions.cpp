// The update actions of UpdaterModel: the batch, one application, pause and resume of a store download.
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "updates/UpdaterModel.h"

#include <QPointer>
#include <QUuid>

namespace qv {

using Trigger = AppStoreAutomation::TriggerResult;
using ResultKind = UpdateDownloader::Result::Kind;

namespace {

// Drops the message when the caller gave no callback, so the actions can report without testing
// for one first. Text without values goes out as localized and skips fill. Code that calls
// onMessage directly has to make the null test itself.
void send(const UpdaterModel::OnMessage& onMessage, const char* text, const QStringList& values = {})
{
    if (onMessage)
        onMessage(values.isEmpty() ? localized(text) : fill(localized(text), values));
}

// Yields an empty string unless the status is available, so latest is read in that one state. The
// text is used for the activity records.
QString offeredVersion(const AppUpdate& u)
{
    return u.status.kind == AppUpdate::Status::Kind::available ? u.status.latest : QString();
}

// A store item in a batch is triggered with 12, a lone update or a resume with 20.
constexpr double batchTriggerSeconds = 12;
constexpr double singleTriggerSeconds = 20;
constexpr double pauseSeconds = 12;

} // namespace

// The three results tell the caller who has to speak. For notWeb the message has already gone out
// from here, while for failed nothing has been said yet and the caller picks the wording.
UpdaterModel::Opened UpdaterModel::openInBrowser(const QUrl& url, const OnMessage& onMessage)
{
    // A feed may name file:, smb: or a custom handler, which the desktop's opener would start.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        send(onMessage, "更新链接不是网页地址，未打开");
        return Opened::notWeb;
    }
    return m_services.openURL(url) ? Opened::ok : Opened::failed;
}

// Returns false without touching anything when there is no store object or the store is not
// installed; callers use that to choose between the message that the page is open and the one that
// there is no store. The page is loaded hidden first and brought forward afterwards.
bool UpdaterModel::openUpdatesPage()
{
    if (!m_store.store || !m_store.store->installed())
        return false;
    m_store.store->openHidden(AppStoreAutomation::updatesPageURL());
    m_store.store->activate();
    return true;
}

// Stores one entry in the history, stamped in UTC with a new id. freed is set to 0, so an update
// contributes no reclaimed space, and itemCount carries the number of applications handled.
void UpdaterModel::recordActivity(const QString& title, const QString& detail, int itemCount)
{
    ActivityRecord r;
    r.id = QUuid::createUuid();
    r.date = QDateTime::currentDateTimeUtc();
    r.kind = ActivityRecord::Kind::updater;
    r.title = title;
    r.detail = detail;
    r.freed = 0;
    r.itemCount = itemCount;
    m_services.history->record(std::move(r));
}

// Asks the running batch to stop; updateAll reads the token between groups and between items, and
// the downloads receive it too. A system run that has already begun is not given the token, so it
// finishes first. After a batch the old token stays here, but cancelling it has no effect on the
// next one, which makes its own.
void UpdaterModel::cancelBatch()
{
    if (m_batchToken)
        m_batchToken->cancel();
}

// Runs the system groups first, then the remaining items one by one, and ends with a store
// snapshot, a summary and an activity record. The model may be destroyed during a co_await, so
// self is tested after each one before a member is touched. Cancelling leaves the loops but still
// reaches the summary, which then counts what was done so far.
QCoro::Task<> UpdaterModel::updateAll(OnMessage onMessage)
{
    // A running check may replace the list, and a second batch would overwrite the token and the
    // counters, so both cases return silently.
    if (m_batchActive || m_checking)
        co_return;
    const QList<AppUpdate> list = availableUpdates();
    if (list.isEmpty()) {
        send(onMessage, "没有可更新的应用");
        co_return;
    }
    QPointer<UpdaterModel> self(this);
    const ScanTokenPtr token = makeScanToken();
    // Published before the batch is marked active, so a cancel that follows the active signal
    // finds this batch's token and not the previous one.
    m_batchToken = token;
    setBatchActive(true);
    setBatchTotal(int(list.size()));
    setBatchDone(0);
    int downloaded = 0, storeTriggered = 0, storeManual = 0, failed = 0;
    bool pageOpened = false;
    // These are copied before the first suspension, and autoUpdate is read once so that the store
    // items of one batch are treated alike even if the setting changes halfway.
    const auto download = m_services.download;
    const auto downloadAppImage = m_services.downloadAppImage;
    const AppStoreAutomation::Environment store = m_store;
    const bool autoUpdate = m_services.autoUpdate();

    // The system's tools first, one run per kind (and Flatpak installation): one authorisation covers a group.
    // Once an authorisation is refused, the other groups that need one are not asked for theirs.
    QList<QList<AppUpdate>> groups;
    QList<AppUpdate> rest;
    bool anySystem = false;
    for (const AppUpdate& u : list) {
        anySystem = anySystem || u.source.has_value();
        // AppImages have a source but no system tool to group under, so they join the package and
        // store items in rest.
        if (!u.source || u.source->kind == UpdateSource::Kind::appImage) {
            rest.append(u);
            continue;
        }
        // The key is kind plus systemWide, because one command serves one such pair. Three
        // distribution packages, one per-user Flatpak and one system-wide Flatpak become three
        // groups.
        auto same = std::find_if(groups.begin(), groups.end(), [&](const QList<AppUpdate>& g) {
            return g.front().source->kind == u.source->kind && g.front().source->systemWide == u.source->systemWide;
        });
        if (same == groups.end())
            groups.append({ u });
        else
            same->append(u);
    }
    int systemUpdated = 0;
    bool refused = false;
    for (const QList<AppUpdate>& group : groups) {
        if (token->cancelled())
            break;
        // Everything but a per-user Flatpak group counts as needing authorisation. After a refusal
        // those groups are added to failed without a prompt, while a per-user Flatpak group still
        // runs.
        const bool elevated
            = group.front().source->kind != UpdateSource::Kind::flatpak || group.front().source->systemWide;
        if (!(refused && elevated)) {
            QStringList names;
            for (const AppUpdate& u : group)
                names << u.app.name;
            // The number shown is the position of the group's first member. With 5 updates and a
            // first group of 3, this reads 1/5, and the next item reads 4/5 because the whole
            // group is added to the done count at once.
            setBatchProgress(fill(localized("正在处理 {0}（{1}/{2}）"),
                { names.join(QStringLiteral("、")), QString::number(m_batchDone + 1), QString::number(m_batchTotal) }));
            // One id stands for the whole group here; the members' own progress is set by
            // runSystemGroup through their keys.
            setDownloadingID(appKey(group.front()));
            QCoro::Task<SystemOutcome> running = runSystemGroup(group);
            const SystemOutcome outcome = co_await std::move(running);
            if (!self)
                co_return;
            setDownloadingID(std::nullopt);
            systemUpdated += outcome.updated;
            failed += outcome.failed;
            refused = refused || outcome.refused;
        } else {
            failed += int(group.size());
        }
        setBatchDone(m_batchDone + int(group.size()));
    }

    for (const AppUpdate& u : rest) {
        if (token->cancelled())
            break;
        setBatchProgress(fill(localized("正在处理 {0}（{1}/{2}）"),
            { u.app.name, QString::number(m_batchDone + 1), QString::number(m_batchTotal) }));
        if (u.source) {
            setDownloadingID(appKey(u));
            QCoro::Task<UpdateDownloader::Result> running = downloadAppImage(u, {}, token);
            const UpdateDownloader::Result result = co_await std::move(running);
            if (!self)
                co_return;
            setDownloadingID(std::nullopt);
            // Anything but saved, a rejection included, counts as failed, and the result's message
            // is not passed on here.
            if (result.kind == ResultKind::saved)
                ++downloaded;
            else
                ++failed;
        } else if (isSafePackageUpdate(u)) {
            setDownloadingID(appKey(u));
            // Both optionals are dereferenced without a test, so this relies on
            // isSafePackageUpdate having established that the link and the signature are present.
            QCoro::Task<UpdateDownloader::Result> running = download(*u.status.url, *u.status.signature, u, token);
            const UpdateDownloader::Result result = co_await std::move(running);
            if (!self)
                co_return;
            setDownloadingID(std::nullopt);
            if (result.kind == ResultKind::saved) {
                ++downloaded;
            } else {
                ++failed;
                if (result.kind == ResultKind::rejected && onMessage)
                    onMessage(result.message);
            }
        } else if (u.storeName) {
            if (autoUpdate) {
                QCoro::Task<Trigger> triggering
                    = AppStoreAutomation::triggerUpdate(store, u.storeName, u.app.name, batchTriggerSeconds);
                const Trigger outcome = co_await std::move(triggering);
                if (!self)
                    co_return;
                // This exit bypasses the end of the function, so the active flag and the progress
                // text are reset here. If the flag stayed set, updateAll and refreshSources would
                // return at once from then on. No summary or activity record is made, and the
                // remaining items are left untouched.
                if (outcome == Trigger::needsAccessibility) {
                    openUpdatesPage();
                    send(onMessage, "批量更新已暂停：请授予辅助功能权限后再试");
                    setBatchActive(false);
                    setBatchProgress(QString());
                    co_return;
                }
                // An item the store reports as already installed counts as triggered, not as
                // failed.
                if (outcome == Trigger::started || outcome == Trigger::alreadyInstalled)
                    ++storeTriggered;
                else
                    ++failed;
            } else {
                // The page is opened once for the batch however many items need it; after an
                // unsuccessful attempt the next manual item tries again.
                if (!pageOpened)
                    pageOpened = openUpdatesPage();
                ++storeManual;
            }
        } else {
            ++failed;
        }
        setBatchDone(m_batchDone + 1);
    }

    // Taken after the loop so that downloads started above get their progress rows. Passing false
    // means polling begins just when such a row exists.
    QCoro::Task<> tracking = snapshotAndTrack(false);
    co_await std::move(tracking);
    if (!self)
        co_return;
    QString summary;
    // The wording with system counts is used when something came from a system source and no store
    // item was triggered or left to the user. For 3 packages and 1 AppImage, all successful, it
    // reports 3 updated, 1 downloaded, 0 failed.
    if (anySystem && storeTriggered + storeManual == 0) {
        summary = fill(localized("批量更新完成：已通过系统更新 {0} 个，已下载 {1} 个新版本，失败 {2} 个"),
            { QString::number(systemUpdated), QString::number(downloaded), QString::number(failed) });
        if (refused)
            summary += localized("（已取消授权）");
    } else {
        summary = fill(localized("批量更新完成：已下载 {0} 个安装包，商店触发 {1} 个，商店待手动 {2} 个，失败 {3} 个"),
            { QString::number(downloaded), QString::number(storeTriggered), QString::number(storeManual),
                QString::number(failed) });
    }
    // Items left to the user and failed ones are not in the count: 3 system updates, 1 download, 1
    // triggered and 2 manual are recorded as 5.
    recordActivity(localized("批量更新应用"), summary, systemUpdated + downloaded + storeTriggered);
    if (onMessage)
        onMessage(summary);
    setBatchActive(false);
    setBatchProgress(QString());
}

// Chooses one route for a single application: a system tool, an AppImage download, a verified
// package download, the browser, or the store. The coroutines it starts are not awaited; they
// report through onMessage and clear the downloading id when they finish.
void UpdaterModel::update(const AppUpdate& u, OnMessage onMessage)
{
    if (u.status.kind != AppUpdate::Status::Kind::available)
        return;
    // The system's own sources install through their tools; an AppImage's new file lands beside the old one.
    if (u.source) {
        // One id marks the current download, so a second system or AppImage request is dropped
        // while it is set.
        if (m_downloadingID)
            return;
        if (u.source->kind == UpdateSource::Kind::appImage)
            downloadAppImageOne(u, std::move(onMessage));
        else
            updateSystemOne(u, std::move(onMessage));
        return;
    }
    if (!u.status.url)
        return;
    if (isPackageUpdate(u)) {
        if (isSafePackageUpdate(u)) {
            setDownloadingID(appKey(u));
            downloadOne(u, std::move(onMessage));
            return;
        }
        // For notWeb there is no branch below, since openInBrowser has already told the user; a
        // second message would repeat it.
        const Opened opened = openInBrowser(*u.status.url, onMessage);
        if (opened == Opened::ok)
            send(onMessage, "该更新包缺少签名校验或不是 HTTPS 链接，已改为在浏览器中打开");
        else if (opened == Opened::failed)
            send(onMessage, "该更新包缺少签名校验或不是 HTTPS 链接，也无法在浏览器中打开：{0}",
                { u.status.url->toDisplayString() });
        return;
    }
    // Any other link takes the store's route; a store result carries the application's store page here.
    if (!m_services.autoUpdate()) {
        if (openUpdatesPage())
            send(onMessage, "已打开 App Store 更新页，请手动点击「更新」");
        else
            send(onMessage, "此系统上没有 App Store，无法打开更新页");
        return;
    }
    // Set before the coroutine starts, so the row is shown as busy from the first moment.
    // triggerOne clears it on its way out.
    setDownloadingID(appKey(u));
    triggerOne(u, std::move(onMessage));
}

// The update and the callback are taken by value because the coroutine outlives the call that
// started it and references would dangle after the first suspension.
QCoro::Task<> UpdaterModel::downloadOne(AppUpdate u, OnMessage onMessage)
{
    QPointer<UpdaterModel> self(this);
    const auto download = m_services.download;
    // The download gets the model's own m_life and not the batch token, so cancelBatch does not
    // stop it.
    QCoro::Task<UpdateDownloader::Result> running = download(*u.status.url, *u.status.signature, u, m_life);
    const UpdateDownloader::Result result = co_await std::move(running);
    if (!self)
        co_return;
    switch (result.kind) {
    case ResultKind::saved:
        m_services.revealFile(result.file);
        recordActivity(fill(localized("下载更新 {0}"), { u.app.name }),
            fill(localized("{0} → {1}，已保存到下载目录"), { u.app.version, offeredVersion(u) }), 1);
        break;
    case ResultKind::rejected:
        if (onMessage)
            onMessage(result.message);
        break;
    case ResultKind::failed:
        // A failed download falls back to the browser, whereas a rejected one stays with its
        // message and the link is not opened.
        openInBrowser(*u.status.url, onMessage);
        break;
    }
    setDownloadingID(std::nullopt);
}

QCoro::Task<> UpdaterModel::triggerOne(AppUpdate u, OnMessage onMessage)
{
    QPointer<UpdaterModel> self(this);
    QCoro::Task<Trigger> triggering
        = AppStoreAutomation::triggerUpdate(m_store, u.storeName, u.app.name, singleTriggerSeconds);
    const Trigger outcome = co_await std::move(triggering);
    if (!self)
        co_return;
    switch (outcome) {
    case Trigger::started: {
        send(onMessage, "已在后台开始更新");
        recordActivity(fill(localized("触发更新 {0}"), { u.app.name }),
            fill(localized("{0} → {1}，已在 App Store 中开始更新"), { u.app.version, offeredVersion(u) }), 1);
        // The id stays set until the first snapshot has been applied, so the row keeps its busy
        // state until its progress can be known. Passing true starts the polling even if the store
        // shows no row yet.
        QCoro::Task<> tracking = snapshotAndTrack(true);
        co_await std::move(tracking);
        if (!self)
            co_return;
        break;
    }
    case Trigger::alreadyInstalled:
        send(onMessage, "该应用已是最新版本");
        // The list is out of date if the store has nothing to install, so a new check is queued to
        // correct the row.
        checkLater();
        break;
    case Trigger::needsAccessibility:
        send(onMessage, "已打开 App Store，授予辅助功能权限后可自动点击「更新」");
        break;
    case Trigger::failed:
        if (openUpdatesPage())
            send(onMessage, "未能自动触发更新，已在 App Store 中打开更新页");
        else
            send(onMessage, "此系统上没有 App Store，无法打开更新页");
        break;
    }
    setDownloadingID(std::nullopt);
}

// Queued so that check starts from the event loop, after the calling coroutine has gone on to
// clear its downloading or toggling id. The call is dropped if the model is gone by then.
void UpdaterModel::checkLater()
{
    QPointer<UpdaterModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->check();
        },
        Qt::QueuedConnection);
}

// Acts on a row that is downloading or paused; starting and waiting rows are ignored, as is a
// click while another toggle is under way. The phase is copied out before the id is set, so the
// map iterator is not used once signals may have run.
void UpdaterModel::toggleStoreDownload(const AppUpdate& u, OnMessage onMessage)
{
    const AppKey path = appKey(u);
    const auto entry = m_storeProgress.constFind(path);
    if (entry == m_storeProgress.cend() || m_togglingID)
        return;
    const StoreDownloadState::Phase phase = entry->phase;
    if (phase != StoreDownloadState::Phase::downloading && phase != StoreDownloadState::Phase::paused)
        return;
    setTogglingID(path);
    toggleOne(u, phase == StoreDownloadState::Phase::downloading, std::move(onMessage));
}

// Pausing has its own store action, while resuming goes through the same trigger as a new update.
// In both cases a snapshot is taken before the outcome is reported, so the row shows what the
// store really did and not what was asked for.
QCoro::Task<> UpdaterModel::toggleOne(AppUpdate u, bool pause, OnMessage onMessage)
{
    QPointer<UpdaterModel> self(this);
    if (pause) {
        QCoro::Task<bool> pausing = AppStoreAutomation::pauseDownload(m_store, u.storeName, u.app.name, pauseSeconds);
        const bool paused = co_await std::move(pausing);
        if (!self)
            co_return;
        QCoro::Task<AppStoreAutomation::Snapshot> taking = takeSnapshot();
        const AppStoreAutomation::Snapshot snap = co_await std::move(taking);
        if (!self)
            co_return;
        updateStoreProgress(snap);
        if (!paused)
            send(onMessage, "暂停失败，请稍后重试");
    } else {
        QCoro::Task<Trigger> resuming
            = AppStoreAutomation::triggerUpdate(m_store, u.storeName, u.app.name, singleTriggerSeconds);
        const Trigger outcome = co_await std::move(resuming);
        if (!self)
            co_return;
        QCoro::Task<AppStoreAutomation::Snapshot> taking = takeSnapshot();
        const AppStoreAutomation::Snapshot snap = co_await std::move(taking);
        if (!self)
            co_return;
        updateStoreProgress(snap);
        switch (outcome) {
        case Trigger::started:
            break;
        case Trigger::alreadyInstalled:
            send(onMessage, "该应用已是最新版本");
            checkLater();
            break;
        case Trigger::needsAccessibility:
            send(onMessage, "已打开 App Store，授予辅助功能权限后可自动点击「更新」");
            break;
        case Trigger::failed:
            send(onMessage, "继续更新失败，请在 App Store 中手动操作");
            break;
        }
    }
    // The poll loop ends itself when no store rows are left, so it may have to be started again
    // here; if it is still running the call does nothing.
    if (tracksStoreRows())
        startProgressPolling();
    setTogglingID(std::nullopt);
}

} // namespace qv
