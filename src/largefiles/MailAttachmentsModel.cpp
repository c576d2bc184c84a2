#include "largefiles/MailAttachmentsModel.h"

#include "core/Cleaner.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "largefiles/MailAttachmentScanner.h"

#include <QMap>
#include <QPointer>

#include <algorithm>

namespace qv {

MailAttachmentsModel::MailAttachmentsModel(QObject* parent)
    : MailAttachmentsModel(Services {}, parent)
{ }

MailAttachmentsModel::MailAttachmentsModel(Services services, QObject* parent)
    : ScanModelBase(parent)
    , m_services(std::move(services))
{
    if (!m_services.scan)
        m_services.scan = [](ScanTokenPtr token, std::function<void(double)> progress) {
            return MailAttachmentScanner::scan(std::move(token), std::move(progress));
        };
    if (!m_services.clean)
        m_services.clean = [](QList<ScanEntry> entries) { return Cleaner::clean(std::move(entries)); };
    m_sizes = QList<qint64>(MailAttachment::allCategories().size(), 0);
    m_counts = QList<int>(MailAttachment::allCategories().size(), 0);
}

void MailAttachmentsModel::setFilter(std::optional<Category> filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    emit filterChanged();
    invalidate();
}

void MailAttachmentsModel::setSelected(Selection selected)
{
    if (selected == m_selected)
        return;
    m_selected = std::move(selected);
    emit selectionChanged();
}

void MailAttachmentsModel::invalidate()
{
    m_dirty = true;
    emit visibleChanged();
}

void MailAttachmentsModel::setFiles(QList<MailAttachment> files)
{
    m_files = std::move(files);
    m_totalSize = 0;
    m_sizes.fill(0);
    m_counts.fill(0);
    for (const MailAttachment& a : m_files) {
        m_totalSize += a.size;
        m_sizes[int(a.category)] += a.size;
        ++m_counts[int(a.category)];
    }
    m_dirty = true;
    emit filesChanged();
    emit visibleChanged();
}

QList<MailAttachmentsModel::YearGroup> MailAttachmentsModel::groupByYear(const QList<MailAttachment>& files)
{
    // Keys in descending order, the undated (0) last; within a key the order met.
    QMap<int, YearGroup> byYear;
    for (const MailAttachment& a : files) {
        const int year = a.modified ? a.modified->toLocalTime().date().year() : 0;
        YearGroup& g = byYear[year];
        g.year = year;
        g.files.append(a);
        g.size += a.size;
    }
    QList<YearGroup> out;
    out.reserve(byYear.size());
    for (auto it = byYear.end(); it != byYear.begin();) {
        --it;
        if (it.key() != 0)
            out.append(std::move(it.value()));
    }
    if (byYear.contains(0))
        out.append(std::move(byYear[0]));
    for (YearGroup& g : out)
        std::stable_sort(g.files.begin(), g.files.end(),
            [](const MailAttachment& a, const MailAttachment& b) { return a.size > b.size; });
    return out;
}

void MailAttachmentsModel::rebuild() const
{
    if (!m_dirty)
        return;
    m_dirty = false;
    if (!m_filter) {
        m_visible = m_files;
    } else {
        m_visible.clear();
        for (const MailAttachment& a : m_files)
            if (a.category == *m_filter)
                m_visible.append(a);
    }
    m_groups = groupByYear(m_visible);
}

const QList<MailAttachment>& MailAttachmentsModel::visibleFiles() const
{
    rebuild();
    return m_visible;
}

const QList<MailAttachmentsModel::YearGroup>& MailAttachmentsModel::yearGroups() const
{
    rebuild();
    return m_groups;
}

QList<MailAttachment> MailAttachmentsModel::selectedFiles() const
{
    QList<MailAttachment> out;
    if (m_selected.empty())
        return out;
    for (const MailAttachment& a : m_files)
        if (m_selected.contains(a.url))
            out.append(a);
    return out;
}

qint64 MailAttachmentsModel::selectedSize() const
{
    return selectedSizeOf(m_files, m_selected, [](const MailAttachment& a) -> const Path& { return a.url; });
}

QCoro::Task<> MailAttachmentsModel::scan()
{
    if (scanning())
        co_return;
    beginScan();
    clearReport();
    setSelected({});
    setFilter(std::nullopt);
    const ScanTokenPtr token = newScanToken();

    QPointer<MailAttachmentsModel> self(this);
    std::function<void(double)> onProgress
        = whileCurrent<double>(token, [this](double fraction) { setProgress(fraction); });
    QCoro::Task<QList<MailAttachment>> running = m_services.scan(token, std::move(onProgress));
    QList<MailAttachment> result = co_await running;
    if (!self)
        co_return;
    setFiles(std::move(result));
    finishScan([this] { setProgress(1.0); });
}

void MailAttachmentsModel::toggle(const Path& path)
{
    // In place: a click never copies a selection of thousands.
    if (!m_selected.erase(path))
        m_selected.insert(path);
    emit selectionChanged();
}

void MailAttachmentsModel::selectAllVisible()
{
    Selection next;
    for (const MailAttachment& a : visibleFiles())
        next.insert(a.url);
    setSelected(std::move(next));
}

ActivityRecord MailAttachmentsModel::activityFor(const CleanReport& report)
{
    return ActivityRecord::fromRemoval(
        ActivityRecord::Kind::mail, localized("清理邮件附件"), localized("移除 {0} 个附件，失败 {1} 项"), report);
}

QCoro::Task<> MailAttachmentsModel::clean()
{
    const QList<MailAttachment> chosen = selectedFiles();
    if (chosen.isEmpty())
        co_return;
    setHistoryNotice(QString());
    QList<ScanEntry> entries = scanEntriesOf(chosen);
    QPointer<MailAttachmentsModel> self(this);
    HistoryStore* history = m_services.history;
    QCoro::Task<CleanReport> running = m_services.clean(std::move(entries));
    CleanReport report = co_await running;
    if (self) {
        const Selection removed(report.removed.cbegin(), report.removed.cend());
        if (!removed.empty()) {
            QList<MailAttachment> kept;
            kept.reserve(m_files.size());
            for (MailAttachment& a : m_files)
                if (!removed.contains(a.url))
                    kept.append(std::move(a));
            setFiles(std::move(kept));
        }
        setSelected({});
        setReport(report);
    }
    // The removal happened whether or not the screen is still there: it is recorded either way.
    QCoro::Task<> recording = recordRemoval(self.data(), history, activityFor(report), report);
    co_await recording;
}

} // namespace qv
