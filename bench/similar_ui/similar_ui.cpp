// The similar-images screen's thumbnails on real pictures: 300 groups of two JPEGs of 2 to 12 megapixels made
// from the desktop wallpapers Debian installs. All 600 thumbnails through the file thumbnail view (cache look-up,
// decode on its bounded pool, back on the GUI thread) against vipsthumbnail -s 240 over the same files with the
// same parallelism, warm, median of three; then the screen's first frame over the 300 groups (until every card
// in view shows its thumbnails) and the peak memory.
//
//   bench_similar_ui [--corpus DIR] [--jobs N]    DIR keeps the made pictures between runs
#include "../BenchStats.h"
#include "core/Preferences.h"
#include "duplicates/ThumbCache.h"
#include "duplicates/ui/LocalThumb.h"
#include "duplicates/ui/SimilarCardParts.h"
#include "duplicates/ui/SimilarGroupList.h"
#include "duplicates/ui/SimilarImagesView.h"
#include "kit/Fonts.h"
#include "platform/DefaultsStore.h"
#include "support/FakeScreenHost.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace qv;

namespace {

constexpr int groupCount = 300;

Path pathOf(const QString& s)
{
    return Path(QFile::encodeName(s).toStdString());
}

QStringList wallpapers()
{
    QStringList out;
    for (const char* root : { "/usr/share/backgrounds", "/usr/share/wallpapers" }) {
        QDirIterator it(
            QString::fromLatin1(root), { "*.jpg", "*.jpeg", "*.png" }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (QImageReader(f).size().width() >= 1200)
                out << f;
        }
    }
    out.sort();
    return out;
}

// Pair i: a wallpaper scaled to 2..12 megapixels, and a copy cropped to 95 % and saved at a lower quality.
QStringList makeCorpus(const QString& dir)
{
    QDir().mkpath(dir);
    const QStringList sources = wallpapers();
    if (sources.isEmpty())
        return {};
    QList<int> indexes;
    for (int i = 0; i < groupCount; ++i)
        indexes << i;
    QtConcurrent::blockingMap(indexes, [&](int i) {
        const QString a = QStringLiteral("%1/g%2-a.jpg").arg(dir).arg(i, 3, 10, QLatin1Char('0'));
        const QString b = QStringLiteral("%1/g%2-b.jpg").arg(dir).arg(i, 3, 10, QLatin1Char('0'));
        if (QFile::exists(a) && QFile::exists(b))
            return;
        QImage src(sources[i % sources.size()]);
        const double mp = 2.0 + 10.0 * double((i * 37) % 100) / 99.0;
        const double scale = std::sqrt(mp * 1e6 / double(src.width() * src.height()));
        QImage img = src.scaled(QSize(qRound(src.width() * scale), qRound(src.height() * scale)), Qt::IgnoreAspectRatio,
            Qt::SmoothTransformation);
        img.save(a, "JPEG", 90);
        const QSize c = img.size() * 0.95;
        img.copy(QRect(QPoint((img.width() - c.width()) / 2, (img.height() - c.height()) / 2), c)).save(b, "JPEG", 75);
    });
    QStringList files = QDir(dir).entryList({ "g*.jpg" }, QDir::Files, QDir::Name);
    for (QString& f : files)
        f = dir + QLatin1Char('/') + f;
    return files;
}

// Every file through LocalThumb on a pool of `jobs` threads, into a fresh cache: ms until all are shown.
double oursOnce(const QStringList& files, int jobs)
{
    ThumbCache cache(ThumbCache::costLimit * 4); // all 600 stay: each is decoded once
    QThreadPool pool;
    pool.setMaxThreadCount(jobs);
    LocalThumb::Source source;
    source.cache = &cache;
    source.pool = &pool;
    source.decode = [&cache](const Path& file) { return cache.image(file, LocalThumb::maxPixelSize); };
    QWidget host;
    host.resize(200, 200);
    QList<LocalThumb*> thumbs;
    for (const QString& f : files) {
        auto* t = new LocalThumb(&host, &source);
        t->setUrl(pathOf(f));
        thumbs << t;
    }
    int shown = 0;
    for (LocalThumb* t : thumbs)
        QObject::connect(t, &SimilarThumbView::imageChanged, &host, [&shown] { ++shown; });
    QElapsedTimer clock;
    clock.start();
    host.show(); // every thumbnail comes on screen at once
    while (shown < files.size())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    pool.waitForDone();
    return ms;
}

// vipsthumbnail -s 240 over the same files, split into `jobs` processes run side by side.
double vipsOnce(const QStringList& files, int jobs, const QString& out, double& peakKiB)
{
    QList<QProcess*> procs;
    QElapsedTimer clock;
    clock.start();
    for (int j = 0; j < jobs; ++j) {
        // /usr/bin/time reports each process's peak resident memory on its error output.
        QStringList args { "-f", "peak-kib %M", "vipsthumbnail", "-s", "240", "-o", out + "/%s.jpg" };
        for (int i = j; i < files.size(); i += jobs)
            args << files[i];
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VIPS_CONCURRENCY", "1");
        p->setProcessEnvironment(env);
        p->start("/usr/bin/time", args);
        procs << p;
    }
    for (QProcess* p : procs)
        p->waitForFinished(-1);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    for (QProcess* p : procs) {
        const QByteArray err = p->readAllStandardError();
        if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0)
            std::fprintf(stderr, "vipsthumbnail: %s\n", err.constData());
        const qsizetype at = err.lastIndexOf("peak-kib ");
        if (at >= 0)
            peakKiB = std::max(peakKiB, err.mid(at + 9).trimmed().toDouble());
        delete p;
    }
    return ms;
}

