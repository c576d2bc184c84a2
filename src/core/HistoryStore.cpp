#include "core/HistoryStore.h"

#include "core/DeletionGuard.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/TaskPool.h"
#include "core/TrashService.h"
#include "platform/AtomicSave.h"
#include "platform/ErrorReason.h"
#include "platform/Profile.h"
#include "platform/Trash.h"

#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <utility>
#include <variant>

namespace qv {

namespace {

const char* const kRefused = "安全校验未通过：受保护路径";
const char* const kOccupied = "目标位置已存在同名文件";

bool lexists(const Path& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0;
}

QString fileName(const Path& p)
{
    return QString::fromStdString(p.native());
}

std::optional<Path> guardValidator(const Path& place)
{
    return DeletionGuard::validate(place).path;
}

// Whether two spellings of a place name the same one, the existing part of each resolved.
bool samePlace(const Path& a, const Path& b)
{
    if (a == b)
        return true;
    std::error_code ea, eb;
    const Path ra = std::filesystem::weakly_canonical(a, ea);
    const Path rb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && ra == rb;
}

bool owns(const Path& former, const Path& copy, const platform::Trash::EntryIdentity* identity)
{
    struct stat st { };
    if (::lstat(copy.c_str(), &st) != 0)
        return false;
    if (!platform::Trash::infoFileFor(copy)) {
        // Not in a Trash that keeps info files: the item itself is all there is to compare.
        return !identity || (identity->device == quint64(st.st_dev) && identity->inode == quint64(st.st_ino));
    }
    const std::optional<platform::Trash::Entry> entry = platform::Trash::readEntry(copy);
    if (!entry || !samePlace(entry->original, former))
        return false;
    return !identity || entry->identity == *identity;
}

const platform::Trash::EntryIdentity* identityOf(const ActivityRecord& record, const Path& former)
{
    if (!record.restoreIdentities)
        return nullptr;
    const auto found = record.restoreIdentities->constFind(former);
    return found == record.restoreIdentities->constEnd() ? nullptr : &*found;
}

// The identities of the entries still in the map; none when no entry has one.
std::optional<QMap<Path, platform::Trash::EntryIdentity>> identitiesFor(
    const std::optional<QMap<Path, platform::Trash::EntryIdentity>>& identities,
    const std::optional<QMap<Path, Path>>& map)
{
    if (!identities || !map)
        return std::nullopt;
    QMap<Path, platform::Trash::EntryIdentity> kept;
    for (auto it = identities->cbegin(); it != identities->cend(); ++it) {
        if (map->contains(it.key()))
            kept.insert(it.key(), it.value());
    }
    return kept.isEmpty() ? std::nullopt : std::optional(kept);
}

} // namespace

namespace {

// The history file as one read found it.
struct FileRead {
    enum class State { missing, read, unreadable } state = State::missing;
    QByteArray bytes;
    int error = 0; // why it could not be read
};

FileRead readBytes(const Path& fileURL)
{
    if (!lexists(fileURL))
        return {};
    // Not a stream: libstdc++'s file buffer throws on a read error (a folder in the file's place).
    QFile in(fileName(fileURL));
    if (!in.open(QIODevice::ReadOnly)) {
        const int error = std::filesystem::is_directory(fileURL) ? EISDIR : EACCES;
        return { FileRead::State::unreadable, {}, error };
    }
    QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return { FileRead::State::unreadable, {}, EIO };
    return { FileRead::State::read, std::move(bytes) };
}

// Tells whether the file still holds the bytes last read or written, without decoding them again.
size_t digestOf(const QByteArray& bytes)
{
    return qHashBits(bytes.constData(), size_t(bytes.size()), 0) ^ size_t(bytes.size());
}

// Moves what cannot be understood out of the way, so no save replaces it. The copy, or why it stays.
std::variant<Path, QString> keepAside(const Path& fileURL)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    Path aside;
    for (int n = 1;; ++n) {
        std::string name = fileURL.filename().native() + ".bad-" + stamp.toStdString();
        if (n > 1)
            name += "-" + std::to_string(n);
        aside = fileURL.parent_path() / name;
        if (!lexists(aside))
            break;
    }
    if (::rename(fileURL.c_str(), aside.c_str()) != 0)
        return platform::errorReason(errno);
    return aside;
}

} // namespace

