// bench_update_check: 60 fixture bundles whose feeds answer after 200 ms, checked by checkAll, against curl
// fetching the same 60 feeds six at a time in the same run. Prints both wall times, their ratio and the peak
// of open requests each reached. --inventory checks this machine's installed applications instead and prints
// every verdict (only loopback peers are ever asked). Then the cost of hostile version texts: one comparison of
// texts with long runs of combining marks at doubling lengths (linear: each line about twice the last), and an
// appcast at the 8 MiB cap full of long versions, read and its best item chosen; --versions prints only that.
#include "core/AppFixtures.h"
#include "core/InstalledApp.h"
#include "platform/Profile.h"
#include "support/LoopbackHttps.h"
#include "support/TestTree.h"
#include "updates/AppcastParser.h"
#include "updates/UpdateChecker.h"
#include "updates/VersionCompare.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

using namespace qv;

namespace {

constexpr int appCount = 60;
constexpr int portCount = 3;
constexpr std::chrono::milliseconds feedDelay { 200 };

QByteArray feed(int i)
{
    return "<?xml version=\"1.0\"?><rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
           "<item><title>Version 2.0</title><description>Release &lt;b&gt;notes&lt;/b&gt; of application "
        + QByteArray::number(i)
        + "</description><enclosure url=\"https://127.0.0.1/app.zip\" sparkle:shortVersionString=\"2.0\" "
          "length=\"1048576\" /></item><item><enclosure sparkle:shortVersionString=\"1.0\" /></item></channel></rss>";
}

QString verdict(const AppUpdate& u)
{
    switch (u.status.kind) {
    case AppUpdate::Status::Kind::available:
        return QStringLiteral("有新版本 ") + u.status.latest;
    case AppUpdate::Status::Kind::upToDate:
        return QStringLiteral("已是最新");
    case AppUpdate::Status::Kind::unknown:
        break;
    }
    return QStringLiteral("无法检查：") + u.status.reason;
}

bool loopback(const QUrl& url)
{
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

int inventory()
{
    const QList<InstalledApp> apps = InstalledApp::scanInstalled();
    QList<InstalledApp> checked;
    for (const InstalledApp& app : apps) {
        const std::optional<QUrl> feedUrl = UpdateChecker::feedURL(app);
        const std::optional<QString> base = UpdateChecker::storeLookupBase();
        const bool store = std::filesystem::exists(UpdateChecker::storeReceipt(app));
        if ((feedUrl && !loopback(*feedUrl)) || (!feedUrl && store && base && !loopback(QUrl(*base)))) {
            std::printf("%-40s %-16s 未检查：更新源不在本机（只访问 127.0.0.1）\n", qPrintable(app.name),
                qPrintable(app.version));
            continue;
        }
        checked.append(app);
    }
    QElapsedTimer clock;
    clock.start();
    const QList<AppUpdate> results = QCoro::waitFor(UpdateChecker::checkAll(checked));
    int counts[3] = {};
    for (const AppUpdate& u : results) {
        ++counts[u.sortRank()];
        std::printf("%-40s %-16s %s\n", qPrintable(u.app.name), qPrintable(u.app.version), qPrintable(verdict(u)));
    }
    std::printf("\n%lld applications, %d checked in %.2f s: %d with updates, %d up to date, %d not checkable\n",
        qlonglong(apps.size()), int(checked.size()), clock.nsecsElapsed() / 1e9, counts[0], counts[1], counts[2]);
    return 0;
}

} // namespace

QString combiningMarks(int count)
{
    QString marks;
    marks.reserve(count);
    for (int i = 0; i < count; ++i)
        marks += QChar(i % 2 ? u'\u0301' : u'\u0316'); // two classes, so canonical order must reorder them
    return marks;
}

void versionCost()
{
    std::printf("version texts\n");
    for (int n : { 20000, 40000, 80000, 160000 }) {
        const QString base = QStringLiteral("1.0a") + combiningMarks(n);
        QElapsedTimer t;
        t.start();
        const int order = UpdateChecker::compareVersions(base + u'b', base + u'c');
        std::printf("  compare two texts of %6d combining marks  %9.2f ms  (%d)\n", n, t.nsecsElapsed() / 1e6, order);
    }
    // Items alternate a version just within the bound and one far past it.
    const QByteArray within
        = QStringLiteral("2.0a%1").arg(combiningMarks(AppcastParser::maxVersionLength - 8)).toUtf8();
    const QByteArray past = QStringLiteral("2.0a%1").arg(combiningMarks(20000)).toUtf8();
    QByteArray doc = "<rss><channel>";
    int written = 0;
    while (doc.size() < 8 * 1024 * 1024 - 64 * 1024) {
        doc += "<item><enclosure sparkle:version=\"" + (written % 2 ? past : within) + QByteArray::number(written)
            + "\"/></item>";
        ++written;
    }
    doc += "</channel></rss>";
    QElapsedTimer t;
    t.start();
    AppcastParser parser;
    parser.parse(doc);
    const double readMs = t.nsecsElapsed() / 1e6;
    t.restart();
    const auto best = UpdateChecker::bestItem(parser, std::nullopt);
    std::printf("  %.1f MiB appcast: %d items, %lld taken (the rest past %d characters)  read %.1f ms  best of them "
                "%.1f ms  (%s)\n",
        doc.size() / 1048576.0, written, qlonglong(parser.items().size()), AppcastParser::maxVersionLength, readMs,
        t.nsecsElapsed() / 1e6, best ? "found" : "NONE");
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--inventory")))
        return inventory();
    if (app.arguments().contains(QStringLiteral("--versions"))) {
        versionCost();
        return 0;
    }

    test::TestTree tree;
    test::LoopbackHttps server(portCount);
    if (!server.isListening()) {
        std::fprintf(stderr, "bench_update_check: no loopback server\n");
        return 1;
    }
    qputenv("QUILLOTAVER_CA_CERTS", server.caFile().toUtf8());
    qunsetenv("QUILLOTAVER_STANDIN_ROOT");
    platform::Profile::setCurrent(platform::Profile::linux());

    QList<InstalledApp> apps;
    QStringList urls;
    for (int i = 0; i < appCount; ++i) {
        const QString path = QStringLiteral("/feed/%1.xml").arg(i);
        server.setRoute(path, 200, feed(i), feedDelay);
        const QUrl url = server.url(path, i % portCount);
        urls << url.toString();
        const Path bundle = test::makeBundle(tree, QStringLiteral("Applications/Bench %1.app").arg(i),
            test::plistStrings({ { "CFBundleIdentifier", "com.bench.app" + QByteArray::number(i) },
                { "CFBundleShortVersionString", "1.0" }, { "SUFeedURL", url.toEncoded() } }));
        apps << InstalledApp::fromBundle(bundle).value();
    }

    // Warm-up outside the timing: the first TLS set-up loads the backend and the system's roots.
    server.setRoute(QStringLiteral("/warm"), 200, "ok");
    QCoro::waitFor(UpdateChecker::fetch(server.url(QStringLiteral("/warm"))));
    server.clearLog();

    QElapsedTimer clock;
    clock.start();
    const QList<AppUpdate> results = QCoro::waitFor(UpdateChecker::checkAll(apps));
    const double ours = clock.nsecsElapsed() / 1e9;
    const int ourPeak = server.peakOpenRequests();
    int available = 0;
    for (const AppUpdate& u : results)
        available += u.status.kind == AppUpdate::Status::Kind::available ? 1 : 0;
    const qsizetype ourRequests = server.requests().size();

    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        std::fprintf(stderr, "bench_update_check: curl is missing (bench/run installs it)\n");
        return 1;
    }
    server.clearLog();
    QStringList args { QStringLiteral("--parallel"), QStringLiteral("--parallel-max"), QStringLiteral("6"),
        QStringLiteral("--cacert"), server.caFile(), QStringLiteral("-s"), QStringLiteral("--fail") };
    for (const QString& u : urls)
        args << QStringLiteral("-o") << QStringLiteral("/dev/null") << u;
    QProcess peer;
    clock.restart();
    peer.start(curl, args);
    peer.waitForFinished(-1);
    const double theirs = clock.nsecsElapsed() / 1e9;
    const int theirPeak = server.peakOpenRequests();
    const qsizetype theirRequests = server.requests().size();

    std::printf("update check of %d applications, feeds answering after %lld ms, over %d loopback ports\n", appCount,
        qlonglong(feedDelay.count()), portCount);
    std::printf("  checkAll      %.3f s   peak %d open requests   %lld requests   %d of %lld with updates\n", ours,
        ourPeak, qlonglong(ourRequests), available, qlonglong(results.size()));
    std::printf("  curl -Z 6     %.3f s   peak %d open requests   %lld requests   exit %d\n", theirs, theirPeak,
        qlonglong(theirRequests), peer.exitCode());
    std::printf("  ratio         %.2fx (goal: at most 1.20x; peak exactly %d)\n", ours / theirs,
        UpdateChecker::maxConcurrentChecks);
    const bool agree = available == appCount && ourRequests == appCount && theirRequests == appCount
        && peer.exitStatus() == QProcess::NormalExit && peer.exitCode() == 0;
    if (!agree)
        std::printf("  MISMATCH: both sides must fetch every feed once and find every update\n");
    versionCost();
    return agree ? 0 : 1;
}
