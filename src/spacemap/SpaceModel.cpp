/*
 * Holds the state behind the space map screen: the scan's snapshot, the folder shown from it, its
 * entries, the way back up and the selection. Opening a folder takes a fresh cached scan or falls
 * through to startScan, where runScan walks and stores and publishScan shows the result. Browsing
 * lists folders out of the snapshot without a new scan. A removal corrects a copy of the snapshot,
 * since shared ones are const, and stores that. Slow work returns through co_await or a callback,
 * so coroutines check a QPointer before touching the model again, and generation counters drop
 * answers that come too late.
 */
#include "spacemap/SpaceModel.h"

#include "core/Cleaner.h"
#include "core/DeletionGuard.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/PoolThen.h"
#include "core/TaskPool.h"
#include "platform/Profile.h"
#include "spacemap/SpaceCache.h"

#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace qv {

namespace {

QThreadPool* scanPool()
{
    // The walk's root call waits for its helpers on their own pool; it must not take a thread of that pool.
    static QThreadPool* pool = [] {
        // Never deleted, so no static destructor waits at exit for a walk that is still running.
        // Two threads let a second scan start while another is still winding down.
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(30'000);
        return p;
    }();
    return pool;
}

// The parameters are taken by value because a coroutine keeps them in its frame: a reference could
// dangle once the caller has moved on while the scan is still awaited.
QCoro::Task<SpaceSnapshot> defaultScan(Path root, bool skipNoise, ScanTokenPtr token, SpaceScanProgressHandler progress)
{
    QFuture<SpaceSnapshot> running = QtConcurrent::run(scanPool(), [root, skipNoise, token, progress] {
        SpaceScanOptions options;
        options.skipNoise = skipNoise;
        return SpaceScanner::scan(root, options, token, progress);
    });
    co_return co_await running;
}

QCoro::Task<std::optional<SpaceSnapshot>> defaultLoadCache(Path root)
{
    QFuture<std::optional<SpaceSnapshot>> reading
        = QtConcurrent::run(ioPool(), [root] { return SpaceCache::load(root); });
    co_return co_await reading;
}

QCoro::Task<CleanReport> defaultClean(QList<ScanEntry> entries)
{
    return Cleaner::clean(std::move(entries));
}

} // namespace

SpaceModel::SpaceModel(QObject* parent)
    : SpaceModel(Services {}, parent)
{ }

SpaceModel::SpaceModel(Services services, QObject* parent)
    : ScanModelBase(parent)
    , m_services(std::move(services))
    , m_currentURL(platform::Profile::current().home())
{
    // Only the functions left empty are filled in, so a caller can replace one service and keep
    // the defaults for the rest. `now` may stay empty: now() falls back to the system clock.
    if (!m_services.scan)
        m_services.scan = defaultScan;
    if (!m_services.loadCache)
        m_services.loadCache = defaultLoadCache;
    if (!m_services.clean)
        m_services.clean = defaultClean;
    if (!m_services.modifiers)
        m_services.modifiers = [] { return QGuiApplication::keyboardModifiers(); };
    if (!m_services.removable)
        m_services.removable = [](const Path& p) { return DeletionGuard::validate(p).allowed(); };
}

// One queue for all models. Its order matters: a scan and its correction after a removal may both
// be waiting for the same root, and the later one must be written last.
QThreadPool* SpaceModel::saveQueue()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1); // one at a time, first asked first written
        p->setExpiryTimeout(-1);
        return p;
    }();
    return pool;
}

// Hands back a finished future when there is nothing to store, so callers can await the result
// without asking. The job holds its own share of the snapshot, which keeps it alive until it is
// written even if the model has dropped it.
QFuture<void> SpaceModel::saveInBackground(SnapshotPtr snapshot)
{
    if (!snapshot || snapshot->cancelled) // an empty snapshot still goes: it drops the root's stale entry
        return QtFuture::makeReadyFuture();
    return QtConcurrent::run(saveQueue(), [snapshot = std::move(snapshot)] { SpaceCache::save(*snapshot); });
}

QString SpaceModel::cachedText()
{
    return localized("已载入上次扫描结果，点击“重新扫描”更新");
}

QString SpaceModel::stoppedText()
{
    return localized("已停止分析，当前只统计了已经遍历到的部分");
}

