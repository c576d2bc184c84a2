#include "support/LoopbackHttps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace qv::test {

namespace {

// Copies the bytes out, because the pointer leads into the BIO's own buffer, which is gone after
// BIO_free.
QByteArray bioText(BIO* bio)
{
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(n));
}

struct Pem {
    QByteArray caCert;
    QByteArray leafCert;
    QByteArray leafKey;
};

// The context carries both certificates because some values are computed from them: "hash" comes
// from the subject's public key and "keyid" from the issuer's key identifier. The subject's key
// must therefore be set before this is called.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed whether or not it was added.
    X509_EXTENSION_free(ext);
    return ok;
}

// A null issuer makes the certificate its own issuer, and issuerKey must then be its own key. The
// caller frees the result; null means an extension or the signature failed.
X509* makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool authority)
{
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear the serial fits DER's signed integer in 16 bytes without a leading
    // zero: a first byte of 0xff becomes 0x7f.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    // Starting an hour in the past tolerates small clock differences; the end is seven days ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* self = issuer ? issuer : cert;
    // The authority needs this identifier too, since the leaf's authority key identifier is taken
    // from it.
    bool ok = addExtension(cert, self, NID_subject_key_identifier, "hash");
    if (authority) {
        ok = ok && addExtension(cert, self, NID_basic_constraints, "critical,CA:TRUE")
            && addExtension(cert, self, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(cert, self, NID_basic_constraints, "critical,CA:FALSE")
            && addExtension(cert, self, NID_key_usage, "critical,digitalSignature,keyEncipherment")
            && addExtension(cert, self, NID_ext_key_usage, "serverAuth")
            && addExtension(cert, self, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")
            && addExtension(cert, self, NID_authority_key_identifier, "keyid");
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    // X509_sign returns the signature's size, and 0 on failure.
    if (!ok || X509_sign(cert, issuerKey, EVP_sha256()) <= 0) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

// Each step runs only if the one before gave a result, so a failure falls through to the common
// cleanup and returns nothing.
std::optional<Pem> makePem()
{
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    EVP_PKEY* leafKey = EVP_EC_gen("P-256");
    X509* ca = caKey ? makeCert(caKey, "Quillotaver loopback authority", nullptr, caKey, true) : nullptr;
    X509* leaf = ca && leafKey ? makeCert(leafKey, "127.0.0.1", ca, caKey, false) : nullptr;
    std::optional<Pem> out;
    if (leaf) {
        Pem pem;
        BIO* a = BIO_new(BIO_s_mem());
        BIO* b = BIO_new(BIO_s_mem());
        BIO* c = BIO_new(BIO_s_mem());
        // No cipher is passed, so the key is written unencrypted and can be loaded without a
        // passphrase.
        if (PEM_write_bio_X509(a, ca) && PEM_write_bio_X509(b, leaf)
            && PEM_write_bio_PrivateKey(c, leafKey, nullptr, nullptr, 0, nullptr, nullptr)) {
            pem.caCert = bioText(a);
            pem.leafCert = bioText(b);
            pem.leafKey = bioText(c);
            out = pem;
        }
        BIO_free(a);
        BIO_free(b);
        BIO_free(c);
    }
    // These free functions accept null, so one cleanup serves both success and failure.
    X509_free(leaf);
    X509_free(ca);
    EVP_PKEY_free(leafKey);
    EVP_PKEY_free(caKey);
    return out;
}

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// The query is cut before decoding, so an encoded %3F stays in the path: "/a%20b?x=1" gives "/a
// b".
QString LoopbackHttps::Request::path() const
{
    const qsizetype q = target.indexOf('?');
    return QUrl::fromPercentEncoding(q < 0 ? target : target.left(q));
}

// The lock guards the fields from routes to ports. The directory, file name, thread and worker
// pointer are set up by the constructor and used without it. A request counts as open from the
// moment it is parsed until its delay has passed.
struct LoopbackHttps::Shared {
    mutable QMutex lock;
    QHash<QString, Route> routes;
    std::optional<QString> folder;
    std::chrono::milliseconds extraDelay { 0 };
    QList<Request> log;
    int open = 0;
    int peak = 0;

    QList<quint16> ports;
    QTemporaryDir dir;
    QString caFile;
    QThread thread;
    Worker* worker = nullptr;
};

// Lives on the server thread; owns the listening servers and their connections.
class LoopbackHttps::Worker : public QObject {
public:
    Worker(Shared* shared)
        : m_shared(shared)
    { }

    // Must run on the server thread, so that the servers and their sockets belong to it. Port 0
    // lets the system pick a free port. On failure, ports already opened stay in the list for the
    // constructor to clear.
    bool start(int portCount, const Pem& pem)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(pem.leafCert, QSsl::Pem));
        config.setPrivateKey(QSslKey(pem.leafKey, QSsl::Ec, QSsl::Pem));
        // Clients are not asked for a certificate of their own.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        for (int i = 0; i < portCount; ++i) {
            auto* server = new QSslServer(this);
            server->setSslConfiguration(config);
            server->setMaxPendingConnections(1000);
            connect(server, &QTcpServer::pendingConnectionAvailable, this, [this, server] { accept(server); });
            if (!server->listen(QHostAddress::LocalHost, 0))
                return false;
            QMutexLocker locked(&m_shared->lock);
            m_shared->ports.append(server->serverPort());
        }
        return true;
    }

private:
    // The buffer holds bytes not yet parsed. While busy is set, an answer is pending or a file is
    // being streamed, and further requests wait in the buffer.
    struct Connection {
        QByteArray buffer;
        bool busy = false;
    };

    void accept(QSslServer* server)
    {
        while (QTcpSocket* next = server->nextPendingConnection()) {
            auto* socket = static_cast<QSslSocket*>(next);
            auto state = std::make_shared<Connection>();
            connect(socket, &QIODevice::readyRead, this, [this, socket, state] {
                state->buffer += socket->readAll();
                serveNext(socket, state);
            });
            connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            // Data that arrived before the connection to readyRead was made may not be signalled
            // again, so it is read here.
            if (socket->bytesAvailable() > 0) {
                state->buffer += socket->readAll();
                serveNext(socket, state);
            }
        }
    }

    // Answers the first complete request in the buffer, one at a time per connection.
    void serveNext(QSslSocket* socket, const std::shared_ptr<Connection>& state)
    {
        // Pipelined requests are answered in order this way: the timer or the file pump calls back
        // here once the current answer is written.
        if (state->busy)
            return;
        const qsizetype end = state->buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = state->buffer.left(end);
        state->buffer.remove(0, end + 4);
        const QList<QByteArray> lines = head.split('\n');
        Request request;
        request.port = socket->localPort();
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A request body is read and dropped.
        const qsizetype length = request.headers.value("content-length").toLongLong();
        state->buffer.remove(0, qMin<qsizetype>(length, state->buffer.size()));

        Route route;
        std::chrono::milliseconds extra;
        {
            // Logging, counting and choosing the route share one lock. The route is copied, so a
            // later setRoute() does not change an answer already waiting.
            QMutexLocker locked(&m_shared->lock);
            m_shared->log.append(request);
            // With two requests open and a peak of 2, a third makes both 3.
            m_shared->peak = qMax(m_shared->peak, ++m_shared->open);
            extra = m_shared->extraDelay;
            route = answerFor(request);
        }
        state->busy = true;
        // The client may hang up during the delay and the socket be deleted. The open count is
        // lowered before that check, so a dropped connection does not leave it too high.
        QPointer<QSslSocket> alive(socket);
        const bool head_only = request.method == "HEAD";
        QTimer::singleShot(route.delay + extra, this, [this, alive, state, route, head_only] {
            {
                QMutexLocker locked(&m_shared->lock);
                --m_shared->open;
            }
            state->busy = false;
            if (!alive)
                return;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + reasonOf(route.status) + "\r\n";
            const bool bodyless = route.status == 304 || route.status == 204;
            // A HEAD answer still states the length the body would have, though no body follows.
            const qint64 length = route.file.isEmpty() ? route.body.size() : QFileInfo(route.file).size();
            if (!bodyless)
                out += "Content-Length: " + QByteArray::number(length) + "\r\n";
            for (const auto& [name, value] : route.headers)
                out += name + ": " + value + "\r\n";
            out += "\r\n";
            alive->write(out);
            if (!head_only && !bodyless) {
                // streamFile() goes on to the next request itself after the last chunk, so
                // serveNext() must not run here.
                if (!route.file.isEmpty())
                    return streamFile(alive, state, route.file);
                alive->write(route.body);
            }
            serveNext(alive, state);
        });
    }

    // Writes the file as the socket takes it, so a large body never sits in memory whole; the next request on
    // the connection waits for the last chunk.
    void streamFile(QSslSocket* socket, const std::shared_ptr<Connection>& state, const QString& path)
    {
        // Starting from an empty queue, about four reads of 1 MiB reach the 4 MiB mark; the loop
        // then stops until the socket reports encrypted bytes written.
        constexpr qint64 chunkBytes = 1 << 20;
        constexpr qint64 highWater = 4 << 20;
        auto file = std::make_shared<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) {
            socket->disconnectFromHost(); // the length is promised already
            return;
        }
        state->busy = true;
        // The pump has to cut its own signal connection, whose handle exists only after connect(),
        // so both share a holder that is filled in afterwards.
        auto pumping = std::make_shared<QMetaObject::Connection>();
        auto pump = [this, socket, state, file, pumping] {
            while (socket->bytesToWrite() + socket->encryptedBytesToWrite() < highWater) {
                const QByteArray chunk = file->read(chunkBytes);
                if (chunk.isEmpty()) {
                    // Disconnected before the next request is served, so that later writes on this
                    // socket do not wake a finished pump.
                    QObject::disconnect(*pumping);
                    state->busy = false;
                    serveNext(socket, state);
                    return;
                }
                socket->write(chunk);
            }
        };
        *pumping = connect(socket, &QSslSocket::encryptedBytesWritten, this, pump);
        // The first call starts the flow, as no write signal comes before something is written. It
        // follows connect() because a short file may end within this call and needs the handle.
        pump();
    }

    // Under the lock.
    Route answerFor(const Request& request) const
    {
        // The raw target is tried first, then the decoded path without its query, then the folder.
        // A route "/a?x=1" thus answers that query alone, while "/a" answers "/a?x=2" as well.
        const QString path = request.path();
        if (auto it = m_shared->routes.constFind(QString::fromLatin1(request.target)); it != m_shared->routes.cend())
            return *it;
        if (auto it = m_shared->routes.constFind(path); it != m_shared->routes.cend())
            return *it;
        if (m_shared->folder) {
            // Cleaning turns "/a/../b" into "/b"; a path that still has a ".." part afterwards
            // gets the 404.
            const QString clean = QDir::cleanPath(QStringLiteral("/") + path);
            if (!clean.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
                const QString file = *m_shared->folder + clean;
                const QFileInfo info(file);
                if (info.isFile() && info.isReadable())
                    return Route { 200, {}, {}, {}, file };
            }
        }
        return Route { 404, "not found\n", {}, {} };
    }

    Shared* m_shared;
};

