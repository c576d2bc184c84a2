// bench_update_check: 60 fixture bundles whose feeds answer after 200 ms, checked by checkAll, against curl
// fetching the same 60 feeds six at a time in the same run. Prints both wall times, their ratio and the peak
// of open requests each reached. Then the cost of hostile version texts: one comparison of texts with long runs
// of combining marks at doubling lengths (linear: each line about twice the last), and an appcast at the 8 MiB
// cap full of long versions, read and its best item chosen; --versions prints only that. Then the package
// source: 200 menu entries of this machine's packaged programs (the upgradable ones first) checked by checkAll
// against `apt-cache policy` over the same packages, and their upgradable ones against `apt list
// --upgradable`; --packages [N] prints only that, for N entries.
// --inventory checks this machine's installed applications instead and prints each with its source, installed
// and candidate version and verdict (only loopback feeds are ever asked), then compares the upgradable Debian
// applications with what `apt list --upgradable` says of their packages.
#include "core/AppFixtures.h"
#include "core/InstalledApp.h"
#include "platform/PackageOwners.h"
#include "platform/Profile.h"
#include "platform/ToolPaths.h"
#include "support/LoopbackHttps.h"
#include "support/TestTree.h"
#include "updates/AppcastParser.h"
#include "updates/SystemSources.h"
#include "updates/UpdateChecker.h"
#include "updates/VersionCompare.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <set>

#include <unistd.h>

using namespace qv;

