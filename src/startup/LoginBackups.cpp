#include "startup/LoginBackups.h"

#include "core/Format.h"
#include "core/Shell.h"
#include "core/TaskPool.h"
#include "platform/AtomicSave.h"
#include "platform/ErrorReason.h"
#include "platform/Profile.h"
#include "platform/PropertyList.h"
#include "platform/ToolPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include <sys/stat.h>

namespace qv::LoginItems {

namespace {

namespace fs = std::filesystem;

constexpr qint64 maxIndexBytes = 16 << 20;
const char* const indexName = "index.json";

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString dateText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> parseDate(const QString& text)
{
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
    QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

bool isRegularFile(const Path& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool present(const Path& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0;
}

bool sameBytes(const Path& a, const Path& b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb)
        return false;
    char ba[65536], bb[65536];
    while (true) {
        fa.read(ba, sizeof ba);
        fb.read(bb, sizeof bb);
        if (fa.gcount() != fb.gcount() || std::memcmp(ba, bb, size_t(fa.gcount())) != 0)
            return false;
        if (!fa || !fb)
            return fa.eof() && fb.eof();
    }
}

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
    if (!copy.is_absolute() || !copy.has_filename() || record.id.isNull())
        return false;
    if (canonicalFolder(copy.parent_path()) != canonicalFolder(backupDirectory()))
        return false;
    const QString name = QString::fromStdString(copy.filename().native());
    return name.startsWith(idText(record.id) + u'-') && name.size() > 37 && isRegularFile(copy);
}

struct ServiceFolder {
    Path folder;
    bool machineWide = false;
};

// A direct child of one of the profile's job folders with one of its job extensions: the folder it lies in.
std::optional<ServiceFolder> serviceFolderOf(const Path& original)
{
    const platform::Profile& profile = platform::Profile::current();
    if (!original.is_absolute() || original.lexically_normal() != original || !original.has_filename())
        return std::nullopt;
    const QString ext = QString::fromStdString(original.extension().native()).mid(1);
    if (!profile.launchJobExtensions.contains(ext))
        return std::nullopt;
    for (const auto& f : profile.launchJobFolders) {
        const Path folder = profile.expand(f.folder).lexically_normal();
        if (original.parent_path() == folder)
            return ServiceFolder { folder, f.scope == LoginItem::scopeMachine };
    }
    return std::nullopt;
}

// Reads the index as it is on disk: none when it exists but cannot be read or decoded.
std::optional<QList<LoginItemBackup>> readIndex()
{
    const Path file = backupDirectory() / indexName;
    if (!present(file))
        return QList<LoginItemBackup>();
    const auto bytes = platform::PropertyList::readSmallFile(file, maxIndexBytes);
    if (!bytes)
        return std::nullopt;
    return decodeBackups(*bytes);
}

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

std::mutex& backupsLock()
{
    static std::mutex lock;
    return lock;
}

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
        out += "        \"date\": " + jsonString(dateText(r.date)) + "\n";
        out += i + 1 < records.size() ? "    },\n" : "    }\n";
    }
    out += "]\n";
    return out;
}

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
    if (!decodes && present(file)) {
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        Path aside = file;
        aside += ".bad-" + stamp.toStdString();
        for (int n = 1; present(aside); ++n) {
            aside = file;
            aside += ".bad-" + stamp.toStdString() + "-" + std::to_string(n);
        }
        if (::rename(file.c_str(), aside.c_str()) != 0)
            return false;
    }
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
    return writeIndex(records, std::nullopt);
}

QList<LoginItemBackup> loadBackups()
{
    std::scoped_lock guard(backupsLock());
    return readIndexOrEmpty();
}

std::optional<LoginItemBackup> backup(const Path& jobFile, const QString& label)
{
    if (!isRegularFile(jobFile))
        return std::nullopt;
    const Path folder = backupDirectory();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return std::nullopt;
    LoginItemBackup record;
    record.id = QUuid::createUuid();
    const Path copy = folder / (idText(record.id).toStdString() + "-" + jobFile.filename().native());
    if (!fs::copy_file(jobFile, copy, fs::copy_options::none, ec) || ec || !sameBytes(jobFile, copy)) {
        fs::remove(copy, ec);
        return std::nullopt;
    }
    record.originalPath = QString::fromStdString(jobFile.native());
    record.backupPath = QString::fromStdString(copy.native());
    record.label = label;
    record.date = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    return record;
}

