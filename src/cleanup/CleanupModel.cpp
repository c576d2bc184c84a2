#include "cleanup/CleanupModel.h"

#include "cleanup/DefaultScan.h"
#include "core/Cleaner.h"
#include "core/Format.h"
#include "core/HistoryStore.h"

#include <QDateTime>
#include <QPointer>
#include <QUuid>

namespace qv {

bool insideAny(const Path& path, const PathSet& set)
{
    if (set.empty())
        return false;
    Path current = path;
    while (current.has_relative_path()) {
        Path parent = current.parent_path();
        if (parent == current)
            break;
        if (set.contains(parent))
            return true;
        current = std::move(parent);
    }
    return false;
}

CleanupModel::CleanupModel(QObject* parent)
    : CleanupModel(Services {}, parent)
{ }

CleanupModel::CleanupModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (!m_services.rules)
        m_services.rules = [] { return ScanRule::builtInRules(); };
    if (!m_services.scan)
        m_services.scan = engineScan();
    if (!m_services.clean)
        m_services.clean = [](QList<ScanEntry> entries) { return Cleaner::clean(std::move(entries)); };
}

CleanupModel::~CleanupModel()
{
    if (m_scanToken)
        m_scanToken->cancel();
}

QList<CleanupModel::Section> CleanupModel::sections() const
{
    QList<Section> out;
    QHash<QString, int> at;
    for (int i = 0; i < m_results.size(); ++i) {
        const RuleResult& r = m_results[i];
        if (r.entries.isEmpty())
            continue;
        auto it = at.constFind(r.rule.group);
        if (it == at.constEnd()) {
            it = at.insert(r.rule.group, int(out.size()));
            out.append(Section { r.rule.group, {} });
        }
        out[*it].rules.append(i);
    }
    return out;
}

QList<ScanEntry> CleanupModel::allEntries() const
{
    QList<ScanEntry> out;
    for (const RuleResult& r : m_results)
        out += r.entries;
    return out;
}

qint64 CleanupModel::totalSize() const
{
    qint64 sum = 0;
    for (const RuleResult& r : m_results)
        sum += r.totalSize;
    return sum;
}

int CleanupModel::rulesWithFindings() const
{
    return int(
        std::count_if(m_results.cbegin(), m_results.cend(), [](const RuleResult& r) { return !r.entries.isEmpty(); }));
}

CleanupModel::RuleSelection CleanupModel::ruleSelection(int resultIndex) const
{
    return resultIndex >= 0 && resultIndex < m_ruleSelection.size() ? m_ruleSelection[resultIndex] : RuleSelection {};
}

int CleanupModel::indexOf(const QString& ruleId) const
{
    for (int i = 0; i < m_results.size(); ++i) {
        if (m_results[i].id() == ruleId)
            return i;
    }
    return -1;
}

QCoro::Task<> CleanupModel::scan()
{
    if (m_scanning)
        co_return;
    m_scanning = true;
    emit scanningChanged();
    if (m_hasScanned) {
        m_hasScanned = false;
        emit hasScannedChanged();
    }
    m_report.reset();
    emit reportChanged();
    m_progress.reset();
    emit progressChanged();

    // The previous token is replaced without being cancelled: a scan that ended has nothing left to stop.
    const ScanTokenPtr token = makeScanToken();
    m_scanToken = token;
    QList<ScanRule> rules = m_services.rules();

    QPointer<CleanupModel> self(this);
    std::weak_ptr<ScanToken> weakToken = token;
    // Progress arrives queued and may trail the scan: only the running scan's reports are kept.
    std::function<void(const ScanEngine::Progress&)> onProgress = [self, weakToken](const ScanEngine::Progress& p) {
        if (!self || !self->m_scanning || self->m_scanToken != weakToken.lock())
            return;
        self->m_progress = p;
        emit self->progressChanged();
    };
    QCoro::Task<QList<RuleResult>> running = m_services.scan(std::move(rules), token, std::move(onProgress));
    QList<RuleResult> results = co_await running;
    if (!self)
        co_return;
    finishScan(std::move(results));
}

void CleanupModel::stopScan()
{
    if (m_scanToken)
        m_scanToken->cancel();
}

void CleanupModel::finishScan(QList<RuleResult> results)
{
    m_results = std::move(results);
    PathSet preselected;
    for (const RuleResult& r : m_results) {
        if (r.rule.risk != Risk::safe || !r.rule.defaultSelected)
            continue;
        for (const ScanEntry& e : r.entries)
            preselected.insert(e.url);
    }
    m_expanded.clear();
    m_scanning = false;
    m_hasScanned = true;
    m_progress.reset();
    emit resultsChanged();
    setSelection(std::move(preselected));
    emit expandedChanged();
    emit progressChanged();
    emit hasScannedChanged();
    emit scanningChanged();
}

void CleanupModel::setSelection(PathSet selection)
{
    m_selected = std::move(selection);
    updateSelectionSums();
    emit selectionChanged();
}