QString SpaceModel::emptyText()
{
    return localized("这个目录里没有可统计的内容");
}

QString SpaceModel::currentPath() const
{
    // For display: bytes that are not UTF-8 become replacement characters, so this text cannot
    // always be turned back into the path.
    return QString::fromUtf8(m_currentURL.native());
}

QString SpaceModel::displayName(const Path& path)
{
    const std::string name = path.filename().native();
    return QString::fromUtf8(name.empty() ? path.native() : name);
}

// Compares text only, without looking at the disk, so both paths must already be resolved: links
// and ".." are not seen through. An empty root holds nothing but the empty path.
bool SpaceModel::isWithin(const Path& path, const Path& root)
{
    const std::string& p = path.native();
    const std::string& r = root.native();
    if (p == r)
        return true;
    if (r.empty() || p.size() <= r.size() || p.compare(0, r.size(), r) != 0)
        return false;
    // The prefix must end at a component boundary, or "/a/bc" would pass as inside "/a/b". A root
    // that ends in a slash, such as "/", already supplies that boundary.
    return r.back() == '/' || p[r.size()] == '/';
}

QDateTime SpaceModel::now() const
{
    return m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc();
}

// ---- setters: each announces only a real change

void SpaceModel::setSnapshot(SnapshotPtr snapshot)
{
    // Compares the pointers, not the contents: an equal scan held in another object is still
    // announced.
    if (snapshot == m_snapshot)
        return;
    m_snapshot = std::move(snapshot);
    emit snapshotChanged();
}

void SpaceModel::setCurrentURL(const Path& url)
{
    if (url == m_currentURL)
        return;
    m_currentURL = url;
    emit currentURLChanged();
}

void SpaceModel::setNodes(QList<DirNode> nodes)
{
    // Lists are not compared here, so each call announces, even with equal entries.
    m_nodes = std::move(nodes);
    emit nodesChanged();
}