void HistoryStore::cap(QList<ActivityRecord>& records) const
{
    if (records.size() > maxRecords)
        records.resize(maxRecords);
    // Newest first: the runs most likely to be put back keep their entries. A pure function of the list, and a
    // list within the bound stays as it is, so every process replaying its steps trims the same way.
    qsizetype left = std::max(0, m_bounds.storedRestoreEntries);
    for (ActivityRecord& r : records) {
        if (!r.restoreMap)
            continue;
        const qsizetype size = r.restoreMap->size();
        if (size <= left) {
            left -= size;
            continue;
        }
        QMap<Path, Path>& map = *r.restoreMap;
        while (map.size() > left)
            map.erase(std::prev(map.end()));
        r.unrestorableCount = r.unrestorableCount.value_or(0) + int(size - left);
        if (map.isEmpty())
            r.restoreMap.reset();
        r.restoreIdentities = identitiesFor(r.restoreIdentities, r.restoreMap);
        left = 0;
    }
}

void HistoryStore::setBounds(Bounds bounds)
{
    m_bounds = bounds;
}

namespace {

// The file's modification time in nanoseconds and its size, or -1s when it cannot be looked at.
std::pair<qint64, qint64> stampOf(const Path& file)
{
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(file, ec);
    if (ec)
        return { -1, -1 };
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec)
        return { -1, -1 };
    return { qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count()),
        qint64(size) };
}

} // namespace

struct HistoryStore::Loaded {
    std::optional<QList<ActivityRecord>> records; // none when there was no file or it was set aside
    std::pair<qint64, qint64> stamp { -1, -1 }; // taken before the bytes were read
    std::optional<size_t> digest; // of the bytes the records came from
    std::optional<Path> setAside;
    QString blocked;
};

struct HistoryStore::Reread {
    bool unchanged = false; // the file holds the bytes this process knows
    std::optional<QList<ActivityRecord>> records; // none when it is missing or cannot be decoded now
    size_t digest = 0;
};

namespace {
std::atomic<HistoryStore*> g_shared { nullptr };
}

HistoryStore& HistoryStore::shared()
{
    static HistoryStore* store = [] {
        const Path folder = platform::Profile::current().expand(platform::Profile::current().supportFolder);
        auto* history = new HistoryStore(folder / "history.json", {}, LoadMode::background);
        history->watchFile();
        g_shared = history;
        return history;
    }();
    return *store;
}

bool HistoryStore::waitForSharedFigures(int timeoutMs)
{
    HistoryStore* store = g_shared.load();
    return !store || store->waitForFigures(timeoutMs);
}

bool HistoryStore::waitForFigures(int timeoutMs)
{
    if (!figuresPending())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &HistoryStore::figuresSettled, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    return !figuresPending();
}

HistoryStore::HistoryStore(Path fileURL, Validator validator, LoadMode mode, QObject* parent)
    : QObject(parent)
    , m_fileURL(std::move(fileURL))
    , m_validator(validator ? std::move(validator) : Validator(guardValidator))
{
    if (mode == LoadMode::now) {
        finishLoad(readFile(m_fileURL));
        return;
    }
    auto* watcher = new QFutureWatcher<Loaded>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        finishLoad(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(ioPool(), &HistoryStore::readFile, m_fileURL));
}

