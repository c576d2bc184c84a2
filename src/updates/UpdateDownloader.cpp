#include "updates/UpdateDownloader.h"

#include "core/Format.h"
#include "core/TaskPool.h"
#include "platform/Digest.h"
#include "platform/NewFiles.h"
#include "platform/Profile.h"
#include "platform/PropertyList.h"
#include "platform/linux/DesktopEntry.h"
#include "updates/StoreLookup.h"
#include "updates/SystemSources.h"
#include "updates/UpdateChecker.h"

#include <QFile>
#include <QNetworkReply>
#include <QUuid>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <cerrno>
#include <functional>
#include <memory>

namespace qv::UpdateDownloader {

namespace {

constexpr char notHttps[] = "更新包下载链接不是 HTTPS，已拒绝下载";
constexpr char transferFailed[] = "下载失败";
constexpr char missingKey[] = "{0} 的更新包带签名，但应用内缺少公钥，无法校验";
constexpr char badSignature[] = "{0} 的更新包签名校验未通过，已删除";
constexpr char cannotWrite[] = "无法写入下载目录";
constexpr char cannotWriteBeside[] = "无法写入 {0} 所在的文件夹";
constexpr char badDigest[] = "{0} 的新版本校验未通过，已删除";

constexpr qint64 readBufferBytes = 4 * 1024 * 1024; // what the transfer may hold before the file takes it
constexpr unsigned partMode = 0600;
constexpr int ed25519KeyBytes = 32;
constexpr int ed25519SignatureBytes = 64;

std::function<void(const Path&)>& beforeMove()
{
    static std::function<void(const Path&)> hook;
    return hook;
}

// The temporary file of one download, removed when it goes unless it was moved into place.
class PartFile {
public:
    static std::unique_ptr<PartFile> create(const Path& folder)
    {
        for (int attempt = 0; attempt < 8; ++attempt) {
            const QString name = QString::fromLatin1(partPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces)
                + QString::fromLatin1(partSuffix);
            const Path path = folder / name.toStdString();
            const int fd = platform::NewFiles::createExclusive(path, partMode);
            if (fd == -EEXIST)
                continue;
            if (fd < 0)
                return nullptr;
            auto part = std::unique_ptr<PartFile>(new PartFile(path));
            if (!part->m_file.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
                platform::NewFiles::closeDescriptor(fd);
                return nullptr;
            }
            return part;
        }
        return nullptr;
    }
    ~PartFile()
    {
        m_file.close();
        if (!m_moved) {
            std::error_code ec;
            std::filesystem::remove(m_path, ec); // a failing removal leaves nothing more to do
        }
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    QFile& file() { return m_file; }
    const Path& path() const { return m_path; }
    void moved() { m_moved = true; }

private:
    explicit PartFile(Path path)
        : m_path(std::move(path))
    { }

    Path m_path;
    QFile m_file;
    bool m_moved = false;
};

// Standard base64 and nothing else: no line breaks, spaces or characters outside the alphabet.
std::optional<QByteArray> strictBase64(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x7f)
            return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

// One verification over a mapping of the whole file: Ed25519 needs the whole message at once, and the
// mapping spares a second copy of a large package.
bool verifyMapped(QFile& file, const QString& signatureText, const QString& keyText)
{
    const std::optional<QByteArray> signature = strictBase64(signatureText);
    if (!signature || signature->size() != ed25519SignatureBytes)
        return false;
    const std::optional<QByteArray> key = strictBase64(keyText);
    if (!key || key->size() != ed25519KeyBytes)
        return false;
    const qint64 size = file.size();
    static const unsigned char empty = 0;
    const unsigned char* data = &empty;
    uchar* mapped = nullptr;
    if (size > 0) {
        mapped = file.map(0, size);
        if (!mapped)
            return false;
        data = mapped;
    }
    const bool ok = platform::verifyEd25519(*key, *signature, data, size_t(size));
    if (mapped)
        file.unmap(mapped);
    return ok;
}

// Streams a 200 answer into the file; false on a transfer error, another status, a failed write or a stop.
QCoro::Task<bool> transfer(QUrl link, QFile& out, Progress progress, ScanTokenPtr token)
{
    QNetworkReply* reply = UpdateChecker::updateNetwork().get(UpdateChecker::updateRequest(link, idleTimeout));
    // Bounded, so a file slower than the network holds the transfer back instead of filling memory.
    reply->setReadBufferSize(readBufferBytes);
    auto wrong = std::make_shared<bool>(false);
    // Queued: an abort here would finish the reply, and resume the awaiting frame, inside the reader's call.
    auto stop = [reply] {
        QMetaObject::invokeMethod(
            reply,
            [reply] {
                if (!reply->isFinished())
                    reply->abort();
            },
            Qt::QueuedConnection);
    };
    // Only while this frame awaits: the connections go before `out` does.
    auto drain = [reply, &out, wrong, token, stop] {
        if (*wrong)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if ((status.isValid() && status.toInt() != 200) || (token && token->cancelled())) {
            *wrong = true;
            stop();
            return;
        }
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(readBufferBytes);
            if (chunk.isEmpty())
                break;
            if (out.write(chunk) != chunk.size()) {
                *wrong = true;
                stop();
                return;
            }
        }
    };
    const QMetaObject::Connection reading = QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    QMetaObject::Connection reporting;
    if (progress)
        reporting = QObject::connect(reply, &QNetworkReply::downloadProgress, reply, progress);

    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    drain();
    QObject::disconnect(reading);
    QObject::disconnect(reporting);
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    co_return !*wrong && reply->error() == QNetworkReply::NoError && status.isValid() && status.toInt() == 200;
}

} // namespace

Result Result::saved(Path file)
{
    return Result { Kind::saved, std::move(file), QString() };
}

Result Result::rejected(QString message)
{
    return Result { Kind::rejected, Path(), std::move(message) };
}

Result Result::failed(QString message)
{
    return Result { Kind::failed, Path(), std::move(message) };
}

QString toString(Result::Kind kind)
{
    switch (kind) {
    case Result::Kind::saved:
        return QStringLiteral("saved");
    case Result::Kind::rejected:
        return QStringLiteral("rejected");
    case Result::Kind::failed:
        break;
    }
    return QStringLiteral("failed");
}

std::optional<QString> publicEDKey(const Path& app)
{
    std::optional<QString> key;
    if (app.extension() == ".app") {
        if (const auto info = platform::PropertyList::readDictionary(app / "Contents" / "Info.plist"))
            key = platform::PropertyList::text(*info, QStringLiteral("SUPublicEDKey"));
    } else if (app.extension() == ".desktop") {
        if (const auto entry = platform::DesktopEntry::read(app))
            key = entry->value(QString::fromLatin1(UpdateChecker::desktopPublicKeyKey));
    }
    if (!key || key->isEmpty())
        return std::nullopt;
    return key;
}

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20)
            return true;
    return false;
}

