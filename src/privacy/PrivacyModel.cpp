/*
 * Holds the state behind the privacy screen: the scan result, the chosen paths, the last clean
 * report, the clipboard summary and the saved Wi-Fi networks. A scan fills the result and a
 * default selection, the selection feeds the confirmation text and the clean, and the clean's
 * report removes items from the result again. Wi-Fi runs through its own list, selection and flags
 * beside this. The long operations are coroutines over replaceable services; each keeps a QPointer
 * to the model and touches members after a wait only if the model still exists.
 */
#include "privacy/PrivacyModel.h"

#include "core/Cleaner.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/RecordedClean.h"

#include <QPointer>

#include <algorithm>

namespace qv {

PrivacyModel::PrivacyModel(QObject* parent)
    : PrivacyModel(Services {}, parent)
{ }

// Services given by the caller are kept and the empty ones get the real implementation. The
// history pointer may stay null; removeSelectedWiFi then uses the shared store.
PrivacyModel::PrivacyModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (!m_services.scan)
        m_services.scan = [](ScanTokenPtr token) { return PrivacyScanner::scan(std::move(token)); };
    if (!m_services.clean)
        m_services.clean = [](QList<ScanEntry> entries) { return Cleaner::clean(std::move(entries)); };
    if (!m_services.clipboardSummary)
        m_services.clipboardSummary = [] { return PrivacyScanner::clipboardSummary(); };
    if (!m_services.savedWiFi)
        m_services.savedWiFi = [] { return PrivacyScanner::savedWiFiNetworks(); };
    if (!m_services.removeWiFi)
        m_services.removeWiFi = [](QStringList names) { return PrivacyScanner::removeWiFiNetworks(std::move(names)); };
    // Must follow the defaults above, since calling an empty std::function throws. The value is
    // the baseline that refreshClipboardSummary compares with.
    m_clipboardSummary = m_services.clipboardSummary();
}

PrivacyModel::~PrivacyModel()
{
    // Cancelling lets a scan in progress stop early; its coroutine then finds the QPointer null
    // and returns without touching the model.
    if (m_scanToken)
        m_scanToken->cancel();
}

// Groups follow the display order of the categories and items keep the order of the result. A
// category without items gets no group.
QList<PrivacyModel::Group> PrivacyModel::groups() const
{
    QList<Group> out;
    for (PrivacyItem::Category category : PrivacyItem::allCategories()) {
        Group g { category, {} };
        for (const PrivacyItem& item : m_result.items) {
            if (item.category == category)
                g.items.append(item);
        }
        if (!g.items.isEmpty())
            out.append(std::move(g));
    }
    return out;
}

// Walking the result instead of the set gives a stable order and passes over any selected path
// that the result does not contain.
QList<PrivacyItem> PrivacyModel::selectedItems() const
{
    QList<PrivacyItem> out;
    for (const PrivacyItem& item : m_result.items) {
        if (m_selected.contains(item.url))
            out.append(item);
    }
    return out;
}

qint64 PrivacyModel::selectedSize() const
{
    qint64 sum = 0;
    for (const PrivacyItem& item : selectedItems())
        sum += item.size;
    return sum;
}

// Everything is chosen except items that hold bookmarks and items of a browser that was running
// when the scan ended.
PrivacyModel::PathSet PrivacyModel::defaultSelection(const PrivacyScanResult& result)
{
    PathSet selection;
    for (const PrivacyItem& item : result.items) {
        if (item.holdsBookmarks)
            continue;
        // The browser is recognised by the start of the label: with "Firefox" running, an item
        // labelled "Firefox Cookies" stays unchosen.
        const bool running = std::any_of(result.runningBrowsers.cbegin(), result.runningBrowsers.cend(),
            [&item](const QString& name) { return item.label.startsWith(name); });
        if (!running)
            selection.insert(item.url);
    }
    return selection;
}

namespace {

// The kinds a confirmation names, in the order it names them.
constexpr const char* kTraceKinds[]
    = { "浏览历史", "浏览器 Cookie", "网站数据", "表单与搜索记录", "最近使用记录", "终端历史" };

} // namespace

// Category decides for recent items and shell history; browser items are told apart by their
// lower-cased file name. The result is one of the kTraceKinds texts, which traceKinds relies on
// when it counts.
QString PrivacyModel::traceKind(const PrivacyItem& item)
{
    switch (item.category) {
    case PrivacyItem::Category::recent:
        return localized(kTraceKinds[4]);
    case PrivacyItem::Category::shell:
        return localized(kTraceKinds[5]);
    case PrivacyItem::Category::browser:
        break;
    }
    // One source may list a browser's history, cookies and site storage together: the file tells them apart.
    const QString name = displayPath(item.url.filename()).toLower();
    // A substring test, so both "Cookies" and "cookies.sqlite" match, while the folder names below
    // must match in full.
    if (name.contains(QLatin1String("cookie")))
        return localized(kTraceKinds[1]);
    if (name == QLatin1String("local storage") || name == QLatin1String("websitedata")
        || name == QLatin1String("indexeddb") || name == QLatin1String("session storage"))
        return localized(kTraceKinds[2]);
    if (name == QLatin1String("form values"))
        return localized(kTraceKinds[3]);
    // A browser file that no test recognises counts as browsing history.
    return localized(kTraceKinds[0]);
}

