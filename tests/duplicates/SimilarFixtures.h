#pragma once

#include <QImage>
#include <QString>

namespace qv::test {

// A picture of seeded shapes over a seeded gradient, with some noise: different seeds give unrelated pictures.
QImage seededPicture(quint32 seed, int width = 640, int height = 480);

// The variants a copy of a picture may have.
enum class Variant { half, quarter, jpeg40, crop90, grey, retone };
QImage variant(const QImage& image, Variant kind);
QString variantName(Variant kind);

// Writes the image in the format of the path's extension; false when that fails.
bool save(const QImage& image, const QString& path, int quality = 90);

} // namespace qv::test
