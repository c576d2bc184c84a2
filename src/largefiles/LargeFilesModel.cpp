/*
 * Holds the result of one large-file scan and derives from it what a list view shows. scan()
 * replaces m_files and recounts the totals; removeSelected() hands the selected files to the clean
 * service and then drops those it reports as removed. Filters and sort never touch m_files: their
 * setters raise m_dirty, and the next read of visibleFiles() or groupedFiles() rebuilds both lists
 * in one go. The selection is kept apart as a set of paths, so it survives filtering and sorting
 * and is emptied by a scan or a removal. Both coroutines check that the model still exists after
 * they resume.
 */
#include "largefiles/LargeFilesModel.h"

#include "core/Cleaner.h"
#include "core/Format.h"
#include "core/HistoryStore.h"

#include <QPointer>

#include <algorithm>

namespace qv {

namespace {

QString fileName(const LargeFile& f)
{
    return displayPath(f.url.filename());
}

// A missing date becomes one far before any real file date, so such a file sorts last under newest
// first and passes as old in the old-only filter.
QDateTime orDistantPast(const std::optional<QDateTime>& d)
{
    return d ? *d : QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2, Qt::UTC);
}

} // namespace

QString LargeFilesModel::title(SortMode mode)
{
    switch (mode) {
    case SortMode::size:
        return localized("按体积");
    case SortMode::modified:
        return localized("按修改时间");
    case SortMode::name:
        break;
    }
    return localized("按名称");
}

const QList<LargeFilesModel::SortMode>& LargeFilesModel::allSortModes()
{
    static const QList<SortMode> all { SortMode::size, SortMode::modified, SortMode::name };
    return all;
}

QString toString(LargeFilesModel::SortMode mode)
{
    switch (mode) {
    case LargeFilesModel::SortMode::size:
        return QStringLiteral("size");
    case LargeFilesModel::SortMode::modified:
        return QStringLiteral("modified");
    case LargeFilesModel::SortMode::name:
        break;
    }
    return QStringLiteral("name");
}

// Inverse of toString(). The match is exact and case-sensitive: "size" gives SortMode::size,
// "Size" gives nullopt.
std::optional<LargeFilesModel::SortMode> sortModeFromString(const QString& text)
{
    for (LargeFilesModel::SortMode m : LargeFilesModel::allSortModes())
        if (toString(m) == text)
            return m;
    return std::nullopt;
}

LargeFilesModel::LargeFilesModel(QObject* parent)
    : LargeFilesModel(Services {}, parent)
{ }

LargeFilesModel::LargeFilesModel(Services services, QObject* parent)
    : ScanModelBase(parent)
    , m_services(std::move(services))
{
    // Empty functions are filled in once here, so the other methods call them without testing. The
    // history pointer stays as given, null included.
    if (!m_services.scan)
        m_services.scan = [](qint64 t, QList<Path> roots, ScanTokenPtr token, std::function<void(double)> p) {
            return LargeFileScanner::scan(t, std::move(roots), std::move(token), std::move(p));
        };
    if (!m_services.clean)
        m_services.clean = [](QList<ScanEntry> entries) { return Cleaner::clean(std::move(entries)); };
    if (!m_services.now)
        m_services.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_services.defaultRoots)
        m_services.defaultRoots = [] { return LargeFileScanner::defaultRoots(); };
    // One slot per category, indexed by int(category). The slots are only refilled with zeros
    // later, never resized, so the category values must run from 0 to size - 1.
    m_counts = QList<int>(LargeFile::allCategories().size(), 0);
}

void LargeFilesModel::setThreshold(LargeFileScanner::Threshold threshold)
{
    if (threshold == m_threshold)
        return;
    // Takes effect with the next scan. The files already found stay as they are, hence no
    // invalidate().
    m_threshold = threshold;
    emit thresholdChanged();
}

void LargeFilesModel::setSort(SortMode sort)
{
    if (sort == m_sort)
        return;
    m_sort = sort;
    emit sortChanged();
    invalidate();
}

void LargeFilesModel::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    emit filtersChanged();
    invalidate();
}

void LargeFilesModel::setCategoryFilter(std::optional<LargeFile::Category> category)
{
    if (category == m_categoryFilter)
        return;
    m_categoryFilter = category;
    emit filtersChanged();
    invalidate();
}

void LargeFilesModel::setOldOnly(bool on)
{
    if (on == m_oldOnly)
        return;
    m_oldOnly = on;
    emit filtersChanged();
    invalidate();
}

void LargeFilesModel::setCustomRoots(std::optional<QList<Path>> roots)
{
    if (roots == m_customRoots)
        return;
    m_customRoots = std::move(roots);
    emit customRootsChanged();
}

void LargeFilesModel::setSelected(Selection selected)
{
    setSelectionInternal(std::move(selected));
}

