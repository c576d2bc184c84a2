// The similar-image scanner on real pictures, against findimagedupes (default threshold, no fingerprint file),
// each as its own process in the same run.
//   (no arguments)        the labelled set: one rendition of every wallpaper the desktop packages install (no
//                         light/dark twins, no preview shots), each with six made variants (50 %, 25 %, JPEG 40,
//                         centre crop 90 %, greyscale, re-toned): times, ratio, precision and recall over
//                         same-group pairs per variant kind, keeper accuracy (groups that keep their original;
//                         goal at least 98 %), false pairs by name; groups.png (one row of thumbnails per group) in
//                         the current folder; then ms per image and peak RSS on 600 images of 12 MP or more
//   --root DIR --list     each group's id and paths, best first  [--max N: maxImages, default unlimited]
//   --labelled [DIR]      the labelled comparison over the images directly in DIR instead of the wallpapers; with no
//                         DIR over 45 generated originals (315 images with their six variants)
//   --many [N]            N generated 640 x 480 pictures (default 10,000) with ten copy pairs among them, scanned as
//                         the screen scans: time per phase (goal: 10,000 within 20 s), groups and copies found;
//                         with --set DIR the pictures are made there once and reused
//   --set DIR             make the labelled set in DIR and keep it there (an existing set is reused)
//   --skip-peer           leave findimagedupes and the 12 MP images out
//   --photos              the photo library end to end under a temporary home whose Pictures hold copies of
//                         /usr/share/backgrounds: access, scan, thumbnails, one photo deleted into the Trash
#include "duplicates/PhotoLibraryScanner.h"
#include "duplicates/SimilarImageScanner.h"
#include "platform/HeapArenas.h"
#include "platform/ImageReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace qv;