// An early return leaves the port list empty, which isListening() reports as false.
LoopbackHttps::LoopbackHttps(int portCount)
    : m_shared(std::make_shared<Shared>())
{
    const std::optional<Pem> pem = makePem();
    if (!pem || !m_shared->dir.isValid())
        return;
    m_shared->caFile = m_shared->dir.filePath(QStringLiteral("loopback-ca.pem"));
    QFile ca(m_shared->caFile);
    if (!ca.open(QIODevice::WriteOnly) || ca.write(pem->caCert) != pem->caCert.size())
        return;
    ca.close();
    m_shared->thread.setObjectName(QStringLiteral("loopback-https"));
    // The thread must be running before the blocking call below, which waits for its event loop.
    m_shared->thread.start();
    // Created without a parent, because Qt does not move an object that has one to another thread.
    m_shared->worker = new Worker(m_shared.get());
    m_shared->worker->moveToThread(&m_shared->thread);
    bool started = false;
    // Blocking keeps the captured locals alive during the call and makes the ports known when the
    // constructor returns.
    QMetaObject::invokeMethod(
        m_shared->worker, [&] { started = m_shared->worker->start(portCount, *pem); }, Qt::BlockingQueuedConnection);
    // A partial start counts as none: if the second of two ports fails, the first is dropped from
    // the list too.
    if (!started) {
        QMutexLocker locked(&m_shared->lock);
        m_shared->ports.clear();
    }
}

