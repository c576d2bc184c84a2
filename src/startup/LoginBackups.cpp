/*
 * Keeps copies of background-job files in a backup folder, with a JSON index beside them, and puts
 * a copy back on request. backup writes and verifies the copies but leaves the index alone; the
 * caller enters the records with appendBackups. restore checks the record and the target, writes
 * the file as the user or through the root installer, and drops the backup only once that has
 * worked. Index updates read, change and rewrite the whole file under backupsLock, and an index
 * that does not decode is moved aside first. Records read from the index are checked against the
 * folder before their paths are used.
 */
#include "startup/LoginBackups.h"

#include "core/Format.h"
#include "core/Shell.h"
#include "core/TaskPool.h"
#include "platform/AtomicSave.h"
#include "platform/Digest.h"
#include "platform/ErrorReason.h"
#include "platform/Profile.h"
#include "platform/PropertyList.h"
#include "platform/RootProtocol.h"
#include "platform/ToolPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::LoginItems {

namespace {

namespace fs = std::filesystem;

// 16 MiB, the limit readIndex passes when it loads the index.
constexpr qint64 maxIndexBytes = 16 << 20;
const char* const indexName = "index.json";

// The form used both in the index and at the start of a copy's file name. isOwnCopy compares it
// with case, so both sides have to come from here.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Whole seconds in UTC, such as 2024-03-05T07:08:09Z, which is the one form parseDate accepts.
QString dateText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> parseDate(const QString& text)
{
    // Qt::ISODate takes looser forms, such as a time without a zone, so the shape is checked
    // first. The validity test below then catches a month of 13.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

QByteArray jsonString(const QString& text)
{
    // Printable ASCII without a quote or backslash stands as it is: the common case of paths, ids and dates,
    // written as the JSON writer would without building a document per member.
    const bool plain = std::all_of(text.cbegin(), text.cend(),
        [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'"' && c != u'\\'; });
    if (plain)
        return '"' + text.toLatin1() + '"';
    // The text is wrapped in a one-element array to get Qt's escaping, and the two brackets are
    // cut off again.
    QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// lstat does not follow links, so a link to a regular file is not one.
bool isRegularFile(const Path& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A dangling link counts as present, which keeps restore from treating its name as free.
bool present(const Path& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0;
}

// A regular file opened without following a link (nor waiting on a pipe), read whole; none when it is anything
// else, larger than the limit or unreadable (error: the errno, 0 for a wrong kind or size).
std::optional<QByteArray> readRegularFile(const Path& file, qint64 limit, int* error)
{
    *error = 0;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return std::nullopt;
    }
    struct stat st { };
    std::optional<QByteArray> out;
    // Checks the opened descriptor and not the path, so the file examined is the very file that is
    // read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit) {
        // For a 100-byte file 101 bytes are asked for: a count of 101 means it grew and 99 that it
        // shrank, and both give none.
        QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
        qsizetype used = 0;
        while (used < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + used, size_t(bytes.size() - used));
            // A read interrupted by a signal is simply repeated.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n < 0)
                    *error = errno;
                break;
            }
            used += n;
        }
        // One byte more than its size was asked for: a file that grew meanwhile is not read as complete.
        if (*error == 0 && used <= limit && used == st.st_size) {
            bytes.truncate(used);
            out = bytes;
        }
    }
    ::close(fd);
    return out;
}

// Resolves links in the part of the path that exists, so two spellings of one folder compare
// equal. On an error it only tidies the text.
Path canonicalFolder(const Path& folder)
{
    std::error_code ec;
    const Path resolved = fs::weakly_canonical(folder, ec);
    return ec ? folder.lexically_normal() : resolved;
}

// The record's copy lies directly in the backup folder under its own id, as a regular file.
bool isOwnCopy(const LoginItemBackup& record)
{
    const Path copy = pathFromUtf8(record.backupPath);
    // A null id is refused, since it could not tie a file name to its record.
    if (!copy.is_absolute() || !copy.has_filename() || record.id.isNull())
        return false;
    if (canonicalFolder(copy.parent_path()) != canonicalFolder(backupDirectory()))
        return false;
    const QString name = QString::fromStdString(copy.filename().native());
    // The id is 36 characters and the dash one more, so a size above 37 means some of the original
    // file name follows.
    return name.startsWith(idText(record.id) + u'-') && name.size() > 37 && isRegularFile(copy);
}

