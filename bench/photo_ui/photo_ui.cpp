// The photo-library side of the similar-images screen over the stand-in library (a folder of pictures, its
// Recently Deleted the Trash): 800 photos in 400 groups. Deleting 300 marked photos end to end (the model and
// the library) against `gio trash` of the same 300 files in a copy of the library, same run, median of five;
// then the first frame of the group list with its thumbnails. Runs in a temporary HOME: the user's Trash and
// pictures are never touched.
//
//   bench_photo_ui
#include "../BenchStats.h"
#include "core/ExclusionStore.h"
#include "core/Preferences.h"
#include "duplicates/PhotoSimilarModel.h"
#include "duplicates/ui/PhotoGroupList.h"
#include "duplicates/ui/PhotoSimilarView.h"
#include "duplicates/ui/PhotoThumbCache.h"
#include "duplicates/ui/SimilarCardParts.h"
#include "kit/Fonts.h"
#include "platform/DefaultsStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <filesystem>

using namespace qv;

namespace {

constexpr int groupCount = 400;
constexpr int marked = 300;

// A photo of seeded shapes; its burst twin has the same shapes a little moved.
QImage photo(quint32 seed, int shift)
{
    QRandomGenerator gen(seed);
    QImage image(1024, 768, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(gen.bounded(360), 120, 200));
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 10; ++i) {
        p.setBrush(QColor::fromHsv(gen.bounded(360), gen.bounded(256), gen.bounded(256)));
        p.drawEllipse(QRect(gen.bounded(900) + shift, gen.bounded(650), 60 + gen.bounded(300), 60 + gen.bounded(200)));
    }
    return image;
}

// 400 bursts of two under `folder`, and the groups a scan would find (best first), ids relative to it.
QList<PhotoSimilarGroup> makeLibrary(const QString& folder)
{
    QDir().mkpath(folder);
    QList<int> indexes;
    for (int i = 0; i < groupCount; ++i)
        indexes << i;
    QtConcurrent::blockingMap(indexes, [&](int i) {
        for (int k = 0; k < 2; ++k)
            photo(quint32(1000 + i), 6 * k)
                .save(
                    QStringLiteral("%1/IMG_%2_%3.jpg").arg(folder).arg(i, 4, 10, QLatin1Char('0')).arg(k), "JPEG", 85);
    });
    QList<PhotoSimilarGroup> groups;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int i = 0; i < groupCount; ++i) {
        QList<PhotoAssetItem> assets;
        for (int k = 0; k < 2; ++k)
            assets << PhotoAssetItem { QStringLiteral("IMG_%1_%2.jpg").arg(i, 4, 10, QLatin1Char('0')).arg(k),
                start.addSecs(60 * i + k), 1024, 768, 1.0 - 0.1 * k };
        groups << PhotoSimilarGroup::make(assets);
    }
    return groups;
}

void copyFolder(const QString& from, const QString& to)
{
    std::filesystem::remove_all(to.toStdString());
    std::filesystem::copy(from.toStdString(), to.toStdString(), std::filesystem::copy_options::recursive);
}

void emptyTrash(const QString& dataHome)
{
    std::filesystem::remove_all((dataHome + "/Trash").toStdString());
}

PhotoSimilarModel::Library library(const QList<PhotoSimilarGroup>& groups)
{
    // The stand-in's authorisation, deletion and thumbnails; the scan's result given, stamped from the files as
    // they are when it runs (each run copies the folder afresh).
    PhotoSimilarModel::Library l;
    l.scan = [groups](PhotoLibraryScanner::Options, ScanTokenPtr,
                 std::function<void(double)>) -> QCoro::Task<QList<PhotoSimilarGroup>> {
        QList<PhotoSimilarGroup> out = groups;
        const PhotoLibrary photos = PhotoLibrary::current();
        for (PhotoSimilarGroup& g : out)
            for (PhotoAssetItem& a : g.assets)
                a.stamp = photos.stampOf(a.id).value_or(FileStamp {});
        co_return out;
    };
    return l;
}

// The model marks the second photo of the first 300 groups and deletes them: ms of deleteSelected.
double oursOnce(const QList<PhotoSimilarGroup>& groups, int& deleted)
{
    PhotoSimilarModel model(library(groups));
    QCoro::waitFor(model.scan());
    for (int i = 0; i < marked; ++i)
        model.toggle(model.groups()[i].assets[1].id, model.groups()[i]);
    QElapsedTimer clock;
    clock.start();
    const PhotoSimilarModel::Deletion d = QCoro::waitFor(model.deleteSelected());
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (!d.ok)
        std::fprintf(stderr, "deletion failed: %s\n", qPrintable(d.message.value_or(QString())));
    deleted = d.count;
    return ms;
}

