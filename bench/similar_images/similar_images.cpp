// The similar-image scanner on real pictures.
//   --root DIR --list     each group's id and paths, best first
//   --labelled DIR        every image below DIR with five made variants (50 %, 25 %, JPEG 40, centre crop 90 %,
//                         greyscale): precision and recall over same-group pairs per variant kind, false pairs
//                         by name, and ms per image
#include "duplicates/SimilarImageScanner.h"
#include "platform/ImageReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <set>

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

SimilarImageScanner::Options unlimited()
{
    return SimilarImageScanner::Options { 1'000'000, 0, 0.32f };
}

int list(const QString& root)
{
    const QList<SimilarGroup> groups = SimilarImageScanner::runScan({ pathOf(root) }, unlimited(), nullptr);
    for (const SimilarGroup& g : groups) {
        std::printf("%s\n", qPrintable(g.id));
        for (const SimilarFile& f : g.files)
            std::printf("  %s\n", qPrintable(q(f.url)));
    }
    return 0;
}

const char* const kinds[] = { "half", "quarter", "jpeg40", "crop90", "grey" };

QImage makeVariant(const QImage& image, int kind, const QString& out)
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
    default:
        v = image.convertToFormat(QImage::Format_Grayscale8);
    }
    v.save(out, "JPEG", kind == 2 ? 40 : 90);
    return v;
}

int labelled(const QString& source)
{
    QTemporaryDir work;
    QStringList originals;
    for (const QString& name :
        QDir(source).entryList({ "*.jpg", "*.jpeg", "*.png", "*.JPG", "*.PNG", "*.webp" }, QDir::Files, QDir::Name))
        originals << QDir(source).filePath(name);
    // label of every made file: the original's index
    std::map<std::string, int> label;
    std::map<std::string, QString> kindOf;
    int index = 0;
    for (const QString& o : originals) {
        const QImage image = platform::ImageReader::scaledToFit(pathOf(o), 2048);
        if (image.isNull())
            continue;
        const QString base = work.filePath(QStringLiteral("%1").arg(index, 4, 10, QLatin1Char('0')));
        image.save(base + "-orig.jpg", "JPEG", 92);
        label[(base + "-orig.jpg").toStdString()] = index;
        kindOf[(base + "-orig.jpg").toStdString()] = "orig";
        for (int k = 0; k < 5; ++k) {
            const QString out = base + "-" + kinds[k] + ".jpg";
            makeVariant(image, k, out);
            label[out.toStdString()] = index;
            kindOf[out.toStdString()] = kinds[k];
        }
        ++index;
    }
    QElapsedTimer timer;
    timer.start();
    const QList<SimilarGroup> groups = SimilarImageScanner::runScan({ pathOf(work.path()) }, unlimited(), nullptr);
    const double ms = double(timer.elapsed());
    // Pairs found: every two members of one group.
    std::set<std::pair<std::string, std::string>> found;
    for (const SimilarGroup& g : groups)
        for (qsizetype i = 0; i < g.files.size(); ++i)
            for (qsizetype j = i + 1; j < g.files.size(); ++j) {
                std::string a = g.files[i].url.native(), b = g.files[j].url.native();
                if (b < a)
                    std::swap(a, b);
                found.insert({ a, b });
            }
    int truePairs = 0, falsePairs = 0;
    for (const auto& [a, b] : found) {
        if (label[a] == label[b])
            ++truePairs;
        else {
            ++falsePairs;
            std::printf("false pair: %s %s\n", qPrintable(QFileInfo(QString::fromStdString(a)).fileName()),
                qPrintable(QFileInfo(QString::fromStdString(b)).fileName()));
        }
    }
    std::printf("images %zu, groups %lld, time %.0f ms, %.2f ms per image\n", label.size(), qlonglong(groups.size()),
        ms, label.empty() ? 0.0 : ms / double(label.size()));
    std::printf("precision %.3f\n", found.empty() ? 1.0 : double(truePairs) / double(found.size()));
    // Recall per kind: the original paired with its variant.
    for (const char* kind : kinds) {
        int hit = 0, all = 0;
        for (const auto& [path, l] : label) {
            if (kindOf[path] != kind)
                continue;
            ++all;
            const std::string orig = path.substr(0, path.rfind('-')) + "-orig.jpg";
            std::string a = orig, b = path;
            if (b < a)
                std::swap(a, b);
            hit += found.count({ a, b }) ? 1 : 0;
        }
        std::printf("recall %-8s %.3f (%d/%d)\n", kind, all ? double(hit) / all : 0.0, hit, all);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int root = int(args.indexOf(QStringLiteral("--root")));
    if (root > 0 && root + 1 < args.size() && args.contains(QStringLiteral("--list")))
        return list(args[root + 1]);
    const int set = int(args.indexOf(QStringLiteral("--labelled")));
    if (set > 0 && set + 1 < args.size())
        return labelled(args[set + 1]);
    std::fprintf(stderr, "usage: bench_similar_images --root DIR --list | --labelled DIR\n");
    return 2;
}