// Starting with every kind at zero fixes the order before counting, whatever order the items come
// in. A cookie file, a history file and another cookie file give history 1, then cookies 2; kinds
// still at zero are dropped.
QList<std::pair<QString, int>> PrivacyModel::traceKinds(const QList<PrivacyItem>& items)
{
    QList<std::pair<QString, int>> kinds;
    for (const char* kind : kTraceKinds)
        kinds.append({ localized(kind), 0 });
    for (const PrivacyItem& item : items) {
        const QString kind = traceKind(item);
        for (auto& [name, count] : kinds) {
            if (name == kind)
                ++count;
        }
    }
    kinds.removeIf([](const std::pair<QString, int>& k) { return k.second == 0; });
    return kinds;
}

QString PrivacyModel::countedKinds(const QList<std::pair<QString, int>>& kinds)
{
    QStringList parts;
    for (const auto& [name, count] : kinds)
        parts << fill(localized("{0} {1} 项"), { name, QString::number(count) });
    return parts.join(localized("、"));
}

// Adds at most two warnings, one about bookmarks and one about signing in again; an empty list
// means there is nothing to warn about.
QStringList PrivacyModel::consequences(const QList<PrivacyItem>& items)
{
    QStringList out;
    QStringList bookmarked;
    int holding = 0;
    bool cookies = false;
    for (const PrivacyItem& item : items) {
        if (item.holdsBookmarks) {
            ++holding;
            // Items are counted one by one but each label is named once: two bookmark files with
            // the same label read as 2 items and one name.
            if (!bookmarked.contains(item.label))
                bookmarked << item.label;
        }
        cookies = cookies || traceKind(item) == localized(kTraceKinds[1]);
    }
    if (holding > 0)
        out << fill(localized("其中 {0} 项含书签（{1}）：书签会随它一起删除。"),
            { QString::number(holding), bookmarked.join(localized("、")) });
    if (cookies)
        out << localized("删除 Cookie 后，需要重新登录各个网站。");
    return out;
}

QString PrivacyModel::confirmationMessage(const QList<PrivacyItem>& items)
{
    qint64 bytes = 0;
    for (const PrivacyItem& item : items)
        bytes += item.size;
    const QString count = QString::number(items.size());
    const QString kinds = countedKinds(traceKinds(items));
    QStringList lines;
    // Each item falls into a kind, so the form without kinds is used only for an empty list.
    lines << (kinds.isEmpty() ? fill(localized("将清理 {0} 项，约 {1}。"), { count, formatBytes(bytes) })
                              : fill(localized("将清理 {0} 项，约 {1}：{2}。"), { count, formatBytes(bytes), kinds }));
    lines += consequences(items);
    return lines.join(QLatin1Char('\n'));
}

// The old state is reset and announced before the wait, but m_result stays until the new one
// arrives, so groups() still returns the earlier items during a scan.
QCoro::Task<> PrivacyModel::scan()
{
    // A second call during a scan returns at once; otherwise two scans could overwrite each
    // other's result and selection.
    if (m_scanning)
        co_return;
    m_scanning = true;
    m_hasScanned = false;
    m_report.reset();
    m_selected.clear();
    refreshClipboardSummary();
    emit scanningChanged();
    emit hasScannedChanged();
    emit reportChanged();
    emit selectionChanged();

    // The previous token is replaced without being cancelled: a scan that ended has nothing left to stop.
    const ScanTokenPtr token = makeScanToken();
    m_scanToken = token;
    QPointer<PrivacyModel> self(this);
    QCoro::Task<PrivacyScanResult> running = m_services.scan(token);
    PrivacyScanResult result = co_await running;
    if (!self)
        co_return;
    // All members are set before the first signal, so a slot that reads the model sees the new
    // result together with its selection and flags. A stopped scan takes this path too, with
    // whatever the service returned.
    m_result = std::move(result);
    m_selected = defaultSelection(m_result);
    m_scanning = false;
    m_hasScanned = true;
    emit resultChanged();
    emit selectionChanged();
    emit hasScannedChanged();
    emit scanningChanged();
}

// Only requests the stop: m_scanning stays true until the scan returns and scan() resumes.
void PrivacyModel::stopScan()
{
    if (m_scanToken)
        m_scanToken->cancel();
}

