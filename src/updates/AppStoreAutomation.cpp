/*
 * Reads and drives the App Store's updates page through its accessibility tree. The tree is
 * flattened into texts and buttons, rows are recognised by their order in that flat list, and a
 * row is matched to an application by normalized name. Triggering and pausing are polling
 * coroutines: they press a row's button and then judge success only by the phase the row shows
 * afterwards. Both take clock, sleep and store from the environment, and look the row up afresh
 * after waiting because the page may have changed. A snapshot does the same reading once, on the
 * I/O pool.
 */
#include "updates/AppStoreAutomation.h"

#include "core/TaskPool.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QRegularExpression>
#include <QtConcurrent>

namespace qv::AppStoreAutomation {

using platform::StoreApp;
using platform::StoreElement;
using Phase = DownloadStatus::Phase;

namespace {

constexpr int notRunningWaitMs = 250;
constexpr int missingRowWaitMs = 300;
constexpr int lookWaitMs = 200;
// At 200 ms between looks, a press gets about one second to show an effect.
constexpr int looksPerPress = 5;
constexpr int pausePassWaitMs = 250;

QStringList candidateList(const std::optional<QString>& storeName, const std::optional<QString>& appName)
{
    // The order of the names does not decide the match: findRow goes through the rows first, so
    // the topmost matching row wins whichever name it fits.
    QStringList list;
    if (storeName)
        list.append(*storeName);
    if (appName)
        list.append(*appName);
    return list;
}

std::optional<RowInfo> lookUp(StoreApp& store, const QStringList& candidates)
{
    // The application element is fetched anew on each call. An empty result means either no
    // element or no matching row, and callers treat both as "not there yet".
    auto app = store.applicationElement();
    if (!app)
        return std::nullopt;
    return findRow(store, candidates, *app);
}

bool isUnderway(Phase p)
{
    // Waiting is left out on purpose of the phases that count as started; triggerUpdate keeps
    // polling on it.
    return p == Phase::downloading || p == Phase::starting;
}

} // namespace

Environment systemEnvironment()
{
    return { platform::systemStoreApp(), [] { return QDateTime::currentMSecsSinceEpoch(); },
        [](int ms) -> QCoro::Task<> { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); } };
}

QUrl updatesPageURL()
{
    static const QUrl url = [] {
        QUrl u(QStringLiteral("macappstore://showUpdatesPage"));
        Q_ASSERT(u.isValid());
        return u;
    }();
    return url;
}

std::optional<QString> stringAttribute(StoreApp& store, StoreElement element, const QString& name)
{
    auto value = store.textAttribute(element, name);
    // An empty text counts as absent, which lets a button with an empty title fall back to its
    // description.
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

void collectItems(StoreApp& store, StoreElement element, int depth, QList<AXItem>& items)
{
    // The application is level 0 and deepestLevel itself is still read; the bound ends the
    // recursion in very deep trees.
    if (depth > deepestLevel)
        return;
    // An element without a role is dropped together with everything below it.
    auto role = stringAttribute(store, element, QStringLiteral("AXRole"));
    if (!role)
        return;
    if (*role == QLatin1String("AXButton")) {
        auto label = stringAttribute(store, element, QStringLiteral("AXTitle"));
        if (!label)
            label = stringAttribute(store, element, QStringLiteral("AXDescription"));
        // A button with no label adds no item, so it does not come between the texts and the
        // button that rows() expects side by side. Buttons and static texts are leaves here: their
        // children are not visited.
        if (label)
            items.append({ true, *label, element });
        return;
    }
    if (*role == QLatin1String("AXStaticText")) {
        if (auto value = stringAttribute(store, element, QStringLiteral("AXValue")))
            items.append({ false, *value, std::nullopt });
        return;
    }
    auto children = store.elementsAttribute(element, QStringLiteral("AXChildren"));
    if (!children)
        return;
    // Children are visited in order, depth first; rows() relies on that order.
    for (StoreElement child : *children)
        collectItems(store, child, depth + 1, items);
}

QList<RowInfo> rows(StoreApp& store, StoreElement application)
{
    QList<AXItem> items;
    collectItems(store, application, 0, items);
    QList<RowInfo> result;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!items[i].isButton)
            continue;
        auto p = phase(items[i].text);
        // A row is two texts directly followed by a button whose label is a known phase, and the
        // first text is the name: "Notes", "Bug fixes", "Update" gives the row "Notes", not
        // started. Testing i < 2 first keeps the look back inside the list.
        if (i < 2 || !p || items[i - 1].isButton || items[i - 2].isButton)
            continue;
        result.append({ items[i - 2].text, *p, items[i].element });
    }
    return result;
}

