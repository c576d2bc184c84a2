/*
 * Draws reproducible pictures from a seed and derives altered copies of them: scaled,
 * recompressed, cropped, grey or toned. seededPicture takes its random values from one generator
 * in a fixed sequence of steps: gradient, shapes, then noise. The variants start from a finished
 * picture and use no randomness, and variantName gives each kind a text. No state is kept between
 * calls.
 */
#include "SimilarFixtures.h"

#include <QBuffer>
#include <QPainter>
#include <QRandomGenerator>

namespace qv::test {

// Adding or dropping a draw from gen shifts the later ones and so changes the picture that belongs
// to a seed.
QImage seededPicture(quint32 seed, int width, int height)
{
    QRandomGenerator gen(seed);
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, width * gen.bounded(1.0), height);
    // Saturation runs from 80 to 254 and value from 60 to 254, which keeps the gradient from being
    // almost grey or black.
    gradient.setColorAt(0, QColor::fromHsv(gen.bounded(360), 80 + gen.bounded(175), 60 + gen.bounded(195)));
    gradient.setColorAt(1, QColor::fromHsv(gen.bounded(360), 80 + gen.bounded(175), 60 + gen.bounded(195)));
    p.fillRect(image.rect(), gradient);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor::fromHsv(gen.bounded(360), gen.bounded(256), gen.bounded(256)));
        // At 640 by 480 a shape is 80 to 292 wide and 60 to 218 high. It is then centred on the
        // drawn point, so it may run past the edge.
        const QRect r(gen.bounded(width), gen.bounded(height), width / 8 + gen.bounded(width / 3),
            height / 8 + gen.bounded(height / 3));
        if (gen.bounded(2))
            p.drawEllipse(r.translated(-r.width() / 2, -r.height() / 2));
        else
            p.drawRect(r.translated(-r.width() / 2, -r.height() / 2));
    }
    // The painter must be finished before the loop below writes to the pixels directly.
    p.end();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // One value from -10 to 10 goes to all three channels, so the noise changes brightness
            // and hardly the hue.
            const int n = gen.bounded(21) - 10;
            line[x] = qRgb(std::clamp(qRed(line[x]) + n, 0, 255), std::clamp(qGreen(line[x]) + n, 0, 255),
                std::clamp(qBlue(line[x]) + n, 0, 255));
        }
    }
    return image;
}

QImage variant(const QImage& image, Variant kind)
{
    switch (kind) {
    case Variant::half:
        return image.scaled(image.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    case Variant::quarter:
        return image.scaled(image.size() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Encodes and decodes in memory, so the result carries the losses of quality 40 but the same
    // dimensions.
    case Variant::jpeg40: {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 40);
        return QImage::fromData(bytes, "JPEG");
    }
    case Variant::crop90: {
        // For 640 by 480 this is 576 by 432, cut out from (32, 24), so the margins are equal.
        const QSize s = image.size() * 0.9;
        return image.copy(QRect(QPoint((image.width() - s.width()) / 2, (image.height() - s.height()) / 2), s));
    }
    case Variant::grey:
        return image.convertToFormat(QImage::Format_Grayscale8);
    case Variant::retone: {
        // A warm tone curve with lifted contrast, as a photo editor's preset gives.
        QImage out = image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < out.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x) {
                // Stretches values away from 128 by 6/5, then shifts them: 200 with a lift of 12
                // gives 86 + 128 + 12 = 226. The clamp is needed because 0 would land below zero.
                const auto curve = [](int v, int lift) { return std::clamp((v - 128) * 6 / 5 + 128 + lift, 0, 255); };
                line[x] = qRgb(curve(qRed(line[x]), 12), curve(qGreen(line[x]), 4), curve(qBlue(line[x]), -10));
            }
        }
        return out;
    }
    }
    // Each named kind has returned above, so only a value outside the enumeration gets here and
    // yields the picture unchanged.
    return image;
}

QString variantName(Variant kind)
{
    switch (kind) {
    case Variant::half:
        return QStringLiteral("half");
    case Variant::quarter:
        return QStringLiteral("quarter");
    case Variant::jpeg40:
        return QStringLiteral("jpeg40");
    case Variant::crop90:
        return QStringLiteral("crop90");
    case Variant::grey:
        return QStringLiteral("grey");
    case Variant::retone:
        return QStringLiteral("retone");
    }
    return {};
}

bool save(const QImage& image, const QString& path, int quality)
{
    return image.save(path, nullptr, quality);
}

} // namespace qv::test
