// The whole rule table scanned over a generated HOME of 200,000 files, against `du -s -B1` over the same roots:
// headless (the engine alone), and as a user runs it, through the system-junk screen's model with the screen
// shown and animating in a running event loop (offscreen unless QT_QPA_PLATFORM says otherwise). Rounds of the
// three alternate; the GUI thread's processor time during the in-application scan is measured too.
#include "BenchStats.h"

#include "cleanup/CleanupModel.h"
#include "cleanup/ui/CleanupView.h"
#include "core/ExclusionStore.h"
#include "core/Preferences.h"
#include "core/ScanEngine.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "platform/DefaultsStore.h"
#include "platform/HeapArenas.h"
#include "support/FakeScreenHost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <set>
#include <unistd.h>

using namespace qv;

// The folder a template reaches before its first wildcard, inside the generated home; none outside it.
static std::optional<Path> rootOf(const QString& templ, const Path& home)
{
    if (!templ.startsWith(QLatin1String("~/")))
        return std::nullopt;
    std::string rest = templ.mid(2).toStdString();
    const size_t wild = rest.find_first_of("*?[");
    if (wild != std::string::npos)
        rest = rest.substr(0, rest.rfind('/', wild) == std::string::npos ? 0 : rest.rfind('/', wild));
    return home / rest;
}

double threadCpuMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

int main(int argc, char** argv)
{
    // The allocator as the program sets it up: its engines are timed as they run there.
    qv::platform::HeapArenas::limit();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kit::installFonts();
    QTemporaryDir tmp;
    const Path home = Path(tmp.path().toStdString()) / "home";
    qputenv("HOME", QByteArray::fromStdString(home.native()));
    for (const char* v : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        qunsetenv(v);
    ExclusionStore::shared().reload();

    const QList<ScanRule>& rules = ScanRule::builtInRules();
    std::set<Path> roots;
    for (const ScanRule& r : rules)
        for (const QString& t : r.paths)
            if (auto root = rootOf(t, home))
                roots.insert(*root);
    const int totalFiles = 200000;
    const int perRoot = totalFiles / int(std::max<size_t>(roots.size(), 1));
    char buf[3000] = {};
    for (const Path& root : roots) {
        // Folders of 100 files, one level down, so entry rules measure folders and file rules walk them.
        for (int f = 0; f < perRoot; ++f) {
            const Path dir = root / ("d" + std::to_string(f / 100));
            if (f % 100 == 0)
                std::filesystem::create_directories(dir);
            const Path p = dir / ("f" + std::to_string(f) + ".log");
            int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ssize_t n = ::write(fd, buf, size_t(100 + f % 2900));
            (void)n;
            ::close(fd);
        }
    }
    std::printf(
        "rules %lld, roots %zu, files %d\n", (long long)rules.size(), roots.size(), perRoot * int(roots.size()));

    QStringList duArgs { "-s", "-B1" };
    for (const Path& r : roots)
        duArgs << QString::fromStdString(r.native());
    {
        QProcess warm; // warms the cache for both contenders
        warm.setStandardOutputFile(QProcess::nullDevice());
        warm.start("du", duArgs);
        warm.waitForFinished(-1);
    }
    platform::DefaultsStore store(QStringLiteral("com.quillotaver.bench"));
    Preferences prefs(store);
    test::FakeScreenHost host;
    QList<double> duMs, scanMs, appMs, guiShare;
    qint64 total = 0, appTotal = 0;
    int peak = 0;
    quint64 blursInScans = 0;
    const int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        // Each contender goes first in turn.
        for (int k = 0; k < 3; ++k) {
            const int which = (round + k) % 3;
            QElapsedTimer t;
            if (which == 0) {
                t.start();
                QProcess du;
                du.start("du", duArgs);
                du.waitForFinished(-1);
                duMs << double(t.nsecsElapsed()) / 1e6;
            } else if (which == 1) {
                ScanEngine::Options o;
                o.peakConcurrent = &peak;
                t.start();
                const QList<RuleResult> results = QCoro::waitFor(ScanEngine::scan(rules, {}, {}, o));
                scanMs << double(t.nsecsElapsed()) / 1e6;
                total = 0;
                for (const RuleResult& r : results)
                    total += r.totalSize;
            } else {
                auto* model = new CleanupModel(CleanupModel::Services {});
                auto* view = new CleanupView(host, model, prefs);
                view->resize(1020, 720);
                view->show();
                QCoreApplication::processEvents(); // the scan that showing starts is the one timed
                const double cpu0 = threadCpuMs();
                const quint64 blurs = kit::blurCount();
                t.start();
                if (model->scanning()) {
                    QEventLoop loop;
                    QObject::connect(model, &CleanupModel::scanningChanged, &loop, [&] {
                        if (!model->scanning())
                            loop.quit();
                    });
                    loop.exec();
                } else {
                    QCoro::waitFor(model->scan());
                }
                const double ms = double(t.nsecsElapsed()) / 1e6;
                appMs << ms;
                guiShare << 100.0 * (threadCpuMs() - cpu0) / ms;
                blursInScans += kit::blurCount() - blurs;
                appTotal = model->totalSize();
                delete view; // the view owns its model
            }
        }
        std::printf("  round %d  du %7.1f ms  headless %7.1f ms  in the application %7.1f ms (GUI thread %4.1f %%)\n",
            round + 1, duMs.last(), scanMs.last(), appMs.last(), guiShare.last());
    }
    const double du = bench::stats(duMs).median;
    bench::print("du", duMs);
    bench::print("headless scan", scanMs);
    bench::print("scan in the application", appMs);
    bench::print("GUI thread during the scan in the application", guiShare, "% of a core");
    std::printf("ratios of the medians: headless %.2f x du, in the application %.2f x du, %.2f x headless\n",
        bench::stats(scanMs).median / du, bench::stats(appMs).median / du,
        bench::stats(appMs).median / bench::stats(scanMs).median);
    std::printf("bytes found: headless %lld, in the application %lld%s\n", (long long)total, (long long)appTotal,
        total == appTotal ? "" : "  (DIFFER)");
    std::printf("layers blurred during the in-application scans: %llu\n", (unsigned long long)blursInScans);

    // Cancel a second scan shortly after it starts and time how long it takes to return.
    auto token = makeScanToken();
    QElapsedTimer sinceCancel;
    QTimer::singleShot(50, [&] {
        sinceCancel.start();
        token->cancel();
    });
    QCoro::waitFor(ScanEngine::scan(rules, token, {}));
    const double cancelMs = sinceCancel.isValid() ? double(sinceCancel.nsecsElapsed()) / 1e6 : -1;

    std::printf("peak concurrent rules: %d  cancel-to-return: %.1f ms\n", peak, cancelMs);
    return 0;
}
