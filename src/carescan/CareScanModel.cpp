/*
 * Drives a check-up of four scanners in a row and then the clean of what may be removed without a
 * closer look. scan() awaits the stages on one token, turns each result into a CareScanItem in a
 * local list, and hands that list to finishScan(), which publishes it and preselects the safe
 * items that have a size. The selection is the shared state from there on: selectedEntries()
 * reduces it to distinct paths, and confirmation(), selectionIncludesTrash() and clean() all start
 * from that same list, so what is announced matches what is sent. applyReport() then takes the
 * removed paths out of the items and credits the freed bytes to them. Coroutines can outlive the
 * model, so each resumption tests a QPointer before touching a member.
 */
#include "carescan/CareScanModel.h"

#include "core/Cleaner.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/QuickClean.h"
#include "core/RecordedClean.h"
#include "core/SafeScanCache.h"
#include "core/TrashService.h"
#include "duplicates/DuplicateScanner.h"
#include "largefiles/LargeFileScanner.h"
#include "privacy/PrivacyModel.h"
#include "privacy/PrivacyScanner.h"

#include <QPointer>

#include <cmath>
#include <filesystem>
#include <limits>

namespace qv {

namespace {

// The texts in CareScanItem::large() spell out 100 MB, so a change of threshold has to reach those
// strings too.
constexpr qint64 kLargeThreshold = LargeFileScanner::bytes(LargeFileScanner::Threshold::medium);
constexpr qint64 kDuplicateMinSize = 1048576;

// A scanner's fraction as a share of its stage: NaN and negatives count 0, nothing beyond 1.
double unit(double fraction)
{
    // Written as a negation because each comparison with NaN is false: NaN lands here with the
    // negatives, whereas `fraction <= 0` would let it through to the progress bar.
    if (!(fraction > 0))
        return 0;
    return std::min(fraction, 1.0);
}

} // namespace

CareScanItem CareScanItem::junk(const QList<RuleResult>& results)
{
    CareScanItem item { QStringLiteral("junk"), localized("系统垃圾"), localized("缓存、日志、废纸篓与开发残留"),
        QStringLiteral("bubbles.and.sparkles"), {}, 0, true, QStringLiteral("cleanup") };
    for (const RuleResult& r : results) {
        item.entries.append(r.entries);
        item.size += r.totalSize;
        // Merging the entries loses which rule found them, so the paths that need administrator
        // rights are noted apart; confirmation() looks them up to count them.
        if (r.rule.requiresAdmin) {
            for (const ScanEntry& e : r.entries)
                item.needsAdmin.append(e.url);
        }
    }
    return item;
}

CareScanItem CareScanItem::privacy(const PrivacyScanResult& result)
{
    CareScanItem item { QStringLiteral("privacy"), localized("隐私痕迹"), {}, QStringLiteral("hand.raised"), {}, 0,
        true, QStringLiteral("privacy") };
    QList<PrivacyItem> kept;
    bool skippedRunning = false;
    for (const PrivacyItem& trace : result.items) {
        // A trace belongs to a running browser when its label begins with that browser's name, so
        // the labels must keep the name in front. An empty name in the list would match every
        // label and hold back all traces.
        const bool running = std::any_of(result.runningBrowsers.cbegin(), result.runningBrowsers.cend(),
            [&trace](const QString& name) { return trace.label.startsWith(name); });
        skippedRunning = skippedRunning || running;
        // A file that also keeps the bookmarks is never chosen for the user.
        if (!running && !trace.holdsBookmarks)
            kept.append(trace);
    }
    // Built from the kept traces alone, so nothing of a skipped browser reaches a clean. The size
    // is summed over these entries and not over the traces, which takes in the companion files as
    // well.
    item.entries = PrivacyScanner::entries(kept);
    item.traces = kept;
    for (const ScanEntry& e : item.entries)
        item.size += e.size;
    // Tests what was found, not what was kept: when every trace was held back the tile has size 0
    // and cannot be selected, yet its text still says that running browsers were skipped instead
    // of claiming nothing was there.
    if (result.items.isEmpty())
        item.detail = localized("没有发现浏览记录或最近项目");
    else if (skippedRunning)
        item.detail = localized("浏览历史、缓存与最近记录（已跳过运行中的浏览器）");
    else
        item.detail = localized("浏览历史、缓存与最近使用记录");
    return item;
}

// The size is for display: with `safe` false and no entries, the item can neither be selected nor
// add anything to a clean.
CareScanItem CareScanItem::large(const QList<LargeFile>& files)
{
    CareScanItem item { QStringLiteral("large"), localized("大文件"), {}, QStringLiteral("externaldrive.fill"), {}, 0,
        false, QStringLiteral("largeFiles") };
    for (const LargeFile& f : files)
        item.size += f.size;
    item.detail = files.isEmpty()
        ? localized("没有超过 100 MB 的文件")
        : fill(localized("{0} 个超过 100 MB 的文件，建议逐一确认"), { QString::number(files.size()) });
    return item;
}

CareScanItem CareScanItem::duplicates(const QList<DuplicateGroup>& groups)
{
    CareScanItem item { QStringLiteral("duplicates"), localized("重复文件"), {}, QStringLiteral("doc.on.doc"), {}, 0,
        false, QStringLiteral("duplicates") };
    // Counts what removing the extra copies would free, not the full size of each group, in line
    // with the promise below that one file of each group stays.
    for (const DuplicateGroup& g : groups)
        item.size += g.reclaimable();
    item.detail = groups.isEmpty()
        ? localized("没有发现内容完全相同的文件")
        : fill(localized("{0} 组重复文件，每组保留一份原文件"), { QString::number(groups.size()) });
    return item;
}

CareScanModel::CareScanModel(QObject* parent)
    : CareScanModel(Services {}, parent)
{ }

CareScanModel::CareScanModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Each empty function is filled in here, so scan() and clean() call them without a test;
    // calling an empty std::function would throw. The two pointers stay as given: scan() replaces
    // a null cache with the shared one, and clean() passes the history on as it is.
    if (!m_services.rules)
        m_services.rules = [] { return ScanRule::builtInRules(); };
    if (!m_services.scanRules) {
        m_services.scanRules
            = [](QList<ScanRule> rules, ScanTokenPtr token, std::function<void(const ScanEngine::Progress&)> progress) {
                  return ScanEngine::scan(std::move(rules), std::move(token), std::move(progress));
              };
    }
    if (!m_services.scanPrivacy)
        m_services.scanPrivacy = [](ScanTokenPtr token) { return PrivacyScanner::scan(std::move(token)); };
    if (!m_services.scanLarge) {
        // This lambda is itself a coroutine and must stay without captures: its frame keeps the
        // parameters, but captures live in the closure, which dies with the model while the scan
        // may still be suspended.
        m_services.scanLarge = [](ScanTokenPtr token, FractionScan progress) -> QCoro::Task<QList<LargeFile>> {
            LargeFileScanner::ScanResult result = co_await LargeFileScanner::scan(
                kLargeThreshold, LargeFileScanner::defaultRoots(), std::move(token), std::move(progress));
            co_return std::move(result.files);
        };
    }
    if (!m_services.scanDuplicates) {
        m_services.scanDuplicates = [](ScanTokenPtr token, FractionScan progress) {
            // Of the scanner's stage and ratio only the ratio counts here.
            return DuplicateScanner::scan(DuplicateScanner::defaultRoots(), kDuplicateMinSize, std::move(token),
                [progress = std::move(progress)](DuplicateScanner::Progress p) {
                    if (progress)
                        progress(p.ratio);
                });
        };
    }
    if (!m_services.clean)
        m_services.clean = [](QList<ScanEntry> entries) { return Cleaner::clean(std::move(entries)); };
}

