#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

class QWidget;

namespace qv {

// The two looks of the interface. A widget takes the appearance set on it or on an ancestor
// (Theme::setAppearance(widget, ...)), else the application's (Theme::setApplicationAppearance).
enum class Appearance { light, dark };

// A colour that follows the appearance: the light member, or the dark one in the dark appearance.
struct DynamicColor {
    QColor light;
    QColor dark;

    static DynamicColor fixed(const QColor& color) { return { color, color }; }

    // No appearance (nothing matched) resolves to the light member.
    QColor resolve(std::optional<Appearance> appearance) const;
    QColor resolve(const QWidget* widget) const;

    // Both members with their alpha multiplied by `opacity`.
    DynamicColor opacity(double opacity) const;

    bool operator==(const DynamicColor&) const = default;
};

// Two or more evenly spaced colours; by default laid from the top-leading to the bottom-trailing corner.
struct Gradient {
    QList<DynamicColor> colors;

    QList<QColor> resolve(std::optional<Appearance> appearance) const;
    // Top-leading corner to bottom-trailing corner of `rect`.
    QLinearGradient diagonal(const QRectF& rect, std::optional<Appearance> appearance) const;
    // Top edge to bottom edge of `rect`.
    QLinearGradient vertical(const QRectF& rect, std::optional<Appearance> appearance) const;
    QLinearGradient between(QPointF start, QPointF end, std::optional<Appearance> appearance) const;

    bool operator==(const Gradient&) const = default;
};

// Every colour of the main program's interface. Static values are built once on first use (thread-safe
// function-local statics) and immutable afterwards.
class Theme {
public:
    // ---- Appearance
    static Appearance applicationAppearance();
    // Switches every window to `appearance` and repaints them.
    static void setApplicationAppearance(Appearance appearance);
    // Pins `widget` and its descendants to `appearance`; std::nullopt follows the parent again.
    static void setAppearance(QWidget* widget, std::optional<Appearance> appearance);
    static Appearance appearanceOf(const QWidget* widget);
    // One of the two members: the dark one only for the dark appearance; no appearance gives the light one.
    static QColor isDark(std::optional<Appearance> appearance, const QColor& dark, const QColor& light);

    // ---- Static colours
    static const DynamicColor& windowBackground();
    static const DynamicColor& background() { return windowBackground(); }
    static const DynamicColor& surface();
    static const DynamicColor& panelFill();
    static const DynamicColor& subtleFill();
    static const DynamicColor& separator();
    static const DynamicColor& hairline() { return separator(); }
    static const DynamicColor& success();
    static const DynamicColor& green() { return success(); }
    static const DynamicColor& successDeep();
    static const DynamicColor& greenDeep() { return successDeep(); }
    static const DynamicColor& info();
    static const DynamicColor& blue() { return info(); }
    static const DynamicColor& warning();
    static const DynamicColor& orange() { return warning(); }
    static const DynamicColor& danger();
    static const DynamicColor& red() { return danger(); }
    static const DynamicColor& textPrimary();
    static const DynamicColor& textSecondary();
    static const DynamicColor& textTertiary();
    // The status colours drawn as text (labels, tags, figures): the same hues, deep enough in the light look to
    // keep 4.5:1 on the window, the surfaces and a tag's own tint; fills, glows and symbols keep the colours above.
    static const DynamicColor& successText();
    static const DynamicColor& warningText();
    static const DynamicColor& infoText();
    static const DynamicColor& dangerText();
    // The text variant of a status colour (one of the four above, successDeep counting as success); any other
    // colour as it is.
    static DynamicColor asText(const DynamicColor& color);
    // Gives the widget's palette this text colour (and the edit text colour with alsoText) when it differs:
    // for widgets that resolve a theme colour as they paint, where an equal palette must not schedule a repaint.
    static void setPaletteText(QWidget& widget, const QColor& color, bool alsoText = false);
    // Text and symbols on a gradient fill: white where it keeps 4.5:1 on every stop, otherwise the deep ink
    // (the dark brand gradient's light stop gives white only 2.7:1).
    static QColor textOn(const Gradient& fill, std::optional<Appearance> appearance);
    static QColor deepInk();
    // The keyboard focus ring of every control: at least 3:1 against the window and the surfaces.
    static const DynamicColor& focusRing();
    // The fill of highlighted menu entries and selected text; white text reads on it at 4.5:1 or more.
    static const DynamicColor& selection();

    // ---- Static gradients
    static const Gradient& brandGradient();
    static const Gradient& accentGradient() { return brandGradient(); }
    static const Gradient& alertGradient();
    static const Gradient& warningGradient() { return alertGradient(); }
    static const Gradient& cautionGradient() { return alertGradient(); }
    static const Gradient& warmGradient() { return alertGradient(); }

    // ---- Static palettes (fixed colours, the same in both appearances)
    static const Gradient& emeraldPalette();
    static const Gradient& magentaPalette();
    static const Gradient& sunsetPalette();
    static const Gradient& cobaltPalette();
    static const Gradient& lagoonPalette();
    static const Gradient& violetPalette();
    static const Gradient& tileGreen() { return emeraldPalette(); }
    static const Gradient& tileBlue() { return cobaltPalette(); }
    static const Gradient& tileViolet() { return violetPalette(); }
    static const Gradient& tileTeal() { return lagoonPalette(); }
    static const Gradient& tileOrange() { return sunsetPalette(); }

    // ---- Built per call
    // 0xRRGGBB members (the top byte is ignored), alpha 1.
    static DynamicColor dynamicColor(quint32 light, quint32 dark);
    // The accent of a module, by the module's case index (dashboard 0 ... activity 15); out of range is the
    // dashboard's.
    static DynamicColor moduleAccent(int moduleIndex);
    // Black at `alpha` in the light appearance, white at `alpha` in the dark one.
    static DynamicColor neutral(double alpha);
    // The gradient of a rule group, compared exactly (not trimmed, not localised).
    static Gradient categoryGradient(const QString& group);
    static Gradient surfaceGradient(double intensity);
    static Gradient strokeGradient(std::optional<DynamicColor> tint = std::nullopt);
    static DynamicColor glassFill(double strength);
    static DynamicColor cardShadow(bool highlighted);

    // ---- Legibility
    // What a foreground lies on: a plain colour, or the main window's painted backdrop at its brightest.
    enum class Ground { color, backdrop };
    // One foreground the interface draws over one background, and the contrast it must keep.
    struct ContrastPair {
        QString name;
        DynamicColor foreground;
        Ground ground = Ground::color;
        DynamicColor background; // for Ground::color; may be translucent over the window background
        double minimum = 4.5;
    };
    // Every text and focus colour over every ground it is drawn on.
    static QList<ContrastPair> contrastPairs();
    // WCAG contrast of `foreground` composited over the opaque `background`.
    static double contrastRatio(const QColor& foreground, const QColor& background);
    // `top` composited over the opaque `bottom`.
    static QColor composite(const QColor& top, const QColor& bottom);
};

// sRGB colour from 0xRRGGBB and an alpha in 0...1.
QColor rgbHex(quint32 rgb, double alpha = 1.0);
// White (level 1) or black (level 0) at `alpha`.
QColor whiteAlpha(double alpha);
QColor blackAlpha(double alpha);

} // namespace qv