LoopbackHttps::~LoopbackHttps()
{
    if (m_shared->worker) {
        Worker* worker = m_shared->worker;
        // The worker is deleted on its own thread, where its servers, sockets and timers live.
        // This has to precede quit(), since without an event loop the blocking call would not
        // return.
        QMetaObject::invokeMethod(
            worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    }
    m_shared->thread.quit();
    m_shared->thread.wait();
}

bool LoopbackHttps::isListening() const
{
    QMutexLocker locked(&m_shared->lock);
    return !m_shared->ports.isEmpty();
}

QList<quint16> LoopbackHttps::ports() const
{
    QMutexLocker locked(&m_shared->lock);
    return m_shared->ports;
}

QString LoopbackHttps::baseUrl(int portIndex) const
{
    // An index out of range gives port 0 instead of failing.
    return QStringLiteral("https://127.0.0.1:%1").arg(ports().value(portIndex));
}

QUrl LoopbackHttps::url(const QString& path, int portIndex) const
{
    return QUrl(baseUrl(portIndex) + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path));
}

QString LoopbackHttps::caFile() const
{
    // Needs no lock, as the name is written only in the constructor.
    return m_shared->caFile;
}

void LoopbackHttps::setRoute(const QString& path, Route route)
{
    QMutexLocker locked(&m_shared->lock);
    m_shared->routes.insert(path, std::move(route));
}