// Asks a scan still under way to end early. Its coroutine resumes later, finds its QPointer null
// and returns without touching the destroyed model.
CareScanModel::~CareScanModel()
{
    if (m_scanToken)
        m_scanToken->cancel();
}

// The pointer leads into m_items, so it must not be kept across a scan or a reset, which replace
// or clear that list. Null stands for an unknown id and for a stage that has not delivered an
// item.
const CareScanItem* CareScanModel::item(const QString& id) const
{
    for (const CareScanItem& i : m_items) {
        if (i.id == id)
            return &i;
    }
    return nullptr;
}

bool CareScanModel::isSelectable(const QString& id) const
{
    const CareScanItem* i = item(id);
    return i && i->safe && i->size > 0;
}

void CareScanModel::toggle(const QString& id)
{
    if (!isSelectable(id))
        return;
    // remove() returns false when the id was not selected, which makes this one test both halves
    // of the switch.
    if (!m_selected.remove(id))
        m_selected.insert(id);
    emit changed();
}

// Adds whole tiles, so a path held by two of them counts twice. Tiles of 300 and 200 bytes that
// share a 50-byte file give 500 here, while confirmation() adds up the distinct entries and gets
// 450.
qint64 CareScanModel::selectedSize() const
{
    qint64 sum = 0;
    for (const CareScanItem& i : m_items) {
        if (m_selected.contains(i.id))
            sum += i.size;
    }
    return sum;
}