void SpaceModel::setStatus(const QString& status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void SpaceModel::setPathStack(QList<Path> stack)
{
    if (stack == m_pathStack)
        return;
    m_pathStack = std::move(stack);
    emit pathStackChanged();
}

void SpaceModel::setShowLanding(bool on)
{
    if (on == m_showLanding)
        return;
    m_showLanding = on;
    emit showLandingChanged();
}

void SpaceModel::setSelectedIDs(Selection ids)
{
    if (ids == m_selectedIDs)
        return;
    m_selectedIDs = std::move(ids);
    emit selectionChanged();
}

void SpaceModel::setSkipNoise(bool on)
{
    if (on == m_skipNoise)
        return;
    m_skipNoise = on;
    emit skipNoiseChanged();
}

// Lists a folder of the snapshot as the one shown; the selection goes in the same step.
void SpaceModel::showFolder(const Path& folder)
{
    setCurrentURL(folder);
    setNodes(m_snapshot ? SpaceScanner::children(folder, *m_snapshot) : QList<DirNode> {});
    clearSelection();
}

// ---- opening and scanning

QCoro::Task<> SpaceModel::loadCachedSnapshot(Path folder)
{
    if (scanning())
        co_return;
    const Path root = SpaceScanner::resolvedURL(folder);
    // Each request takes the next number and goes on after the read only if it still holds the
    // latest. If A took 5 and B then took 6, A's answer finds 6 and leaves, whichever read
    // finishes first.
    const quint64 generation = ++m_openGeneration;
    QPointer<SpaceModel> self(this);
    QCoro::Task<std::optional<SpaceSnapshot>> reading = m_services.loadCache(root);
    std::optional<SpaceSnapshot> cached = co_await std::move(reading);
    // A newer open request or a scan started meanwhile: this read is out of date.
    if (!self || generation != m_openGeneration || scanning())
        co_return;
    // A cached scan is shown only if it was made with the present noise setting and is younger
    // than cacheFreshSeconds. A record without a valid time is accepted whatever its age.
    const bool fresh = cached && cached->skipNoise == m_skipNoise
        && (!cached->scannedAt.isValid() || cached->scannedAt.secsTo(now()) < cacheFreshSeconds);
    if (fresh) {
        setSnapshot(std::make_shared<const SpaceSnapshot>(std::move(*cached)));
        setCurrentURL(root);
        setPathStack({});
        // Lists from m_snapshot because `cached` has been moved from. The snapshot must therefore
        // be set before this line.
        setNodes(SpaceScanner::children(root, *m_snapshot));
        clearSelection();
        setShowLanding(false);
        setStatus(cachedText());
        co_return;
    }
    QCoro::Task<> scan = startScan(root);
    co_await std::move(scan);
}

QCoro::Task<> SpaceModel::startScan(Path folder)
{
    // A request made during a scan is dropped, not queued.
    if (scanning())
        co_return;
    const Path root = SpaceScanner::resolvedURL(folder);
    // Outdates cached reads still awaited. The scanning() test alone would not do: a slow read
    // could come back after this scan has ended and replace its result with an older one.
    ++m_openGeneration;
    beginScan();
    setShowLanding(false);
    setSnapshot(nullptr);
    setNodes({});
    clearSelection();
    setCurrentURL(root);
    setPathStack({});
    setStatus(QString());
    if (m_scanProgress != SpaceScanProgress {}) {
        m_scanProgress = {};
        emit scanProgressChanged();
    }
    const ScanTokenPtr token = newScanToken();
    const bool skip = m_skipNoise;
    QPointer<SpaceModel> self(this);
    QCoro::Task<SnapshotPtr> running = runScan(root, skip, token);
    SnapshotPtr result = co_await std::move(running);
    // With the model gone only the showing is skipped: runScan has stored the scan by now.
    if (!self)
        co_return;
    publishScan(std::move(result));
    QCoro::Task<> recent = refreshRecentScans();
    co_await std::move(recent);
}

QCoro::Task<SpaceModel::SnapshotPtr> SpaceModel::runScan(Path root, bool skipNoise, ScanTokenPtr token)
{
    QPointer<SpaceModel> self(this);
    SpaceScanProgressHandler progress = [self](const SpaceScanProgress& figures) {
        // From scanning threads: only a queued hop to the GUI thread, and the model may be gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, figures] {
                // Runs on the GUI thread, where the model can be tested and used without a race.
                // Figures still queued when the scan has ended are dropped, and repeated figures
                // are not announced again.
                if (self && self->scanning() && self->m_scanProgress != figures) {
                    self->m_scanProgress = figures;
                    emit self->scanProgressChanged();
                }
            },
            Qt::QueuedConnection);
    };
    // The services are read before the first suspension, and nothing after it uses a member, so
    // this coroutine can finish its work after the model is deleted.
    QCoro::Task<SpaceSnapshot> scanning = m_services.scan(root, skipNoise, token, std::move(progress));
    auto result = std::make_shared<const SpaceSnapshot>(co_await std::move(scanning));
    // Saved whether or not the screen is still there (a stopped scan is never stored), and before the scan is
    // published, so the recent scans read afterwards list it.
    QFuture<void> saving = saveInBackground(result);
    co_await saving;
    co_return result;
}

void SpaceModel::publishScan(SnapshotPtr result)
{
    setSnapshot(result);
    setCurrentURL(result->root);
    setNodes(SpaceScanner::children(result->root, *result));
    finishScan([this, stopped = result->cancelled] { setIncomplete(stopped); });
    // Stopped is tested before empty: a scan stopped before it counted anything must not claim
    // that the folder has no content. This reads m_nodes, so it has to follow setNodes.
    setStatus(result->cancelled ? stoppedText() : m_nodes.isEmpty() ? emptyText() : QString());
}

QCoro::Task<> SpaceModel::refreshRecentScans()
{
    QPointer<SpaceModel> self(this);
    // The cache's lock is taken on the pool thread, so waiting for it does not freeze the GUI.
    QFuture<QList<SpaceCacheMeta>> reading = QtConcurrent::run(ioPool(), [] {
        std::scoped_lock guard(SpaceCache::lock());
        return SpaceCache::loadIndex();
    });
    QList<SpaceCacheMeta> index = co_await reading;
    if (!self || index == m_recentScans)
        co_return;
    m_recentScans = std::move(index);
    emit recentScansChanged();
}

