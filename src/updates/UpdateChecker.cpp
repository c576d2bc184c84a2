/*
 * Turns a list of installed applications into update verdicts. The sources of the whole list are
 * resolved first and the system's tools asked about them together; then a few coroutine lanes take
 * the applications one by one and share those answers through one state object. Within a check,
 * the first source that applies gives the verdict, with no fallback to a later one when it fails.
 * Lanes finish in no fixed order, so the list is sorted at the end. A process-wide counter
 * outlives the checks and holds the Flatpak runtime count.
 */
#include "updates/UpdateChecker.h"

#include "core/TaskPool.h"
#include "platform/Profile.h"
#include "platform/PropertyList.h"
#include "platform/linux/DesktopEntry.h"
#include "updates/SystemSources.h"

#include <QCollator>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace qv::UpdateChecker {

namespace {

// The feed address as written, not yet validated; feedURL does that. An unreadable bundle or entry
// reads the same as one that declares nothing.
std::optional<QString> declaredFeed(const InstalledApp& app)
{
    std::error_code ec;
    if (app.url.extension() == ".app") {
        const auto info = platform::PropertyList::readDictionary(app.url / "Contents" / "Info.plist");
        if (!info)
            return std::nullopt;
        return platform::PropertyList::text(*info, QStringLiteral("SUFeedURL"));
    }
    // With the error code, a path that cannot be examined counts as no regular file instead of
    // throwing.
    if (app.url.extension() == ".desktop" && std::filesystem::is_regular_file(app.url, ec)) {
        const auto entry = platform::DesktopEntry::read(app.url);
        if (!entry || entry->value(QStringLiteral("X-Flatpak")) || entry->value(QStringLiteral("X-SnapInstanceName")))
            return std::nullopt;
        return entry->value(QString::fromLatin1(desktopFeedKey));
    }
    return std::nullopt;
}

// Carries the chosen item back from the worker thread; empty when the feed offered none that fits.
struct Best {
    std::optional<AppcastParser::Item> item;
};

// Minus one means that no Flatpak listing has been answered yet, which keeps that state apart from
// a true count of zero.
std::atomic<int>& runtimeUpdates()
{
    static std::atomic<int> count { -1 };
    return count;
}

// What one check of a list knows before its lanes start: each application's system source and the answers of
// the system's tools for all of them.
struct Prepared {
    QList<std::optional<UpdateSource>> sources; // by the applications' index
    SystemSources::Facts facts;
};

// Blocking: the sources read the package index and AppImage files.
QList<std::optional<UpdateSource>> resolveSources(const QList<InstalledApp>& apps)
{
    QList<std::optional<UpdateSource>> out;
    out.reserve(apps.size());
    // One entry per application, even when it is none, so the indexes match those of the input.
    // Applications that checkWith settles before it looks at the source are skipped here, which
    // saves the blocking lookup.
    for (const InstalledApp& app : apps)
        out.append(app.bundleID.isEmpty() || feedURL(app) ? std::nullopt : SystemSources::sourceOf(app));
    return out;
}

// Two steps in order: the sources on the io pool, then the tools' queries built from them.
QCoro::Task<Prepared> prepare(QList<InstalledApp> apps)
{
    QFuture<QList<std::optional<UpdateSource>>> resolving
        = QtConcurrent::run(ioPool(), [apps] { return resolveSources(apps); });
    Prepared prepared;
    prepared.sources = co_await resolving;
    // A compact copy for the queries; prepared.sources keeps its gaps because the lanes index it
    // by application.
    QList<UpdateSource> asked;
    for (const std::optional<UpdateSource>& s : std::as_const(prepared.sources))
        if (s)
            asked.append(*s);
    // Without a single source no tool is asked, and the facts stay empty.
    if (!asked.isEmpty()) {
        QCoro::Task<SystemSources::Facts> gathering = SystemSources::gather(asked);
        prepared.facts = co_await std::move(gathering);
        // A listing that was not answered counts as zero: 2 runtimes for the user and none
        // answered for the system store 2. When neither answered, the count of an earlier check
        // stays.
        if (prepared.facts.flatpakUser || prepared.facts.flatpakSystem)
            runtimeUpdates() = (prepared.facts.flatpakUser ? prepared.facts.flatpakUser->runtimes : 0)
                + (prepared.facts.flatpakSystem ? prepared.facts.flatpakSystem->runtimes : 0);
    }
    co_return prepared;
}

// Fetches, parses and compares one feed. A failed fetch and a feed without a usable item are both
// unknown, with different reasons, and never up to date.
QCoro::Task<AppUpdate> checkFeed(InstalledApp app, QUrl feed)
{
    const std::optional<QByteArray> body = co_await fetch(feed);
    if (!body)
        co_return AppUpdate::unknown(app, "无法访问更新源");
    const QString system = platform::Profile::current().feedSystemVersion;
    // An empty profile value becomes none, so bestItem is not handed an empty text as a system
    // version.
    const std::optional<QString> systemVersion = system.isEmpty() ? std::nullopt : std::optional(system);
    // Parsed off the GUI thread: a feed may be megabytes.
    QFuture<Best> parsing = QtConcurrent::run(QThreadPool::globalInstance(), [data = *body, systemVersion] {
        AppcastParser parser;
        parser.parse(data);
        return Best { bestItem(parser, systemVersion) };
    });
    const Best best = co_await parsing;
    if (!best.item)
        co_return AppUpdate::unknown(app, "更新源没有有效版本");
    // A result of 1 means that the feed's version is the newer one; any other result ends as up to
    // date, so an older feed item is not offered.
    if (compareVersions(best.item->version, app.version) == 1)
        co_return AppUpdate { app,
            AppUpdate::Status::available(best.item->version, best.item->url, best.item->signature), std::nullopt,
            best.item->releaseNotes, best.item->size, {} };
    co_return AppUpdate { app, AppUpdate::Status::upToDate(), {}, {}, {}, {} };
}

// The sources in their order: no identifier, a declared feed, the system's source, a store receipt.
QCoro::Task<AppUpdate> checkWith(InstalledApp app, QHash<QString, QString> storeVersions,
    std::optional<UpdateSource> source, std::shared_ptr<const SystemSources::Facts> facts)
{
    if (app.bundleID.isEmpty())
        co_return AppUpdate::unknown(app, "缺少 Bundle ID");
    // Returned whatever it says: a feed that cannot be reached gives unknown and does not fall
    // through to the system's source.
    if (const std::optional<QUrl> feed = feedURL(app)) {
        QCoro::Task<AppUpdate> checking = checkFeed(app, *feed);
        AppUpdate result = co_await std::move(checking);
        co_return result;
    }
    if (source) {
        // An AppImage is checked over the network by itself; the other kinds are read from the
        // facts already gathered, so facts must not be null here.
        if (source->kind == UpdateSource::Kind::appImage) {
            QCoro::Task<AppUpdate> checking = SystemSources::checkAppImage(app, *source);
            AppUpdate result = co_await std::move(checking);
            co_return result;
        }
        co_return SystemSources::verdict(app, *source, *facts);
    }
    std::error_code ec;
    if (std::filesystem::exists(storeReceipt(app), ec)) {
        const auto local = storeVersions.constFind(app.bundleID);
        // None when the store's list lacks this identifier, which stays distinct from an entry
        // with an empty version.
        const std::optional<QString> version
            = local == storeVersions.cend() ? std::nullopt : std::optional<QString>(*local);
        QCoro::Task<AppUpdate> looking = lookupAppStore(app, version);
        AppUpdate result = co_await std::move(looking);
        co_return result;
    }
    co_return AppUpdate::unknown(app, "非 App Store / Sparkle 分发");
}

// The whole list's state, owned by checkAll's frame and shared with its lanes.
struct Run {
    QList<InstalledApp> apps;
    // Same length and order as apps; a lane reads both at one index.
    QList<std::optional<UpdateSource>> sources;
    std::shared_ptr<const SystemSources::Facts> facts;
    QHash<QString, QString> storeVersions;
    Progress progress;
    // The counters and results have no lock: lanes must all run on one thread, where they give way
    // to each other only at a co_await.
    qsizetype next = 0;
    int done = 0;
    // In order of completion, not of apps.
    QList<AppUpdate> results;
};

// One of the parallel lanes: takes the next unstarted application whenever its previous check has finished.
QCoro::Task<> lane(std::shared_ptr<Run> run)
{
    while (run->next < run->apps.size()) {
        // Claimed before the first suspension, so no two lanes get the same application. With 8
        // applications, six lanes take 0 to 5 and the first to finish takes 6.
        const qsizetype at = run->next++;
        InstalledApp app = run->apps[at];
        QCoro::Task<AppUpdate> checking = checkWith(std::move(app), run->storeVersions, run->sources[at], run->facts);
        AppUpdate result = co_await std::move(checking);
        run->results.append(std::move(result));
        const int done = ++run->done;
        // Queued, so the callback runs from the event loop and not inside the lane. The function
        // and the number are copied: the call may arrive after later checks have finished, and
        // still reports its own count.
        if (run->progress)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [progress = run->progress, done, total = int(run->apps.size())] { progress(done, total); },
                Qt::QueuedConnection);
    }
}

} // namespace