QString safeFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || hasControlCharacter(name))
        return QString::fromLatin1(fallbackName);
    return name;
}

QString linkFileName(const QUrl& link)
{
    // Cut at the last "/" as sent, then decoded: an encoded "/" stays inside the name, where it makes it unsafe.
    const QByteArray path = link.path(QUrl::FullyEncoded).toLatin1();
    return QUrl::fromPercentEncoding(path.mid(path.lastIndexOf('/') + 1));
}

Path downloadsFolder()
{
    return platform::expandTemplate(QStringLiteral("$XDG_DOWNLOAD_DIR"));
}

Path freeDestination(const Path& folder, const QString& name)
{
    const Path fileName = pathFromUtf8(name);
    Path destination = folder / fileName;
    std::string ext = fileName.extension().native();
    std::string base = fileName.stem().native();
    if (ext.size() <= 1) { // none, or a name ending in "."
        ext.clear();
        base = fileName.native();
    }
    std::error_code ec;
    // A dangling link holds its name too.
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(destination, ec)); ++n)
        destination = folder / (base + ' ' + std::to_string(n) + ext);
    return destination;
}

void setBeforeMoveForTesting(std::function<void(const Path&)> hook)
{
    beforeMove() = std::move(hook);
}

QCoro::Task<Result> downloadAppImage(AppUpdate update, Progress progress, ScanTokenPtr token)
{
    const InstalledApp& app = update.app;
    if (!update.status.url || update.status.url->scheme().toLower() != QLatin1String("https"))
        co_return Result::rejected(localized(notHttps));
    if (!update.source || update.source->newSha1.isEmpty())
        co_return Result::rejected(fill(localized(badDigest), { app.name }));
    const QUrl link = *update.status.url;
    const QString expected = update.source->newSha1;
    const Path folder = app.url.parent_path();
    std::unique_ptr<PartFile> part = PartFile::create(folder);
    if (!part)
        co_return Result::failed(fill(localized(cannotWriteBeside), { app.name }));

    const bool received = co_await transfer(link, part->file(), std::move(progress), std::move(token));
    if (!received)
        co_return Result::failed(localized(transferFailed));
    const Path partPath = part->path();
    QFuture<std::optional<QString>> hashing
        = QtConcurrent::run(ioPool(), [partPath] { return SystemSources::fileSha1(partPath); });
    const std::optional<QString> digest = co_await hashing;
    if (!digest || *digest != expected)
        co_return Result::rejected(fill(localized(badDigest), { app.name }));

    const Path destination = freeDestination(folder, safeFileName(linkFileName(link)));
    if (beforeMove())
        beforeMove()(destination);
    // A plain file's mode: the new version is not made runnable here.
    const int fd = int(part->file().handle());
    if (platform::NewFiles::setMode(fd, platform::NewFiles::defaultFileMode()) != 0)
        co_return Result::failed(fill(localized(cannotWriteBeside), { app.name }));
    if (platform::NewFiles::renameNoReplace(part->path(), destination, false) != 0)
        co_return Result::failed(fill(localized(cannotWriteBeside), { app.name }));
    part->moved();
    co_return Result::saved(destination);
}

