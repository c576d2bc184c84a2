/*
 * Supplies the interface's colours and gradients as pairs of a light and a dark member, and
 * decides which member a widget gets. The appearance comes from a dynamic property on the widget
 * or its nearest ancestor that has one, else from one process-wide value. Changing it only stores
 * the new setting and schedules repaints, so a widget that keeps a resolved colour instead of
 * resolving as it paints would go on showing the old look. The contrast functions at the end serve
 * textOn, which picks a readable text colour, and contrastPairs lists combinations with the ratio
 * each must keep.
 */
#include "kit/Theme.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace qv {

namespace {

// Written by setAppearance and read by appearanceOf; a widget without it returns an invalid
// QVariant, which means it is not pinned.
constexpr const char* kAppearanceProperty = "qvAppearance";

// Atomic, so a thread that reads it during a store gets either the old or the new value.
std::atomic<Appearance> g_appearance { Appearance::light };

QColor withAlphaScaled(QColor color, double factor)
{
    // Clamped because a factor may exceed 1: alpha 0.5 times 3 becomes 1, not 1.5.
    color.setAlphaF(float(std::clamp(color.alphaF() * factor, 0.0, 1.0)));
    return color;
}

QLinearGradient lay(const QList<QColor>& colors, QPointF start, QPointF end)
{
    QLinearGradient g(start, end);
    const auto n = colors.size();
    // One colour is set apart because the loop's n - 1 would divide zero by zero. Three colours
    // land at 0, 0.5 and 1; an empty list adds no stops.
    if (n == 1)
        g.setColorAt(0, colors.front());
    for (qsizetype i = 0; i < n && n > 1; ++i)
        g.setColorAt(double(i) / double(n - 1), colors[i]);
    return g;
}

Gradient fixedPair(quint32 first, quint32 second)
{
    return { { DynamicColor::fixed(rgbHex(first)), DynamicColor::fixed(rgbHex(second)) } };
}

} // namespace

QColor rgbHex(quint32 rgb, double alpha)
{
    // Bits above the low 24 are masked off. 0xF6F2FC splits into 246, 242 and 252.
    QColor c = QColor::fromRgb(int((rgb >> 16) & 0xff), int((rgb >> 8) & 0xff), int(rgb & 0xff));
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

QColor whiteAlpha(double alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(std::clamp(alpha, 0.0, 1.0)));
}

QColor blackAlpha(double alpha)
{
    return QColor::fromRgbF(0, 0, 0, float(std::clamp(alpha, 0.0, 1.0)));
}

// ---- DynamicColor, Gradient

QColor DynamicColor::resolve(std::optional<Appearance> appearance) const
{
    return Theme::isDark(appearance, dark, light);
}

QColor DynamicColor::resolve(const QWidget* widget) const
{
    return resolve(Theme::appearanceOf(widget));
}

DynamicColor DynamicColor::opacity(double factor) const
{
    return { withAlphaScaled(light, factor), withAlphaScaled(dark, factor) };
}

QList<QColor> Gradient::resolve(std::optional<Appearance> appearance) const
{
    QList<QColor> out;
    out.reserve(colors.size());
    for (const auto& c : colors)
        out.append(c.resolve(appearance));
    return out;
}

QLinearGradient Gradient::diagonal(const QRectF& rect, std::optional<Appearance> appearance) const
{
    return lay(resolve(appearance), rect.topLeft(), rect.bottomRight());
}

QLinearGradient Gradient::vertical(const QRectF& rect, std::optional<Appearance> appearance) const
{
    return lay(resolve(appearance), rect.topLeft(), rect.bottomLeft());
}

QLinearGradient Gradient::between(QPointF start, QPointF end, std::optional<Appearance> appearance) const
{
    return lay(resolve(appearance), start, end);
}

// ---- Appearance

Appearance Theme::applicationAppearance()
{
    return g_appearance.load();
}

void Theme::setApplicationAppearance(Appearance appearance)
{
    g_appearance.store(appearance);
    // With a plain QCoreApplication, or no application object yet, there are no widgets to
    // repaint; the value is stored all the same.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    for (QWidget* w : QApplication::allWidgets())
        w->update();
}

