// The whole rule table scanned over a generated HOME of 200,000 files, against `du -s -B1` over the same roots.
#include "core/ExclusionStore.h"
#include "core/ScanEngine.h"

#include <QCoreApplication>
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

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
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
    QElapsedTimer t;
    t.start();
    QProcess du;
    du.start("du", duArgs);
    du.waitForFinished(-1);
    const double duMs = double(t.nsecsElapsed()) / 1e6;

    int peak = 0;
    ScanEngine::Options o;
    o.peakConcurrent = &peak;
    t.restart();
    const QList<RuleResult> results = QCoro::waitFor(ScanEngine::scan(rules, {}, {}, o));
    const double scanMs = double(t.nsecsElapsed()) / 1e6;
    qint64 total = 0;
    for (const RuleResult& r : results)
        total += r.totalSize;

    // Cancel a second scan shortly after it starts and time how long it takes to return.
    auto token = makeScanToken();
    QElapsedTimer sinceCancel;
    QTimer::singleShot(50, [&] {
        sinceCancel.start();
        token->cancel();
    });
    QCoro::waitFor(ScanEngine::scan(rules, token, {}));
    const double cancelMs = sinceCancel.isValid() ? double(sinceCancel.nsecsElapsed()) / 1e6 : -1;

    std::printf(
        "scan: %.1f ms (%lld bytes found)  du: %.1f ms  ratio: %.2f\n", scanMs, (long long)total, duMs, scanMs / duMs);
    std::printf("peak concurrent rules: %d  cancel-to-return: %.1f ms\n", peak, cancelMs);
    return 0;
}