HistoryStore::Loaded HistoryStore::readFile(const Path& fileURL)
{
    Loaded result;
    std::error_code ec;
    std::filesystem::create_directories(fileURL.parent_path(), ec);
    // True when the read settles the load: no file (an empty history) or a file that decodes.
    auto settled = [&fileURL, &result] {
        result.stamp = stampOf(fileURL);
        const FileRead found = readBytes(fileURL);
        if (found.state == FileRead::State::missing)
            return true;
        if (found.state != FileRead::State::read)
            return false;
        std::optional<QList<ActivityRecord>> decoded = decode(found.bytes);
        if (!decoded)
            return false;
        result.records = std::move(decoded);
        result.digest = digestOf(found.bytes);
        return true;
    };
    if (settled())
        return result;
    // Another process may be setting the same file aside, or replacing it: look again under the lock.
    platform::SaveLock lock(fileURL);
    if (!lock.held()) {
        result.blocked = lock.failure()->reason;
        return result;
    }
    if (settled())
        return result;
    std::variant<Path, QString> moved = keepAside(fileURL);
    if (const Path* aside = std::get_if<Path>(&moved))
        result.setAside = *aside;
    else
        result.blocked = std::get<QString>(moved);
    return result;
}

HistoryStore::Reread HistoryStore::rereadFile(const Path& fileURL, std::optional<size_t> known)
{
    Reread result;
    const FileRead found = readBytes(fileURL);
    if (found.state != FileRead::State::read)
        return result;
    result.digest = digestOf(found.bytes);
    if (known && *known == result.digest) {
        result.unchanged = true;
        return result;
    }
    result.records = decode(found.bytes);
    return result;
}

QList<ActivityRecord> HistoryStore::replayed(QList<ActivityRecord> base) const
{
    for (const Change& step : m_pending)
        step(base);
    cap(base);
    return base;
}

void HistoryStore::finishLoad(Loaded found)
{
    m_setAside = std::move(found.setAside);
    m_blockedReason = std::move(found.blocked);
    m_base = found.records.value_or(QList<ActivityRecord> {});
    m_baseDigest = found.records ? found.digest : std::nullopt;
    m_loadStamp = found.stamp;
    ++m_generation;
    // What was recorded during the load is newer than anything in the file.
    m_records = replayed(m_base);
    m_loaded = true;
    if (m_watching)
        startWatch();
    emit recordsChanged();
    if (m_setAside)
        emit setAsideNoticeChanged();
    emit loaded();
    if (m_saveWanted) {
        m_saveWanted = false;
        save();
    }
    if (m_rereadAgain) {
        m_rereadAgain = false;
        rereadSoon();
    }
}

QCoro::Task<> HistoryStore::whenLoaded()
{
    if (m_loaded)
        co_return;
    co_await qCoro(this, &HistoryStore::loaded);
}

QString HistoryStore::setAsideNotice() const
{
    if (!m_setAside || m_setAsideTold)
        return {};
    return fill(localized("活动记录无法读取，已另存为 {0}"), { tildePath(*m_setAside) });
}

void HistoryStore::dismissSetAsideNotice()
{
    if (!m_setAside || m_setAsideTold)
        return;
    m_setAsideTold = true;
    emit setAsideNoticeChanged();
}

void HistoryStore::change(Change step)
{
    step(m_records);
    cap(m_records);
    m_pending.push_back(std::move(step));
    emit recordsChanged();
}

void HistoryStore::setRecords(QList<ActivityRecord> records)
{
    if (!m_loaded) {
        // Nothing of the file is known yet: the list replaces it whole.
        m_pending.push_back([records](QList<ActivityRecord>& list) { list = records; });
    } else {
        // What this list left out was removed here; what it holds differently was changed here. Records of
        // other processes that this one never saw are none of its business.
        QSet<QUuid> removed;
        for (const ActivityRecord& r : m_records)
            removed.insert(r.id);
        QList<ActivityRecord> changed;
        for (const ActivityRecord& r : records) {
            removed.remove(r.id);
            const auto same = std::find_if(
                m_records.cbegin(), m_records.cend(), [&r](const ActivityRecord& mine) { return mine.id == r.id; });
            if (same == m_records.cend() || !(*same == r))
                changed.append(r);
        }
        m_pending.push_back([removed, changed](QList<ActivityRecord>& list) {
            list.removeIf([&removed](const ActivityRecord& r) { return removed.contains(r.id); });
            for (auto it = changed.crbegin(); it != changed.crend(); ++it) {
                const auto found
                    = std::find_if(list.begin(), list.end(), [&it](const ActivityRecord& r) { return r.id == it->id; });
                if (found != list.end())
                    *found = *it;
                else
                    list.prepend(*it);
            }
        });
    }
    m_records = std::move(records);
    emit recordsChanged();
}