// The screen over the 300 groups: from the scan's return to every card in view showing its thumbnails.
double firstFrame(const QStringList& files, int jobs)
{
    // A cold thumbnail cache each round, as on the screen's first showing.
    ThumbCache cache(ThumbCache::costLimit);
    QThreadPool pool;
    pool.setMaxThreadCount(jobs);
    LocalThumb::Source source;
    source.cache = &cache;
    source.pool = &pool;
    source.decode = [&cache](const Path& file) { return cache.image(file, LocalThumb::maxPixelSize); };
    platform::DefaultsStore store(QStringLiteral("com.quillotaver.bench"));
    Preferences prefs(store);
    test::FakeScreenHost host;
    QList<SimilarGroup> groups;
    for (int i = 0; i + 1 < files.size(); i += 2) {
        QList<SimilarFile> pair;
        for (int k = 0; k < 2; ++k) {
            const QSize px = QImageReader(files[i + k]).size();
            pair << SimilarFile { pathOf(files[i + k]), QFileInfo(files[i + k]).size(), std::nullopt, px.width(),
                px.height(), 1.0 - 0.1 * k };
        }
        groups << SimilarGroup::make(pair);
    }
    SimilarImagesModel::Services s;
    s.defaultRoots = [] { return QList<Path> {}; };
    s.scan = [&groups](QList<Path>, SimilarImageScanner::Options, ScanTokenPtr,
                 std::function<void(SimilarImageScanner::Progress)>) -> QCoro::Task<QList<SimilarGroup>> {
        QList<SimilarGroup> out = groups;
        co_return out;
    };
    auto* model = new SimilarImagesModel(s);
    SimilarImagesView view(host, model, prefs, {}, nullptr, &source);
    view.resize(1020, 720);
    QElapsedTimer clock;
    clock.start();
    view.show();
    const auto ready = [&] {
        if (model->groups().isEmpty())
            return false;
        for (int row : view.list()->builtRows()) {
            const QRect r = view.list()->card(row)->geometry();
            if (!r.intersects(view.list()->viewport()->rect()))
                continue;
            for (SimilarPictureCard* p : view.list()->card(row)->pictures())
                if (p->isVisible() && !p->thumb()->hasImage())
                    return false;
        }
        return true;
    };
    while (!ready())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    view.grab();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    pool.clear();
    pool.waitForDone();
    return ms;
}

// The process's peak resident memory since the last reset, in MiB.
double peakMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Starts the peak over from what is resident now (Linux: "5" to clear_refs).
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kit::installFonts();
    QString corpusDir;
    int jobs = std::min(6, QThread::idealThreadCount());
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--corpus")
            corpusDir = args[i + 1];
        else if (args[i] == "--jobs")
            jobs = std::max(1, args[i + 1].toInt());
    }
    QTemporaryDir scratch;
    if (corpusDir.isEmpty())
        corpusDir = scratch.filePath("corpus");
    QElapsedTimer made;
    made.start();
    const QStringList files = makeCorpus(corpusDir);
    if (files.size() != 2 * groupCount) {
        std::printf("no desktop wallpapers to make the pictures from (install e.g. mate-backgrounds)\n");
        return 1;
    }
    qint64 bytes = 0;
    qint64 pixels = 0;
    for (const QString& f : files) {
        bytes += QFileInfo(f).size();
        const QSize s = QImageReader(f).size();
        pixels += qint64(s.width()) * s.height();
    }
    std::printf("corpus: %lld JPEGs, %.1f MB, %.1f megapixels on average (made or found in %.1f s)\n",
        (long long)files.size(), double(bytes) / 1e6, double(pixels) / 1e6 / double(files.size()),
        double(made.elapsed()) / 1000.0);
    std::printf("parallelism: %d\n", jobs);

    const bool haveVips = QProcess::execute("vipsthumbnail", { "--version" }) == 0;
    oursOnce(files, jobs); // warms the page cache for both
    QList<double> ours;
    QList<double> vips;
    double vipsPeakKiB = 0;
    resetPeak();
    const double before = peakMiB();
    for (int round = 0; round < 3; ++round) {
        ours << oursOnce(files, jobs);
        if (haveVips) {
            QTemporaryDir out;
            vips << vipsOnce(files, jobs, out.path(), vipsPeakKiB);
        }
    }
    const double oursPeak = peakMiB() - before;
    bench::print("LocalThumb, 600 thumbnails", ours);
    if (haveVips) {
        bench::print("vipsthumbnail -s 240, 600 thumbnails", vips);
        std::printf("ratio ours/vipsthumbnail: %.2fx (goal at most 1.0x)\n",
            bench::stats(ours).median / bench::stats(vips).median);
    } else {
        std::printf("vipsthumbnail not installed (libvips-tools): no peer figure\n");
    }
    std::printf("peak memory of the thumbnails: ours %.0f MiB above the %.0f MiB resident before (all 600 kept in "
                "the cache), vipsthumbnail %.0f MiB per process x %d\n",
        oursPeak, before, vipsPeakKiB / 1024.0, jobs);
    QList<double> frames;
    resetPeak();
    const double beforeScreen = peakMiB();
    for (int round = 0; round < 3; ++round)
        frames << firstFrame(files, jobs);
    bench::print("first frame of 300 groups with thumbnails", frames);
    std::printf("peak memory of the screen: %.0f MiB above the %.0f MiB resident before\n", peakMiB() - beforeScreen,
        beforeScreen);
    return 0;
}
