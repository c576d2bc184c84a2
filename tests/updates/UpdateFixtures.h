#pragma once

// Shared pieces of the update tests: a loopback peer the checker trusts, fixture bundles and small feeds.
#include "core/AppFixtures.h"
#include "core/InstalledApp.h"
#include "support/LoopbackHttps.h"
#include "updates/AppUpdate.h"

#include <QByteArray>
#include <QTcpServer>

#include <qcoro/qcorotask.h>

namespace qv {

// QtTest's printer for a verdict.
inline char* toString(const AppUpdate::Status& s)
{
    const QString text = qv::toString(s.kind) + QLatin1Char(' ') + s.latest + QLatin1Char(' ') + s.reason
        + QLatin1Char(' ') + (s.url ? s.url->toString() : QStringLiteral("-")) + QLatin1Char(' ')
        + s.signature.value_or(QStringLiteral("-"));
    return qstrdup(text.toUtf8().constData());
}

} // namespace qv

namespace qv::test {

// Points the checker's trusted roots at the server's authority for the scope's life.
struct TrustLoopback {
    explicit TrustLoopback(const LoopbackHttps& server) { qputenv("QUILLOTAVER_CA_CERTS", server.caFile().toUtf8()); }
    ~TrustLoopback() { qunsetenv("QUILLOTAVER_CA_CERTS"); }
};

// ~/Applications/<name>.app with the given keys; the inventory's record of it.
inline InstalledApp bundleApp(TestTree& tree, const QString& name, const QByteArray& id, const QByteArray& version,
    const QByteArray& feed = {}, bool receipt = false)
{
    QList<QPair<QByteArray, QByteArray>> keys { { "CFBundleIdentifier", id }, { "CFBundleName", name.toUtf8() } };
    if (!version.isEmpty())
        keys.append({ "CFBundleShortVersionString", version });
    if (!feed.isEmpty())
        keys.append({ "SUFeedURL", feed });
    const Path bundle
        = makeBundle(tree, QStringLiteral("Applications/") + name + QStringLiteral(".app"), plistStrings(keys));
    if (receipt)
        tree.file(bundle / "Contents" / "_MASReceipt" / "receipt", QByteArray("receipt"));
    return InstalledApp::fromBundle(bundle).value();
}

inline QByteArray feedWith(const QByteArray& version, const QByteArray& extra = {})
{
    return "<?xml version=\"1.0\"?><rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><item><title>v</title>"
        + extra + "<enclosure url=\"https://127.0.0.1/pkg-" + version + ".zip\" sparkle:shortVersionString=\"" + version
        + "\" length=\"2048\" sparkle:edSignature=\"c2lnbmF0dXJl\" /></item></channel></rss>";
}

// A plain TCP listener on 127.0.0.1 that only counts who connects: proof that nothing was asked of it.
class ConnectionCounter : public QTcpServer {
public:
    ConnectionCounter() { listen(QHostAddress::LocalHost, 0); }
    int connections = 0;

protected:
    void incomingConnection(qintptr handle) override
    {
        ++connections;
        QTcpServer::incomingConnection(handle);
    }
};

} // namespace qv::test