// Where a job file belongs; machineWide decides whether writing there needs administrator rights.
struct ServiceFolder {
    Path folder;
    bool machineWide = false;
};

// A direct child of one of the profile's job folders with one of its job extensions: the folder it lies in.
std::optional<ServiceFolder> serviceFolderOf(const Path& original)
{
    const platform::Profile& profile = platform::Profile::current();
    // A path with "..", a doubled slash or the like differs from its normal form and is refused,
    // so the parent comparison below can be taken literally.
    if (!original.is_absolute() || original.lexically_normal() != original || !original.has_filename())
        return std::nullopt;
    // mid(1) drops the dot, as the profile lists extensions without it.
    const QString ext = QString::fromStdString(original.extension().native()).mid(1);
    if (!profile.launchJobExtensions.contains(ext))
        return std::nullopt;
    for (const auto& f : profile.launchJobFolders) {
        const Path folder = profile.expand(f.folder).lexically_normal();
        // The parent must be the folder itself; a file in a subfolder does not match.
        if (original.parent_path() == folder)
            return ServiceFolder { folder, f.scope == LoginItem::scopeMachine };
    }
    return std::nullopt;
}

// Reads the index as it is on disk: none when it exists but cannot be read or decoded.
std::optional<QList<LoginItemBackup>> readIndex()
{
    const Path file = backupDirectory() / indexName;
    // A missing index is an empty list, kept distinct from none, which makes writeIndex move the
    // file aside.
    if (!present(file))
        return QList<LoginItemBackup>();
    const auto bytes = platform::PropertyList::readSmallFile(file, maxIndexBytes);
    if (!bytes)
        return std::nullopt;
    return decodeBackups(*bytes);
}

// For readers that only show the list. Code that writes goes through readForWrite, which keeps the
// difference between empty and undecodable.
QList<LoginItemBackup> readIndexOrEmpty()
{
    return readIndex().value_or(QList<LoginItemBackup>());
}

QCoro::Task<Shell::Result> runUserSystemctl(QStringList arguments)
{
    const ToolCommand tool
        = toolCommand(QStringLiteral("systemctl"), QStringList { QStringLiteral("--user") } + arguments);
    co_return co_await Shell::run(tool.program, tool.arguments, 10);
}

bool linuxForm()
{
    return platform::Profile::current().kind == platform::Profile::Kind::linux;
}

} // namespace

Path backupDirectory()
{
    return platform::Profile::current().expand(platform::Profile::current().supportFolder) / "LoginBackups";
}

// One mutex for the process, and not a recursive one: code that holds it must not call
// loadBackups, appendBackups or removeBackups. saveBackups does not take it.
std::mutex& backupsLock()
{
    static std::mutex lock;
    return lock;
}

// Written by hand to fix the order of members and the indentation, so equal records give equal
// bytes.
QByteArray encodeBackups(const QList<LoginItemBackup>& records)
{
    if (records.isEmpty())
        return "[\n]\n";
    QByteArray out = "[\n";
    for (qsizetype i = 0; i < records.size(); ++i) {
        const LoginItemBackup& r = records[i];
        out += "    {\n";
        out += "        \"id\": " + jsonString(idText(r.id)) + ",\n";
        out += "        \"originalPath\": " + jsonString(r.originalPath) + ",\n";
        out += "        \"backupPath\": " + jsonString(r.backupPath) + ",\n";
        out += "        \"label\": " + jsonString(r.label) + ",\n";
        // The date is the last member when there is no digest, and then takes no comma.
        out += "        \"date\": " + jsonString(dateText(r.date)) + (r.sha256.isEmpty() ? "\n" : ",\n");
        if (!r.sha256.isEmpty())
            out += "        \"sha256\": " + jsonString(r.sha256) + "\n";
        out += i + 1 < records.size() ? "    },\n" : "    }\n";
    }
    out += "]\n";
    return out;
}

