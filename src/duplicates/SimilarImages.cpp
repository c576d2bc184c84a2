/*
 * Ranks the files of a similar-image group, names and orders the groups, scores sharpness and
 * joins indices into sets. A file's facts feed the best-first order, and a group's reclaimable
 * size relies on that order because it counts everything after the first file. The sharpness score
 * and the disjoint sets stand apart and know nothing of groups.
 */
#include "duplicates/SimilarImages.h"

#include <QCryptographicHash>

#include <cmath>
#include <numeric>

namespace qv {

KeeperPick::Facts SimilarFile::keeperFacts() const
{
    return KeeperPick::Facts { pixels(), size, KeeperPick::isLossless(KeeperPick::lowerExtension(id())), sharpness,
        modified };
}

bool SimilarFile::sortsBefore(const SimilarFile& a, const SimilarFile& b)
{
    return KeeperPick::keepsBefore(a.keeperFacts(), b.keeperFacts());
}

qint64 SimilarGroup::reclaimable() const
{
    // Starts at 1 because the first file is the one kept: sizes 5, 3 and 2 give 5, and an empty
    // group gives 0.
    qint64 sum = 0;
    for (qsizetype i = 1; i < files.size(); ++i)
        sum += files[i].size;
    return sum;
}

SimilarGroup SimilarGroup::make(QList<SimilarFile> files)
{
    orderBestFirst(files, &SimilarFile::sortsBefore);
    QStringList ids;
    for (const SimilarFile& f : files)
        ids << f.id();
    return SimilarGroup { groupId(QStringLiteral("similar-"), std::move(ids)), std::move(files) };
}

bool SimilarGroup::sortsBefore(const SimilarGroup& a, const SimilarGroup& b)
{
    if (a.reclaimable() != b.reclaimable())
        return a.reclaimable() > b.reclaimable();
    return a.files.size() > b.files.size();
}

QString groupId(const QString& prefix, QStringList ids)
{
    // Sorting makes the id independent of the best-first order, so a change in ranking alone does
    // not alter it.
    ids.sort();
    const QByteArray digest = QCryptographicHash::hash(ids.join(QLatin1Char('|')).toUtf8(), QCryptographicHash::Sha256);
    return prefix + QString::fromLatin1(digest.left(8).toHex());
}

double sharpnessScore(const QImage& image)
{
    if (image.isNull())
        return 0;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const int w = grey.width(), h = grey.height();
    if (w < 3 || h < 3)
        return 0;
    double sum = 0, squares = 0, level = 0, levelSquares = 0;
    qint64 count = 0;
    // Edge pixels lack a neighbour and count in neither variance; a 3 by 3 image has one inner
    // pixel, so both variances and the score are 0.
    for (int y = 1; y < h - 1; ++y) {
        const uchar* above = grey.constScanLine(y - 1);
        const uchar* row = grey.constScanLine(y);
        const uchar* below = grey.constScanLine(y + 1);
        for (int x = 1; x < w - 1; ++x) {
            const double l = double(row[x - 1]) + row[x + 1] + above[x] + below[x] - 4.0 * row[x];
            sum += l;
            squares += l * l;
            level += row[x];
            levelSquares += double(row[x]) * row[x];
            ++count;
        }
    }
    const double n = double(count);
    const double detail = squares / n - (sum / n) * (sum / n);
    const double contrast = levelSquares / n - (level / n) * (level / n);
    // A tone curve that stretches the contrast scales both alike, so a re-toned copy reads as sharp as its original.
    if (detail <= 0 || contrast <= 1e-9)
        return 0;
    return detail / contrast;
}

UnionFind::UnionFind(int count)
    : m_parent(size_t(std::max(count, 0)))
    , m_rank(size_t(std::max(count, 0)), 0)
{
    std::iota(m_parent.begin(), m_parent.end(), 0);
}

int UnionFind::find(int i)
{
    // With parents 3 to 2 to 1 to 0, find(3) repoints 3 at 1, steps there and then reaches the
    // root 0.
    while (m_parent[size_t(i)] != i) {
        m_parent[size_t(i)] = m_parent[size_t(m_parent[size_t(i)])];
        i = m_parent[size_t(i)];
    }
    return i;
}

void UnionFind::unite(int a, int b)
{
    const int ra = find(a), rb = find(b);
    if (ra == rb)
        return;
    // Hanging the lower rank under the higher leaves the rank as it was; only a tie raises it.
    if (m_rank[size_t(ra)] < m_rank[size_t(rb)])
        m_parent[size_t(ra)] = rb;
    else if (m_rank[size_t(rb)] < m_rank[size_t(ra)])
        m_parent[size_t(rb)] = ra;
    else {
        m_parent[size_t(rb)] = ra;
        ++m_rank[size_t(ra)];
    }
}

} // namespace qv