QCoro::Task<Result> download(QUrl link, QString signature, AppUpdate update, Progress progress, ScanTokenPtr token)
{
    const InstalledApp& app = update.app;
    if (link.scheme().toLower() != QLatin1String("https"))
        co_return Result::rejected(localized(notHttps));

    // The folder is made, as a browser makes it, and proved writable before anything is transferred.
    const Path folder = downloadsFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::unique_ptr<PartFile> part = PartFile::create(folder);
    if (!part)
        co_return Result::failed(localized(cannotWrite));

    const bool received = co_await transfer(link, part->file(), std::move(progress), std::move(token));
    if (!received)
        co_return Result::failed(localized(transferFailed));

    const std::optional<QString> key = publicEDKey(app.url);
    if (!key)
        co_return Result::rejected(fill(localized(missingKey), { app.name }));
    QFile* file = &part->file();
    const QString publicKey = *key;
    // Off the GUI thread: hashing a large package takes a while. The file stays untouched here meanwhile. The
    // future is a named local: g++ 12 destroys a lambda's captures twice when it is a co_await temporary.
    QFuture<bool> verifying = QtConcurrent::run(
        ioPool(), [file, signature, publicKey] { return verifyMapped(*file, signature, publicKey); });
    const bool verified = co_await verifying;
    if (!verified)
        co_return Result::rejected(fill(localized(badSignature), { app.name }));

    const Path destination = freeDestination(folder, safeFileName(linkFileName(link)));
    if (beforeMove())
        beforeMove()(destination);
    // A plain document's mode: never an executable bit, whatever the package is.
    const int fd = int(part->file().handle());
    if (platform::NewFiles::setMode(fd, platform::NewFiles::defaultFileMode()) != 0)
        co_return Result::failed(localized(cannotWrite));
    if (platform::NewFiles::renameNoReplace(part->path(), destination, false) != 0)
        co_return Result::failed(localized(cannotWrite));
    part->moved();
    co_return Result::saved(destination);
}

} // namespace qv::UpdateDownloader