QList<ScanEntry> CareScanModel::selectedEntries() const
{
    QList<ScanEntry> all;
    for (const CareScanItem& i : m_items) {
        // The items are joined before repeats are dropped because overlaps can cross items; doing
        // it per item would send a path shared by junk and privacy twice.
        if (i.safe && m_selected.contains(i.id))
            all.append(i.entries);
    }
    return distinctEntries(all);
}

bool CareScanModel::selectionIncludesTrash() const
{
    const TrashService::Matcher trash;
    const QList<ScanEntry> entries = selectedEntries();
    // The Trash folders are matched resolved, so the entries are resolved the same way.
    return std::any_of(entries.cbegin(), entries.cend(), [&trash](const ScanEntry& e) {
        std::error_code ec;
        // Resolves links in the part of the path that exists and accepts a missing tail. On an
        // error the result is empty, so the test falls back to the entry's own path, tidied
        // without asking the disk.
        const Path resolved = std::filesystem::weakly_canonical(e.url, ec);
        return trash.contains(ec ? e.url.lexically_normal() : resolved);
    });
}

CareScanModel::Confirmation CareScanModel::confirmation() const
{
    Confirmation c;
    const QList<ScanEntry> sent = selectedEntries();
    PathSet going;
    PathSet erased; // the deletion engine erases what lies inside a Trash, whichever rule found it
    const TrashService::Matcher trash;
    for (const ScanEntry& e : sent) {
        going.insert(e.url);
        c.bytes += e.size;
        std::error_code ec;
        const Path resolved = std::filesystem::weakly_canonical(e.url, ec);
        if (trash.contains(ec ? e.url.lexically_normal() : resolved))
            erased.insert(e.url);
    }
    c.erased = int(erased.size());
    // Each sent path counts once, for the first item that holds it; what is left uncounted (a trace's journal
    // files) goes with the trace it belongs to.
    PathSet counted;
    // True once per sent path. The first test also drops entries that selectedEntries() left out
    // because a sent folder already contains them, and it must come first so that unsent paths are
    // never marked as counted.
    const auto take = [&](const Path& p) { return going.contains(p) && counted.insert(p).second; };
    QList<PrivacyItem> traces;
    for (const CareScanItem& i : m_items) {
        if (!i.safe || !m_selected.contains(i.id))
            continue;
        if (i.id == QLatin1String("junk")) {
            int junk = 0;
            const PathSet admin(i.needsAdmin.cbegin(), i.needsAdmin.cend());
            for (const ScanEntry& e : i.entries) {
                if (!take(e.url))
                    continue;
                ++junk;
                // Adds 1 or 0. A path inside a Trash is left to `erased` alone, which keeps the
                // two figures from overlapping when confirmationMessage() subtracts both from the
                // count.
                c.admin += admin.contains(e.url) && !erased.contains(e.url);
            }
            if (junk > 0)
                c.kinds.append({ i.title, junk });
        } else {
            for (const PrivacyItem& trace : i.traces) {
                if (take(trace.url))
                    traces.append(trace);
            }
        }
    }
    c.kinds += PrivacyModel::traceKinds(traces);
    for (const auto& kind : std::as_const(c.kinds))
        c.count += kind.second;
    c.consequences = PrivacyModel::consequences(traces);
    return c;
}