void LoopbackHttps::setRoute(const QString& path, int status, const QByteArray& body, std::chrono::milliseconds delay)
{
    setRoute(path, Route { status, body, delay, {} });
}

// Added to each route's own delay, for requests parsed from now on: a 50 ms route with 100 ms here
// answers after 150 ms. Timers already running keep their time.
void LoopbackHttps::setDelayForAll(std::chrono::milliseconds delay)
{
    QMutexLocker locked(&m_shared->lock);
    m_shared->extraDelay = delay;
}

void LoopbackHttps::serveFolder(const Path& folder)
{
    QMutexLocker locked(&m_shared->lock);
    m_shared->folder = QFile::decodeName(QByteArray::fromStdString(folder.native()));
}

QList<LoopbackHttps::Request> LoopbackHttps::requests() const
{
    QMutexLocker locked(&m_shared->lock);
    return m_shared->log;
}

int LoopbackHttps::openRequests() const
{
    QMutexLocker locked(&m_shared->lock);
    return m_shared->open;
}

int LoopbackHttps::peakOpenRequests() const
{
    QMutexLocker locked(&m_shared->lock);
    return m_shared->peak;
}

void LoopbackHttps::clearLog()
{
    QMutexLocker locked(&m_shared->lock);
    m_shared->log.clear();
    // Requests still waiting count towards the new peak, so with two open it restarts at 2, not 0.
    m_shared->peak = m_shared->open;
}

} // namespace qv::test