// All or nothing: one bad record rejects the whole index, because a partial list written back
// would lose the rest. Unknown members are ignored and so disappear at the next write.
std::optional<QList<LoginItemBackup>> decodeBackups(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<LoginItemBackup> out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject())
            return std::nullopt;
        const QJsonObject o = v.toObject();
        for (const char* key : { "id", "originalPath", "backupPath", "label", "date" })
            if (!o.value(QLatin1String(key)).isString())
                return std::nullopt;
        LoginItemBackup r;
        r.id = QUuid::fromString(o.value(QStringLiteral("id")).toString());
        const auto date = parseDate(o.value(QStringLiteral("date")).toString());
        if (r.id.isNull() || !date)
            return std::nullopt;
        r.originalPath = o.value(QStringLiteral("originalPath")).toString();
        r.backupPath = o.value(QStringLiteral("backupPath")).toString();
        r.label = o.value(QStringLiteral("label")).toString();
        r.date = *date;
        // The digest may be absent and is then left empty, but one that is present and not a
        // string makes the index invalid.
        if (const QJsonValue digest = o.value(QStringLiteral("sha256")); !digest.isUndefined()) {
            if (!digest.isString())
                return std::nullopt;
            r.sha256 = digest.toString();
        }
        out.append(r);
    }
    return out;
}

namespace {

// indexRead: the caller has just read the index and knows whether it decoded.
bool writeIndex(const QList<LoginItemBackup>& records, std::optional<bool> indexRead)
{
    const Path folder = backupDirectory();
    std::error_code ec;
    fs::create_directories(folder, ec);
    const Path file = folder / indexName;
    // An index that does not decode is kept aside, never written over; if it cannot be kept, nothing is written.
    const bool decodes = indexRead ? *indexRead : readIndex().has_value();
    // Moving the file needs it to be there; without one there is nothing to keep.
    if (!decodes && present(file)) {
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        Path aside = file;
        aside += ".bad-" + stamp.toStdString();
        // rename would replace an existing file, so a free name is sought: ".bad-20240305-070809",
        // then the same with "-1", "-2" and so on.
        for (int n = 1; present(aside); ++n) {
            aside = file;
            aside += ".bad-" + stamp.toStdString() + "-" + std::to_string(n);
        }
        if (::rename(file.c_str(), aside.c_str()) != 0)
            return false;
    }
    // saveAtomically returns the failure if there was one, hence the negation.
    return !platform::saveAtomically(file, encodeBackups(records));
}

// The index and whether it decoded (a missing one does).
QList<LoginItemBackup> readForWrite(bool& decoded)
{
    const auto list = readIndex();
    decoded = list.has_value();
    return list.value_or(QList<LoginItemBackup>());
}

} // namespace

bool saveBackups(const QList<LoginItemBackup>& records)
{
    // No earlier reading to rely on, so writeIndex checks the index on disk itself.
    return writeIndex(records, std::nullopt);
}

QList<LoginItemBackup> loadBackups()
{
    std::scoped_lock guard(backupsLock());
    return readIndexOrEmpty();
}

// Lower-case hex, or empty when no digest could be made. A record with an empty digest counts as
// having none and cannot be restored with administrator rights.
QString sha256Hex(QByteArrayView bytes)
{
    const std::optional<QByteArray> digest = platform::Digest::of(platform::Digest::Kind::sha256, bytes);
    if (!digest)
        return {};
    return QString::fromLatin1(digest->toHex());
}

std::optional<LoginItemBackup> backup(const Path& jobFile, const QString& label)
{
    return backup(QList<BackupRequest> { { jobFile, label } }).value(0);
}

