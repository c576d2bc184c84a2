/*
 * Finds out which version the store offers, from two sources. lookupAppStore asks the store's
 * lookup service over HTTPS, one country after another, through fetch and readAnswer;
 * loadStoreVersions reads the store's local database with sqlite3 and maps bundle identifiers to
 * versions. A version passed to lookupAppStore as localVersion takes the place of the service's,
 * but an answer from the service is still needed. Failures come back as none, an empty map or an
 * unknown verdict. Requests share one network manager, which belongs to the application's main
 * thread.
 */
#include "updates/StoreLookup.h"

#include "core/AppVersion.h"
#include "core/Shell.h"
#include "platform/Profile.h"
#include "platform/PropertyList.h"
#include "platform/ToolPaths.h"
#include "updates/VersionCompare.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <cmath>

namespace qv::UpdateChecker {

namespace {

// Seconds from the Unix epoch to the store's reference date, 2001-01-01 00:00 UTC.
constexpr qint64 referenceDateOffset = 978307200;
const QString standinToken = QStringLiteral("$QUILLOTAVER_STANDIN_ROOT");
// parseStoreVersions relies on this column order, and on sqlite3 separating columns with "|" by
// default. A row whose metadata lacks the version yields an empty middle column, which is skipped
// there.
const QString storeStatement = QStringLiteral(
    "select bundle_id, json_extract(metadata, "
    "'$.attributes.platformAttributes.osx.latestVersionInfo.versionDisplay'), timestamp from mapi_app_update "
    "where bundle_id is not null;");

} // namespace

// The manager is created on first use and must be used on the application's thread. QPointer turns
// null once the manager is deleted, so a later call under a new application object creates another
// instead of returning a dangling one.
QNetworkAccessManager& updateNetwork()
{
    static QPointer<QNetworkAccessManager> manager;
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        // Redirects are followed unless they lead from https down to http.
        manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        // Gone while the application is still whole: its connection thread closes its sockets against a live
        // application, and the wait for that thread ends before the application's teardown goes on.
        qAddPostRoutine([] { delete manager.data(); });
    }
    return *manager;
}

