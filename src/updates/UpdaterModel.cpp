/*
 * Runs the update check, publishes its verdicts through change signals, and sorts them by status
 * and ignore list for the screen. All outside effects go through the services struct, completed
 * once at construction, so later code calls its members without testing them. A check lists the
 * applications on the io pool, has them checked, publishes the list, stores the count and then
 * hands over to the store tracking. After each wait that more work follows, it looks whether the
 * model still exists. The store environment is tied to the life token instead, which the
 * destructor cancels.
 */
#include "updates/UpdaterModel.h"

#include "core/AppEvents.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "core/TaskPool.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "platform/Reveal.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <limits>

namespace qv {

namespace {

// The store environment of the model: its clock jumps past every deadline and its waits end at once when the
// model is gone, so a trigger or a pause in flight stops at its next look instead of running out its limit.
AppStoreAutomation::Environment boundTo(AppStoreAutomation::Environment env, std::weak_ptr<ScanToken> life)
{
    // Holds the token weakly, so the environment never keeps it alive. A token that was destroyed
    // counts the same as one that was cancelled.
    auto gone = [life] {
        auto token = life.lock();
        return !token || token->cancelled();
    };
    auto nowMs = env.nowMs;
    auto sleep = env.sleep;
    // Half the maximum lies beyond any deadline computed from the real clock, yet leaves room for
    // a caller to add its own limit to it without overflowing qint64.
    env.nowMs = [gone, nowMs] { return gone() ? std::numeric_limits<qint64>::max() / 2 : nowMs(); };
    // The captures live in the lambda object, not in the coroutine's frame, so they are read only
    // before the first suspension. A wait already begun when the model goes runs to its end; only
    // the waits after it are skipped.
    env.sleep = [gone, sleep](int ms) -> QCoro::Task<> {
        if (gone())
            co_return;
        QCoro::Task<> waiting = sleep(ms);
        co_await std::move(waiting);
    };
    return env;
}

// Replaces only what is empty, so a caller can supply one service and keep the rest. The store
// environment, history and defaults are settled here, while the function members look up their
// targets at each call.
UpdaterModel::Services withDefaults(UpdaterModel::Services s)
{
    if (!s.inventory)
        s.inventory = [] { return InstalledApp::scanInstalled(); };
    if (!s.checkAll)
        s.checkAll = [](QList<InstalledApp> apps, UpdateChecker::Progress progress) {
            return UpdateChecker::checkAll(std::move(apps), std::move(progress));
        };
    if (!s.checkOne)
        s.checkOne = [](InstalledApp app, QHash<QString, QString> versions) {
            return UpdateChecker::check(std::move(app), std::move(versions));
        };
    if (!s.loadStoreVersions)
        s.loadStoreVersions = [] { return UpdateChecker::loadStoreVersions(); };
    if (!s.readBundle)
        s.readBundle = [](const Path& bundle) { return InstalledApp::fromBundle(bundle); };
    // The progress argument is left empty, so these downloads report none, unlike those of
    // downloadAppImage below.
    if (!s.download)
        s.download = [](QUrl link, QString signature, AppUpdate update, ScanTokenPtr token) {
            return UpdateDownloader::download(
                std::move(link), std::move(signature), std::move(update), {}, std::move(token));
        };
    if (!s.store)
        s.store = AppStoreAutomation::systemEnvironment();
    if (!s.openURL)
        s.openURL = [](const QUrl& url) { return platform::Reveal::open(url); };
    if (!s.revealFile)
        s.revealFile = [](const Path& file) { platform::Reveal::showItems({ file }); };
    if (!s.autoUpdate)
        s.autoUpdate = [] { return Preferences::shared().appStoreAutoUpdate(); };
    if (!s.history)
        s.history = &HistoryStore::shared();
    if (!s.defaults)
        s.defaults = &platform::DefaultsStore::standard();
    if (!s.now)
        s.now = [] { return QDateTime::currentDateTimeUtc(); };
    // The prompt is used only for an elevated command; a plain run drops it.
    if (!s.runSystem)
        s.runSystem = [](SystemSources::UpdateCommand command, QString prompt, Shell::OnOutput onOutput) {
            if (command.elevated)
                return Shell::runAdminProgram(
                    std::move(command.program), std::move(command.arguments), std::move(prompt), std::move(onOutput));
            return Shell::run(
                std::move(command.program), std::move(command.arguments), std::nullopt, std::move(onOutput));
        };
    if (!s.downloadAppImage)
        s.downloadAppImage = [](AppUpdate update, UpdateDownloader::Progress progress, ScanTokenPtr token) {
            return UpdateDownloader::downloadAppImage(std::move(update), std::move(progress), std::move(token));
        };
    if (!s.listsRefreshed)
        s.listsRefreshed = [] { return SystemSources::listsRefreshed(); };
    if (!s.runtimeUpdates)
        s.runtimeUpdates = [] { return UpdateChecker::flatpakRuntimeUpdates(); };
    return s;
}

} // namespace

UpdaterModel::UpdaterModel(QObject* parent)
    : UpdaterModel(Services {}, parent)
{ }

UpdaterModel::UpdaterModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(withDefaults(std::move(services)))
    , m_life(makeScanToken())
{
    // Dereferencing the store is valid because withDefaults has filled it. The life token must
    // exist by now: an empty one would read as gone, and every store wait would end at once.
    m_store = boundTo(*m_services.store, m_life);
    // A missing or wrongly typed list reads as empty; it is written again only by the next ignore.
    const QStringList stored
        = m_services.defaults->stringListValue(QLatin1String(ignoredKeysKey)).value_or(QStringList());
    m_ignoredKeys = QSet<QString>(stored.cbegin(), stored.cend());
    m_listsRefreshed = m_services.listsRefreshed();
}

UpdaterModel::~UpdaterModel()
{
    // The batch has a token of its own, so cancelling the life token does not reach it. It is null
    // as long as no batch has made one.
    m_life->cancel();
    if (m_batchToken)
        m_batchToken->cancel();
}

QString UpdaterModel::title(Filter filter)
{
    switch (filter) {
    case Filter::all:
        return localized("全部");
    case Filter::available:
        return localized("可更新");
    case Filter::upToDate:
        return localized("已是最新");
    case Filter::unknown:
        return localized("无法检查");
    case Filter::ignored:
        break;
    }
    return localized("已忽略");
}

// filterFromString searches this list, so a filter left out here could no longer be read back from
// its text.
const QList<UpdaterModel::Filter>& UpdaterModel::allFilters()
{
    static const QList<Filter> filters { Filter::all, Filter::available, Filter::upToDate, Filter::unknown,
        Filter::ignored };
    return filters;
}

QString toString(UpdaterModel::Filter filter)
{
    switch (filter) {
    case UpdaterModel::Filter::all:
        return QStringLiteral("all");
    case UpdaterModel::Filter::available:
        return QStringLiteral("available");
    case UpdaterModel::Filter::upToDate:
        return QStringLiteral("upToDate");
    case UpdaterModel::Filter::unknown:
        return QStringLiteral("unknown");
    case UpdaterModel::Filter::ignored:
        break;
    }
    return QStringLiteral("ignored");
}

// Inverse of toString, matched exactly: "upToDate" gives its filter, while "uptodate" and an empty
// text give nothing.
std::optional<UpdaterModel::Filter> filterFromString(const QString& text)
{
    for (UpdaterModel::Filter f : UpdaterModel::allFilters())
        if (toString(f) == text)
            return f;
    return std::nullopt;
}

QString UpdaterModel::ignoreKey(const AppUpdate& update)
{
    const QString offered = update.status.kind == AppUpdate::Status::Kind::available ? update.status.latest : QString();
    return update.app.bundleID + QLatin1Char('@') + offered;
}

QString UpdaterModel::storeKey(const AppUpdate& update)
{
    return update.storeName ? AppStoreAutomation::normalizedName(*update.storeName) : QString();
}

bool UpdaterModel::isPackageUpdate(const AppUpdate& update)
{
    if (update.status.kind != AppUpdate::Status::Kind::available || !update.status.url)
        return false;
    // Taking the URL's path leaves out query and fragment, and suffix() gives only the last
    // extension: "App.tar.xz?v=2" yields "xz". The text is lower-cased, so the profile's
    // extensions must be lower case to match.
    const QString extension = QFileInfo(update.status.url->path()).suffix().toLower();
    return !extension.isEmpty() && platform::Profile::current().updatePackageExtensions.contains(extension);
}

// isPackageUpdate has to come first, since it establishes that the link exists before it is
// dereferenced. The signature is only required to be present here; verifying it is left to the
// download.
bool UpdaterModel::isSafePackageUpdate(const AppUpdate& update)
{
    return isPackageUpdate(update) && update.status.url->scheme().toLower() == QLatin1String("https")
        && update.status.signature && !update.status.signature->isEmpty();
}

// Reads the native path as UTF-8, so bytes that are not valid UTF-8 do not survive. Compare
// applications by the AppKey itself, not by this text.
QString UpdaterModel::downloadingText() const
{
    return m_downloadingID ? QString::fromStdString(*m_downloadingID) : QString();
}

QString UpdaterModel::togglingText() const
{
    return m_togglingID ? QString::fromStdString(*m_togglingID) : QString();
}

QDateTime UpdaterModel::now() const
{
    return m_services.now();
}

// ---- Published setters: each change is announced once.

void UpdaterModel::setFilter(Filter filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    emit filterChanged();
}

// Announces every assignment, even of an equal list, unlike the setters around it that return
// early on an unchanged value.
void UpdaterModel::setUpdates(QList<AppUpdate> updates)
{
    m_updates = std::move(updates);
    emit updatesChanged();
}

void UpdaterModel::setChecking(bool on)
{
    if (on == m_checking)
        return;
    m_checking = on;
    emit checkingChanged();
}

void UpdaterModel::setChecked(bool on)
{
    if (on == m_checked)
        return;
    m_checked = on;
    emit checkedChanged();
}

void UpdaterModel::setDone(int done)
{
    if (done == m_done)
        return;
    m_done = done;
    emit doneChanged();
}

void UpdaterModel::setTotal(int total)
{
    if (total == m_total)
        return;
    m_total = total;
    emit totalChanged();
}

void UpdaterModel::setDownloadingID(std::optional<AppKey> id)
{
    if (id == m_downloadingID)
        return;
    m_downloadingID = std::move(id);
    emit downloadingIDChanged();
}

void UpdaterModel::setTogglingID(std::optional<AppKey> id)
{
    if (id == m_togglingID)
        return;
    m_togglingID = std::move(id);
    emit togglingIDChanged();
}

void UpdaterModel::setBatchActive(bool on)
{
    if (on == m_batchActive)
        return;
    m_batchActive = on;
    emit batchActiveChanged();
}

void UpdaterModel::setBatchProgress(const QString& text)
{
    if (text == m_batchProgress)
        return;
    m_batchProgress = text;
    emit batchProgressChanged();
}

void UpdaterModel::setBatchDone(int done)
{
    if (done == m_batchDone)
        return;
    m_batchDone = done;
    emit batchDoneChanged();
}

void UpdaterModel::setBatchTotal(int total)
{
    if (total == m_batchTotal)
        return;
    m_batchTotal = total;
    emit batchTotalChanged();
}

// ---- Filter and ignore list

bool UpdaterModel::matches(Filter filter, const AppUpdate& update) const
{
    using Kind = AppUpdate::Status::Kind;
    // Ignoring outranks the status: an ignored available update counts under `all` and `ignored`,
    // but not under `available`.
    const bool ignored = isIgnored(update);
    switch (filter) {
    case Filter::all:
        return true;
    case Filter::available:
        return update.status.kind == Kind::available && !ignored;
    case Filter::upToDate:
        return update.status.kind == Kind::upToDate && !ignored;
    case Filter::unknown:
        return update.status.kind == Kind::unknown && !ignored;
    case Filter::ignored:
        break;
    }
    return ignored;
}

QList<AppUpdate> UpdaterModel::visibleUpdates() const
{
    QList<AppUpdate> out;
    for (const AppUpdate& u : m_updates)
        if (matches(m_filter, u))
            out.append(u);
    return out;
}

// Independent of the filter in force. Each call walks the whole list and builds an ignore key per
// entry.
int UpdaterModel::count(Filter filter) const
{
    return int(
        std::count_if(m_updates.cbegin(), m_updates.cend(), [&](const AppUpdate& u) { return matches(filter, u); }));
}

QList<AppUpdate> UpdaterModel::availableUpdates() const
{
    QList<AppUpdate> out;
    for (const AppUpdate& u : m_updates)
        if (matches(Filter::available, u))
            out.append(u);
    return out;
}

void UpdaterModel::storeIgnoredKeys()
{
    // Sorted, so the file does not change order from one write to the next.
    QStringList keys(m_ignoredKeys.cbegin(), m_ignoredKeys.cend());
    keys.sort();
    m_services.defaults->setStringList(QLatin1String(ignoredKeysKey), keys);
}

// Changes what visibleUpdates and count return without emitting updatesChanged, so a view of
// either must also follow ignoredKeysChanged. Listeners run before the list is written to the
// defaults.
void UpdaterModel::ignore(const AppUpdate& update)
{
    m_ignoredKeys.insert(ignoreKey(update));
    emit ignoredKeysChanged();
    storeIgnoredKeys();
}

// Removes only the key of the version now offered; keys of earlier versions of the same
// application stay in the set.
void UpdaterModel::unignore(const AppUpdate& update)
{
    m_ignoredKeys.remove(ignoreKey(update));
    emit ignoredKeysChanged();
    storeIgnoredKeys();
}

// ---- Check

QCoro::Task<> UpdaterModel::check()
{
    // No wait lies between this test and setChecking(true), so on the GUI thread two checks cannot
    // both pass it.
    if (m_checking)
        co_return;
    setChecking(true);
    setChecked(false);
    setUpdates({});
    setDone(0);
    setTotal(0);
    const int generation = ++m_checkGeneration;
    QPointer<UpdaterModel> self(this);
    // Copies: the model may be gone when the awaits below resume.
    const auto inventory = m_services.inventory;
    const auto checkAll = m_services.checkAll;

    QFuture<QList<InstalledApp>> listing = QtConcurrent::run(ioPool(), [inventory] { return inventory(); });
    const QList<InstalledApp> apps = co_await listing;
    if (!self)
        co_return;
    // An empty inventory leaves the total at 0 and still runs through to the end, so the count,
    // the filter and the check time are updated then too.
    setTotal(int(apps.size()));
    // With check 2 running, a sample of check 1 carries generation 1 and is dropped; the checking
    // flag alone would let it through. The callback's own total is unused, as it was set from the
    // inventory.
    UpdateChecker::Progress progress = [self, generation](int done, int) {
        // Progress is queued: a late one of an earlier check must not move this one's count.
        if (self && self->m_checking && self->m_checkGeneration == generation)
            self->setDone(done);
    };
    // The called function is the local copy, which stays in this coroutine's frame during the wait
    // even if the model and its services are destroyed.
    QCoro::Task<QList<AppUpdate>> checking = checkAll(apps, std::move(progress));
    QList<AppUpdate> results = co_await std::move(checking);
    if (!self)
        co_return;
    // Has to be counted before the results are moved away. Ignored versions are included: of 3
    // offers with 1 ignored it gives 3, while count(Filter::available) gives 2.
    const int available = int(std::count_if(results.cbegin(), results.cend(),
        [](const AppUpdate& u) { return u.status.kind == AppUpdate::Status::Kind::available; }));
    setUpdates(std::move(results));
    updateSources();
    // Written before the signal, so a listener that reads the stored count finds the new one.
    m_services.defaults->set(QLatin1String(lastKnownCountKey), available);
    emit AppEvents::shared().lastKnownUpdateCountChanged(); // the dashboard shows the count
    // Replaces whatever filter was chosen before. It is set while the check still counts as
    // running, so whoever reacts to checkingChanged finds the list and its filter in place.
    setFilter(available > 0 ? Filter::available : Filter::all);
    setChecking(false);
    setChecked(true);
    m_lastCheck = now();
    emit lastCheckChanged();
    // The checking flag is already down, so another check may start while this one still waits for
    // the snapshot. Nothing after the wait touches the model, which is why no further look at
    // `self` is needed.
    QCoro::Task<> tracking = snapshotAndTrack(false);
    co_await std::move(tracking);
}

} // namespace qv
