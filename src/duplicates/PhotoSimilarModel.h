#pragma once

#include "core/ActivityRecord.h"
#include "core/ScanModelBase.h"
#include "duplicates/PhotoLibraryScanner.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QSizeF>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace qv {

class HistoryStore;

// The model of the similar-images screen's photo-library mode: access to the library, the similar-photo scan,
// the photo kept in each group and the photos marked for deletion, and their deletion into the library's
// Recently Deleted, recorded in the activity history so that they can be put back. The keeper of a group is never
// marked. A deletion checks every group first: its marked photos go only while its keeper and each of them are still
// the files the scan read; a group where any changed loses nothing, is counted and leaves the list. Photos are
// identified by their library identifiers. GUI thread only.
class PhotoSimilarModel : public ScanModelBase {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(bool accessDenied READ accessDenied NOTIFY accessDeniedChanged)
    Q_PROPERTY(bool deleting READ deleting NOTIFY deletingChanged)

public:
    // The library's calls; an empty member means PhotoLibraryScanner's own. The status is a raw value, so
    // an answer this program does not know passes through as it is.
    struct Library {
        std::function<QCoro::Task<int>()> requestAuthorization;
        std::function<QCoro::Task<QList<PhotoSimilarGroup>>(
            PhotoLibraryScanner::Options, ScanTokenPtr, std::function<void(double)>)>
            scan;
        std::function<QCoro::Task<PhotoLibrary::Removal>(QStringList)> deleteAssets;
        // The photos' files as they are now; a photo whose file is gone is left out.
        std::function<QCoro::Task<QHash<QString, FileStamp>>(QStringList)> stamps;
        std::function<QCoro::Task<QImage>(QString, QSizeF)> loadThumbnail;
        HistoryStore* history = nullptr; // the shared history when none
    };

    struct Deletion {
        bool ok = true;
        int count = 0; // photos the library deleted, also when another one failed
        std::optional<QString> message;
        int changedGroups = 0; // groups left alone: their keeper or a marked photo changed since the scan
        int failed = 0; // photos the library could not move; they stay listed and marked
        QString failedName; // the first of them, as shown
        QString historyNotice; // what the toast adds about the record: empty when it was saved
    };

    // At most 800 photos, similar strictly below 0.32.
    static PhotoLibraryScanner::Options scanOptions();
    // The record of a deletion: its photos and their places in the Trash.
    static ActivityRecord activityFor(const CleanReport& report);

    explicit PhotoSimilarModel(QObject* parent = nullptr);
    explicit PhotoSimilarModel(Library library, QObject* parent = nullptr);

    const QList<PhotoSimilarGroup>& groups() const { return m_groups; }
    const QSet<QString>& selected() const { return m_selected; }
    int selectionCount() const override { return int(m_selected.size()); }
    QString phase() const { return m_phase; }
    bool accessDenied() const { return m_accessDenied; }
    bool deleting() const { return m_deleting; }
    const QHash<QString, QString>& keepers() const { return m_keepers; }
    // The thumbnail source of the photo cards: the library's.
    const std::function<QCoro::Task<QImage>(QString, QSizeF)>& thumbnailLoader() const
    {
        return m_library.loadThumbnail;
    }

    // The chosen photo when the group still holds it, else the group's first.
    const PhotoAssetItem& keeper(const PhotoSimilarGroup& group) const;
    bool isKeeper(const PhotoSimilarGroup& group, const QString& id) const { return keeper(group).id == id; }
    QSet<QString> nonKeeperIDs(const PhotoSimilarGroup& group) const;
    bool groupFullySelected(const PhotoSimilarGroup& group) const;

    void setSelected(QSet<QString> selected);
    void toggle(const QString& id, const PhotoSimilarGroup& group);
    void toggleGroup(const PhotoSimilarGroup& group);
    void setKeeper(const QString& id, const PhotoSimilarGroup& group);

    // Asks for access, then scans the library unless a request or scan runs.
    QCoro::Task<> scan();
    // Checks, then deletes the marked photos of the groups found unchanged; (true, 0) with nothing marked or
    // while a deletion runs. When some photos could not be moved, those that were leave the groups and the
    // marks all the same, and the failure names the first that stayed.
    QCoro::Task<Deletion> deleteSelected();

signals:
    void phaseChanged();
    void accessDeniedChanged();
    void deletingChanged();
    void groupsChanged();
    void keepersChanged();

private:
    void setGroups(QList<PhotoSimilarGroup> groups);
    // Takes the photos out of the groups (a group left with fewer than two goes) and out of the marks.
    void prune(const QSet<QString>& gone);
    void setPhase(const QString& phase);
    void setAccessDenied(bool denied);
    void setDeleting(bool deleting);

    Library m_library;
    QList<PhotoSimilarGroup> m_groups;
    QSet<QString> m_selected;
    QString m_phase;
    bool m_accessDenied = false;
    bool m_deleting = false;
    QHash<QString, QString> m_keepers; // group id -> asset id
};

} // namespace qv