namespace {

// Runs the update checker and outside programs over the same work, comparing their answers as well
// as their times. main picks a mode from the arguments. The default run goes through the timed
// feed check, versionCost and packageCheck in turn, and turns agreement, never speed, into the
// exit status. inventory and packageCheck both hand their checkAll results to compareWithApt,
// which takes aptUpgradable as its reference. Much of the set-up travels through process-wide
// state (environment variables, the current profile) and the server's log, so variables are set
// before the scan or check that depends on them, and the log is cleared before each timed side.
constexpr int appCount = 60;
// Feed i is served on port i % portCount, so 60 feeds over 3 ports make 20 per port.
constexpr int portCount = 3;
constexpr std::chrono::milliseconds feedDelay { 200 };

// Two items: 2.0, which must win, and 1.0, the version the fixture bundles have installed. The
// agreement test in main counts on this, since each of the 60 checks must end as available. The
// description holds escaped markup, which becomes <b> tags once the XML is read, and i keeps the
// feeds' texts apart.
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
    // There is no default label, so a compiler that warns about unhandled enumerators will point
    // here when a kind is added. unknown leaves the switch and shares the return below, which
    // shows the reason.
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

// `apt list --upgradable`: the names of the packages it lists ("name/suite version arch [upgradable from: x]").
std::optional<std::set<QString>> aptUpgradable()
{
    QProcess apt;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // apt translates its output; the search for "[upgradable from:" below needs the untranslated
    // text.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    apt.setProcessEnvironment(env);
    apt.start(QStringLiteral("/usr/bin/apt"), { QStringLiteral("list"), QStringLiteral("--upgradable") });
    // waitForFinished is also false when apt could not be started. Callers must keep the two
    // outcomes apart: nullopt means apt gave no answer, an empty set means it ran and listed
    // nothing.
    if (!apt.waitForFinished(120000) || apt.exitCode() != 0)
        return std::nullopt;
    std::set<QString> out;
    for (const QByteArray& line : apt.readAllStandardOutput().split('\n')) {
        // "bash/stable 5.2 amd64 [upgradable from: 5.1]" has its slash at 4 and yields "bash".
        // Lines without a slash, such as the empty one after the last newline, give -1 and are
        // dropped.
        const qsizetype slash = line.indexOf('/');
        if (slash > 0 && line.contains("[upgradable from:"))
            out.insert(QString::fromUtf8(line.left(slash)));
    }
    return out;
}

QString sourceText(const AppUpdate& u)
{
    // A source set on the result wins. Without one the label is worked out from the application
    // itself: a feed URL first, then a store receipt on disk, then "-".
    if (!u.source)
        return UpdateChecker::feedURL(u.app)
            ? QStringLiteral("appcast")
            : (std::filesystem::exists(UpdateChecker::storeReceipt(u.app)) ? QStringLiteral("store")
                                                                           : QStringLiteral("-"));
    const QString kind = toString(u.source->kind);
    return u.source->name.isEmpty() ? kind : kind + QLatin1Char(' ') + u.source->name;
}

// Whether every package row agrees with apt: available exactly when apt lists its package as upgradable.
bool compareWithApt(const QList<AppUpdate>& results)
{
    const std::optional<std::set<QString>> upgradable = aptUpgradable();
    // Without apt's list there is nothing to agree with, so this counts as a failure and not as an
    // empty list, which would turn each available package into a mismatch.
    if (!upgradable) {
        std::printf("  apt list --upgradable could not be run\n");
        return false;
    }
    int rows = 0, ours = 0, mismatches = 0;
    std::set<QString> packages;
    for (const AppUpdate& u : results) {
        // apt can only speak for packages; rows from feeds, the store or no source at all are left
        // out of the judgement.
        if (!u.source || u.source->kind != UpdateSource::Kind::package)
            continue;
        ++rows;
        packages.insert(u.source->name);
        // An unknown status counts as not upgradable here, so a row that could not be checked is a
        // mismatch exactly when apt lists its package.
        const bool available = u.status.kind == AppUpdate::Status::Kind::available;
        const bool aptSays = upgradable->count(u.source->name) > 0;
        ours += available ? 1 : 0;
        if (available != aptSays) {
            ++mismatches;
            std::printf("  MISMATCH %s (%s): checker %s, apt %s\n", qPrintable(u.app.name), qPrintable(u.source->name),
                available ? "upgradable" : "not upgradable", aptSays ? "upgradable" : "not upgradable");
        }
    }
    // Counted over distinct packages, while ours is counted over rows. Two applications of one
    // upgradable package give ours 2 and theirs 1 and still agree, because the verdict comes from
    // the row by row comparison and not from these totals.
    int theirs = 0;
    for (const QString& p : packages)
        theirs += upgradable->count(p) ? 1 : 0;
    std::printf("  %d package rows over %d packages: %d upgradable by the checker; apt list --upgradable lists %d of "
                "those packages (%d on the machine): %s\n",
        rows, int(packages.size()), ours, theirs, int(upgradable->size()), mismatches ? "MISMATCH" : "agree");
    return mismatches == 0;
}

// Filters the installed applications down to those whose check stays on this machine, times one
// checkAll over them, then asks for the package policies separately to fill the candidate column.
// The exit status is compareWithApt's answer.
int inventory()
{
    const QList<InstalledApp> apps = InstalledApp::scanInstalled();
    QList<InstalledApp> checked;
    for (const InstalledApp& app : apps) {
        const std::optional<QUrl> feedUrl = UpdateChecker::feedURL(app);
        const std::optional<QString> base = UpdateChecker::storeLookupBase();
        const bool store = std::filesystem::exists(UpdateChecker::storeReceipt(app));
        // Two ways to be left out: the application's own feed is remote, or it has no feed but a
        // store receipt, and the lookup base is remote. A loopback feed keeps an application in
        // even when it has a receipt, and one with neither feed nor receipt goes on to the
        // checker.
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
    // Read before the policy query below, so the printed time covers checkAll alone.
    const double seconds = clock.nsecsElapsed() / 1e9;
    // The candidates of up-to-date packages too, from one more policy query.
    QStringList packages;
    for (const AppUpdate& u : results)
        if (u.source && u.source->kind == UpdateSource::Kind::package && !packages.contains(u.source->name))
            packages << u.source->name;
    const ToolCommand policyTool = toolCommand(QStringLiteral("apt-cache"));
    // A failed query becomes an empty table: the run goes on, and only the candidate column loses
    // its values.
    const auto policies = platform::packagePolicies(packages, policyTool.program, policyTool.arguments)
                              .value_or(QHash<QString, platform::PackagePolicy> {});
    // Indexed by sortRank, which must stay within 0 to 2 and keep the order the summary prints:
    // with updates, up to date, not checkable.
    int counts[3] = {};
    std::printf("%-32s %-28s %-24s %-24s %s\n", "application", "source", "installed", "candidate", "verdict");
    for (const AppUpdate& u : results) {
        ++counts[u.sortRank()];
        // Outside the package source only an available update brings a version of its own;
        // otherwise the installed one stands in the column. Package rows then take the policy's
        // candidate, whatever their verdict.
        QString candidate = u.status.kind == AppUpdate::Status::Kind::available ? u.status.latest : u.app.version;
        if (u.source && u.source->kind == UpdateSource::Kind::package)
            candidate = policies.value(u.source->name).candidate;
        std::printf("%-32s %-28s %-24s %-24s %s\n", qPrintable(u.app.name), qPrintable(sourceText(u)),
            qPrintable(u.app.version), qPrintable(candidate.isEmpty() ? QStringLiteral("-") : candidate),
            qPrintable(verdict(u)));
    }
    std::printf("\n%lld applications, %d checked in %.2f s: %d with updates, %d up to date, %d not checkable\n",
        qlonglong(apps.size()), int(checked.size()), seconds, counts[0], counts[1], counts[2]);
    // Tests whether there is an answer, not whether the number is positive, so a count of zero is
    // still printed.
    if (const auto runtimes = UpdateChecker::flatpakRuntimeUpdates())
        std::printf("Flatpak runtimes with updates (counted apart): %d\n", *runtimes);
    if (const auto lists = SystemSources::listsRefreshed())
        std::printf("package lists refreshed %s\n", qPrintable(lists->toLocalTime().toString(Qt::ISODate)));
    return compareWithApt(results) ? 0 : 1;
}

// This machine's installed packages that own a program in /usr/bin, /usr/sbin, /bin or /sbin: package and
// program, the upgradable ones first.
QList<QPair<QString, Path>> packagedPrograms(const std::set<QString>& upgradable)
{
    QList<QPair<QString, Path>> first, rest;
    const QDir info(QStringLiteral("/var/lib/dpkg/info"));
    // Sorted by name, so the same machine state gives the same programs in the same order on each
    // run.
    for (const QString& list : info.entryList({ QStringLiteral("*.list") }, QDir::Files, QDir::Name)) {
        QFile f(info.filePath(list));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // Drops the five characters of ".list", then the architecture: "libc6:amd64.list" becomes
        // "libc6:amd64" and then "libc6", the form in which aptUpgradable holds its names.
        const QString package = list.chopped(5).section(QLatin1Char(':'), 0, 0);
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (!(line.startsWith("/usr/bin/") || line.startsWith("/usr/sbin/") || line.startsWith("/bin/")
                    || line.startsWith("/sbin/")))
                continue;
            const Path program(line.toStdString());
            std::error_code ec;
            // The lists also name directories and can name paths that are gone. The error_code
            // form reports those as false instead of throwing, and access asks whether this user
            // may run the file.
            if (!std::filesystem::is_regular_file(program, ec) || ::access(program.c_str(), X_OK) != 0)
                continue;
            (upgradable.count(package) ? first : rest).append({ package, program });
            // One program stands for the package; without the break a package with many tools
            // would fill the list of menu entries.
            break;
        }
    }
    return first + rest;
}

// Takes its list by value, so sorting leaves the caller's order alone. Five values give index 2,
// the true middle; an even count gives the upper of the two middle values, and an empty list gives
// 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// The package source's cost: menu entries of packaged programs checked against apt-cache over the same packages.
bool packageCheck(int count)
{
    const QString aptCache = QStringLiteral("/usr/bin/apt-cache");
    // A machine without apt-cache has nothing to compare, so the part passes and does not fail the
    // whole bench.
    if (!QFileInfo(aptCache).isExecutable()) {
        std::printf("package check: no apt-cache on this machine\n");
        return true;
    }
    // If apt fails here, only the order of the programs suffers. compareWithApt asks again at the
    // end and reports the failure there.
    const std::set<QString> upgradable = aptUpgradable().value_or(std::set<QString> {});
    const QList<QPair<QString, Path>> programs = packagedPrograms(upgradable);
    if (programs.isEmpty()) {
        std::printf("package check: no packaged programs found\n");
        return false;
    }
    test::TestTree tree;
    // Points the system-wide entries at a path inside the tree that is never filled, so the scan
    // should find just the entries written below. The size test in the return depends on it.
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString((tree.root() / "no-system-entries").native()));
    for (int i = 0; i < count; ++i) {
        // Wraps round when there are fewer programs than entries: with 150 programs, entry 150
        // uses program 0 again. The index in the file name and in Name keeps such repeats apart.
        const auto& [package, program] = programs[i % programs.size()];
        tree.file(tree.path(QStringLiteral(".local/share/applications/bench-%1.desktop").arg(i)),
            "[Desktop Entry]\nType=Application\nName=" + package.toUtf8() + " " + QByteArray::number(i)
                + "\nExec=" + QByteArray::fromStdString(program.native()) + "\n");
    }
    const QList<InstalledApp> apps = InstalledApp::scanInstalled();
    QElapsedTimer clock;
    clock.start();
    // Refreshed and timed ahead of the rounds, so that its cost gets a line of its own and is not
    // mixed into the checkAll figures.
    platform::PackageOwners::shared().refresh();
    const double indexMs = clock.nsecsElapsed() / 1e6;

