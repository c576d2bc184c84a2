/*
 * Checks an appcast feed for a newer version and reports the answer as one signal with ready-made
 * text. checkForUpdates() reads the feed address, downloads the feed, passes it to
 * newestAppcastRelease() and compares the result with the running version through
 * compareVersions(). Once a request is under way, its outcome goes through finish(), which ends
 * the checking state.
 */
#include "shell/AppUpdater.h"

#include "core/Format.h"
#include "platform/DefaultsStore.h"
#include "shell/AppInfo.h"

#include <QNetworkReply>
#include <QXmlStreamReader>

namespace qv {

namespace {

constexpr int kFeedTimeoutMs = 15000;
// The parser sees at most 4 MiB of the feed; anything beyond that is not read.
constexpr qint64 kFeedLimitBytes = 4 * 1024 * 1024;

} // namespace

// Versions may be attributes of the enclosure or child elements of the item. For each field the
// first non-empty value wins, and namespace prefixes are ignored because name() gives the local
// name.
std::optional<AppcastRelease> newestAppcastRelease(const QByteArray& feed)
{
    QXmlStreamReader xml(feed);
    bool inItem = false;
    AppcastRelease release;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            if (name == QLatin1String("item")) {
                inItem = true;
            } else if (inItem && name == QLatin1String("enclosure")) {
                const QXmlStreamAttributes attrs = xml.attributes();
                for (const QXmlStreamAttribute& a : attrs) {
                    if (a.name() == QLatin1String("version") && release.version.isEmpty())
                        release.version = a.value().toString().trimmed();
                    else if (a.name() == QLatin1String("shortVersionString") && release.shortVersion.isEmpty())
                        release.shortVersion = a.value().toString().trimmed();
                }
            } else if (inItem && (name == QLatin1String("version") || name == QLatin1String("shortVersionString"))) {
                const bool isShort = name == QLatin1String("shortVersionString");
                // Reads on to the element's end tag. A nested element inside it counts as an
                // error, which makes the whole feed invalid.
                const QString text = xml.readElementText().trimmed();
                QString& slot = isShort ? release.shortVersion : release.version;
                if (slot.isEmpty())
                    slot = text;
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("item") && inItem) {
            break; // the first item is the newest
        }
    }
    // A cut-off document is accepted for what was read before the cut, since the size limit can
    // cause one. Other XML errors reject the feed.
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return std::nullopt;
    if (release.version.isEmpty() && release.shortVersion.isEmpty())
        return std::nullopt;
    // The caller compares shortVersion, so a feed that states only version "42" is compared as
    // "42".
    if (release.shortVersion.isEmpty())
        release.shortVersion = release.version;
    return release;
}

int compareVersions(const QString& a, const QString& b)
{
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    for (int i = 0; i < qMax(pa.size(), pb.size()); ++i) {
        // Missing segments count as 0, so "1.2" equals "1.2.0" and "2.0" comes before "2.0.1". A
        // segment that is not a number also counts as 0.
        const qint64 x = i < pa.size() ? pa[i].toLongLong() : 0;
        const qint64 y = i < pb.size() ? pb[i].toLongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

AppUpdater& AppUpdater::shared()
{
    static AppUpdater instance;
    return instance;
}

AppUpdater::AppUpdater(QObject* parent)
    : QObject(parent)
{ }

void AppUpdater::finish(Outcome outcome, const QString& message)
{
    // Cleared before the signal, so a receiver can start another check straight away.
    m_checking = false;
    emit checkFinished(outcome, message);
}

void AppUpdater::checkForUpdates()
{
    // A call during a running check is ignored and gets no answer of its own.
    if (m_checking)
        return;
    const QUrl feed(platform::DefaultsStore::standard().stringValue(QStringLiteral("appcastURL")).value_or(QString()));
    if (!feed.isValid() || (feed.scheme() != QLatin1String("https") && feed.scheme() != QLatin1String("http"))) {
        // Sent before checkForUpdates() returns, so receivers must be connected beforehand.
        emit checkFinished(Outcome::noFeed, localized("未设置更新地址，无法检查更新"));
        return;
    }
    m_checking = true;
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        // A stalled transfer is aborted and then arrives below as a reply error.
        m_network->setTransferTimeout(kFeedTimeoutMs);
    }
    QNetworkReply* reply = m_network->get(QNetworkRequest(feed));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            finish(Outcome::failed, fill(localized("检查更新失败：{0}"), { reply->errorString() }));
            return;
        }
        const std::optional<AppcastRelease> newest = newestAppcastRelease(reply->read(kFeedLimitBytes));
        if (!newest) {
            finish(Outcome::failed, localized("检查更新失败：更新源格式不正确"));
            return;
        }
        if (compareVersions(newest->shortVersion, appShortVersion()) > 0)
            finish(Outcome::newerAvailable,
                fill(localized("发现新版本 {0}（当前 {1}）"), { newest->shortVersion, appShortVersion() }));
        else
            finish(Outcome::upToDate, fill(localized("已是最新版本（{0}）"), { appShortVersion() }));
    });
}

} // namespace qv