std::optional<DownloadStatus> phase(const QString& label)
{
    static const QRegularExpression percent(QStringLiteral("\\d+(?:\\.\\d+)?%"));
    // \d in this engine also matches other scripts' digits; the store writes plain ASCII ones.
    const QRegularExpressionMatch match = percent.match(label);
    // The percentage is tried before the words, so "Loading 45.5%" is downloading at 45.5, not
    // starting. The value stays on the 0 to 100 scale. A number that fails the checks falls
    // through to the words.
    if (match.hasMatch()) {
        const QString number = match.captured().chopped(1);
        bool ascii
            = std::all_of(number.begin(), number.end(), [](QChar c) { return c == u'.' || (c >= u'0' && c <= u'9'); });
        bool ok = false;
        const double value = number.toDouble(&ok);
        if (ascii && ok)
            return DownloadStatus { Phase::downloading, value };
    }
    static const QList<QPair<QStringList, Phase>> words = {
        { { QStringLiteral("正在加载"), QStringLiteral("Loading") }, Phase::starting },
        { { QStringLiteral("等待中"), QStringLiteral("Waiting") }, Phase::waiting },
        { { QStringLiteral("继续"), QStringLiteral("Resume") }, Phase::paused },
        { { QStringLiteral("更新"), QStringLiteral("Update") }, Phase::notStarted },
        { { QStringLiteral("打开"), QStringLiteral("Open") }, Phase::installed },
    };
    // The whole label must match, including case; a word inside a longer label is not recognised.
    for (const auto& [texts, p] : words)
        if (texts.contains(label))
            return DownloadStatus { p, 0 };
    return std::nullopt;
}

QString normalizedName(const QString& name)
{
    // Makes names comparable despite spacing, case and the full-width colon: "My App： Pro" becomes
    // "myapp:pro". Snapshot rows are keyed by this form, so look them up with a normalized name.
    QString s = name.trimmed();
    s.remove(QLatin1Char(' '));
    s.replace(QChar(0xFF1A), QLatin1Char(':'));
    return s.toLower();
}

std::optional<RowInfo> findRow(StoreApp& store, const QStringList& candidates, StoreElement application)
{
    QStringList wanted;
    for (const QString& c : candidates)
        if (QString n = normalizedName(c); !n.isEmpty())
            wanted.append(n);
    const QList<RowInfo> all = rows(store, application);
    // Exact matches are tried over all rows before any prefix. Otherwise a search for "Notes"
    // would return a "Notes Pro" listed above it.
    for (const RowInfo& row : all)
        if (wanted.contains(normalizedName(row.name)))
            return row;
    for (const RowInfo& row : all) {
        const QString name = normalizedName(row.name);
        // Either name may be the longer one: "pages" matches "pages:documents" and the reverse.
        // Both need at least 3 characters, so that very short names do not match by chance.
        for (const QString& c : wanted)
            if (name.size() >= 3 && c.size() >= 3 && (name.startsWith(c) || c.startsWith(name)))
                return row;
    }
    return std::nullopt;
}

Snapshot snapshotNow(StoreApp& store)
{
    if (!store.running())
        return {};
    auto app = store.applicationElement();
    if (!app)
        return {};
    auto windows = store.elementsAttribute(*app, QStringLiteral("AXWindows"));
    if (!windows || windows->isEmpty())
        return {};
    // True with no rows means a window was there but no row was recognised; without a window the
    // default snapshot is returned instead.
    Snapshot snap { true, {} };
    for (const RowInfo& row : rows(store, *app))
        snap.rows.insert(normalizedName(row.name), row.phase);
    return snap;
}

namespace {

QCoro::Task<Snapshot> snapshotOnPool(std::shared_ptr<StoreApp> store)
{
    // The lambda holds its own share of the store, which keeps it alive until the pool has
    // finished reading.
    QFuture<Snapshot> future = QtConcurrent::run(ioPool(), [store] { return snapshotNow(*store); });
    Snapshot result = co_await future;
    co_return result;
}

} // namespace

QCoro::Task<Snapshot> snapshot(Environment env)
{
    return snapshotOnPool(std::move(env.store));
}

