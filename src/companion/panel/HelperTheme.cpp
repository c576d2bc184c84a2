/*
 * Supplies the panel's colours as shared constants, plus two helpers that derive from them: the
 * background gradient and a colour with reduced opacity. Texts, lines and fills are white at
 * various alphas, so their final look depends on what lies beneath.
 */
#include "companion/panel/HelperTheme.h"

namespace qv::HelperTheme {

namespace {

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
}

QColor white(double alpha)
{
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, float(alpha));
}

} // namespace

// The function-local static is built on the first call, so a colour is ready even when another
// file's static initialiser asks for it, and the returned reference stays valid. Commas inside
// rgb(...) are protected by its parentheses, so the call counts as one macro argument.
#define QV_HELPER_COLOR(name, expr)                                                                                    \
    const QColor& name()                                                                                               \
    {                                                                                                                  \
        static const QColor c = expr;                                                                                  \
        return c;                                                                                                      \
    }

QV_HELPER_COLOR(backgroundTop, rgb(0.21, 0.05, 0.35))
QV_HELPER_COLOR(backgroundMid, rgb(0.11, 0.03, 0.21))
QV_HELPER_COLOR(backgroundBottom, rgb(0.06, 0.015, 0.12))
QV_HELPER_COLOR(magenta, rgb(0.95, 0.36, 1.0))
QV_HELPER_COLOR(violet, rgb(0.55, 0.42, 1.0))
QV_HELPER_COLOR(green, rgb(0.29, 0.89, 0.60))
QV_HELPER_COLOR(blue, rgb(0.34, 0.72, 1.0))
QV_HELPER_COLOR(amber, rgb(1.0, 0.72, 0.30))
QV_HELPER_COLOR(red, rgb(1.0, 0.42, 0.42))
QV_HELPER_COLOR(textPrimary, white(0.96))
QV_HELPER_COLOR(textSecondary, white(0.72))
QV_HELPER_COLOR(textTertiary, white(0.48))
QV_HELPER_COLOR(hairline, white(0.10))
QV_HELPER_COLOR(cardFill, white(0.065))
QV_HELPER_COLOR(highlight, white(0.10))
QV_HELPER_COLOR(track, white(0.12))

#undef QV_HELPER_COLOR

QLinearGradient backgroundGradient(const QRectF& rect)
{
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0.0, backgroundTop());
    g.setColorAt(0.5, backgroundMid());
    g.setColorAt(1.0, backgroundBottom());
    return g;
}

QColor withOpacity(const QColor& color, double opacity)
{
    QColor c = color;
    // Multiplies instead of replacing the alpha: track at 0.12 with opacity 0.6 becomes 0.072.
    // Working on a copy leaves the shared constant unchanged.
    c.setAlphaF(float(color.alphaF() * opacity));
    return c;
}

} // namespace qv::HelperTheme
