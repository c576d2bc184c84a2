#pragma once

#include "platform/PathText.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace qv::test {

// An HTTPS/1.1 server on 127.0.0.1 only, for tests, benchmarks and demos: one or more ports, served from a
// thread of its own so a client on the GUI thread meets real concurrency. Its certificate is made at start by
// OpenSSL (a throw-away authority and a leaf for 127.0.0.1); clients trust it through caFile(). Answers come
// from a route for the exact target as sent, else one for the decoded path, else from a folder, else 404. Every request
// is logged, and the server counts the requests received and not yet answered, keeping the peak.
class LoopbackHttps {
public:
    struct Route {
        int status = 200;
        QByteArray body;
        std::chrono::milliseconds delay { 0 }; // between the request's arrival and the answer
        QList<QPair<QByteArray, QByteArray>> headers; // extra response headers (Location, ...)
        QString file; // when set, the body is this file's content, streamed in chunks instead of `body`
    };
    struct Request {
        quint16 port = 0;
        QByteArray method;
        QByteArray target; // path and query as sent
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QString path() const; // decoded path without the query
    };

    explicit LoopbackHttps(int portCount = 1);
    ~LoopbackHttps();
    LoopbackHttps(const LoopbackHttps&) = delete;
    LoopbackHttps& operator=(const LoopbackHttps&) = delete;

    bool isListening() const;
    QList<quint16> ports() const;
    // https://127.0.0.1:<port>/<path> on the port of that index.
    QUrl url(const QString& path, int portIndex = 0) const;
    QString baseUrl(int portIndex = 0) const; // https://127.0.0.1:<port>
    QString caFile() const; // PEM of the authority, for QUILLOTAVER_CA_CERTS or curl --cacert

    void setRoute(const QString& path, Route route);
    void setRoute(const QString& path, int status, const QByteArray& body, std::chrono::milliseconds delay = {});
    void setDelayForAll(std::chrono::milliseconds delay); // added to every answer, routes and folder alike
    void serveFolder(const Path& folder); // GET of a regular file below it, streamed; never outside it

    QList<Request> requests() const;
    int openRequests() const;
    int peakOpenRequests() const;
    void clearLog(); // requests and peak

private:
    struct Shared;
    class Worker;
    std::shared_ptr<Shared> m_shared;
};

} // namespace qv::test