void SpaceModel::resetToLanding()
{
    if (scanning())
        return;
    // Without this, a cached read still awaited would put its scan on screen and take the user off
    // the landing page again.
    ++m_openGeneration;
    setSnapshot(nullptr);
    setNodes({});
    clearSelection();
    setPathStack({});
    setStatus(QString());
    setShowLanding(true);
}

// ---- browsing

void SpaceModel::openFolder(const DirNode& node)
{
    if (!node.isDirectory || !m_snapshot)
        return;
    // Edited as a copy, because setPathStack compares it with the member: changing the member in
    // place would look like no change and go unannounced. The folder shown is pushed before
    // showFolder replaces it.
    QList<Path> stack = m_pathStack;
    stack.append(m_currentURL);
    setPathStack(std::move(stack));
    showFolder(SpaceScanner::resolvedURL(node.url));
}

void SpaceModel::goUp()
{
    if (m_pathStack.isEmpty())
        return;
    QList<Path> stack = m_pathStack;
    const Path up = stack.takeLast();
    setPathStack(std::move(stack));
    if (!m_snapshot)
        return;
    showFolder(up);
}

void SpaceModel::jumpTo(const Path& folder)
{
    if (!m_snapshot)
        return;
    // Resolved first, because the test against the root and the climb below work on path text
    // alone.
    const Path target = SpaceScanner::resolvedURL(folder);
    const Path& root = m_snapshot->root;
    if (!isWithin(target, root))
        return;
    QList<Path> stack;
    if (target != root) {
        // Rebuilds the way back as if each folder had been opened in turn. For root /a and target
        // /a/b/c it prepends /a/b, then /a, giving [/a, /a/b], so goUp leads to /a/b first.
        // Jumping to the root itself leaves the stack empty.
        for (Path at = target.parent_path(); isWithin(at, root);) {
            stack.prepend(at);
            if (at == root)
                break;
            const Path parent = at.parent_path();
            if (parent == at)
                break;
            at = parent;
        }
    }
    setPathStack(std::move(stack));
    showFolder(target);
}

void SpaceModel::select(const DirNode& node)
{
    ++m_selectGeneration; // a click's answer still awaited no longer applies
    applySelection(node, m_services.modifiers());
}

void SpaceModel::clearSelection()
{
    ++m_selectGeneration;
    setSelectedIDs({});
}

void SpaceModel::selectIfRemovable(const DirNode& node, std::function<void()> refused)
{
    const Qt::KeyboardModifiers mods = m_services.modifiers();
    // A plain click replaces the selection, so answers still awaited for earlier clicks no longer apply; a
    // Ctrl or Shift click adds to it and leaves them be.
    if (!(mods & (Qt::ControlModifier | Qt::ShiftModifier)))
        ++m_selectGeneration;
    // Taken after the possible increase above. A plain click on A and a Ctrl click on B share one
    // number, so both answers apply in whatever order they come; a later plain click on C raises
    // it and discards those still awaited.
    const quint64 generation = m_selectGeneration;
    // An entry already selected is not judged again: the click either takes it out or narrows the
    // selection to it.
    if (m_selectedIDs.contains(node.id())) {
        applySelection(node, mods);
        return;
    }
    const Path folder = m_currentURL;
    // The judging function and the path are copied into the job, so the pool thread never touches
    // the model. The modifiers are those held at the click, not those held when the answer
    // arrives.
    onIoPoolThen(
        this, [judge = m_services.removable, url = node.url] { return judge(url); },
        [this, node, mods, folder, generation, refused = std::move(refused)](bool allowed) {
            if (generation != m_selectGeneration || folder != m_currentURL || scanning())
                return;
            if (!allowed) {
                if (refused)
                    refused();
                return;
            }
            // The listing may have changed while the answer was awaited, for example after a
            // removal. Selecting an entry that has left it would keep an id that matches no node.
            if (std::any_of(m_nodes.cbegin(), m_nodes.cend(), [&](const DirNode& n) { return n.id() == node.id(); }))
                applySelection(node, mods);
        });
}

