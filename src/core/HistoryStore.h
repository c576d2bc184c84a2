#pragma once

#include "core/ActivityRecord.h"
#include "core/ScanModel.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace qv {

// The activity history: records newest first, persisted in full after every change, with put-back of what
// went to the Trash. No lock: used from the GUI thread, or from the one thread of the headless run.
class HistoryStore : public QObject {
    Q_OBJECT
public:
    static constexpr int maxRecords = 300;
    static constexpr int maxRestoreEntries = 1000;

    struct SaveResult {
        bool ok = true;
        QString message; // shown to the user when not ok
    };

    struct RestoreResult {
        int restored = 0;
        int failed = 0;
        int missing = 0;
        QList<CleanFailure> failures; // former path and reason, one per failed item
    };

    // Checks a former place before anything is put back there; the location to use, or none when refused.
    using Validator = std::function<std::optional<Path>(const Path&)>;

    // The one instance, over the profile's history file; loads it when first used.
    static HistoryStore& shared();
    // A store over the given file, loaded at once; the deletion guard checks former places unless a
    // validator is given.
    explicit HistoryStore(Path fileURL, Validator validator = {}, QObject* parent = nullptr);

    const QList<ActivityRecord>& records() const { return m_records; }
    // Replaces the list in memory; callers save() when they want it kept.
    void setRecords(QList<ActivityRecord> records);
    Path fileURL() const { return m_fileURL; }
    // Where a history file that could not be read or decoded was moved at load, if one was.
    std::optional<Path> setAsidePath() const { return m_setAside; }

    // Adds the record at the front (its Trash map cleaned and capped), drops the oldest beyond the cap, saves.
    SaveResult record(ActivityRecord record);
    SaveResult save();
    qint64 totalFreed() const;
    RestoreResult restore(const ActivityRecord& record);

    static QByteArray encode(const QList<ActivityRecord>& records);
    // Strict: one bad record makes the whole document undecodable.
    static std::optional<QList<ActivityRecord>> decode(const QByteArray& data);

signals:
    void recordsChanged();
    void saveFailed(const QString& message);

private:
    void load();
    SaveResult failed(const QString& reason);

    Path m_fileURL;
    Validator m_validator;
    QList<ActivityRecord> m_records;
    std::optional<Path> m_setAside;
    QString m_blockedReason; // set when an unreadable file could not be moved aside: saving would destroy it
};

} // namespace qv