HistoryStore::SaveResult HistoryStore::failed(const QString& reason)
{
    SaveResult r { false, fill(localized("无法保存活动记录：{0}"), { reason }), false, 0, reason };
    emit saveFailed(r.message);
    return r;
}

HistoryStore::SaveResult HistoryStore::save()
{
    if (!m_loaded) {
        m_saveWanted = true; // the file has not been read yet: writing now would destroy it
        return { true, {}, true };
    }
    if (!m_blockedReason.isEmpty())
        return failed(m_blockedReason);
    platform::SaveLock lock(m_fileURL);
    if (!lock.held())
        return failed(lock.failure()->reason);

    // Whatever another process saved since this one last looked is the base the pending changes go over.
    const FileRead found = readBytes(m_fileURL);
    QList<ActivityRecord> merged;
    if (found.state == FileRead::State::missing) {
        m_base.clear();
        m_baseDigest.reset();
        merged = replayed({});
    } else {
        if (found.state == FileRead::State::unreadable)
            return failed(platform::errorReason(found.error));
        const size_t digest = digestOf(found.bytes);
        std::optional<QList<ActivityRecord>> decoded
            = m_baseDigest && *m_baseDigest == digest ? std::optional(m_base) : decode(found.bytes);
        // Replaced by something this process cannot read: it stays as it is, the next start sets it aside.
        if (!decoded)
            return failed(localized("活动记录文件的内容无法识别"));
        m_base = std::move(*decoded);
        m_baseDigest = digest;
        merged = replayed(m_base);
    }
    ++m_generation;
    const bool changed = merged != m_records;
    m_records = std::move(merged);
    const QByteArray bytes = encode(m_records);
    const std::optional<platform::SaveFailure> failure = platform::saveAtomically(m_fileURL, bytes);
    if (!failure) {
        m_pending.clear();
        m_base = m_records;
        m_baseDigest = digestOf(bytes);
    }
    if (changed)
        emit recordsChanged();
    if (failure)
        return failed(failure->reason);
    return {};
}

void HistoryStore::watchFile()
{
    if (m_watching)
        return;
    m_watching = true;
    // Until the load is done there is nothing a change could be missed against, and its folder may not exist.
    if (m_loaded)
        startWatch();
}

void HistoryStore::startWatch()
{
    if (std::exchange(m_watchStarted, true))
        return;
    std::error_code ec;
    std::filesystem::create_directories(m_fileURL.parent_path(), ec);
    // The folder, not the file: every save puts a new file in the old one's place.
    auto* watcher = new QFileSystemWatcher(this);
    watcher->addPath(fileName(m_fileURL.parent_path()));
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this] { rereadSoon(); });
    // A save another process made after the load looked at the file raised no event here.
    if (stampOf(m_fileURL) != m_loadStamp)
        rereadSoon();
}

void HistoryStore::rereadSoon()
{
    if (!m_loaded || m_rereading) {
        m_rereadAgain = true;
        return;
    }
    m_rereading = true;
    const quint64 generation = m_generation;
    auto* watcher = new QFutureWatcher<Reread>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        finishReread(watcher->result(), generation);
    });
    watcher->setFuture(QtConcurrent::run(ioPool(), &HistoryStore::rereadFile, m_fileURL, m_baseDigest));
}

void HistoryStore::finishReread(Reread found, quint64 generation)
{
    m_rereading = false;
    if (generation != m_generation) {
        // A save of this process came in between: what was read may be older than what it wrote.
        rereadSoon();
        return;
    }
    if (!found.unchanged && found.records) {
        m_base = std::move(*found.records);
        m_baseDigest = found.digest;
        ++m_generation;
        QList<ActivityRecord> merged = replayed(m_base);
        if (merged != m_records) {
            m_records = std::move(merged);
            emit recordsChanged();
        }
    }
    if (m_rereadAgain) {
        m_rereadAgain = false;
        rereadSoon();
    }
}

