#pragma once

#include <QImage>

#include <array>
#include <optional>

namespace qv::platform {

// Our visual descriptor of an image: the low-frequency block of the 2-D DCT of a 32 x 32 luma rendition (DC
// left out, each coefficient's magnitude compressed so that no single gradient dominates, then L2-normalised;
// kept also for the central 90 %),
// plus the mean and spread of the luma and the mean and spread of the two chroma channels; transparency counts
// as white. Made from a small rendition (at most 256 px), never from a full-size bitmap.
struct FeaturePrint {
    static constexpr int side = 32; // luma rendition
    static constexpr int block = 8; // low-frequency block kept, DC excluded
    static constexpr int lumaCount = block * block - 1;
    std::array<float, lumaCount> luma {};
    std::array<float, lumaCount> centre {}; // the same of the central 90 %, so a copy cut to its centre matches
    std::array<float, 4> colour {}; // mean Cb, mean Cr, spread Cb, spread Cr, each 0 … 1
    float brightness = 0; // mean luma, 0 … 1
    float spread = 0; // standard deviation of the luma, 0 … 0.5
    bool hasColour = false; // false for a greyscale image: its chroma says nothing

    // Distance in the similar-image threshold's units: copies (resized, recompressed, cut to their centre by up
    // to about a tenth, greyscale) fall below 0.32, unrelated images above. Symmetric.
    float distance(const FeaturePrint& other) const;
};

// Scales the raw descriptor distance so that 0.32 separates copies from different images.
constexpr float featurePrintScale = 0.75f;
// Each luma coefficient counts as sign(c) |c|^exponent: smooth gradients, strong in one coefficient, would
// otherwise make every gradient-like picture look the same.
constexpr double featurePrintCoefficientExponent = 0.6;
// The weights, against the unit-length luma part, of the chroma moments, the mean luma and the luma spread.
constexpr float featurePrintColourWeight = 2.0f;
constexpr float featurePrintBrightnessWeight = 1.5f;
constexpr float featurePrintSpreadWeight = 3.0f;

// None for a null or empty image.
std::optional<FeaturePrint> makeFeaturePrint(const QImage& image);

} // namespace qv::platform