namespace {

QString q(const Path& p)
{
    return QFile::decodeName(QByteArray::fromStdString(p.native()));
}

Path pathOf(const QString& s)
{
    return Path(QFile::encodeName(s).toStdString());
}

int list(const QString& root, qint64 maxImages)
{
    const QList<SimilarGroup> groups
        = SimilarImageScanner::runScan({ pathOf(root) }, SimilarImageScanner::Options { maxImages, 0, 0.32f }, nullptr);
    for (const SimilarGroup& g : groups) {
        std::printf("%s\n", qPrintable(g.id));
        for (const SimilarFile& f : g.files)
            std::printf("  %s\n", qPrintable(q(f.url)));
    }
    return 0;
}

// One process run: wall time, peak RSS of the child, its standard output.
struct Measured {
    double ms = -1;
    long peakKiB = 0;
    QByteArray out;
};

// Runs argv[3...] and writes its peak RSS in KiB into the file argv[2]. A child's peak counts the memory of
// the process it was forked from, so the real run is forked from this small process, never from the bench.
int measured(char** argv)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[3], argv + 3);
        ::_exit(127);
    }
    int status = 0;
    rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) < 0)
        return 1;
    if (FILE* f = std::fopen(argv[2], "w")) {
        std::fprintf(f, "%ld\n", usage.ru_maxrss);
        std::fclose(f);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

Measured measure(const QString& program, const QStringList& args)
{
    Measured m;
    QTemporaryFile out;
    QTemporaryFile peak;
    if (!out.open() || !peak.open())
        return m;
    std::vector<std::string> strings { QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString(),
        "--measured", QFile::encodeName(peak.fileName()).toStdString(), QFile::encodeName(program).toStdString() };
    for (const QString& a : args)
        strings.push_back(QFile::encodeName(a).toStdString());
    std::vector<char*> argv;
    for (std::string& a : strings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.handle(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return m;
    int status = 0;
    rusage usage {};
    if (::wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return m;
    m.ms = double(clock.nsecsElapsed()) / 1e6;
    peak.seek(0);
    m.peakKiB = peak.readAll().trimmed().toLong();
    out.seek(0);
    m.out = out.readAll();
    return m;
}

using Pairs = std::set<std::pair<QString, QString>>;

void addGroup(const QStringList& members, Pairs& pairs)
{
    for (qsizetype i = 0; i < members.size(); ++i)
        for (qsizetype j = i + 1; j < members.size(); ++j)
            pairs.insert(std::minmax(QFileInfo(members[i]).fileName(), QFileInfo(members[j]).fileName()));
}

// Our --list output: a group id line, then "  <path>" lines.
QList<QStringList> parseOurs(const QByteArray& out)
{
    QList<QStringList> groups;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        if (!line.startsWith("  "))
            groups.append(QStringList());
        else if (!groups.isEmpty())
            groups.last() << QFile::decodeName(line.mid(2));
    }
    return groups;
}

// findimagedupes prints each set of look-alikes on one line, separated by spaces (our names hold none).
QList<QStringList> parsePeer(const QByteArray& out)
{
    QList<QStringList> groups;
    for (const QByteArray& line : out.split('\n')) {
        const QStringList members = QFile::decodeName(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (members.size() >= 2)
            groups << members;
    }
    return groups;
}

const char* const kinds[] = { "half", "quarter", "jpeg40", "crop90", "grey", "retone" };
constexpr int kindCount = int(std::size(kinds));

void makeVariant(const QImage& image, int kind, const QString& out)
{
    QImage v;
    switch (kind) {
    case 0:
        v = image.scaled(image.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        break;
    case 1:
        v = image.scaled(image.size() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        break;
    case 2:
        v = image;
        break;
    case 3: {
        const QSize s = image.size() * 0.9;
        v = image.copy(QRect(QPoint((image.width() - s.width()) / 2, (image.height() - s.height()) / 2), s));
        break;
    }
    case 4:
        v = image.convertToFormat(QImage::Format_Grayscale8);
        break;
    default: {
        // A warm tone curve with lifted contrast, as an editor's preset gives.
        v = image.convertToFormat(QImage::Format_RGB32);
        const auto curve = [](int c, int lift) { return std::clamp((c - 128) * 6 / 5 + 128 + lift, 0, 255); };
        for (int y = 0; y < v.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(v.scanLine(y));
            for (int x = 0; x < v.width(); ++x)
                line[x] = qRgb(curve(qRed(line[x]), 12), curve(qGreen(line[x]), 4), curve(qBlue(line[x]), -10));
        }
    }
    }
    v.save(out, "JPEG", kind == 2 ? 40 : 90);
}

// Whether a picture shows nothing once its transparency is laid on white: the overlays some packages ship for a
// coloured desktop background. Two of them are the same blank picture, so they stay out of a labelled set.
bool blankOnWhite(const QString& file)
{
    const QImage small = platform::ImageReader::scaledToFit(pathOf(file), 64);
    if (small.isNull())
        return true;
    QImage flat(small.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter(&flat).drawImage(0, 0, small);
    double sum = 0, sum2 = 0;
    const int n = flat.width() * flat.height();
    for (int y = 0; y < flat.height(); ++y)
        for (int x = 0; x < flat.width(); ++x) {
            const double v = qGray(flat.pixel(x, y)) / 255.0;
            sum += v;
            sum2 += v * v;
        }
    return std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n))) < 0.02;
}

// One rendition per wallpaper of the three desktop packages: the largest of a wallpaper's renditions, the light
// one of a light/dark pair, one of a design's colour twins, no preview shots, no blank overlays.
QStringList wallpapers()
{
    QStringList out;
    const auto pixels = [](const QString& f) {
        const QSize s = platform::ImageReader::pixelSize(pathOf(f));
        return qint64(s.width()) * s.height();
    };
    // Plasma: <name>/contents/images/<W>x<H>.<ext>, dark renditions in images_dark, a screenshot beside them.
    for (const QString& name :
        QDir(QStringLiteral("/usr/share/wallpapers")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir images(QStringLiteral("/usr/share/wallpapers/%1/contents/images").arg(name));
        QString best;
        for (const QString& f : images.entryList(QDir::Files)) {
            if (best.isEmpty() || pixels(images.filePath(f)) > pixels(best))
                best = images.filePath(f);
        }
        if (!best.isEmpty() && pixels(best) > 0)
            out << best;
    }
    // GNOME and MATE: files, with -l/-d and -Light/-Dark twins and size-suffixed renditions of one picture.
    static const QRegularExpression size(QStringLiteral("_\\d+x\\d+$"));
    static const QRegularExpression twin(QStringLiteral("(-l|-d|-Light|-Dark)$"));
    static const QRegularExpression colourTwin(QStringLiteral("-(Cold|Warm|Radioactive|Dark)(?=-)"));
    std::map<QString, QString> byStem;
    QDirIterator it(QStringLiteral("/usr/share/backgrounds"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (pixels(f) <= 0)
            continue; // not a raster image we read
        QString stem = QFileInfo(f).path() + QLatin1Char('/') + QFileInfo(f).completeBaseName();
        stem.remove(size);
        stem.remove(colourTwin);
        const QRegularExpressionMatch m = twin.match(stem);
        if (m.hasMatch()) {
            if (m.captured(1) == QLatin1String("-d") || m.captured(1) == QLatin1String("-Dark"))
                continue;
            stem.chop(m.capturedLength(1));
        }
        auto [at, fresh] = byStem.emplace(stem, f);
        if (!fresh && pixels(f) > pixels(at->second))
            at->second = f;
    }
    for (const auto& [stem, f] : byStem)
        out << f;
    out.erase(std::remove_if(out.begin(), out.end(), blankOnWhite), out.end());
    return out;
}

struct Scores {
    double precision = 1;
    int keptOriginal = 0; // groups holding an original whose first (kept) file is that original
    int withOriginal = 0;
    std::map<std::string, std::pair<int, int>> recall; // kind -> (found, all)
    QStringList falsePairs;
};

// `names` are the originals, by index: the false pairs are told by their names.
Scores score(const QList<QStringList>& groups, const QStringList& names)
{
    const int originals = int(names.size());
    Pairs found;
    for (const QStringList& g : groups)
        addGroup(g, found);
    const auto labelOf = [](const QString& name) { return name.left(name.indexOf(QLatin1Char('-'))); };
    Scores s;
    int right = 0;
    std::map<std::pair<int, int>, int> wrong; // pairs of originals -> how many of their files were paired
    for (const auto& [a, b] : found) {
        if (labelOf(a) == labelOf(b))
            ++right;
        else
            ++wrong[std::minmax(labelOf(a).toInt(), labelOf(b).toInt())];
    }
    for (const auto& [which, count] : wrong) {
        // A wallpaper folder's renditions are named by size: the folder names the wallpaper.
        const auto name = [&](int i) {
            if (i >= names.size())
                return QString::number(i);
            const QString& f = names[i];
            const qsizetype at = f.indexOf(QLatin1String("/contents/images/"));
            return at > 0 ? QFileInfo(f.left(at)).fileName()
                          : QFileInfo(f).dir().dirName() + '/' + QFileInfo(f).fileName();
        };
        s.falsePairs << QStringLiteral("%1 ~ %2 (%3 of %4 file pairs)")
                            .arg(name(which.first), name(which.second))
                            .arg(count)
                            .arg((kindCount + 1) * (kindCount + 1));
    }
    s.precision = found.empty() ? 1.0 : double(right) / double(found.size());
    // The keeper: a group is best first, so its first file is the one kept.
    for (const QStringList& g : groups) {
        QString original;
        for (const QString& f : g)
            if (QFileInfo(f).fileName().endsWith(QLatin1String("-orig.jpg")))
                original = QFileInfo(f).fileName();
        if (original.isEmpty())
            continue;
        ++s.withOriginal;
        s.keptOriginal += QFileInfo(g.first()).fileName() == original ? 1 : 0;
    }
    for (const char* kind : kinds) {
        int hit = 0;
        for (int i = 0; i < originals; ++i) {
            const QString base = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
            hit += found.count(std::minmax(base + QStringLiteral("-orig.jpg"), base + QLatin1Char('-') + kind + ".jpg"))
                ? 1
                : 0;
        }
        s.recall[kind] = { hit, originals };
    }
    return s;
}

void printScores(const char* who, const Scores& s)
{
    std::printf("%s: precision %.3f; recall", who, s.precision);
    for (const char* kind : kinds)
        std::printf(" %s %.3f (%d/%d)", kind,
            s.recall.at(kind).second ? double(s.recall.at(kind).first) / s.recall.at(kind).second : 0.0,
            s.recall.at(kind).first, s.recall.at(kind).second);
    if (s.withOriginal > 0)
        std::printf("; keeper accuracy %.3f (%d/%d groups keep their original; goal 0.98)",
            double(s.keptOriginal) / s.withOriginal, s.keptOriginal, s.withOriginal);
    std::printf("\n");
    for (const QString& pair : s.falsePairs)
        std::printf("  %s, false: %s\n", who, qPrintable(pair));
}

// One row of thumbnails per group, 72 px high, groups in our order; a row shows at most 24 members, then a bar.
void writeGroups(const QList<QStringList>& groups, const QString& file)
{
    constexpr int h = 72, gap = 6, most = 24;
    int width = 0;
    for (const QStringList& g : groups)
        width = std::max(width, int(std::min<qsizetype>(g.size(), most + 1)) * (h * 16 / 9 + gap) + gap);
    QImage sheet(std::max(width, 1), std::max<int>(int(groups.size()) * (h + gap) + gap, 1), QImage::Format_RGB32);
    sheet.fill(QColor(40, 40, 40));
    QPainter p(&sheet);
    int y = gap;
    for (const QStringList& g : groups) {
        int x = gap;
        for (const QString& f : g.mid(0, most)) {
            const QImage t = platform::ImageReader::scaledWithin(pathOf(f), QSize(h * 16 / 9, h));
            p.drawImage(x, y, t);
            x += h * 16 / 9 + gap;
        }
        if (g.size() > most)
            p.fillRect(QRect(x, y, 12, h), QColor(230, 80, 80)); // more members than shown
        y += h + gap;
    }
    p.end();
    sheet.save(file);
}

void setModified(const QString& file, const QDateTime& when)
{
    QFile f(file);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(when, QFileDevice::FileModificationTime);
}

// A picture of seeded shapes over a seeded gradient, with fine noise: different seeds give unrelated pictures.
QImage generatedPicture(quint32 seed, int width, int height)
{
    QRandomGenerator gen(seed);
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, width * gen.bounded(1.0), height);
    gradient.setColorAt(0, QColor::fromHsv(gen.bounded(360), 80 + gen.bounded(175), 60 + gen.bounded(195)));
    gradient.setColorAt(1, QColor::fromHsv(gen.bounded(360), 80 + gen.bounded(175), 60 + gen.bounded(195)));
    p.fillRect(image.rect(), gradient);
    p.setPen(Qt::NoPen);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 14; ++i) {
        p.setBrush(QColor::fromHsv(gen.bounded(360), gen.bounded(256), gen.bounded(256)));
        const QRect r(gen.bounded(width), gen.bounded(height), width / 8 + gen.bounded(width / 3),
            height / 8 + gen.bounded(height / 3));
        if (gen.bounded(2))
            p.drawEllipse(r.translated(-r.width() / 2, -r.height() / 2));
        else
            p.drawRect(r.translated(-r.width() / 2, -r.height() / 2));
    }
    p.end();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(gen.bounded(17)) - 8;
            line[x] = qRgb(std::clamp(qRed(line[x]) + n, 0, 255), std::clamp(qGreen(line[x]) + n, 0, 255),
                std::clamp(qBlue(line[x]) + n, 0, 255));
        }
    }
    return image;
}

// `count` generated originals of 1600 x 1200 as PNG files in `dir`.
QStringList generatedOriginals(const QString& dir, int count)
{
    QDir().mkpath(dir);
    QList<int> indices;
    for (int i = 0; i < count; ++i)
        indices << i;
    QtConcurrent::blockingMap(indices, [&](int i) {
        generatedPicture(quint32(7000 + i), 1600, 1200)
            .save(QDir(dir).filePath(QStringLiteral("generated-%1.png").arg(i, 3, 10, QLatin1Char('0'))));
    });
    QStringList out;
    for (const QString& name : QDir(dir).entryList({ "generated-*.png" }, QDir::Files, QDir::Name))
        out << QDir(dir).filePath(name);
    return out;
}

// N generated pictures with ten copy pairs, scanned as the screen scans.
int many(int count, const QString& keep)
{
    QTemporaryDir work;
    const QDir pictures(keep.isEmpty() ? work.filePath(QStringLiteral("Pictures")) : keep);
    QDir().mkpath(pictures.path());
    const bool made = !pictures.entryList(QDir::Files).isEmpty();
    QList<int> indices;
    for (int i = 0; i < count; ++i)
        indices << i;
    QElapsedTimer clock;
    clock.start();
    QtConcurrent::blockingMap(indices, [&](int i) {
        if (made)
            return;
        const QImage picture = generatedPicture(quint32(20000 + i), 640, 480);
        picture.save(pictures.filePath(QStringLiteral("%1.jpg").arg(i, 5, 10, QLatin1Char('0'))), "JPEG", 90);
        if (i % (count / 10 > 0 ? count / 10 : 1) == 0)
            picture.save(pictures.filePath(QStringLiteral("copy-%1.jpg").arg(i, 5, 10, QLatin1Char('0'))), "JPEG", 85);
    });
    const qint64 files = qint64(pictures.entryList(QDir::Files).size());
    std::printf("made %lld pictures of 640 x 480 in %lld ms\n", qlonglong(files), qlonglong(clock.elapsed()));
    SimilarImageScanner::Options options; // the screen's
    double compared = 0, found = 0;
    std::mutex lock;
    std::map<QString, qint64> phaseStarts; // ms since the start, first report of each phase
    clock.restart();
    const QList<SimilarGroup> groups = SimilarImageScanner::runScan(
        { pathOf(pictures.path()) }, options, nullptr, [&](const SimilarImageScanner::Progress& p) {
            std::scoped_lock guard(lock);
            phaseStarts.emplace(p.phase, clock.elapsed());
            if (p.found > 0) {
                compared = double(p.compared);
                found = double(p.found);
            }
        });
    const qint64 ms = clock.elapsed();
    std::vector<std::pair<qint64, QString>> phases;
    for (const auto& [phase, at] : phaseStarts)
        phases.emplace_back(at, phase);
    std::sort(phases.begin(), phases.end());
    for (const auto& [at, phase] : phases)
        std::printf("  %s from %lld ms\n", qPrintable(phase), qlonglong(at));
    int pairs = 0;
    for (const SimilarGroup& g : groups)
        for (const SimilarFile& f : g.files)
            pairs += QFileInfo(q(f.url)).fileName().startsWith(QLatin1String("copy-")) ? 1 : 0;
    std::printf("%lld images: compared %.0f of %.0f in %lld ms (goal: 10,000 within 20,000 ms), %lld groups, "
                "%d of the copies grouped\n",
        qlonglong(files), compared, found, qlonglong(ms), qlonglong(groups.size()), pairs);
    return 0;
}

// The labelled set in `work` made from `originals`: "<index>-orig.jpg" and one file per variant kind.
int makeSet(const QStringList& originals, const QString& work)
{
    QList<int> indices;
    for (int i = 0; i < originals.size(); ++i)
        indices << i;
    QFile names(QDir(work).filePath(QStringLiteral("names.txt"))); // which original each index stands for
    if (names.open(QIODevice::WriteOnly))
        for (int i = 0; i < originals.size(); ++i)
            names.write(QStringLiteral("%1 %2\n").arg(i, 4, 10, QLatin1Char('0')).arg(originals[i]).toUtf8());
    names.close();
    QAtomicInt made = 0;
    QtConcurrent::blockingMap(indices, [&](int i) {
        const QImage decoded = platform::ImageReader::scaledToFit(pathOf(originals[i]), 2560);
        if (decoded.isNull())
            return;
        // JPEG keeps no transparency: laid on white, as the prints see it.
        QImage image(decoded.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter(&image).drawImage(0, 0, decoded);
        const QString base = QDir(work).filePath(QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')));
        image.save(base + "-orig.jpg", "JPEG", 92);
        // Copies and edits are made after their original.
        const QDateTime taken = QDateTime::currentDateTimeUtc().addDays(-30);
        setModified(base + "-orig.jpg", taken);
        for (int k = 0; k < kindCount; ++k) {
            makeVariant(image, k, base + "-" + kinds[k] + ".jpg");
            setModified(base + "-" + kinds[k] + ".jpg", taken.addDays(1 + k));
        }
        made.fetchAndAddRelaxed(1);
    });
    return made.loadRelaxed();
}

int compare(const QStringList& originals, const QString& self, const QString& keep, bool skipPeer)
{
    QTemporaryDir temporary;
    const QDir work(keep.isEmpty() ? temporary.path() : keep);
    QThreadPool::globalInstance()->setMaxThreadCount(6);
    QDir().mkpath(work.path());
    const int made = work.entryList(QDir::Files).isEmpty() ? makeSet(originals, work.path())
                                                           : int(work.entryList({ "*-orig.jpg" }, QDir::Files).size());
    const int images = int(work.entryList({ "*.jpg" }, QDir::Files).size());
    std::printf("labelled set: %d originals (of %lld found), %d images with their variants\n", made,
        qlonglong(originals.size()), images);
    // Ours: warm once, then the median of three; the peer once, after the cache is warm.
    const QStringList ourArgs { "--root", work.path(), "--list", "--max", QString::number(images) };
    measure(self, ourArgs);
    QList<Measured> runs;
    for (int i = 0; i < 3; ++i)
        runs << measure(self, ourArgs);
    std::sort(runs.begin(), runs.end(), [](const Measured& a, const Measured& b) { return a.ms < b.ms; });
    const Measured ours = runs[1];
    const QList<QStringList> ourGroups = parseOurs(ours.out);
    printScores("ours", score(ourGroups, originals));
    writeGroups(ourGroups, QStringLiteral("groups.png"));
    std::printf("ours: %.0f ms (median of 3), %.2f ms per image, peak RSS %ld MiB, %lld groups; groups.png written\n",
        ours.ms, ours.ms / images, ours.peakKiB / 1024, qlonglong(ourGroups.size()));
    if (skipPeer)
        return 0;
    if (QStandardPaths::findExecutable(QStringLiteral("findimagedupes")).isEmpty()) {
        std::printf("findimagedupes missing (scripts/install-deps.sh --bench)\n");
        return 0;
    }
    const Measured peer = measure(QStringLiteral("findimagedupes"), { work.path() });
    if (peer.ms < 0) {
        std::printf("findimagedupes failed\n");
        return 0;
    }
    printScores("findimagedupes", score(parsePeer(peer.out), originals));
    std::printf("findimagedupes: %.0f ms, %.2f ms per image, peak RSS %ld MiB\n", peer.ms, peer.ms / images,
        peer.peakKiB / 1024);
    std::printf("ratio ours / findimagedupes: %.2fx (goal at most 0.5x)\n", ours.ms / peer.ms);
    return 0;
}

// 600 images of 12 MP (4240 x 2832) made from the largest originals, each a different framing, so none is a copy.
void compareLarge(const QStringList& originals, const QString& self)
{
    QStringList largest = originals;
    std::sort(largest.begin(), largest.end(), [](const QString& a, const QString& b) {
        const QSize sa = platform::ImageReader::pixelSize(pathOf(a)), sb = platform::ImageReader::pixelSize(pathOf(b));
        return qint64(sa.width()) * sa.height() > qint64(sb.width()) * sb.height();
    });
    largest = largest.mid(0, 20);
    if (largest.isEmpty())
        return;
    QTemporaryDir work;
    const QSize target(4240, 2832);
    QList<QImage> sources;
    for (const QString& f : largest)
        sources << platform::ImageReader::scaledToCover(pathOf(f), target * 1.3);
    QList<int> indices;
    for (int i = 0; i < 600; ++i)
        indices << i;
    QtConcurrent::blockingMap(indices, [&](int i) {
        const QImage& src = sources[i % sources.size()];
        const QImage scaled = src.scaled(target * (1.0 + 0.3 * (i / sources.size()) / 30.0),
            Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QPoint at(
            (scaled.width() - target.width()) * (i % 7) / 6, (scaled.height() - target.height()) * (i % 5) / 4);
        scaled.copy(QRect(at, target))
            .save(work.filePath(QStringLiteral("big-%1.jpg").arg(i, 3, 10, QLatin1Char('0'))), "JPEG", 88);
    });
    const Measured ours = measure(self, { "--root", work.path(), "--list", "--max", "600" });
    std::printf("600 images of %dx%d: ours %.0f ms, %.1f ms per image, peak RSS %ld MiB\n", target.width(),
        target.height(), ours.ms, ours.ms / 600, ours.peakKiB / 1024);
    if (!QStandardPaths::findExecutable(QStringLiteral("findimagedupes")).isEmpty()) {
        const Measured peer = measure(QStringLiteral("findimagedupes"), { work.path() });
        std::printf("600 images of %dx%d: findimagedupes %.0f ms, %.1f ms per image, peak RSS %ld MiB\n",
            target.width(), target.height(), peer.ms, peer.ms / 600, peer.peakKiB / 1024);
    }
}

int photos()
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    for (const char* v : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        qunsetenv(v);
    const QDir pictures(home.filePath(QStringLiteral("Pictures")));
    QDir().mkpath(pictures.path());
    int copied = 0;
    QDirIterator it(QStringLiteral("/usr/share/backgrounds"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        copied += QFile::copy(f, pictures.filePath(QFileInfo(f).fileName())) ? 1 : 0;
    }
    std::printf("Pictures: %d copies of /usr/share/backgrounds\n", copied);
    const auto status = QCoro::waitFor(PhotoLibraryScanner::requestAuthorization());
    std::printf("access: %d (3 = authorised)\n", int(status));
    QElapsedTimer clock;
    clock.start();
    const QList<PhotoSimilarGroup> groups
        = QCoro::waitFor(PhotoLibraryScanner::scan(PhotoLibraryScanner::Options {}, makeScanToken()));
    std::printf("scan: %lld groups in %lld ms\n", qlonglong(groups.size()), qlonglong(clock.elapsed()));
    for (const PhotoSimilarGroup& g : groups) {
        std::printf("%s\n", qPrintable(g.id));
        for (const PhotoAssetItem& a : g.assets) {
            const QImage thumb = QCoro::waitFor(PhotoLibraryScanner::loadThumbnail(a.id, QSizeF(240, 240)));
            std::printf("  %s  %lldx%lld  thumbnail %dx%d\n", qPrintable(a.id), a.width, a.height, thumb.width(),
                thumb.height());
        }
    }
    if (groups.isEmpty())
        return 1;
    const QString victim = groups.first().assets.last().id;
    const auto [ok, reason, deleted, failedIds, report] = QCoro::waitFor(PhotoLibraryScanner::deleteAssets({ victim }));
    const QDir trash(home.filePath(QStringLiteral(".local/share/Trash/files")));
    std::printf("delete %s: %s%s; still in Pictures: %s; in the Trash: %s\n", qPrintable(victim), ok ? "ok" : "failed",
        reason ? qPrintable(QStringLiteral(" (") + *reason + ')') : "", pictures.exists(victim) ? "yes" : "no",
        qPrintable(trash.entryList(QDir::Files).join(QStringLiteral(", "))));
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The allocator as the program sets it up: its engines are timed as they run there.
    qv::platform::HeapArenas::limit();
    if (argc > 3 && std::strcmp(argv[1], "--measured") == 0)
        return measured(argv);
    // Some packaged PNGs carry a colour profile libpng complains about on every read.
    qputenv("QT_LOGGING_RULES", "qt.gui.imageio=false");
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int root = int(args.indexOf(QStringLiteral("--root")));
    const int max = int(args.indexOf(QStringLiteral("--max")));
    if (root > 0 && root + 1 < args.size() && args.contains(QStringLiteral("--list")))
        return list(args[root + 1], max > 0 && max + 1 < args.size() ? args[max + 1].toLongLong() : 1'000'000);
    const int manyAt = int(args.indexOf(QStringLiteral("--many")));
    const int set = int(args.indexOf(QStringLiteral("--set")));
    if (manyAt > 0)
        return many(manyAt + 1 < args.size() && !args[manyAt + 1].startsWith(QLatin1String("--"))
                ? std::max(10, args[manyAt + 1].toInt())
                : 10'000,
            set > 0 && set + 1 < args.size() ? args[set + 1] : QString());
    const int labelled = int(args.indexOf(QStringLiteral("--labelled")));
    if (labelled > 0) {
        QStringList originals;
        QTemporaryDir generated;
        if (labelled + 1 < args.size() && !args[labelled + 1].startsWith(QLatin1String("--"))) {
            const QDir dir(args[labelled + 1]);
            for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
                originals << dir.filePath(name);
        } else {
            originals = generatedOriginals(generated.path(), 45);
        }
        const int keep = int(args.indexOf(QStringLiteral("--set")));
        return compare(originals, app.applicationFilePath(),
            keep > 0 && keep + 1 < args.size() ? args[keep + 1] : QString(),
            args.contains(QStringLiteral("--skip-peer")));
    }
    if (args.contains(QStringLiteral("--photos")))
        return photos();
    const int keep = int(args.indexOf(QStringLiteral("--set")));
    const bool skipPeer = args.contains(QStringLiteral("--skip-peer"));
    if ((keep > 0 && keep + 1 >= args.size()) || args.size() > 1 + (keep > 0 ? 2 : 0) + (skipPeer ? 1 : 0)) {
        std::fprintf(stderr,
            "usage: bench_similar_images [--set DIR] [--skip-peer] | --root DIR --list [--max N] | --labelled [DIR] "
            "| --many [N]\n");
        return 2;
    }
    const QStringList originals = wallpapers();
    compare(originals, app.applicationFilePath(), keep > 0 ? args[keep + 1] : QString(), skipPeer);
    if (!skipPeer)
        compareLarge(originals, app.applicationFilePath());
    return 0;
}
