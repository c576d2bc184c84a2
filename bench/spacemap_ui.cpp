// The space map screen from a scan's start to the treemap's first frame, against gdu's whole non-interactive
// listing of the same tree in the same run; a frame of a 10,000-entry folder; opening a 100,000-file folder from
// the cache and by a fresh scan, each round paired with gdu on the same folder, which of the two goes first
// alternating. Every figure is the median, minimum and maximum of its rounds; the load average is printed.
//   bench_spacemap_ui                      generated trees
//   bench_spacemap_ui --root DIR [--png F] one real folder (smart skip off), its totals beside gdu's and du's
#include "BenchStats.h"
#include "core/Preferences.h"
#include "kit/Fonts.h"
#include "platform/DefaultsStore.h"
#include "platform/HeapArenas.h"
#include "spacemap/SpaceModel.h"
#include "spacemap/ui/SpaceMapView.h"
#include "spacemap/ui/TreemapView.h"
#include "support/FakeScreenHost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace qv;

namespace {

void writeFile(const std::string& path, int bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    static const std::string block(8192, 'x');
    for (int left = bytes; left > 0; left -= int(block.size()))
        (void)!::write(fd, block.data(), std::min<size_t>(size_t(left), block.size()));
    ::close(fd);
}

// folders × filesPer files of 1-8 KB, two levels deep.
void generate(const std::string& root, int folders, int filesPer)
{
    std::filesystem::create_directories(root);
    for (int d = 0; d < folders; ++d) {
        const std::string dir = root + "/g" + std::to_string(d % 50) + "/d" + std::to_string(d);
        std::filesystem::create_directories(dir);
        for (int f = 0; f < filesPer; ++f)
            writeFile(dir + "/f" + std::to_string(f) + (f % 3 ? ".jpg" : ".txt"), 1024 * (1 + (d + f) % 8));
    }
}

double runPeer(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(program, args);
    p.waitForFinished(-1);
    if (out)
        *out = p.readAllStandardOutput();
    return t.nsecsElapsed() / 1e6;
}

struct Mapped {
    double ms = 0;
    qint64 total = 0;
    int files = 0;
    int dirs = 0;
};

void printLoad(const char* when)
{
    double load[3] = { 0, 0, 0 };
    if (::getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
    std::fflush(stdout);
}

// From the scan's start (or the request to open the folder from the cache) to the first frame of the results'
// treemap.
Mapped mapToFirstFrame(SpaceMapView& view, const Path& root, bool skipNoise, bool fromCache = false)
{
    SpaceModel* model = view.model();
    model->resetToLanding();
    model->setSkipNoise(skipNoise);
    QElapsedTimer t;
    t.start();
    auto task = fromCache ? model->loadCachedSnapshot(root) : model->startScan(root);
    while (!task.isReady())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
    QImage frame(view.treemap()->size(), QImage::Format_ARGB32_Premultiplied);
    view.treemap()->render(&frame);
    Mapped m;
    m.ms = t.nsecsElapsed() / 1e6;
    m.total = model->snapshot()->total;
    m.files = model->snapshot()->scannedFiles;
    m.dirs = model->snapshot()->scannedDirs;
    SpaceModel::saveQueue()->waitForDone();
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    // The allocator as the program sets it up: its engines are timed as they run there.
    qv::platform::HeapArenas::limit();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kit::installFonts();
    const QStringList args = app.arguments();
    test::FakeScreenHost host;
    platform::DefaultsStore store(QStringLiteral("com.quillotaver.bench"));
    Preferences prefs(store);
    SpaceMapView view(host, prefs);
    view.resize(1280, 800);
    view.show();

    const int rootAt = int(args.indexOf("--root"));
    if (rootAt > 0 && rootAt + 1 < args.size()) {
        const QString dir = args[rootAt + 1];
        const Mapped m = mapToFirstFrame(view, Path(QFile::encodeName(dir).toStdString()), false);
        QByteArray du;
        const double duMs = runPeer("du", { "-s", "-B1", "-x", dir }, &du);
        const double gduMs = runPeer("gdu", { "-n", "-p", "-x", "-c", dir });
        std::printf("%s: map %.0f ms, total %lld bytes, %d files, %d folders\n", qPrintable(dir), m.ms,
            (long long)m.total, m.files, m.dirs);
        std::printf("du -s -B1 -x: %s bytes (%.0f ms); gdu -n -p -x -c: %.0f ms; ratio map/gdu %.2f\n",
            du.split('\t').value(0).constData(), duMs, gduMs, m.ms / gduMs);
        const int pngAt = int(args.indexOf("--png"));
        if (pngAt > 0 && pngAt + 1 < args.size())
            view.grab().save(args[pngAt + 1]);
        return 0;
    }

    QTemporaryDir tmp;
    const std::string tree = tmp.filePath("tree").toStdString();
    generate(tree, 5000, 20);
    runPeer("gdu", { "-n", "-p", "-x", "-c", QString::fromStdString(tree) }); // warm
    printLoad("at the start");
    QList<double> ours, peer;
    for (int i = 0; i < 5; ++i) {
        ours.append(mapToFirstFrame(view, Path(tree), false).ms);
        peer.append(runPeer("gdu", { "-n", "-p", "-x", "-c", QString::fromStdString(tree) }));
    }
    std::printf("generated tree (100,000 files, 5,050 folders): map to first frame %.0f ms, gdu %.0f ms, ratio %.2f "
                "(goal <= 1.2)\n",
        bench::stats(ours).median, bench::stats(peer).median, bench::stats(ours).median / bench::stats(peer).median);
    bench::print("  map to first frame", ours);
    bench::print("  gdu -n -p -x -c", peer);

    QList<DirNode> nodes;
    for (int i = 0; i < 10000; ++i) {
        DirNode n;
        n.url = Path("/big/f" + std::to_string(i));
        n.size = 1'000'000 - i * 50;
        n.category = SpaceCategory(i % 7);
        n.composition = Composition::only(n.category, n.size);
        nodes.append(n);
    }
    TreemapView map;
    map.resize(880, 660);
    map.setNodes(nodes);
    QImage frame(map.size(), QImage::Format_ARGB32_Premultiplied);
    map.render(&frame); // layout
    QList<double> frames;
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer t;
        t.start();
        map.render(&frame);
        frames.append(t.nsecsElapsed() / 1e6);
    }
    std::printf("frame of a 10,000-entry folder: %.1f ms (goal < 16)\n", bench::stats(frames).median);
    bench::print("  frame", frames);
    // A frame after the selection changed: the layout stays, only the tiles are painted again.
    QList<double> selected;
    for (int i = 0; i < 9; ++i) {
        map.setSelection({ nodes[i * 7].id() });
        QElapsedTimer t;
        t.start();
        map.render(&frame);
        selected.append(t.nsecsElapsed() / 1e6);
    }
    bench::print("  frame after a selection", selected);

    const std::string flat = tmp.filePath("flat").toStdString();
    std::filesystem::create_directories(flat);
    for (int i = 0; i < 100000; ++i)
        writeFile(flat + "/f" + std::to_string(i), 1 + i % 4096);
    const QString flatText = QString::fromStdString(flat);
    runPeer("gdu", { "-n", "-p", "-x", "-c", flatText }); // warm
    mapToFirstFrame(view, Path(flat), false); // warm, and the cache entry the cached rounds open
    QList<double> fresh, cached, gdu;
    for (int i = 0; i < 7; ++i) {
        const bool peerFirst = i % 2;
        if (peerFirst)
            gdu.append(runPeer("gdu", { "-n", "-p", "-x", "-c", flatText }));
        cached.append(mapToFirstFrame(view, Path(flat), false, true).ms);
        fresh.append(mapToFirstFrame(view, Path(flat), false).ms);
        if (!peerFirst)
            gdu.append(runPeer("gdu", { "-n", "-p", "-x", "-c", flatText }));
    }
    const double g = bench::stats(gdu).median;
    std::printf("opening a 100,000-file folder to the first frame: from the cache %.0f ms (goal < 300), fresh scan "
                "%.0f ms, gdu %.0f ms, fresh/gdu %.2f (goal <= 1.2)\n",
        bench::stats(cached).median, bench::stats(fresh).median, g, bench::stats(fresh).median / g);
    bench::print("  from the cache", cached);
    bench::print("  fresh scan", fresh);
    bench::print("  gdu -n -p -x -c", gdu);
    printLoad("at the end");
    return 0;
}
