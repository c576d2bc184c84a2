// bench_update_download: a signed 1 GiB package served by the loopback_https tool (its own process), downloaded
// and verified into a fixture Downloads folder by the downloader, against `curl --cacert … -o` followed by
// `openssl pkeyutl -verify -pubin -rawin` on the same file, in the same run. Prints both wall times, their ratio
// and the downloader's peak anonymous memory (RssAnon, sampled every 5 ms). --mib N serves N MiB instead.
// --demo leaves HOME as it is: a small signed package lands twice in the user's real Downloads folder, then a
// tampered copy is refused, and the folder's new names are listed.
#include "SigningKey.h"
#include "core/AppFixtures.h"
#include "platform/Profile.h"
#include "support/TestTree.h"
#include "updates/UpdateDownloader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace qv;

namespace {

// Sets one signed download through UpdateDownloader against the same work done by curl and
// openssl. main writes and signs the files, puts the public key into a fixture bundle, and starts
// the server process, whose output supplies the port and certificate path that the requests need.
// From there the demo takes its own branch and returns, while the timed run goes through a
// warm-up, the downloader with a sampling thread beside it, and then the two tools. Both sides
// work from the same served file and signature, and the exit status asks for a complete, verified
// copy from each.
constexpr qint64 mib = 1024 * 1024;

QString text(const Path& path)
{
    return QString::fromStdString(path.native());
}

// The kernel's line looks like "RssAnon:     1234 kB": cutting the 8 characters of the label and
// trimming leaves "1234 kB", whose first word is the value in KiB. -1 means that the file or the
// line could not be read.
qint64 rssAnonKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Incompressible bytes, written a block at a time.
bool writePackage(const Path& path, qint64 size)
{
    QFile out(text(path));
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // May start uninitialized because each of its 131072 words is filled before a byte is written
    // out.
    QByteArray block(mib, Qt::Uninitialized);
    // Must not be zero, since the shifts and xors below would then yield zeros for ever. The fixed
    // start gives the same bytes on each run.
    quint64 state = 0x9E3779B97F4A7C15ull;
    for (qint64 done = 0; done < size;) {
        auto* words = reinterpret_cast<quint64*>(block.data());
        for (qsizetype i = 0; i < block.size() / 8; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            words[i] = state;
        }
        // The last block is cut to what remains: the 4096 byte warm-up file takes only the start
        // of its single 1 MiB block.
        const qint64 n = qMin<qint64>(block.size(), size - done);
        if (out.write(block.constData(), n) != n)
            return false;
        done += n;
    }
    return true;
}

// The server child and what it reports about itself. Both texts stay empty until their line has
// arrived, which is how main knows to keep waiting.
struct Peer {
    QProcess process;
    QString port;
    QString ca;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qint64 size = 1024 * mib;
    const QStringList args = app.arguments();
    // The number counts MiB, so --mib 64 gives 67108864 bytes. The demo further down overrides it.
    if (const qsizetype at = args.indexOf(QStringLiteral("--mib")); at >= 0 && at + 1 < args.size())
        size = args[at + 1].toLongLong() * mib;
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (curl.isEmpty() || openssl.isEmpty()) {
        std::fprintf(stderr, "bench_update_download: curl and openssl are needed (bench/run installs them)\n");
        return 1;
    }