// Reads every file first, saves the copies as one batch, then verifies each. Result i belongs to
// request i, and is none if that file could not be read, saved or read back the same.
QList<std::optional<LoginItemBackup>> backup(const QList<BackupRequest>& jobs)
{
    QList<std::optional<LoginItemBackup>> out(jobs.size());
    // With three requests of which the second cannot be read, this holds 0 and 2, so a failure of
    // copy 1 clears result 2.
    QList<qsizetype> read; // the requests whose file was read, in the order of copies
    QList<platform::SaveItem> copies;
    const Path folder = backupDirectory();
    std::error_code ec;
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        int error = 0;
        std::optional<QByteArray> bytes
            = readRegularFile(jobs[i].jobFile, platform::RootProtocol::maxUnitBytes, &error);
        if (!bytes)
            continue;
        // The folder is made only once there is something to put in it. If that fails no result
        // has been filled in yet, so all are none.
        if (copies.isEmpty()) {
            fs::create_directories(folder, ec);
            if (ec)
                return out;
        }
        LoginItemBackup record;
        record.id = QUuid::createUuid();
        // The id makes the name unique, so several backups of one file can lie side by side.
        const Path copy = folder / (idText(record.id).toStdString() + "-" + jobs[i].jobFile.filename().native());
        record.originalPath = QString::fromStdString(jobs[i].jobFile.native());
        record.backupPath = QString::fromStdString(copy.native());
        record.label = jobs[i].label;
        // Cut to whole seconds because the index stores no more; the record then equals what a
        // later load returns.
        record.date = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        // Taken from the bytes in memory, before they are moved into the batch below.
        record.sha256 = sha256Hex(*bytes);
        out[i] = record;
        read.append(i);
        copies.append({ copy, std::move(*bytes) });
    }
    platform::SaveOptions options;
    options.mode = 0600; // a machine's unit may hold what only root reads
    options.createFolders = false;
    const QList<std::optional<platform::SaveFailure>> saved = platform::saveAtomically(copies, options);
    for (qsizetype c = 0; c < copies.size(); ++c) {
        int error = 0;
        // Reads the copy back and compares it in full, since the caller may go on to remove the
        // original.
        if (!saved[c]
            && readRegularFile(copies[c].file, platform::RootProtocol::maxUnitBytes, &error) == copies[c].bytes)
            continue;
        // A partial or differing copy is deleted, so no file is left without a record.
        fs::remove(copies[c].file, ec);
        out[read[c]].reset();
    }
    return out;
}

void appendBackups(const QList<LoginItemBackup>& records)
{
    if (records.isEmpty())
        return;
    // What appending one by one leaves: the new records last first, each dropping any earlier one (new or
    // old) of its id or original path; in one pass, as a batch may hold hundreds.
    QList<LoginItemBackup> merged;
    QSet<QUuid> ids;
    QSet<QString> originals;
    // With C for x and D for z added to an index of A for x and B for y, the result is D, C, B.
    // The copy of A stays on disk, as only the index changes here.
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        if (!ids.contains(it->id) && !originals.contains(it->originalPath))
            merged.append(*it);
        ids.insert(it->id);
        originals.insert(it->originalPath);
    }
    // Reading and writing stay under one lock, or a change made between them would be lost.
    std::scoped_lock guard(backupsLock());
    bool decoded = false;
    const QList<LoginItemBackup> list = readForWrite(decoded);
    for (const LoginItemBackup& b : list)
        if (!ids.contains(b.id) && !originals.contains(b.originalPath))
            merged.append(b);
    writeIndex(merged, decoded);
}

void appendBackup(const LoginItemBackup& record)
{
    appendBackups({ record });
}

void removeBackups(const QList<LoginItemBackup>& records)
{
    if (records.isEmpty())
        return;
    std::scoped_lock guard(backupsLock());
    for (const LoginItemBackup& record : records) {
        // The index is the user's file: only a copy of ours is deleted.
        if (isOwnCopy(record)) {
            std::error_code ec;
            // A failure to delete is ignored, and the record leaves the index all the same.
            fs::remove(pathFromUtf8(record.backupPath), ec);
        }
    }
    bool decoded = false;
    QList<LoginItemBackup> list = readForWrite(decoded);
    QSet<QUuid> ids;
    for (const LoginItemBackup& r : records)
        ids.insert(r.id);
    // Matched by id alone; the other fields only matter for deciding whether the copy may be
    // deleted.
    list.removeIf([&](const LoginItemBackup& b) { return ids.contains(b.id); });
    writeIndex(list, decoded);
}

void removeBackup(const LoginItemBackup& record)
{
    removeBackups({ record });
}

// Returns the copy's bytes, or none with a message for the user. The checks run from missing
// through not ours to no digest, so the message names the first thing that is wrong.
BackupContent readBackup(const LoginItemBackup& record, bool requireDigest)
{
    const Path copy = pathFromUtf8(record.backupPath);
    if (!present(copy))
        return { std::nullopt, localized("备份文件不存在") };
    if (!isOwnCopy(record))
        return { std::nullopt, localized("备份记录无效，已拒绝") };
    if (record.sha256.isEmpty() && requireDigest)
        return { std::nullopt, localized("此备份没有记录校验值，无法确认内容未被改动，已拒绝恢复") };
    int error = 0;
    const std::optional<QByteArray> bytes = readRegularFile(copy, platform::RootProtocol::maxUnitBytes, &error);
    // An error of 0 means the wrong kind or size of file, which has no system message, so the
    // record is called invalid.
    if (!bytes)
        return { std::nullopt, error ? platform::errorReason(error) : localized("备份记录无效，已拒绝") };
    // Computed over the very bytes that are returned, so what is checked is what gets written.
    // Without a stored digest the comparison is skipped, which requireDigest rules out above.
    if (!record.sha256.isEmpty() && sha256Hex(*bytes) != record.sha256.toLower())
        return { std::nullopt, localized("备份文件已被改动，与备份时的校验值不符，已拒绝恢复") };
    return { bytes, {} };
}