    QList<double> ours;
    QList<AppUpdate> results;
    for (int round = 0; round < 5; ++round) {
        clock.restart();
        // Each round overwrites the results; the last one's are compared with apt.
        results = QCoro::waitFor(UpdateChecker::checkAll(apps));
        ours.append(clock.nsecsElapsed() / 1e6);
    }
    QStringList packages;
    // Entries can share a package, so each name is kept once. The peer is asked about exactly the
    // packages the checker attributed to the rows.
    for (const AppUpdate& u : results)
        if (u.source && u.source->kind == UpdateSource::Kind::package && !packages.contains(u.source->name))
            packages << u.source->name;
    packages.sort();
    QList<double> theirs;
    for (int round = 0; round < 5; ++round) {
        QProcess peer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        peer.setProcessEnvironment(env);
        clock.restart();
        // "--" ends the options, so what follows is read as package names only.
        peer.start(aptCache, QStringList { QStringLiteral("policy"), QStringLiteral("--") } + packages);
        // -1 waits without a time limit. The measured span includes starting the process, which is
        // part of what asking apt-cache costs.
        peer.waitForFinished(-1);
        theirs.append(clock.nsecsElapsed() / 1e6);
    }
    // The floor of 0.001 ms keeps the division defined if the peer's median is 0. As an example,
    // 300 ms against 200 ms prints 1.50x.
    const double ratio = median(ours) / std::max(median(theirs), 0.001);
    std::printf("package source: %d menu entries over %d packages (%d upgradable on the machine first)\n",
        int(apps.size()), int(packages.size()), int(upgradable.size()));
    std::printf("  package index (once)      %8.1f ms\n", indexMs);
    std::printf("  checkAll                  %8.1f ms   median of 5\n", median(ours));
    std::printf("  apt-cache policy          %8.1f ms   median of 5, same packages\n", median(theirs));
    std::printf("  ratio                     %8.2fx (goal: at most 1.50x)\n", ratio);
    const bool agree = compareWithApt(results);
    qunsetenv("XDG_DATA_DIRS");
    // A lost or extra row fails the part even when the remaining ones agree with apt. The ratio is
    // printed but not judged.
    return agree && int(results.size()) == count;
}

} // namespace

