/*
 * Keeps settings as a JSON object in memory and on disk. Reads first bring the memory up to date;
 * changes go into both the values and a list of pending changes, which is laid over a fresh read
 * of the file under the save lock and then saved. Pending changes stay until a save succeeds, so a
 * failed one is tried again with the next write. A file that cannot be decoded is renamed before a
 * new one is written. Observers run after the store's own lock is released.
 */
#include "platform/DefaultsStore.h"

#include "platform/AtomicSave.h"
#include "platform/Profile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <sys/stat.h>
#include <variant>

namespace qv::platform {

namespace {

// Text without a zone is taken as local time before the change to UTC.
std::optional<QDateTime> parseDate(const QString& text)
{
    QDateTime d = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!d.isValid())
        return std::nullopt;
    return d.toUTC();
}

// Renames a file that cannot be decoded so that nothing writes over it. The copy's path, or the system's
// reason when the rename failed.
std::variant<Path, QString> setAside(const Path& file)
{
    // The stamp counts whole seconds, so a second copy within the same second gets "-2" after it,
    // the next one "-3".
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    Path target = file;
    target += ".bad-" + stamp.toStdString();
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(target, ec); ++n) {
        target = file;
        target += ".bad-" + stamp.toStdString() + "-" + std::to_string(n);
    }
    std::filesystem::rename(file, target, ec);
    if (ec)
        return QString::fromStdString(ec.message());
    return target;
}

} // namespace

const QString DefaultsStore::setAsideKey = QStringLiteral("defaultsSetAsideAs");

DefaultsStore::DefaultsStore(QString domain, bool reReadEachAccess)
    : m_domain(std::move(domain))
    , m_reReadEachAccess(reReadEachAccess)
{ }

DefaultsStore& DefaultsStore::standard()
{
    static DefaultsStore store(QStringLiteral("com.quillotaver.app"));
    return store;
}

DefaultsStore& DefaultsStore::sharedSuite()
{
    static DefaultsStore store(QStringLiteral("com.quillotaver.shared"), true);
    return store;
}

// Expanded anew at each call; syncLocked compares the result with m_file to notice that the
// store's place has changed.
Path DefaultsStore::currentFile() const
{
    return expandTemplate(QStringLiteral("$XDG_CONFIG_HOME/Quillotaver/") + m_domain + QStringLiteral(".json"));
}

Path DefaultsStore::filePath() const
{
    return currentFile();
}

DefaultsStore::Disk DefaultsStore::readDisk() const
{
    QFile f(QString::fromStdString(m_file.native()));
    std::error_code ec;
    if (!f.open(QIODevice::ReadOnly)) {
        // Present but unreadable: the same as undecodable, it must not be written over.
        const bool present = std::filesystem::exists(std::filesystem::symlink_status(m_file, ec));
        // The status is that of the link itself, so a link that leads nowhere counts as present.
        return { present ? DiskState::unreadable : DiskState::missing, {} };
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return { DiskState::unreadable, {} };
    f.close();
    // An empty file is what a failed save of old left behind: the user's settings are not in it.
    if (bytes.trimmed().isEmpty())
        return { DiskState::unreadable, {} };
    QJsonParseError err {};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return { DiskState::unreadable, {} };
    return { DiskState::read, doc.object() };
}

// Lays the unsaved changes over the given values; a pending entry without a value means removal.
// With {a:1, b:2} on disk and pending a=3 and b removed, the result is {a:3}.
QJsonObject DefaultsStore::withPending(QJsonObject values) const
{
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (it.value())
            values.insert(it.key(), *it.value());
        else
            values.remove(it.key());
    }
    return values;
}