HistoryStore::SaveResult HistoryStore::record(ActivityRecord record)
{
    // The file keeps whole seconds; so does memory, so a reload gives back equal records.
    record.date = record.date.toUTC();
    record.date.setTime(QTime(record.date.time().hour(), record.date.time().minute(), record.date.time().second()));
    int pastBound = 0;
    if (record.restoreMap) {
        // The first entries in the map's order, up to the bound; the rest still in the Trash are counted, so the
        // record and the run's toast can say how many cannot be put back from here.
        QMap<Path, Path> kept;
        // The newest record is the last the history's bound takes from: this much it keeps whole.
        const qsizetype bound = std::max(0, std::min(m_bounds.restoreEntries, m_bounds.storedRestoreEntries));
        for (auto it = record.restoreMap->cbegin(); it != record.restoreMap->cend(); ++it) {
            if (!lexists(it.value()))
                continue;
            if (kept.size() < bound)
                kept.insert(kept.cend(), it.key(), it.value());
            else
                ++pastBound;
        }
        record.restoreMap = kept.isEmpty() ? std::nullopt : std::optional(kept);
    }
    if (pastBound > 0)
        record.unrestorableCount = record.unrestorableCount.value_or(0) + pastBound;
    record.restoreIdentities = identitiesFor(record.restoreIdentities, record.restoreMap);
    change([record](QList<ActivityRecord>& list) {
        list.removeIf([&record](const ActivityRecord& r) { return r.id == record.id; });
        list.prepend(record);
    });
    SaveResult saved = save();
    saved.unrestorable = pastBound;
    return saved;
}

HistoryStore::SaveResult HistoryStore::addFreed(const QUuid& id, const QMap<Path, qint64>& whileHeld, qint64 always)
{
    const bool known
        = std::any_of(m_records.cbegin(), m_records.cend(), [&id](const ActivityRecord& r) { return r.id == id; });
    std::optional<qint64> restoredMeanwhile;
    if (const auto it = m_restoredWhileMeasured.constFind(id); it != m_restoredWhileMeasured.cend()) {
        restoredMeanwhile = it.value();
        m_restoredWhileMeasured.erase(it);
    }
    if (!known) {
        if (restoredMeanwhile && !figuresPending())
            emit figuresSettled();
        return {};
    }
    change([id, whileHeld, always, restoredMeanwhile](QList<ActivityRecord>& list) {
        for (ActivityRecord& stored : list) {
            if (stored.id != id)
                continue;
            qint64 added = always;
            for (auto it = whileHeld.cbegin(); it != whileHeld.cend(); ++it)
                if (restoredMeanwhile || (stored.restoreMap && stored.restoreMap->contains(it.key())))
                    added += it.value();
            if (restoredMeanwhile)
                stored.freed = std::max<qint64>(0, stored.freed + added - *restoredMeanwhile);
            else
                stored.freed += std::max<qint64>(0, added);
            break;
        }
    });
    const SaveResult saved = save();
    if (restoredMeanwhile && !figuresPending())
        emit figuresSettled();
    return saved;
}

void HistoryStore::expectFigure(const QUuid& id)
{
    m_restoredWhileMeasured.insert(id, 0);
}

QCoro::Task<QString> HistoryStore::recordForToast(ActivityRecord activity)
{
    QCoro::Task<> loading = whenLoaded();
    co_await std::move(loading);
    const SaveResult saved = record(std::move(activity));
    const QString past = unrestorableNotice(saved.unrestorable);
    if (saved.ok)
        co_return past;
    co_return past.isEmpty() ? saved.message : withNotice(past, saved.message);
}

QString HistoryStore::unrestorableNotice(int unrestorable)
{
    if (unrestorable <= 0)
        return {};
    return fill(localized("其中 {0} 项超出活动记录上限，无法放回原处"), { QString::number(unrestorable) });
}

