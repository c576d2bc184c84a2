#pragma once

#include "core/ActivityRecord.h"
#include "core/HistoryStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>

namespace qv {

// The activity screen's state over the shared history: the kind filter, how many Trash entries of each
// record are still its own (measured off the GUI thread), put-back and clearing. Lives on the GUI thread; the
// store outlives it.
class ActivityModel : public QObject {
    Q_OBJECT
public:
    using Kind = ActivityRecord::Kind;

    struct Chip {
        QString title;
        std::optional<Kind> filter;
    };
    // The strip's chips in their order on screen.
    static const QList<Chip>& chips();
    static QString kindIcon(Kind kind);
    // Badges of uninstall and login-item records use the caution gradient.
    static bool usesCautionBadge(Kind kind);

    explicit ActivityModel(HistoryStore& history, QObject* parent = nullptr);

    HistoryStore& history() const { return m_history; }
    std::optional<Kind> filter() const { return m_filter; }
    void setFilter(std::optional<Kind> filter);
    QList<ActivityRecord> filteredRecords() const;

    const QHash<QUuid, int>& restoreCounts() const { return m_restoreCounts; }
    // The count measured at the last refresh, else the number of stored entries.
    int putBackNumber(const ActivityRecord& record) const;
    // What the screen and the export give as a record's restorable count: putBackNumber, 0 without entries.
    int restorableNumber(const ActivityRecord& record) const;
    // Counts the Trash entries still the record's own (HistoryStore::restorableCount) on the I/O pool; the result
    // replaces the counts as a whole when it arrives, unless a later refresh or a clearing came first.
    void refreshRestoreCounts();
    bool isRefreshing() const { return m_pendingRefreshes > 0; }

    // Puts the record's Trash copies back, judged and moved on the I/O pool; the outcome goes out as a toast
    // when it is done. A record already being put back is not started again.
    void putBack(const ActivityRecord& record);
    bool isPuttingBack() const { return !m_puttingBack.isEmpty(); }
    // Empties the history and saves it; a failed save goes out as a toast.
    void clearAll();

    // "累计释放 {0} · {1} 条记录" over the whole history.
    QString summary() const;

    // The toast after a put-back: failures first (only the first reason), then all-missing, then the count.
    static QString putBackText(const HistoryStore::RestoreResult& result);

signals:
    void filterChanged();
    void puttingBackChanged();
    void restoreCountsChanged();
    void toast(const QString& text);

private:
    QCoro::Task<> runPutBack(std::shared_ptr<const ActivityRecord> record);

    HistoryStore& m_history;
    QSet<QUuid> m_puttingBack;
    std::optional<Kind> m_filter;
    QHash<QUuid, int> m_restoreCounts;
    quint64 m_generation = 0;
    int m_pendingRefreshes = 0;
};

} // namespace qv