void Theme::setAppearance(QWidget* widget, std::optional<Appearance> appearance)
{
    if (!widget)
        return;
    // Setting an invalid QVariant removes a dynamic property, which is how nullopt makes the
    // lookup go on to the parent.
    widget->setProperty(kAppearanceProperty, appearance ? QVariant(int(*appearance)) : QVariant());
    widget->update();
    // findChildren is recursive by default, so deeper descendants repaint too. Those with a pin of
    // their own repaint unchanged.
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->update();
}

Appearance Theme::appearanceOf(const QWidget* widget)
{
    // The nearest pin wins, so a dark widget inside a light panel stays dark. The walk does not
    // stop at a window, so a dialog follows the parent it was created with. A null widget skips
    // the loop and gets the application's appearance.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kAppearanceProperty);
        if (v.isValid())
            return v.toInt() == int(Appearance::dark) ? Appearance::dark : Appearance::light;
    }
    return applicationAppearance();
}

QColor Theme::isDark(std::optional<Appearance> appearance, const QColor& dark, const QColor& light)
{
    // An empty optional compares unequal to a value, so the missing case falls to light without a
    // check of its own.
    return appearance == Appearance::dark ? dark : light;
}

// ---- Static colours

const DynamicColor& Theme::windowBackground()
{
    static const DynamicColor c { rgbHex(0xF6F2FC), rgbHex(0x1E0A38) };
    return c;
}

const DynamicColor& Theme::surface()
{
    static const DynamicColor c { rgbHex(0xFFFFFF), rgbHex(0x2A0F4D) };
    return c;
}

const DynamicColor& Theme::panelFill()
{
    static const DynamicColor c { rgbHex(0xFFFFFF), rgbHex(0x2A0F4D) };
    return c;
}

const DynamicColor& Theme::subtleFill()
{
    static const DynamicColor c = neutral(0.05);
    return c;
}

const DynamicColor& Theme::separator()
{
    static const DynamicColor c = neutral(0.1);
    return c;
}

const DynamicColor& Theme::success()
{
    static const DynamicColor c { rgbHex(0x0FA36B), rgbHex(0x4BE39A) };
    return c;
}

const DynamicColor& Theme::successDeep()
{
    static const DynamicColor c { rgbHex(0x0A7F55), rgbHex(0x25C286) };
    return c;
}

const DynamicColor& Theme::info()
{
    static const DynamicColor c { rgbHex(0x0F86C4), rgbHex(0x57D6FF) };
    return c;
}

const DynamicColor& Theme::warning()
{
    static const DynamicColor c { rgbHex(0xC77800), rgbHex(0xFFB84D) };
    return c;
}

const DynamicColor& Theme::danger()
{
    static const DynamicColor c { rgbHex(0xD64545), rgbHex(0xFF6B6B) };
    return c;
}

const DynamicColor& Theme::textPrimary()
{
    static const DynamicColor c { rgbHex(0x180F26), whiteAlpha(0.96) };
    return c;
}

const DynamicColor& Theme::textSecondary()
{
    static const DynamicColor c { rgbHex(0x5A4E70), whiteAlpha(0.72) };
    return c;
}

const DynamicColor& Theme::textTertiary()
{
    // 4.5:1 at least on the window, the surfaces and the brightest glow of the main window's backdrop.
    static const DynamicColor c { rgbHex(0x6E6486), whiteAlpha(0.66) };
    return c;
}

const DynamicColor& Theme::successText()
{
    // Only the light member is deeper than the fill colour; the dark one is shared with it, so a
    // change to success() in the dark look changes this text as well. The warning and info texts
    // are built the same way.
    static const DynamicColor c { rgbHex(0x0A6D48), success().dark };
    return c;
}

const DynamicColor& Theme::warningText()
{
    static const DynamicColor c { rgbHex(0x8A5300), warning().dark };
    return c;
}

const DynamicColor& Theme::infoText()
{
    static const DynamicColor c { rgbHex(0x0B6492), info().dark };
    return c;
}

const DynamicColor& Theme::dangerText()
{
    // The dark member is lighter than the fill colour: the backdrop's magenta glow gives that one only 3.1:1.
    static const DynamicColor c { rgbHex(0xB22727), rgbHex(0xFFA8A8) };
    return c;
}