QString HistoryStore::withNotice(const QString& toast, const QString& notice)
{
    if (notice.isEmpty())
        return toast;
    return fill(localized("{0}；{1}"), { toast, notice });
}

qint64 HistoryStore::totalFreed() const
{
    qint64 total = 0;
    for (const ActivityRecord& r : m_records)
        total += r.freed;
    return total;
}

bool HistoryStore::ownsTrashEntry(const ActivityRecord& record, const Path& former)
{
    if (!record.restoreMap)
        return false;
    const auto found = record.restoreMap->constFind(former);
    if (found == record.restoreMap->constEnd())
        return false;
    return owns(former, found.value(), identityOf(record, former));
}

int HistoryStore::restorableCount(const ActivityRecord& record)
{
    if (!record.restoreMap)
        return 0;
    int count = 0;
    for (auto it = record.restoreMap->cbegin(); it != record.restoreMap->cend(); ++it) {
        if (owns(it.key(), it.value(), identityOf(record, it.key())))
            ++count;
    }
    return count;
}

HistoryStore::RestoreMoves HistoryStore::restoreFiles(const ActivityRecord& record, const Validator& validator)
{
    RestoreMoves moves;
    RestoreResult& result = moves.result;
    if (!record.restoreMap || record.restoreMap->isEmpty())
        return moves;
    auto fail = [&](const Path& former, const QString& reason) {
        result.failures.append({ former, reason });
        ++result.failed;
    };
    for (auto it = record.restoreMap->cbegin(); it != record.restoreMap->cend(); ++it) {
        const Path& former = it.key();
        const Path& copy = it.value();
        // Gone, or the name now holds something trashed later: never move another item into this place.
        if (!lexists(copy) || !owns(former, copy, identityOf(record, former))) {
            moves.settled.append(former);
            ++result.missing;
            continue;
        }
        std::error_code ec;
        const Path parent = std::filesystem::canonical(copy.parent_path(), ec);
        if (ec || !TrashService::contains(parent / copy.filename())) {
            fail(former, localized(kRefused));
            continue;
        }
        const std::optional<Path> destination = validator(former);
        if (!destination) {
            fail(former, localized(kRefused));
            continue;
        }
        if (lexists(*destination)) {
            fail(former, localized(kOccupied));
            continue;
        }
        const qint64 size = allocatedSize(copy);
        std::filesystem::create_directories(destination->parent_path(), ec);
        if (ec) {
            fail(former, QString::fromLocal8Bit(ec.message().c_str()));
            continue;
        }
        const platform::Trash::Outcome moved = platform::Trash::putBack(copy, *destination);
        if (!moved.ok) {
            fail(former, moved.error);
            continue;
        }
        moves.settled.append(former);
        moves.restoredBytes += size;
        ++result.restored;
    }
    return moves;
}

HistoryStore::RestoreResult HistoryStore::restore(const ActivityRecord& record)
{
    if (!record.restoreMap || record.restoreMap->isEmpty())
        return {};
    return settleRestore(record.id, restoreFiles(record, m_validator));
}

QCoro::Task<HistoryStore::RestoreResult> HistoryStore::restoreInBackground(const ActivityRecord& record)
{
    return restoreCopy(std::make_shared<const ActivityRecord>(record));
}

QCoro::Task<HistoryStore::RestoreResult> HistoryStore::restoreCopy(std::shared_ptr<const ActivityRecord> record)
{
    if (!record->restoreMap || record->restoreMap->isEmpty())
        co_return RestoreResult {};
    QPointer<HistoryStore> self(this);
    const QUuid id = record->id;
    QFuture<RestoreMoves> moving
        = QtConcurrent::run(ioPool(), [record, validator = m_validator] { return restoreFiles(*record, validator); });
    RestoreMoves moves = co_await moving;
    if (!self)
        co_return moves.result;
    RestoreResult settled = self->settleRestore(id, moves);
    co_return settled;
}

