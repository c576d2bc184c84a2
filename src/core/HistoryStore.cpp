#include "core/HistoryStore.h"

#include "core/DeletionGuard.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/TrashService.h"
#include "platform/Profile.h"
#include "platform/Trash.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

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

} // namespace

HistoryStore& HistoryStore::shared()
{
    static HistoryStore* store = [] {
        const Path folder = platform::Profile::current().expand(platform::Profile::current().supportFolder);
        return new HistoryStore(folder / "history.json");
    }();
    return *store;
}

HistoryStore::HistoryStore(Path fileURL, Validator validator, QObject* parent)
    : QObject(parent)
    , m_fileURL(std::move(fileURL))
    , m_validator(validator ? std::move(validator) : Validator(guardValidator))
{
    load();
}

void HistoryStore::load()
{
    std::error_code ec;
    std::filesystem::create_directories(m_fileURL.parent_path(), ec);
    if (!lexists(m_fileURL))
        return;
    std::ifstream in(m_fileURL, std::ios::binary);
    std::string bytes;
    bool readable = bool(in);
    if (readable) {
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        readable = !in.bad();
    }
    if (readable) {
        if (std::optional<QList<ActivityRecord>> decoded = decode(QByteArray::fromStdString(bytes))) {
            m_records = std::move(*decoded);
            return;
        }
    }
    // Keep what cannot be understood: the next save would replace it.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    Path aside;
    for (int n = 1;; ++n) {
        std::string name = m_fileURL.filename().native() + ".bad-" + stamp.toStdString();
        if (n > 1)
            name += "-" + std::to_string(n);
        aside = m_fileURL.parent_path() / name;
        if (!lexists(aside))
            break;
    }
    if (::rename(m_fileURL.c_str(), aside.c_str()) == 0)
        m_setAside = aside;
    else
        m_blockedReason = QString::fromLocal8Bit(std::strerror(errno));
}

void HistoryStore::setRecords(QList<ActivityRecord> records)
{
    m_records = std::move(records);
    emit recordsChanged();
}

HistoryStore::SaveResult HistoryStore::failed(const QString& reason)
{
    SaveResult r { false, fill(localized("无法保存活动记录：{0}"), { reason }) };
    emit saveFailed(r.message);
    return r;
}

HistoryStore::SaveResult HistoryStore::save()
{
    if (!m_blockedReason.isEmpty())
        return failed(m_blockedReason);
    std::error_code ec;
    std::filesystem::create_directories(m_fileURL.parent_path(), ec);
    QSaveFile file(fileName(m_fileURL));
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    const QByteArray bytes = encode(m_records);
    if (file.write(bytes) != bytes.size())
        return failed(file.errorString());
    if (!file.commit())
        return failed(file.errorString());
    return {};
}

HistoryStore::SaveResult HistoryStore::record(ActivityRecord record)
{
    // The file keeps whole seconds; so does memory, so a reload gives back equal records.
    record.date = record.date.toUTC();
    record.date.setTime(QTime(record.date.time().hour(), record.date.time().minute(), record.date.time().second()));
    if (record.restoreMap) {
        QMap<Path, Path> kept;
        for (auto it = record.restoreMap->cbegin(); it != record.restoreMap->cend() && kept.size() < maxRestoreEntries;
             ++it) {
            if (lexists(it.value()))
                kept.insert(it.key(), it.value());
        }
        record.restoreMap = kept.isEmpty() ? std::nullopt : std::optional(kept);
    }
    m_records.prepend(std::move(record));
    if (m_records.size() > maxRecords)
        m_records.resize(maxRecords);
    emit recordsChanged();
    return save();
}

qint64 HistoryStore::totalFreed() const
{
    qint64 total = 0;
    for (const ActivityRecord& r : m_records)
        total += r.freed;
    return total;
}

HistoryStore::RestoreResult HistoryStore::restore(const ActivityRecord& record)
{
    RestoreResult result;
    if (!record.restoreMap || record.restoreMap->isEmpty())
        return result;
    QMap<Path, Path> remaining = *record.restoreMap;
    qint64 restoredBytes = 0;
    auto fail = [&](const Path& former, const QString& reason) {
        result.failures.append({ former, reason });
        ++result.failed;
    };
    for (auto it = record.restoreMap->cbegin(); it != record.restoreMap->cend(); ++it) {
        const Path& former = it.key();
        const Path& copy = it.value();
        if (!lexists(copy)) {
            remaining.remove(former);
            ++result.missing;
            continue;
        }
        std::error_code ec;
        const Path parent = std::filesystem::canonical(copy.parent_path(), ec);
        if (ec || !TrashService::contains(parent / copy.filename())) {
            fail(former, localized(kRefused));
            continue;
        }
        const std::optional<Path> destination = m_validator(former);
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
        remaining.remove(former);
        restoredBytes += size;
        ++result.restored;
    }

    for (ActivityRecord& stored : m_records) {
        if (stored.id != record.id)
            continue;
        stored.restoreMap = remaining.isEmpty() ? std::nullopt : std::optional(remaining);
        stored.restoredCount = stored.restoredCount.value_or(0) + result.restored;
        stored.freed = std::max<qint64>(0, stored.freed - restoredBytes);
        emit recordsChanged();
        save();
        break;
    }
    return result;
}

QByteArray HistoryStore::encode(const QList<ActivityRecord>& records)
{
    QJsonArray array;
    for (const ActivityRecord& r : records)
        array.append(r.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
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