void LargeFilesModel::setSelectionInternal(Selection selected)
{
    if (selected == m_selected)
        return;
    m_selected = std::move(selected);
    emit selectionChanged();
}

void LargeFilesModel::invalidate()
{
    // The flag goes up before the signal, so a slot that reads the list at once gets the rebuilt
    // one. Nothing is computed here; several changes in a row cost one rebuild at the next read.
    m_dirty = true;
    emit visibleChanged();
}

bool LargeFilesModel::matchesFilters(const LargeFile& file, const QDateTime& cutoff) const
{
    if (m_categoryFilter && *m_categoryFilter != file.category)
        return false;
    // Old means that neither date lies after the cutoff: a file modified a year ago but opened
    // yesterday is left out. A date exactly at the cutoff still counts as old.
    if (m_oldOnly) {
        const QDateTime latest = std::max(orDistantPast(file.modified), orDistantPast(file.lastAccessed));
        if (latest > cutoff)
            return false;
    }
    // The query is a plain substring, taken as typed: spaces count and wildcards have no meaning.
    // A hit in the folder part of the path is enough.
    if (!m_query.isEmpty()) {
        if (!fileName(file).contains(m_query, Qt::CaseInsensitive)
            && !displayPath(file.url).contains(m_query, Qt::CaseInsensitive))
            return false;
    }
    return true;
}