HistoryStore::RestoreResult HistoryStore::settleRestore(const QUuid& id, const RestoreMoves& moves)
{
    const bool known
        = std::any_of(m_records.cbegin(), m_records.cend(), [&id](const ActivityRecord& r) { return r.id == id; });
    if (known) {
        // What came back or is gone from the Trash leaves the map, whichever process's copy of it is saved.
        const QList<Path> settled = moves.settled;
        const int restored = moves.result.restored;
        qint64 restoredBytes = moves.restoredBytes;
        if (const auto it = m_restoredWhileMeasured.find(id); it != m_restoredWhileMeasured.end()) {
            it.value() += restoredBytes; // taken off once the figure it comes off has arrived
            restoredBytes = 0;
        }
        change([id, settled, restored, restoredBytes](QList<ActivityRecord>& list) {
            for (ActivityRecord& stored : list) {
                if (stored.id != id)
                    continue;
                if (stored.restoreMap) {
                    for (const Path& former : settled)
                        stored.restoreMap->remove(former);
                    if (stored.restoreMap->isEmpty())
                        stored.restoreMap.reset();
                }
                stored.restoreIdentities = identitiesFor(stored.restoreIdentities, stored.restoreMap);
                stored.restoredCount = stored.restoredCount.value_or(0) + restored;
                stored.freed = std::max<qint64>(0, stored.freed - restoredBytes);
                break;
            }
        });
        save();
    }
    return moves.result;
}

namespace {

// Written by hand rather than through QJsonDocument: a full history (300 records of 1000 restore entries) is
// rewritten on every change, and building the document tree costs several times the writing. The output is
// the same indented JSON; ActivityRecord::fromJson reads it back.
class JsonWriter {
public:
    explicit JsonWriter(qsizetype reserve) { m_out.reserve(reserve); }

    void raw(const char* text) { m_out.append(text); }
    void indent(int depth) { m_out.append(QByteArray(depth * 4, ' ')); }

