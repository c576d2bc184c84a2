#pragma once

#include "cleanup/FindingIndex.h"
#include "core/ActivityRecord.h"
#include "core/EntrySet.h"
#include "core/ScanEngine.h"
#include "core/ScanModel.h"
#include "core/ScanToken.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>

namespace qv {

class HistoryStore;

// The system-junk screen's model: the rule scan, its results, the user's selection of findings, the open
// rules, and the removal of the selection. Lives on the GUI thread; the engines work elsewhere.
//
// A finding's identity is its path: one path found by two rules is one selected item, and the list handed
// to the deletion engine holds each path once and never a path inside another selected path. The headline
// total counts each path once the same way.
//
// Findings go stale when a clean or a put-back (here or on another screen, as the history tells) touches their
// place: they are marked until the next scan, and a confirmation after such a change measures afresh.
class CleanupModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    Q_PROPERTY(bool hasScanned READ hasScanned NOTIFY hasScannedChanged)

public:
    using ScanFunction = std::function<QCoro::Task<QList<RuleResult>>(
        QList<ScanRule>, ScanTokenPtr, std::function<void(const ScanEngine::Progress&)>)>;
    using CleanFunction = std::function<QCoro::Task<CleanReport>(QList<ScanEntry>)>;

    // What the model calls; an empty member means the program's own (the rule table, the scan engine, the
    // deletion engine, the shared history).
    struct Services {
        std::function<QList<ScanRule>()> rules;
        ScanFunction scan;
        CleanFunction clean;
        HistoryStore* history = nullptr;
    };

    // How much of one rule's findings is selected.
    struct RuleSelection {
        int selected = 0;
        int total = 0;
        bool all() const { return total > 0 && selected == total; }
        bool partial() const { return selected > 0 && selected < total; }
    };

    struct Section {
        QString group;
        QList<int> rules; // indexes into results(), in scan order
    };

    explicit CleanupModel(QObject* parent = nullptr);
    explicit CleanupModel(Services services, QObject* parent = nullptr);
    ~CleanupModel() override;

    const ScanTokenPtr& scanToken() const { return m_scanToken; }
    const QList<RuleResult>& results() const { return m_results; }
    // Every selected path, findings and others.
    const PathSet& selected() const;
    bool isSelected(const Path& path) const;
    const QSet<QString>& expanded() const { return m_expanded; }
    bool isExpanded(const QString& ruleId) const { return m_expanded.contains(ruleId); }
    bool scanning() const { return m_scanning; }
    bool hasScanned() const { return m_hasScanned; }
    const std::optional<ScanEngine::Progress>& progress() const { return m_progress; }
    const std::optional<CleanReport>& report() const { return m_report; }
    // Whether the last scan was stopped before its end; its results are then partial.
    bool scanStopped() const { return m_scanStopped; }
    // The note shown with partial results: "扫描已停止，结果不完整", or empty.
    QString scanNote() const;
    // Whether a clean or a put-back was recorded since the last scan ended.
    bool outdated() const { return m_outdated; }
    // Whether the finding's place was touched by a clean or a put-back since the scan (equal, inside or around).
    bool isStale(const Path& path) const;
    // Whether any of the result's findings is stale.
    bool hasStaleEntries(int resultIndex) const;
    // What the last clean's toast adds about its record: empty when saved, else "无法保存活动记录：{0}".
    const QString& historyNotice() const { return m_historyNotice; }

    // Results with findings, grouped by rule group in the order each group first occurs.
    QList<Section> sections() const;
    QList<ScanEntry> allEntries() const;
    // Of every result, each listed path once (none inside another listed path), plus what each rule counted
    // beyond its listed findings.
    qint64 totalSize() const;
    // Results that still hold at least one finding.
    int rulesWithFindings() const;

    // What a removal sends, kept up to date on every change: each selected path once (its first finding in
    // scan order), leaving out paths that lie inside another selected path.
    const QList<ScanEntry>& selectedEntries() const;
    int selectedCount() const { return m_selectedCount; }
    // Selected findings that lie inside another selected path: the folder around them goes, and they with it.
    int selectedInsideFolders() const { return m_chosenCount - m_selectedCount; }
    qint64 selectedSize() const { return m_selectedSize; }
    RuleSelection ruleSelection(int resultIndex) const;

    // Starts a scan of the rule table unless one runs; finishes when the engine returns.
    QCoro::Task<> scan();
    // Stops the running scan; what it found so far is kept.
    void stopScan();
    // Removes the selection through the deletion engine and applies the report; nothing when empty.
    QCoro::Task<> clean();
    // What a confirmation shows: the selection, measured afresh (off the GUI thread) when the results are
    // outdated, without what has vanished since.
    QCoro::Task<QList<ScanEntry>> confirmationEntries() const;