void Theme::setPaletteText(QWidget& widget, const QColor& color, bool alsoText)
{
    // This check ends the repaint cycle when the call comes from a paintEvent: a new palette
    // causes one more paint, which finds equal colours and returns here. Without alsoText a
    // different edit text colour is ignored.
    if (widget.palette().color(QPalette::WindowText) == color
        && (!alsoText || widget.palette().color(QPalette::Text) == color))
        return;
    QPalette pal = widget.palette();
    pal.setColor(QPalette::WindowText, color);
    if (alsoText)
        pal.setColor(QPalette::Text, color);
    widget.setPalette(pal);
}

DynamicColor Theme::asText(const DynamicColor& color)
{
    // Compared without alpha, so a faded status colour keeps its fading on the deeper text.
    const auto same = [&color](const DynamicColor& status) {
        // Both members must match, so a colour that equals a status colour in one look only is
        // returned unchanged.
        return color.light.rgb() == status.light.rgb() && color.dark.rgb() == status.dark.rgb();
    };
    const DynamicColor* text = nullptr;
    if (same(success()) || same(successDeep()))
        text = &successText();
    else if (same(warning()))
        text = &warningText();
    else if (same(info()))
        text = &infoText();
    else if (same(danger()))
        text = &dangerText();
    if (!text)
        return color;
    // Works on a copy, since the shared text colour must keep its own alpha. Danger at opacity 0.5
    // becomes dangerText at alpha 0.5 in both members.
    DynamicColor out = *text;
    out.light.setAlphaF(color.light.alphaF());
    out.dark.setAlphaF(color.dark.alphaF());
    return out;
}

QColor Theme::deepInk()
{
    return rgbHex(0x1A0830);
}

QColor Theme::textOn(const Gradient& fill, std::optional<Appearance> appearance)
{
    const QColor white(Qt::white);
    // Gives the lowest contrast of the text over all stops. It starts from 21, the highest ratio
    // there is, so an empty gradient keeps 21 and ends up with white. Each stop is first laid over
    // the window background, because it may be translucent and contrastRatio needs an opaque
    // ground.
    const auto least = [&](const QColor& text) {
        double ratio = 21;
        for (const QColor& stop : fill.resolve(appearance))
            ratio = std::min(ratio, contrastRatio(text, composite(stop, windowBackground().resolve(appearance))));
        return ratio;
    };
    const double onWhite = least(white);
    // White also wins below 4.5 if the ink does no better: white at 3.2 against ink at 3.0 stays
    // white.
    return onWhite >= 4.5 || onWhite >= least(deepInk()) ? white : deepInk();
}

const DynamicColor& Theme::focusRing()
{
    static const DynamicColor c { rgbHex(0x6A1FC4), rgbHex(0x9BE7FF) };
    return c;
}

const DynamicColor& Theme::selection()
{
    static const DynamicColor c { rgbHex(0x6B3FD6), rgbHex(0x6B3FD6) };
    return c;
}

// ---- Gradients and palettes

const Gradient& Theme::brandGradient()
{
    static const Gradient g { { dynamicColor(0xA62BD6, 0xF25CFF), dynamicColor(0x5B4BE8, 0x8B6BFF) } };
    return g;
}

const Gradient& Theme::alertGradient()
{
    static const Gradient g { { warning(), danger() } };
    return g;
}

const Gradient& Theme::emeraldPalette()
{
    static const Gradient g = fixedPair(0x52DF8A, 0x0A6A50);
    return g;
}

const Gradient& Theme::magentaPalette()
{
    static const Gradient g = fixedPair(0xFF5FBB, 0x5C1394);
    return g;
}

const Gradient& Theme::sunsetPalette()
{
    static const Gradient g = fixedPair(0xFFA84E, 0xA6320A);
    return g;
}

const Gradient& Theme::cobaltPalette()
{
    static const Gradient g = fixedPair(0x4C8DFF, 0x1A2AA8);
    return g;
}

const Gradient& Theme::lagoonPalette()
{
    static const Gradient g = fixedPair(0x3ADFD0, 0x075071);
    return g;
}

const Gradient& Theme::violetPalette()
{
    static const Gradient g = fixedPair(0xB95CFF, 0x3E16B0);
    return g;
}

// ---- Per call

