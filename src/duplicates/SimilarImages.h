#pragma once

#include "duplicates/FileStamp.h"
#include "duplicates/KeeperPick.h"
#include "platform/PathText.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace qv {

// One image of a similar-image scan.
struct SimilarFile {
    Path url;
    qint64 size = 0; // allocated bytes, else the logical size
    std::optional<QDateTime> modified;
    qint64 width = 0; // of the full image
    qint64 height = 0;
    double sharpness = 0;
    FileStamp stamp; // the file the scan read: a removal checks it is still that file

    QString id() const { return pathToText(url); }
    qint64 pixels() const { return width * height; }
    KeeperPick::Facts keeperFacts() const;
    // Best first, by KeeperPick::keepsBefore.
    static bool sortsBefore(const SimilarFile& a, const SimilarFile& b);
    bool operator==(const SimilarFile&) const = default;
};

struct SimilarGroup {
    QString id; // "similar-" and 16 hex digits, from the set of member paths alone
    QList<SimilarFile> files; // at least two, best first

    // The bytes of every member but the best.
    qint64 reclaimable() const;
    // Members ordered best first, the id from their paths.
    static SimilarGroup make(QList<SimilarFile> files);
    // More reclaimable bytes first, then more files.
    static bool sortsBefore(const SimilarGroup& a, const SimilarGroup& b);
};

// Orders a small list by a "comes before" relation that need not be transitive (the best-first order is not:
// compression and sharpness apart by a relative margin): a stable insertion sort, which is defined for any relation
// and equals a stable sort wherever the relation is a strict weak order.
template <typename List, typename Before> void orderBestFirst(List& items, Before before)
{
    for (qsizetype i = 1; i < items.size(); ++i) {
        auto item = std::move(items[i]);
        qsizetype j = i;
        while (j > 0 && before(item, items[j - 1])) {
            items[j] = std::move(items[j - 1]);
            --j;
        }
        items[j] = std::move(item);
    }
}

// "<prefix>" and the first 8 bytes of the SHA-256 of the sorted ids joined with "|", in lower-case hex.
QString groupId(const QString& prefix, QStringList ids);

// Fine detail against contrast: the variance of the 4-neighbour Laplacian over the grey image at its own
// resolution, divided by the variance of its grey levels; 0 for a uniform, tiny or null image.
double sharpnessScore(const QImage& image);

// Disjoint sets with path halving and union by rank.
class UnionFind {
public:
    explicit UnionFind(int count);
    int find(int i);
    void unite(int a, int b);

private:
    std::vector<int> m_parent;
    std::vector<int> m_rank;
};

} // namespace qv