QString CareScanModel::confirmationMessage(const Confirmation& c)
{
    const QString count = QString::number(c.count);
    const QString kinds = PrivacyModel::countedKinds(c.kinds);
    QStringList lines;
    lines << (kinds.isEmpty()
            ? fill(localized("将清理 {0} 项，约 {1}。"), { count, formatBytes(c.bytes) })
            : fill(localized("将清理 {0} 项，约 {1}：{2}。"), { count, formatBytes(c.bytes), kinds }));
    lines += c.consequences;
    if (c.erased > 0)
        lines << fill(
            localized("其中 {0} 项是废纸篓中的内容，会被永久删除，无法恢复。"), { QString::number(c.erased) });
    if (c.admin > 0)
        lines << fill(
            localized("其中 {0} 项需要管理员权限：清理时会要求输入管理员密码，并永久删除，无法从废纸篓恢复。"),
            { QString::number(c.admin) });
    // Of 10 items with 3 erased and 2 needing administrator rights, 5 are moved and the line
    // appears. With neither, moved equals the count and there is no "rest" to speak of, so the
    // line is left out.
    const int moved = c.count - c.erased - c.admin;
    if (moved > 0 && moved < c.count)
        lines << fill(localized("其余 {0} 项移到废纸篓，可以放回。"), { QString::number(moved) });
    return lines.join(QLatin1Char('\n'));
}

// Emits on each call, so callers set the phase and the active tile first and one signal carries
// all three.
void CareScanModel::setProgress(double value)
{
    m_progress = value;
    emit changed();
}

