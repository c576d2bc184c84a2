// bench_extensions: ExtensionsModel::listExtensions over a stand-in registry of 5,000 registrations (half of
// them bundles with an Info.plist, read for their extension point) against `jq -r` printing the same lines
// from the same file, in the same run. Prints both medians and the ratio; checks that both saw every line.
#include "../BenchStats.h"
#include "extensions/ExtensionsModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace qv;

namespace {

constexpr int registrations = 5000;
// An odd number, so the middle of the sorted times is one measured run. No round is set aside as a
// warm-up: the first counts like the others.
constexpr int rounds = 7;

// The raw string needs its own delimiter because the text contains )" after (null), which would
// end a plain one; \t reaches jq unexpanded. Registration 1 gives "+    com.vendor1.ext1(1.1)",
// then date and path after tabs; registration 0 is disabled and has no version, so it gives "-
// com.vendor0.ext0((null))".
const char* jqProgram = R"jq(.[] | (if .enabled then "+" else "-" end) + "    " + .identifier + "("
    + (if .version == "" then "(null)" else .version end) + ")\t" + .date + "\t" + .path)jq";

// Creates the parent folders first, so callers may name a file deep in a tree that does not exist
// yet. False when the file can't be opened or takes fewer bytes than given.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString jq = QStandardPaths::findExecutable(QStringLiteral("jq"));
    if (jq.isEmpty()) {
        std::fprintf(stderr, "bench_extensions: jq is not installed (scripts/install-deps.sh --bench)\n");
        return 2;
    }
    // Holds the registry, the bundles and the wrapper script; its destructor removes them on the
    // early returns too.
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("standin"));
    QJsonArray registry;
    const char* points[] = { "com.apple.FinderSync", "com.apple.Safari.web-extension", "com.apple.quicklook.preview",
        "com.apple.spotlight.import", "com.apple.share-services" };
    for (int i = 0; i < registrations; ++i) {
        const bool bundle = i % 2 == 0;
        // 5,000 registrations share 700 app folders. As 700 is even, i and i % 700 have the same
        // parity, so one app holds either bundles or importers, not both.
        const QString app = QStringLiteral("%1/Applications/Vendor %2.app").arg(dir.path()).arg(i % 700);
        // Only the .appex paths get something on disk; an .mdimporter path exists in the registry
        // alone.
        const QString path = bundle ? QStringLiteral("%1/Contents/PlugIns/Ext %2.appex").arg(app).arg(i)
                                    : QStringLiteral("%1/Contents/Library/Spotlight/Ext %2.mdimporter").arg(app).arg(i);
        if (bundle) {
            // Bundles have even i, yet i % 5 still reaches all five points: 0, 2, 4, 6, 8 give 0,
            // 2, 4, 1, 3.
            const QByteArray plist = QStringLiteral("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                                    "<key>CFBundleIdentifier</key><string>com.vendor.e%1</string>"
                                                    "<key>NSExtension</key><dict><key>NSExtensionPointIdentifier</key>"
                                                    "<string>%2</string></dict></dict></plist>")
                                         .arg(i)
                                         .arg(QLatin1String(points[i % 5]))
                                         .toUtf8();
            if (!writeFile(path + QStringLiteral("/Contents/Info.plist"), plist))
                return 1;
        }
        registry.append(QJsonObject { { "identifier", QStringLiteral("com.vendor%1.ext%2").arg(i % 700).arg(i) },
            { "version", i % 3 ? QStringLiteral("1.%1").arg(i % 10) : QString() }, { "path", path },
            { "date", "2024-05-01 10:00:00 +0000" }, { "enabled", i % 4 != 0 }, { "protected", false } });
    }
    const QString file = root + QStringLiteral("/pluginkit/registry.json");
    if (!writeFile(file, QJsonDocument(registry).toJson()))
        return 1;
    const QString tools = dir.filePath(QStringLiteral("tools"));
    // exec replaces the shell instead of leaving it waiting as a parent, and "$@" passes arguments
    // on unsplit.
    if (!writeFile(tools + QStringLiteral("/pluginkit"),
            QByteArray("#!/bin/sh\nexec '") + QV_SYS_TOOL + "' pluginkit \"$@\"\n"))
        return 1;
    // A file written through QFile has no execute bit, and without it the script could not be
    // started by its path.
    QFile::setPermissions(tools + QStringLiteral("/pluginkit"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Set before the first round, because child processes inherit the environment as it is when
    // they start.
    qputenv("QUILLOTAVER_STANDIN_ROOT", root.toUtf8());
    qputenv("QUILLOTAVER_TOOLS_DIR", tools.toUtf8());

    QList<double> ours;
    QList<double> peer;
    qsizetype ourCount = 0;
    qsizetype peerCount = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        const ExtensionsModel::Listing listing = QCoro::waitFor(ExtensionsModel::listExtensions());
        ours << t.nsecsElapsed() / 1e6;
        if (listing.error) {
            std::fprintf(stderr, "bench_extensions: listing failed: %s\n", qPrintable(*listing.error));
            return 1;
        }
        ourCount = listing.items.size();

        t.restart();
        QProcess p;
        p.start(jq, { QStringLiteral("-r"), QLatin1String(jqProgram), file });
        // No time limit. If jq fails to start, the output stays empty and the count check after
        // the loop reports it.
        p.waitForFinished(-1);
        const QByteArray out = p.readAllStandardOutput();
        peer << t.nsecsElapsed() / 1e6;
        peerCount = out.count('\n');
    }
    std::printf("registrations: %d (%d bundles with an Info.plist)\n", registrations, registrations / 2);
    bench::print("listExtensions (shim, parse, Info.plist, sort)", ours);
    bench::print("jq -r (same lines)", peer);
    // The floor of 0.001 ms keeps the division away from zero.
    const double ratio = bench::stats(ours).median / std::max(0.001, bench::stats(peer).median);
    std::printf("ratio: %.2fx (goal at most 3x)\n", ratio);
    // Compares the last round's counts. A missed ratio goal is only printed; it does not change
    // the exit code.
    if (ourCount != registrations || peerCount != registrations) {
        std::fprintf(stderr, "bench_extensions: counts differ: listing %lld, jq %lld, registry %d\n",
            (long long)ourCount, (long long)peerCount, registrations);
        return 1;
    }
    return 0;
}