DynamicColor Theme::dynamicColor(quint32 light, quint32 dark)
{
    return { rgbHex(light & 0xFFFFFF), rgbHex(dark & 0xFFFFFF) };
}

DynamicColor Theme::moduleAccent(int moduleIndex)
{
    // The position of a row is the module index, so a row inserted in the middle would shift the
    // accents of all modules after it.
    static constexpr std::array<std::pair<quint32, quint32>, 16> accents { {
        { 0x0B9C87, 0x3DF0C4 }, // dashboard
        { 0x8B2BD6, 0xF25CFF }, // careScan
        { 0x0E86C4, 0x36C6FF }, // cleanup
        { 0xC96A00, 0xFFB13D }, // largeFiles
        { 0x2C6FD8, 0x5AA8FF }, // duplicates
        { 0xC93A78, 0xFF6FA8 }, // similarImages
        { 0x1F8F4E, 0x45D483 }, // privacy
        { 0x0F8AA8, 0x35C7E8 }, // mailAttachments
        { 0xC93E3E, 0xFF6B6B }, // uninstaller
        { 0x4A4FC9, 0x7B82FF }, // updater
        { 0xB57A00, 0xFFC247 }, // loginItems
        { 0x7A45C9, 0xB07CFF }, // extensions
        { 0x0D8F9C, 0x2FD9E8 }, // spaceMap
        { 0xB88A00, 0xFFD23D }, // optimize
        { 0xC2385A, 0xFF5F8A }, // status
        { 0x5A6B80, 0x9AB0C9 }, // activity
    } };
    // The range is tested on the signed value before the cast; -1 or 16 takes row 0.
    const auto& pair
        = (moduleIndex >= 0 && moduleIndex < int(accents.size())) ? accents[size_t(moduleIndex)] : accents[0];
    return dynamicColor(pair.first, pair.second);
}

DynamicColor Theme::neutral(double alpha)
{
    return { blackAlpha(alpha), whiteAlpha(alpha) };
}

Gradient Theme::categoryGradient(const QString& group)
{
    if (group == QStringLiteral("系统垃圾"))
        return emeraldPalette();
    if (group == QStringLiteral("应用缓存"))
        return cobaltPalette();
    if (group == QStringLiteral("开发垃圾"))
        return violetPalette();
    if (group == QStringLiteral("浏览器"))
        return lagoonPalette();
    if (group == QStringLiteral("废纸篓"))
        return sunsetPalette();
    // Reached by any group that none of the names above matches exactly.
    return fixedPair(0x5B4BE8, 0x2E1F8F);
}

Gradient Theme::surfaceGradient(double intensity)
{
    // The intensity scales the dark members only: 2 turns 0.085 into 0.17, while the light ones
    // stay at 0.96 and 0.8. whiteAlpha clamps what goes past 1.
    return { { { whiteAlpha(0.96), whiteAlpha(0.085 * intensity) },
        { whiteAlpha(0.8), whiteAlpha(0.028 * intensity) } } };
}

Gradient Theme::strokeGradient(std::optional<DynamicColor> tint)
{
    // A tint replaces only the first stop, at 55% of its own alpha; the second stop is the same
    // with or without it.
    const DynamicColor first = tint ? tint->opacity(0.55) : DynamicColor { rgbHex(0xDCD3F0), whiteAlpha(0.18) };
    return { { first, DynamicColor { rgbHex(0xEDE7F8), whiteAlpha(0.035) } } };
}

DynamicColor Theme::glassFill(double strength)
{
    // The light alpha reaches its limit of 1 at a strength of about 1.06, while the dark one goes
    // on growing up to strength 10.
    return { whiteAlpha(0.94 * strength), whiteAlpha(0.1 * strength) };
}

DynamicColor Theme::cardShadow(bool highlighted)
{
    // Highlighting changes the alpha alone, from 0.12 to 0.2 in light and from 0.2 to 0.34 in
    // dark.
    return { QColor::fromRgbF(0.36f, 0.22f, 0.56f, highlighted ? 0.2f : 0.12f), blackAlpha(highlighted ? 0.34 : 0.2) };
}

// ---- Legibility