QCoro::Task<> CareScanModel::scan()
{
    if (m_scanning)
        co_return;
    QPointer<CareScanModel> self(this);
    // Set before the first suspension, so a second call made while the scanners work returns at
    // the test above.
    m_scanning = true;
    m_hasScanned = false;
    m_report.reset();
    m_cleanedFreed.clear();
    m_items.clear();
    m_selected.clear();
    m_progress = 0;
    m_scanToken = makeScanToken();
    const ScanTokenPtr token = m_scanToken;
    QList<CareScanItem> built;

    // Junk: the last safe scan while fresh, else the engine over the safe default rules.
    m_activeTileID = QStringLiteral("junk");
    m_phase = localized("正在检查系统垃圾…");
    emit changed();
    SafeScanCache& cache = m_services.cache ? *m_services.cache : SafeScanCache::shared();
    QList<RuleResult> results;
    std::optional<QList<RuleResult>> fresh = cache.freshResults();
    // The signal just emitted can run a slot that calls stop(), so the token may already be
    // cancelled here; the cached results are then passed over.
    if (fresh && !ScanToken::isCancelled(token)) {
        results = std::move(*fresh);
        setProgress(0.45);
    } else {
        QCoro::Task<QList<RuleResult>> running = m_services.scanRules(
            QuickClean::selection(m_services.rules()), token, [self](const ScanEngine::Progress& p) {
                // Junk fills the bar up to 0.45: 20 of 40 rules give 0.225. The lower bound of 1
                // avoids dividing by zero when there are no rules, and the m_scanning test drops
                // reports that arrive after the scan has finished.
                if (self && self->m_scanning)
                    self->setProgress(double(p.completed) / std::max(p.total, 1) * 0.45);
            });
        results = co_await std::move(running);
        if (!self)
            co_return;
        // Only a scan that ran to its end may stand in for a later one.
        if (!ScanToken::isCancelled(token))
            cache.store(results);
    }
    built.append(CareScanItem::junk(results));
    // Ending here leaves the later items out altogether, so item("privacy") returns null until
    // another scan gets that far.
    if (ScanToken::isCancelled(token)) {
        finishScan(std::move(built));
        co_return;
    }

    m_activeTileID = QStringLiteral("privacy");
    m_phase = localized("正在检查隐私痕迹…");
    setProgress(0.5);
    QCoro::Task<PrivacyScanResult> privacy = m_services.scanPrivacy(token);
    const PrivacyScanResult traces = co_await std::move(privacy);
    if (!self)
        co_return;
    built.append(CareScanItem::privacy(traces));
    if (ScanToken::isCancelled(token)) {
        finishScan(std::move(built));
        co_return;
    }

    m_activeTileID = QStringLiteral("large");
    m_phase = localized("正在查找大文件…");
    setProgress(0.62);
    // This stage covers 0.62 to 0.80, so a fraction of 0.5 shows as 0.71. unit() keeps a stray
    // value from pushing the bar into the next stage's share.
    QCoro::Task<QList<LargeFile>> large = m_services.scanLarge(token, [self](double fraction) {
        if (self && self->m_scanning)
            self->setProgress(0.62 + 0.18 * unit(fraction));
    });
    const QList<LargeFile> files = co_await std::move(large);
    if (!self)
        co_return;
    built.append(CareScanItem::large(files));
    if (ScanToken::isCancelled(token)) {
        finishScan(std::move(built));
        co_return;
    }

    m_activeTileID = QStringLiteral("duplicates");
    m_phase = localized("正在比对重复文件…");
    setProgress(0.82);
    // Runs from 0.82 to 0.99 at most; the last step to 1.0 belongs to finishScan(), which takes it
    // when the scan was not stopped.
    QCoro::Task<QList<DuplicateGroup>> duplicates = m_services.scanDuplicates(token, [self](double fraction) {
        if (self && self->m_scanning)
            self->setProgress(0.82 + 0.17 * unit(fraction));
    });
    const QList<DuplicateGroup> groups = co_await std::move(duplicates);
    if (!self)
        co_return;
    built.append(CareScanItem::duplicates(groups));
    finishScan(std::move(built));
}

void CareScanModel::finishScan(QList<CareScanItem> items)
{
    m_items = std::move(items);
    m_selected.clear();
    for (const CareScanItem& i : m_items) {
        if (i.safe && i.size > 0)
            m_selected.insert(i.id);
    }
    // After a stop the progress stays where it was, so the bar does not claim a complete run.
    if (m_scanToken && m_scanToken->cancelled()) {
        m_phase = localized("已停止扫描，结果可能不完整");
    } else {
        m_progress = 1.0;
        m_phase = localized("扫描完成");
    }
    m_scanning = false;
    m_hasScanned = true;
    m_activeTileID.reset();
    emit changed();
}

// A request, not an end: m_scanning stays true until the running stage returns and finishScan()
// publishes what there is, replacing this phase text.
void CareScanModel::stop()
{
    if (m_scanToken)
        m_scanToken->cancel();
    m_phase = localized("正在停止…");
    emit changed();
}

ActivityRecord CareScanModel::activityFor(const CleanReport& report)
{
    return ActivityRecord::fromReport(ActivityRecord::Kind::careScan, localized("智能扫描清理"),
        fill(localized("移除 {0} 项，失败 {1} 项"),
            { QString::number(report.removed.size()), QString::number(report.failures.size()) }),
        report);
}