    void string(const char* data, qsizetype size)
    {
        static const char hex[] = "0123456789abcdef";
        m_out.append('"');
        qsizetype plain = 0; // start of the run not yet copied
        for (qsizetype i = 0; i < size; ++i) {
            const unsigned char c = static_cast<unsigned char>(data[i]);
            if (c >= 0x20 && c != '"' && c != '\\')
                continue;
            m_out.append(data + plain, i - plain);
            plain = i + 1;
            // JSON's two-character escapes where one exists, else \u00XX.
            static constexpr std::pair<char, const char*> shortForms[] = { { '"', "\\\"" }, { '\\', "\\\\" },
                { '\b', "\\b" }, { '\f', "\\f" }, { '\n', "\\n" }, { '\r', "\\r" }, { '\t', "\\t" } };
            const auto* shortForm = std::find_if(std::begin(shortForms), std::end(shortForms),
                [c](const std::pair<char, const char*>& f) { return static_cast<unsigned char>(f.first) == c; });
            if (shortForm != std::end(shortForms)) {
                m_out.append(shortForm->second);
            } else {
                const char escape[] = { '\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF] };
                m_out.append(escape, sizeof escape);
            }
        }
        m_out.append(data + plain, size - plain);
        m_out.append('"');
    }
    void string(const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        string(utf8.constData(), utf8.size());
    }
    // A path's lossless text form, without the detour through QString when the bytes are already its text.
    void path(const Path& p)
    {
        const std::string& bytes = p.native();
        const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
        if (!bytes.starts_with('%') && (ascii || isValidUtf8(bytes))) // '%' may begin the marker of the byte form
            string(bytes.data(), qsizetype(bytes.size()));
        else
            string(pathToText(p));
    }
    void member(int depth, const char* key)
    {
        indent(depth);
        string(key, qsizetype(std::strlen(key)));
        m_out.append(": ");
    }
    // A member after the first of its object.
    void nextMember(int depth, const char* key)
    {
        m_out.append(",\n");
        member(depth, key);
    }
    void number(qint64 value) { m_out.append(QByteArray::number(value)); }

    QByteArray take() { return std::move(m_out); }

private:
    QByteArray m_out;
};

} // namespace

QByteArray HistoryStore::encode(const QList<ActivityRecord>& records)
{
    qsizetype estimate = 64;
    for (const ActivityRecord& r : records) {
        estimate += 400 + r.title.size() * 3 + r.detail.size() * 3;
        if (r.restoreMap)
            for (auto it = r.restoreMap->cbegin(); it != r.restoreMap->cend(); ++it)
                estimate += qsizetype(it.key().native().size() + it.value().native().size()) + 24;
        if (r.restoreIdentities)
            estimate += r.restoreIdentities->size() * 56;
    }
    JsonWriter w(estimate);
    w.raw("[\n");
    for (qsizetype i = 0; i < records.size(); ++i) {
        const ActivityRecord& r = records.at(i);
        w.indent(1);
        w.raw("{\n");
        w.member(2, "id");
        w.string(r.id.toString(QUuid::WithoutBraces).toUpper());
        w.nextMember(2, "date");
        w.string(ActivityRecord::fileDate(r.date));
        w.nextMember(2, "kind");
        w.string(toString(r.kind));
        w.nextMember(2, "title");
        w.string(r.title);
        w.nextMember(2, "detail");
        w.string(r.detail);
        w.nextMember(2, "freed");
        w.number(r.freed);
        w.nextMember(2, "itemCount");
        w.number(r.itemCount);
        if (r.restoreMap) {
            w.nextMember(2, "restoreMap");
            w.raw("{");
            for (auto it = r.restoreMap->cbegin(); it != r.restoreMap->cend(); ++it) {
                w.raw(it == r.restoreMap->cbegin() ? "\n" : ",\n");
                w.indent(3);
                w.path(it.key());
                w.raw(": ");
                w.path(it.value());
            }
            if (!r.restoreMap->isEmpty()) {
                w.raw("\n");
                w.indent(2);
            }
            w.raw("}");
        }
        if (r.restoredCount) {
            w.nextMember(2, "restoredCount");
            w.number(*r.restoredCount);
        }
        if (r.unrestorableCount) {
            w.nextMember(2, "unrestorableCount");
            w.number(*r.unrestorableCount);
        }
        if (r.restoreMap && r.restoreIdentities && !r.restoreIdentities->isEmpty()) {
            // The same texts as ActivityRecord::identityTexts, without building QStrings for each.
            w.nextMember(2, "restoreIdentities");
            w.raw("[");
            QByteArray text;
            // Both maps are in the same key order; the identities' keys are among the map's.
            auto found = r.restoreIdentities->cbegin();
            for (auto it = r.restoreMap->cbegin(); it != r.restoreMap->cend(); ++it) {
                w.raw(it == r.restoreMap->cbegin() ? "\n" : ",\n");
                w.indent(3);
                text.clear();
                if (found != r.restoreIdentities->cend() && found.key().native() == it.key().native()) {
                    text += QByteArray::number(found->device);
                    text += ' ';
                    text += QByteArray::number(found->inode);
                    text += ' ';
                    text += found->deletionDate.toUtf8();
                    ++found;
                }
                w.string(text.constData(), text.size());
            }
            w.raw("\n");
            w.indent(2);
            w.raw("]");
        }
        w.raw("\n");
        w.indent(1);
        w.raw(i + 1 < records.size() ? "},\n" : "}\n");
    }
    w.raw("]\n");
    return w.take();
}

std::optional<QList<ActivityRecord>> HistoryStore::decode(const QByteArray& data)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<ActivityRecord> out;
    const QJsonArray array = doc.array();
    out.reserve(array.size());
    for (const QJsonValue& v : array) {
        if (!v.isObject())
            return std::nullopt;
        std::optional<ActivityRecord> r = ActivityRecord::fromJson(v.toObject());
        if (!r)
            return std::nullopt;
        out.append(std::move(*r));
    }
    return out;
}

} // namespace qv