double gioOnce(const QList<PhotoSimilarGroup>& groups, const QString& folder)
{
    QStringList args { QStringLiteral("trash") };
    for (int i = 0; i < marked; ++i)
        args << folder + QLatin1Char('/') + groups[i].assets[1].id;
    QElapsedTimer clock;
    clock.start();
    QProcess gio;
    gio.start(QStringLiteral("gio"), args);
    gio.waitForFinished(-1);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (gio.exitStatus() != QProcess::NormalExit || gio.exitCode() != 0)
        std::fprintf(stderr, "gio trash: %s\n", gio.readAllStandardError().constData());
    return ms;
}

// The screen after a scan: ms from showing it to every photo card in view showing its thumbnail.
double firstFrame(const QList<PhotoSimilarGroup>& groups, Preferences& prefs, const QString& png)
{
    PhotoThumbCache cache; // cold, as at the first showing
    auto* model = new PhotoSimilarModel(library(groups));
    PhotoSimilarView view(
        model, prefs, [](const QString&) {}, nullptr, &cache);
    view.resize(1020, 620);
    QCoro::waitFor(model->scan());
    QElapsedTimer clock;
    clock.start();
    view.show();
    const auto ready = [&] {
        PhotoGroupList* list = view.list();
        if (list->builtRows().isEmpty())
            return false;
        for (int row : list->builtRows()) {
            if (!list->card(row)->geometry().intersects(list->viewport()->rect()))
                continue;
            for (SimilarPictureCard* p : list->card(row)->pictures())
                if (p->isVisible() && !p->thumb()->hasImage())
                    return false;
        }
        return true;
    };
    while (!ready())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    const QImage frame = view.grab().toImage();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (!png.isEmpty())
        frame.save(png);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir scratch;
    const QString home = scratch.filePath("home");
    const QString dataHome = home + "/.local/share";
    QDir().mkpath(dataHome);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
    qunsetenv("XDG_CONFIG_DIRS");
    qunsetenv("QUILLOTAVER_STANDIN_ROOT"); // no state files: the folder decides access
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kit::installFonts();
    platform::DefaultsStore::standard().setStringList(ExclusionStore::pathsKey, {});
    ExclusionStore::shared().reload();

    const QString master = scratch.filePath("master");
    const QString pictures = home + "/Pictures";
    const QString peer = home + "/PeerCopy";
    QElapsedTimer made;
    made.start();
    const QList<PhotoSimilarGroup> groups = makeLibrary(master);
    std::printf("library: %d photos in %d groups of two, %d marked (made in %.1f s)\n", 2 * groupCount, groupCount,
        marked, double(made.elapsed()) / 1000.0);

    QList<double> ours;
    QList<double> gio;
    int deleted = 0;
    for (int round = 0; round < 5; ++round) {
        copyFolder(master, pictures);
        copyFolder(master, peer);
        emptyTrash(dataHome);
        ours << oursOnce(groups, deleted);
        if (deleted != marked || QDir(dataHome + "/Trash/files").count() != uint(marked + 2))
            std::fprintf(stderr, "round %d: %d deleted, %u in the Trash\n", round, deleted,
                QDir(dataHome + "/Trash/files").count() - 2);
        emptyTrash(dataHome);
        gio << gioOnce(groups, peer);
        if (QDir(peer).entryList(QDir::Files).size() != 2 * groupCount - marked)
            std::fprintf(
                stderr, "round %d: gio left %lld files\n", round, (long long)QDir(peer).entryList(QDir::Files).size());
    }
    bench::print("model and library, delete 300 photos", ours);
    bench::print("gio trash, the same 300 files", gio);
    std::printf("ratio ours/gio: %.2fx (goal at most 1.0x)\n", bench::stats(ours).median / bench::stats(gio).median);

    copyFolder(master, pictures);
    platform::DefaultsStore store(QStringLiteral("com.quillotaver.bench"));
    Preferences prefs(store);
    QList<double> frames;
    const QString png = QDir::currentPath() + "/bench_photo_ui_first_frame.png";
    for (int round = 0; round < 3; ++round)
        frames << firstFrame(groups, prefs, round == 0 ? png : QString());
    bench::print("first frame of the group list with thumbnails", frames);
    std::printf("first frame saved: %s\n", qPrintable(png));
    return 0;
}