    const bool demo = args.contains(QStringLiteral("--demo"));
    if (demo)
        size = 4 * mib;
    // The fixture tree sets HOME; the demo keeps the real one and uses the tree for the served files only.
    const QByteArray realHome = qgetenv("HOME");
    // Has to be asked before the tree exists, because the tree changes HOME; the demo lists this
    // folder before and after its downloads.
    const Path realDownloads = UpdateDownloader::downloadsFolder();
    test::TestTree tree;
    const Path served = tree.root() / "served";
    std::filesystem::create_directories(served);
    const Path package = served / "App.dmg";
    if (!writePackage(package, size) || !writePackage(served / "warm.bin", 4096)) {
        std::fprintf(stderr, "bench_update_download: cannot write the package\n");
        return 1;
    }
    test::SigningKey key;
    QByteArray signature;
    QByteArray warmSignature;
    {
        QFile f(text(package));
        QFile w(text(served / "warm.bin"));
        if (!f.open(QIODevice::ReadOnly) || !w.open(QIODevice::ReadOnly))
            return 1;
        // Signs through a file mapping, so the package is not copied onto the heap, where it would
        // count as anonymous memory. The mapping ends with f at the closing brace, before anything
        // is measured.
        signature = key.sign(f.map(0, f.size()), size_t(f.size()));
        warmSignature = key.sign(w.readAll());
    }
    tree.file(tree.root() / "peer" / "key.pem", key.publicPem());
    tree.file(tree.root() / "peer" / "App.sig", signature);
    // SUPublicEDKey holds the public half of the key that signed both files, so the downloader can
    // verify them as updates of this application.
    const Path bundle = test::makeBundle(tree, QStringLiteral("Applications/Bench.app"),
        test::plistStrings({ { "CFBundleIdentifier", "com.bench.download" }, { "CFBundleName", "Bench" },
            { "CFBundleShortVersionString", "1.0" }, { "SUPublicEDKey", key.publicKeyBase64().toLatin1() } }));
    const AppUpdate update { InstalledApp::fromBundle(bundle).value(), AppUpdate::Status::upToDate(), {}, {}, {} };

    Peer server;
    server.process.start(QStringLiteral(QV_LOOPBACK_TOOL), { text(served) });
    // Both lines are needed, in either order, and may come in pieces. canReadLine leaves an
    // unfinished line in the buffer for the next round, and the 10 s limit applies to each wait.
    while (server.port.isEmpty() || server.ca.isEmpty()) {
        if (!server.process.waitForReadyRead(10000)) {
            std::fprintf(stderr, "bench_update_download: the loopback server did not start\n");
            return 1;
        }
        while (server.process.canReadLine()) {
            const QString line = QString::fromUtf8(server.process.readLine()).trimmed();
            if (line.startsWith(QLatin1String("port ")))
                server.port = line.mid(5);
            else if (line.startsWith(QLatin1String("ca ")))
                server.ca = line.mid(3);
        }
    }
    qputenv("QUILLOTAVER_CA_CERTS", server.ca.toUtf8());
    platform::Profile::setCurrent(platform::Profile::linux());
    const QString base = QStringLiteral("https://127.0.0.1:") + server.port;
    if (demo) {
        // Undoes the tree's change so that the Downloads folder is the user's own. With
        // XDG_CONFIG_HOME unset, the XDG default of .config under HOME applies.
        qputenv("HOME", realHome);
        qunsetenv("XDG_CONFIG_HOME");
        QByteArray tampered;
        {
            QFile f(text(package));
            if (!f.open(QIODevice::ReadOnly))
                return 1;
            tampered = f.readAll();
        }
        // Flips the lowest bit of the last byte: the size stays the same, so only the signature
        // can tell this copy from the original.
        tampered[tampered.size() - 1] = char(tampered.back() ^ 1);
        tree.file(served / "Tampered.dmg", tampered);
        auto listing = [&] {
            QStringList names;
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(realDownloads, ec))
                names << QString::fromStdString(e.path().filename().native());
            names.sort();
            return names;
        };
        const QStringList before = listing();
        const QString sig = QString::fromLatin1(signature.toBase64());
        std::printf("Downloads folder: %s\n", qPrintable(text(UpdateDownloader::downloadsFolder())));
        for (const char* name : { "/App.dmg", "/App.dmg", "/Tampered.dmg" }) {
            // All three downloads get the signature of the untouched package, which the tampered
            // copy cannot match.
            const auto r = QCoro::waitFor(UpdateDownloader::download(QUrl(base + QLatin1String(name)), sig, update));
            std::printf("  %-14s %-8s %s%s\n", name, qPrintable(UpdateDownloader::toString(r.kind)),
                qPrintable(text(r.file)), qPrintable(r.message));
        }
        QStringList added = listing();
        // Takes away the names that were there before, leaving those the downloads added.
        for (const QString& n : before)
            added.removeOne(n);
        std::printf("  new in Downloads: %s\n", qPrintable(added.join(QStringLiteral(", "))));
        server.process.kill();
        server.process.waitForFinished();
        return 0;
    }

    // Warm-up outside the timing: the first TLS set-up loads the backend and the system's roots.
    QCoro::waitFor(UpdateDownloader::download(
        QUrl(base + QStringLiteral("/warm.bin")), QString::fromLatin1(warmSignature.toBase64()), update));