void CleanupModel::updateSelectionSums()
{
    m_selectedEntries.clear();
    m_selectedSize = 0;
    m_ruleSelection.clear();
    m_ruleSelection.reserve(m_results.size());
    PathSet counted;
    for (const RuleResult& r : m_results) {
        RuleSelection rs { 0, int(r.entries.size()) };
        for (const ScanEntry& e : r.entries) {
            if (!m_selected.contains(e.url))
                continue;
            ++rs.selected;
            // A second finding of the same path, or one inside another selected path, is already covered.
            if (counted.contains(e.url) || insideAny(e.url, m_selected))
                continue;
            counted.insert(e.url);
            m_selectedEntries.append(e);
            m_selectedSize += e.size;
        }
        m_ruleSelection.append(rs);
    }
}

void CleanupModel::toggleRule(const QString& ruleId)
{
    const int i = indexOf(ruleId);
    if (i < 0 || m_results[i].entries.isEmpty())
        return;
    PathSet next = m_selected;
    const bool all = std::all_of(m_results[i].entries.cbegin(), m_results[i].entries.cend(),
        [this](const ScanEntry& e) { return m_selected.contains(e.url); });
    for (const ScanEntry& e : m_results[i].entries) {
        if (all)
            next.erase(e.url);
        else
            next.insert(e.url);
    }
    setSelection(std::move(next));
}

void CleanupModel::toggleEntry(const Path& path)
{
    PathSet next = m_selected;
    if (!next.erase(path))
        next.insert(path);
    setSelection(std::move(next));
}

void CleanupModel::selectAllSafe()
{
    PathSet next;
    for (const RuleResult& r : m_results) {
        if (r.rule.risk != Risk::safe)
            continue;
        for (const ScanEntry& e : r.entries)
            next.insert(e.url);
    }
    setSelection(std::move(next));
}

void CleanupModel::deselectAll()
{
    setSelection({});
}

void CleanupModel::toggleExpanded(const QString& ruleId)
{
    if (!m_expanded.remove(ruleId))
        m_expanded.insert(ruleId);
    emit expandedChanged();
}

ActivityRecord CleanupModel::activityFor(const CleanReport& report)
{
    return ActivityRecord::fromReport(ActivityRecord::Kind::cleanup, localized("清理系统垃圾"),
        fill(localized("移除 {0} 项，失败 {1} 项"),
            { QString::number(report.removed.size()), QString::number(report.failures.size()) }),
        report);
}

QString CleanupModel::outcomeText(const CleanReport& report)
{
    const QString freed = fill(localized("已释放 {0}"), { formatBytes(report.freed) });
    if (report.failures.isEmpty())
        return freed;
    return fill(localized("{0}，{1} 项失败"), { freed, QString::number(report.failures.size()) });
}

QString CleanupModel::confirmationMessage(const QList<ScanEntry>& entries, const Path& trashFolder)
{
    qint64 bytes = 0;
    bool trashContent = false;
    std::string prefix = trashFolder.lexically_normal().native();
    while (prefix.size() > 1 && prefix.back() == '/')
        prefix.pop_back();
    prefix += '/';
    for (const ScanEntry& e : entries) {
        bytes += e.size;
        trashContent = trashContent || (!trashFolder.empty() && e.url.native().starts_with(prefix));
    }
    QString message
        = fill(localized("将清理 {0} 项，约 {1}。"), { QString::number(entries.size()), formatBytes(bytes) });
    if (trashContent)
        message += QLatin1Char(' ') + localized("其中的废纸篓内容会被永久删除，无法恢复。");
    return message;
}

QCoro::Task<> CleanupModel::clean()
{
    QList<ScanEntry> entries = m_selectedEntries;
    if (entries.isEmpty())
        co_return;
    QPointer<CleanupModel> self(this);
    // The removal happened whether or not the screen is still there: it is recorded either way.
    HistoryStore* history = m_services.history ? m_services.history : &HistoryStore::shared();
    QCoro::Task<CleanReport> running = m_services.clean(std::move(entries));
    CleanReport report = co_await running;
    history->record(activityFor(report));
    if (!self)
        co_return;
    applyReport(report);
}

void CleanupModel::applyReport(const CleanReport& report)
{
    m_report = report;
    PathSet removed(report.removed.cbegin(), report.removed.cend());
    // A finding inside a removed folder went with it.
    const auto gone = [&removed](const Path& p) { return removed.contains(p) || insideAny(p, removed); };

    if (!removed.empty()) {
        for (RuleResult& r : m_results) {
            qint64 removedBytes = 0;
            QList<ScanEntry> kept;
            kept.reserve(r.entries.size());
            for (const ScanEntry& e : r.entries) {
                if (gone(e.url))
                    removedBytes += e.size;
                else
                    kept.append(e);
            }
            if (kept.size() == r.entries.size())
                continue;
            r.entries = std::move(kept);
            r.totalSize = std::max<qint64>(r.totalSize - removedBytes, 0);
        }
    }
    PathSet next;
    for (const Path& p : m_selected) {
        if (!gone(p))
            next.insert(p);
    }
    emit resultsChanged();
    setSelection(std::move(next));
    emit reportChanged();
}

} // namespace qv