void PrivacyModel::toggle(const PrivacyItem& item)
{
    // erase returns how many entries it removed, so zero means the path was not selected and has
    // to be added.
    if (!m_selected.erase(item.url))
        m_selected.insert(item.url);
    emit selectionChanged();
}

// A partly selected group becomes fully selected; only a fully selected one is cleared. The test
// must finish before the loop, which changes the set it reads.
void PrivacyModel::toggleGroup(const QList<PrivacyItem>& items)
{
    const bool all = std::all_of(
        items.cbegin(), items.cend(), [this](const PrivacyItem& i) { return m_selected.contains(i.url); });
    for (const PrivacyItem& item : items) {
        if (all)
            m_selected.erase(item.url);
        else
            m_selected.insert(item.url);
    }
    emit selectionChanged();
}

// The report speaks of paths while the history speaks of items, so its paths are mapped back to
// the items they belong to.
ActivityRecord PrivacyModel::activityFor(const QList<PrivacyItem>& items, const CleanReport& report)
{
    const PathSet removed(report.removed.cbegin(), report.removed.cend());
    PathSet failed;
    for (const CleanFailure& f : report.failures)
        failed.insert(f.path);
    int removedItems = 0;
    int failedItems = 0;
    for (const PrivacyItem& item : items) {
        if (removed.contains(item.url))
            ++removedItems;
        bool failure = failed.contains(item.url);
        // A failed companion marks its item as failed, once however many fail. If the main file
        // went but its -wal file did not, the item counts as both removed and failed.
        for (const ScanEntry& c : item.companions)
            failure = failure || failed.contains(c.url);
        if (failure)
            ++failedItems;
    }
    ActivityRecord record = ActivityRecord::fromReport(ActivityRecord::Kind::privacy, localized("清理隐私痕迹"),
        fill(localized("移除 {0} 项，失败 {1} 项"), { QString::number(removedItems), QString::number(failedItems) }),
        report);
    // Replaces the count taken from the report so that the record agrees with the number in its
    // text.
    record.itemCount = removedItems;
    return record;
}

// Works on a copy of the selection taken at the start. The callback holds that copy and not the
// model, so the record can be built even if the selection changes or the model is destroyed
// meanwhile.
QCoro::Task<> PrivacyModel::clean()
{
    const QList<PrivacyItem> items = selectedItems();
    if (items.isEmpty())
        co_return;
    QPointer<PrivacyModel> self(this);
    QCoro::Task<RecordedClean> running = cleanAndRecord(m_services.clean, PrivacyScanner::entries(items),
        m_services.history, [items](const CleanReport& report) { return activityFor(items, report); });
    const RecordedClean done = co_await std::move(running);
    if (!self)
        co_return;
    m_historyNotice = done.historyNotice;
    const CleanReport& report = done.report;
    m_report = report;
    const PathSet removed(report.removed.cbegin(), report.removed.cend());
    // An item leaves the list only when its own path was removed. Items that failed stay listed
    // but lose their selection below.
    m_result.items.removeIf([&removed](const PrivacyItem& i) { return removed.contains(i.url); });
    m_selected.clear();
    emit reportChanged();
    emit resultChanged();
    emit selectionChanged();
    // The report may still change after this point; the callback then announces it a second time.
    Cleaner::settleWhenKnown(m_report, this, [this] { emit reportChanged(); });
}

ActivityRecord PrivacyModel::wifiActivityFor(const QStringList& names, const PrivacyScanner::WiFiRemoval& outcome)
{
    // Success means all the names went. Otherwise the reported count is held between 0 and the
    // number of names, so the failed count cannot be negative: of 3 names with 1 removed, 2
    // failed.
    const int removed = outcome.ok ? int(names.size()) : std::clamp(outcome.removed, 0, int(names.size()));
    ActivityRecord r;
    r.id = QUuid::createUuid();
    r.date = QDateTime::currentDateTimeUtc();
    r.kind = ActivityRecord::Kind::privacy;
    r.title = localized("移除 Wi-Fi 网络");
    // The tool names the networks it removed only when it removed them all.
    r.detail = outcome.ok
        ? fill(localized("移除 {0} 个网络：{1}"), { QString::number(removed), names.join(localized("、")) })
        : fill(localized("移除 {0} 个网络，失败 {1} 个"),
            { QString::number(removed), QString::number(names.size() - removed) });
    r.itemCount = removed;
    // A saved network goes nowhere that it could be brought back from.
    r.unrestorableCount = removed;
    return r;
}

// The signal is sent only when the text differs, so repeated scans do not cause needless updates.
void PrivacyModel::refreshClipboardSummary()
{
    const QString summary = m_services.clipboardSummary();
    if (summary == m_clipboardSummary)
        return;
    m_clipboardSummary = summary;
    emit clipboardSummaryChanged();
}

