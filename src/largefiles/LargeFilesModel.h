#pragma once

#include "core/ActivityRecord.h"
#include "core/ScanModelBase.h"
#include "largefiles/LargeFile.h"
#include "largefiles/LargeFileScanner.h"

#include <QCollator>
#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <unordered_set>

namespace qv {

class HistoryStore;

// The large-files screen's model: the scan of the chosen (or default) folders at the chosen threshold, the
// findings with the user's filters, sort and selection, and the removal of the selection. Lives on the GUI
// thread; the scanner and the deletion engine work elsewhere. The derived lists (visible files, groups,
// counts) are computed once per change of what they depend on, not per read.
class LargeFilesModel : public ScanModelBase {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY filtersChanged)
    Q_PROPERTY(bool oldOnly READ oldOnly WRITE setOldOnly NOTIFY filtersChanged)

public:
    enum class SortMode { size, modified, name };
    static QString title(SortMode mode);
    static const QList<SortMode>& allSortModes();

    // Files not used for this long count as old.
    static constexpr qint64 oldAfterSeconds = 15'552'000;

    using Selection = std::unordered_set<Path, PathHash>;
    using ScanFunction = std::function<QCoro::Task<LargeFileScanner::ScanResult>(
        qint64 threshold, QList<Path> roots, ScanTokenPtr token, std::function<void(double)> progress)>;
    using CleanFunction = std::function<QCoro::Task<CleanReport>(QList<ScanEntry>)>;

    // What the model calls; an empty member means the program's own.
    struct Services {
        ScanFunction scan; // the large-file scanner
        CleanFunction clean; // the deletion engine
        HistoryStore* history = nullptr; // the shared history
        std::function<QDateTime()> now; // the current time (the old-only filter's cut-off)
        std::function<QList<Path>()> defaultRoots;
    };

    struct Group {
        LargeFile::Category category;
        QList<LargeFile> files;
    };

    explicit LargeFilesModel(QObject* parent = nullptr);
    explicit LargeFilesModel(Services services, QObject* parent = nullptr);
    const QList<LargeFile>& files() const { return m_files; }
    const Selection& selected() const { return m_selected; }
    int selectionCount() const override { return int(m_selected.size()); }
    bool isSelected(const Path& path) const { return m_selected.contains(path); }
    LargeFileScanner::Threshold threshold() const { return m_threshold; }
    SortMode sort() const { return m_sort; }
    QString query() const { return m_query; }
    std::optional<LargeFile::Category> categoryFilter() const { return m_categoryFilter; }
    bool oldOnly() const { return m_oldOnly; }
    const std::optional<QList<Path>>& customRoots() const { return m_customRoots; }

    void setThreshold(LargeFileScanner::Threshold threshold);
    void setSort(SortMode sort);
    void setQuery(const QString& query);
    void setCategoryFilter(std::optional<LargeFile::Category> category);
    void setOldOnly(bool on);
    void setCustomRoots(std::optional<QList<Path>> roots);
    void setSelected(Selection selected);

    // The found files that pass the filters, sorted by the sort mode (stable over `files`).
    const QList<LargeFile>& visibleFiles() const;
    // The visible files per category, in category order; categories without visible files left out.
    const QList<Group>& groupedFiles() const;
    // Found files of the category (all with none), whatever the filters.
    int count(std::optional<LargeFile::Category> category = std::nullopt) const;
    qint64 totalSize() const { return m_totalSize; }
    // Found files whose path is selected, in `files` order, also those a filter hides.
    QList<LargeFile> selectedFiles() const;
    qint64 selectedSize() const;
    bool matchesFilters(const LargeFile& file, const QDateTime& cutoff) const;
    // Whether a group is all selected: at least one file, every one selected.
    bool allSelected(const QList<LargeFile>& group) const;

    // Scans unless a scan runs; finishes when the scanner returns.
    QCoro::Task<> scan();
    void toggleSelection(const LargeFile& file);
    void toggleGroup(const QList<LargeFile>& group);
    // Removes the selection through the deletion engine and records it; nothing at all when it is empty.
    QCoro::Task<> removeSelected();

    // The activity written for one removal.
    static ActivityRecord activityFor(const CleanReport& report);
    // A stable ordering of files by the mode (the list's comparators).
    static void sortFiles(QList<LargeFile>& files, SortMode mode);

signals:
    void filesChanged();
    void thresholdChanged();
    void sortChanged();
    void filtersChanged();
    void customRootsChanged();
    // The visible list or its groups changed (files, filters or sort).
    void visibleChanged();

private:
    void invalidate();
    void rebuild() const;
    void setSelectionInternal(Selection selected);

    Services m_services;
    QList<LargeFile> m_files;
    Selection m_selected;
    LargeFileScanner::Threshold m_threshold = LargeFileScanner::Threshold::medium;
    SortMode m_sort = SortMode::size;
    QString m_query;
    std::optional<LargeFile::Category> m_categoryFilter;
    bool m_oldOnly = false;
    std::optional<QList<Path>> m_customRoots;

    qint64 m_totalSize = 0;
    QList<int> m_counts; // per category, of all files
    mutable bool m_dirty = true;
    mutable QList<LargeFile> m_visible;
    mutable QList<Group> m_groups;
};

QString toString(LargeFilesModel::SortMode mode);
std::optional<LargeFilesModel::SortMode> sortModeFromString(const QString& text);

} // namespace qv