// Even places get U+0316 (combining class 220), odd ones U+0301 (class 230). Canonical order puts
// the lower class first, so a count of 4 has to turn 0316 0301 0316 0301 into 0316 0316 0301 0301,
// and longer runs need ever more moves.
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
        // The texts differ only in their last character, after all the marks, so no earlier
        // difference can settle the comparison.
        const int order = UpdateChecker::compareVersions(base + u'b', base + u'c');
        std::printf("  compare two texts of %6d combining marks  %9.2f ms  (%d)\n", n, t.nsecsElapsed() / 1e6, order);
    }
    // Items alternate a version just within the bound and one far past it.
    const QByteArray within
        = QStringLiteral("2.0a%1").arg(combiningMarks(AppcastParser::maxVersionLength - 8)).toUtf8();
    const QByteArray past = QStringLiteral("2.0a%1").arg(combiningMarks(20000)).toUtf8();
    QByteArray doc = "<rss><channel>";
    int written = 0;
    // Stops 64 KiB short of the cap to leave room for the item that crosses the line. A long item
    // is a little over 40,000 bytes, as each of its 20000 marks takes two bytes in UTF-8, so the
    // document stays below 8 MiB.
    while (doc.size() < 8 * 1024 * 1024 - 64 * 1024) {
        // The item number makes each version distinct. The shorter text has 4 characters of "2.0a"
        // and maxVersionLength - 8 marks, which leaves 4 for the number; a few hundred items fill
        // the document, so three digits are enough and it stays within the bound.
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
    // Restarted so that reading the document and choosing from its items are timed apart.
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
    // The single-part modes return before the fixture tree and the loopback server below are set
    // up; inventory in particular needs the user's real environment.
    if (app.arguments().contains(QStringLiteral("--inventory")))
        return inventory();
    if (app.arguments().contains(QStringLiteral("--versions"))) {
        versionCost();
        return 0;
    }
    if (const qsizetype at = app.arguments().indexOf(QStringLiteral("--packages")); at >= 0) {
        // A missing, unreadable, zero or negative number ends up as 200, since toInt gives 0 for
        // text that is not a number.
        const int n = at + 1 < app.arguments().size() ? app.arguments().at(at + 1).toInt() : 0;
        return packageCheck(n > 0 ? n : 200) ? 0 : 1;
    }

    test::TestTree tree;
    test::LoopbackHttps server(portCount);
    if (!server.isListening()) {
        std::fprintf(stderr, "bench_update_check: no loopback server\n");
        return 1;
    }
    // Names the loopback server's own certificate authority, and must be set before the first
    // HTTPS request, which is the warm-up below.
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
        // value() throws when the bundle cannot be read, so the bench stops there and does not
        // time fewer applications than it reports.
        apps << InstalledApp::fromBundle(bundle).value();
    }

    // Warm-up outside the timing: the first TLS set-up loads the backend and the system's roots.
    server.setRoute(QStringLiteral("/warm"), 200, "ok");
    QCoro::waitFor(UpdateChecker::fetch(server.url(QStringLiteral("/warm"))));
    // Takes the warm-up request out of the log; otherwise the count would be 61 and the test for
    // exactly 60 requests would fail.
    server.clearLog();

    QElapsedTimer clock;
    clock.start();
    const QList<AppUpdate> results = QCoro::waitFor(UpdateChecker::checkAll(apps));
    const double ours = clock.nsecsElapsed() / 1e9;
    // The peak and the request count must be read before the log is cleared for curl's turn.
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
    // --fail turns an HTTP error status into a non-zero exit, which the agreement test looks at;
    // without it an error page would pass as a fetched feed.
    QStringList args { QStringLiteral("--parallel"), QStringLiteral("--parallel-max"), QStringLiteral("6"),
        QStringLiteral("--cacert"), server.caFile(), QStringLiteral("-s"), QStringLiteral("--fail") };
    // curl pairs each -o with one URL, so the option is repeated for each feed.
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
    // Times only mean something if both sides did the same work: 60 updates found, 60 requests
    // from each side and a clean exit from curl. The ratio and the peak are printed for the reader
    // and do not affect the exit status.
    const bool agree = available == appCount && ourRequests == appCount && theirRequests == appCount
        && peer.exitStatus() == QProcess::NormalExit && peer.exitCode() == 0;
    if (!agree)
        std::printf("  MISMATCH: both sides must fetch every feed once and find every update\n");
    versionCost();
    // Kept in a variable so that the package part runs and prints even when the feed part
    // disagreed; a call placed behind && would be skipped.
    const bool packages = packageCheck(200);
    return agree && packages ? 0 : 1;
}
