#pragma once

#include "platform/PathText.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace qv::platform {

// Why the last write of a store did not reach its file.
struct DefaultsWriteFailure {
    Path file;
    QString reason; // the system's words
    bool operator==(const DefaultsWriteFailure&) const = default;
};

// A typed key-value store of one defaults domain: one JSON object in
// $XDG_CONFIG_HOME/Quillotaver/<domain>.json, written atomically on every change. A value of another type
// than the one asked for reads as absent, so callers fall back to their defaults. A file that is empty, not a
// JSON object or cannot be opened is moved aside as "<file>.bad-<timestamp>", never written over; the store
// starts empty and remembers the copy under `setAsideKey` in the new file until the user has been told, so a
// later start (the unattended run among them) knows its settings are not the user's. Safe to use from any
// thread.
//
// Several programs write the same file (the main program, its daily run, the companion): every write holds
// the file's save lock, reads the file again and puts this store's own changes over what it finds, key by
// key, so keys another program wrote meanwhile survive. Changes whose write failed stay pending and go out
// with the next write.
class DefaultsStore {
public:
    static const QString setAsideKey;
    using Observer = std::function<void()>;

    // reReadEachAccess: every read and write starts from the file on disk (a store two programs share).
    explicit DefaultsStore(QString domain, bool reReadEachAccess = false);
    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;

    // The program's own domain "com.quillotaver.app". Follows $XDG_CONFIG_HOME/$HOME: when they change
    // (a test's fixture home), the store re-reads from the new file.
    static DefaultsStore& standard();
    // The suite "com.quillotaver.shared" that the main program and the companion both use; re-read at each access.
    static DefaultsStore& sharedSuite();

    QString domain() const { return m_domain; }
    // The file backing the store at this moment.
    Path filePath() const;

    std::optional<QJsonValue> value(const QString& key) const;
    std::optional<bool> boolValue(const QString& key) const;
    // Integral numbers only; 2.5 or "7" read as absent.
    std::optional<qint64> intValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    // An array whose every element is a string; anything else reads as absent.
    std::optional<QStringList> stringListValue(const QString& key) const;
    // Dates are stored as ISO 8601 text in UTC with milliseconds; other text reads as absent.
    std::optional<QDateTime> dateValue(const QString& key) const;
    bool contains(const QString& key) const;
    QJsonObject values() const;

    // Each change is written at once; false when the file could not be written (the value is kept in memory).
    bool set(const QString& key, const QJsonValue& value);
    bool setStringList(const QString& key, const QStringList& list);
    bool setDate(const QString& key, const QDateTime& when);
    bool remove(const QString& key);

    // The copy of a settings file that could not be read, until acknowledgeSetAside(); none otherwise.
    std::optional<Path> setAsideFile() const;
    // The user has been told: the remembered copy is forgotten (the copy itself stays).
    bool acknowledgeSetAside();
    // The last write's failure; none after a write that reached the file.
    std::optional<DefaultsWriteFailure> writeFailure() const;

    // Called after every write attempt, on the writing thread, outside the store's lock. Returns a handle for
    // removeObserver.
    int addObserver(Observer observer);
    void removeObserver(int handle);

private:
    Path currentFile() const;
    enum class DiskState { missing, read, unreadable };
    struct Disk {
        DiskState state = DiskState::missing;
        QJsonObject values;
    };
    Disk readDisk() const;
    QJsonObject withPending(QJsonObject values) const;
    void syncLocked() const; // loads when not loaded, the file moved or the store re-reads each access
    bool writeLocked() const; // takes the save lock, then mergeAndWrite
    bool mergeAndWrite() const; // the save lock is held: re-read, put the pending changes over it, write
    void notifyObservers() const;

    const QString m_domain;
    const bool m_reReadEachAccess;
    mutable std::mutex m_lock;
    mutable bool m_loaded = false;
    mutable Path m_file;
    mutable QJsonObject m_values; // the file as last read, with the pending changes over it
    // This store's changes not yet in the file: a value, or none for a removed key.
    mutable QHash<QString, std::optional<QJsonValue>> m_pending;
    mutable std::optional<DefaultsWriteFailure> m_writeFailure;
    mutable std::optional<QString> m_unmovable; // why the unreadable file could not be set aside

    mutable std::mutex m_observerLock;
    std::vector<std::pair<int, Observer>> m_observers;
    int m_nextObserver = 1;
};

} // namespace qv::platform
