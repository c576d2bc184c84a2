// The large-file scan of six generated roots against find and du over the same roots, each tool as its own
// process, warm, median of five; our file set checked against find's; cancel-to-return; and the screen's
// first frame, a search keystroke and a sort switch over 5,000 findings.
//
//   bench_large_files                                   the whole comparison
//   bench_large_files --root DIR [--root DIR] --threshold BYTES --list
//   bench_large_files --screen      (the screen figures alone)
//                                                       our scanner alone: "size<TAB>path" largest first,
//                                                       then "incomplete: yes|no"
#include "../BenchFiles.h"
#include "core/ExclusionStore.h"
#include "core/Preferences.h"
#include "kit/Fonts.h"
#include "kit/ScreenHost.h"
#include "largefiles/LargeFileScanner.h"
#include "largefiles/ui/LargeFileList.h"
#include "largefiles/ui/LargeFilesView.h"
#include "platform/DefaultsStore.h"
#include "platform/HeapArenas.h"
#include "platform/PathText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <unistd.h>

#include <qcoro/qcorotask.h>

using namespace qv;
using qv::bench::timed;
using qv::bench::touch;

namespace {

int listMode(const QStringList& args)
{
    QList<Path> roots;
    qint64 threshold = LargeFileScanner::bytes(LargeFileScanner::Threshold::medium);
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--root" && i + 1 < args.size())
            roots << Path(QFile::encodeName(args[++i]).toStdString());
        else if (args[i] == "--threshold" && i + 1 < args.size())
            threshold = args[++i].toLongLong();
    }
    const auto r = QCoro::waitFor(LargeFileScanner::scan(threshold, roots, makeScanToken()));
    for (const LargeFile& f : r.files)
        std::printf("%lld\t%s\n", (long long)f.size, f.url.c_str());
    std::printf("incomplete: %s\n", r.incomplete ? "yes" : "no");
    return 0;
}

std::set<std::string> pathsOf(const QByteArray& out, bool ours)
{
    std::set<std::string> s;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty() || line.startsWith("incomplete:"))
            continue;
        s.insert(ours ? line.mid(line.indexOf('\t') + 1).toStdString() : line.toStdString());
    }
    return s;
}

} // namespace

// The screen over 5,000 findings: first frame, a search keystroke and a sort switch.
void screenFigures()
{
    kit::installFonts();
    QList<LargeFile> many;
    for (int i = 0; i < 5000; ++i)
        many << LargeFile { pathFromUtf8(QStringLiteral("/data/set%1/clip %2.mkv").arg(i % 50).arg(i)),
            qint64(5'000'000'000 - i * 1000), QDateTime::currentDateTimeUtc().addSecs(-i * 600), {},
            LargeFile::allCategories()[i % 7] };
    LargeFilesModel::Services s;
    s.scan = [many](qint64, QList<Path>, ScanTokenPtr,
                 std::function<void(double)>) -> QCoro::Task<LargeFileScanner::ScanResult> {
        co_return LargeFileScanner::ScanResult { many, false };
    };
    bench::QuietHost host;
    Preferences prefs(platform::DefaultsStore::standard());
    // Each round builds the screen afresh over the same model; the first round also pays for what the process
    // sets up once (fonts, styles), which a user pays once at start.
    QList<double> first, keys, sorts;
    for (int round = 0; round < 5; ++round) {
        auto* model = new LargeFilesModel(s); // the view owns it
        QCoro::waitFor(model->scan());
        QElapsedTimer t;
        t.start();
        LargeFilesView view(host, model, prefs);
        view.resize(1020, 760);
        view.show();
        QApplication::processEvents();
        (void)view.grab();
        const double firstFrame = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        QTest::keyClick(view.searchField(), '7');
        QApplication::processEvents();
        (void)view.grab();
        const double keystroke = double(t.nsecsElapsed()) / 1e6;
        view.searchField()->clear();
        model->setQuery({});
        QApplication::processEvents();
        t.restart();
        model->setSort(LargeFilesModel::SortMode::name);
        QApplication::processEvents();
        (void)view.grab();
        const double sortSwitch = double(t.nsecsElapsed()) / 1e6;
        first << firstFrame;
        keys << keystroke;
        sorts << sortSwitch;
    }
    const auto figure = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return QString::asprintf("%.1f ms (min %.1f, max %.1f)", v[v.size() / 2], v.first(), v.last());
    };
    std::printf("5,000 findings, median of 5: first frame %s, search keystroke %s, sort switch %s (goal under 50 ms "
                "each; the first round's first frame %.1f ms includes the process's one-time set-up)\n",
        qPrintable(figure(first)), qPrintable(figure(keys)), qPrintable(figure(sorts)), first.first());
}