namespace {

// The system's roots plus the extra file's, read once per file name.
QSslConfiguration sslConfiguration()
{
    // The lock guards the two cached values below. The cache is keyed by the file's name, so a new
    // name is read again but new contents under the same name are not.
    static QMutex lock;
    static QString loadedFrom;
    static QList<QSslCertificate> extra;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QString file = qEnvironmentVariable("QUILLOTAVER_CA_CERTS");
    if (file.isEmpty())
        return config;
    QMutexLocker locked(&lock);
    if (file != loadedFrom) {
        // FixedString takes the path literally; characters such as "*" or "[" in it are no
        // wildcards.
        extra = QSslCertificate::fromPath(file, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        loadedFrom = file;
    }
    config.addCaCertificates(extra);
    return config;
}

// A value of another type counts as absent: a version sent as the number 3 gives none, not "3".
std::optional<QString> jsonText(const QJsonObject& object, const char* key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

std::optional<qint64> decimalText(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const qsizetype start = (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) ? 1 : 0;
    if (start == text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    return ok ? std::optional(v) : std::nullopt;
}

// The body as a lookup answer, or none for this country.
struct StoreAnswer {
    QString version;
    std::optional<QUrl> page;
    std::optional<QString> name;
    std::optional<QString> notes;
    std::optional<qint64> size;
};

// Only the first result counts, and only its version is required. An entry that is not an object
// converts to an empty one and so fails at the version. A bad link, size or note just leaves its
// own field unset.
std::optional<StoreAnswer> readAnswer(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue results = doc.object().value(QLatin1String("results"));
    if (!results.isArray() || results.toArray().isEmpty())
        return std::nullopt;
    const QJsonObject first = results.toArray().first().toObject();
    const std::optional<QString> version = jsonText(first, "version");
    if (!version)
        return std::nullopt;
    StoreAnswer a;
    a.version = *version;
    if (auto link = jsonText(first, "trackViewUrl")) {
        const QUrl page(*link, QUrl::StrictMode);
        if (page.isValid() && !link->isEmpty())
            a.page = page;
    }
    a.name = jsonText(first, "trackName");
    if (auto notes = jsonText(first, "releaseNotes")) {
        const QString trimmed = notes->trimmed();
        if (!trimmed.isEmpty())
            a.notes = trimmed;
    }
    if (auto size = jsonText(first, "fileSizeBytes"))
        a.size = decimalText(*size);
    return a;
}

} // namespace

// The transfer timeout starts anew whenever data moves, so it ends a stalled transfer but not a
// slow, steady one. Callers that need a bound on the whole transfer must add it, as fetch does.
QNetworkRequest updateRequest(const QUrl& url, std::chrono::milliseconds idle)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(int(idle.count()));
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Quillotaver/") + appShortVersion());
    request.setSslConfiguration(sslConfiguration());
    return request;
}

// Gives the body only for status 200 without a network error and within maxFetchBytes. The address
// is taken by value because the coroutine outlives the call that started it.
QCoro::Task<std::optional<QByteArray>> fetch(QUrl url)
{
    QNetworkReply* reply = updateNetwork().get(updateRequest(url, fetchIdleTimeout));
    // Shared with the reply's own handlers, which may run after this frame is gone.
    auto tooLarge = std::make_shared<bool>(false);
    // The declared length stops an oversized reply before its body arrives; the buffered count
    // covers replies that declare none or too little. Nothing reads from the reply until it has
    // finished, so bytesAvailable is the total so far. abort makes the reply finish, which also
    // resumes the wait below.
    auto overLimit = [reply, tooLarge] {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (reply->bytesAvailable() > maxFetchBytes || (declared.isValid() && declared.toLongLong() > maxFetchBytes)) {
            *tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, overLimit);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, overLimit);
    // With the reply as context, the timer's call is dropped once the reply is deleted.
    QTimer::singleShot(fetchTotalTimeout, reply, [reply] { reply->abort(); });

    // A finished signal emitted before the wait begins would be missed and the coroutine would
    // never resume.
    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    // Deletion waits for the event loop, so the reads below still have a live reply.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (*tooLarge || reply->error() != QNetworkReply::NoError || status != 200)
        co_return std::nullopt;
    QByteArray body = reply->readAll();
    if (body.size() > maxFetchBytes)
        co_return std::nullopt;
    co_return body;
}

// The order is the order of asking: a German locale gives de, cn, us, and an American one us, cn,
// without repeating us. A locale without a territory gives just cn and us.
QStringList lookupCountries(const QLocale& locale)
{
    QStringList out;
    if (locale.territory() != QLocale::AnyTerritory) {
        const QString code = QLocale::territoryToCode(locale.territory()).toLower();
        if (!code.isEmpty())
            out.append(code);
    }
    for (const QString& fallback : { QStringLiteral("cn"), QStringLiteral("us") })
        if (!out.contains(fallback))
            out.append(fallback);
    return out;
}

std::optional<QString> storeLookupBase()
{
    QString base;
    const QString root = qEnvironmentVariable("QUILLOTAVER_STANDIN_ROOT");
    if (!root.isEmpty())
        if (auto bytes = platform::PropertyList::readSmallFile(pathFromUtf8(root) / "appstore" / "lookup-base", 4096))
            base = QString::fromUtf8(*bytes).trimmed();
    if (base.isEmpty())
        base = platform::Profile::current().storeLookupBase;
    // lookupAppStore appends "/lookup", so trailing slashes would double up in the address.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return base;
}

std::optional<Path> storeDatabasePath()
{
    const QString templ = platform::Profile::current().storeDatabase;
    if (templ.isEmpty())
        return std::nullopt;
    // The token is replaced by the variable's value and the rest of the template is kept. Without
    // the variable there is no path at all, so the token never ends up in a file name.
    if (templ.startsWith(standinToken)) {
        const QString root = qEnvironmentVariable("QUILLOTAVER_STANDIN_ROOT");
        if (root.isEmpty())
            return std::nullopt;
        return pathFromUtf8(root + templ.mid(standinToken.size()));
    }
    return platform::expandTemplate(templ);
}

// The first country with a readable answer decides, even when it says the application is up to
// date; a failed fetch or an answer without a version moves on to the next. The parameters are
// copies because they must survive each wait.
QCoro::Task<AppUpdate> lookupAppStore(InstalledApp app, std::optional<QString> localVersion, QLocale locale)
{
    // Only the unreserved characters stand as they are, so an identifier can never add or change a query key.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(app.bundleID));
    if (encoded.isEmpty())
        co_return AppUpdate::unknown(app, "Bundle ID 无法查询");
    const std::optional<QString> base = storeLookupBase();
    for (const QString& country : lookupCountries(locale)) {
        if (!base)
            break;
        const QUrl address(
            *base + QStringLiteral("/lookup?bundleId=") + encoded + QStringLiteral("&country=") + country,
            QUrl::StrictMode);
        if (!address.isValid())
            continue;
        const std::optional<QByteArray> body = co_await fetch(address);
        if (!body)
            continue;
        const std::optional<StoreAnswer> answer = readAnswer(*body);
        if (!answer)
            continue;
        // The local version replaces only the version text; page, name, notes and size still come
        // from the answer. With 5.2 local, 5.1 answered and 5.1 installed, the result is 5.2
        // available.
        const QString latest = localVersion && !localVersion->isEmpty() ? *localVersion : answer->version;
        // Only a strictly newer version counts as an update: an installed 6.0 against a store's
        // 5.2 is up to date.
        if (compareVersions(latest, app.version) == 1)
            co_return AppUpdate { app, AppUpdate::Status::available(latest, answer->page, std::nullopt), answer->name,
                answer->notes, answer->size };
        co_return AppUpdate { app, AppUpdate::Status::upToDate(), answer->name, answer->notes, std::nullopt };
    }
    co_return AppUpdate::unknown(app, "App Store 未返回版本信息");
}

// Each line reads identifier|version|timestamp, cut at the first two bars. Lines with fewer bars
// or an empty version are skipped, and of several lines for one identifier the last one kept wins.
QHash<QString, QString> parseStoreVersions(const QString& output, double now)
{
    QHash<QString, QString> out;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype first = line.indexOf(QLatin1Char('|'));
        if (first < 0)
            continue;
        const qsizetype second = line.indexOf(QLatin1Char('|'), first + 1);
        if (second < 0)
            continue;
        const QString id = line.left(first);
        const QString version = line.mid(first + 1, second - first - 1);
        const QString stamp = line.mid(second + 1);
        if (version.isEmpty())
            continue;
        bool isNumber = false;
        const double when = stamp.trimmed() == stamp ? stamp.toDouble(&isNumber) : 0;
        // An entry exactly at the age limit stays, and one stamped in the future has a negative
        // age and stays too.
        if (isNumber && std::isfinite(when) && now - when > double(storeVersionMaxAgeSeconds))
            continue;
        out.insert(id, version);
    }
    return out;
}

QCoro::Task<QHash<QString, QString>> loadStoreVersions()
{
    const std::optional<Path> database = storeDatabasePath();
    // The error code keeps exists from throwing; a path that can't be examined counts as missing.
    std::error_code ec;
    if (!database || !std::filesystem::exists(*database, ec))
        co_return {};
    // The path and the statement are separate arguments, and -readonly keeps the query from
    // changing the store's database.
    const ToolCommand tool = toolCommand(QStringLiteral("sqlite3"),
        { QStringLiteral("-readonly"), QString::fromStdString(database->native()), storeStatement });
    // Bounded: one hung tool would otherwise hold every check of the run.
    const Shell::Result result = co_await Shell::run(tool.program, tool.arguments, storeDatabaseTimeoutSeconds);
    // A failed run gives nothing, even if it had already printed some rows.
    if (result.status != 0)
        co_return {};
    // The timestamps count from 2001, so the clock is moved to the same origin before ages are
    // taken: Unix time 1000000000 becomes 21692800.
    const double now = double(QDateTime::currentSecsSinceEpoch() - referenceDateOffset);
    co_return parseStoreVersions(result.output, now);
}

} // namespace qv::UpdateChecker