QCoro::Task<TriggerResult> triggerUpdate(
    Environment env, std::optional<QString> storeName, std::optional<QString> appName, double timeLimit)
{
    // The environment is taken by value, so this reference stays valid across every co_await.
    StoreApp& store = *env.store;
    // Without a store nothing would ever appear: end at once instead of waiting out the limit.
    if (!store.installed())
        co_return TriggerResult::failed;
    if (!store.trusted(true))
        co_return TriggerResult::needsAccessibility;
    store.openHidden(updatesPageURL());
    const QStringList candidates = candidateList(storeName, appName);
    // The limit is in seconds: 1.5 gives 1500 ms. It bounds the search for the row; when it runs
    // out, the press attempts below still follow.
    const qint64 deadline = env.nowMs() + qint64(timeLimit * 1000);

    while (env.nowMs() < deadline) {
        if (!store.running()) {
            co_await env.sleep(notRunningWaitMs);
            continue;
        }
        auto row = lookUp(store, candidates);
        if (!row) {
            store.hide();
            co_await env.sleep(missingRowWaitMs);
            continue;
        }
        const Phase p = row->phase.phase;
        if (isUnderway(p)) {
            store.hide();
            co_return TriggerResult::started;
        }
        if (p == Phase::installed) {
            store.hide();
            co_return TriggerResult::alreadyInstalled;
        }
        // Nothing is pressed while the row is queued; it is polled until its phase changes or time
        // runs out.
        if (p == Phase::waiting) {
            store.hide();
            co_await env.sleep(missingRowWaitMs);
            continue;
        }
        break; // paused or not started: press at once
    }

    // A missing row or a row without a button uses up an attempt as well, so this loop always
    // ends.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!store.running())
            co_return TriggerResult::failed;
        auto app = store.applicationElement();
        auto row = app ? findRow(store, candidates, *app) : std::nullopt;
        if (!row) {
            co_await env.sleep(missingRowWaitMs);
            continue;
        }
        if (isUnderway(row->phase.phase)) {
            store.hide();
            co_return TriggerResult::started;
        }
        if (row->phase.phase == Phase::installed) {
            store.hide();
            co_return TriggerResult::alreadyInstalled;
        }
        if (!row->button) {
            co_await env.sleep(missingRowWaitMs);
            continue;
        }
        // Two presses are made without bringing the store forward. The last one activates it,
        // gives it 300 ms, and finds the row again, since the earlier button may no longer be the
        // current one.
        if (attempt < 2) {
            store.press(*row->button);
        } else {
            store.activate();
            co_await env.sleep(missingRowWaitMs);
            auto again = findRow(store, candidates, *app);
            if (again && again->button)
                store.press(*again->button);
        }
        store.hide();
        int counted = 0;
        while (counted < looksPerPress) {
            co_await env.sleep(lookWaitMs);
            store.hide();
            auto look = lookUp(store, candidates);
            if (!look) {
                // If the row vanishes, the first two attempts go on to the next one at once while
                // time remains. On the last attempt, or after the deadline, the miss is counted
                // like any other look, so at most five are made.
                if (attempt < 2 && env.nowMs() < deadline)
                    break;
                ++counted;
                continue;
            }
            if (isUnderway(look->phase.phase))
                co_return TriggerResult::started;
            if (look->phase.phase == Phase::installed)
                co_return TriggerResult::alreadyInstalled;
            ++counted;
        }
    }
    store.hide();
    co_return TriggerResult::failed;
}

namespace {

// One by-value parameter: the compiler's coroutine frame mixed up several optional ones here.
struct PauseRequest {
    Environment env;
    QStringList candidates;
    double timeLimit = 0;
};

QCoro::Task<bool> pauseRow(PauseRequest request)
{
    // Copies held in the coroutine frame; the store reference below depends on this environment
    // staying alive.
    const Environment env = request.env;
    const QStringList candidates = request.candidates;
    const double timeLimit = request.timeLimit;
    StoreApp& store = *env.store;
    if (!store.installed())
        co_return false;
    if (!store.trusted(true))
        co_return false;
    const qint64 deadline = env.nowMs() + qint64(timeLimit * 1000);
    // The updates page is opened at most once per request, either because the store is not running
    // or because it runs without showing the row. Later passes only wait.
    bool opened = false;
    while (env.nowMs() < deadline) {
        if (!store.running()) {
            if (!opened) {
                opened = true;
                store.openHidden(updatesPageURL());
            } else {
                co_await env.sleep(pausePassWaitMs);
            }
            continue;
        }
        auto row = lookUp(store, candidates);
        if (!row) {
            if (!opened) {
                opened = true;
                store.openHidden(updatesPageURL());
            } else {
                store.hide();
                co_await env.sleep(pausePassWaitMs);
            }
            continue;
        }
        if (row->phase.phase == Phase::paused) {
            store.hide();
            co_return true;
        }
        // Only a running download is pressed; a row in another phase is polled until it is
        // downloading or paused.
        if (row->phase.phase == Phase::downloading && row->button) {
            store.press(*row->button);
            store.hide();
            // The press counts only once the row shows paused. If five looks do not see that, the
            // outer loop reads the row again and presses again if it is still downloading. The
            // deadline is tested only between passes, so these looks may run about a second past
            // it.
            for (int look = 0; look < looksPerPress; ++look) {
                co_await env.sleep(lookWaitMs);
                store.hide();
                auto seen = lookUp(store, candidates);
                if (seen && seen->phase.phase == Phase::paused)
                    co_return true;
            }
        }
        store.hide();
        co_await env.sleep(pausePassWaitMs);
    }
    store.hide();
    co_return false;
}

} // namespace

QCoro::Task<bool> pauseDownload(
    Environment env, std::optional<QString> storeName, std::optional<QString> appName, double timeLimit)
{
    // Not a coroutine itself: it packs the arguments into one request and hands back the task of
    // pauseRow.
    return pauseRow(PauseRequest { std::move(env), candidateList(storeName, appName), timeLimit });
}

} // namespace qv::AppStoreAutomation
