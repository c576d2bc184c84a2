#pragma once

#include "core/ActivityRecord.h"
#include "core/ScanModel.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

// The activity history: records newest first, persisted in full after every change, with put-back of what
// went to the Trash. Used from the GUI thread, or from the one thread of the headless run.
//
// The shared store reads and decodes its file on the I/O pool. Until that is done records() holds only what
// was recorded meanwhile; such records are kept in memory and written together with the loaded ones once the
// load is done, so the file is never written over before it has been read.
//
// Several processes keep the same file (a window, the daily run): each change (a record, a put-back, a
// removal) is kept as a step until it is in the file. A save holds the file's save lock, reads the file again
// and replays the pending steps over what it finds, so records and restore entries another process saved
// meanwhile survive, and a record this process removed stays removed. A failed save leaves the file as it was
// and keeps the steps for the next one. A file found unreadable at a save is not written over: the save fails
// and the next start sets the file aside.
class HistoryStore : public QObject {
    Q_OBJECT
public:
    static constexpr int maxRecords = 300;
    // One record keeps the restore entries of a run up to this many; the rest it counts as unrestorable.
    static constexpr int maxRestoreEntries = 100'000;
    // The whole history keeps at most this many restore entries (the file stays within what loads in
    // seconds); past it the oldest records give up entries, counted as unrestorable in each.
    static constexpr int maxStoredRestoreEntries = 300'000;

    // The bounds a store applies from its next change on; tests and benchmarks lower them to reach them with
    // few files.
    struct Bounds {
        int restoreEntries = maxRestoreEntries;
        int storedRestoreEntries = maxStoredRestoreEntries;
    };

    enum class LoadMode { now, background };

    struct SaveResult {
        bool ok = true;
        QString message; // shown to the user when not ok
        bool deferred = false; // ok but not yet written: the load is still running
        int unrestorable = 0; // record(): the run's Trash entries past the bound, which the record cannot put back
        QString reason; // the message without its "无法保存活动记录："
    };

    struct RestoreResult {
        int restored = 0;
        int failed = 0;
        int missing = 0; // gone from the Trash, or the name now holds another entry
        QList<CleanFailure> failures; // former path and reason, one per failed item
    };

    // Checks a former place before anything is put back there; the location to use, or none when refused. Called
    // on the I/O pool by restoreInBackground.
    using Validator = std::function<std::optional<Path>(const Path&)>;

    // What the file half of a put-back did: its result, the former places settled (back, or gone from the
    // Trash) and the bytes that came back.
    struct RestoreMoves {
        RestoreResult result;
        QList<Path> settled;
        qint64 restoredBytes = 0;
    };
    // The file half of restore(): judges every entry and moves it back; blocking, any thread, no store state.
    static RestoreMoves restoreFiles(const ActivityRecord& record, const Validator& validator);

    // The one instance, over the profile's history file; starts loading it in the background when first used.
    static HistoryStore& shared();
    // A store over the given file, loaded at once or on the I/O pool; the deletion guard checks former places
    // unless a validator is given.
    explicit HistoryStore(
        Path fileURL, Validator validator = {}, LoadMode mode = LoadMode::now, QObject* parent = nullptr);

    Bounds bounds() const { return m_bounds; }
    void setBounds(Bounds bounds);

    const QList<ActivityRecord>& records() const { return m_records; }
    // Replaces the list in memory; callers save() when they want it kept. Made during the load, the
    // replacement wins over what the load finds; made after it, the save drops the records this list left out
    // and keeps those another process added since.
    void setRecords(QList<ActivityRecord> records);
    // Follows the file: when another process saves it, the records are read again (on the I/O pool) with this
    // process's pending changes over them, and recordsChanged is emitted. Asked during a background load, the
    // watch starts when the load is done (the load makes the folder); a save another process made since the
    // load looked at the file is read then.
    void watchFile();
    Path fileURL() const { return m_fileURL; }
    bool isLoaded() const { return m_loaded; }
    // Finishes once the load is done (at once when it is).
    QCoro::Task<> whenLoaded();
    // Where a history file that could not be read or decoded was moved at load, if one was.
    std::optional<Path> setAsidePath() const { return m_setAside; }
    // "活动记录无法读取，已另存为 {0}" while a set-aside file has not been told yet, else empty.
    QString setAsideNotice() const;
    // The user saw the notice: it is not shown again.
    void dismissSetAsideNotice();