void SpaceModel::applySelection(const DirNode& node, Qt::KeyboardModifiers mods)
{
    Selection ids = m_selectedIDs;
    if (mods & (Qt::ControlModifier | Qt::ShiftModifier)) {
        // erase returns 0 when the id was not there, so this toggles: a second Ctrl or Shift click
        // takes the entry out again.
        if (!ids.erase(node.id()))
            ids.insert(node.id());
    } else if (ids.size() == 1 && ids.contains(node.id())) {
        ids.clear();
    } else {
        ids = { node.id() };
    }
    setSelectedIDs(std::move(ids));
}

QList<DirNode> SpaceModel::selectedNodes() const
{
    QList<DirNode> out;
    if (m_selectedIDs.empty())
        return out;
    // Walking the listing rather than the ids returns the nodes in the order shown and leaves out
    // any id that no longer has an entry.
    for (const DirNode& n : m_nodes)
        if (m_selectedIDs.contains(n.id()))
            out.append(n);
    return out;
}

std::optional<DirNode> SpaceModel::selectedNode() const
{
    const QList<DirNode> selected = selectedNodes();
    if (selected.size() == 1)
        return selected.first();
    return std::nullopt;
}

qint64 SpaceModel::currentTotal() const
{
    if (m_snapshot) {
        // The recorded total wins when it is at least 1. Otherwise the entries are added up: 30
        // and 70 give 100, and an empty listing gives 0, so callers that divide must allow for it.
        if (const auto total = m_snapshot->totalOf(m_currentURL.native()); total && *total >= 1)
            return *total;
    }
    qint64 sum = 0;
    for (const DirNode& n : m_nodes)
        sum += n.size;
    return sum;
}

Composition SpaceModel::currentComposition() const
{
    if (!m_snapshot)
        return {};
    const Composition* c = m_snapshot->compositionOf(m_currentURL.native());
    return c ? c->positiveOnly() : Composition {};
}

// ---- removal

ActivityRecord SpaceModel::activityFor(const CleanReport& report)
{
    return ActivityRecord::fromReport(ActivityRecord::Kind::cleanup, localized("磁盘分析清理"),
        fill(localized("移除 {0} 项，失败 {1} 项"),
            { QString::number(report.removed.size()), QString::number(report.failures.size()) }),
        report);
}

// Takes one removed entry off the figures of each recorded folder from `from` up to the root, and
// off the snapshot's own total, never going below 0. With /a at 100 and /a/b at 40, removing 30
// from /a/b leaves 70 and 10. It changes the snapshot in place, so pass a copy that is not shared
// yet.
void SpaceModel::pruneSnapshot(SpaceSnapshot& snapshot, qint64 size, const Composition& composition, const Path& from)
{
    if (size < 1)
        return;
    FolderMap& folders = snapshot.folders;
    const FolderMap::Index root = folders.locate(snapshot.root.native());
    // The starting folder's node, or that of the nearest folder above it that has one; then up node by node,
    // which are the path's parents, so a deep folder costs its depth once.
    FolderMap::Index at = FolderMap::none;
    bool pastRoot = false;
    // Climbs by path text only until a folder with a node is found, and gives up at the scan's
    // root, so nothing above the root is looked up.
    for (Path folder = from;;) {
        at = folders.locate(folder.native());
        if (at != FolderMap::none || folder.native() == snapshot.root.native())
            break;
        Path parent = folder.parent_path();
        if (parent == folder)
            break;
        folder = std::move(parent);
    }
    for (; at != FolderMap::none && !pastRoot; at = folders.parentOf(at)) {
        // A node without figures is skipped, but the climb goes on through it, since folders
        // further up still counted the removed bytes.
        if (folders.isRecorded(at)) {
            FolderFigures& f = folders.figuresAt(at);
            if (f.total >= 1)
                f.total = std::max<qint64>(f.total - size, 0);
            for (SpaceCategory c : allSpaceCategories) {
                if (composition[c] != 0)
                    f.composition[c] = std::max<qint64>(f.composition[c] - composition[c], 0);
            }
        }
        // Set after the root's own figures are corrected, so the root is included and the loop
        // ends before any node above it.
        pastRoot = at == root;
    }
    // Kept apart from the folder figures, so it is lowered once per entry, outside the climb.
    snapshot.total = std::max<qint64>(snapshot.total - size, 0);
}

