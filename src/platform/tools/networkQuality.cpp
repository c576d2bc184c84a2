// networkQuality -c -M <seconds>: a throughput test against one server, printed as the other platform's JSON
// ({"dl_throughput": …, "ul_throughput": …} in bits per second). Parallel GETs of <server>/__down?bytes=N for up
// to 5 s, then parallel POSTs to <server>/__up for up to 5 s. A direction fails on an answer that is not 2xx, an
// HTML page, a redirect off the server's origin, a body longer than asked for, or nothing at all; both failing
// exit 1 with the reason on standard error.
//
// The server: QUILLOTAVER_SPEEDTEST_URL, else the standard defaults' "speedTestServer", else the profile's; only
// http and https are used.

#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "platform/tools/Subcommands.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace qv::tools {

namespace {

constexpr int streams = 4;
// Requests start small and double with each answer, so a slow link still completes some within the window and
// a fast one is not measured on request overhead.
constexpr qint64 firstDownload = 1'000'000;
constexpr qint64 largestDownload = 25'000'000;
constexpr qint64 firstUpload = 250'000;
constexpr qint64 largestUpload = 4'000'000;
constexpr int directionMs = 5000;

bool usableServer(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        && !url.host().isEmpty();
}

QUrl server()
{
    const QString fromEnvironment = qEnvironmentVariable("QUILLOTAVER_SPEEDTEST_URL");
    if (!fromEnvironment.isEmpty())
        return QUrl(fromEnvironment);
    if (const auto chosen = platform::DefaultsStore::standard().stringValue(QStringLiteral("speedTestServer"))) {
        const QUrl url(*chosen);
        if (usableServer(url))
            return url;
    }
    return QUrl(platform::Profile::current().speedTestServer);
}

QUrl endpoint(const QUrl& base, const QString& name)
{
    QUrl url = base;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + name);
    return url;
}

QSslConfiguration sslConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QString file = qEnvironmentVariable("QUILLOTAVER_CA_CERTS");
    if (!file.isEmpty())
        config.addCaCertificates(
            QSslCertificate::fromPath(file, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString));
    return config;
}

// One direction: as many requests as fit in the window on `streams` connections; the bytes that moved, or
// the reason none counted.
struct Direction {
    qint64 bytes = 0;
    double seconds = 0;
    QString failure;
    bool succeeded() const { return failure.isEmpty() && bytes > 0 && seconds > 0; }
    double bitsPerSecond() const { return succeeded() ? double(bytes) * 8.0 / seconds : 0.0; }
};

QString refusal(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && (status < 200 || status > 299))
        return QStringLiteral("the server answered %1").arg(status);
    if (reply->header(QNetworkRequest::ContentTypeHeader)
            .toString()
            .contains(QLatin1String("text/html"), Qt::CaseInsensitive))
        return QStringLiteral("the server answered with a web page");
    return {};
}

Direction measure(QNetworkAccessManager& manager, const QUrl& base, bool upload)
{
    Direction d;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    bool closing = false;
    QHash<QNetworkReply*, qint64> moved; // bytes of each request so far
    qint64 finishedBytes = 0;
    int open = 0;
    int answered = 0;
    qint64 size = upload ? firstUpload : firstDownload;

    std::function<void()> launch = [&] {
        if (closing || clock.elapsed() >= directionMs)
            return;
        const qint64 asked = size;
        QUrl url = base;
        if (!upload)
            url.setQuery(QStringLiteral("bytes=%1").arg(asked));
        QNetworkRequest request(url);
        request.setSslConfiguration(sslConfiguration());
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        request.setTransferTimeout(directionMs);
        QNetworkReply* reply;
        if (upload) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
            reply = manager.post(request, QByteArray(asked, '\0'));
            QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                [&moved, reply](qint64 sent, qint64) { moved[reply] = sent; });
        } else {
            reply = manager.get(request);
            QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&, reply, asked] {
                const QString why = refusal(reply);
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                if (!why.isEmpty())
                    d.failure = why;
                else if (length.isValid() && length.toLongLong() > asked)
                    d.failure = QStringLiteral("the server sent more than was asked for");
                if (!d.failure.isEmpty())
                    reply->abort();
            });
            QObject::connect(reply, &QNetworkReply::readyRead, reply, [&, reply, asked] {
                moved[reply] += reply->readAll().size();
                if (moved[reply] > asked) {
                    d.failure = QStringLiteral("the server sent more than was asked for");
                    reply->abort();
                }
            });
        }
        ++open;
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
            --open;
            if (d.failure.isEmpty() && !closing) {
                if (reply->error() != QNetworkReply::NoError) {
                    d.failure = reply->errorString();
                } else if (const QString why = refusal(reply); !why.isEmpty()) {
                    d.failure = why;
                } else {
                    finishedBytes += moved.value(reply);
                    ++answered;
                    size = std::min(size * 2, upload ? largestUpload : largestDownload);
                }
            }
            moved.remove(reply);
            reply->deleteLater();
            if (!d.failure.isEmpty())
                closing = true;
            if (closing && open == 0)
                loop.quit();
            else
                launch();
        });
    };

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        closing = true;
        d.seconds = double(clock.nsecsElapsed()) / 1e9;
        // What the unfinished requests moved within the window counts too.
        for (auto it = moved.cbegin(); it != moved.cend(); ++it)
            finishedBytes += it.value();
        moved.clear();
        const QList<QNetworkReply*> replies = manager.findChildren<QNetworkReply*>();
        for (QNetworkReply* r : replies)
            r->abort();
        if (open == 0)
            loop.quit();
    });
    deadline.start(directionMs);
    for (int i = 0; i < streams; ++i)
        launch();
    if (open > 0)
        loop.exec();
    if (d.seconds == 0)
        d.seconds = double(clock.nsecsElapsed()) / 1e9;
    d.bytes = finishedBytes;
    // Bytes that no answer acknowledged do not make a working server.
    if (d.failure.isEmpty() && (d.bytes == 0 || answered == 0))
        d.failure = QStringLiteral("the server did not answer in time");
    return d;
}

} // namespace

int networkQuality(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    bool ok = arguments.contains(QLatin1String("-c"));
    for (qsizetype i = 0; ok && i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("-c"))
            continue;
        if (arguments[i] == QLatin1String("-M") && i + 1 < arguments.size()) {
            arguments[++i].toInt(&ok);
            continue;
        }
        ok = false;
    }
    if (!ok) {
        err << "usage: networkQuality -c [-M <seconds>]\n";
        return usageStatus;
    }
    const QUrl base = server();
    if (!usableServer(base)) {
        err << "networkQuality: the speed-test server is not an http or https address\n";
        return 1;
    }
    QNetworkAccessManager manager;
    const Direction dl = measure(manager, endpoint(base, QStringLiteral("__down")), false);
    const Direction ul = measure(manager, endpoint(base, QStringLiteral("__up")), true);
    if (!dl.succeeded() && !ul.succeeded()) {
        err << "networkQuality: " << dl.failure << "; " << ul.failure << '\n';
        return 1;
    }
    const QJsonObject result { { "dl_throughput", dl.bitsPerSecond() }, { "ul_throughput", ul.bitsPerSecond() } };
    out << QJsonDocument(result).toJson(QJsonDocument::Compact) << '\n';
    return 0;
}

} // namespace qv::tools

QV_SYS_MODULE_ENTRY(networkQuality)
