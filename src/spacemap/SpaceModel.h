#pragma once

#include "core/ActivityRecord.h"
#include "core/ScanModelBase.h"
#include "spacemap/SpaceCacheCoding.h"
#include "spacemap/SpaceScanner.h"

#include <QDateTime>
#include <QFuture>
#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>

class QThreadPool;

namespace qv {

class HistoryStore;

// The space map screen's state: which folder of which scan is shown, the trail back to the scan's root, that
// folder's entries and the selection among them, and the removal of selected entries. A folder opens from the
// scan cache when a complete scan with the same smart-skip setting is younger than a day, else it is scanned on
// the walk's pool; progress comes back queued. Snapshots are shared and never changed in place: a removal makes
// one corrected copy. Lives on the GUI thread; nothing resumes into a destroyed model, whose release stops its
// scan.
class SpaceModel : public ScanModelBase {
    Q_OBJECT
    Q_PROPERTY(bool hasSnapshot READ hasSnapshot NOTIFY snapshotChanged)
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY currentURLChanged)
    Q_PROPERTY(int nodeCount READ nodeCount NOTIFY nodesChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(int selectionCount READ selectionCount NOTIFY selectionChanged)
    Q_PROPERTY(int pathDepth READ pathDepth NOTIFY pathStackChanged)
    Q_PROPERTY(bool cleaning READ cleaning NOTIFY cleaningChanged)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY reportChanged)
    Q_PROPERTY(bool showLanding READ showLanding NOTIFY showLandingChanged)
    Q_PROPERTY(bool skipNoise READ skipNoise WRITE setSkipNoise NOTIFY skipNoiseChanged)
    Q_PROPERTY(int scannedFiles READ scannedFiles NOTIFY scanProgressChanged)
    Q_PROPERTY(int recentScanCount READ recentScanCount NOTIFY recentScansChanged)

public:
    using SnapshotPtr = std::shared_ptr<const SpaceSnapshot>;
    using Selection = std::unordered_set<std::string>;

    // A cached scan is shown when younger than this.
    static constexpr qint64 cacheFreshSeconds = 86400;

    using ScanFunction = std::function<QCoro::Task<SpaceSnapshot>(
        Path root, bool skipNoise, ScanTokenPtr token, SpaceScanProgressHandler progress)>;
    using CacheLoadFunction = std::function<QCoro::Task<std::optional<SpaceSnapshot>>(Path root)>;
    using CleanFunction = std::function<QCoro::Task<CleanReport>(QList<ScanEntry>)>;

    // What the model calls; an empty member means the program's own.
    struct Services {
        ScanFunction scan; // the space scanner on its pool (the cache save is the model's)
        CacheLoadFunction loadCache; // SpaceCache::load off the GUI thread
        CleanFunction clean; // the deletion engine
        HistoryStore* history = nullptr; // the shared history
        std::function<QDateTime()> now;
        std::function<Qt::KeyboardModifiers()> modifiers; // held while a node is clicked
        // Whether the deletion guard would let the place go; run on the I/O pool (its first look outside the
        // home folder builds the package index).
        std::function<bool(const Path&)> removable;
    };

    explicit SpaceModel(QObject* parent = nullptr);
    explicit SpaceModel(Services services, QObject* parent = nullptr);

    const SnapshotPtr& snapshot() const { return m_snapshot; }
    bool hasSnapshot() const { return bool(m_snapshot); }
    const Path& currentURL() const { return m_currentURL; }
    QString currentPath() const;
    const QList<DirNode>& nodes() const { return m_nodes; }
    int nodeCount() const { return int(m_nodes.size()); }
    const QString& status() const { return m_status; }
    const Selection& selectedIDs() const { return m_selectedIDs; }
    int selectionCount() const override { return int(m_selectedIDs.size()); }
    bool isSelected(const DirNode& node) const { return m_selectedIDs.contains(node.id()); }
    const QList<Path>& pathStack() const { return m_pathStack; }
    int pathDepth() const { return int(m_pathStack.size()); }
    bool cleaning() const { return m_cleaning; }
    bool hasReport() const { return report().has_value(); }
    bool showLanding() const { return m_showLanding; }
    bool skipNoise() const { return m_skipNoise; }
    const SpaceScanProgress& scanProgress() const { return m_scanProgress; }
    int scannedFiles() const { return m_scanProgress.files; }
    const QList<SpaceCacheMeta>& recentScans() const { return m_recentScans; }
    int recentScanCount() const { return int(m_recentScans.size()); }
    // Removals finished so far (a removal that found nothing to remove does not count).
    int removalCount() const { return m_removals; }

