/*
 * Runs a loopback HTTPS server first as a separate tool process serving a folder, then as an
 * in-process object with set routes, and checks what clients get back. In both cases the client
 * adds the certificate file the server names to its trusted ones before connecting. The tool's
 * port and certificate path must be read from its output before a request can be made. The
 * in-process case delays one reply so that two requests are open together and can be counted.
 */
#include "support/LoopbackHttps.h"
#include "support/TestMain.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>

using namespace qv;

namespace {

// Adds to the default certificates instead of replacing them, so normal verification stays on and
// accepts a server whose chain ends in this file.
QSslConfiguration trusting(const QString& caFile)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QSslCertificate::fromPath(caFile));
    return config;
}

// Sends the target byte for byte over a socket, because a URL class may tidy dot segments away
// before sending. A failed handshake returns a text that cannot start with "HTTP/1.1", so the
// callers' checks fail.
QByteArray rawGet(quint16 port, const QString& caFile, const QByteArray& target)
{
    QSslSocket socket;
    socket.setSslConfiguration(trusting(caFile));
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForEncrypted(5000))
        return "no handshake: " + socket.errorString().toUtf8();
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray out;
    while (!out.contains("\r\n\r\n") && socket.waitForReadyRead(5000))
        out += socket.readAll();
    return out;
}

} // namespace

class TestLoopbackHttps : public QObject {
    Q_OBJECT
private slots:
    void servesAFolderAsATool()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("feed.xml")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<rss/>");
        f.close();
        QFile secret(dir.filePath(QStringLiteral("../loopback-secret")));

        QProcess tool;
        tool.start(qEnvironmentVariable("QV_LOOPBACK_TOOL"), { dir.path() });
        QVERIFY(tool.waitForStarted());
        QByteArray out;
        // The output may arrive in pieces, so the loop counts line ends; it stops early when the
        // tool ends or is silent for ten seconds.
        while (out.count('\n') < 3 && tool.waitForReadyRead(10000))
            out += tool.readAllStandardOutput();
        const QList<QByteArray> lines = out.split('\n');
        QVERIFY2(lines.size() >= 3 && lines[0].startsWith("port "), out.constData());
        const quint16 port = lines[0].mid(5).toUShort();
        const QString ca = QString::fromUtf8(lines[1].mid(3));
        QCOMPARE(lines[2], "url https://127.0.0.1:" + QByteArray::number(port) + "/");

        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1/feed.xml").arg(port)));
        request.setSslConfiguration(trusting(ca));
        QNetworkReply* reply = network.get(request);
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("<rss/>"));
        reply->deleteLater();

        QVERIFY(rawGet(port, ca, "/../feed.xml").startsWith("HTTP/1.1 404"));
        // Goes up one level and back into the served folder by name, so the decoded path leads to
        // a file that exists: the 404 has to come from refusing the dots.
        QVERIFY(rawGet(port, ca, "/%2e%2e/" + QFileInfo(dir.path()).fileName().toUtf8() + "/feed.xml")
                    .startsWith("HTTP/1.1 404"));
        QVERIFY(rawGet(port, ca, "/").startsWith("HTTP/1.1 404")); // a folder is not served
        tool.kill();
        tool.waitForFinished();
    }

    void countsOpenRequests()
    {
        test::LoopbackHttps server;
        QVERIFY(server.isListening());
        server.setRoute(QStringLiteral("/slow"), 200, "ok", std::chrono::milliseconds(200));
        // The same path with a query has its own route, and the full target must win over the
        // plain path: 500 here, not the delayed 200.
        server.setRoute(QStringLiteral("/slow?exact=1"), 500, "exact");
        QSslSocket a, b;
        // Both handshakes finish before either request is written, so they cannot use up the 200
        // ms in which the requests must overlap.
        for (QSslSocket* s : { &a, &b }) {
            s->setSslConfiguration(trusting(server.caFile()));
            s->connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.ports()[0]);
            QVERIFY(s->waitForEncrypted(5000));
        }
        a.write("GET /slow HTTP/1.1\r\nHost: x\r\nUser-Agent: one\r\n\r\n");
        b.write("GET /slow?exact=1 HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(a.waitForBytesWritten(5000));
        QVERIFY(b.waitForBytesWritten(5000));
        QVERIFY(a.waitForReadyRead(5000));
        // Waits only if nothing has come yet, since waitForReadyRead waits for new data.
        if (!b.bytesAvailable())
            QVERIFY(b.waitForReadyRead(5000));
        QVERIFY(a.readAll().endsWith("\r\n\r\nok"));
        QVERIFY(b.readAll().startsWith("HTTP/1.1 500"));
        QCOMPARE(server.peakOpenRequests(), 2);
        QCOMPARE(server.openRequests(), 0);
        const auto log = server.requests();
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0].headers.value("user-agent"), QByteArray("one"));
        QCOMPARE(log[1].target, QByteArray("/slow?exact=1"));
        QCOMPARE(log[1].path(), QStringLiteral("/slow"));
    }
};

QV_TEST_MAIN_CORE(TestLoopbackHttps)
#include "test_loopback_https.moc"
