#pragma once

#include "core/ActivityRecord.h"
#include "core/ScanModelBase.h"
#include "duplicates/DuplicateGroup.h"
#include "duplicates/DuplicateScanner.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <unordered_set>

namespace qv {

class HistoryStore;

// The duplicates screen's model: the duplicate scan of the default folders, the groups it found, which file of
// each group stays (the keeper), which copies are selected, which groups are open or put aside, and the
// removal of the selected copies. A removal first checks every selected copy, and the keeper of its group,
// against the file system: a copy that changed since the scan is never removed, nor is any copy whose keeper
// changed or vanished, so each group keeps its original. Lives on the GUI thread.
class DuplicatesModel : public ScanModelBase {
    Q_OBJECT
    Q_PROPERTY(QString stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(int changedCount READ changedCount NOTIFY changedCountChanged)

public:
    using Selection = std::unordered_set<Path, PathHash>;
    using ScanFunction = std::function<QCoro::Task<QList<DuplicateGroup>>(QList<Path> roots, qint64 minSize,
        ScanTokenPtr token, std::function<void(DuplicateScanner::Progress)> progress)>;
    using CleanFunction = std::function<QCoro::Task<CleanReport>(QList<ScanEntry>)>;

    // A file as it is now: its size and content modification, each none when it cannot be read.
    struct FileFacts {
        std::optional<qint64> size;
        std::optional<QDateTime> modified;
    };

    // What the model calls; an empty member means the program's own.
    struct Services {
        ScanFunction scan; // the duplicate scanner
        CleanFunction clean; // the deletion engine
        HistoryStore* history = nullptr; // the shared history
        std::function<QList<Path>()> defaultRoots;
        std::function<FileFacts(const Path&)> facts; // lstat of the path
    };

    static constexpr qint64 minSize = DuplicateScanner::defaultMinSize;

    explicit DuplicatesModel(QObject* parent = nullptr);
    explicit DuplicatesModel(Services services, QObject* parent = nullptr);
    const QList<DuplicateGroup>& groups() const { return m_groups; }
    const QSet<QString>& expanded() const { return m_expanded; }
    const Selection& selected() const { return m_selected; }
    int selectionCount() const override { return int(m_selected.size()); }
    bool isSelected(const Path& path) const { return m_selected.contains(path); }
    const QSet<QString>& ignoredGroups() const { return m_ignored; }
    // The last scan was stopped before it finished: its groups are what it had found by then.
    bool stopped() const { return incomplete(); }
    QString stage() const { return m_stage; }
    int changedCount() const { return m_changedCount; }
    const QHash<QString, Path>& keepers() const { return m_keepers; }

    // The screen's direct changes.
    void setExpanded(QSet<QString> expanded);
    void setSelected(Selection selected);
    void setIgnoredGroups(QSet<QString> ignored);
    // The group's chosen keeper; the path also leaves the selection.
    void setKeeper(const QString& hash, const Path& path);

    // The groups not put aside, in `groups` order.
    const QList<DuplicateGroup>& visibleGroups() const;
    qint64 reclaimableBytes() const;
    // Of every selected file of every group, ignored ones included.
    qint64 selectedBytes() const;
    // The chosen keeper when it is still in the group, else the first (oldest) file.
    const DuplicateFile& keeper(const DuplicateGroup& group) const;
    bool isKeeper(const DuplicateGroup& group, const Path& path) const { return keeper(group).url == path; }
    // The paths of the group's files other than its keeper, in group order.
    QList<Path> copies(const DuplicateGroup& group) const;
    // Whether the group has copies and every one is selected.
    bool allCopiesSelected(const DuplicateGroup& group) const;
    // The group of a hash among `groups`; null when there is none.
    const DuplicateGroup* group(const QString& hash) const;

    // Scans the default folders unless a scan runs; finishes when the scanner returns.
    QCoro::Task<> scan();
    void toggle(const DuplicateFile& file, const DuplicateGroup& group);
    void toggleGroup(const DuplicateGroup& group);
    void ignore(const DuplicateGroup& group);
    void expandAll();
    // Checks, removes through the deletion engine, prunes and records; nothing with nothing selected.
    QCoro::Task<> removeSelected();

    // The activity written for one removal.
    static ActivityRecord activityFor(const CleanReport& report);
    // Whether a file is as recorded: the same size, and dates both absent or less than a second apart.
    static bool unchanged(const DuplicateFile& recorded, const FileFacts& now);
    static FileFacts readFacts(const Path& path);

signals:
    void stageChanged();
    void groupsChanged();
    void expandedChanged();
    void ignoredGroupsChanged();
    void keepersChanged();
    void changedCountChanged();

private:
    void setGroups(QList<DuplicateGroup> groups);
    void setStage(const QString& stage);
    void setChangedCount(int count);
    // Drops the keepers, ignored and expanded hashes of groups that are gone.
    void keepOnlyPresent(bool expanded);

    Services m_services;
    QList<DuplicateGroup> m_groups;
    QSet<QString> m_expanded;
    Selection m_selected;
    QSet<QString> m_ignored;
    QString m_stage;
    int m_changedCount = 0;
    QHash<QString, Path> m_keepers;

    mutable bool m_visibleDirty = true;
    mutable QList<DuplicateGroup> m_visible;
};

} // namespace qv
