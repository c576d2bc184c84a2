// The privacy scan over a generated home (three Chrome profiles with 20,000-file Local Storage folders, a 200 MB
// Firefox places database with its WAL), against the peer cleaner's preview of the matching cleaners over the
// same HOME in the same run; then how soon a stopped scan returns.
#include "core/ExclusionStore.h"
#include "core/ScanToken.h"
#include "platform/Profile.h"
#include "privacy/PrivacyScanner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <future>
#include <thread>
#include <unistd.h>

using namespace qv;

namespace {

// Writes real zero bytes in blocks of up to 64 KiB, after making the missing parent folders. An
// existing file is truncated first, so the size is that of the last call. The contents are no
// valid database or history; only paths and sizes are modelled.
void writeFile(const Path& path, qint64 bytes)
{
    std::filesystem::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    static char block[1 << 16] = {};
    for (qint64 left = bytes; left > 0;) {
        const ssize_t n = ::write(fd, block, size_t(std::min<qint64>(left, sizeof block)));
        // A failed write must end the loop: left would not shrink and the loop would never finish.
        if (n <= 0)
            break;
        left -= n;
    }
    ::close(fd);
}

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const Path home = Path(tmp.path().toStdString()) / "home";
    qputenv("HOME", QByteArray::fromStdString(home.native()));
    // Inherited XDG variables take precedence over the defaults under HOME, so they would lead
    // lookups out of the generated home. Child processes started below inherit this environment
    // too.
    for (const char* v : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        qunsetenv(v);
    platform::Profile::setCurrent(platform::Profile::linux());
    ExclusionStore::shared().reload();

    int files = 0;
    for (const char* profile : { "Default", "Profile 1", "Profile 2" }) {
        const Path base = home / ".config/google-chrome" / profile;
        writeFile(base / "History", 4'000'000);
        writeFile(base / "History-journal", 200'000);
        writeFile(base / "Network/Cookies", 600'000);
        files += 3;
        // Spreads the files over 40 folders of 500, with sizes from 1,000 to 3,999 bytes. File
        // 7250 goes into d14 with 1,000 + 1,250 = 2,250 bytes.
        for (int f = 0; f < 20'000; ++f)
            writeFile(base / "Local Storage/leveldb" / ("d" + std::to_string(f / 500)) / (std::to_string(f) + ".ldb"),
                1'000 + f % 3'000);
        files += 20'000;
    }
    const Path firefox = home / ".mozilla/firefox/bench.default-esr";
    writeFile(firefox / "places.sqlite", 200'000'000);
    writeFile(firefox / "places.sqlite-wal", 30'000'000);
    writeFile(firefox / "cookies.sqlite", 2'000'000);
    writeFile(home / ".bash_history", 40'000);
    // The three Firefox files and the shell history, which brings the total to 3 x 20,003 + 4 =
    // 60,013.
    files += 4;
    std::printf("home: %d files, 3 Chrome profiles with 20000-file Local Storage, 200 MB places.sqlite + WAL\n", files);

    // Warm the cache for both contenders.
    PrivacyScanResult result = PrivacyScanner::scanBlocking();
    QElapsedTimer t;
    t.start();
    result = PrivacyScanner::scanBlocking();
    const double oursMs = msSince(t);
    qint64 bytes = 0;
    for (const PrivacyItem& i : result.items)
        bytes += i.size;
    std::printf("PrivacyScanner::scan   %9.1f ms  %lld items, %lld bytes\n", oursMs, (long long)result.items.size(),
        (long long)bytes);

    const QString peer = QStandardPaths::findExecutable(QStringLiteral("bleachbit"));
    if (peer.isEmpty()) {
        std::printf("bleachbit not installed (bench/run installs it): no comparison\n");
    } else {
        // A preview deletes nothing, so the home stays whole for the timed run and for the stop
        // rounds after it.
        const QStringList args { "--preview", "google_chrome.history", "google_chrome.cookies", "google_chrome.dom",
            "firefox.url_history", "firefox.cookies" };
        QProcess warm;
        warm.setProcessChannelMode(QProcess::MergedChannels);
        warm.start(peer, args);
        warm.waitForFinished(-1);
        // Restarted before the process is launched, so the peer's time includes its start-up,
        // while ours is a call within this process.
        t.restart();
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(peer, args);
        run.waitForFinished(-1);
        const double peerMs = msSince(t);
        const QString out = QString::fromUtf8(run.readAll());
        // Trimming first keeps a final newline from counting as an empty last line; the section is
        // then the last three lines of output.
        const QString summary = out.trimmed().section(QLatin1Char('\n'), -3);
        std::printf("bleachbit --preview    %9.1f ms  (exit %d)\n%s\n", peerMs, run.exitCode(), qPrintable(summary));
        std::printf("ratio ours/peer        %9.3f  (goal <= 0.25)\n", oursMs / peerMs);
    }

    // Stop latency: cancel at several points of a running scan and time the return.
    double worst = 0;
    double sum = 0;
    const int rounds = 10;
    for (int r = 0; r < rounds; ++r) {
        const ScanTokenPtr token = makeScanToken();
        // The explicit async policy puts the scan on its own thread at once. A deferred one would
        // not begin until wait(), after the cancel.
        std::future<PrivacyScanResult> running
            = std::async(std::launch::async, [token] { return PrivacyScanner::scanBlocking(token); });
        // Spreads the cancels over the measured scan time: at 80 ms, the rounds wait 0, 8, 16 and
        // so on up to 72 ms.
        std::this_thread::sleep_for(std::chrono::microseconds(int(oursMs * 1000 * r / rounds)));
        QElapsedTimer stop;
        stop.start();
        token->cancel();
        running.wait();
        const double ms = msSince(stop);
        worst = std::max(worst, ms);
        sum += ms;
    }
    std::printf("stop latency           %9.1f ms worst, %.1f ms mean over %d stops\n", worst, sum / rounds, rounds);
    return 0;
}