bool restoresAsAdmin(const LoginItemBackup& record)
{
    // Off Linux the path's beginning decides; on Linux it is the scope of the job folder the file
    // belongs to.
    if (!linuxForm())
        return record.originalPath.startsWith(QStringLiteral("/Library/"))
            || record.originalPath.startsWith(QStringLiteral("/private/"));
    const auto target = serviceFolderOf(pathFromUtf8(record.originalPath));
    return target && target->machineWide;
}

// The record is taken by value because the coroutine still needs it after it has been suspended.
QCoro::Task<RestoreResult> restore(LoginItemBackup record)
{
    const Path original = pathFromUtf8(record.originalPath);
    const bool asAdmin = restoresAsAdmin(record);
    // Every look at the disk, the checks included, stays off the calling thread.
    QFuture<BackupContent> reading = QtConcurrent::run(ioPool(), [record, original, asAdmin]() -> BackupContent {
        if (!present(pathFromUtf8(record.backupPath)))
            return { std::nullopt, localized("备份文件不存在") };
        // The original path comes from the index too, so it must name a file directly in a known
        // job folder before anything is written there.
        if (!isOwnCopy(record) || !serviceFolderOf(original))
            return { std::nullopt, localized("备份记录无效，已拒绝") };
        if (present(original))
            return { std::nullopt, localized("目标位置已存在同名文件") };
        // A digest is required only for an administrator's restore; a user's own job may be
        // restored from a record without one.
        return readBackup(record, asAdmin);
    });
    const BackupContent content = co_await reading;
    if (!content.bytes)
        co_return RestoreResult { false, content.error };

    if (asAdmin) {
        // The bytes read here, never the copy's path: the root side reads nothing the user can change.
        QCoro::Task<Shell::RootInstall> installing = Shell::installUnitAsRoot(
            original, *content.bytes, localized("Quillotaver 需要管理员权限来恢复系统后台服务配置。"));
        const Shell::RootInstall installed = co_await std::move(installing);
        if (installed.cancelled)
            co_return RestoreResult { false, localized("已取消授权") };
        // Judged by the unit's installation; the reload needs a running manager.
        if (!installed.installed)
            co_return RestoreResult { false, installed.reason.isEmpty() ? localized("恢复失败") : installed.reason };
        // Reached only after a successful installation. A cancelled or failed one returns earlier
        // and keeps the backup for another try.
        QFuture<void> dropping = QtConcurrent::run(ioPool(), [record] { removeBackup(record); });
        co_await dropping;
        co_return RestoreResult { true, std::nullopt };
    }

    const QByteArray bytes = *content.bytes;
    QFuture<std::optional<QString>> put = QtConcurrent::run(ioPool(), [original, bytes]() -> std::optional<QString> {
        // Asked again just before writing, as a file may have appeared since the first check.
        if (present(original))
            return localized("目标位置已存在同名文件");
        platform::SaveOptions options;
        // The copy was saved as 0600; the restored job file gets 0644.
        options.mode = 0644;
        if (const auto failure = platform::saveAtomically(original, bytes, options))
            return failure->reason;
        return std::nullopt;
    });
    const std::optional<QString> failure = co_await put;
    if (failure)
        co_return RestoreResult { false, *failure };
    // The user's systemd manager has to reload before it notices a unit file that was put back.
    if (linuxForm()) {
        QCoro::Task<Shell::Result> reload = runUserSystemctl({ QStringLiteral("daemon-reload") });
        co_await reload; // without a running user manager there is nothing to tell
    }
    QFuture<void> dropping = QtConcurrent::run(ioPool(), [record] { removeBackup(record); });
    co_await dropping;
    co_return RestoreResult { true, std::nullopt };
}

} // namespace qv::LoginItems