// The caller holds m_lock. Without re-reading, the file is read once and the memory serves until
// the path changes.
void DefaultsStore::syncLocked() const
{
    const Path file = currentFile();
    if (m_loaded && !m_reReadEachAccess && file == m_file)
        return;
    // Failures and unsaved changes belong to the old path; carried over, they would be written
    // into the new file.
    if (file != m_file) {
        m_writeFailure.reset();
        m_unmovable.reset();
        m_pending.clear();
    }
    m_file = file;
    m_loaded = true;
    Disk disk = readDisk();
    if (disk.state == DiskState::unreadable) {
        // Another program may be setting the same file aside right now: decide under the save lock.
        SaveLock lock(m_file);
        disk = readDisk();
        if (disk.state == DiskState::unreadable) {
            // Must come before mergeAndWrite, which builds the fresh file from m_values when the
            // old one is unreadable.
            m_values = withPending({});
            if (lock.held()) {
                // Not writeLocked: that would open the lock file a second time and wait in vain
                // for the lock held here.
                mergeAndWrite();
            } else {
                // From here on writeLocked refuses to write, until the path changes.
                m_unmovable = lock.failure()->reason;
                m_writeFailure = DefaultsWriteFailure { m_file, *m_unmovable };
            }
            return;
        }
    }
    m_values = withPending(std::move(disk.values));
}

bool DefaultsStore::writeLocked() const
{
    if (m_unmovable) {
        m_writeFailure = DefaultsWriteFailure { m_file, *m_unmovable };
        return false;
    }
    // Held from the read to the rename, so that a key another program saved in between is not
    // lost.
    SaveLock lock(m_file);
    if (!lock.held()) {
        m_writeFailure = DefaultsWriteFailure { m_file, lock.failure()->reason };
        return false;
    }
    return mergeAndWrite();
}

// The caller holds both m_lock and the save lock. Returns whether the file now has every pending
// change.
bool DefaultsStore::mergeAndWrite() const
{
    Disk disk = readDisk();
    QJsonObject merged;
    switch (disk.state) {
    case DiskState::read:
        // Starts from the disk, not from m_values: if another program added b while a=1 is pending
        // here, both are saved.
        merged = withPending(std::move(disk.values));
        break;
    case DiskState::missing:
        // Values cached from a file that has since gone are not written back; just the pending
        // changes are.
        merged = withPending({});
        break;
    case DiskState::unreadable: {
        std::variant<Path, QString> moved = setAside(m_file);
        if (const QString* reason = std::get_if<QString>(&moved)) {
            // It stays where it is, unread: no write may replace it while this store lives.
            m_unmovable = *reason;
            m_writeFailure = DefaultsWriteFailure { m_file, *reason };
            return false;
        }
        // The fresh file carries the copy's name, so every later start knows until the user was told.
        merged = m_values;
        merged.insert(setAsideKey, QString::fromStdString(std::get<Path>(moved).native()));
        // If the save below fails, the next attempt finds no file and builds from the pending
        // changes alone; without this entry the copy's name would be lost.
        m_pending.insert(setAsideKey, merged.value(setAsideKey));
        break;
    }
    }
    // Set before the save, so readers see the change even when the disk refuses it.
    m_values = merged;
    const QByteArray bytes = QJsonDocument(merged).toJson(QJsonDocument::Indented);
    if (const std::optional<SaveFailure> failure = saveAtomically(m_file, bytes)) {
        m_writeFailure = DefaultsWriteFailure { m_file, failure->reason };
        return false;
    }
    m_pending.clear();
    m_writeFailure.reset();
    return true;
}

// Call it without m_lock, since an observer may read the store. The list is copied so that
// observers can be added or removed during the calls; one removed meanwhile may still be called
// once.
void DefaultsStore::notifyObservers() const
{
    std::vector<Observer> observers;
    {
        std::scoped_lock lock(m_observerLock);
        for (const auto& entry : m_observers)
            observers.push_back(entry.second);
    }
    for (const Observer& observer : observers)
        observer();
}

int DefaultsStore::addObserver(Observer observer)
{
    std::scoped_lock lock(m_observerLock);
    const int handle = m_nextObserver++;
    m_observers.emplace_back(handle, std::move(observer));
    return handle;
}

void DefaultsStore::removeObserver(int handle)
{
    std::scoped_lock lock(m_observerLock);
    std::erase_if(m_observers, [handle](const auto& entry) { return entry.first == handle; });
}