QCoro::Task<> CareScanModel::clean()
{
    QList<ScanEntry> entries = selectedEntries();
    if (entries.isEmpty())
        co_return;
    QPointer<CareScanModel> self(this);
    QCoro::Task<RecordedClean> running
        = cleanAndRecord(m_services.clean, std::move(entries), m_services.history, &CareScanModel::activityFor);
    const RecordedClean done = co_await std::move(running);
    // Deleting and recording are both done inside cleanAndRecord(), so a model that is gone by now
    // misses nothing but the update of its own tiles.
    if (!self)
        co_return;
    m_historyNotice = done.historyNotice;
    applyReport(done.report);
}

void CareScanModel::applyReport(const CleanReport& report)
{
    m_report = report;
    const PathSet removed(report.removed.cbegin(), report.removed.cend());
    // An entry inside a removed folder went with it.
    const auto gone = [&removed](const Path& p) { return removed.contains(p) || insideAny(p, removed); };
    // Each removed path's bytes count once, for the first item that holds it, and never beyond what the report
    // freed, so the tiles never add up to more than the clean did.
    PathSet credited;
    // Folders measured in the Trash after the report came back: the tiles are credited in full now and held to
    // the whole figure once it is known.
    const bool pending = report.sizesPending();
    qint64 creditLeft = pending ? std::numeric_limits<qint64>::max() : std::max<qint64>(report.freed, 0);
    QList<std::pair<QString, qint64>> credits;
    for (CareScanItem& i : m_items) {
        if (!i.safe)
            continue;
        qint64 freed = 0;
        QList<ScanEntry> kept;
        for (const ScanEntry& e : i.entries) {
            if (!gone(e.url)) {
                kept.append(e);
                continue;
            }
            if (!credited.contains(e.url) && !insideAny(e.url, removed)) {
                credited.insert(e.url);
                freed += e.size;
            }
        }
        // With 500 bytes freed, a junk item worth 400 takes 400 and leaves 100, so a privacy item
        // worth 200 is credited with 100.
        freed = std::min(freed, creditLeft);
        creditLeft -= freed;
        if (freed > 0) {
            // Adds to earlier cleans of the same results; a new scan or a reset starts the figures
            // over.
            m_cleanedFreed[i.id] += freed;
            credits.append({ i.id, freed });
        }
        i.entries = std::move(kept);
        // Recomputed from the entries that remain, so whatever failed to go keeps its size and can
        // be sent again.
        i.size = 0;
        for (const ScanEntry& e : i.entries)
            i.size += e.size;
    }
    QSet<QString> next;
    // An item emptied by the clean drops out of the selection, while one with entries left stays
    // selected.
    for (const QString& id : std::as_const(m_selected)) {
        if (isSelectable(id))
            next.insert(id);
    }
    m_selected = std::move(next);
    emit changed();
    // Credits are captured by value because this call has returned by the time the sizes are
    // known. They are replayed in item order: with 400 and 200 given and 500 finally freed, the
    // first keeps 400 and the second loses 100.
    if (pending)
        Cleaner::settleWhenKnown(m_report, this, [this, credits] {
            qint64 left = std::max<qint64>(m_report->freed, 0);
            for (const auto& [id, given] : credits) {
                const qint64 kept = std::min(given, left);
                left -= kept;
                // A scan or reset may have emptied the map in the meantime; without the lookup,
                // operator[] would create the entry at 0 and leave it negative.
                if (kept < given && m_cleanedFreed.contains(id))
                    m_cleanedFreed[id] -= given - kept;
            }
            emit changed();
        });
}

void CareScanModel::reset()
{
    m_items.clear();
    m_selected.clear();
    m_report.reset();
    m_cleanedFreed.clear();
    m_phase.clear();
    m_progress = 0;
    m_scanning = false;
    m_hasScanned = false;
    m_activeTileID.reset();
    emit changed();
}

} // namespace qv