void LargeFilesModel::sortFiles(QList<LargeFile>& files, SortMode mode)
{
    switch (mode) {
    case SortMode::size:
        // The comparison is strict, as the sort requires, and equal sizes keep their incoming
        // order.
        std::stable_sort(
            files.begin(), files.end(), [](const LargeFile& a, const LargeFile& b) { return a.size > b.size; });
        return;
    case SortMode::modified:
        std::stable_sort(files.begin(), files.end(), [](const LargeFile& a, const LargeFile& b) {
            return orDistantPast(a.modified) > orDistantPast(b.modified);
        });
        return;
    case SortMode::name: {
        // The user's locale; the C locale's collation knows neither case folding nor numbers, so it falls
        // back to English there.
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator collator(locale);
        // Digit runs compare by value, so "file2" comes before "file10".
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // One key per file, so a sort of thousands compares keys, not strings through the collator.
        QList<std::pair<QCollatorSortKey, qsizetype>> keys;
        keys.reserve(files.size());
        for (qsizetype i = 0; i < files.size(); ++i)
            keys.append({ collator.sortKey(fileName(files[i])), i });
        // Names that differ only in case have equal keys and keep their incoming order. The index
        // beside each key leads back to its file.
        std::stable_sort(
            keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
        QList<LargeFile> sorted;
        sorted.reserve(files.size());
        // Each index occurs once among the keys, so no file is moved from twice.
        for (const auto& k : keys)
            sorted.append(std::move(files[k.second]));
        files = std::move(sorted);
        return;
    }
    }
}

void LargeFilesModel::rebuild() const
{
    if (!m_dirty)
        return;
    m_dirty = false;
    // The cutoff is fixed at rebuild time, 180 days (15,552,000 s) back. With old-only on, passing
    // time alone does not change the list; it moves on with the next change that raises m_dirty.
    const QDateTime cutoff = m_services.now().addSecs(-oldAfterSeconds);
    m_visible.clear();
    for (const LargeFile& f : m_files)
        if (matchesFilters(f, cutoff))
            m_visible.append(f);
    sortFiles(m_visible, m_sort);
    m_groups.clear();
    // Groups are filled from the sorted visible list, so each keeps its order and needs no sort of
    // its own.
    for (LargeFile::Category c : LargeFile::allCategories()) {
        Group g { c, {} };
        for (const LargeFile& f : m_visible)
            if (f.category == c)
                g.files.append(f);
        if (!g.files.isEmpty())
            m_groups.append(std::move(g));
    }
}

// The reference stays valid, but its contents are replaced by the first read after a change. Copy
// the list to keep it across one.
const QList<LargeFile>& LargeFilesModel::visibleFiles() const
{
    rebuild();
    return m_visible;
}

const QList<LargeFilesModel::Group>& LargeFilesModel::groupedFiles() const
{
    rebuild();
    return m_groups;
}

int LargeFilesModel::count(std::optional<LargeFile::Category> category) const
{
    if (!category)
        return int(m_files.size());
    return m_counts.value(int(*category));
}

QList<LargeFile> LargeFilesModel::selectedFiles() const
{
    QList<LargeFile> out;
    if (m_selected.empty())
        return out;
    // Walks the files, not the set: a selected path that belongs to no found file yields nothing.
    for (const LargeFile& f : m_files)
        if (m_selected.contains(f.url))
            out.append(f);
    return out;
}

qint64 LargeFilesModel::selectedSize() const
{
    return selectedSizeOf(m_files, m_selected, [](const LargeFile& f) -> const Path& { return f.url; });
}

bool LargeFilesModel::allSelected(const QList<LargeFile>& group) const
{
    return !group.isEmpty()
        && std::all_of(group.cbegin(), group.cend(), [this](const LargeFile& f) { return m_selected.contains(f.url); });
}

QCoro::Task<> LargeFilesModel::scan()
{
    if (scanning())
        co_return;
    beginScan();
    clearReport();
    setSelectionInternal({});
    const ScanTokenPtr token = newScanToken();
    // A custom list that is set but empty is used as it is; only an unset one falls back to the
    // default folders.
    QList<Path> roots = m_customRoots ? *m_customRoots : m_services.defaultRoots();

    // The model can be destroyed while the scan is awaited, so no member may be touched after the
    // await before this pointer is tested.
    QPointer<LargeFilesModel> self(this);
    std::function<void(double)> onProgress
        = whileCurrent<double>(token, [this](double fraction) { setProgress(fraction); });
    QCoro::Task<LargeFileScanner::ScanResult> running
        = m_services.scan(LargeFileScanner::bytes(m_threshold), std::move(roots), token, std::move(onProgress));
    LargeFileScanner::ScanResult result = co_await running;
    if (!self)
        co_return;
    m_files = std::move(result.files);
    m_totalSize = 0;
    m_counts.fill(0);
    for (const LargeFile& f : m_files) {
        m_totalSize += f.size;
        ++m_counts[int(f.category)];
    }
    // Set directly instead of through invalidate(), because the signals are left to the callback
    // below. By then files, totals and flag agree.
    m_dirty = true;
    // A stopped scan counts as incomplete even if the scanner did not say so.
    const bool incomplete = result.incomplete || token->cancelled();
    finishScan([this, incomplete] {
        emit filesChanged();
        emit visibleChanged();
        setIncomplete(incomplete);
        setProgress(1.0);
    });
}

void LargeFilesModel::toggleSelection(const LargeFile& file)
{
    Selection next = m_selected;
    // erase() returns how many paths it removed; 0 means the file was not selected, so it is
    // added.
    if (!next.erase(file.url))
        next.insert(file.url);
    setSelectionInternal(std::move(next));
}

void LargeFilesModel::toggleGroup(const QList<LargeFile>& group)
{
    if (group.isEmpty())
        return;
    // Decided once, before the copy is edited. With two of three files selected, the first call
    // selects all three and the next one clears all three.
    const bool all = allSelected(group);
    Selection next = m_selected;
    for (const LargeFile& f : group) {
        if (all)
            next.erase(f.url);
        else
            next.insert(f.url);
    }
    setSelectionInternal(std::move(next));
}

// Static, because removeSelected() also needs it when the model is already gone.
ActivityRecord LargeFilesModel::activityFor(const CleanReport& report)
{
    return ActivityRecord::fromRemoval(
        ActivityRecord::Kind::largeFiles, localized("清理大文件"), localized("移除 {0} 个文件，失败 {1} 项"), report);
}

QCoro::Task<> LargeFilesModel::removeSelected()
{
    const QList<LargeFile> chosen = selectedFiles();
    if (chosen.isEmpty())
        co_return;
    QList<ScanEntry> entries = scanEntriesOf(chosen);
    QPointer<LargeFilesModel> self(this);
    // Copied out before the await, since m_services goes away with the model.
    HistoryStore* history = m_services.history;
    QCoro::Task<CleanReport> running = m_services.clean(std::move(entries));
    CleanReport report = co_await running;
    if (self) {
        // Only paths reported as removed leave the list; files that failed stay in it.
        const Selection removed(report.removed.cbegin(), report.removed.cend());
        if (!removed.empty()) {
            QList<LargeFile> kept;
            kept.reserve(m_files.size());
            m_totalSize = 0;
            m_counts.fill(0);
            for (LargeFile& f : m_files) {
                if (removed.contains(f.url))
                    continue;
                // Size and category are read before the file is moved into the kept list.
                m_totalSize += f.size;
                ++m_counts[int(f.category)];
                kept.append(std::move(f));
            }
            m_files = std::move(kept);
            m_dirty = true;
            emit filesChanged();
            emit visibleChanged();
        }
        // The whole selection goes, including files whose removal failed; those stay listed but
        // unselected.
        m_selected.clear();
        emit selectionChanged();
        setReport(report);
    }
    // The removal happened whether or not the screen is still there: it is recorded either way.
    QCoro::Task<> recording = recordRemoval(self.data(), history, activityFor(report), report);
    // With the model gone, self.data() is null, and the record rests on the copied history pointer
    // and the report.
    co_await recording;
}

} // namespace qv