    // Read after the warm-up, so what the first TLS set-up left in memory belongs to the starting
    // value and not to the growth.
    const qint64 before = rssAnonKiB();
    std::atomic<qint64> peak { before };
    std::atomic<bool> sampling { true };
    std::thread sampler([&] {
        while (sampling) {
            const qint64 now = rssAnonKiB();
            // Only this thread writes peak while it runs, so a separate compare and store cannot
            // lose a higher value.
            if (now > peak)
                peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    QElapsedTimer clock;
    clock.start();
    const UpdateDownloader::Result ours = QCoro::waitFor(UpdateDownloader::download(
        QUrl(base + QStringLiteral("/App.dmg")), QString::fromLatin1(signature.toBase64()), update));
    const double ourSeconds = clock.nsecsElapsed() / 1e9;
    // The clock has been read already, so waiting for the sampler's last sleep adds nothing to the
    // time. The join must come before peak is printed and before the thread object goes out of
    // scope, where a joinable thread would end the program.
    sampling = false;
    sampler.join();

    const QString peerFile = text(tree.root() / "peer" / "App.dmg");
    QProcess fetch;
    QProcess verify;
    clock.restart();
    fetch.start(curl,
        { QStringLiteral("--cacert"), server.ca, QStringLiteral("-s"), QStringLiteral("--fail"), QStringLiteral("-o"),
            peerFile, base + QStringLiteral("/App.dmg") });
    fetch.waitForFinished(-1);
    // A split time: the clock runs on, so theirSeconds below covers fetching and verifying
    // together, as the downloader's time does.
    const double curlSeconds = clock.nsecsElapsed() / 1e9;
    // Started only once curl has ended, since it reads the finished file. Ed25519 signs the
    // message itself and not a digest made beforehand, hence -rawin.
    verify.start(openssl,
        { QStringLiteral("pkeyutl"), QStringLiteral("-verify"), QStringLiteral("-pubin"), QStringLiteral("-inkey"),
            text(tree.root() / "peer" / "key.pem"), QStringLiteral("-rawin"), QStringLiteral("-in"), peerFile,
            QStringLiteral("-sigfile"), text(tree.root() / "peer" / "App.sig") });
    verify.waitForFinished(-1);
    const double theirSeconds = clock.nsecsElapsed() / 1e9;
    server.process.kill();
    server.process.waitForFinished();

    std::error_code ec;
    // The size is asked for only after a saved result. If it cannot be read, file_size returns the
    // largest value, which becomes -1 here and matches no package size.
    const bool saved = ours.kind == UpdateDownloader::Result::Kind::saved
        && qint64(std::filesystem::file_size(ours.file, ec)) == size;
    const bool peerOk = fetch.exitCode() == 0 && verify.exitCode() == 0
        && qint64(std::filesystem::file_size(tree.root() / "peer" / "App.dmg", ec)) == size;
    std::printf(
        "update download of %lld MiB over loopback HTTPS, Ed25519 over the whole file\n", qlonglong(size / mib));
    // The size is turned into whole MiB first, then divided by the seconds: 1024 MiB in 2 s prints
    // 512 MiB/s. The memory figures go from KiB to MiB.
    std::printf("  download       %.3f s   %.0f MiB/s   peak RssAnon %.1f MiB (%.1f MiB before)   %s\n", ourSeconds,
        size / mib / ourSeconds, peak / 1024.0, before / 1024.0, qPrintable(UpdateDownloader::toString(ours.kind)));
    std::printf("  curl + openssl %.3f s   (curl %.3f s, pkeyutl %.3f s)   exit %d/%d\n", theirSeconds, curlSeconds,
        theirSeconds - curlSeconds, fetch.exitCode(), verify.exitCode());
    std::printf("  ratio          %.2fx (goal: at most 1.20x; RssAnon under 64 MiB)\n", ourSeconds / theirSeconds);
    if (!saved || !peerOk)
        std::printf("  MISMATCH: both sides must save and verify the whole package (%s)\n", qPrintable(ours.message));
    // The goals printed above are for the reader; a slow or memory-hungry run still exits with 0
    // if both copies are complete and verified.
    return saved && peerOk ? 0 : 1;
}