Path storeReceipt(const InstalledApp& app)
{
    return app.url / "Contents" / "_MASReceipt" / "receipt";
}

std::optional<QUrl> feedURL(const InstalledApp& app)
{
    const std::optional<QString> text = declaredFeed(app);
    if (!text)
        return std::nullopt;
    // Strict parsing makes a malformed address invalid instead of repairing it.
    const QUrl url(*text, QUrl::StrictMode);
    // The scheme as written: a parsed URL has it lower-cased already.
    if (!url.isValid() || !text->startsWith(QLatin1String("https:")))
        return std::nullopt;
    return url;
}

QCoro::Task<AppUpdate> check(InstalledApp app, QHash<QString, QString> storeVersions)
{
    // A list of one, so that sources[0] exists below. It takes a copy, since app is still needed
    // for the check itself.
    QCoro::Task<Prepared> preparing = prepare({ app });
    Prepared prepared = co_await std::move(preparing);
    auto facts = std::make_shared<const SystemSources::Facts>(std::move(prepared.facts));
    QCoro::Task<AppUpdate> checking = checkWith(std::move(app), std::move(storeVersions), prepared.sources[0], facts);
    AppUpdate result = co_await std::move(checking);
    co_return result;
}

std::optional<int> flatpakRuntimeUpdates()
{
    // Read once, so the test and the returned value agree even if a check stores a new count in
    // between.
    const int n = runtimeUpdates();
    return n < 0 ? std::nullopt : std::optional<int>(n);
}