std::optional<Path> DefaultsStore::setAsideFile() const
{
    std::scoped_lock lock(m_lock);
    // Comes first because this very read may set the file aside.
    syncLocked();
    if (m_unmovable)
        return m_file; // unread, still in its place
    const QJsonValue copy = m_values.value(setAsideKey);
    if (!copy.isString() || copy.toString().isEmpty())
        return std::nullopt;
    return Path(copy.toString().toStdString());
}

// Drops only the note; the copy stays on the disk.
bool DefaultsStore::acknowledgeSetAside()
{
    return remove(setAsideKey);
}

std::optional<DefaultsWriteFailure> DefaultsStore::writeFailure() const
{
    std::scoped_lock lock(m_lock);
    syncLocked();
    return m_writeFailure;
}

std::optional<QJsonValue> DefaultsStore::value(const QString& key) const
{
    std::scoped_lock lock(m_lock);
    syncLocked();
    auto it = m_values.constFind(key);
    // A stored JSON null is a value; none means that the key is absent.
    if (it == m_values.constEnd())
        return std::nullopt;
    return it.value();
}

std::optional<bool> DefaultsStore::boolValue(const QString& key) const
{
    auto v = value(key);
    if (!v || !v->isBool())
        return std::nullopt;
    return v->toBool();
}

std::optional<qint64> DefaultsStore::intValue(const QString& key) const
{
    auto v = value(key);
    if (!v || !v->isDouble())
        return std::nullopt;
    // 3.0 gives 3, while 3.5 and 1e19 give none.
    const double d = v->toDouble();
    // 2^63 itself is out of range; every double below it converts exactly.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(d);
}

std::optional<double> DefaultsStore::doubleValue(const QString& key) const
{
    auto v = value(key);
    if (!v || !v->isDouble())
        return std::nullopt;
    return v->toDouble();
}

std::optional<QString> DefaultsStore::stringValue(const QString& key) const
{
    auto v = value(key);
    if (!v || !v->isString())
        return std::nullopt;
    return v->toString();
}

std::optional<QStringList> DefaultsStore::stringListValue(const QString& key) const
{
    auto v = value(key);
    if (!v || !v->isArray())
        return std::nullopt;
    QStringList out;
    const QJsonArray array = v->toArray();
    out.reserve(array.size());
    for (const QJsonValue& e : array) {
        // One element of another type rejects the whole list; an empty array gives an empty list.
        if (!e.isString())
            return std::nullopt;
        out.append(e.toString());
    }
    return out;
}

std::optional<QDateTime> DefaultsStore::dateValue(const QString& key) const
{
    auto s = stringValue(key);
    if (!s)
        return std::nullopt;
    return parseDate(*s);
}

bool DefaultsStore::contains(const QString& key) const
{
    return value(key).has_value();
}

QJsonObject DefaultsStore::values() const
{
    std::scoped_lock lock(m_lock);
    syncLocked();
    return m_values;
}

bool DefaultsStore::set(const QString& key, const QJsonValue& value)
{
    bool written = false;
    {
        std::scoped_lock lock(m_lock);
        syncLocked();
        m_values.insert(key, value);
        // m_values serves readers, m_pending the merge; without the second, the merge with the
        // disk would drop the change.
        m_pending.insert(key, value);
        written = writeLocked();
    }
    // Told even when the write failed, as the value in memory has changed.
    notifyObservers();
    return written;
}

bool DefaultsStore::setStringList(const QString& key, const QStringList& list)
{
    return set(key, QJsonArray::fromStringList(list));
}

bool DefaultsStore::setDate(const QString& key, const QDateTime& when)
{
    // Milliseconds and UTC are kept, so dateValue gives back the same instant.
    return set(key, when.toUTC().toString(Qt::ISODateWithMs));
}

bool DefaultsStore::remove(const QString& key)
{
    bool written = false;
    {
        std::scoped_lock lock(m_lock);
        syncLocked();
        // Nothing to remove counts as success, without a write or a call to observers.
        if (!m_values.contains(key))
            return true;
        m_values.remove(key);
        // Records the removal; otherwise the merge would bring the key back from the disk.
        m_pending.insert(key, std::nullopt);
        written = writeLocked();
    }
    notifyObservers();
    return written;
}

} // namespace qv::platform
