#pragma once

#include "core/ActivityRecord.h"
#include "core/ScanModelBase.h"
#include "duplicates/SimilarImageScanner.h"
#include "duplicates/SimilarImages.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace qv {

class HistoryStore;

// The model of the similar-images screen's folder mode: the similar-image scan of the picture folders, the
// groups it found, the file kept in each group and the files marked for removal, and their removal through
// the deletion engine with an activity record. A group's keeper is never marked: every operation that marks
// refuses it, and choosing a keeper unmarks it. A removal checks every group first: its marked files go only
// while its keeper and each of them are still the files the scan read (FileStamp); a group where any changed
// loses nothing, is counted and leaves the list, so no removal takes the last version of a picture. Files are
// identified by their path text. GUI thread only.
class SimilarImagesModel : public ScanModelBase {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(int changedGroups READ changedGroups NOTIFY changedGroupsChanged)
    Q_PROPERTY(QString limitNote READ limitNote NOTIFY limitNoteChanged)

public:
    using ScanFunction
        = std::function<QCoro::Task<QList<SimilarGroup>>(QList<Path> roots, SimilarImageScanner::Options options,
            ScanTokenPtr token, std::function<void(SimilarImageScanner::Progress)> progress)>;
    using CleanFunction = std::function<QCoro::Task<CleanReport>(QList<ScanEntry>)>;

    // What the model calls; an empty member means the program's own.
    struct Services {
        ScanFunction scan; // the similar-image scanner
        CleanFunction clean; // the deletion engine
        HistoryStore* history = nullptr; // the shared history
        std::function<QList<Path>()> defaultRoots;
    };

    // At most the newest 10,000 images of at least 50 KiB, similar strictly below 0.32.
    static SimilarImageScanner::Options scanOptions();

    explicit SimilarImagesModel(QObject* parent = nullptr);
    explicit SimilarImagesModel(Services services, QObject* parent = nullptr);
    const QList<SimilarGroup>& groups() const { return m_groups; }
    const QSet<QString>& selected() const { return m_selected; }
    int selectionCount() const override { return int(m_selected.size()); }
    bool isSelected(const SimilarFile& file) const { return m_selected.contains(file.id()); }
    QString phase() const { return m_phase; }
    // "只比较了最新的 {0} 张，共 {1} 张" when the last scan's limit left images out, else empty.
    const QString& limitNote() const { return m_limitNote; }
    const QHash<QString, QString>& keepers() const { return m_keepers; }
    // Groups the last removal left alone because their keeper or a marked file changed since the scan.
    int changedGroups() const { return m_changedGroups; }

    // The bytes of a group's files but its keeper: what removing the others would free.
    qint64 reclaimable(const SimilarGroup& group) const;
    // reclaimable() summed over the groups.
    qint64 reclaimableSize() const;
    qint64 selectedSize() const;
    // The chosen file when the group still holds it, else the group's first.
    const SimilarFile& keeper(const SimilarGroup& group) const;
    bool isKeeper(const SimilarGroup& group, const SimilarFile& file) const { return keeper(group).id() == file.id(); }
    QSet<QString> nonKeeperPaths(const SimilarGroup& group) const;
    // Whether the group has files besides its keeper and every one is marked.
    bool groupFullySelected(const SimilarGroup& group) const;

    void setSelected(QSet<QString> selected);
    // Marks or unmarks one file; nothing for the keeper.
    void toggle(const SimilarFile& file, const SimilarGroup& group);
    // Unmarks every non-keeper when all are marked, else marks them all.
    void toggleGroup(const SimilarGroup& group);
    // The group keeps this file from now on; it leaves the selection, no other mark changes.
    void setKeeper(const SimilarFile& file, const SimilarGroup& group);

    // Scans the default folders unless a scan runs; finishes when the scanner returns.
    QCoro::Task<> scan();
    // Checks, removes the marked files of the groups found unchanged, prunes the groups and records the run;
    // nothing with nothing marked.
    QCoro::Task<> clean();

    // The activity written for one removal.
    static ActivityRecord activityFor(const CleanReport& report);

signals:
    void phaseChanged();
    void groupsChanged();
    void keepersChanged();
    void changedGroupsChanged();
    void limitNoteChanged();

private:
    void setGroups(QList<SimilarGroup> groups);
    void setPhase(const QString& phase);
    void setChangedGroups(int count);
    void setLimitNote(const QString& note);
    // Drops the groups of these ids with their marks: what the scan saw of them no longer holds.
    void dropGroups(const QSet<QString>& ids);

    Services m_services;
    QList<SimilarGroup> m_groups;
    QSet<QString> m_selected;
    QString m_phase;
    QHash<QString, QString> m_keepers; // group id -> path text
    QString m_limitNote;
    int m_changedGroups = 0;
};

} // namespace qv