// Reloads the saved networks and reduces the selection to names that are still listed. A call
// during a running load returns without waiting for it.
QCoro::Task<> PrivacyModel::loadWiFi()
{
    if (m_wifiLoading)
        co_return;
    m_wifiLoading = true;
    emit wifiLoadingChanged();
    QPointer<PrivacyModel> self(this);
    QCoro::Task<PrivacyScanner::WiFiListing> running = m_services.savedWiFi();
    PrivacyScanner::WiFiListing listing = co_await running;
    if (!self)
        co_return;
    m_wifiNetworks = std::move(listing.names);
    m_wifiError = listing.error
        ? std::optional<QString>(fill(localized("无法读取已保存的网络：{0}"), { *listing.error }))
        : std::nullopt;
    // A notice of an earlier removal says nothing about a list that cannot be read.
    if (m_wifiError && m_wifiNotice)
        setWiFiNotice(std::nullopt);
    // With A and B selected and a list of B and C, only B is kept. An empty list clears the
    // selection.
    QSet<QString> kept;
    for (const QString& name : std::as_const(m_selectedWiFi)) {
        if (m_wifiNetworks.contains(name))
            kept.insert(name);
    }
    // The comparison has to come before the move below, which empties kept.
    const bool selectionChanged = kept != m_selectedWiFi;
    m_selectedWiFi = std::move(kept);
    m_wifiLoading = false;
    emit wifiNetworksChanged();
    if (selectionChanged)
        emit selectedWiFiChanged();
    emit wifiLoadingChanged();
}

void PrivacyModel::toggleWiFi(const QString& name)
{
    if (!m_selectedWiFi.remove(name))
        m_selectedWiFi.insert(name);
    emit selectedWiFiChanged();
}

void PrivacyModel::setWiFiNotice(std::optional<QString> notice)
{
    m_wifiNotice = std::move(notice);
    emit wifiNoticeChanged();
}

// Removes the chosen networks, records what went, then reports the outcome and reloads the list.
// The busy flag bars a second removal while the first waits for permission.
QCoro::Task<> PrivacyModel::removeSelectedWiFi()
{
    if (m_selectedWiFi.isEmpty() || m_wifiBusy)
        co_return;
    m_wifiBusy = true;
    emit wifiBusyChanged();
    // The elevator's own dialog cannot carry this text: the card shows it while the dialog waits.
    setWiFiNotice(PrivacyScanner::wifiPrompt());

    // In the list's order, so one choice always gives the same command line.
    QStringList names;
    // The list may repeat a name; each is passed on once, so that names.size() is the true number
    // of networks.
    for (const QString& name : std::as_const(m_wifiNetworks)) {
        if (m_selectedWiFi.contains(name) && !names.contains(name))
            names.append(name);
    }
    // Chosen names that the list does not contain are still passed on, after the listed ones.
    for (const QString& name : std::as_const(m_selectedWiFi)) {
        if (!names.contains(name))
            names.append(name);
    }
    QPointer<PrivacyModel> self(this);
    // The removal happened whether or not the screen is still there: it is recorded either way.
    HistoryStore* history = m_services.history ? m_services.history : &HistoryStore::shared();
    QCoro::Task<PrivacyScanner::WiFiRemoval> running = m_services.removeWiFi(names);
    const PrivacyScanner::WiFiRemoval outcome = co_await running;
    QString historyNotice;
    // An attempt that removed nothing, such as a refused permission, leaves no history record.
    if (outcome.ok || outcome.removed > 0) {
        QCoro::Task<QString> recording = history->recordForToast(wifiActivityFor(names, outcome));
        historyNotice = co_await std::move(recording);
    }
    // Checked only here, after the recording; everything above since the first wait uses locals
    // alone.
    if (!self)
        co_return;
    m_wifiBusy = false;
    emit wifiBusyChanged();
    if (outcome.ok) {
        setWiFiNotice(HistoryStore::withNotice(
            fill(localized("已移除 {0} 个 Wi-Fi 网络"), { QString::number(names.size()) }), historyNotice));
        // Cleared before the reload, so the removed names are no longer chosen while the list is
        // being read.
        m_selectedWiFi.clear();
        emit selectedWiFiChanged();
        co_await loadWiFi();
        co_return;
    }
    // After a failure the selection is left as it was, so the same choice can be tried again.
    setWiFiNotice(HistoryStore::withNotice(outcome.message.value_or(localized("移除失败")), historyNotice));
    // Some went: the list must no longer show them (the reload drops them from the choice too).
    if (outcome.removed > 0)
        co_await loadWiFi();
}

} // namespace qv