    // Adds the record at the front (its Trash map cleaned and capped, the entries past the cap added to its
    // unrestorable count), drops the oldest records beyond the cap, takes restore entries from the oldest past the
    // history's bound, saves.
    SaveResult record(ActivityRecord record);
    // Adds bytes measured after the record was made to its freed figure and saves: `always` in full, and each
    // of `whileHeld` (former path -> bytes) only while the record still holds that path's Trash entry, for a
    // put-back already took what came back off the figure. Nothing when the record is gone.
    SaveResult addFreed(const QUuid& id, const QMap<Path, qint64>& whileHeld, qint64 always);
    // The record's folders are still being measured for addFreed: until it comes, a put-back takes nothing off
    // the record (its figure does not hold those folders yet) and is counted instead, and addFreed then counts
    // every folder measured, whether the record still holds it or not, less what came back meanwhile.
    void expectFigure(const QUuid& id);
    // Whether a record still waits for addFreed.
    bool figuresPending() const { return !m_restoredWhileMeasured.isEmpty(); }
    // Runs the event loop until no record waits for addFreed or `timeoutMs` has passed; whether none waits. A
    // program that quits waits here, so a Trash figure measured in the last seconds still reaches the file.
    bool waitForFigures(int timeoutMs);
    // The same for the shared store, when one was made; true when none was.
    static bool waitForSharedFigures(int timeoutMs);
    // Waits for the load, records, and gives back what the run's toast must add: "其中 {0} 项超出活动记录上限，
    // 无法放回原处" when the run's Trash entries went past the bound, "无法保存活动记录：{0}" when the history
    // was not saved (the record stays in memory and goes out with the next save), both or neither. The one
    // path by which a screen records a removal run.
    QCoro::Task<QString> recordForToast(ActivityRecord record);
    // A run's toast with the history's notice after it; the toast alone when there is none.
    static QString withNotice(const QString& toast, const QString& notice);
    // What a toast adds for a run whose record could not keep `unrestorable` of its Trash entries; empty at 0.
    static QString unrestorableNotice(int unrestorable);

    SaveResult save();
    qint64 totalFreed() const;
    RestoreResult restore(const ActivityRecord& record);
    // restore() with the judging and the moves on the I/O pool; the record's changes and the save follow on the
    // calling (GUI) thread. The record is copied, so it may go while this runs.
    QCoro::Task<RestoreResult> restoreInBackground(const ActivityRecord& record);

    // Whether the Trash entry of the record's restore entry for `former` is still the one the record made: it
    // exists, its .trashinfo names `former` as its Path=, and the entry matches the identity stored with the
    // record (records from before identities were kept have none: Path= alone decides). A copy outside any
    // Trash that keeps info files is judged by its existence (and its device and inode when stored). Reads the
    // file system; safe on any thread.
    static bool ownsTrashEntry(const ActivityRecord& record, const Path& former);
    // How many restore entries of the record pass ownsTrashEntry.
    static int restorableCount(const ActivityRecord& record);

    static QByteArray encode(const QList<ActivityRecord>& records);
    // Strict: one bad record makes the whole document undecodable.
    static std::optional<QList<ActivityRecord>> decode(const QByteArray& data);

signals:
    void recordsChanged();
    void saveFailed(const QString& message);
    // The load is done; recordsChanged came just before.
    void loaded();
    void setAsideNoticeChanged();
    // No record waits for addFreed any more.
    void figuresSettled();

private:
    // The store half of a put-back, on the store's thread: the record loses what settled, and is saved.
    RestoreResult settleRestore(const QUuid& id, const RestoreMoves& moves);
    // The coroutine of restoreInBackground, over its own copy of the record.
    QCoro::Task<RestoreResult> restoreCopy(std::shared_ptr<const ActivityRecord> record);
    struct Loaded;
    struct Reread;
    // One change of the list, replayed over the file's records at each save until it is written.
    using Change = std::function<void(QList<ActivityRecord>&)>;
    static Loaded readFile(const Path& fileURL);
    static Reread rereadFile(const Path& fileURL, std::optional<size_t> known);
    void finishLoad(Loaded found);
    void change(Change step); // applies the step to the list in memory and keeps it for the next save
    void cap(QList<ActivityRecord>& records) const;
    QList<ActivityRecord> replayed(QList<ActivityRecord> base) const;
    void rereadSoon();
    void startWatch();
    void finishReread(Reread found, quint64 generation);
    SaveResult failed(const QString& reason);

    Path m_fileURL;
    Validator m_validator;
    Bounds m_bounds;
    QList<ActivityRecord> m_records;
    std::vector<Change> m_pending;
    QList<ActivityRecord> m_base; // the file's records as last read or written
    std::optional<size_t> m_baseDigest; // of the file's bytes then; none when unknown
    quint64 m_generation = 0; // counts the changes of m_base, so a reread that raced a save is dropped
    QHash<QUuid, qint64> m_restoredWhileMeasured; // records awaiting addFreed -> bytes put back meanwhile
    bool m_loaded = false;
    bool m_saveWanted = false; // a change came during the load: save once it is done
    bool m_watching = false; // the watch was asked for
    bool m_watchStarted = false;
    // The file's modification time (ns) and size when the load looked at it; -1 when it was missing.
    std::pair<qint64, qint64> m_loadStamp { -1, -1 };
    bool m_rereading = false;
    bool m_rereadAgain = false;
    std::optional<Path> m_setAside;
    bool m_setAsideTold = false;
    QString m_blockedReason; // set when an unreadable file could not be moved aside: saving would destroy it
};

} // namespace qv