QCoro::Task<> SpaceModel::removeSelected()
{
    // Copied up front: the selection, the listing and the folder shown may all change while the
    // cleaning is awaited. m_cleaning turns away a second removal until the report is in.
    const QList<DirNode> items = selectedNodes();
    if (items.isEmpty() || m_cleaning)
        co_return;
    m_cleaning = true;
    emit cleaningChanged();
    const Path from = m_currentURL;
    // The scan the items were listed from: the one corrected and stored, whatever is shown when the report comes.
    SnapshotPtr base = m_snapshot;
    QList<ScanEntry> entries;
    entries.reserve(items.size());
    for (const DirNode& n : items)
        entries.append(ScanEntry { n.url, n.size, std::nullopt, n.isDirectory });
    // Read before the await, because the model may be gone afterwards and the removal must still
    // be recorded.
    HistoryStore* history = m_services.history;
    QPointer<SpaceModel> self(this);
    QCoro::Task<CleanReport> cleaning = m_services.clean(std::move(entries));
    CleanReport report = co_await std::move(cleaning);

    const bool record = !report.removed.isEmpty();
    if (!self) {
        // Recorded whether or not the screen is still there: the removal happened.
        if (record) {
            QCoro::Task<> lateRecord = recordRemoval(nullptr, history, activityFor(report), report);
            co_await std::move(lateRecord);
        }
        co_return;
    }
    m_cleaning = false;
    emit cleaningChanged();
    setReport(report);

    // The report decides, not the request: an entry that failed to go stays listed and selected,
    // and its bytes stay in the totals.
    const std::unordered_set<Path, PathHash> removed(report.removed.cbegin(), report.removed.cend());
    QList<DirNode> gone;
    // Goes through the items asked for, not m_nodes, so the scan is corrected even if another
    // folder is shown by now.
    for (const DirNode& n : items)
        if (removed.contains(n.url))
            gone.append(n);
    QFuture<void> stored;
    if (!gone.isEmpty()) {
        QList<DirNode> kept;
        kept.reserve(m_nodes.size());
        // Moves the entries out of m_nodes, which must not be read again until setNodes replaces
        // it below.
        for (DirNode& n : m_nodes)
            if (!removed.contains(n.url))
                kept.append(std::move(n));
        // Starts from the present selection, so entries picked while the cleaning ran stay
        // selected.
        Selection ids = m_selectedIDs;
        for (const DirNode& n : gone)
            ids.erase(n.id());
        SnapshotPtr corrected = base;
        if (base) {
            // One copy of the maps for the whole removal, however many items it took.
            auto copy = std::make_shared<SpaceSnapshot>(*base);
            for (const DirNode& n : gone)
                pruneSnapshot(*copy, n.size, n.composition, from);
            corrected = std::move(copy);
        }
        // Pointer comparison: if another scan has taken the screen meanwhile, the corrected one is
        // stored but not shown.
        const bool stillShown = base && m_snapshot == base;
        if (stillShown) {
            // Assigned without setSnapshot so that snapshotChanged can be sent last, when the
            // listing and the selection already agree with the corrected scan.
            m_snapshot = corrected;
            // Browsed elsewhere in the same scan meanwhile: the folder shown may hold the corrected folders.
            if (m_currentURL != from)
                kept = SpaceScanner::children(m_currentURL, *m_snapshot);
        }
        setNodes(std::move(kept));
        setSelectedIDs(std::move(ids));
        if (stillShown)
            emit snapshotChanged();
        base.reset(); // the uncorrected scan is no longer needed while the history is written
        // Queued before the history is written, so the two run side by side; the future is awaited
        // at the end.
        stored = saveInBackground(std::move(corrected));
    } else {
        stored = saveInBackground(base);
    }
    ++m_removals;
    // Cleared before the new record is written, so a notice left by an earlier removal does not
    // stand for this one.
    setHistoryNotice(QString());
    if (record) {
        QCoro::Task<> saving = recordRemoval(this, history, activityFor(report), report);
        co_await std::move(saving);
    }
    // The recent scans list the cache's totals: read them again once the corrected scan is stored.
    co_await stored;
    // The model may have been deleted during either await above, so it is tested again before its
    // recent scans are refreshed.
    if (self && !gone.isEmpty()) {
        QCoro::Task<> recent = refreshRecentScans();
        co_await std::move(recent);
    }
}

} // namespace qv