int main(int argc, char** argv)
{
    // The allocator as the program sets it up: its engines are timed as they run there.
    qv::platform::HeapArenas::limit();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains("--list"))
        return listMode(args);
    if (args.contains("--screen")) {
        screenFigures();
        return 0;
    }

    QTemporaryDir tmp;
    const Path home = Path(tmp.path().toStdString()) / "home";
    qputenv("HOME", QByteArray::fromStdString(home.native()));
    for (const char* v : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        qunsetenv(v);

    // Six roots of 40,000 entries (folders of 100), 300 large files among them, and one excluded subtree of
    // 100,000 small entries in the first root.
    QList<Path> roots;
    int large = 0;
    for (int r = 0; r < 6; ++r) {
        const Path root = home / ("root" + std::to_string(r));
        roots << root;
        for (int e = 0; e < 40000; ++e) {
            const Path dir = root / ("d" + std::to_string(e / 100));
            if (e % 100 == 0) {
                std::filesystem::create_directories(dir);
                continue;
            }
            const bool big = e % 800 == 1 && large < 300;
            // 1 to 4 MiB, every other one a block short of its size: below the threshold only at 1 MiB.
            const qint64 bytes = big ? (1 + large % 4) * 1048576LL - (large % 2) * 4096 : 100 + e % 2000;
            touch(dir / ("f" + std::to_string(e) + (big ? ".mkv" : ".txt")), bytes);
            large += big ? 1 : 0;
        }
    }
    const Path excluded = roots[0] / "excluded";
    for (int e = 0; e < 100000; ++e) {
        const Path dir = excluded / ("x" + std::to_string(e / 1000));
        if (e % 1000 == 0)
            std::filesystem::create_directories(dir);
        touch(dir / ("s" + std::to_string(e)), 50);
    }
    platform::DefaultsStore::standard().setStringList(
        ExclusionStore::pathsKey, { QString::fromStdString(excluded.native()) });
    ExclusionStore::shared().reload();
    std::printf("roots 6 x 40,000 entries, %d files of 1-4 MiB, excluded subtree of 100,000 entries\n", large);

    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList ours { "--threshold", "1048576", "--list" };
    QStringList find;
    QStringList du { "-a", "--threshold=1M" };
    for (const Path& r : roots) {
        ours << "--root" << QString::fromStdString(r.native());
        find << QString::fromStdString(r.native());
        du << QString::fromStdString(r.native());
    }
    find << "-name"
         << ".*"
         << "-prune"
         << "-o"
         << "-type"
         << "f"
         << "-size"
         << "+1048575c"
         << "-print";
    QByteArray ourOut;
    QByteArray findOut;
    const double oursMs = timed(app.applicationFilePath(), ours, env, &ourOut);
    const double findMs = timed("find", find, env, &findOut);
    const double duMs = timed("du", du, env);
    const std::set<std::string> ourSet = pathsOf(ourOut, true);
    const std::set<std::string> findSet = pathsOf(findOut, false);
    std::printf("ours: %.1f ms  find: %.1f ms  du: %.1f ms  (median of 5, warm)\n", oursMs, findMs, duMs);
    std::printf(
        "ratio to find: %.2fx  ratio to du: %.2fx  (goal: at most 1.0x find)\n", oursMs / findMs, oursMs / duMs);
    std::printf(
        "files: ours %zu, find %zu, same set: %s\n", ourSet.size(), findSet.size(), ourSet == findSet ? "yes" : "no");

    // Cancel a scan 20 ms after it starts and time how long it takes to return.
    {
        auto token = makeScanToken();
        QElapsedTimer sinceCancel;
        QTimer::singleShot(20, [&] {
            sinceCancel.start();
            token->cancel();
        });
        const auto r = QCoro::waitFor(LargeFileScanner::scan(1048576, roots, token));
        std::printf("cancel-to-return: %.1f ms (goal under 100 ms), incomplete: %s\n",
            sinceCancel.isValid() ? double(sinceCancel.nsecsElapsed()) / 1e6 : -1.0, r.incomplete ? "yes" : "no");
    }

    screenFigures();
    return 0;
}