    void setSkipNoise(bool on);
    void setSelectedIDs(Selection ids);
    void clearSelection();

    // The cached scan of the folder when fresh and made with the same smart skip, else a new scan.
    QCoro::Task<> loadCachedSnapshot(Path folder);
    // A new scan of the folder; returns once it has been published. Nothing while a scan runs.
    QCoro::Task<> startScan(Path folder);
    // ScanModelBase::stopScan: what it counted so far is published, marked stopped.
    QCoro::Task<> refreshRecentScans();
    void resetToLanding();
    void openFolder(const DirNode& node);
    void goUp();
    void jumpTo(const Path& folder);
    void select(const DirNode& node);
    // A click's selection of a node the deletion guard has yet to judge: an entry already selected is let go at
    // once; another is judged off the GUI thread and then selected with the modifiers held at the click, unless
    // a later click, another folder or a scan came first. `refused` runs on the GUI thread when the guard says no.
    void selectIfRemovable(const DirNode& node, std::function<void()> refused);

    // The selected nodes of the folder shown, in node order.
    QList<DirNode> selectedNodes() const;
    std::optional<DirNode> selectedNode() const;
    // The scan's total of the folder shown when at least 1, else the sum of its entries.
    qint64 currentTotal() const;
    // The folder's bytes per category, positive entries only.
    Composition currentComposition() const;

    // Removes the selection through the deletion engine, corrects the snapshot and the cache, records it. The
    // scan corrected and stored is the one shown when the removal started, even if another is shown when it ends.
    QCoro::Task<> removeSelected();

    // One removed item: its size and composition taken off `from` and every folder above it up to the root.
    // A pure step on a snapshot the caller owns; no entry and no total goes below 0.
    static void pruneSnapshot(SpaceSnapshot& snapshot, qint64 size, const Composition& composition, const Path& from);

    // The status texts.
    static QString cachedText();
    static QString stoppedText();
    static QString emptyText();

    // The activity written for one removal.
    static ActivityRecord activityFor(const CleanReport& report);
    // Whether `path` is `root` or lies below it, by whole path components.
    static bool isWithin(const Path& path, const Path& root);
    // The display name of an entry: its last component, the whole path when that is empty (names that are not
    // UTF-8 show U+FFFD).
    static QString displayName(const Path& path);

    // Cache saves run here, one at a time in the order they were asked for.
    static QThreadPool* saveQueue();
    static QFuture<void> saveInBackground(SnapshotPtr snapshot);

signals:
    void snapshotChanged();
    void currentURLChanged();
    void nodesChanged();
    void statusChanged();
    void pathStackChanged();
    void cleaningChanged();
    void showLandingChanged();
    void skipNoiseChanged();
    void scanProgressChanged();
    void recentScansChanged();

private:
    QCoro::Task<SnapshotPtr> runScan(Path root, bool skipNoise, ScanTokenPtr token);
    void publishScan(SnapshotPtr result);
    QDateTime now() const;
    void setSnapshot(SnapshotPtr snapshot);
    void applySelection(const DirNode& node, Qt::KeyboardModifiers mods);
    void setCurrentURL(const Path& url);
    void setNodes(QList<DirNode> nodes);
    void setStatus(const QString& status);
    void setPathStack(QList<Path> stack);
    void setShowLanding(bool on);
    void showFolder(const Path& folder);

    Services m_services;
    SnapshotPtr m_snapshot;
    Path m_currentURL;
    QList<DirNode> m_nodes;
    QString m_status;
    Selection m_selectedIDs;
    QList<Path> m_pathStack;
    bool m_cleaning = false;
    bool m_showLanding = true;
    bool m_skipNoise = true;
    SpaceScanProgress m_scanProgress;
    QList<SpaceCacheMeta> m_recentScans;
    // Every open request and scan start takes the next number; a cache read applies only while it is the last.
    quint64 m_openGeneration = 0;
    // Every plain click awaiting the guard, and every other change of the selection, takes the next number; an
    // answer applies only while its number is the last.
    quint64 m_selectGeneration = 0;
    int m_removals = 0;
};

} // namespace qv
