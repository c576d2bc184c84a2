#pragma once

#include <QImage>

#include <array>
#include <optional>

namespace qv::platform {

// Our visual descriptor of an image: the low-frequency block of the 2-D DCT of a 32 x 32 luma rendition (DC
// left out, L2-normalised, so brightness and contrast do not count), plus the mean luma and the mean and
// spread of the two chroma channels; transparency counts as white. Made from a small rendition (at most 256 px), never
// from a full-size bitmap.
struct FeaturePrint {
    static constexpr int side = 32; // luma rendition
    static constexpr int block = 8; // low-frequency block kept, DC excluded
    static constexpr int lumaCount = block * block - 1;
    std::array<float, lumaCount> luma {};
    std::array<float, 4> colour {}; // mean Cb, mean Cr, spread Cb, spread Cr, each 0 … 1
    float brightness = 0; // mean luma, 0 … 1
    bool hasColour = false; // false for a greyscale image: its chroma says nothing

    // Distance in the similar-image threshold's units: copies (resized, recompressed, slightly cropped,
    // greyscale) fall below 0.32, unrelated images above.
    float distance(const FeaturePrint& other) const;
};

// Scales the raw descriptor distance so that 0.32 separates copies from different images.
constexpr float featurePrintScale = 0.68f;
// The weight of the chroma moments against the unit-length luma part.
constexpr float featurePrintColourWeight = 0.6f;

// None for a null or empty image.
std::optional<FeaturePrint> makeFeaturePrint(const QImage& image);

} // namespace qv::platform