int compareNames(const QString& a, const QString& b)
{
    // Digit runs by value, the text between them by the collator. Done here rather than by the collator's
    // numeric mode, which the POSIX collation backend does not offer.
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Splits a name into alternating text and digit runs: "Tool 10b" gives "Tool ", "10" and "b".
    auto chunks = [](const QString& s) {
        QList<QPair<bool, QString>> out; // (is a number, text)
        qsizetype at = 0;
        for (const QRegularExpressionMatch& m : digits.globalMatch(s)) {
            if (m.capturedStart() > at)
                out.append({ false, s.mid(at, m.capturedStart() - at) });
            out.append({ true, m.captured() });
            at = m.capturedEnd();
        }
        if (at < s.size())
            out.append({ false, s.mid(at) });
        return out;
    };
    const auto ca = chunks(a);
    const auto cb = chunks(b);
    // The first differing pair decides. A digit run facing a text run is compared as text.
    for (qsizetype i = 0; i < qMin(ca.size(), cb.size()); ++i) {
        const auto& [numA, x] = ca[i];
        const auto& [numB, y] = cb[i];
        int order = 0;
        if (numA && numB) {
            // Compared as written digits: leading zeros dropped, then length, then the digits themselves.
            QString u = x, v = y;
            // The last digit stays, so "000" becomes "0" and not an empty text.
            while (u.size() > 1 && u.startsWith(QLatin1Char('0')))
                u.remove(0, 1);
            while (v.size() > 1 && v.startsWith(QLatin1Char('0')))
                v.remove(0, 1);
            // "007" against "10" is "7" against "10": shorter, so smaller. Nothing is converted to
            // an integer, so a run of any length cannot overflow.
            order = u.size() != v.size() ? (u.size() < v.size() ? -1 : 1) : u.compare(v);
        } else {
            order = collator.compare(x, y);
        }
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    // All shared runs are equal, so the name with fewer comes first: "v" before "v2". Names such
    // as "v2" and "v02" get past this and compare equal.
    if (ca.size() != cb.size())
        return ca.size() < cb.size() ? -1 : 1;
    return 0;
}

void sortForDisplay(QList<AppUpdate>& updates)
{
    // Names that compare equal within a rank keep their incoming order, which for checkAll is the
    // order of completion.
    std::stable_sort(updates.begin(), updates.end(), [](const AppUpdate& a, const AppUpdate& b) {
        if (a.sortRank() != b.sortRank())
            return a.sortRank() < b.sortRank();
        return compareNames(a.app.name, b.app.name) < 0;
    });
}

QCoro::Task<QList<AppUpdate>> checkAll(QList<InstalledApp> apps, Progress progress)
{
    if (apps.isEmpty())
        co_return {};
    auto run = std::make_shared<Run>();
    run->storeVersions = co_await loadStoreVersions();
    QCoro::Task<Prepared> preparing = prepare(apps);
    Prepared prepared = co_await std::move(preparing);
    run->sources = std::move(prepared.sources);
    run->facts = std::make_shared<const SystemSources::Facts>(std::move(prepared.facts));
    // Moved only now, because prepare needed its own copy. Everything in run must be set before
    // the first lane is created: a QCoro task starts running at the call, not when it is awaited.
    run->apps = std::move(apps);
    run->progress = std::move(progress);
    // 3 applications get 3 lanes, 20 get maxConcurrentChecks.
    const qsizetype lanes = std::min<qsizetype>(run->apps.size(), maxConcurrentChecks);
    std::vector<QCoro::Task<>> running;
    for (qsizetype i = 0; i < lanes; ++i)
        running.push_back(lane(run));
    // The lanes already run side by side; awaiting them in turn just waits for the last one. The
    // results may be taken only after that.
    for (QCoro::Task<>& task : running)
        co_await task;
    QList<AppUpdate> results = std::move(run->results);
    sortForDisplay(results);
    co_return results;
}

QCoro::Task<std::optional<int>> availableUpdateCount()
{
    // Named locals, not co_await temporaries: g++ 12 mishandles temporaries that own a function object.
    QFuture<QList<InstalledApp>> listing = QtConcurrent::run(ioPool(), [] { return InstalledApp::scanInstalled(); });
    const QList<InstalledApp> apps = co_await listing;
    if (apps.isEmpty())
        co_return std::nullopt;
    QCoro::Task<QList<AppUpdate>> checking = checkAll(apps, [](int, int) {});
    const QList<AppUpdate> results = co_await std::move(checking);
    // Unknown verdicts are left out, so a failed check lowers the number without a sign of it.
    // Zero means that applications were checked and none had an update.
    co_return int(std::count_if(results.cbegin(), results.cend(),
        [](const AppUpdate& u) { return u.status.kind == AppUpdate::Status::Kind::available; }));
}

} // namespace qv::UpdateChecker