QList<Theme::ContrastPair> Theme::contrastPairs()
{
    QList<ContrastPair> pairs;
    // The references in these rows stay valid because the accessors return function-local statics;
    // a colour returned by value would not belong here.
    const struct {
        const char* name;
        const DynamicColor& color;
    } texts[] = { { "textPrimary", textPrimary() }, { "textSecondary", textSecondary() },
        { "textTertiary", textTertiary() } };
    for (const auto& t : texts) {
        const QString name = QString::fromLatin1(t.name);
        pairs.append({ name + QStringLiteral(" on windowBackground"), t.color, Ground::color, windowBackground() });
        pairs.append({ name + QStringLiteral(" on surface"), t.color, Ground::color, surface() });
        // The background is left empty for a backdrop pair, so a reader of the list must look at
        // the ground before using it.
        pairs.append({ name + QStringLiteral(" on backdrop"), t.color, Ground::backdrop, {} });
    }
    pairs.append({ QStringLiteral("white on selection"), DynamicColor::fixed(Qt::white), Ground::color, selection() });
    const struct {
        const char* name;
        const DynamicColor& tone;
    } statuses[] = { { "success", success() }, { "warning", warning() }, { "info", info() }, { "danger", danger() } };
    for (const auto& t : statuses) {
        const QString name = QString::fromLatin1(t.name) + QStringLiteral(" as text");
        const DynamicColor text = asText(t.tone);
        pairs.append({ name + QStringLiteral(" on windowBackground"), text, Ground::color, windowBackground() });
        pairs.append({ name + QStringLiteral(" on surface"), text, Ground::color, surface() });
        pairs.append({ name + QStringLiteral(" on backdrop"), text, Ground::backdrop, {} });
        // A tag: the text over its own tint of the status colour, over the window.
        const DynamicColor tint = t.tone.opacity(0.16);
        // Each member is laid over the window colour of its own look, giving 16% status colour and
        // 84% window. The result is opaque, as contrastRatio needs.
        const DynamicColor tagGround { composite(tint.light, windowBackground().light),
            composite(tint.dark, windowBackground().dark) };
        pairs.append({ name + QStringLiteral(" on its tag"), text, Ground::color, tagGround });
    }
    // Text on the brand gradient (primary buttons, the selected sidebar row, a selected chip), at each stop.
    for (int stop = 0; stop < brandGradient().colors.size(); ++stop) {
        const DynamicColor fill = brandGradient().colors[stop];
        // textOn judges the whole gradient, so the text is the same at each stop, and the pair
        // then holds it against this stop alone.
        const DynamicColor text { textOn(brandGradient(), Appearance::light),
            textOn(brandGradient(), Appearance::dark) };
        pairs.append({ QStringLiteral("text on brandGradient stop %1").arg(stop), text, Ground::color, fill });
    }
    // The trailing 3 replaces the default minimum of 4.5, since a focus ring is not text.
    pairs.append(
        { QStringLiteral("focusRing on windowBackground"), focusRing(), Ground::color, windowBackground(), 3 });
    pairs.append({ QStringLiteral("focusRing on surface"), focusRing(), Ground::color, surface(), 3 });
    pairs.append({ QStringLiteral("focusRing on backdrop"), focusRing(), Ground::backdrop, {}, 3 });
    return pairs;
}

QColor Theme::composite(const QColor& top, const QColor& bottom)
{
    // Only the top's alpha counts and the result is opaque. White at alpha 0.25 over black gives 1
    // * 0.25 + 0 * 0.75 = 0.25 in each channel.
    const double a = top.alphaF();
    auto mix = [a](double t, double b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())), float(mix(top.greenF(), bottom.greenF())),
        float(mix(top.blueF(), bottom.blueF())));
}

double Theme::contrastRatio(const QColor& foreground, const QColor& background)
{
    // Channels are made linear by the sRGB curve before they are weighted. The weights add up to
    // 1, so white has luminance 1 and black 0.
    auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    auto luminance = [&](const QColor& c) {
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // A translucent foreground is measured as it appears on this background: white at alpha 0.66
    // counts as the blend, not as white.
    const double fg = luminance(composite(foreground, background));
    const double bg = luminance(background);
    // The larger luminance goes on top, so the ratio is at least 1 whichever colour is lighter.
    // White on black gives 1.05 / 0.05 = 21.
    return (std::max(fg, bg) + 0.05) / (std::min(fg, bg) + 0.05);
}

} // namespace qv
