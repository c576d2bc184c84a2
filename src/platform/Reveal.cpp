/*
 * Builds file URLs and hands them to the opener set by setOpener(), or to the desktop when none is
 * set. openPath() goes through fileUrl() to open(), which tries openQuietly() and calls
 * reportFailure() when that returns false. Both replaceable functions are guarded by
 * g_openerMutex.
 */
#include "platform/Reveal.h"

#include <QDesktopServices>

#include <mutex>

namespace qv::platform::Reveal {

namespace {

std::mutex g_openerMutex;
Opener g_opener;
FailureHandler g_failure;

} // namespace

QString toString(Outcome outcome)
{
    switch (outcome) {
    case Outcome::fileManager:
        return QStringLiteral("fileManager");
    case Outcome::parentOpened:
        return QStringLiteral("parentOpened");
    case Outcome::failed:
        return QStringLiteral("failed");
    }
    return {};
}

QUrl fileUrl(const Path& path)
{
    std::error_code ec;
    Path absolute = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
    if (ec)
        absolute = path;
    const std::string& bytes = absolute.native();
    // Works on raw bytes and leaves slashes as they are: "/a b%" becomes "/a%20b%25".
    const QByteArray encoded = QByteArray(bytes.data(), qsizetype(bytes.size())).toPercentEncoding("/");
    return QUrl::fromEncoded("file://" + encoded, QUrl::StrictMode);
}

void setOpener(Opener opener)
{
    std::scoped_lock lock(g_openerMutex);
    g_opener = std::move(opener);
}

void setFailureHandler(FailureHandler handler)
{
    std::scoped_lock lock(g_openerMutex);
    g_failure = std::move(handler);
}

void reportFailure(const QList<Path>& paths)
{
    // Copied under the lock but called after its release: std::mutex is not recursive, so a
    // handler that calls setFailureHandler() would otherwise deadlock.
    FailureHandler handler;
    {
        std::scoped_lock lock(g_openerMutex);
        handler = g_failure;
    }
    if (handler)
        handler(paths);
}

bool open(const QUrl& url)
{
    if (openQuietly(url))
        return true;
    // Reverses the encoding of fileUrl() as bytes, so a name that is not UTF-8 reaches the handler
    // unchanged.
    const QByteArray local = url.isLocalFile()
        ? QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())
        : url.toString().toUtf8();
    reportFailure({ Path(std::string(local.constData(), size_t(local.size()))) });
    return false;
}

bool openQuietly(const QUrl& url)
{
    Opener opener;
    {
        std::scoped_lock lock(g_openerMutex);
        opener = g_opener;
    }
    if (opener)
        return opener(url);
    return QDesktopServices::openUrl(url);
}

bool openPath(const Path& path)
{
    return open(fileUrl(path));
}

} // namespace qv::platform::Reveal