    // What a confirmation tells of the selection: what goes (as confirmationEntries), by rule, and which of it
    // is deleted for good, either as Trash content or by the administrator command.
    struct Confirmation {
        QList<ScanEntry> entries;
        qint64 bytes = 0;
        QList<std::pair<QString, int>> kinds; // localised rule name, findings of it that go; in scan order
        int erased = 0; // inside a Trash: erased, not moved
        int admin = 0; // of a rule that needs administrator rights: a password is asked, nothing is kept
        int insideFolders = 0; // selected findings that go with a selected folder around them
    };
    QCoro::Task<Confirmation> confirmation() const;
    // The confirmation's message: how many items go and how much, how many of each rule, how many are deleted
    // for good and why, and how many go with their folder.
    static QString confirmationMessage(const Confirmation& confirmation);
    // The rules whose findings the safe default ticks, after a scan and on "全选安全项" alike: safe rules that
    // are selected by default.
    static bool tickedBySafeDefault(const ScanRule& rule);

    void toggleRule(const QString& ruleId);
    void toggleEntry(const Path& path);
    void selectAllSafe();
    void deselectAll();
    void toggleExpanded(const QString& ruleId);

    // The activity written for one removal.
    static ActivityRecord activityFor(const CleanReport& report);
    // The footer's line for a report: "已释放 {0}", or with failures "{0}，{1} 项失败".
    static QString outcomeText(const CleanReport& report);
    // The completion toast of a clean; none when every item failed (the failure sheet tells it).
    static std::optional<QString> completionToast(const CleanReport& report);

signals:
    void scanningChanged();
    void hasScannedChanged();
    void progressChanged();
    void resultsChanged();
    void selectionChanged();
    void expandedChanged();
    void reportChanged();
    void staleChanged();

private:
    void finishScan(QList<RuleResult> results, bool stopped);
    HistoryStore& history() const;
    // Compares the history with what was seen last; marks the places of new records and of put-backs stale.
    void historyChanged();
    void snapshotHistory();
    void markStale(const QList<Path>& places);
    void applyReport(const CleanReport& report);
    // The sums kept per change: see m_chosen.
    void reindex();
    const ScanEntry& firstFinding(int id) const;
    void recountSelection();
    // The selection as a scan ends: exactly the findings of the rules ticked by the safe default.
    void chooseSafeDefaults();
    void choose(int id, bool on);
    void cover(int id, int step);
    void coverByOther(const Path& path, int step);
    void countIn(int id, int step);
    void selectionEdited();
    int indexOf(const QString& ruleId) const;

    Services m_services;
    ScanTokenPtr m_scanToken;
    QList<RuleResult> m_results;
    QSet<QString> m_expanded;
    bool m_scanning = false;
    bool m_hasScanned = false;
    std::optional<ScanEngine::Progress> m_progress;
    std::optional<CleanReport> m_report;
    bool m_scanStopped = false;
    bool m_outdated = false;
    PathSet m_stalePlaces; // places cleaned or put back since the scan
    struct SeenRecord {
        int restored = 0;
        QList<Path> places; // former places and Trash copies of what can still be put back
    };
    QHash<QUuid, SeenRecord> m_seenRecords; // the history as last seen
    QString m_historyNotice;

    // The selection as flags over the findings' distinct paths, with running sums: a toggle touches only the
    // rules listing the path and the findings inside it, never every path.
    FindingIndex m_index; // of m_results
    qint64 m_totalSize = 0;
    std::vector<char> m_chosen; // per path id: selected
    std::vector<int> m_covers; // per path id: selected paths it lies strictly inside
    PathSet m_otherSelected; // selected paths that no result lists
    int m_chosenCount = 0; // selected paths with an id
    int m_selectedCount = 0; // selected paths inside no other selected path
    qint64 m_selectedSize = 0; // their bytes
    QList<RuleSelection> m_ruleSelection; // parallel to m_results
    // Built on demand from the flags.
    mutable QList<ScanEntry> m_selectedEntries;
    mutable PathSet m_selected;
    mutable bool m_selectedEntriesDirty = false;
    mutable bool m_selectedDirty = false;
};

// The bytes of the results with each path counted once: listed findings by path, none inside another listed
// finding, plus each rule's bytes beyond its listed findings; no rule adds more than its own total.
qint64 uniqueTotal(const QList<RuleResult>& results);

} // namespace qv