void appendBackups(const QList<LoginItemBackup>& records)
{
    if (records.isEmpty())
        return;
    std::scoped_lock guard(backupsLock());
    bool decoded = false;
    QList<LoginItemBackup> list = readForWrite(decoded);
    for (const LoginItemBackup& record : records) {
        list.removeIf(
            [&](const LoginItemBackup& b) { return b.id == record.id || b.originalPath == record.originalPath; });
        list.prepend(record);
    }
    writeIndex(list, decoded);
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
            fs::remove(pathFromUtf8(record.backupPath), ec);
        }
    }
    bool decoded = false;
    QList<LoginItemBackup> list = readForWrite(decoded);
    QSet<QUuid> ids;
    for (const LoginItemBackup& r : records)
        ids.insert(r.id);
    list.removeIf([&](const LoginItemBackup& b) { return ids.contains(b.id); });
    writeIndex(list, decoded);
}

void removeBackup(const LoginItemBackup& record)
{
    removeBackups({ record });
}

QCoro::Task<RestoreResult> restore(LoginItemBackup record)
{
    const Path copy = pathFromUtf8(record.backupPath);
    const Path original = pathFromUtf8(record.originalPath);
    if (!present(copy))
        co_return RestoreResult { false, localized("备份文件不存在") };
    const auto target = serviceFolderOf(original);
    if (!isOwnCopy(record) || !target)
        co_return RestoreResult { false, localized("备份记录无效，已拒绝") };
    if (present(original))
        co_return RestoreResult { false, localized("目标位置已存在同名文件") };

    const QString o = Shell::quote(record.originalPath);
    const QString b = Shell::quote(record.backupPath);
    const QString parent = Shell::quote(QString::fromStdString(original.parent_path().native()));
    const bool asAdmin = linuxForm() ? target->machineWide
                                     : (record.originalPath.startsWith(QStringLiteral("/Library/"))
                                         || record.originalPath.startsWith(QStringLiteral("/private/")));
    if (asAdmin) {
        QString command;
        if (linuxForm()) {
            const QString s = Shell::quote(toolCommand(QStringLiteral("systemctl")).program);
            command = QStringLiteral("mkdir -p -- ") + parent + QStringLiteral(" && test ! -e ") + o
                + QStringLiteral(" && test ! -L ") + o + QStringLiteral(" && install -m 0644 -o root -g root -- ") + b
                + u' ' + o + QStringLiteral("; ") + s + QStringLiteral(" daemon-reload");
        } else {
            command = QStringLiteral("mkdir -p ") + parent + QStringLiteral("; /bin/cp ") + b + u' ' + o
                + QStringLiteral("; /usr/sbin/chown root:wheel ") + o + QStringLiteral("; /bin/chmod 644 ") + o;
        }
        const Shell::Result run
            = co_await Shell::runAdmin(command, localized("Quillotaver 需要管理员权限来恢复系统后台服务配置。"));
        // The line's status is that of its last part (the reload needs a running manager); the file decides.
        const bool back = linuxForm() ? run.status != -128 && isRegularFile(original) && sameBytes(copy, original)
                                      : run.status == 0;
        if (!back)
            co_return RestoreResult { false, run.output.isEmpty() ? localized("恢复失败") : run.output };
        removeBackup(record);
        co_return RestoreResult { true, std::nullopt };
    }

    QFuture<std::optional<QString>> put = QtConcurrent::run(ioPool(), [copy, original]() -> std::optional<QString> {
        std::error_code ec;
        fs::create_directories(original.parent_path(), ec);
        if (ec)
            return platform::errorReason(ec.value());
        fs::copy_file(copy, original, fs::copy_options::none, ec);
        if (ec)
            return platform::errorReason(ec.value());
        return std::nullopt;
    });
    const std::optional<QString> failure = co_await put;
    if (failure)
        co_return RestoreResult { false, *failure };
    if (linuxForm()) {
        QCoro::Task<Shell::Result> reload = runUserSystemctl({ QStringLiteral("daemon-reload") });
        co_await reload; // without a running user manager there is nothing to tell
    }
    removeBackup(record);
    co_return RestoreResult { true, std::nullopt };
}

} // namespace qv::LoginItems
